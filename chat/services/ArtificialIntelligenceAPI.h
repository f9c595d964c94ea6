#pragma once
// Sends one prompt to a chat-completion service (a POST of the JSON body with a bearer token) and
// hands back the raw body of the answer. Only the latest request is live: a new one aborts the one
// before, so an answer can never be taken for a later request's.
//
// Threading: made and used on one thread (the main thread); its signals are emitted there from
// the event loop.
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class ArtificialIntelligenceAPI : public QObject
{
    Q_OBJECT

public:
    explicit ArtificialIntelligenceAPI(QObject* parent);
    ~ArtificialIntelligenceAPI() override;

    void sendPrompt(const QString& endpoint, const QString& token, const QString& prompt);

    // A request that receives nothing for this long is given up (60 s by default).
    void setInactivityTimeout(int aMilliseconds);

signals:
    // The whole body of a successful answer, decoded as UTF-8.
    void llmResult(QString response);
    // The transport failure or HTTP error of the latest request, as a text without the token.
    void llmError(QString error);

private slots:
    void onModelReply();

private:
    QNetworkAccessManager* mNetwork;
    QPointer<QNetworkReply> mCurrentReply;
    QTimer* mInactivity;
    int mInactivityTimeoutMs = 60000;
    bool mTimedOut = false;
};
