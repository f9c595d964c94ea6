// The state manager's care of the local data: the daily copies of the chat database and the key
// store (real files with modification times set here, a real SQLite journal read back with the
// sqlite3 tool), whether to offer the previous client's import, the import with a recording
// process list and importer, and erasing the database folder while the real database worker
// holds the database open.
#include "plugin_test_support.h"

#include "cache_test_support.h"

#include "FakeDbMigrator.h"
#include "host/TlApplication.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "migration/DbMigrator.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"
#include "processcontrol/ProcessControl.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

// Hands the manager a scripted process list by writing its member directly. The class stands
// outside the unnamed namespace, so it has one name with external linkage that a friend
// declaration in a header can match.
class StateManagerKeldTestAccess
{
public:
    static void setProcessControl(StateManagerKeld& aState,
                                  std::shared_ptr<processcontrol::ProcessControl> aControl)
    {
        aState.mProcessControl = std::move(aControl);
    }
};

namespace {

using processcontrol::RunState;

// Builds one database worker on its own thread and one state manager for the whole run. Cases
// share both, so a case must leave the worker idle and its database closed, or the next case
// starts on files still in use.
class MaintenanceEnvironment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        thread = std::make_unique<QThread>();
        secrets = std::make_shared<SecUtility>();
        // The worker's files are the data folder's, as in the plug-in.
        worker = new DBManager(secrets);
        // Moving is possible because the worker has no parent. From here on, a functor queued with
        // the worker as its context runs on this thread, which the cases rely on to hold the
        // worker busy.
        worker->moveToThread(thread.get());
        // The thread's end deletes the worker, so the plain pointer below owns nothing and must
        // not be used once TearDown has waited for the thread.
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        StateManagerKeld::init(worker);
    }
    void TearDown() override
    {
        DbMigratorFactory::install(nullptr);
        // quit() only asks the event loop to end. wait() then blocks until the thread has
        // finished, which must happen before the unique_ptr destroys the QThread, since destroying
        // a running one aborts the process.
        thread->quit();
        thread->wait();
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }

    std::unique_ptr<QThread> thread;
    std::shared_ptr<SecUtility> secrets;
    DBManager* worker = nullptr;
};

// GoogleTest takes ownership of the environment and calls its SetUp before the first case. The
// pointer is set during static initialisation, but worker and secrets are filled only by that
// SetUp, so only code inside cases may use them.
MaintenanceEnvironment* const environment =
    static_cast<MaintenanceEnvironment*>(::testing::AddGlobalTestEnvironment(new MaintenanceEnvironment));

// Dereferences the instance without a check, so it may be called only after the environment's
// SetUp has run init.
StateManagerKeld& state()
{
    return *StateManagerKeld::getInstance();
}

// Asks Qt at each call instead of keeping a constant: the location depends on the application's
// names, which are not settled during static initialisation.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString databaseFolder()
{
    return dataFolder() + QStringLiteral("/database");
}

QString backupFolder()
{
    return dataFolder() + QStringLiteral("/backup");
}

// Makes the missing parent folders and replaces earlier content. A failed ASSERT here leaves only
// this helper: the case is marked as failed but goes on with its next line.
void writeFile(const QString& aPath, const QByteArray& aContent)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(aPath).path()));
    QFile file(aPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << aPath.toStdString();
    file.write(aContent);
    file.close();
}

