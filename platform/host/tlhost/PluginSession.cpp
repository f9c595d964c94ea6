/*
 * Follows a sign-in from the first window to settled lists, reaching the plug-in's objects by name
 * at run time. attach must succeed before start, because the singletons are looked up through the
 * engine it finds. start then connects the state's signals and calls login when nobody is stored.
 * From there the signals drive it: an accepted sign-in followed by the end of a synchronisation
 * starts the settle timer, which polls the list counts until they hold still and then emits ready
 * once.
 */
#include "PluginSession.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariant>
#include <QWindow>

namespace {
// The lists count as settled after this many unchanged looks, one every SettleIntervalMs.
constexpr int SettleIntervalMs = 100;
constexpr int SettleTicks = 8;
} // namespace

PluginSession::PluginSession(QElapsedTimer aSinceStart, QObject* aParent)
    : QObject(aParent), mSinceStart(aSinceStart)
{
    mSettle.setInterval(SettleIntervalMs);
    connect(&mSettle, &QTimer::timeout, this, &PluginSession::settle);
}

bool PluginSession::attach(QString* aError)
{
    // The first Qt Quick window with an engine wins. The host's own widget window fails the cast,
    // and qmlEngine gives null for a Quick window that was not made by QML.
    for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(candidate);
        if (!quick)
            continue;
        if (QQmlEngine* engine = qmlEngine(quick)) {
            mWindow = quick;
            mEngine = engine;
            break;
        }
    }
    if (!mWindow) {
        *aError = QStringLiteral("the plug-in shows no window made by a QML engine");
        return false;
    }
    // Qt may emit frameSwapped on its render thread; the automatic connection then queues the slot
    // to this object's thread.
    connect(mWindow.data(), &QQuickWindow::frameSwapped, this, &PluginSession::onFrameSwapped);
    return true;
}

QObject* PluginSession::singleton(const char* aUri, const char* aName) const
{
    // The type must be registered under major version 1, minor 0; an unknown one gives a negative
    // id.
    const int id = qmlTypeId(aUri, 1, 0, aName);
    if (id < 0 || !mEngine)
        return nullptr;
    return mEngine->singletonInstance<QObject*>(id);
}

QAbstractItemModel* PluginSession::list(const char* aProperty) const
{
    return mModels ? qvariant_cast<QAbstractItemModel*>(mModels->property(aProperty)) : nullptr;
}

int PluginSession::contactCount() const
{
    QAbstractItemModel* contacts = list("contacts");
    // -1 means the list cannot be reached, which keeps it apart from an empty list with 0 rows.
    return contacts ? contacts->rowCount() : -1;
}

int PluginSession::chatCount() const
{
    QAbstractItemModel* chats = list("contactChats");
    return chats ? chats->rowCount() : -1;
}

int PluginSession::unreadCount() const
{
    QAbstractItemModel* chats = list("contactChats");
    if (!chats)
        return -1;
    // Looks the role number up by its name. Without such a role the loop is skipped and the total
    // is 0; three chats reading 2, 0 and 5 give 7.
    const int role = chats->roleNames().key("unread", -1);
    int total = 0;
    for (int row = 0; role >= 0 && row < chats->rowCount(); ++row)
        total += chats->data(chats->index(row, 0), role).toInt();
    return total;
}

QString PluginSession::userDisplayName() const
{
    const QObject* user = mState ? mState->property("currentUser").value<QObject*>() : nullptr;
    if (!user)
        return {};
    const QString shown = user->property("displayName").toString();
    if (!shown.isEmpty())
        return shown;
    // Trimming drops the joining space when either part is empty: "Ann" with no surname gives
    // "Ann", not "Ann ".
    return (user->property("name").toString() + QLatin1Char(' ') + user->property("surname").toString())
        .trimmed();
}

bool PluginSession::connectSignal(const char* aSignal, const char* aSlot, QString* aError)
{
    const QMetaObject* meta = mState->metaObject();
    // Both lookups compare text, so the signatures must be in Qt's normalised form, such as
    // "syncStatus(bool)", and the handlers must stay declared as slots in the header.
    const int signal = meta->indexOfSignal(aSignal);
    const int slot = metaObject()->indexOfSlot(aSlot);
    if (signal < 0 || slot < 0 ||
        !connect(mState.data(), meta->method(signal), this, metaObject()->method(slot))) {
        *aError = QStringLiteral("the application state has no signal %1").arg(QLatin1String(aSignal));
        return false;
    }
    return true;
}

