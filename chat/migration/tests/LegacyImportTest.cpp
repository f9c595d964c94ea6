/*
 * Exercises the migrator from its text helpers and single steps up to whole imports, including
 * imports that fail or are killed. Most tests generate a previous-client folder, run migrateAll
 * through runImport and then look at the outcome counts, the log, the two folders and the stored
 * cipher token. A good result is opened again through the chat database class or directly with the
 * database key. Key store calls work on one global store, so they go in the order init, login,
 * read, clear. The crash tests fork, because the import has to die without any cleanup.
 */
#include "legacy_import_support.h"

#include "storage/TSQLite_ChatDB.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace legacytest;

namespace {

// --- Text helpers and the step frame -------------------------------------------------------------

TEST(LegacyImportHelpers, MakeKeyJoinsTheDecimalForms)
{
    // The last case uses both ends of the int range, so the key must hold a sign and ten digits on
    // either side. The smallest int is written as a subtraction because 2147483648 does not fit an
    // int literal.
    const struct
    {
        int a;
        int b;
        const char* key;
    } cases[] = {{7, 42, "7_42"},
                 {-2, 15, "-2_15"},
                 {0, 0, "0_0"},
                 {2147483647, -2147483647 - 1, "2147483647_-2147483648"}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowsDbMigrator::makeKey(c.a, c.b), c.key);
}

// Only the six ASCII white-space characters are trimmed. The UTF-8 no-break space (C2 A0) stays at
// both ends, and blanks inside the text are kept. A NUL byte is ordinary content: the three bytes
// NUL, x, blank become the two bytes NUL, x. That case passes a length, since a string made from
// the bare literal would end at the NUL.
TEST(LegacyImportHelpers, TrimRemovesOnlyOuterClassicWhiteSpace)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {{" \t\n\v\f\r", ""},
                 {"", ""},
                 {"  Anna  Maria \r\n", "Anna  Maria"},
                 {"\xC2\xA0Zo\xC3\xAB\xC2\xA0", "\xC2\xA0Zo\xC3\xAB\xC2\xA0"},
                 {std::string("\0x ", 3), std::string("\0x", 2)}};
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsDbMigrator::trimmed(c.in), c.out);
        // There are two forms, one returning a trimmed copy and one changing its argument, and
        // both must agree on each input.
        std::string inPlace = c.in;
        WindowsDbMigrator::trim(inPlace);
        EXPECT_EQ(inPlace, c.out);
    }
}

TEST(LegacyImportSteps, EachStepCommitsOneTransactionAndLogsItsTime)
{
    PreviousClient client;
    // open is called directly here, without migrateAll, so the test makes the new folder itself.
    fs::create_directories(client.to);
    FakeSecrets secrets;
    const std::string key(64, 'a');
    {
        // The previous client's tables, empty.
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(client.folder.file("old.db").c_str(), &old), SQLITE_OK);
        // The key has to be set before the first table is created, or the file would be written
        // without encryption.
        sqlite3_key(old, key.data(), static_cast<int>(key.size()));
        createOldTables(old);
        sqlite3_close(old);
    }
    WindowsDbMigrator migrator(secrets.bind(), &unprotectForTest);
    ASSERT_EQ(migrator.open(key, {client.folder.file("old.db"), client.newDb()}), 0);
    // The steps write into the new tables, so these must exist before the first call of migrate.
    migrator.create_tables_in_transaction();
    EXPECT_EQ(migrator.select_DbVerInfo(), 15);

    // Steps 0 to 3 are the real ones. Any other number, shown by 4 and -1, is accepted, moves
    // nothing and is logged under the name "Default".
    const struct
    {
        int step;
        const char* name;
    } steps[] = {{0, "Server"},   {1, "Accounts"}, {2, "Contacts"},
                 {3, "Messages"}, {4, "Default"},  {-1, "Default"}};
    for (const auto& s : steps) {
        // A fresh log for each step keeps an earlier step's line from satisfying the check; both
        // "Default" steps would otherwise match the same text.
        LogLines log;
        migrator.migrate(s.step);
        EXPECT_TRUE(log.contains("WindowsDbMigrator::migrate"));
        // The duration is read after the step, so the logged number must be the one the migrator
        // keeps for the step just run.
        EXPECT_TRUE(log.contains(std::string(s.name) + " migration took " +
                                 std::to_string(migrator.lastStepMilliseconds()) + " milliseconds"))
            << s.name;
        EXPECT_GE(migrator.lastStepMilliseconds(), 0);
    }
}