// A file that cannot be opened yields a marker text instead of an empty array, so a comparison can
// tell a missing file from an empty one.
QByteArray readFile(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Qt sets file times only on an open file. ReadWrite opens it without truncating, so the content
// written before stays. Call this after writeFile, because writing again would renew the time.
void setModified(const QString& aPath, const QDateTime& aWhen)
{
    QFile file(aPath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(aWhen, QFileDevice::FileModificationTime));
}

// Lists folders as well as files, so a stray folder or journal shows up in the comparisons. The
// names are sorted to compare with literal lists, and a missing backup folder gives an empty list.
QStringList backups()
{
    QStringList names = QDir(backupFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
}

// Keeps only the nine permission bits, for example 0644 out of 0100644 for a regular file. A path
// that cannot be read gives -1, which equals none of the expected modes.
int modeOf(const QString& aPath)
{
    struct stat status
    {
    };
    return ::stat(aPath.toLocal8Bit().constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// Each case starts from an empty data folder.
class Maintenance : public ::testing::Test
{
protected:
    // removeRecursively also succeeds on a folder that does not exist, so the first case passes
    // here too. LOCALAPPDATA is cleared so that a value from the calling shell or an earlier case
    // cannot point to a previous client.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(backupFolder()).removeRecursively());
        ASSERT_TRUE(QDir(databaseFolder()).removeRecursively());
        qunsetenv("LOCALAPPDATA");
    }
    void TearDown() override { qunsetenv("LOCALAPPDATA"); }
};

// --- Daily backup ---

TEST_F(Maintenance, OnANewDayTheOldestCopiesGoAndTodaysIsAddedEachFileCountedApart)
{
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "chat database");
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4_encrypt"), "key store");
    // Five earlier copies of the database whose names do not follow their ages: the age is the
    // modification time. The oldest has its journal beside it.
    const QDateTime now = QDateTime::currentDateTime();
    // Three copies of each file survive beside today's. Of the database copies aged 10 to 50 days,
    // those of 40 and 50 go. Sorting by name would drop 2001_01_01 and 2001_01_02 instead. The
    // three key store copies are older than all of these yet stay, because their own count is only
    // three.
    const struct
    {
        const char* name;
        int daysAgo;
    } earlier[] = {{"2001_01_05_user.sqlite4", 50},         {"2001_01_01_user.sqlite4", 10},
                   {"2001_01_04_user.sqlite4", 40},         {"2001_01_02_user.sqlite4", 20},
                   {"2001_01_03_user.sqlite4", 30},         {"2001_01_05_user.sqlite4-wal", 50},
                   {"2001_02_01_user.sqlite4_encrypt", 60}, {"2001_02_02_user.sqlite4_encrypt", 70},
                   {"2001_02_03_user.sqlite4_encrypt", 80}};
    for (const auto& copy : earlier) {
        const QString path = backupFolder() + '/' + QLatin1String(copy.name);
        writeFile(path, "old");
        setModified(path, now.addDays(-copy.daysAgo));
    }

    plugintest::LogCapture log;
    state().backupUserDatabaseIfNeeded();

    const QString databaseCopy = today() + QStringLiteral("_user.sqlite4");
    const QString keyStoreCopy = today() + QStringLiteral("_user.sqlite4_encrypt");
    QStringList expected = {QStringLiteral("2001_01_01_user.sqlite4"),
                            QStringLiteral("2001_01_02_user.sqlite4"),
                            QStringLiteral("2001_01_03_user.sqlite4"),
                            QStringLiteral("2001_02_01_user.sqlite4_encrypt"),
                            QStringLiteral("2001_02_02_user.sqlite4_encrypt"),
                            QStringLiteral("2001_02_03_user.sqlite4_encrypt"),
                            databaseCopy,
                            keyStoreCopy};
    expected.sort();
    EXPECT_EQ(backups(), expected) << log.all();
    EXPECT_EQ(readFile(backupFolder() + '/' + databaseCopy), QByteArray("chat database"));
    EXPECT_EQ(readFile(backupFolder() + '/' + keyStoreCopy), QByteArray("key store"));
    // The newline at the end matters: the key store copy's path begins with the database copy's
    // path, so without it this text would match both log lines and count 2.
    EXPECT_EQ(log.count("info StateManagerKeld::backupUserDatabaseIfNeeded | Backup created: " +
                        (backupFolder() + '/' + databaseCopy).toStdString() + "\n"),
              1)
        << log.all();
    EXPECT_EQ(log.count("Backup created"), 2);
    EXPECT_EQ(log.count("error"), 0) << log.all();
}

// The content changes between the two calls, so a second copy over the first would show as
// "evening" even though the file name is the same.
TEST_F(Maintenance, ASecondStartOnTheSameDayCopiesNothing)
{
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "morning");
    state().backupUserDatabaseIfNeeded();
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "evening");
    plugintest::LogCapture log;
    state().backupUserDatabaseIfNeeded();
    EXPECT_EQ(backups(), QStringList{today() + QStringLiteral("_user.sqlite4")});
    EXPECT_EQ(readFile(backupFolder() + '/' + today() + QStringLiteral("_user.sqlite4")),
              QByteArray("morning"));
    EXPECT_EQ(log.count("Backup created"), 0) << log.all();
}

// The start leaves the copy to the database worker's thread, ahead of whatever it asks of the
// worker next: the start returns while the worker is busy, and the copy made afterwards holds the
// files as they were before anything else could read or write them.
TEST_F(Maintenance, TheStartsCopyIsMadeOnTheWorkersThreadBeforeItsNextRequest)
{
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "chat database");
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4_encrypt"), "key store");

    // The worker is held busy until the start has returned.
    std::mutex mutex;
    // The wait takes a predicate, so the order does not matter: if release is already true when
    // the worker arrives, it passes without needing the notification.
    std::condition_variable released;
    bool release = false;
    // The worker lives on another thread, so this functor is queued and the call returns at once.
    // It captures locals by reference, so the case may not return before the worker has left it.
    QMetaObject::invokeMethod(environment->worker, [&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    });
    plugintest::LogCapture log;
    state().start();
    // The worker cannot have run the copy yet, so a file here would mean that start() copied on
    // the caller's thread.
    EXPECT_TRUE(backups().isEmpty()) << log.all();

    // A request the start's caller queues after it runs after the copy.
    QStringList seenByTheNextRequest;
    // One thread handles its posted events in order, so this functor sees the result of what
    // start() posted earlier. Were the copy queued later, the list would stay empty and the wait
    // below would time out.
    QMetaObject::invokeMethod(environment->worker, [&] {
        const QStringList seen = backups();
        // The main thread polls the list while waiting, so it is stored under the lock. The folder
        // is read before taking it, which keeps the lock short.
        std::lock_guard lock(mutex);
        seenByTheNextRequest = seen;
    });
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(cache_test::waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return !seenByTheNextRequest.isEmpty();
        },
        20000))
        << log.all();
    const QString databaseCopy = today() + QStringLiteral("_user.sqlite4");
    const QString keyStoreCopy = today() + QStringLiteral("_user.sqlite4_encrypt");
    {
        std::lock_guard lock(mutex);
        // The expected order is the sorted one: a name sorts before a longer name that begins with
        // it.
        EXPECT_EQ(seenByTheNextRequest, (QStringList{databaseCopy, keyStoreCopy}));
    }
    EXPECT_EQ(readFile(backupFolder() + '/' + databaseCopy), QByteArray("chat database"));
    EXPECT_EQ(readFile(backupFolder() + '/' + keyStoreCopy), QByteArray("key store"));
    EXPECT_EQ(log.count("Backup created"), 2) << log.all();
}

