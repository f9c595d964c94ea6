// The cache database on real files in a temporary folder of each test's own, read and written
// beside it by the sqlite3 tool.
#include "storage/ExternalDatabase.h"
#include "storage/ReadBadgeRepository.h"
#include "storage/Replica.h"
#include "storage/SessionsRepository.h"

#include "cache_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using cache_test::sqlite3;

// Drives the cache database through its own calls and through two repositories, then looks at the
// file with the sqlite3 tool, so that a mistake shared by the writing and the reading code still
// shows. Every test builds its ExternalDatabase on the path of the fixture's folder. Construction
// makes the file but no tables, so a test that adds rows by hand first makes a call that uses the
// database. The cases run from creation and duplicate keys to NULL columns, a file that cannot be
// opened and readers that skip or throw.
class CacheDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cache_test::application();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(folder.isValid());
    }

    // Where the file lies when the "cache" subfolder can be made; the fallback lies directly in
    // the folder.
    QString cacheFile() const { return folder.path() + QStringLiteral("/cache/persistent_cache.db"); }

    // Removed with the fixture, after the databases local to the test body have closed their
    // files.
    QTemporaryDir folder;
};

// Whole seconds, as the date columns store them: utc(1'700'000'300) is 1700000300 in the file.
QDateTime utc(qint64 aSeconds)
{
    return QDateTime::fromSecsSinceEpoch(aSeconds, Qt::UTC);
}

