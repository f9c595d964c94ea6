#include "common/RestApiClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char* const propertyRequestId = "requestId";
const char* const propertyFilePath = "filePath";
// Set when the client itself gave the reply up; the text says why.
const char* const propertyFailure = "failure";
constexpr qint64 downloadBufferBytes = 4 << 20;
// A download's body is taken from the reply in pieces of at least this size. The reply announces
// the body a TLS record (4 KiB) at a time, and each read that empties it sends the network
// thread word of the room freed and is a write to the file; pieces of a sixteenth of the read
// buffer keep those few, and the network thread never runs short of room while they wait.
constexpr qint64 downloadPieceBytes = downloadBufferBytes / 16;

QString userAgent()
{
    return QCoreApplication::applicationName() + QStringLiteral("/") +
           QCoreApplication::applicationVersion() + QStringLiteral(" ") +
           QString::fromStdString(RestApiClient::getUserAgent());
}

// Keys in ascending order; keys and values percent-encoded but for the unreserved characters, so
// that "&", "=", "+" and blanks in a value stay inside it.
QString queryOf(const QVariantMap& aParams)
{
    QStringList items;
    for (auto it = aParams.constBegin(); it != aParams.constEnd(); ++it)
        items.append(QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' +
                                         QUrl::toPercentEncoding(it.value().toString())));
    return items.join(QLatin1Char('&'));
}

// Moves what the reply holds into the file through one reused buffer; false when a write fails.
bool writeAvailable(QNetworkReply* aReply, QFile* aFile, QByteArray& aBuffer)
{
    for (;;) {
        const qint64 available = std::min(aReply->bytesAvailable(), downloadPieceBytes);
        if (available <= 0)
            return true;
        if (aBuffer.size() < available)
            aBuffer.resize(downloadPieceBytes);
        const qint64 got = aReply->read(aBuffer.data(), available);
        if (got <= 0)
            return true;
        if (aFile->write(aBuffer.constData(), got) != got)
            return false;
    }
}

} // namespace

RestApiClient::RestApiClient(QObject* aParent) : QObject(aParent), mManager(new QNetworkAccessManager(this))
{
}

std::string RestApiClient::getUserAgent()
{
    const QString text =
        QSysInfo::productType() + " " + QSysInfo::productVersion() + " " + QSysInfo::currentCpuArchitecture();
    return text.toUtf8().toStdString();
}

QString RestApiClient::errorText(QNetworkReply* aReply)
{
    const QString failure = aReply->property(propertyFailure).toString();
    return failure.isEmpty() ? aReply->errorString() : failure;
}

void RestApiClient::watchInactivity(QNetworkReply* aReply)
{
    // Every piece of a body is activity: it only notes the time, and the timer, when it fires,
    // waits again for what is left of the period since the last one. Restarting the timer at
    // every piece would register it anew thousands of times in a large download.
    auto* timer = new QTimer(aReply);
    timer->setSingleShot(true);
    const int period = mInactivityTimeoutMs;
    auto lastActivity = std::make_shared<QElapsedTimer>();
    lastActivity->start();
    const int seconds = period / 1000;
    connect(timer, &QTimer::timeout, aReply, [aReply, timer, lastActivity, seconds, ms = period] {
        const qint64 quiet = lastActivity->elapsed();
        if (quiet < ms) {
            timer->start(static_cast<int>(ms - quiet));
            return;
        }
        aReply->setProperty(propertyFailure,
                            seconds > 0
                                ? QStringLiteral("No data for %1 s: the request was given up").arg(seconds)
                                : QStringLiteral("No data for %1 ms: the request was "
                                                 "given up")
                                      .arg(ms));
        aReply->abort();
    });
    const auto noted = [lastActivity] { lastActivity->restart(); };
    connect(aReply, &QNetworkReply::metaDataChanged, timer, noted);
    connect(aReply, &QNetworkReply::readyRead, timer, noted);
    connect(aReply, &QNetworkReply::downloadProgress, timer, noted);
    connect(aReply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(period);
}

void RestApiClient::sendGetRequest(const QString& aUrl, const QVariantMap& aParams, const QString& aRequestId)
{
    qDebug() << "RestApiClient::sendGetRequest";
    QUrl url(aUrl, QUrl::TolerantMode);
    // An empty map leaves no query at all, also when the URL had one.
    if (aParams.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(queryOf(aParams), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    QNetworkReply* reply = mManager->get(request);
    reply->setProperty(propertyRequestId, aRequestId);
    watchInactivity(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const QString requestId = reply->property(propertyRequestId).toString();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            emit errorOccurred(requestId, errorText(reply));
            return;
        }
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        emit requestFinished(requestId, status, body);
    });
}

void RestApiClient::downloadFile(const QString& aUrl, const QString& aFilePath, const QString& aRequestId)
{
    qDebug() << "RestApiClient::downloadFile";
    // The body is written beside the target (private to the user) and moved over it once whole:
    // a failed download leaves the previous file as it was and no part of the new one. The file
    // is not forced to disk before the move: a package is verified by its signature before it
    // runs, and a forced write-back would add a full pass over the disk to every download.
    auto* file = new QTemporaryFile(aFilePath + QStringLiteral(".XXXXXX.part"));
    if (!file->open()) {
        const QString error = file->errorString();
        delete file;
        // Reported later, as every outcome is.
        QMetaObject::invokeMethod(
            this, [this, aRequestId, error] { emit errorOccurred(aRequestId, error); }, Qt::QueuedConnection);
        return;
    }
    QNetworkReply* reply = mManager->get(QNetworkRequest(QUrl(aUrl, QUrl::TolerantMode)));
    // The body goes to disk as it comes: a bounded buffer keeps a large package out of memory.
    reply->setReadBufferSize(downloadBufferBytes);
    reply->setProperty(propertyRequestId, aRequestId);
    reply->setProperty(propertyFilePath, aFilePath);
    // The part file goes with the reply and is removed with it unless it was moved into place.
    file->setParent(reply);
    watchInactivity(reply);
    // Held by the handlers below and gone with the reply.
    auto buffer = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, file, buffer] {
        // Less than a piece waits for more: the reply's buffer has room for sixteen.
        if (reply->bytesAvailable() < downloadPieceBytes)
            return;
        if (!writeAvailable(reply, file, *buffer)) {
            reply->setProperty(propertyFailure, file->errorString());
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, aRequestId](qint64 aReceived, qint64 aTotal) {
                emit downloadProgress(aRequestId, aReceived, aTotal);
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, buffer] {
        const QString requestId = reply->property(propertyRequestId).toString();
        const QString filePath = reply->property(propertyFilePath).toString();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError || !reply->property(propertyFailure).isNull()) {
            file->remove();
            emit errorOccurred(requestId, errorText(reply));
            return;
        }
        if (!writeAvailable(reply, file, *buffer) || !file->flush()) {
            const QString error = file->errorString();
            file->remove();
            emit errorOccurred(requestId, error);
            return;
        }
        file->close();
        // rename(2) replaces an existing target in one step.
        if (::rename(QFile::encodeName(file->fileName()).constData(),
                     QFile::encodeName(filePath).constData()) != 0) {
            emit errorOccurred(requestId, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        file->setAutoRemove(false);
        emit downloadedFile(requestId, filePath);
    });
}