// An import killed after its chat database took its place is not offered again: the start
// removes the work copy of the previous database and the unfinished files it left.
TEST_F(Maintenance, TheStartRemovesWhatAnUnfinishedImportLeft)
{
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "chat database");
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4_encrypt"), "key store");
    writeFile(databaseFolder() + QStringLiteral("/legacy-import.work/user_zev.sqlite"), "old database copy");
    writeFile(databaseFolder() + QStringLiteral("/legacy-import.work/user_zev.sqlite-wal"), "journal");
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4.importing-journal"), "journal");
    plugintest::LogCapture log;
    state().start();
    // Hidden entries are listed too, so a leftover dot file would fail the comparison. The listing
    // is taken as soon as start() returns, without a wait, so the removal has to be done within
    // the call and not on the worker's thread.
    EXPECT_EQ(QDir(databaseFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("user.sqlite4"), QStringLiteral("user.sqlite4_encrypt")}));
    EXPECT_EQ(readFile(databaseFolder() + QStringLiteral("/user.sqlite4")), QByteArray("chat database"));
    // The start's copy on the worker's thread ends before the next case.
    ASSERT_TRUE(cache_test::waitFor([&] { return backups().size() == 2; }, 20000)) << log.all();
}

TEST_F(Maintenance, AMissingKeyStoreIsSkippedAndTheCopiesArePrivateWhateverTheUmask)
{
    // With umask 022 a new file gets 0666 & ~022 = 0644 and a new folder 0755. The 0600 and 0700
    // expected below therefore appear only if the backup sets them itself; QFile::copy would pass
    // on the source's 0644. The mask belongs to the whole process, so it is put back right after
    // the backup.
    const mode_t previous = ::umask(022);
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "chat database");
    ASSERT_EQ(modeOf(databaseFolder() + QStringLiteral("/user.sqlite4")), 0644);
    plugintest::LogCapture log;
    state().backupUserDatabaseIfNeeded();
    ::umask(previous);
    EXPECT_EQ(backups(), QStringList{today() + QStringLiteral("_user.sqlite4")});
    EXPECT_EQ(modeOf(backupFolder()), 0700);
    EXPECT_EQ(modeOf(backupFolder() + '/' + today() + QStringLiteral("_user.sqlite4")), 0600);
    EXPECT_EQ(log.count("error"), 0) << log.all();
}

// A database whose last transactions are still in its write-ahead journal, as a client that
// ended without closing leaves it: the copy holds them too.
TEST_F(Maintenance, ACommittedTransactionStillInTheJournalIsInTheCopy)
{
    ASSERT_TRUE(QDir().mkpath(databaseFolder()));
    const QString database = databaseFolder() + QStringLiteral("/user.sqlite4");
    {
        // The inner block ends the lives of the query and the database handle before
        // removeDatabase, which Qt requires: removing a connection still in use gives a warning
        // and leaves its queries unusable.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("journal"));
        db.setDatabaseName(database);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        // Zero turns off automatic checkpoints, so the table and its three rows stay in the -wal
        // file and are not moved into the main file.
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")));
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE m (t TEXT)")));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO m VALUES ('message %1')").arg(i)));
        ASSERT_TRUE(QFileInfo::exists(database + QStringLiteral("-wal")));

        // The backup has to run while this connection is open. Closing the last connection makes
        // SQLite move the journal into the main file and delete it, and there would be no journal
        // left to copy.
        state().backupUserDatabaseIfNeeded();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("journal"));

    const QString copy = backupFolder() + '/' + today() + QStringLiteral("_user.sqlite4");
    ASSERT_TRUE(QFileInfo::exists(copy + QStringLiteral("-wal")));
    EXPECT_EQ(modeOf(copy + QStringLiteral("-wal")), 0600);
    // The copy without its journal would miss every row.
    const QString alone = dataFolder() + QStringLiteral("/alone.sqlite4");
    // Taken before the sqlite3 tool opens the copy below, because that tool may fold the journal
    // into the copy when it closes it, and the main file alone would then hold the rows too.
    ASSERT_TRUE(QFile::copy(copy, alone));
    // The table itself was created in the journal, so the lone file may give an error instead of a
    // number. The check therefore asks only that the answer is not 3.
    EXPECT_NE(cache_test::sqlite3(alone, QStringLiteral("SELECT count(*) FROM m;")), QStringLiteral("3"));
    EXPECT_EQ(cache_test::sqlite3(copy, QStringLiteral("SELECT count(*) FROM m;")), QStringLiteral("3"));

    // A journal goes with its copy when that copy is the oldest on a new day.
    for (const QString& path : {copy, copy + QStringLiteral("-wal"), copy + QStringLiteral("-shm")})
        QFile::remove(path);
    // Today's copy was removed first, since a copy that exists for the day would stop the next
    // call from making one. This one is set 100 days back, while the three written after it keep
    // the current time, so it is the oldest of four.
    const QString oldCopy = backupFolder() + QStringLiteral("/2001_01_01_user.sqlite4");
    writeFile(oldCopy, "old");
    writeFile(oldCopy + QStringLiteral("-wal"), "old journal");
    setModified(oldCopy, QDateTime::currentDateTime().addDays(-100));
    for (const char* name : {"2001_01_02_user.sqlite4", "2001_01_03_user.sqlite4", "2001_01_04_user.sqlite4"})
        writeFile(backupFolder() + '/' + QLatin1String(name), "old");
    state().backupUserDatabaseIfNeeded();
    EXPECT_FALSE(QFileInfo::exists(oldCopy));
    EXPECT_FALSE(QFileInfo::exists(oldCopy + QStringLiteral("-wal")));
    EXPECT_TRUE(QFileInfo::exists(copy));
    // Three kept copies and today's make four. No journal is among them, because closing the
    // connection above emptied and removed the source's journal; one carried along would make
    // five.
    EXPECT_EQ(backups().size(), 4);
}