TEST(LegacyImportSteps, SqlResultCodesOutsideTheErrorRangeNeverThrow)
{
    FakeSecrets secrets;
    WindowsDbMigrator migrator(secrets.bind(), &unprotectForTest);
    // Only 1 to 26 count as errors. 27 and 28 are SQLite's notice and warning, 100 and 101 report
    // a row and the end of the rows, and 266 is an extended code (10 + 256) beyond the range.
    for (const int code : {0, 27, 28, 100, 101, 266})
        EXPECT_NO_THROW(migrator.checkSqlResult(code, nullptr, "label -> "));
    for (const int code : {1, 5, 11, 26}) {
        try {
            migrator.checkSqlResult(code, nullptr, "label -> ");
            ADD_FAILURE() << code;
        } catch (const TSQLite_Exception& error) {
            // No connection is passed, so the text comes from sqlite3_errstr. rfind with position
            // 0 checks that the message starts with the label and that text; more may follow.
            EXPECT_EQ(
                std::string(error.what()).rfind(std::string("label -> Code: ") + sqlite3_errstr(code), 0),
                0u);
        }
    }
}

// --- The previous client's settings --------------------------------------------------------------

TEST(LegacyImportSettings, IniValuesAndTheirDefaults)
{
    // A file that can be read but lacks a key gives defaults: "default" for name and password, an
    // empty server address, and token sign-in. Only the exact text 0 switches the token off; an
    // empty value, 1 and 00 leave it on. Section and key names are matched without regard to case.
    // The password stays as it stands in the file, so QUJD is not decoded at this point.
    const struct
    {
        const char* what;
        std::string text;
        std::string userName;
        std::string userPass;
        std::string server;
        bool isToken;
    } cases[] = {
        {"empty file", "", "default", "default", "", true},
        {"no user section", "[ht]\ntalk_server_address=a.test\nauth_token=0\n", "default", "default",
         "a.test", false},
        {"every key",
         "[user]\nuser_name=mira\nuser_pass=QUJD\n[ht]\ntalk_server_address=b.test\nauth_token=0\n", "mira",
         "QUJD", "b.test", false},
        {"other letter cases", "[USER]\nUser_name=mira\n[Ht]\nAUTH_TOKEN=0\n", "mira", "default", "", false},
        {"auth_token other than 0", "[ht]\nauth_token=1\n", "default", "default", "", true},
        {"auth_token empty", "[ht]\nauth_token=\n", "default", "default", "", true},
        {"auth_token 00", "[ht]\nauth_token=00\n", "default", "default", "", true},
        {"UTF-8 value", "[user]\nuser_name=Zo\xC3\xAB\n", "Zo\xC3\xAB", "default", "", true},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        writeFile(folder.file("Relaydesk.ini"), c.text);
        FakeSecrets secrets;
        WindowsDbMigrator migrator(secrets.bind(), &unprotectForTest);
        EXPECT_EQ(migrator.setUserInfo(folder.file("Relaydesk.ini")), 0) << c.what;
        EXPECT_EQ(migrator.user().userName, c.userName) << c.what;
        EXPECT_EQ(migrator.user().userPass, c.userPass) << c.what;
        EXPECT_EQ(migrator.user().serverAddress, c.server) << c.what;
        EXPECT_EQ(migrator.user().isToken, c.isToken) << c.what;
    }
}

TEST(LegacyImportSettings, UnreadableIniLeavesTheFieldsEmpty)
{
    TempFolder folder;
    FakeSecrets secrets;
    WindowsDbMigrator migrator(secrets.bind(), &unprotectForTest);
    LogLines log;
    // A missing file is told apart from an empty one: the result is -3, the name is empty instead
    // of "default", and the token flag is false instead of true.
    EXPECT_EQ(migrator.setUserInfo(folder.file("missing.ini")), -3);
    EXPECT_TRUE(log.contains("WindowsDbMigrator::setUserInfo - Couldn't read ini file"));
    EXPECT_EQ(migrator.user().userName, "");
    EXPECT_FALSE(migrator.user().isToken);
}

// --- The whole import -----------------------------------------------------------------------------

