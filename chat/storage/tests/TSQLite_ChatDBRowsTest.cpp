// Server and account rows on a real file: insert-or-update paths, lookups and the not-ready
// refusals. The account comes from the engine's record, built from a contact record text written
// by hand from the wire format (21 values joined by "~", display names in Base64).
#include "storage/TSQLite_ChatDB.h"

#include "engine/TKELDAgentPref.h"
#include "keldmessages/ContactList.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace storage_test;

// DbId 7, user "zoe", NameUNI "Zoë", SurnameUNI "Ünal", department "Ventes & Marché" (id 4).
const std::string kZoeRecord = "7~zoe~Zoe~Unal~zoe@example.org~1~h323-zoe~Acme~Lead~Sales~0~0~"
                               "Wm/Dqw==~w5xuYWw=~VmVudGVzICYgTWFyY2jDqQ==~+33 1~+33 6~4~img-7~6000000000~-1";
// The same account with its display name, company and phones changed.
const std::string kZoeChangedRecord =
    "7~zoe~Zoe~Unal~zoe@example.org~1~h323-zoe~Acme SA~CTO~Sales~0~0~"
    "Wm/DqQ==~w5xuYWw=~VmVudGVzICYgTWFyY2jDqQ==~+33 2~~4~img-8~6000000001~-1";
// Department id -1 and every optional text empty.
const std::string kBareRecord = "8~bare~~~~1~~~~~0~0~~~~~~-1~~0~-1";

std::shared_ptr<TKELDAgentPref> account(const std::string& aRecordText)
{
    return std::make_shared<TKELDAgentPref>(msg_keld_agent_pref(aRecordText));
}

class ChatDbRows : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(db_.openDatabase(folder_.base(), kKey), 0); }

    std::string row(const std::string& aSql) { return db_.queryStr(aSql, "test"); }
    int count(const std::string& aTable)
    {
        return db_.queryInt("SELECT count(*) FROM " + aTable + ";", "test");
    }

    static std::shared_ptr<TSQLite_Server> server(int aId, const std::string& aSystemId,
                                                  const std::string& aAddress, const std::string& aTz)
    {
        auto record = std::make_shared<TSQLite_Server>();
        record->id = aId;
        record->system_id = aSystemId;
        record->address = aAddress;
        record->tz = aTz;
        return record;
    }

    TempFolder folder_;
    TSQLite_ChatDB db_;
};

const char* const kAccountRow =
    "SELECT server_id || '|' || db_id || '|' || username || '|' || name || '|' || surname || '|' || email || "
    "'|' "
    "|| sigla_h323 || '|' || company || '|' || company_role || '|' || department || '|' || department_id || "
    "'|' || phone_office || '|' || phone_personal || '|' || image_uid FROM t_account;";

TEST_F(ChatDbRows, NewServerIsInsertedAndComesBackWithItsRowId)
{
    auto first = server(-1, "sys-1", "tls://one.example", "+01:00");
    const auto returned = db_.insert_Server(first);
    EXPECT_EQ(returned, first);
    EXPECT_GT(first->id, 0);
    const auto second = db_.insert_Server(server(-1, "sys-2", "two.example", "+00:00"));
    EXPECT_NE(second->id, first->id);

    const auto found = db_.select_Server_bySystemID("sys-1");
    ASSERT_TRUE(found);
    EXPECT_NE(found, first);
    EXPECT_TRUE(found->IsEqual(first.get()));
    // The lookup compares byte for byte.
    EXPECT_FALSE(db_.select_Server_bySystemID("SYS-1"));
    EXPECT_FALSE(db_.select_Server_bySystemID("sys-1 "));
}

TEST_F(ChatDbRows, StoredServerIsRewrittenInPlaceAndAnUnknownIdChangesNothing)
{
    const auto stored = db_.insert_Server(server(-1, "sys-1", "one.example", "+01:00"));
    const int id = stored->id;
    db_.insert_Server(server(id, "sys-1b", "één.example", "+02:00"));
    EXPECT_EQ(row("SELECT id || '|' || system_id || '|' || address || '|' || tz FROM t_server;"),
              std::to_string(id) + "|sys-1b|één.example|+02:00");
    EXPECT_NO_THROW(db_.insert_Server(server(id + 100, "sys-x", "x", "x")));
    EXPECT_EQ(count("t_server"), 1);
    EXPECT_FALSE(db_.insert_Server(nullptr));
}

