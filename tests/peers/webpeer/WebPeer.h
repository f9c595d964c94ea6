#pragma once
// Starts the loopback web test peer (webpeer.py on Debian's /usr/bin/python3), scripts its routes,
// reads what it recorded and stops it. The constructor returns once both ports listen; the
// destructor stops the process.
//
// Threading: owned by one test thread; route(), requests() and clear() are serialised inside, so
// they may also be called while another thread runs a request against the peer.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace webpeer {

struct Options
{
    std::string certificateFile;
    std::string keyFile;
    // When set, the HTTPS listener requires a client certificate issued by this CA.
    std::string clientCaFile;
    // The storage role: on when secret is set. The folder receives the peer's settings file
    // (private to the user); the secret never reaches the command line.
    std::string storageFolder;
    std::string keyPrefix;
    std::string secret;
    std::string basePath;
    bool quoteUid = false;
};

struct Request
{
    std::string listener; // "https" or "http"
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names in lower case
    long long bodyLength = 0;
    std::string bodySha256;
    std::string body;           // bodies up to 64 KiB, as UTF-8 text
    bool clientStopped = false; // the client went away before the whole answer was written
};

class WebPeer
{
public:
    // Throws std::runtime_error when the peer does not report its ports within 20 s.
    explicit WebPeer(const Options& options);
    ~WebPeer();
    WebPeer(const WebPeer&) = delete;
    WebPeer& operator=(const WebPeer&) = delete;

    unsigned short httpsPort() const { return mHttpsPort; }
    unsigned short httpPort() const { return mHttpPort; }
    QString httpsUrl(const QString& target) const;
    QString httpUrl(const QString& target) const;
    // The http listener on 127.0.0.2 (records "http2" as its listener).
    unsigned short secondHttpPort() const { return mSecondHttpPort; }
    QString secondHttpUrl(const QString& target) const;

    // A scripted answer for method ("*" for any) and path (without query). Fields of route:
    // "status", "body", "body_hex" (binary bytes) or "body_size" (bytes 0..255 repeated), "headers",
    // "location", "split" (bytes per write), "rate" (bytes per second), "close_after" (bytes of the body sent
    // before the connection closes), "stall" (headers, then nothing), "no_length" (no Content-Length: the
    // body ends with the connection), "body_repeat" (the body that many times), "gzip" (the body gzip-coded;
    // give the Content-Encoding header yourself).
    void route(const QString& method, const QString& path, QJsonObject route);
    std::vector<Request> requests();
    void clear();
    // Drops the files the storage role keeps (in memory), for runs that upload a lot.
    void forgetFiles();
    // The storage role's faults; the fields given change, the others stay: "refuse_uploads" (how
    // many of the next upload chunks are refused) with "upload_status" (503 unless given),
    // "fail_downloads" (how many of the next download chunks fail) with "download_status" (500),
    // "download_rate" (bytes per second a download is written at; 0 at once), "hold_uploads" (an
    // upload chunk, checked and kept, waits before its answer while true).
    void storageFaults(const QJsonObject& faults);
    // Its counters: "held_uploads" (waiting now), "refused_uploads", "failed_downloads", "files".
    QJsonObject storageState();

private:
    QJsonObject command(const QJsonObject& command);
    std::string readLine(int timeoutMs);
    void stop();

    std::mutex mMutex;
    pid_t mPid = -1;
    int mInput = -1;
    int mOutput = -1;
    std::string mPending;
    unsigned short mHttpsPort = 0;
    unsigned short mHttpPort = 0;
    unsigned short mSecondHttpPort = 0;
};

} // namespace webpeer
