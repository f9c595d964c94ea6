// StateManagerKeld: the daily copy of the chat database and the key store, the one-time import of
// the previous client's data, and erasing the local database.
#include "plugin/StateManagerKeld.h"

#include "managers/DBManager.h"
#include "migration/DbMigrator.h"
#include "models/ZevUtility.h"
#include "processcontrol/ProcessControl.h"
#include "storage/PrivateFiles.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <spdlog/spdlog.h>

#include <utility>

namespace {

// The previous client's process; the process list is compared letter for letter.
// How long the previous client may take to go after it was forcibly ended, and how often the
// process list is asked meanwhile.
constexpr int kPreviousClientGoneMs = 10000;
constexpr int kPreviousClientPollMs = 100;
// Copies kept of each file.
constexpr int kBackupsKept = 4;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

// The user's local application data folder of Windows, read at every call. Unset or empty (the
// rule outside Windows) means there is no previous client.
QString localAppData()
{
    return qEnvironmentVariable("LOCALAPPDATA");
}

QString previousClientDataFolder()
{
    const QString base = localAppData();
    return base.isEmpty() ? QString() : QDir::cleanPath(base + QStringLiteral("/Talvoro/Meetvane"));
}

QString previousClientProgram()
{
    const QString base = localAppData();
    if (base.isEmpty())
        return {};
    return QDir::toNativeSeparators(
        QDir::cleanPath(base + QStringLiteral("/Programs/Orlanti/Talvoro/Meetvane/Relaydesk.exe")));
}

bool removeIfPresent(const QString& aPath)
{
    return !QFileInfo::exists(aPath) || QFile::remove(aPath);
}

// A copy the user alone can read, whatever the source's mode and the umask.
bool copyPrivately(const QString& aSource, const QString& aTarget)
{
    if (!QFile::copy(aSource, aTarget))
        return false;
    private_files::tightenFile(aTarget.toStdString());
    return true;
}

// The file and, when one lies beside it, its write-ahead journal: committed transactions that
// were not yet written back live only there.
bool copyWithJournal(const QString& aSource, const QString& aTarget)
{
    const QString journal = QStringLiteral("-wal");
    if (!copyPrivately(aSource, aTarget))
        return false;
    if (!QFileInfo::exists(aSource + journal))
        return true;
    if (copyPrivately(aSource + journal, aTarget + journal))
        return true;
    QFile::remove(aTarget);
    return false;
}

// Asks the process list until the previous client is gone; false when it is still there when
// the time is up.
bool waitUntilGone(processcontrol::ProcessControl& aControl, const QString& aProgram)
{
    QDeadlineTimer deadline(kPreviousClientGoneMs);
    for (;;) {
        if (aControl.isRunning(aProgram) == processcontrol::RunState::NotRunning)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPreviousClientPollMs);
    }
}

} // namespace

void StateManagerKeld::backupUserDatabaseIfNeeded()
{
    backUpDatabaseFilesIfDue();
}

void StateManagerKeld::backUpDatabaseFilesIfDue()
{
    const QString data = dataFolder();
    const QString backupFolder = data + QStringLiteral("/backup");
    if (!private_files::makeFolder(backupFolder.toStdString())) {
        spdlog::error("StateManagerKeld::backupUserDatabaseIfNeeded | Failed to create backup folder");
        return;
    }
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    for (const QString& name : {QStringLiteral("user.sqlite4"), QStringLiteral("user.sqlite4_encrypt")}) {
        const QString source = data + QStringLiteral("/database/") + name;
        if (!QFileInfo::exists(source))
            continue;
        const QString backup = backupFolder + QLatin1Char('/') + today + QLatin1Char('_') + name;
        if (QFileInfo::exists(backup))
            continue;

        // Newest first. The pattern of the database does not match the key store's copies, nor
        // the journals, which go with their copy.
        QFileInfoList earlier =
            QDir(backupFolder).entryInfoList({QStringLiteral("*_") + name}, QDir::Files, QDir::Time);
        bool pruned = true;
        while (earlier.size() >= kBackupsKept) {
            const QString oldest = earlier.takeLast().absoluteFilePath();
            if (!QFile::remove(oldest) || !removeIfPresent(oldest + QStringLiteral("-wal"))) {
                spdlog::error(
                    "StateManagerKeld::backupUserDatabaseIfNeeded | Failed to remove old backup: {}",
                    oldest.toStdString());
                pruned = false;
                break;
            }
        }
        if (!pruned)
            continue;

        if (copyWithJournal(source, backup))
            spdlog::info("StateManagerKeld::backupUserDatabaseIfNeeded | Backup created: {}",
                         backup.toStdString());
        else
            spdlog::error("StateManagerKeld::backupUserDatabaseIfNeeded | Backup failed: {}",
                          name.toStdString());
    }
}

void StateManagerKeld::removeUnfinishedImport()
{
    // A running import owns the folder's temporary files.
    if (mMigrationRunning)
        return;
    const QString folder = dataFolder() + QStringLiteral("/database");
    ::removeUnfinishedImport(folder.toUtf8().toStdString());
}