TEST(LegacyImportDriver, MissingPreviousFilesFailWithoutWritingAnything)
{
    // Each case removes one of the three files the import needs and pairs it with the log text
    // that names it.
    const struct
    {
        const char* missing;
        const char* logged;
    } cases[] = {{"Relaydesk.ini", "Failed to get the relay desk file"},
                 {"cipher.sqlite", "Failed to open the old cipher: "},
                 {"user_zev.sqlite", "Failed to open the old db: "}};
    for (const auto& c : cases) {
        PreviousClient client;
        client.writeAll();
        fs::remove(client.from / c.missing);
        FakeSecrets secrets;
        LogLines log;
        const ImportRun run = runImport(secrets, client);
        EXPECT_EQ(run.finished, 0) << c.missing;
        EXPECT_EQ(run.failed, 1) << c.missing;
        EXPECT_FALSE(run.reason.isEmpty());
        EXPECT_TRUE(log.contains(c.logged)) << c.missing;
        // Not even the new folder is created, so a start after this failure finds the same state
        // as before it.
        EXPECT_FALSE(fs::exists(client.to)) << c.missing;
        // No cipher token may be stored for an import that produced no database.
        EXPECT_TRUE(secrets.values.empty());
    }
}

TEST(LegacyImportDriver, CompleteImportOpensWithTheCipherTokenAndLeavesTheOldFilesAsTheyWere)
{
    PreviousClient client;
    // The server and its account, no contact: the new schema is probed below.
    client.writeAll(legacyfixture::FolderSpec{});
    // Neither the new folder nor its parent exists yet.
    const auto before = snapshot(client.from);
    FakeSecrets secrets;
    LogLines log;
    const ImportRun run = runImport(secrets, client);
    ASSERT_EQ(run.failed, 0) << run.reason.toStdString();
    EXPECT_EQ(run.finished, 1);
    // The 15 is the schema version of the new database, the same number that the info row and
    // select_DbVerInfo give below.
    EXPECT_TRUE(log.contains("WindowsDbMigrator::createNewDb Creation result: 15"));
    EXPECT_TRUE(log.contains("FAKE CONTACTS: 0"));
    EXPECT_EQ(snapshot(client.from), before);
    // Just the database and its key store remain: the work folder and the files under temporary
    // names are gone after a complete import.
    EXPECT_EQ(entriesOf(client.to), (std::vector<std::string>{"user.sqlite4", "user.sqlite4_encrypt"}));
    for (const std::string& file : {client.newDb(), client.newKeyStore()}) {
        // The keyword struct is needed because the function stat hides the type of the same name.
        struct stat status
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        // The mask leaves only the permission bits; 0600 means that the owner alone can read and
        // write either file.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
    }
    ASSERT_EQ(secrets.values.count("cipher_token"), 1u);
    const std::string token = secrets.values["cipher_token"];
    EXPECT_EQ(token.size(), 64u);
    // No secret in the log.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos);
        EXPECT_EQ(line.find(client.dbKey), std::string::npos);
        EXPECT_EQ(line.find(kPassword), std::string::npos);
    }

    // The chat database opens it as it opens its own file after a sign-in: through the key store
    // with the cipher token, at version 15 without upgrade steps.
    {
        TSQLite_ChatDB chatDb;
        // The path is given without the final 4: the files on disk are user.sqlite4 and
        // user.sqlite4_encrypt, and the chat database completes the name itself.
        EXPECT_EQ(chatDb.openWithKeyStore((client.to / "user.sqlite").string(), kServer, kUser, token, true,
                                          token, true, false),
                  0);
        EXPECT_EQ(chatDb.select_DbVerInfo(), 15);
        // The chat database is closed before the same key store and file are opened directly.
        chatDb.closeDB();
    }
    // The password opens the same key; the raw key opens the file with one info row and working
    // full-text triggers.
    keyStoreInit(client.newKeyStore().c_str());
    // The false after the user name selects the password; the login with a cipher token in a later
    // test passes true there.
    ASSERT_EQ(keyStoreLogin(kServer, kUser, false, kPassword, false, "", "", false), 0);
    std::string key;
    ASSERT_EQ(keyStoreGetDbPassword(kPassword, key), 0);
    keyStoreClear();
    // Comparing inside EXPECT_TRUE keeps the key out of a failure message, where EXPECT_EQ would
    // print both values.
    EXPECT_TRUE(key == client.dbKey);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(client.newDb().c_str(), &db), SQLITE_OK);
    // The new file takes the key in SQLCipher's raw form x'...', whose hex digits are used without
    // a key derivation. The previous client's file takes the same text as a passphrase, so the two
    // are opened differently.
    std::string raw = "x'" + key + "'";
    for (char& c : raw)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The loop upper-cases the whole text, the leading x included, so x'ab' becomes X'AB'; this
    // puts the small x back.
    raw[0] = 'x';
    ASSERT_EQ(sqlite3_key(db, raw.data(), static_cast<int>(raw.size())), SQLITE_OK);
    // The format has to be chosen after the key and before the first read. New files use 4, the
    // previous client's use 3.
    exec(db, "PRAGMA cipher_compatibility = 4;");
    auto count = [db](const char* aSql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, aSql, -1, &statement, nullptr), SQLITE_OK) << aSql;
        // A query that yields no row returns -1, so it can't pass for a count of 0.
        int value = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    EXPECT_EQ(count("SELECT count(*) FROM t_db_info WHERE id = 1 AND db_ver = 15;"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM t_db_info;"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('t_contacts') WHERE name = 'blocked';"), 1);
    // The rows probe the schema itself: the repeated server and account must each leave a single
    // row. The contact starts as archived, and the message for it must set its last-touch time and
    // bring it back from the archive.
    exec(db,
         "INSERT INTO t_server (system_id, address) VALUES ('s1', 'a'), ('s1', 'b');"
         "INSERT INTO t_account (server_id, db_id, username) VALUES (1, 7, 'mira'), (1, 7, 'again');"
         "INSERT INTO t_contacts (server_id, owner_id, db_id, username, archived) VALUES (1, 7, 9, 'bo', 1);"
         "INSERT INTO t_msg (server_id, owner_id, peer_id, src_id, dst_id, tag, msg, time_send, msg_opt) "
         "VALUES (1, 7, 9, 9, 7, 't1', 'ancient lighthouses', '2020-01-01', 0);");
    EXPECT_EQ(count("SELECT count(*) FROM t_server WHERE system_id = 's1';"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM t_account WHERE server_id = 1 AND db_id = 7;"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM t_contacts WHERE time_touch = '2020-01-01' AND archived = 0;"), 1);
    // The inserted text says 'lighthouses', so this match needs both the insert trigger and the
    // stemming of the index.
    EXPECT_EQ(count("SELECT count(*) FROM t_msg_fts5 WHERE t_msg_fts5 MATCH 'lighthouse';"), 1);
    exec(db, "DELETE FROM t_msg;");
    // Deleting the message must also take it out of the full-text index.
    EXPECT_EQ(count("SELECT count(*) FROM t_msg_fts5 WHERE t_msg_fts5 MATCH 'lighthouse';"), 0);
    sqlite3_close(db);
}

