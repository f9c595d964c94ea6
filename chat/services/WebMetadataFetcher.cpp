#include "services/WebMetadataFetcher.h"

#include "services/WebMetadataExtraction.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <curl/curl.h>
#include <sys/socket.h>

#include <mutex>

namespace {

std::once_flag gCurlInit;

struct Transfer
{
    WebMetadataFetcher::Limits limits;
    std::shared_ptr<std::atomic<bool>> abort;
    CURL* curl = nullptr;
    QByteArray body;
    bool truncated = false;
    bool refusedType = false;
};

bool isHtmlType(const char* aContentType)
{
    if (!aContentType || !*aContentType)
        return true;
    const QByteArray type = QByteArray(aContentType).split(';').first().trimmed().toLower();
    return type.isEmpty() || type == "text/html" || type == "application/xhtml+xml";
}

size_t onHeader(char* aData, size_t aSize, size_t aCount, void* aUser)
{
    auto* transfer = static_cast<Transfer*>(aUser);
    const size_t length = aSize * aCount;
    const QByteArray line = QByteArray(aData, static_cast<qsizetype>(length)).trimmed();
    if (!line.isEmpty())
        return length;
    // The end of one answer's headers: a redirect is followed, anything else must be HTML.
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400)
        return length;
    char* contentType = nullptr;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_TYPE, &contentType);
    if (!isHtmlType(contentType)) {
        transfer->refusedType = true;
        return 0;
    }
    return length;
}

size_t onBody(char* aData, size_t aSize, size_t aCount, void* aUser)
{
    auto* transfer = static_cast<Transfer*>(aUser);
    const size_t length = aSize * aCount;
    const qint64 room = transfer->limits.maxBodyBytes - transfer->body.size();
    if (static_cast<qint64>(length) > room) {
        transfer->body.append(aData, static_cast<qsizetype>(room));
        transfer->truncated = true;
        return 0; // stops the transfer; the part received is parsed
    }
    transfer->body.append(aData, static_cast<qsizetype>(length));
    return length;
}

int onProgress(void* aUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(aUser);
    if (!transfer->abort->load())
        return 0;
    // A stopped fetch does not wait for a name lookup that still hangs (only a stopped one:
    // libcurl 7.88 can crash at exit when every handle leaves its resolver thread that way).
    curl_easy_setopt(transfer->curl, CURLOPT_QUICK_EXIT, 1L);
    return 1;
}

// Every connection, of the first request and of each redirect, goes through here with the
// address it is about to connect to.
curl_socket_t onOpenSocket(void* aUser, curlsocktype aPurpose, curl_sockaddr* aAddress)
{
    auto* transfer = static_cast<Transfer*>(aUser);
    if (aPurpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKET_BAD;
    const QHostAddress address(reinterpret_cast<const sockaddr*>(&aAddress->addr));
    if (!isPublicWebAddress(address, transfer->limits.allowLoopback))
        return CURL_SOCKET_BAD;
    return socket(aAddress->family, aAddress->socktype | SOCK_CLOEXEC, aAddress->protocol);
}

// Runs one transfer to its end; true with the body (possibly cut at the limit) when the page was
// loaded.
bool runTransfer(const QString& aLink, Transfer& aTransfer)
{
    const QUrl url(aLink, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    aTransfer.curl = curl;
    const QByteArray address = url.toEncoded();
    const QByteArray caFile = aTransfer.limits.extraCaFile.toLocal8Bit();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(aTransfer.limits.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(aTransfer.limits.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // straight to the page: the address check must see it
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING,
                     ""); // every coding curl decodes; the cap counts decoded bytes
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &aTransfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &aTransfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &aTransfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &aTransfer);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    aTransfer.curl = nullptr;
    if (aTransfer.abort->load() || aTransfer.refusedType)
        return false;
    return result == CURLE_OK || (result == CURLE_WRITE_ERROR && aTransfer.truncated);
}

} // namespace

WebMetadataFetcher::Limits WebMetadataFetcher::testLimits(const QString& aCaFile)
{
    Limits limits;
    limits.allowLoopback = true;
    limits.extraCaFile = aCaFile;
    return limits;
}

WebMetadataFetcher::WebMetadataFetcher(QObject* parent) : WebMetadataFetcher(Limits(), parent) {}

WebMetadataFetcher::WebMetadataFetcher(const Limits& aLimits, QObject* parent)
    : WebMetadataFetcherInterface(parent), mLimits(aLimits)
{
    connect(this, &WebMetadataFetcher::networkRequest, this, &WebMetadataFetcher::onNetworkRequest);
}

WebMetadataFetcher::~WebMetadataFetcher()
{
    if (mAbort)
        mAbort->store(true);
    {
        std::lock_guard lock(mReceiver->lock);
        mReceiver->gone = true;
    }
    if (mTransfer.joinable())
        mTransfer.detach();
}

void WebMetadataFetcher::fetch(QString aLink, QString aTag)
{
    mWaiting.append({aLink, aTag});
    if (!mBusy)
        startNext();
}

void WebMetadataFetcher::startNext()
{
    if (mWaiting.isEmpty())
        return;
    const QPair<QString, QString> next = mWaiting.takeFirst();
    mBusy = true;
    mPendingLink = next.first;
    mPendingTag = next.second;
    // Queued even on this thread, so that no result is emitted inside `fetch`.
    QMetaObject::invokeMethod(
        this, [this, link = mPendingLink] { emit networkRequest(link); }, Qt::QueuedConnection);
}

void WebMetadataFetcher::onNetworkRequest(QString link)
{
    if (mTransfer.joinable())
        mTransfer.join();
    // The library's set-up (its TLS back end's with it) waits for the first fetch.
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_ALL); });
    mAbort = std::make_shared<std::atomic<bool>>(false);
    mTransfer = std::thread([this, link, limits = mLimits, abort = mAbort, receiver = mReceiver] {
        Transfer transfer;
        transfer.limits = limits;
        transfer.abort = abort;
        const bool loaded = runTransfer(link, transfer);
        // The fetcher cannot go away while the result is being posted to it.
        std::lock_guard lock(receiver->lock);
        if (receiver->gone || abort->load())
            return; // the fetcher is going away; nobody waits for this result
        QMetaObject::invokeMethod(
            this, [this, loaded, body = std::move(transfer.body)] { onNetworkLoadFinished(loaded, body); },
            Qt::QueuedConnection);
    });
}

void WebMetadataFetcher::onNetworkLoadFinished(bool aLoaded, QByteArray aBody)
{
    if (mTransfer.joinable())
        mTransfer.join();
    WebMetadata metadata;
    if (aLoaded)
        metadata = extractWebMetadata(QString::fromUtf8(aBody)); // UTF-8, whatever the page declares
    const QString link = mPendingLink;
    const QString tag = mPendingTag;
    mBusy = false;
    emit metadataFetched(link, tag, metadata.title, metadata.description, metadata.image);
    if (!mBusy)
        startNext();
}
