// The schema of a new chat database at work: constraints, cascades, the chat-list trigger, the
// full-text index and the group-membership step, on a real file.
#include "storage/TSQLite_ChatDB.h"

#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace storage_test;

// Drives the schema with plain SQL instead of the row methods, so that what is observed comes from
// the tables, constraints and triggers themselves. googletest builds a new fixture for each test:
// SetUp opens a database and seeds it, the test changes rows through exec and insertMessage, and
// reads the outcome back through count and text. Later rows depend on the seeded ones, because a
// message needs its chat's t_contacts row under server 1 and owner 7.
class ChatDbSchema : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // database that did not open.
        ASSERT_EQ(db_.openDatabase(folder_.base(), kKey), 0);
        // One server, its owner 7, and the owner's contacts 42 and 43 and group 900.
        exec("INSERT INTO t_server (id, system_id, address) VALUES (1, 'sys', 'chat.example');"
             "INSERT INTO t_account (server_id, db_id, username) VALUES (1, 7, 'owner');"
             "INSERT INTO t_contacts (server_id, owner_id, db_id, username) VALUES (1, 7, 42, 'ann'), "
             "(1, 7, 43, 'bob'), (1, 7, 44, 'cy');"
             "INSERT INTO t_contacts (server_id, owner_id, db_id, username, user_group) VALUES (1, 7, 900, "
             "'group', 1);");
    }

    void exec(const std::string& aSql) { db_.execSQL(aSql, "test -> "); }
    // The default condition "1" is true for every row, so count(table) counts the whole table.
    int count(const std::string& aTable, const std::string& aWhere = "1")
    {
        return db_.queryInt("SELECT count(*) FROM " + aTable + " WHERE " + aWhere + ";", "test");
    }
    std::string text(const std::string& aSql) { return db_.queryStr(aSql, "test"); }
    // A message of chat aPeer from aSrc to aDst.
    void insertMessage(const std::string& aTag, int aPeer, int aSrc, int aDst, const std::string& aMsg,
                       const std::string& aTimeSend = "2026-12-26 10:00:00.000", int aOpt = 0)
    {
        // The values are spliced into the statement unescaped, so aTag, aMsg and aTimeSend must
        // not contain a single quote.
        exec("INSERT INTO t_msg (server_id, owner_id, peer_id, src_id, dst_id, tag, msg, time_send, msg_opt) "
             "VALUES (1, 7, " +
             std::to_string(aPeer) + ", " + std::to_string(aSrc) + ", " + std::to_string(aDst) + ", '" +
             aTag + "', '" + aMsg + "', '" + aTimeSend + "', " + std::to_string(aOpt) + ");");
    }
    bool inTransaction()
    {
        // SQLite refuses BEGIN inside an open transaction, so an error here means one was left
        // open. With none open, the probe begins one and rolls it back at once.
        return messageOf([&] { exec("BEGIN TRANSACTION; ROLLBACK TRANSACTION;"); }) != "<none>";
    }

    // Members are destroyed in reverse order, so the folder has to be declared before the database
    // that keeps its file there.
    TempFolder folder_;
    TSQLite_ChatDB db_;
};

TEST_F(ChatDbSchema, CreatingTheSchemaAgainChangesNothing)
{
    // The marker text shows whether the info row survives: dropping and rewriting it would still
    // leave one row, but lose 'kept'.
    exec("UPDATE t_db_info SET last_update = 'kept';");
    db_.create_tables_all();
    db_.create_tables_in_transaction();
    EXPECT_EQ(count("t_db_info"), 1);
    EXPECT_EQ(text("SELECT db_ver || ' ' || last_update FROM t_db_info;"), "15 kept");
    // Three persons and the group.
    EXPECT_EQ(count("t_contacts"), 4);
    // SQLite names its automatic indexes sqlite_autoindex_..., so the pattern counts only the
    // named ones. Adding or removing an IX_ index means changing the 9.
    EXPECT_EQ(
        db_.queryInt("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX_%';", "t"),
        9);
}

TEST_F(ChatDbSchema, OnlyOneInfoRowCanExist)
{
    const std::string message =
        messageOf([&] { exec("INSERT INTO t_db_info (id, db_ver) VALUES (2, 15);"); });
    // Looking for the CHECK text tells the single-row rule apart from a refusal for some other
    // reason, such as a missing column.
    EXPECT_NE(message.find("CHECK constraint failed"), std::string::npos) << message;
}