// Picks the records of one type from a mixed list. A null list gives an empty result and objects
// of other types are skipped. The pointers are borrowed: the caller has to keep the list alive
// while it uses them.
template <typename Record>
std::vector<const Record*> recordsOf(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    std::vector<const Record*> found;
    for (int index = 0; aList && index < aList->Count(); ++index)
        if (const auto* record = dynamic_cast<const Record*>(aList->Get(index)))
            found.push_back(record);
    return found;
}

TEST(LegacyImportDriver, ImportedHistoryAsTheChatDatabaseShowsIt)
{
    PreviousClient client;
    // The generated server (old id 1) and account (old id 1, user id 100), then rows by hand.
    client.writeAll(legacyfixture::FolderSpec{});
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(client.oldDb().c_str(), &db), SQLITE_OK);
        // The key and then the format must come before the first statement that touches a table,
        // or the old file can't be read.
        sqlite3_key(db, client.dbKey.data(), static_cast<int>(client.dbKey.size()));
        exec(db,
             std::string("PRAGMA cipher_compatibility = 3;") +
                 "INSERT INTO t_contacts (id, owner_id, dbid, username, name, surname, user_group, archived, "
                 "eliminated)"
                 " VALUES (1, 1, 11, 'ann', 'Ann', 'Ash', 0, 0, 0), (2, 1, 12, 'bob', 'Bob', '', 0, 0, 0),"
                 " (3, 1, 13, 'quiet', 'Quiet', '', 0, 0, 0), (4, 1, 50, 'team', 'Team', '', 1, 0, 0);"
                 "INSERT INTO t_msg (sn, src_id, dst_id, tag, msg, kind, time_send, owner_id, peer_id, "
                 "srcname,"
                 " file_name) VALUES"
                 " (1, 11, 100, 'pic', 'sea__<?*?>__/pictures/sea.png', 101, '2023-12-31 09:00:00', 1, 11, "
                 "'', 'x.png'),"
                 " (2, 11, 100, 'ann1', 'ancient lighthouses', 0, '2024-01-01 10:00:00', 1, 11, '', ''),"
                 " (3, 100, 12, 'bob1', 'hello bob', 0, '2024-01-02 10:00:00', 1, 12, '', ''),"
                 " (4, 999, 100, 'team1', 'from a stranger', 0, '2024-01-03 10:00:00', 1, 50, 'Stranger', "
                 "'');");
        sqlite3_close(db);
    }
    FakeSecrets secrets;
    LogLines log;
    const ImportRun run = runImport(secrets, client);
    ASSERT_EQ(run.finished, 1) << run.reason.toStdString();
    // The one placeholder is 'Stranger', sender 999 in group 50, who is not among the contacts.
    EXPECT_TRUE(log.contains("FAKE CONTACTS: 1"));

    TSQLite_ChatDB chatDb;
    const std::string token = secrets.values["cipher_token"];
    ASSERT_EQ(chatDb.openWithKeyStore((client.to / "user.sqlite").string(), kServer, kUser, token, true,
                                      token, true, false),
              0);
    // Chats with messages, latest message first; the contact without messages is no chat.
    // (Each list owns its records: it is kept while they are read.)
    const auto chatList = chatDb.select_Chats(1, 100, 0);
    std::vector<int> chats;
    for (const TSQLite_Contact* contact : recordsOf<TSQLite_Contact>(chatList))
        chats.push_back(contact->db_id);
    // The last messages are of January 3 for group 50, January 2 for 12 and January 1 for 11.
    // Contact 13 has none and is left out.
    EXPECT_EQ(chats, (std::vector<int>{50, 12, 11}));
    // The contact list holds the persons, not the group sender's placeholder.
    const auto contactList = chatDb.select_Contacts(1, 100);
    std::vector<int> persons;
    for (const TSQLite_Contact* contact : recordsOf<TSQLite_Contact>(contactList))
        persons.push_back(contact->db_id);
    // Sorting makes the check independent of the order in which the contact list is returned. The
    // group 50 must be missing as well, not just the placeholder.
    std::sort(persons.begin(), persons.end());
    EXPECT_EQ(persons, (std::vector<int>{11, 12, 13}));
    // The picture keeps its path as file name; the text is found by the full-text search.
    const auto page = chatDb.select_Msg_AroundSN(1, 100, 11, 1, 10, 10);
    std::vector<std::string> files;
    for (const TSQLite_Msg* message : recordsOf<TSQLite_Msg>(page))
        files.push_back(std::to_string(message->kind) + " " + message->file_name);
    // Old kind 101 becomes 1. The path from the text wins over the old file_name x.png because it
    // lies outside the chat folder.
    EXPECT_NE(std::find(files.begin(), files.end(), "1 /pictures/sea.png"), files.end());
    const auto hits = chatDb.select_Msg_SearchWithPeer(
        1, 100, 11, std::make_shared<TStringList>(std::vector<std::string>{"lighthouse"}));
    std::vector<std::string> found;
    for (const TSQLite_Msg* message : recordsOf<TSQLite_Msg>(hits))
        found.push_back(message->tag);
    // The search for 'lighthouse' finds 'ancient lighthouses' by its stem; the picture in the same
    // chat is no hit.
    EXPECT_EQ(found, std::vector<std::string>{"ann1"});
    chatDb.closeDB();
}