bool PluginSession::start(const SignIn& aSignIn, QString* aError)
{
    mSignIn = aSignIn;
    mState = singleton("velkora.stateManagerKeld", "StateManagerKeld");
    mModels = singleton("velkora.modelManager", "ModelManager");
    if (!mState || !mModels) {
        *aError =
            QStringLiteral("the plug-in's engine holds no application state or model manager singleton");
        return false;
    }
    // Connected before login is called, since that direct call could emit these signals before it
    // returns.
    if (!connectSignal("successfulLogin()", "onSuccessfulLogin()", aError) ||
        !connectSignal("syncStatus(bool)", "onSyncStatus(bool)", aError) ||
        !connectSignal("isAuthenticated(bool)", "onIsAuthenticated(bool)", aError) ||
        !connectSignal("wrongPassword()", "onWrongPassword()", aError))
        return false;
    // A missing property must be caught here: its invalid value would convert to 0, which differs
    // from -1 and would pass for a stored user.
    const QVariant stored = mState->property("personalDBID");
    if (!stored.isValid()) {
        *aError = QStringLiteral("the application state has no property personalDBID");
        return false;
    }
    // A stored user: the plug-in's start-up already restores the sign-in with its token.
    mStartedSignedOut = stored.toInt() == -1;
    if (mStartedSignedOut && !mObserveOnly)
        login();
    return true;
}

void PluginSession::login()
{
    // start can reach this before it returns, so failed has to be connected before start is
    // called.
    if (mSignIn.server.isEmpty()) {
        emit failed(QStringLiteral("nobody is stored and no sign-in was given"));
        return;
    }
    // Set before the call, so that a refusal emitted during it does not make onIsAuthenticated
    // schedule another login.
    mLoginCalled = true;
    QMetaObject::invokeMethod(mState.data(), "login", Qt::DirectConnection, Q_ARG(QString, mSignIn.server),
                              Q_ARG(QString, mSignIn.user), Q_ARG(QString, mSignIn.password),
                              Q_ARG(QString, QString()));
}

void PluginSession::onFrameSwapped()
{
    if (mFrameSeen)
        return;
    mFrameSeen = true;
    emit firstFrame(mSinceStart.elapsed());
}

void PluginSession::onSuccessfulLogin()
{
    mSignedIn = true;
}

void PluginSession::onSyncStatus(bool aRunning)
{
    // The synchronisation that counts ends after the sign-in was accepted.
    if (aRunning || !mSignedIn || mSyncSeen)
        return;
    mSyncSeen = true;
    // Taken before the settling starts, so the reported time leaves out the wait for steady
    // counts.
    mSynchronisedMs = mSinceStart.elapsed();
    mSettle.start();
}

void PluginSession::onIsAuthenticated(bool aAuthenticated)
{
    // A restored sign-in whose token the server no longer knows: once with the password.
    if (!aAuthenticated && !mLoginCalled && !mObserveOnly && !mSignIn.server.isEmpty()) {
        emit notice(QStringLiteral("the stored sign-in was refused; signing in with the password"));
        // Deferred to the event loop, so that login does not run inside the state object's own
        // signal emission.
        QTimer::singleShot(0, this, &PluginSession::login);
    }
}

void PluginSession::onWrongPassword()
{
    // A sign-in typed on the screen names no user here.
    emit failed(mSignIn.user.isEmpty() ? QStringLiteral("the server refused the sign-in")
                                       : QStringLiteral("the server refused the sign-in of %1").arg(mSignIn.user));
}

// One look at the three counts; any change starts the run of unchanged looks again. If the first
// look finds 12 contacts, it differs from the initial -1 and counts as 0; eight equal looks later,
// about 900 ms after the timer started, ready is emitted.
void PluginSession::settle()
{
    const int contacts = contactCount();
    const int chats = chatCount();
    const int unread = unreadCount();
    if (contacts == mLastContacts && chats == mLastChats && unread == mLastUnread)
        ++mStableTicks;
    else
        mStableTicks = 0;
    mLastContacts = contacts;
    mLastChats = chats;
    mLastUnread = unread;
    if (mStableTicks < SettleTicks || mReady)
        return;
    mSettle.stop();
    mReady = true;
    emit ready();
}