TEST_F(ChatDbSchema, DuplicatesOfUniqueKeysAreDroppedSilently)
{
    struct Duplicate
    {
        const char* table;
        std::string insert;
    };
    // SetUp seeds no memberships or calls, so the first copy of each is made here for the
    // duplicates to collide with.
    exec("INSERT INTO t_group_members (server_id, owner_id, group_id, member_id) VALUES (1, 7, 900, 42);"
         "INSERT INTO t_calls (server_id, owner_id, req_id, src_id) VALUES (1, 7, 5, 42);");
    // These are plain INSERTs without OR IGNORE, so the dropping has to come from the schema. The
    // t_calls row repeats req_id 5 with another src_id, which shows that the caller does not make
    // a call distinct.
    const Duplicate duplicates[] = {
        {"t_server", "INSERT INTO t_server (system_id, address) VALUES ('sys', 'other');"},
        {"t_account", "INSERT INTO t_account (server_id, db_id, username) VALUES (1, 7, 'again');"},
        {"t_contacts",
         "INSERT INTO t_contacts (server_id, owner_id, db_id, username) VALUES (1, 7, 42, 'x');"},
        {"t_group_members",
         "INSERT INTO t_group_members (server_id, owner_id, group_id, member_id) VALUES (1, 7, 900, 42);"},
        {"t_calls", "INSERT INTO t_calls (server_id, owner_id, req_id, src_id) VALUES (1, 7, 5, 43);"},
    };
    for (const Duplicate& duplicate : duplicates) {
        const int before = count(duplicate.table);
        EXPECT_EQ(messageOf([&] { exec(duplicate.insert); }), "<none>") << duplicate.table;
        EXPECT_EQ(count(duplicate.table), before) << duplicate.table;
    }
    // An unchanged count would also fit a replaced row; the old address proves that the first row
    // stays and the new one is dropped.
    EXPECT_EQ(text("SELECT address FROM t_server;"), "chat.example");
}

TEST_F(ChatDbSchema, MessageTagIsUniquePerOwnerAndChatsNeedAContact)
{
    insertMessage("t1", 42, 42, 7, "hello");
    // The same tag in another chat, 43 instead of 42, still collides. Unlike the keys in the
    // previous test, a repeated tag is reported as an error.
    std::string message = messageOf([&] { insertMessage("t1", 43, 43, 7, "again"); });
    EXPECT_NE(message.find("UNIQUE constraint failed"), std::string::npos) << message;
    // Foreign keys are on for every connection the object opens.
    message = messageOf([&] { insertMessage("t2", 77, 77, 7, "stranger"); });
    EXPECT_NE(message.find("FOREIGN KEY constraint failed"), std::string::npos) << message;
    EXPECT_EQ(count("t_msg"), 1);
}

TEST_F(ChatDbSchema, DeletingAServerRemovesEverythingStoredUnderIt)
{
    // One row goes into each table that SetUp leaves empty, so the zero counts below show a real
    // removal.
    insertMessage("t1", 42, 42, 7, "hello");
    exec("INSERT INTO t_group_members (server_id, owner_id, group_id, member_id) VALUES (1, 7, 900, 42);"
         "INSERT INTO t_calls (server_id, owner_id, req_id, src_id) VALUES (1, 7, 5, 42);");
    exec("DELETE FROM t_server WHERE id = 1;");
    for (const char* table : {"t_account", "t_contacts", "t_group_members", "t_msg", "t_calls"})
        EXPECT_EQ(count(table), 0) << table;
}

TEST_F(ChatDbSchema, NewMessagesTouchTheirChatUnlessOwnWithTheServerOption)
{
    // All chats start archived, so a touch is visible twice: in time_touch and in archived going
    // back to 0.
    exec("UPDATE t_contacts SET archived = 1;");
    insertMessage("in", 42, 42, 7, "from ann", "2026-12-26 10:00:00.000");
    EXPECT_EQ(text("SELECT time_touch || '|' || archived FROM t_contacts WHERE db_id = 42;"),
              "2026-12-26 10:00:00.000|0");
    // The owner's own message with option bit 2 leaves the chat as it was...
    insertMessage("own-opt", 43, 7, 43, "to bob", "2026-12-26 11:00:00.000", 2);
    // The empty part before the bar also shows that an untouched time_touch is an empty text: a
    // NULL would have made the whole concatenation NULL.
    EXPECT_EQ(text("SELECT time_touch || '|' || archived FROM t_contacts WHERE db_id = 43;"), "|1");
    // ...without that bit it touches as well, and so does a received one with the bit.
    insertMessage("own", 43, 7, 43, "to bob", "2026-12-26 12:00:00.000", 16);
    EXPECT_EQ(text("SELECT time_touch || '|' || archived FROM t_contacts WHERE db_id = 43;"),
              "2026-12-26 12:00:00.000|0");
    insertMessage("in-opt", 44, 44, 7, "from cy", "2026-12-26 13:00:00.000", 2);
    EXPECT_EQ(text("SELECT time_touch FROM t_contacts WHERE db_id = 44;"), "2026-12-26 13:00:00.000");
}