TEST(LegacyImportDriver, ReplacesEarlierFilesAndReusesTheStoredCipherToken)
{
    PreviousClient client;
    client.writeAll();
    // The new folder starts with everything an earlier or killed import can leave: a work folder,
    // both final files and the temporary file with its journal. None of the contents is a valid
    // database, so a run that opened one instead of replacing it would fail.
    fs::create_directories(client.to / "legacy-import.work");
    writeFile(client.newDb(), "an earlier database");
    writeFile(client.newKeyStore(), "an earlier key store");
    writeFile((client.to / "user.sqlite4.importing").string(), "left by a killed import");
    writeFile((client.to / "user.sqlite4.importing-journal").string(), "left by a killed import");
    FakeSecrets secrets;
    const std::string stored(64, 'c');
    secrets.values["cipher_token"] = stored;
    const ImportRun run = runImport(secrets, client);
    ASSERT_EQ(run.finished, 1) << run.reason.toStdString();
    // A token already in the store is used as it is and not saved again, since other files may
    // depend on it.
    EXPECT_EQ(secrets.saves, 0);
    EXPECT_EQ(entriesOf(client.to), (std::vector<std::string>{"user.sqlite4", "user.sqlite4_encrypt"}));
    keyStoreInit(client.newKeyStore().c_str());
    // The new key store must open with the stored token, which shows that the token was really
    // used and not just left alone.
    EXPECT_EQ(keyStoreLogin(kServer, kUser, true, stored, false, "", "", false), 0);
    keyStoreClear();
}