TEST_F(ChatDbRows, EnsureServerFindsAdoptsOrMakesTheServersRow)
{
    // Unknown: a new row with what was given.
    const auto made = db_.ensure_Server("sys-1", "one.example", "+01:00");
    ASSERT_TRUE(made);
    EXPECT_GT(made->id, 0);
    EXPECT_EQ(made->tz, "+01:00");
    // Known: the stored row, even when the address and zone given differ.
    const auto known = db_.ensure_Server("sys-1", "elsewhere.example", "+05:00");
    EXPECT_EQ(known->id, made->id);
    EXPECT_EQ(known->address, "one.example");
    EXPECT_EQ(known->tz, "+01:00");
    // A row filed under the address takes the system id and keeps its id.
    const auto byAddress = db_.insert_Server(server(-1, "two.example", "two.example", "+03:00"));
    const auto adopted = db_.ensure_Server("sys-2", "two.example", "+00:00");
    EXPECT_EQ(adopted->id, byAddress->id);
    EXPECT_EQ(adopted->system_id, "sys-2");
    EXPECT_EQ(adopted->tz, "+03:00");
    EXPECT_EQ(count("t_server"), 2);
    EXPECT_FALSE(db_.select_Server_bySystemID("two.example"));
}

TEST_F(ChatDbRows, AccountIsInsertedOnceAndThenUpdatedInPlace)
{
    const int serverId = db_.ensure_Server("sys-1", "one.example", "+00:00")->id;
    db_.insert_Account(serverId, account(kZoeRecord));
    EXPECT_EQ(row(kAccountRow),
              std::to_string(serverId) +
                  "|7|zoe|Zoë|Ünal|zoe@example.org|h323-zoe|Acme|Lead|Ventes & Marché|4|+33 1|+33 6|"
                  "img-7");
    const std::string rowId = row("SELECT id FROM t_account;");

    db_.insert_Account(serverId, account(kZoeChangedRecord));
    EXPECT_EQ(count("t_account"), 1);
    EXPECT_EQ(row("SELECT id FROM t_account;"), rowId);
    EXPECT_EQ(row(kAccountRow),
              std::to_string(serverId) +
                  "|7|zoe|Zoé|Ünal|zoe@example.org|h323-zoe|Acme SA|CTO|Ventes & Marché|4|+33 2||"
                  "img-8");
    // Writing the stored values again is still an update of that row, not a second row.
    db_.insert_Account(serverId, account(kZoeChangedRecord));
    EXPECT_EQ(count("t_account"), 1);
}

TEST_F(ChatDbRows, AccountWithoutOptionalValuesStoresEmptyTextsAndMinusOne)
{
    const int serverId = db_.ensure_Server("sys-1", "one.example", "+00:00")->id;
    db_.insert_Account(serverId, account(kBareRecord));
    EXPECT_EQ(row(kAccountRow), std::to_string(serverId) + "|8|bare||||||||-1|||");
    EXPECT_EQ(db_.queryInt("SELECT count(*) FROM t_account WHERE name IS NULL OR image_uid IS NULL;", "t"),
              0);
    // Another server's account of the same user id is a row of its own.
    const int otherServer = db_.ensure_Server("sys-2", "two.example", "+00:00")->id;
    db_.insert_Account(otherServer, account(kBareRecord));
    EXPECT_EQ(count("t_account"), 2);
}

TEST_F(ChatDbRows, FailedAccountWriteReportsTheStatementAndLeavesItReusable)
{
    // Server 99 has no row: the INSERT breaks the foreign key, reported by the reset check.
    const std::string message = messageOf([&] { db_.insert_Account(99, account(kZoeRecord)); });
    EXPECT_EQ(message.rfind("TSQLite_ChatDB::insert_Account sqlite3_reset INSERT -> Code: constraint failed; "
                            "Error: FOREIGN KEY constraint failed; SQL: ",
                            0),
              0)
        << message;
    EXPECT_EQ(count("t_account"), 0);
    const int serverId = db_.ensure_Server("sys-1", "one.example", "+00:00")->id;
    db_.insert_Account(serverId, account(kZoeRecord));
    EXPECT_EQ(count("t_account"), 1);
}

TEST(ChatDbRowsNotReady, OperationsRefuseUntilTheDatabaseIsReady)
{
    TSQLite_ChatDB db;
    // An empty account is ignored before anything is looked at.
    EXPECT_NO_THROW(db.insert_Account(1, nullptr));
    const std::string notReady = "the database \"\" is not ready";
    EXPECT_EQ(messageOf([&] { db.insert_Account(1, std::make_shared<TKELDAgentPref>()); }), notReady);
    EXPECT_EQ(messageOf([&] { db.insert_Server(nullptr); }), notReady);
    EXPECT_EQ(messageOf([&] { db.select_Server_bySystemID("sys"); }), notReady);
    EXPECT_EQ(messageOf([&] { db.ensure_Server("sys", "a", "+00:00"); }), notReady);
}

} // namespace
