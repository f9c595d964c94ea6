#pragma once
// What the host stand-in does with the plug-in once initialize has run, through the QML engine
// behind the plug-in's window only (the host links none of the plug-in's code): reports the
// first frame of that window, signs in when the plug-in holds no stored user, and reports once
// the user is signed in and synchronised, with the counts of the contacts and chats lists.
//
// The application-state singleton is reached with qmlTypeId and singletonInstance and driven
// through its meta-object: the property personalDBID (-1: nobody stored), the invokable login
// and the signals successfulLogin, syncStatus, isAuthenticated and wrongPassword.
//
// Threading: main thread only.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

class QAbstractItemModel;
class QQmlEngine;

class PluginSession : public QObject
{
    Q_OBJECT

public:
    struct SignIn
    {
        QString server;
        QString user;
        QString password;
    };

    // aSinceStart runs from the start of the process.
    PluginSession(QElapsedTimer aSinceStart, QObject* aParent = nullptr);

    // Finds the plug-in's window and its engine; false, with the reason, when there is none.
    bool attach(QString* aError);
    QQuickWindow* window() const { return mWindow.data(); }

    // Signs in (or lets the plug-in restore its sign-in) and reports readiness; false, with the
    // reason, when the application-state singleton cannot be reached.
    bool start(const SignIn& aSignIn, QString* aError);

    int contactCount() const;
    int chatCount() const;
    // The unread messages of all chats together.
    int unreadCount() const;
    // The signed-in user's display name, empty before.
    QString userDisplayName() const;
    // Reports readiness without signing in: the user signs in on the sign-in screen (or the
    // plug-in restores the stored sign-in). Before start.
    void setObserveOnly(bool aObserve) { mObserveOnly = aObserve; }

    // True when the last sign-in went out with the password, false when restored by token.
    bool signedInWithPassword() const { return mLoginCalled || (mObserveOnly && mStartedSignedOut); }
    // When the synchronisation after the sign-in ended, from the start of the process.
    qint64 synchronisedAfterMs() const { return mSynchronisedMs; }

signals:
    void firstFrame(qint64 aElapsedMs);
    // Signed in, synchronised and the lists settled.
    void ready();
    void failed(QString aReason);
    void notice(QString aText);

private slots:
    void onFrameSwapped();
    void onSuccessfulLogin();
    void onSyncStatus(bool aRunning);
    void onIsAuthenticated(bool aAuthenticated);
    void onWrongPassword();

private:
    QObject* singleton(const char* aUri, const char* aName) const;
    QAbstractItemModel* list(const char* aProperty) const;
    bool connectSignal(const char* aSignal, const char* aSlot, QString* aError);
    void login();
    void settle();

    QPointer<QQuickWindow> mWindow;
    QQmlEngine* mEngine = nullptr;
    QPointer<QObject> mState;
    QPointer<QObject> mModels;
    SignIn mSignIn;
    QElapsedTimer mSinceStart;
    bool mFrameSeen = false;
    bool mLoginCalled = false;
    bool mObserveOnly = false;
    bool mStartedSignedOut = false;
    bool mSignedIn = false;
    bool mSyncSeen = false;
    bool mReady = false;
    qint64 mSynchronisedMs = -1;
    // The lists are filled on the database thread's answers after the synchronisation: ready
    // once their counts have stayed the same for a while.
    QTimer mSettle;
    int mStableTicks = 0;
    int mLastContacts = -1;
    int mLastChats = -1;
    int mLastUnread = -1;
};