TEST_F(Maintenance, FailuresAreLoggedAndStopOnlyTheirOwnStep)
{
    // Two failures are arranged in turn: first no copy can be made at all, then only the
    // database's turn fails. Each expects its own error line, and the second expects the work on
    // the key store to go on.
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "chat database");
    writeFile(databaseFolder() + QStringLiteral("/user.sqlite4_encrypt"), "key store");

    // The backup folder's place is taken by a file.
    writeFile(backupFolder(), "not a folder");
    {
        plugintest::LogCapture log;
        state().backupUserDatabaseIfNeeded();
        EXPECT_EQ(
            log.count("error StateManagerKeld::backupUserDatabaseIfNeeded | Failed to create backup folder"),
            1)
            << log.all();
        EXPECT_EQ(log.count("Backup created"), 0);
    }
    ASSERT_TRUE(QFile::remove(backupFolder()));

    // The oldest database copy cannot be removed completely (its journal's place is a folder):
    // the database is not copied, the key store still is.
    const QDateTime now = QDateTime::currentDateTime();
    // The copies are 1 to 4 days old, so with three kept beside today's, 2001_01_04 is the one
    // that has to go.
    for (int i = 1; i <= 4; ++i) {
        const QString path = backupFolder() + QStringLiteral("/2001_01_0%1_user.sqlite4").arg(i);
        writeFile(path, "old");
        setModified(path, now.addDays(-i));
    }
    // The inner folder x keeps the journal's place from being empty, so neither deleting it as a
    // file nor removing it as an empty folder succeeds.
    ASSERT_TRUE(QDir().mkpath(backupFolder() + QStringLiteral("/2001_01_04_user.sqlite4-wal/x")));
    plugintest::LogCapture log;
    state().backupUserDatabaseIfNeeded();
    EXPECT_EQ(log.count("error StateManagerKeld::backupUserDatabaseIfNeeded | Failed to remove old backup: " +
                        (backupFolder() + QStringLiteral("/2001_01_04_user.sqlite4")).toStdString() + "\n"),
              1)
        << log.all();
    EXPECT_FALSE(QFileInfo::exists(backupFolder() + '/' + today() + QStringLiteral("_user.sqlite4")));
    EXPECT_TRUE(QFileInfo::exists(backupFolder() + '/' + today() + QStringLiteral("_user.sqlite4_encrypt")));
}

// --- Whether to offer the import ---

TEST_F(Maintenance, TheImportIsOfferedOnlyWithoutAChatDatabaseAndWithBothOldFiles)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString old = local.path() + QStringLiteral("/Talvoro/Meetvane");
    // One combination of environment and files with the expected answer. In localAppData, "set"
    // and "unclean" are keywords that the loop turns into paths, not values of the variable.
    struct Row
    {
        const char* name;
        const char* localAppData; // nullptr: unset
        bool database, cipher, chatDatabase;
        bool offered;
    };
    const std::string base = local.path().toStdString();
    const Row rows[] = {
        {"unset", nullptr, true, true, false, false},
        {"empty", "", true, true, false, false},
        {"both files", "set", true, true, false, true},
        {"both files, path not clean", "unclean", true, true, false, true},
        {"database only", "set", true, false, false, false},
        {"key file only", "set", false, true, false, false},
        {"neither", "set", false, false, false, false},
        {"a chat database exists", "set", true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(QDir(old).removeRecursively());
        // Removed for each row so that the check at the loop's end shows shouldAskUserForMigration
        // making the folder. In the row with a chat database, writeFile has made it already.
        ASSERT_TRUE(QDir(databaseFolder()).removeRecursively());
        if (row.database)
            writeFile(old + QStringLiteral("/user_zev.sqlite"), "db");
        if (row.cipher)
            writeFile(old + QStringLiteral("/cipher.sqlite"), "key");
        if (row.chatDatabase)
            writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "chat");
        // The "unclean" value ends in /x/../ and no folder x exists. The file system would refuse
        // such a path, so the old files are found only if the path is first shortened as text to
        // the folder itself.
        if (!row.localAppData)
            qunsetenv("LOCALAPPDATA");
        else if (std::string(row.localAppData) == "set")
            qputenv("LOCALAPPDATA", local.path().toUtf8());
        else if (std::string(row.localAppData) == "unclean")
            qputenv("LOCALAPPDATA", (local.path() + QStringLiteral("/x/../")).toUtf8());
        else
            qputenv("LOCALAPPDATA", QByteArray());
        EXPECT_EQ(state().shouldAskUserForMigration(), row.offered);
        // The check makes the database folder when it is missing.
        EXPECT_TRUE(QFileInfo(databaseFolder()).isDir());
    }
}

// --- The import ---

// The process list of the previous client, scripted: its state at the first question, how many
// more questions it takes to go after a forced end (-1: never). Every call is recorded with its
// thread.
class FakeProcesses : public processcontrol::ProcessControl
{
public:
    FakeProcesses(RunState aFirst, int aQuestionsUntilGone = 0)
        : mFirst(aFirst), mQuestionsUntilGone(aQuestionsUntilGone)
    {
    }