TEST_F(ChatDbSchema, FullTextIndexFollowsInsertUpdateAndDelete)
{
    // Queries are kept to single bare words, because FTS5 reads a hyphen in a query as syntax, not
    // as text.
    const auto found = [&](const std::string& aQuery) {
        return count("t_msg_fts5", "t_msg_fts5 MATCH '" + aQuery + "'");
    };
    insertMessage("t1", 42, 42, 7, "Rendez-vous au Café");
    EXPECT_EQ(found("cafe"), 1); // case and diacritics folded
    EXPECT_EQ(found("rendez"), 1);
    // Only t_msg is written here, never t_msg_fts5. The index must drop the old words as well as
    // take the new ones, or "cafe" would still find the row.
    exec("UPDATE t_msg SET msg = 'meetings tomorrow' WHERE tag = 't1';");
    EXPECT_EQ(found("cafe"), 0);
    EXPECT_EQ(found("meeting"), 1); // stemmed
    // Changing file_name alone must reach the index too, since the file name is searchable beside
    // the text.
    exec("UPDATE t_msg SET file_name = 'report.pdf' WHERE tag = 't1';");
    EXPECT_EQ(found("report"), 1);
    exec("DELETE FROM t_msg WHERE tag = 't1';");
    EXPECT_EQ(found("meeting"), 0);
    EXPECT_EQ(found("report"), 0);
}

TEST_F(ChatDbSchema, GroupMembershipsAreFilledFromGroupMessagesOnce)
{
    insertMessage("g1", 900, 42, 900, "from ann in the group");
    insertMessage("g2", 900, 43, 900, "from bob in the group");
    insertMessage("g3", 900, 42, 900, "ann again");
    insertMessage("d1", 42, 42, 7, "ann to the owner directly");
    insertMessage("o1", 900, 7, 900, "the owner in the group");
    // Five messages give two memberships: g1 and g3 share author 42, d1 belongs to a person's
    // chat, and o1 is the owner's own.
    db_.fill_group_members_from_messages();
    // The inner ORDER BY fixes the order in which the rows are joined, so the text can be compared
    // whole.
    EXPECT_EQ(text("SELECT group_concat(group_id || ':' || member_id || ':' || pref_pf, ',') FROM "
                   "(SELECT * FROM t_group_members ORDER BY member_id);"),
              "900:42:0,900:43:0");
    db_.fill_group_members_from_messages();
    EXPECT_EQ(count("t_group_members"), 2);
    EXPECT_FALSE(inTransaction());
}

TEST_F(ChatDbSchema, FailedMembershipWriteRollsBackAndReleasesTheSavepoint)
{
    insertMessage("g1", 900, 42, 900, "from ann");
    insertMessage("g2", 900, 43, 900, "from bob");
    // The trigger lets 42 through and refuses 43, so the step can fail after a membership has
    // already been written.
    exec("CREATE TRIGGER refuse_bob BEFORE INSERT ON t_group_members WHEN NEW.member_id = 43 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string message = messageOf([&] { db_.fill_group_members_from_messages(); });
    EXPECT_EQ(message.rfind("TSQLite_ChatDB::fill_group_members_from_messages INSERT STEP -> Code: ", 0), 0)
        << message;
    // A row for 42 written before the refusal must be gone as well.
    EXPECT_EQ(count("t_group_members"), 0);
    // A SAVEPOINT opened outside a transaction starts one, so a savepoint that was never released
    // would show up here.
    EXPECT_FALSE(inTransaction());
}

TEST_F(ChatDbSchema, FailedMembershipReadIsAFailureNotACommittedPartialResult)
{
    insertMessage("g1", 900, 42, 900, "from ann");
    // Another connection holds the file exclusively: the read cannot take its lock.
    RawDb other(folder_.base() + "4");
    other.keyRaw(kKey);
    // An exclusive transaction keeps readers out only with a rollback journal; in WAL mode they
    // would go on reading and this test would see no error.
    other.exec("BEGIN EXCLUSIVE;");
    const std::string message = messageOf([&] { db_.fill_group_members_from_messages(); });
    other.exec("ROLLBACK;");
    EXPECT_NE(message.find("database is locked"), std::string::npos) << message;
    // A busy result is "not a row", just like the end of the data. Naming the SELECT step proves
    // that the two are told apart, so a blocked read is not committed as an empty result.
    EXPECT_EQ(message.rfind("TSQLite_ChatDB::fill_group_members_from_messages SELECT STEP -> Code: ", 0), 0)
        << message;
    EXPECT_FALSE(inTransaction());
    // Once the file is free again the step completes.
    db_.fill_group_members_from_messages();
    EXPECT_EQ(count("t_group_members"), 1);
}

} // namespace