// Changes the previous client's database (older cipher format) in place.
void alterOldDb(const PreviousClient& aClient, const std::string& aSql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(aClient.oldDb().c_str(), &db), SQLITE_OK);
    sqlite3_key(db, aClient.dbKey.data(), static_cast<int>(aClient.dbKey.size()));
    // The format is set in front of the caller's SQL so that the change itself is the first access
    // to the tables.
    exec(db, "PRAGMA cipher_compatibility = 3; " + aSql);
    sqlite3_close(db);
}

// Older layouts of the previous client's tables lack columns that the new rows can do without:
// their history is imported whole, never reported done with rows missing.
struct OlderLayout
{
    // Serves as the test's name too, so it may hold only letters, digits and underscores.
    const char* what;
    const char* change;
    // False when the change drops srcname from the messages. Group senders then can't be matched
    // by name, and no placeholder is expected.
    bool sendersNamed;
};

// GoogleTest finds this overload by the type's namespace; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const OlderLayout& aLayout, std::ostream* aStream)
{
    *aStream << aLayout.what;
}

class LegacyImportOlderLayout : public ::testing::TestWithParam<OlderLayout>
{
};

TEST_P(LegacyImportOlderLayout, ImportsTheWholeHistory)
{
    const OlderLayout& layout = GetParam();
    PreviousClient client;
    client.writeAll();
    alterOldDb(client, layout.change);
    FakeSecrets secrets;
    const ImportRun run = runImport(secrets, client);
    ASSERT_EQ(run.failed, 0) << run.reason.toStdString();
    ASSERT_EQ(run.finished, 1);
    const legacyfixture::Written& w = client.written;
    // Guards the comparisons below: with no generated messages they would hold for an empty import
    // as well.
    ASSERT_GT(w.messages, 0);
    sqlite3* db = openImported(client);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_contacts WHERE db_id > 0;"), w.contacts);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_msg;"), w.messages);
    // This FTS5 table has one row for each indexed text, so it shows the index as complete without
    // a search.
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_msg_fts5_docsize;"), w.messages);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_msg WHERE file_name <> '';"), w.attachments);
    // Where the old column is missing the preference has to be 0 and not some leftover value.
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_contacts WHERE pref_pf <> 0;"), 0);
    // Without the senders' names, group messages keep their old sender ids: no placeholders.
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM t_contacts WHERE db_id < 0;"),
              layout.sendersNamed ? w.placeholders : 0);
    sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LegacyImportOlderLayout,
                         ::testing::Values(OlderLayout{"MessagesWithoutSenderName",
                                                       "ALTER TABLE t_msg DROP COLUMN srcname;", false},
                                           OlderLayout{"ContactsWithoutPreference",
                                                       "ALTER TABLE t_contacts DROP COLUMN prefpf;", true},
                                           OlderLayout{"ContactsAndMessagesOfTheOldestLayout",
                                                       "ALTER TABLE t_contacts DROP COLUMN prefpf; "
                                                       "ALTER TABLE t_contacts DROP COLUMN draft; "
                                                       "ALTER TABLE t_contacts DROP COLUMN time_until_muted; "
                                                       "ALTER TABLE t_msg DROP COLUMN parent_id; "
                                                       "ALTER TABLE t_msg DROP COLUMN srcname;",
                                                       false}),
                         [](const ::testing::TestParamInfo<OlderLayout>& aInfo) {
                             return std::string(aInfo.param.what);
                         });

// Bad input ends the import with a reason, leaves nothing in the new folder and the old files as
// they were; once repaired, the next import completes. One case per test: each import derives
// the key store's keys a few times.
struct BadInput
{
    const char* what;
    // A plain function pointer, so the lambdas in the case list can't capture anything; they reach
    // the folder through their argument.
    void (*spoil)(PreviousClient&);
};

void PrintTo(const BadInput& aInput, std::ostream* aStream)
{
    *aStream << aInput.what;
}

class LegacyImportBadInput : public ::testing::TestWithParam<BadInput>
{
};

