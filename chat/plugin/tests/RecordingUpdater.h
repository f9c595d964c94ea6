#pragma once
// The in-app update client of the tests: it records each check and download the state manager
// asks for instead of going to the network. The plug-in's tests and the views' bench install it
// through UpdaterRepositoryFactory.
//
// Threading: main thread only, like the state manager that drives it.
#include "services/UpdaterRepository.h"

#include <QList>
#include <QString>

class RecordingUpdater : public UpdaterRepository
{
public:
    explicit RecordingUpdater(QObject* aParent) : UpdaterRepository(nullptr, aParent) {}
    struct Check
    {
        QString version;
        int stage;
    };
    struct Download
    {
        QString url;
        QString path;
    };
    void checkForUpdates(QString aVersion, int aStage) override { checks.append({aVersion, aStage}); }
    void downloadPackage(QString aUrl, QString aFilePath) override { downloads.append({aUrl, aFilePath}); }
    QList<Check> checks;
    QList<Download> downloads;
};
