#pragma once
// The plug-in's small asynchronous client of plain web services: a GET of a JSON service with
// query parameters, and a download of a URL into a file. Every outcome is a signal carrying the
// caller's request id; the client keeps no table of requests in flight (the id travels on the
// reply). Its platform description is also the tail of the KELD sign-in's User-Agent.
//
// TLS uses the process's default configuration (the system trust store); verification is never
// turned off. A request that receives nothing for the inactivity timeout (60 s) ends in
// errorOccurred. A download streams into a save file beside the target that replaces the target
// only once the body is complete, so a failed download leaves an existing file as it was and no
// partial file behind.
//
// Threading: made, called and signalled on one thread (the main thread); nothing is locked.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <string>

class QNetworkAccessManager;
class QNetworkReply;

class RestApiClient : public QObject
{
    Q_OBJECT

public:
    explicit RestApiClient(QObject* aParent = nullptr);
    ~RestApiClient() override = default;

    // "<product type> <product version> <CPU architecture>" as Qt reports them, for example
    // "debian 12 x86_64"; needs no object.
    static std::string getUserAgent();

    // Exactly one of requestFinished or errorOccurred follows, later.
    virtual void sendGetRequest(const QString& aUrl, const QVariantMap& aParams, const QString& aRequestId);
    // Any number of downloadProgress, then exactly one of downloadedFile or errorOccurred, later.
    virtual void downloadFile(const QString& aUrl, const QString& aFilePath, const QString& aRequestId);

    // How long a request may receive nothing before it is given up (tests shorten it).
    void setInactivityTimeout(int aMilliseconds) { mInactivityTimeoutMs = aMilliseconds; }
    int inactivityTimeout() const { return mInactivityTimeoutMs; }

signals:
    void requestFinished(QString requestId, int respCode, QByteArray data);
    void errorOccurred(QString requestId, QString error);
    void downloadedFile(QString requestId, QString filePath);
    void downloadProgress(QString requestId, qint64 sent, qint64 total);

private:
    // Gives the reply up when nothing arrives for the inactivity timeout.
    void watchInactivity(QNetworkReply* aReply);
    static QString errorText(QNetworkReply* aReply);

    QNetworkAccessManager* mManager = nullptr;
    int mInactivityTimeoutMs = 60000;
};