    RunState isRunning(const QString& aProgram) override
    {
        std::lock_guard lock(mMutex);
        record(QStringLiteral("isRunning ") + aProgram);
        // Until killAll is called the first state is repeated. Afterwards the counter decides:
        // with 3, the next three questions answer Running (3, 2, 1) and the fourth finds 0 and
        // answers NotRunning. A negative counter keeps answering Running.
        if (!mKilled)
            return mFirst;
        if (mQuestionsUntilGone < 0)
            return RunState::Running;
        return mQuestionsUntilGone-- > 0 ? RunState::Running : RunState::NotRunning;
    }
    // Only notes that the end was asked for. Success here does not mean that the client is gone,
    // so the caller has to go on asking isRunning.
    bool killAll(const QString& aProgram) override
    {
        std::lock_guard lock(mMutex);
        record(QStringLiteral("killAll ") + aProgram);
        mKilled = true;
        return true;
    }
    bool start(const QString& aProgram) override
    {
        std::lock_guard lock(mMutex);
        record(QStringLiteral("start ") + aProgram);
        return true;
    }

    // Returns a copy taken under the lock, because the import's thread may add a call while the
    // main thread compares.
    QStringList calls() const
    {
        std::lock_guard lock(mMutex);
        return mCalls;
    }
    // Gives the thread of the first call that begins with the text, or null when there is none. A
    // bare verb such as "start" is enough, since each record begins with the method's name.
    QThread* threadOf(const QString& aCallStart) const
    {
        std::lock_guard lock(mMutex);
        for (qsizetype i = 0; i < mCalls.size(); ++i)
            if (mCalls[i].startsWith(aCallStart))
                return mThreads[i];
        return nullptr;
    }

private:
    // Expects the caller to hold mMutex already; std::mutex is not recursive, so locking it again
    // here would hang. Both lists grow together, which keeps a call and its thread at the same
    // index.
    void record(const QString& aCall)
    {
        mCalls.append(aCall);
        mThreads.append(QThread::currentThread());
    }

    mutable std::mutex mMutex;
    RunState mFirst;
    int mQuestionsUntilGone;
    bool mKilled = false;
    QStringList mCalls;
    // Used only to compare identities. A pool thread may be gone by the time the case looks, so
    // these pointers must not be dereferenced.
    QList<QThread*> mThreads;
};

using FakeMigrator = FakeDbMigrator;

// Runs imports against a scripted process list and a recording importer, and gathers what the
// manager's signals report. A case calls use() first, hold() if it wants the importer to stay
// running, then performDBMigration(), and ends with one of the waits.
class Import : public Maintenance
{
protected:
    void SetUp() override
    {
        Maintenance::SetUp();
        ASSERT_TRUE(mLocal.isValid());
        // A folder name a command interpreter would act on.
        mLocalAppData = mLocal.path() + QStringLiteral("/A&B|C D");
        ASSERT_TRUE(QDir().mkpath(mLocalAppData));
        qputenv("LOCALAPPDATA", mLocalAppData.toUtf8());
        // The factory captures the fixture and counts each importer made, which lets a case tell a
        // refusal before the importer exists from one that never ran it. TearDown has to uninstall
        // it before the fixture goes.
        DbMigratorFactory::install([this](QObject* aParent) -> DbMigrator* {
            auto* migrator = new FakeMigrator(mShared, aParent);
            std::lock_guard lock(mShared.mutex);
            ++mShared.made;
            mMigrator = migrator;
            return migrator;
        });
        // mContext lives on the main thread, so a signal emitted on the import's thread is queued
        // and its slot runs here; the lists therefore need no lock. Its destruction also ends the
        // connections, since the manager outlives each fixture.
        QObject::connect(&state(), &StateManagerKeld::dbMigrationProgressUpdated, &mContext,
                         [this](int aProgress) {
                             mProgress.append(aProgress);
                             mProgressThreads.append(QThread::currentThread());
                         });
        QObject::connect(&state(), &StateManagerKeld::dbMigrationCompleted, &mContext,
                         [this] { ++mCompleted; });
        QObject::connect(&state(), &StateManagerKeld::dbMigrationFailed, &mContext,
                         [this](const QString& aReason) {
                             mFailures.append(aReason);
                             mFailureThreads.append(QThread::currentThread());
                         });
    }
    void TearDown() override
    {
        // Release comes first: if a case failed while holding the importer, the pool could not
        // finish and the next line would sit out its whole timeout. The factory and the process
        // list are taken away only after the task has ended, because it may still use them.
        release();
        QThreadPool::globalInstance()->waitForDone(20000);
        DbMigratorFactory::install(nullptr);
        StateManagerKeldTestAccess::setProcessControl(state(), nullptr);
        Maintenance::TearDown();
    }

    // Call this only while no import runs, since mShared.processCalls is set without the lock. It
    // captures a plain pointer, which mProcesses keeps valid, and lets the importer note how many
    // process calls came before its end.
    void use(std::shared_ptr<FakeProcesses> aProcesses)
    {
        mProcesses = aProcesses;
        mShared.processCalls = [processes = aProcesses.get()] { return int(processes->calls().size()); };
        StateManagerKeldTestAccess::setProcessControl(state(), aProcesses);
    }
    void hold() { mShared.hold(); }
    void release() { mShared.release(); }
    // The end reaches the main thread, the task has ended and the importer is gone.
    bool waitForTheEnd()
    {
        // Waits for success only: a failed import never raises mCompleted and would run into the
        // timeout. A case that imports twice must set the counter back to 0, or this returns at
        // once on the first import's result.
        const bool ended = cache_test::waitFor([&] { return mCompleted > 0; }, 20000);
        QThreadPool::globalInstance()->waitForDone(20000);
        const bool gone = importerGone();
        return ended && gone;
    }
    // The importer is deleted on the main thread once the task let it go.
    bool importerGone()
    {
        return cache_test::waitFor(
            [&] {
                // A deleteLater request may wait until control returns to an outer event loop,
                // which does not happen inside a test body, so these events are sent by hand. The
                // QPointer turns null when the importer is destroyed, and is null from the start
                // if none was made.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return mMigrator.isNull();
            },
            20000);
    }
    // The path the manager is expected to build from LOCALAPPDATA. It contains &, | and a space,
    // so comparing it as one string shows that it was neither split nor quoted on the way.
    QString program() const
    {
        return mLocalAppData + QStringLiteral("/Programs/Orlanti/Talvoro/Meetvane/Relaydesk.exe");
    }

