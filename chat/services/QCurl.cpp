#include "services/QCurl.h"

#include <QStringList>
#include <QUrl>

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

namespace {

std::mutex gGlobalInitMutex;
bool gGlobalInitDone = false;

// Scheme, host and port of a URL, the port made explicit; empty when it does not parse.
struct Origin
{
    std::string scheme;
    std::string host;
    std::string port;
    bool valid = false;
    bool operator==(const Origin& other) const
    {
        return valid && other.valid && scheme == other.scheme && host == other.host && port == other.port;
    }
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

Origin originOf(const char* address)
{
    Origin origin;
    CURLU* url = curl_url();
    if (url == nullptr)
        return origin;
    if (curl_url_set(url, CURLUPART_URL, address, 0) == CURLUE_OK) {
        origin.scheme = QByteArray::fromStdString(urlPart(url, CURLUPART_SCHEME, 0)).toLower().toStdString();
        origin.host = QByteArray::fromStdString(urlPart(url, CURLUPART_HOST, 0)).toLower().toStdString();
        origin.port = urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
        origin.valid = !origin.scheme.empty() && !origin.host.empty();
    }
    curl_url_cleanup(url);
    return origin;
}

// The URL as it may appear in a log line: without user name or password.
std::string loggable(const QString& url)
{
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo).toStdString();
}

const char* methodName(QCurl::Method method)
{
    switch (method) {
    case QCurl::Post:
        return "POST";
    case QCurl::Put:
        return "PUT";
    case QCurl::Get:
        break;
    }
    return "GET";
}

} // namespace

// What libcurl's callbacks reach during one request.
struct QCurl::Transfer
{
    // A body announced above this is not reserved up front.
    static constexpr curl_off_t MaxReservedResponse = 64 * 1024 * 1024;

    QCurl* owner = nullptr;
    CURL* handle = nullptr;
    QByteArray* body = nullptr;
    qsizetype sent = 0;
    // An exception thrown inside a callback (a slot of a progress signal, or memory running out)
    // cannot cross libcurl; it ends the transfer and is raised again once perform returns.
    std::exception_ptr failure;

    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        try {
            QByteArray& response = transfer->owner->mResponse;
            // The announced length is taken once, so that a large body is not copied on growth.
            if (response.isEmpty() && response.capacity() == 0 && transfer->handle != nullptr) {
                curl_off_t length = -1;
                if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                        CURLE_OK &&
                    length > 0 && length <= MaxReservedResponse)
                    response.reserve(qsizetype(length));
            }
            response.append(data, qsizetype(size * count));
            return size * count;
        } catch (...) {
            transfer->failure = std::current_exception();
            return 0;
        }
    }

    static size_t read(char* buffer, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        if (transfer->body == nullptr)
            return 0;
        const qsizetype left = transfer->body->size() - transfer->sent;
        const qsizetype taken = std::min<qsizetype>(left, qsizetype(size * count));
        if (taken <= 0)
            return 0;
        std::memcpy(buffer, transfer->body->constData() + transfer->sent, size_t(taken));
        transfer->sent += taken;
        return size_t(taken);
    }

    static bool successfulAnswer(CURL* aHandle)
    {
        long status = 0;
        return aHandle != nullptr && curl_easy_getinfo(aHandle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
               status >= 200 && status < 300;
    }

    static int progress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                        curl_off_t uploaded)
    {
        auto* transfer = static_cast<Transfer*>(user);
        if (transfer->owner->cancelled())
            return stop(transfer);
        try {
            // The body of an error answer is not what was asked for: its bytes are no progress.
            if (downloadTotal >= 1 && downloaded >= 1 && successfulAnswer(transfer->handle))
                emit transfer->owner->downloadProgress(qlonglong(downloaded), qlonglong(downloadTotal));
            if (uploadTotal >= 1 && uploaded >= 1)
                emit transfer->owner->uploadProgress(qlonglong(uploaded), qlonglong(uploadTotal));
        } catch (...) {
            transfer->failure = std::current_exception();
            return 1;
        }
        return transfer->owner->cancelled() ? stop(transfer) : 0;
    }

    // An ended request does not wait for a name lookup that still hangs: its thread is left to
    // finish on its own. Only for ended requests: libcurl 7.88 can crash at exit when every
    // handle leaves its resolver thread that way.
    static int stop(Transfer* transfer)
    {
        if (transfer->handle != nullptr)
            curl_easy_setopt(transfer->handle, CURLOPT_QUICK_EXIT, 1L);
        return 1;
    }
};

QCurl::QCurl(QObject* parent) : QObject(parent)
{
    std::lock_guard lock(gGlobalInitMutex);
    if (!gGlobalInitDone) {
        curl_global_init(CURL_GLOBAL_ALL);
        gGlobalInitDone = true;
    }
}

void QCurl::setUrl(const QString& url)
{
    mUrl = url;
}

void QCurl::setHeaders(const std::map<std::string, std::string>& headers)
{
    for (const auto& [name, value] : headers)
        mHeaders[QByteArray::fromStdString(name)] = QByteArray::fromStdString(value);
}

void QCurl::setSslOptions(const QCurlSslOptions& options)
{
    mSsl = options;
}

void QCurl::setTimeouts(long connectTimeoutMs, long lowSpeedBytesPerSecond, long lowSpeedSeconds)
{
    mConnectTimeoutMs = connectTimeoutMs;
    mLowSpeedLimit = lowSpeedBytesPerSecond;
    mLowSpeedTime = lowSpeedSeconds;
}

bool QCurl::get()
{
    return perform(Get, nullptr);
}