TEST_P(LegacyImportBadInput, FailsCleanlyAndARepairedFolderImports)
{
    const BadInput& c = GetParam();
    PreviousClient client;
    client.writeAll();
    // The good contents are read before the folder is spoiled, so that the second half can put
    // back exactly these files.
    const std::string goodIni = readFile(client.ini());
    const std::string goodKeyFile = readFile(client.keyFile());
    const std::string goodDb = readFile(client.oldDb());
    c.spoil(client);
    // Taken after the damage: the import has to leave even a broken folder as it found it.
    const auto before = snapshot(client.from);
    FakeSecrets secrets;
    {
        LogLines log;
        const ImportRun failed = runImport(secrets, client);
        EXPECT_EQ(failed.finished, 0);
        EXPECT_EQ(failed.failed, 1);
        EXPECT_FALSE(failed.reason.isEmpty());
        EXPECT_FALSE(failed.reason.contains(QString::fromStdString(client.dbKey)));
        // The new folder may exist after a failure but must be empty, otherwise a later start
        // could take a partial database for a finished one.
        EXPECT_TRUE(entriesOf(client.to).empty());
        EXPECT_EQ(snapshot(client.from), before);
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(kPassword), std::string::npos);
            EXPECT_EQ(line.find(client.dbKey), std::string::npos);
        }
    }

    // All three files are written back whichever was spoiled, which also covers the cases that
    // replace the database.
    writeFile(client.ini(), goodIni);
    writeFile(client.keyFile(), goodKeyFile);
    writeFile(client.oldDb(), goodDb);
    // The same secrets object is used again, so whatever the failed run left in it must not hinder
    // this one.
    const ImportRun repaired = runImport(secrets, client);
    EXPECT_EQ(repaired.failed, 0) << repaired.reason.toStdString();
    EXPECT_EQ(repaired.finished, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyImportBadInput,
    ::testing::Values(
        BadInput{"WrongPreviousPassword", [](PreviousClient& c) { c.writeIni("not the password"); }},
        BadInput{"CredentialProtectedElsewhere",
                 [](PreviousClient& c) {
                     // The value is well-formed Base64, so decoding works and the failure has to
                     // come from unprotecting the 80 bytes.
                     writeFile(c.ini(), "[user]\nuser_name=" + kUser +
                                            "\nuser_pass=" + Base64Encode(std::string(80, 'w')) +
                                            "\n[ht]\ntalk_server_address=" + kServer + "\nauth_token=0\n");
                 }},
        BadInput{"TruncatedIni", [](PreviousClient& c) { writeFile(c.ini(), "[user]\nuser_na"); }},
        BadInput{"TruncatedKeyFile",
                 [](PreviousClient& c) { writeFile(c.keyFile(), readFile(c.keyFile()).substr(0, 1000)); }},
        BadInput{"TruncatedDatabase",
                 [](PreviousClient& c) { writeFile(c.oldDb(), readFile(c.oldDb()).substr(0, 1500)); }},
        BadInput{"MissingTable",
                 [](PreviousClient& c) {
                     // The database is built anew with the right key and then loses one table, so
                     // it opens normally and fails only when the contacts are read.
                     fs::remove(c.oldDb());
                     c.writeOldDb(c.dbKey);
                     sqlite3* db = nullptr;
                     sqlite3_open(c.oldDb().c_str(), &db);
                     sqlite3_key(db, c.dbKey.data(), static_cast<int>(c.dbKey.size()));
                     exec(db, "PRAGMA cipher_compatibility = 3; DROP TABLE t_contacts;");
                     sqlite3_close(db);
                 }},
        // A column the new rows cannot do without: refused, not imported as an empty history.
        BadInput{"MessagesWithoutTheirTag",
                 [](PreviousClient& c) { alterOldDb(c, "ALTER TABLE t_msg DROP COLUMN tag;"); }},
        BadInput{"ContactsWithoutTheirUserId",
                 [](PreviousClient& c) { alterOldDb(c, "ALTER TABLE t_contacts DROP COLUMN dbid;"); }},
        BadInput{"DatabaseUnderAnotherKey",
                 [](PreviousClient& c) {
                     fs::remove(c.oldDb());
                     // The key file still yields the old key, so the database is intact but can't
                     // be opened with it.
                     c.writeOldDb(std::string(64, 'f'));
                 }}),
    [](const ::testing::TestParamInfo<BadInput>& aInfo) { return std::string(aInfo.param.what); });

