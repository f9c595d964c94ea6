#pragma once
// The writing aids of the conversation view: translation and correction of the text being typed
// by an outside chat-completion service, and the user's settings for it (switched on, access
// token, endpoint, the two languages). An answer is kept with the chat it was asked for, so that
// each conversation view (the main window's and the detached ones) shows only its own chat's. The QML singleton "AIManager" of "velkora.aiManager" 1.0.
//
// The token is kept only in the protected store; requests go only to an https endpoint, since
// the token travels with each one as a bearer token.
//
// Threading: main thread only; the prompt layer's answers arrive there. No locks.
#include <QObject>
#include <QString>

class OpenAIRepository;

class AIManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("QML.Singleton", "true")
    Q_PROPERTY(bool status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY endpointChanged)
    Q_PROPERTY(QString inputLanguage READ inputLanguage NOTIFY inputLanguageChanged)
    Q_PROPERTY(QString messageLanguage READ messageLanguage NOTIFY messageLanguageChanged)
    Q_PROPERTY(QString modelAIResponse READ modelAIResponse NOTIFY modelAIResponseChanged)
    // The chat the answer was asked for; -1 while there is none.
    Q_PROPERTY(int modelAIResponseChatDBID READ modelAIResponseChatDBID NOTIFY modelAIResponseChanged)
    Q_PROPERTY(bool modelAIAvailable READ modelAIAvailable NOTIFY modelAIAvailabilityChanged)
    // Whether a token is set, so that a view can show a masked value instead of the token.
    Q_PROPERTY(bool hasToken READ hasToken NOTIFY tokenChanged)

public:
    // The views use the singleton; a manager of its own is for tests.
    explicit AIManager(QObject* aParent = nullptr);
    ~AIManager() override = default;

    // Made on first use, never deleted; also the QML singleton's provider.
    static AIManager* getInstance();

    // The chat-completion call used when none is set (a build setting).
    static QString defaultEndpoint();
    // How long the AI button stays disabled after a request is sent.
    static constexpr int busyIntervalMs = 2000;

    bool status() const { return mStatus; }
    QString token() const { return mToken; }
    QString endpoint() const { return mEndpoint; }
    QString inputLanguage() const { return mInputLanguage; }
    QString messageLanguage() const { return mMessageLanguage; }
    QString modelAIResponse() const { return mModelAIResponse; }
    int modelAIResponseChatDBID() const { return mModelAIResponseChatDBID; }
    bool modelAIAvailable() const { return mModelAIAvailable; }
    bool hasToken() const { return !mToken.isEmpty(); }

    Q_INVOKABLE void setStatus(bool aEnabled);
    // aChatDBID is the asking view's chat; -1 stands for the main window's.
    Q_INVOKABLE void translation(QString aRequest, int aChatDBID = -1);
    Q_INVOKABLE void correction(QString aRequest, int aChatDBID = -1);
    Q_INVOKABLE void cleanModelResponse();
    Q_INVOKABLE void resetData();
    Q_INVOKABLE void saveToken(QString aToken);
    Q_INVOKABLE void saveEndpoint(QString aEndpoint);
    Q_INVOKABLE void saveInputLanguage(QString aLanguage);
    Q_INVOKABLE void saveMessageLanguage(QString aLanguage);
    // The one rule for where the token may go: an https address with a host. Requests go nowhere
    // else, and the settings page saves no other endpoint.
    Q_INVOKABLE bool isEndpointAllowed(const QString& aEndpoint) const;

signals:
    void statusChanged();
    void modelAIResponseChanged();
    void modelAIAvailabilityChanged();
    void requestToken();
    void tokenChanged();
    void endpointChanged();
    void inputLanguageChanged();
    void messageLanguageChanged();

public slots:
    void onModelResult(QString aResult, int aDbid);
    void onModelError(QString aError);

private:
    // The common road of both requests: busy, asked, then free again after the busy interval,
    // or at once when nothing could be sent.
    template <typename Ask> void sendRequest(const char* aName, int aChatDBID, Ask aAsk);
    void setAvailable(bool aAvailable);
    void storeToken(const QString& aToken);
    QString loadToken();

    OpenAIRepository* mRepository = nullptr;
    bool mStatus = false;
    QString mModelAIResponse;
    int mModelAIResponseChatDBID = -1;
    QString mToken;
    QString mEndpoint;
    QString mInputLanguage;
    QString mMessageLanguage;
    bool mModelAIAvailable = true;
};
