#pragma once
// The in-app update client as the state manager uses it: it asks the update server for a newer
// package and downloads one. The network services implement it; until they do, no client is made
// and the state manager runs without one.
//
// Threading: made and used on the main thread; its signals arrive there.
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

class QObject;

class UpdaterRepository : public QObject
{
    Q_OBJECT

public:
    // The newer package the update server names.
    struct UpdateInfo
    {
        QString url;       // "artifactUrl"
        QString version;   // "artifactVersion"
        QString kind;      // "artifactKind"
        QString createdAt; // "artifactCreatedAt", ISO date-time with milliseconds
        QString notes;     // "artifactNotes"
    };

    using QObject::QObject;
    ~UpdaterRepository() override = default;

    virtual void checkForUpdates(QString aVersion, int aStage) = 0;
    virtual void downloadPackage(QString aUrl, QString aFilePath) = 0;

signals:
    void updateAvailable(UpdaterRepository::UpdateInfo aUpdateInfo);
    // The check or the download failed, or there is no newer package.
    void requestUpdateFailed(QString aError);
    void downloadPackageProgress(qlonglong aSent, qlonglong aTotal);
    void downloadPackageSucceeded(QString aFilePath);
};

Q_DECLARE_METATYPE(UpdaterRepository::UpdateInfo)

namespace UpdaterRepositoryFactory {

// Makes the update client with the given parent; the network services install one.
using Factory = std::function<UpdaterRepository*(QObject* aParent)>;
void install(Factory aFactory);
// Null, with one info line, while none is installed.
UpdaterRepository* make(QObject* aParent);

} // namespace UpdaterRepositoryFactory