// Only user, device, system and last login vary; the fixed values reappear literally in the row
// text that the session test expects, so change both together.
std::shared_ptr<Replica> session(int aUser, const QString& aDevice, const QString& aOs, qint64 aLastLogin)
{
    return std::make_shared<Replica>(aUser, aDevice, utc(1'900'000'000), 3, aOs, QStringLiteral("10.0.0.7"),
                                     QStringLiteral("4.2"), utc(1'600'000'000), utc(aLastLogin), 1);
}

TEST_F(CacheDatabase, FirstStartMakesTheFolderAndTheTablesLaterStartsKeepTheirRows)
{
    {
        // The inner scope closes this database before the file is opened a second time below.
        ExternalDatabase db(folder.path());
        EXPECT_EQ(db.fileName(), cacheFile());
        ASSERT_TRUE(QFile::exists(cacheFile()));
        // The tables come with the first use.
        EXPECT_EQ(sqlite3(cacheFile(), QStringLiteral("SELECT count(*) FROM sqlite_master")), QStringLiteral("0"));
        // Clearing an empty table succeeds, and this first use makes all three tables, not only
        // the one named.
        EXPECT_TRUE(db.clearTable(ExternalDatabase::ReadBadgeTable));
    }
    EXPECT_EQ(sqlite3(cacheFile(),
                      QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")),
              QStringLiteral("reading_badge\nsessions_v2\nweb_preview"));
    // SQLite keeps the text of the statement, so a change of spacing between the brackets fails
    // here just as a changed column does.
    EXPECT_EQ(
        sqlite3(cacheFile(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'reading_badge'")),
        QStringLiteral("CREATE TABLE reading_badge (tag TEXT PRIMARY KEY, sn INTEGER, dstId INTEGER)"));

    // The tool prints nothing for a successful INSERT, hence the empty string.
    ASSERT_EQ(sqlite3(cacheFile(),
                      QStringLiteral("INSERT INTO web_preview VALUES ('https://a.example', 'A', 'd', 'i')")),
              QString());
    {
        // Only construction and destruction run here, so the row found afterwards shows that
        // opening an existing file keeps its contents.
        ExternalDatabase again(folder.path());
        (void)again;
    }
    EXPECT_EQ(sqlite3(cacheFile(), QStringLiteral("SELECT title FROM web_preview")), QStringLiteral("A"));
}

TEST_F(CacheDatabase, ReadReceiptsKeepTheFirstPerTagAndAreTakenOnce)
{
    ExternalDatabase db(folder.path());
    ReadBadgeRepository badges(&db);
    // The arguments are tag, dstId, sn, while the table's order is tag, sn, dstId: 17 and 5 are
    // read back as tag-1|5|17.
    badges.insertReadBadge(QStringLiteral("tag-1"), 17, 5);
    // The tag is the primary key and the first row wins, so 99 and 6 appear nowhere.
    badges.insertReadBadge(QStringLiteral("tag-1"), 99, 6);
    badges.insertReadBadge(QStringLiteral("tag-2"), 18, 7);
    EXPECT_EQ(sqlite3(cacheFile(), QStringLiteral("SELECT tag, sn, dstId FROM reading_badge ORDER BY tag")),
              QStringLiteral("tag-1|5|17\ntag-2|7|18"));

    // A row written with NULLs reads as 0.
    ASSERT_EQ(sqlite3(cacheFile(), QStringLiteral("INSERT INTO reading_badge (tag) VALUES ('tag-3')")),
              QString());

    const auto taken = badges.getAllAndDeleteReadBadge();
    ASSERT_EQ(taken.size(), 3);
    QStringList seen;
    for (const auto& badge : taken)
        seen << QStringLiteral("%1|%2|%3").arg(badge->tag).arg(badge->sn).arg(badge->dstId);
    // Sorted because the order in which the receipts are returned is not part of what is checked.
    seen.sort();
    EXPECT_EQ(seen, QStringList({"tag-1|5|17", "tag-2|7|18", "tag-3|0|0"}));
    // Asked of the file itself, so the deletion is known to have reached the disk and not just the
    // returned list.
    EXPECT_EQ(sqlite3(cacheFile(), QStringLiteral("SELECT count(*) FROM reading_badge")),
              QStringLiteral("0"));
    EXPECT_TRUE(badges.getAllAndDeleteReadBadge().isEmpty());
}

TEST_F(CacheDatabase, SessionsAreReplacedPerAccountAndDeviceAndDeletedByBoundValues)
{
    ExternalDatabase db(folder.path());
    SessionsRepository sessions(&db);
    // Pasted into the statement's text, this would close the literal and add a condition true for
    // every row, and the deletion below would take more than one.
    const QString quotedDevice = QStringLiteral("dev' OR '1'='1");
    sessions.insertSession(session(7, QStringLiteral("dev-a"), QStringLiteral("Linux"), 1'700'000'000));
    sessions.insertSession(session(7, quotedDevice, QStringLiteral("Windows"), 1'700'000'100));
    sessions.insertSession(session(8, QStringLiteral("dev-a"), QStringLiteral("macOS"), 1'700'000'200));
    // The same account and device again: the whole row is replaced.
    sessions.insertSession(session(7, QStringLiteral("dev-a"), QStringLiteral("Android"), 1'700'000'300));

    // User 8 keeps its own dev-a row, so the key is the pair of account and device; user 7's row
    // shows Android and 1700000300 from the second insert.
    EXPECT_EQ(
        sqlite3(cacheFile(), QStringLiteral("SELECT userID, deviceID, expire, clientType, osType, lastIP, "
                                            "packetVersion, firstLogin, lastLogin, flag FROM sessions_v2 "
                                            "WHERE deviceID = 'dev-a' ORDER BY userID")),
        QStringLiteral("7|dev-a|1900000000|3|Android|10.0.0.7|4.2|1600000000|1700000300|1\n"
                       "8|dev-a|1900000000|3|macOS|10.0.0.7|4.2|1600000000|1700000200|1"));

    // Two rows: dev-a, counted once after its replacement, and the quoted device.
    auto of7 = sessions.getAllSessions(7);
    ASSERT_EQ(of7.size(), 2);
    for (const auto& replica : of7) {
        EXPECT_EQ(replica->userID(), 7);
        EXPECT_EQ(replica->expireDateTime(), utc(1'900'000'000));
        // QDateTime equality compares instants whatever their zone, so the line above would also
        // pass for a local time.
        EXPECT_EQ(replica->expireDateTime().timeSpec(), Qt::UTC);
        EXPECT_EQ(replica->firstLoginDateTime(), utc(1'600'000'000));
        // This text is in local time; converting the expected value the same way lets the test
        // pass in any time zone.
        EXPECT_EQ(replica->expire(),
                  utc(1'900'000'000).toLocalTime().toString(QStringLiteral("dd MMM yyyy hh:mm")));
    }
    EXPECT_TRUE(sessions.getAllSessions(9).isEmpty());

    // The quote in the device id is a value, not a piece of the statement: only that row goes.
    sessions.deleteSession(quotedDevice, 7);
    EXPECT_EQ(sqlite3(cacheFile(),
                      QStringLiteral("SELECT userID || ':' || deviceID FROM sessions_v2 ORDER BY userID")),
              QStringLiteral("7:dev-a\n8:dev-a"));
}

TEST_F(CacheDatabase, SessionRowWithNullDatesReadsAsTheStartOf1970Utc)
{
    ExternalDatabase db(folder.path());
    SessionsRepository sessions(&db);
    // The first use makes the tables.
    ASSERT_TRUE(sessions.getAllSessions(5).isEmpty());
    ASSERT_EQ(
        sqlite3(cacheFile(), QStringLiteral("INSERT INTO sessions_v2 (userID, deviceID) VALUES (5, 'bare')")),
        QString());
    const auto all = sessions.getAllSessions(5);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->deviceID(), QStringLiteral("bare"));
    EXPECT_EQ(all[0]->expireDateTime(), utc(0));
    EXPECT_EQ(all[0]->firstLoginDateTime(), utc(0));
    EXPECT_EQ(all[0]->lastLoginDateTime(), utc(0));
    EXPECT_EQ(all[0]->clientType(), 0);
    // QString compares a null and an empty string as equal, so this accepts either.
    EXPECT_EQ(all[0]->osType(), QString());
}

TEST_F(CacheDatabase, UnopenableFileGivesFalseAndEmptyResults)
{
    // "cache" is a file, so the folder cannot be made; the fallback path is a folder.
    QFile blocker(folder.path() + QStringLiteral("/cache"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("persistent_cache.db")));

    ExternalDatabase db(folder.path());
    // The fallback path is reported even though a folder stands there and nothing can be opened.
    EXPECT_EQ(db.fileName(), folder.path() + QStringLiteral("/persistent_cache.db"));
    EXPECT_FALSE(db.insertReadBadge(QStringLiteral("t"), 1, 2));
    EXPECT_FALSE(db.insertWebPreview(QStringLiteral("l"), QStringLiteral("t"), {}, {}));
    EXPECT_FALSE(db.insertSession(session(1, QStringLiteral("d"), {}, 0)));
    EXPECT_FALSE(db.clearTable(ExternalDatabase::ReadBadgeTable));
    // The condition names its placeholder and the map supplies the value under the same name,
    // colon included.
    EXPECT_FALSE(db.remove(ExternalDatabase::SessionsTable, QStringLiteral("userID = :u"), {{":u", 1}}));
    SessionsRepository sessions(&db);
    ReadBadgeRepository badges(&db);
    // An unopenable cache gives the same empty list as one without rows, so a caller cannot tell
    // the two apart here.
    EXPECT_TRUE(sessions.getAllSessions(1).isEmpty());
    EXPECT_TRUE(badges.getAllAndDeleteReadBadge().isEmpty());
}

TEST_F(CacheDatabase, SelectHonoursTheLimitAndKeepsTheRowsReadBeforeAReaderThrows)
{
    ExternalDatabase db(folder.path());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(db.insertReadBadge(QStringLiteral("t%1").arg(i), i, i));
    // A null result skips the row, while an exception ends the reading; sn 1 and sn 3 trigger one
    // each.
    const std::function<std::shared_ptr<int>(QSqlQuery&)> reader = [](QSqlQuery& aQuery) {
        const int sn = aQuery.value(QStringLiteral("sn")).toInt();
        if (sn == 3)
            throw std::runtime_error("unreadable row");
        return sn == 1 ? nullptr : std::make_shared<int>(sn);
    };
    // The limit 0 means no limit: sn 0, 1 and 2 match, and 1 is skipped.
    EXPECT_EQ(db.select<int>(ExternalDatabase::ReadBadgeTable, QStringLiteral("sn < :max"), {{":max", 3}}, 0,
                             reader)
                  .size(),
              2)
        << "rows 0 and 2; the reader skipped row 1";
    // Without a limit this reader would give two rows, as in the next check, so the size of 1
    // comes from the limit.
    EXPECT_EQ(db.select<int>(ExternalDatabase::ReadBadgeTable, {}, {}, 1, reader).size(), 1);
    // The condition goes into the statement as text, so it can carry an ORDER BY. The order
    // matters: 0, 1 and 2 must be read before 3 throws, and row 4 is never reached.
    EXPECT_EQ(
        db.select<int>(ExternalDatabase::ReadBadgeTable, QStringLiteral("1 = 1 ORDER BY sn"), {}, 0, reader)
            .size(),
        2)
        << "the reader threw on row 3: rows 0 and 2 stay";
    // The mutex was released: the cache still answers.
    EXPECT_TRUE(db.insertReadBadge(QStringLiteral("t9"), 9, 9));
}

} // namespace
