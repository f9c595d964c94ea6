// StateManagerKeld: in-app updates.
// Until its behaviour is filled in, each of these says so once in the log and does nothing.
#include "plugin/StateManagerKeld.h"

#include <QEvent>

void StateManagerKeld::onCheckForUpdates()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::onUpdateAvailable(UpdaterRepository::UpdateInfo aUpdateInfo)
{
    notYetAvailable(__func__, {QVariant::fromValue(aUpdateInfo)});
}

void StateManagerKeld::onRequestUpdateFailed(QString aError)
{
    notYetAvailable(__func__, {QVariant::fromValue(aError)});
}

void StateManagerKeld::onDownloadPackageSucceeded(QString aFilePath)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFilePath)});
}

void StateManagerKeld::onDownloadPackageProgress(qlonglong aSent, qlonglong aTotal)
{
    notYetAvailable(__func__, {QVariant::fromValue(aSent), QVariant::fromValue(aTotal)});
}

void StateManagerKeld::downloadNewPackage(QString aUrl)
{
    notYetAvailable(__func__, {QVariant::fromValue(aUrl)});
}

void StateManagerKeld::registerForBeta(bool aSubscribe)
{
    notYetAvailable(__func__, {QVariant::fromValue(aSubscribe)});
}

bool StateManagerKeld::isBetaTester()
{
    notYetAvailable(__func__);
    return false;
}