// A child process running the import is killed at one phase; the import is still offered (no
// chat database), and the next run is a clean import with nothing of the killed one left.
class LegacyImportCrash : public ::testing::TestWithParam<const char*>
{
};

TEST_P(LegacyImportCrash, AKilledImportIsOfferedAgainAndTheNextRunIsClean)
{
    PreviousClient client;
    client.writeAll();
    const auto before = snapshot(client.from);
    const std::string phase = GetParam();
    // The child gets a copy of the whole test process. Its secrets live in its own memory, so a
    // token saved there dies with it and the parent starts with an empty store.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FakeSecrets secrets;
        WindowsDbMigrator migrator(secrets.bind(), &unprotectForTest);
        // The observer runs inside the import at each named phase. SIGKILL can't be handled, so no
        // destructor or rollback runs and the files stay as they are at that moment.
        migrator.setPhaseObserver([&phase](const std::string& aPhase) {
            if (aPhase == phase)
                ::raise(SIGKILL);
        });
        // If the phase is never reached, migrateAll returns and the child leaves with code 3 by
        // _exit, without running the rest of the tests. The parent then sees a normal exit and the
        // test fails.
        migrator.migrateAll(client.from.string(), client.to.string());
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // The absence of the chat database is what makes the import be offered again, so it must not
    // appear under its final name before the last phase.
    EXPECT_FALSE(fs::exists(client.newDb()));
    EXPECT_TRUE(fs::exists(client.oldDb()) && fs::exists(client.keyFile()));
    EXPECT_EQ(snapshot(client.from), before);

    FakeSecrets secrets;
    const ImportRun run = runImport(secrets, client);
    EXPECT_EQ(run.failed, 0) << run.reason.toStdString();
    EXPECT_EQ(run.finished, 1);
    // The second run must also clear away whatever the killed one left behind.
    EXPECT_EQ(entriesOf(client.to), (std::vector<std::string>{"user.sqlite4", "user.sqlite4_encrypt"}));
    TSQLite_ChatDB chatDb;
    const std::string token = secrets.values["cipher_token"];
    EXPECT_EQ(chatDb.openWithKeyStore((client.to / "user.sqlite").string(), kServer, kUser, token, true,
                                      token, true, false),
              0);
    EXPECT_EQ(chatDb.select_DbVerInfo(), 15);
    chatDb.closeDB();
    expectCleanImport(client);
}

// Killed after the chat database took its place: the import is done and not offered again, so
// the next start is what removes the work copy of the previous database.
TEST(LegacyImportCrashAfterRenames, TheNextStartRemovesTheWorkFolder)
{
    PreviousClient client;
    client.writeAll();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FakeSecrets secrets;
        WindowsDbMigrator migrator(secrets.bind(), &unprotectForTest);
        // "renamed" comes after the files have their final names, unlike the phase "renames" in
        // the list below, at which the chat database must not exist yet.
        migrator.setPhaseObserver([](const std::string& aPhase) {
            if (aPhase == "renamed")
                ::raise(SIGKILL);
        });
        migrator.migrateAll(client.from.string(), client.to.string());
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(fs::exists(client.newDb()));
    // The kill came before the cleanup, so the work copy of the previous client's database is
    // still there next to the finished one.
    ASSERT_TRUE(fs::exists(client.to / "legacy-import.work" / "user_zev.sqlite"));

    // Despite its name, the function must keep a finished import: only the work folder goes, and
    // both final files stay.
    EXPECT_TRUE(removeUnfinishedImport(client.to.string()));
    EXPECT_EQ(entriesOf(client.to), (std::vector<std::string>{"user.sqlite4", "user.sqlite4_encrypt"}));
    expectCleanImport(client);
    // Nothing to remove: still true, nothing touched.
    EXPECT_TRUE(removeUnfinishedImport(client.to.string()));
    // A folder that doesn't exist counts as already clean, so a first start gets true too.
    EXPECT_TRUE(removeUnfinishedImport((client.to / "absent").string()));
    EXPECT_EQ(entriesOf(client.to), (std::vector<std::string>{"user.sqlite4", "user.sqlite4_encrypt"}));
}

INSTANTIATE_TEST_SUITE_P(Phases, LegacyImportCrash,
                         ::testing::Values("copies", "step 0", "step 1", "step 2", "step 3", "renames"),
                         [](const ::testing::TestParamInfo<const char*>& aInfo) {
                             std::string name = aInfo.param;
                             // Test names allow no blanks, so "step 0" becomes "step_0".
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

} // namespace