    QTemporaryDir mLocal;
    QString mLocalAppData;
    FakeMigrator::Shared mShared;
    QPointer<DbMigrator> mMigrator;
    std::shared_ptr<FakeProcesses> mProcesses;
    QObject mContext;
    QStringList mFailures;
    QList<QThread*> mFailureThreads;
    QList<int> mProgress;
    QList<QThread*> mProgressThreads;
    int mCompleted = 0;
};

TEST_F(Import, AClientNotRunningIsNeitherEndedNorRestartedAndProgressArrivesQueued)
{
    use(std::make_shared<FakeProcesses>(RunState::NotRunning));
    hold();
    state().performDBMigration();
    // The importer reported its steps on its own thread and is still running: they reach the
    // main thread through its event loop, in order.
    ASSERT_TRUE(cache_test::waitFor([&] { return mProgress.size() == 3; }, 20000));
    EXPECT_EQ(mProgress, (QList<int>{10, 50, 100}));
    for (QThread* thread : mProgressThreads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    // The importer is still held, so the three steps arrived during the import and not together
    // with its end.
    EXPECT_EQ(mCompleted, 0);
    release();
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(mCompleted, 1);

    std::lock_guard lock(mShared.mutex);
    EXPECT_EQ(mShared.ran, 1);
    EXPECT_NE(mShared.thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(QString::fromStdString(mShared.oldFolder), mLocalAppData + QStringLiteral("/Talvoro/Meetvane"));
    EXPECT_EQ(QString::fromStdString(mShared.newFolder), databaseFolder());
    EXPECT_EQ(modeOf(databaseFolder()), 0700);
    // One question and nothing else: a client that was not running is neither killed nor started.
    EXPECT_EQ(mProcesses->calls(), QStringList{QStringLiteral("isRunning ") + program()});
}

TEST_F(Import, ARunningClientIsEndedAwaitedAndRestartedWithItsPathAsOneArgument)
{
    // With 3 there are seven calls: the first question, killAll, three answers of Running, one of
    // NotRunning, and start after the import. Six of them come before the importer ends, which is
    // the number in its event below.
    use(std::make_shared<FakeProcesses>(RunState::Running, 3));
    plugintest::LogCapture log;
    state().performDBMigration();
    ASSERT_TRUE(waitForTheEnd());
    const QStringList expected = {
        QStringLiteral("isRunning ") + program(), QStringLiteral("killAll ") + program(),
        QStringLiteral("isRunning ") + program(), QStringLiteral("isRunning ") + program(),
        QStringLiteral("isRunning ") + program(), QStringLiteral("isRunning ") + program(),
        QStringLiteral("start ") + program()};
    EXPECT_EQ(mProcesses->calls(), expected);
    // The restart comes after the import, from the import's thread.
    {
        std::lock_guard lock(mShared.mutex);
        EXPECT_EQ(mShared.events, QStringList{QStringLiteral("finished after 6 process calls")});
        EXPECT_EQ(mProcesses->threadOf(QStringLiteral("start")), mShared.thread);
    }
    // The process is ended, and its going awaited, on the thread that called performDBMigration;
    // the import and the restart run on the import's thread.
    EXPECT_EQ(mProcesses->threadOf(QStringLiteral("killAll")), QCoreApplication::instance()->thread());
    EXPECT_EQ(
        log.count(
            "debug StateManagerKeld::performDBMigration - Old Relaydesk app is running... Forcing it to "
            "close"),
        1)
        << log.all();
    EXPECT_EQ(log.count("debug StateManagerKeld::performDBMigration - Migration completed"), 1);
    EXPECT_EQ(log.count("debug StateManagerKeld::performDBMigration - Restarting the old Relaydesk app"), 1);
}

TEST_F(Import, AFailedImportIsRelayedAndTheEndedClientIsStartedAgain)
{
    use(std::make_shared<FakeProcesses>(RunState::Running, 1));
    {
        std::lock_guard lock(mShared.mutex);
        mShared.fails = true;
    }
    state().performDBMigration();
    ASSERT_TRUE(cache_test::waitFor([&] { return !mFailures.isEmpty(); }, 20000));
    // The failure can reach the main thread while the task still has the restart ahead of it.
    // Waiting for the pool makes sure that "start" is recorded before the last call is read.
    QThreadPool::globalInstance()->waitForDone(20000);
    ASSERT_TRUE(importerGone());
    EXPECT_EQ(mFailures, QStringList{QStringLiteral("The previous client's database cannot be opened.")});
    EXPECT_EQ(mFailureThreads, QList<QThread*>{QCoreApplication::instance()->thread()});
    EXPECT_EQ(mCompleted, 0);
    EXPECT_EQ(mProcesses->calls().last(), QStringLiteral("start ") + program());
}

TEST_F(Import, AnUnansweredProcessListImportsWithoutEndingOrRestarting)
{
    // An unknown state counts as no reason to stop the import, but also as no reason to end
    // anything. As nothing was ended, nothing is started afterwards.
    use(std::make_shared<FakeProcesses>(RunState::Unknown));
    plugintest::LogCapture log;
    state().performDBMigration();
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(mProcesses->calls(), QStringList{QStringLiteral("isRunning ") + program()});
    EXPECT_EQ(log.count("debug StateManagerKeld::performDBMigration - Couldn't check old app state"), 1)
        << log.all();
    std::lock_guard lock(mShared.mutex);
    EXPECT_EQ(mShared.ran, 1);
}

TEST_F(Import, AClientThatDoesNotGoIsNotImportedOver)
{
    use(std::make_shared<FakeProcesses>(RunState::Running, -1));
    plugintest::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    state().performDBMigration();
    // performDBMigration blocks its caller while it waits for the client to go, so the elapsed
    // time is the wait itself. The bounds allow for a limit of at least ten seconds plus the
    // delays of a slow machine.
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, 10000);
    EXPECT_LT(waited, 20000);
    QThreadPool::globalInstance()->waitForDone(20000);
    EXPECT_TRUE(importerGone());
    {
        std::lock_guard lock(mShared.mutex);
        EXPECT_EQ(mShared.ran, 0);
    }
    EXPECT_EQ(mCompleted, 0);
    const QStringList calls = mProcesses->calls();
    EXPECT_FALSE(calls.filter(QStringLiteral("start")).size());
    // The first question and at least two after killAll: the manager has to ask repeatedly and not
    // just once when its time is up.
    EXPECT_GE(calls.filter(QStringLiteral("isRunning")).size(), 3);
    EXPECT_EQ(log.count("The old Relaydesk app is still running: nothing imported"), 1) << log.all();
    ASSERT_TRUE(cache_test::waitFor([&] { return mFailures.size() == 1; }, 20000));
    EXPECT_EQ(mFailures.at(0), QStringLiteral("The previous client is still running."));

    // Once it is gone, the import can be asked again.
    use(std::make_shared<FakeProcesses>(RunState::NotRunning));
    state().performDBMigration();
    EXPECT_TRUE(waitForTheEnd());
}

TEST_F(Import, ASecondCallWhileTheImportRunsIsRefused)
{
    use(std::make_shared<FakeProcesses>(RunState::NotRunning));
    hold();
    state().performDBMigration();
    // All three steps have arrived and the importer is held, so the first import is certainly
    // under way when the second call comes.
    ASSERT_TRUE(cache_test::waitFor([&] { return mProgress.size() == 3; }, 20000));
    plugintest::LogCapture log;
    state().performDBMigration();
    EXPECT_EQ(log.count("StateManagerKeld::performDBMigration - An import is running already"), 1)
        << log.all();
    ASSERT_TRUE(cache_test::waitFor([&] { return mFailures.size() == 1; }, 20000));
    EXPECT_EQ(mFailures.at(0), QStringLiteral("An import is running already."));
    release();
    ASSERT_TRUE(waitForTheEnd());
    {
        std::lock_guard lock(mShared.mutex);
        // Made once and, below, one process call in total: the second request is turned away
        // before an importer is created and before the process list is asked.
        EXPECT_EQ(mShared.made, 1);
        EXPECT_EQ(mShared.ran, 1);
    }
    EXPECT_EQ(mProcesses->calls().size(), 1);

    // After the end another import may run.
    mCompleted = 0;
    // The counter was set back so that waitForTheEnd waits for this import's own completion. That
    // it completes shows that the running mark is cleared at the end.
    state().performDBMigration();
    ASSERT_TRUE(waitForTheEnd());
    std::lock_guard lock(mShared.mutex);
    EXPECT_EQ(mShared.ran, 2);
}

TEST_F(Import, RefusedWithAChatDatabaseWithoutAPreviousClientOrWithoutAnImporter)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
        const char* told;
    };
    // The last row takes the factory away and the loop does not put it back, so a row added after
    // it would find no importer either. The other rows are undone at the end of each pass.
    const Row rows[] = {
        {"chat database", [] { writeFile(databaseFolder() + QStringLiteral("/user.sqlite4"), "chat"); },
         "A chat database exists already: nothing imported", "A chat database exists already."},
        {"LOCALAPPDATA unset", [] { qunsetenv("LOCALAPPDATA"); },
         "No previous client on this machine: nothing imported",
         "The previous client's data were not found."},
        {"LOCALAPPDATA empty", [] { qputenv("LOCALAPPDATA", QByteArray()); },
         "No previous client on this machine: nothing imported",
         "The previous client's data were not found."},
        {"no importer", [] { DbMigratorFactory::install(nullptr); },
         "No importer in this build: nothing imported",
         "This version cannot import the previous client's data."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scripted client is running, so a manager that asked before refusing would go on to
        // kill it. The empty call list below shows that the refusals come first.
        use(std::make_shared<FakeProcesses>(RunState::Running));
        row.arrange();
        plugintest::LogCapture log;
        mFailures.clear();
        state().performDBMigration();
        EXPECT_EQ(log.count(row.logged), 1) << log.all();
        // The screen that waits is told, after the call returned, with a sentence of its own.
        EXPECT_TRUE(mFailures.isEmpty());
        ASSERT_TRUE(cache_test::waitFor([&] { return mFailures.size() == 1; }, 20000));
        EXPECT_EQ(mFailures.at(0), QString::fromLatin1(row.told));
        // Nothing was asked of the process list, and the refusal leaves the way open.
        EXPECT_TRUE(mProcesses->calls().isEmpty());
        // Undoes what the row arranged, so that the next one is refused for its own reason and not
        // for a chat database left behind.
        QFile::remove(databaseFolder() + QStringLiteral("/user.sqlite4"));
        qputenv("LOCALAPPDATA", mLocalAppData.toUtf8());
    }
    std::lock_guard lock(mShared.mutex);
    EXPECT_EQ(mShared.ran, 0);
}

