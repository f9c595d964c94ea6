/*
 * Asks an update service for a newer package and downloads one on request, both through a
 * RestApiClient. The two operations are separate: checkForUpdates() leads to updateAvailable or
 * requestUpdateFailed, and downloadPackage() must then be called with an address. The client's
 * answers return through its signals, tagged with a request id, and the handlers drop those with
 * an id that is not theirs. Failures found before anything is sent take the same signal, but
 * through the event loop.
 */
#include "services/UpdaterRepository.h"

#include "common/RestApiClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#ifndef TALVORO_UPDATE_SERVICE_URL
// With an empty address every check fails as not configured, while downloadPackage() needs only
// the client.
#define TALVORO_UPDATE_SERVICE_URL ""
#endif

namespace {

// The ids tell the two operations apart when the client's signals come back, so they must differ
// from each other and from ids of other users of the same client.
const QString checkRequestId = QStringLiteral("check_update");
const QString downloadRequestId = QStringLiteral("download_update");

const QStringList& stageNames()
{
    // The position is the stage number passed to checkForUpdates(), so reordering the names
    // changes what is asked for.
    static const QStringList names{QStringLiteral("GA"), QStringLiteral("RC"), QStringLiteral("BETA"),
                                   QStringLiteral("ALPHA"), QStringLiteral("TEST")};
    return names;
}

// A plus or minus sign and everything after it: build and pre-release tails.
const QRegularExpression& versionSuffix()
{
    static const QRegularExpression expression(QStringLiteral("[\\+\\-].*"));
    return expression;
}

bool isHttpsUrl(const QString& aUrl)
{
    // Strict mode rejects malformed text instead of repairing it. QUrl lower-cases the scheme, so
    // "HTTPS" passes as well.
    const QUrl url(aUrl, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

QString stringField(const QJsonObject& aObject, const char* aKey)
{
    const QJsonValue value = aObject.value(QLatin1String(aKey));
    // A missing field, a null or a number becomes a null string rather than a converted value.
    return value.isString() ? value.toString() : QString();
}

} // namespace

UpdaterRepository::UpdaterRepository(RestApiClient* aClient, QObject* aParent)
    : QObject(aParent), mClient(aClient), mServiceAddress(buildServiceAddress())
{
    qRegisterMetaType<UpdaterRepository::UpdateInfo>();
    // Without a client nothing is connected, and both public operations answer with a failure.
    if (!mClient)
        return;
    connect(mClient, &RestApiClient::requestFinished, this, &UpdaterRepository::responseSuccessfull);
    connect(mClient, &RestApiClient::errorOccurred, this, &UpdaterRepository::responseError);
    connect(mClient, &RestApiClient::downloadedFile, this, &UpdaterRepository::downloadedFile);
    connect(mClient, &RestApiClient::downloadProgress, this, &UpdaterRepository::downloadProgress);
}

QString UpdaterRepository::buildServiceAddress()
{
    return QStringLiteral(TALVORO_UPDATE_SERVICE_URL);
}

// Emits after the caller has returned, so a caller may connect to the signal or set its state
// after making the request. With this as context, the call is dropped if the repository is
// destroyed first.
void UpdaterRepository::failLater(const QString& aError)
{
    QMetaObject::invokeMethod(
        this, [this, aError] { emit requestUpdateFailed(aError); }, Qt::QueuedConnection);
}

void UpdaterRepository::checkForUpdates(QString aVersion, int aStage)
{
    if (!mClient || mServiceAddress.isEmpty()) {
        failLater(notConfiguredError());
        return;
    }
    QString version = aVersion;
    // "2.4.1-rc2+77" becomes "2.4.1": the match starts at the first sign and runs to the end.
    version.remove(versionSuffix());
    QVariantMap params;
    params.insert(QStringLiteral("version"), version);
    // The packages offered must run here: a Linux build asks for Linux packages.
    params.insert(QStringLiteral("os"), QStringLiteral("linux"));
    params.insert(QStringLiteral("kind"), QStringLiteral("SDD"));
    // Stage 1 sends "RC"; value() returns an empty string for a number outside 0 to 4 where at()
    // would assert.
    params.insert(QStringLiteral("stage"), stageNames().value(aStage));
    // Both placeholders are filled by one arg() call, so a "%2" inside the service address is not
    // taken for a placeholder.
    mClient->sendGetRequest(QStringLiteral("%1/%2").arg(mServiceAddress, QStringLiteral("api/v1/update")),
                            params, checkRequestId);
}

void UpdaterRepository::downloadPackage(QString aUrl, QString aFilePath)
{
    if (!mClient) {
        failLater(notConfiguredError());
        return;
    }
    // Code is fetched only over https.
    if (!isHttpsUrl(aUrl)) {
        failLater(QStringLiteral("Not an https package address: not downloaded"));
        return;
    }
    mClient->downloadFile(aUrl, aFilePath, downloadRequestId);
}

// Only answers to a check are read here. A body that is no JSON object, or one without a usable
// https address, ends as a failure carrying the status: "{}" with code 200 gives "200 - No updates
// available".
void UpdaterRepository::responseSuccessfull(QString aRequestId, int aRespCode, QByteArray aData)
{
    if (aRequestId != checkRequestId)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(aData);
    if (document.isObject()) {
        const QJsonObject answer = document.object();
        // Filled by position, so the order must match the fields of UpdateInfo. Only the address
        // decides whether there is an offer; the other fields may be empty.
        UpdateInfo info{stringField(answer, "artifactUrl"), stringField(answer, "artifactVersion"),
                        stringField(answer, "artifactKind"), stringField(answer, "artifactCreatedAt"),
                        stringField(answer, "artifactNotes")};
        // An offer names a package that can be fetched safely; anything else is no offer.
        if (isHttpsUrl(info.url)) {
            emit updateAvailable(info);
            return;
        }
    }
    emit requestUpdateFailed(QString::number(aRespCode) + QStringLiteral(" - No updates available"));
}

void UpdaterRepository::responseError(QString aRequestId, QString aMessage)
{
    // A failed download is reported too, so that it does not end in silence.
    if (aRequestId == checkRequestId || aRequestId == downloadRequestId)
        emit requestUpdateFailed(aMessage);
}

void UpdaterRepository::downloadedFile(QString aRequestId, QString aFilePath)
{
    // The client's signal covers all its downloads, so files fetched under another id are ignored.
    if (aRequestId == downloadRequestId)
        emit downloadPackageSucceeded(aFilePath);
}

void UpdaterRepository::downloadProgress(QString aRequestId, qint64 aSent, qint64 aTotal)
{
    if (aRequestId == downloadRequestId)
        emit downloadPackageProgress(aSent, aTotal);
}