bool StateManagerKeld::shouldAskUserForMigration()
{
    if (ZevUtility::databaseFileExists())
        return false;
    const QString folder = previousClientDataFolder();
    if (folder.isEmpty())
        return false;
    return QFileInfo(folder + QStringLiteral("/user_zev.sqlite")).isFile() &&
           QFileInfo(folder + QStringLiteral("/cipher.sqlite")).isFile();
}

void StateManagerKeld::performDBMigration()
{
    // Every refusal is an answer the migration screen waits for; it comes after the call returns.
    auto tellFailed = [this](const QString& aReason) {
        QMetaObject::invokeMethod(
            this, [this, aReason] { emit dbMigrationFailed(aReason); }, Qt::QueuedConnection);
    };
    // One import at a time: a second one would write into the same folder.
    if (mMigrationRunning.exchange(true)) {
        spdlog::warn("StateManagerKeld::performDBMigration - An import is running already");
        tellFailed(QStringLiteral("An import is running already."));
        return;
    }
    auto refuse = [this, tellFailed](const char* aWhy, const QString& aReason) {
        spdlog::warn("StateManagerKeld::performDBMigration - {}: nothing imported", aWhy);
        mMigrationRunning = false;
        tellFailed(aReason);
    };
    if (ZevUtility::databaseFileExists())
        return refuse("A chat database exists already", QStringLiteral("A chat database exists already."));
    const QString oldFolder = previousClientDataFolder();
    if (oldFolder.isEmpty())
        return refuse("No previous client on this machine",
                      QStringLiteral("The previous client's data were not found."));
    DbMigrator* made = DbMigratorFactory::make(nullptr);
    if (!made)
        return refuse("No importer in this build",
                      QStringLiteral("This version cannot import the previous client's data."));
    // The last holder may be the pool thread: the importer is deleted on its own thread.
    std::shared_ptr<DbMigrator> migrator(made, [](DbMigrator* aMigrator) { aMigrator->deleteLater(); });

    if (!mProcessControl)
        mProcessControl = std::make_shared<processcontrol::SystemProcessControl>();
    std::shared_ptr<processcontrol::ProcessControl> control = mProcessControl;
    // The previous client is known by its program's path, never by a name another program may have.
    const QString program = previousClientProgram();
    bool wasRunning = false;
    switch (control->isRunning(program)) {
    case processcontrol::RunState::Unknown:
        spdlog::debug("StateManagerKeld::performDBMigration - Couldn't check old app state");
        break;
    case processcontrol::RunState::NotRunning:
        break;
    case processcontrol::RunState::Running:
        spdlog::debug(
            "StateManagerKeld::performDBMigration - Old Relaydesk app is running... Forcing it to close");
        wasRunning = true;
        control->killAll(program);
        // Its database may still be open until the process is really gone.
        if (!waitUntilGone(*control, program))
            return refuse("The old Relaydesk app is still running",
                          QStringLiteral("The previous client is still running."));
        break;
    }

    // Emitted on the pool thread, re-emitted here queued.
    connect(migrator.get(), &DbMigrator::migrateProgressed, this,
            &StateManagerKeld::dbMigrationProgressUpdated);
    connect(migrator.get(), &DbMigrator::migrateFinished, this, &StateManagerKeld::dbMigrationCompleted);
    connect(migrator.get(), &DbMigrator::migrateFailed, this, &StateManagerKeld::dbMigrationFailed);
    const QString newFolder = dataFolder() + QStringLiteral("/database");
    (void)QtConcurrent::run([this, migrator = std::move(migrator), control = std::move(control), wasRunning,
                             oldFolder, newFolder, program]() mutable {
        private_files::makeFolder(newFolder.toStdString());
        migrator->migrateAll(oldFolder.toUtf8().toStdString(), newFolder.toUtf8().toStdString());
        QObject::disconnect(migrator.get(), nullptr, this, nullptr);
        spdlog::debug("StateManagerKeld::performDBMigration - Migration completed");
        if (wasRunning) {
            spdlog::debug("StateManagerKeld::performDBMigration - Restarting the old Relaydesk app");
            control->start(program);
        }
        migrator.reset();
        mMigrationRunning = false;
    });
}

void StateManagerKeld::eraseData()
{
    const QString folder = dataFolder() + QStringLiteral("/database");
    if (!QFileInfo(folder).isDir()) {
        QMetaObject::invokeMethod(
            this, [this] { emit dataErased(true); }, Qt::QueuedConnection);
        return;
    }
    // Told on this thread once the removal has ended: a restart asked earlier could start the
    // next process while the folder is still being deleted.
    auto erase = [this, folder] {
        const bool removed = QDir(folder).removeRecursively();
        if (removed)
            spdlog::info("StateManagerKeld::eraseData | Database folder removed: {}", folder.toStdString());
        else
            spdlog::error("StateManagerKeld::eraseData | Failed to remove database folder: {}",
                          folder.toStdString());
        QMetaObject::invokeMethod(
            this, [this, removed] { emit dataErased(removed); }, Qt::QueuedConnection);
    };
    if (!mDBManager) {
        erase();
        return;
    }
    // The worker closes the database first: the deletion is queued behind the close on its thread.
    emit closeDB();
    QMetaObject::invokeMethod(mDBManager, erase, Qt::QueuedConnection);
}