bool QCurl::put(QByteArray* body)
{
    return perform(Put, body);
}

void QCurl::abort()
{
    mAbort.store(true);
}

void QCurl::clearRequest()
{
    mHeaders.clear();
    mUrl.clear();
}

bool QCurl::perform(QCurl::Method method, QByteArray* body)
{
    mErrorCode = 0;
    mErrorString.clear();
    try {
        return performChecked(method, body);
    } catch (const std::bad_alloc& e) {
        mErrorCode = -100;
        mErrorString = QStringLiteral("Memory allocation error: %1").arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        mErrorCode = -101;
        mErrorString = QStringLiteral("Exception: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        mErrorCode = -102;
        mErrorString = QStringLiteral("Unknown error occurred.");
    }
    return false;
}

bool QCurl::performChecked(QCurl::Method method, QByteArray* body)
{
    // Released on every way out, also when an exception leaves this function.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    CURL* curl = handle.get();
    if (curl == nullptr) {
        mErrorCode = -1;
        mErrorString = QStringLiteral("Failed to initialize curl");
        return false;
    }
    if (mUrl.isEmpty()) {
        mErrorCode = -2;
        mErrorString = QStringLiteral("Empty url");
        return false;
    }
    mAbort.store(false);
    mResponse.clear();

    Transfer transfer;
    transfer.owner = this;
    transfer.handle = curl;
    transfer.body = body;

    QByteArray url = mUrl.toUtf8();
    const Origin origin = originOf(url.constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // The address comes from the server's sign-in reply, and the requests carry a signature and
    // the user's files: TLS only, so that no other scheme (file://, plain http) is ever spoken.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Redirects are followed below, and only within the request's origin: the signed headers and
    // the body must not reach another host, port or scheme.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, mConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, mLowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, mLowSpeedTime);

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, mSsl.verifyPeer ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, mSsl.verifyHost ? 2L : 0L);
    if (!mSsl.verifyPeer)
        spdlog::warn("QCurl: server certificate chain is not verified for this request");
    if (!mSsl.verifyHost)
        spdlog::warn("QCurl: server host name is not verified for this request");
    if (mSsl.protocol == 2)
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    const QByteArray certificateType = mSsl.certificateType.toUtf8();
    const QByteArray certificateFile = mSsl.certificateFile.toUtf8();
    const QByteArray passphrase = mSsl.keyPassphrase.toUtf8();
    const QByteArray keyType = mSsl.keyType.toUtf8();
    const QByteArray keyFile = mSsl.keyFile.toUtf8();
    const QByteArray caFile = mSsl.caFile.toUtf8();
    if (!certificateFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, certificateType.constData());
        curl_easy_setopt(curl, CURLOPT_SSLCERT, certificateFile.constData());
    }
    if (!passphrase.isEmpty())
        curl_easy_setopt(curl, CURLOPT_KEYPASSWD, passphrase.constData());
    if (!keyFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_SSLKEYTYPE, keyType.constData());
        curl_easy_setopt(curl, CURLOPT_SSLKEY, keyFile.constData());
    }
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());

    auto setMethod = [&](QCurl::Method current) {
        if (current == Post) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             curl_off_t(body != nullptr ? body->size() : 0));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body != nullptr ? body->constData() : "");
        } else if (current == Put) {
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::read);
            curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(body != nullptr ? body->size() : 0));
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
    };
    setMethod(method);

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(nullptr, &curl_slist_free_all);
    QStringList headerNames;
    for (const auto& [name, value] : mHeaders) {
        const QByteArray line = name + ": " + value;
        curl_slist* longer = curl_slist_append(headerList.get(), line.constData());
        if (longer == nullptr)
            throw std::bad_alloc();
        headerList.release();
        headerList.reset(longer);
        headerNames << QString::fromUtf8(name);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    // Header names only: their values carry the request's signature.
    spdlog::trace("QCurl: {} {} headers [{}]", methodName(method), loggable(mUrl),
                  headerNames.join(QLatin1Char(',')).toStdString());

    CURLcode result = CURLE_OK;
    long status = 0;
    for (int redirects = 0;; ++redirects) {
        result = curl_easy_perform(curl);
        if (transfer.failure)
            break;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK || status < 300 || status > 399)
            break;
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr)
            break;
        if (redirects >= MaxRedirects || !(originOf(location) == origin)) {
            spdlog::warn("QCurl: redirect with status {} not followed: {}", status,
                         redirects >= MaxRedirects ? "too many redirects" : "another scheme, host or port");
            break;
        }
        url = location;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        spdlog::trace("QCurl: following redirect {} to {}", status, loggable(QString::fromUtf8(url)));
        // A 303 asks for the target with GET; the other redirects repeat the request as it was.
        if (status == 303 && method != Get) {
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            method = Get;
        }
        transfer.sent = 0;
        mResponse.clear();
    }

    if (body != nullptr && method == Put)
        body->remove(0, transfer.sent);
    clearRequest();
    if (transfer.failure)
        std::rethrow_exception(transfer.failure);

    if (result == CURLE_OK) {
        if (status < 200 || status > 299) {
            mErrorCode = int(status);
            mErrorString = QStringLiteral("HTTP error");
        }
    } else {
        mErrorCode = -int(result);
        mErrorString = QString::fromUtf8(curl_easy_strerror(result));
    }
    if (mErrorCode != 0)
        spdlog::trace("QCurl: {} failed: {} {}", methodName(method), mErrorCode, mErrorString.toStdString());
    return mErrorCode == 0 && mErrorString.isEmpty();
}