// --- Erasing ---

// The paths this process holds open under a folder, deleted ones included.
QStringList openFilesUnder(const QString& aFolder)
{
    QStringList open;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && QString::fromStdString(target).startsWith(aFolder + QLatin1Char('/')))
            open.append(QString::fromStdString(target));
    }
    return open;
}

TEST_F(Maintenance, ErasingWhileTheWorkerHoldsTheDatabaseOpenClosesItFirst)
{
    // A signed-in database, opened by the worker on its thread.
    ASSERT_TRUE(environment->secrets->saveSecret("cipher_token", std::string(64, 'c')));
    bool opened = false;
    QObject context;
    QObject::connect(environment->worker, &DBManager::openDBResult, &context,
                     [&](bool aOk) { opened = aOk; });
    // The account, owner, credentials and server go out before openDB, which acts on them. The
    // credentials are the same 64 characters saved above as cipher_token.
    emit state().loginOnDB("keld.example", "alice", "correct horse", std::string(), false);
    emit state().ownerChanged(42, "alice");
    emit state().updateCredentialsOnDB(std::string(64, 'c'));
    emit state().serverChanged(QStringLiteral("sys-1"), QStringLiteral("keld.example"),
                               QStringLiteral("+01:00"));
    emit state().openDB(true);
    // The sign-in derives the database key, which a busy machine under the address checks takes
    // long for.
    ASSERT_TRUE(cache_test::waitFor([&] { return opened; }, 60000));
    ASSERT_TRUE(QFileInfo::exists(databaseFolder() + QStringLiteral("/user.sqlite4")));
    // Shows that the worker really holds files and that openFilesUnder can see them. Without this,
    // the empty list expected after erasing would prove nothing.
    ASSERT_FALSE(openFilesUnder(databaseFolder()).isEmpty());

    plugintest::LogCapture log;
    QSignalSpy closing(&state(), &StateManagerKeld::closeDB);
    // The end is told once the folder is gone, on the main thread, and only then.
    QList<bool> ends;
    QList<bool> goneAtEnd;
    QList<QThread*> endThreads;
    QObject endContext;
    QObject::connect(&state(), &StateManagerKeld::dataErased, &endContext, [&](bool aRemoved) {
        ends.append(aRemoved);
        // The folder is looked up inside the slot, so the list records its state at the moment the
        // end is told and not later, when the case gets round to checking.
        goneAtEnd.append(!QFileInfo::exists(databaseFolder()));
        endThreads.append(QThread::currentThread());
    });
    state().eraseData();
    // closeDB has been emitted by the time eraseData returns, but the end has not been told yet:
    // it arrives later through the main thread's event loop.
    EXPECT_EQ(closing.size(), 1);
    EXPECT_TRUE(ends.isEmpty());
    ASSERT_TRUE(cache_test::waitFor([&] { return !ends.isEmpty(); }, 20000));
    EXPECT_EQ(ends, QList<bool>{true});
    EXPECT_EQ(goneAtEnd, QList<bool>{true});
    EXPECT_EQ(endThreads, QList<QThread*>{QCoreApplication::instance()->thread()});
    ASSERT_TRUE(cache_test::waitFor([&] { return !QFileInfo::exists(databaseFolder()); }, 20000));
    ASSERT_TRUE(cache_test::waitFor(
        [&] { return log.contains("StateManagerKeld::eraseData | Database folder removed: "); }, 20000))
        << log.all();
    // Nothing under the folder is still held: no file was deleted while open.
    EXPECT_EQ(openFilesUnder(databaseFolder()).join(QStringLiteral(", ")).toStdString(), "");

    // The next sign-in makes a new database.
    opened = false;
    // The flag was set back so that the wait sees this opening and not the first one. A success
    // shows that the worker stays usable after its folder was removed under it.
    emit state().loginOnDB("keld.example", "alice", "correct horse", std::string(), false);
    emit state().ownerChanged(42, "alice");
    emit state().updateCredentialsOnDB(std::string(64, 'c'));
    emit state().openDB(true);
    ASSERT_TRUE(cache_test::waitFor([&] { return opened; }, 60000));
    EXPECT_TRUE(QFileInfo::exists(databaseFolder() + QStringLiteral("/user.sqlite4")));
    // The worker is shared by the whole run, so its new database is closed again before another
    // case clears the folder.
    emit state().closeDB();
}

// With nothing to remove, the worker is not asked to close and nothing is logged, but dataErased
// still comes once with true. A caller that waits for the end can therefore treat both situations
// alike.
TEST_F(Maintenance, ErasingWithoutADatabaseFolderDoesNothingButTellsItsEnd)
{
    QSignalSpy closing(&state(), &StateManagerKeld::closeDB);
    QSignalSpy ends(&state(), &StateManagerKeld::dataErased);
    plugintest::LogCapture log;
    state().eraseData();
    EXPECT_EQ(closing.size(), 0);
    EXPECT_FALSE(log.contains("eraseData")) << log.all();
    ASSERT_TRUE(cache_test::waitFor([&] { return ends.size() == 1; }, 20000));
    EXPECT_EQ(ends.at(0).at(0).toBool(), true);
}

} // namespace
