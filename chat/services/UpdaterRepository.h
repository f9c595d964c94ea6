#pragma once
// The in-app update client: asks the update service whether a package newer than the running one
// exists for this platform, edition and release stage, and downloads the package the user chose,
// all through the REST client. The service decides what is newer; an offer must name an absolute
// https package URL, and only https packages are fetched.
//
// Threading: made and used on the main thread; the REST client's replies, and so these signals,
// arrive there.
#include <QMetaType>
#include <QObject>
#include <QString>

class RestApiClient;

class UpdaterRepository : public QObject
{
    Q_OBJECT

public:
    // The newer package the update service names.
    struct UpdateInfo
    {
        QString url;       // "artifactUrl"
        QString version;   // "artifactVersion"
        QString kind;      // "artifactKind"
        QString createdAt; // "artifactCreatedAt", ISO date-time with milliseconds
        QString notes;     // "artifactNotes"
    };

    // aClient is not owned; without one every request fails.
    UpdaterRepository(RestApiClient* aClient, QObject* aParent);
    ~UpdaterRepository() override = default;

    // Answers with updateAvailable or requestUpdateFailed.
    virtual void checkForUpdates(QString aVersion, int aStage);
    // Reports downloadPackageProgress, then downloadPackageSucceeded or requestUpdateFailed.
    virtual void downloadPackage(QString aUrl, QString aFilePath);

    // The update service's base address (https, no trailing slash); the build setting by default,
    // empty when the build names none.
    void setServiceAddress(const QString& aBaseAddress) { mServiceAddress = aBaseAddress; }
    QString serviceAddress() const { return mServiceAddress; }
    static QString buildServiceAddress();
    // The failure a check reports when the build names no update service (nothing was asked).
    static QString notConfiguredError() { return QStringLiteral("Update service not configured"); }

signals:
    void updateAvailable(UpdaterRepository::UpdateInfo aUpdateInfo);
    // The check or the download failed, or there is no newer package ("<status> - No updates
    // available").
    void requestUpdateFailed(QString aError);
    void downloadPackageSucceeded(QString aFilePath);
    void downloadPackageProgress(qlonglong aSent, qlonglong aTotal);

private slots:
    void responseSuccessfull(QString aRequestId, int aRespCode, QByteArray aData);
    void responseError(QString aRequestId, QString aMessage);
    void downloadedFile(QString aRequestId, QString aFilePath);
    void downloadProgress(QString aRequestId, qint64 aSent, qint64 aTotal);

private:
    // Reported once control is back in the event loop, as every answer is.
    void failLater(const QString& aError);

    RestApiClient* mClient = nullptr;
    QString mServiceAddress;
};

Q_DECLARE_METATYPE(UpdaterRepository::UpdateInfo)
