// StateManagerKeld: database backup, the legacy import and erasing the user's data.
// Until its behaviour is filled in, each of these says so once in the log and does nothing.
#include "plugin/StateManagerKeld.h"

#include <QEvent>

void StateManagerKeld::eraseData()
{
    notYetAvailable(__func__);
}

bool StateManagerKeld::shouldAskUserForMigration()
{
    notYetAvailable(__func__);
    return false;
}

void StateManagerKeld::performDBMigration()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::backupUserDatabaseIfNeeded()
{
    notYetAvailable(__func__);
}
