#pragma once
// The prompt layer of the writing aids: it builds the correction or translation prompt around the
// text, sends it through the chat-completion client with the bearer token it holds, reads the
// first choice of the answer and reports it tagged with the chat of the latest request.
//
// Only https endpoints are used: a request for any other sends nothing and returns false, so the
// token never travels in the clear.
//
// Threading: made and used on the main thread; its signals arrive there.
#include <QObject>
#include <QString>

class ArtificialIntelligenceAPI;

class OpenAIRepository : public QObject
{
    Q_OBJECT

public:
    // The client is not owned.
    OpenAIRepository(ArtificialIntelligenceAPI* api, const QString& token, const QString& endpoint,
                     QObject* parent);
    ~OpenAIRepository() override = default;

    // False, sending nothing, while the layer holds no token or no https endpoint; otherwise the
    // request is sent for the chat aDbid and true is returned.
    virtual bool requestCorrection(QString aText, int aDbid);
    virtual bool requestTranslation(QString aLanguage, QString aText, int aDbid);
    // The token and endpoint of later requests.
    virtual void setToken(QString aToken);
    virtual void setEndpoint(QString aEndpoint);

    static QString correctionPrompt();
    static QString translationPrompt();

signals:
    // The first choice's message of an answer, with the chat of the latest request.
    void openAIResult(QString result, int dbid);
    // An answer that cannot be used: "Invalid JSON!", "No 'choices' array found!", "Choices array is
    // empty!", "No 'message' object found!", an empty text for a message without content, or the
    // transport or HTTP failure of the request.
    void openAIError(QString error);

protected:
    // A layer without a client, for stand-ins that send nothing themselves.
    explicit OpenAIRepository(QObject* parent);

private slots:
    void onModelResult(QString result);

private:
    bool send(const QString& aPrompt, int aDbid);

    ArtificialIntelligenceAPI* mApi = nullptr;
    QString mToken;
    QString mEndpoint;
    int mChatDbid = -1;
};
