#pragma once
// One blocking HTTPS request at a time over libcurl's easy interface: GET, POST or PUT with a
// table of extra headers and TLS client authentication by certificate and key files. The whole
// response body is collected in memory; progress is reported by signals during the call. Every
// other scheme (plain http, file and the rest of libcurl's) is refused before anything is sent.
//
// Threading: used by one thread at a time, its owner's; the progress signals are emitted on that
// thread before the request returns. abort() is the one call that may come from any thread. The
// only state shared across objects is libcurl's one-time global initialisation, done under a
// process-wide mutex by the first construction.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <map>
#include <string>

struct QCurlSslOptions
{
    QString caFile;
    QString certificateFile;
    QString keyFile;
    QString keyPassphrase;
    bool verifyPeer = true;
    bool verifyHost = true;
    // 2 makes TLS 1.2 the lowest accepted version; any other value keeps the library's default.
    int protocol = 2;
    QString certificateType = QStringLiteral("PEM");
    QString keyType = QStringLiteral("PEM");
};

class QCurl : public QObject
{
    Q_OBJECT
public:
    enum Method
    {
        Get = 0,
        Post = 1,
        Put = 2
    };
    Q_ENUM(Method)

    // Redirects are followed only to the same scheme, host and port, at most this many times.
    static constexpr int MaxRedirects = 5;

    explicit QCurl(QObject* parent = nullptr);

    void setUrl(const QString& url);
    // Adds every entry to the header table, replacing one of the same name.
    void setHeaders(const std::map<std::string, std::string>& headers);
    void setSslOptions(const QCurlSslOptions& options);

    // Limits of a transfer: the time to connect, and the lowest speed (bytes per second) that
    // may last at most the given number of seconds. Defaults 30 s, 1 byte/s for 60 s.
    void setTimeouts(long connectTimeoutMs, long lowSpeedBytesPerSecond, long lowSpeedSeconds);

    bool get();
    // The body is consumed: it is empty when the request returns.
    bool put(QByteArray* body);
    bool perform(QCurl::Method method, QByteArray* body);

    // Ends the running request (error code -42) from any thread; without one it does nothing.
    void abort();
    // While set, every request ends as by abort() as soon as the flag reads true, also one that
    // starts after the flag was raised. The flag must outlive the requests; null unsets it.
    void setCancelFlag(const std::atomic<bool>* aFlag) { mCancelFlag = aFlag; }

    QByteArray response() const { return mResponse; }
    int errorCode() const { return mErrorCode; }
    QString errorString() const { return mErrorString; }

signals:
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

private:
    struct Transfer;
    bool cancelled() const { return mAbort.load() || (mCancelFlag != nullptr && mCancelFlag->load()); }
    bool performChecked(QCurl::Method method, QByteArray* body);
    void clearRequest();

    QCurlSslOptions mSsl;
    std::map<QByteArray, QByteArray> mHeaders;
    QByteArray mResponse;
    QString mUrl;
    int mErrorCode = 0;
    QString mErrorString;

    long mConnectTimeoutMs = 30000;
    long mLowSpeedLimit = 1;
    long mLowSpeedTime = 60;
    std::atomic<bool> mAbort{false};
    const std::atomic<bool>* mCancelFlag = nullptr;
};
