// Message reads and search on a real file: pages, the window around a message, single messages,
// send dates and full-text searches, punctuation included.
#include "chatdb_messages_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace storage_test;

using ChatDbMessageReads = ChatDbMessages;

std::shared_ptr<TStringList> words(const std::vector<std::string>& aItems)
{
    return std::make_shared<TStringList>(aItems);
}

std::vector<int> range(int aFrom, int aDownTo)
{
    std::vector<int> values;
    for (int value = aFrom; value >= aDownTo; --value)
        values.push_back(value);
    return values;
}

TEST_F(ChatDbMessageReads, PagesOfFiftyRunNewestFirstFromTheirOffset)
{
    // 120 visible messages with sn 1 to 120 in send order, a hidden one among them, and a
    // message of another chat.
    db_.execSQL("BEGIN;", "test");
    for (int sn = 1; sn <= 120; ++sn)
        store(msg(kAlice, sn % 2 ? kAlice : kOwner, "m" + std::to_string(sn), sn, "text", at(sn)));
    auto hidden = msg(kAlice, kAlice, "hidden", 121, "text", at(121));
    hidden->msg_opt = 1;
    store(hidden);
    store(msg(kBob, kBob, "bob", 500, "text", at(500)));
    db_.execSQL("COMMIT;", "test");

    EXPECT_EQ(snsOf(db_.select_Msg_LastNMsgs(server_, kOwner, kAlice, 50, 0)), range(120, 71));
    EXPECT_EQ(snsOf(db_.select_Msg_LastNMsgs(server_, kOwner, kAlice, 50, 50)), range(70, 21));
    EXPECT_EQ(snsOf(db_.select_Msg_LastNMsgs(server_, kOwner, kAlice, 50, 100)), range(20, 1));
    EXPECT_EQ(db_.select_Msg_LastNMsgs(server_, kOwner, kAlice, 50, 120)->Count(), 0);

    // Equal send times: the higher sequence number first.
    store(msg(kBob, kBob, "bob-same", 499, "text", at(500)));
    EXPECT_EQ(snsOf(db_.select_Msg_LastNMsgs(server_, kOwner, kBob, 50, 0)), (std::vector<int>{500, 499}));

    // Every column comes back into the field of its name.
    const auto page = db_.select_Msg_LastNMsgs(server_, kOwner, kAlice, 1, 0);
    const TSQLite_Msg& newest = *records<TSQLite_Msg>(page).at(0);
    TSQLite_Msg expected = *msg(kAlice, kOwner, "m120", 120, "text", at(120));
    EXPECT_TRUE(newest.IsEqual(&expected)) << newest.Encode() << "\n" << expected.Encode();
    EXPECT_EQ(newest.id, -1);
}

TEST_F(ChatDbMessageReads, MessageBySequenceNumberIsFoundHiddenOrNot)
{
    store(msg(kAlice, kAlice, "a", 5, "five"));
    auto hidden = msg(kAlice, kAlice, "h", 6, "six");
    hidden->msg_opt = 1;
    store(hidden);
    store(msg(kBob, kBob, "b", 7, "seven"));

    const auto five = db_.select_Msg_FromSN(server_, kOwner, kAlice, 5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->tag, "a");
    EXPECT_EQ(five->msg, "five");
    EXPECT_EQ(db_.select_Msg_FromSN(server_, kOwner, kAlice, 6)->tag, "h");
    EXPECT_FALSE(db_.select_Msg_FromSN(server_, kOwner, kAlice, 7));
    EXPECT_FALSE(db_.select_Msg_FromSN(server_, kOwner, kAlice, 99));
    // The statement was left reset and unbound: the next lookup works as the first did.
    EXPECT_EQ(db_.select_Msg_FromSN(server_, kOwner, kBob, 7)->tag, "b");
}

TEST_F(ChatDbMessageReads, WindowHoldsEverythingFromTheNumberOnAndSomeAcknowledgedOnesBefore)
{
    db_.execSQL("BEGIN;", "test");
    for (int sn = 1; sn <= 20; ++sn)
        store(msg(kAlice, kAlice, "m" + std::to_string(sn), sn, "text", at(sn)));
    // Unacknowledged own messages (sn 0) sent after the others, and a hidden one.
    store(msg(kAlice, kOwner, "u1", 0, "text", at(30)));
    store(msg(kAlice, kOwner, "u2", 0, "text", at(31)));
    auto hidden = msg(kAlice, kAlice, "h", 15, "text", at(15));
    hidden->tag = "hidden-15";
    hidden->sn = 16;
    hidden->msg_opt = 1;
    db_.execSQL("COMMIT;", "test");
    store(hidden);

    // Unacknowledged messages are in neither part.
    std::vector<int> expected;
    for (const int sn : range(20, 10))
        expected.push_back(sn);
    for (const int sn : range(9, 5))
        expected.push_back(sn);
    // 16 appears once: the hidden duplicate number is not listed.
    EXPECT_EQ(snsOf(db_.select_Msg_FromSNtoLast(server_, kOwner, kAlice, 10, 5)), expected);
    // No older ones asked for: from the number on only.
    EXPECT_EQ(snsOf(db_.select_Msg_FromSNtoLast(server_, kOwner, kAlice, 10, 0)), range(20, 10));
    // A number above every stored one: that many of the newest acknowledged messages.
    EXPECT_EQ(snsOf(db_.select_Msg_FromSNtoLast(server_, kOwner, kAlice, 1000, 3)),
              (std::vector<int>{20, 19, 18}));
}

TEST_F(ChatDbMessageReads, BoundedWindowHoldsSomeNewerAndSomeOlderMessagesAroundTheNumber)
{
    db_.execSQL("BEGIN;", "test");
    for (int sn = 1; sn <= 20; ++sn)
        store(msg(kAlice, kAlice, "m" + std::to_string(sn), sn, "text", at(sn)));
    store(msg(kBob, kBob, "b", 11, "text", at(11)));
    store(msg(kAlice, kOwner, "u1", 0, "text", at(30)));
    auto hidden = msg(kAlice, kAlice, "hidden-12", 12, "text", at(12));
    hidden->tag = "hidden-12";
    hidden->msg_opt = 1;
    db_.execSQL("COMMIT;", "test");
    store(hidden);

    const struct
    {
        int sn, newer, older;
        std::vector<int> expected;
    } cases[] = {
        // The number and three newer, newest first, then three older; other chats, hidden and
        // unsent messages are in neither part.
        {10, 4, 3, {13, 12, 11, 10, 9, 8, 7}},
        // Fewer newer ones than asked for: up to the newest numbered message.
        {18, 5, 2, {20, 19, 18, 17, 16}},
        {1, 3, 5, {3, 2, 1}},
        // Only newer (a page towards the newest) or only older (a page towards the oldest).
        {15, 3, 0, {17, 16, 15}},
        {15, 1, 3, {15, 14, 13, 12}},
        // A number above every stored one.
        {1000, 3, 2, {20, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sn << " " << c.newer << " " << c.older);
        EXPECT_EQ(snsOf(db_.select_Msg_AroundSN(server_, kOwner, kAlice, c.sn, c.newer, c.older)),
                  c.expected);
    }
}

TEST_F(ChatDbMessageReads, DatesListEveryVisibleMessageOldestFirst)
{
    store(msg(kAlice, kAlice, "late", 3, "text", at(30)));
    store(msg(kAlice, kOwner, "unsent", 0, "text", at(20)));
    store(msg(kAlice, kAlice, "early", 1, "text", at(10)));
    store(msg(kAlice, kAlice, "tie", 2, "text", at(10)));
    auto hidden = msg(kAlice, kAlice, "hidden", 4, "text", at(15));
    hidden->msg_opt = 1;
    store(hidden);
    const auto dates = db_.select_Msg_Date(server_, kOwner, kAlice);
    EXPECT_EQ(snsOf(dates), (std::vector<int>{1, 2, 0, 3}));
    const auto first = records<TSQLite_Msg>(dates).at(0);
    EXPECT_EQ(first->time_send, at(10));
    // Only the number and the date are read.
    EXPECT_EQ(first->tag, "");
    EXPECT_EQ(first->peer_id, -1);
    // The statement lives for one call only; a second call prepares it again.
    EXPECT_EQ(db_.select_Msg_Date(server_, kOwner, kAlice)->Count(), 4);
}

class ChatDbSearch : public ChatDbMessages
{
protected:
    void SetUp() override
    {
        ChatDbMessages::SetUp();
        const auto add = [&](const std::string& aTag, int aKind, const std::string& aText,
                             const std::string& aFile = std::string(), int aPeer = kAlice, int aOpt = 0) {
            ++sn_;
            auto record = msg(aPeer, aPeer, aTag, sn_, aText, at(sn_));
            record->kind = aKind;
            record->file_name = aFile;
            record->msg_opt = aOpt;
            store(record);
        };
        add("report", 0, "the annual report is ready");
        add("reporting", 0, "reporting lines changed");
        add("cpp", 0, "we write c++ and C# here");
        add("question", 0, "what? really");
        add("quote", 0, "she said \"ship it\" loudly");
        add("logic", 0, "cats AND dogs, NOT birds");
        add("file-only", 4, "", "Quarterly_Budget.xlsx");
        add("image", 1, "the annual photo", "annual.png");
        add("hidden", 0, "annual secret", "", kAlice, 1);
        add("other-chat", 0, "annual report elsewhere", "", kBob);
        add("accent", 0, "Résumé attached");
    }

    std::vector<std::string> search(const std::vector<std::string>& aKeywords)
    {
        return tagsOf(db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words(aKeywords)));
    }

    int sn_ = 0;
};

TEST_F(ChatDbSearch, PlainWordsFindTextAndFileNamesOfTextMessagesOldestFirst)
{
    using Tags = std::vector<std::string>;
    struct Case
    {
        std::vector<std::string> keywords;
        Tags expected;
    };
    const Case cases[] = {
        {{"report"}, {"report", "reporting"}}, // the last word is a prefix
        {{"annual"}, {"report"}},              // not the image, the hidden one or the other chat
        {{"annual report"}, {"report"}},
        {{"annual", "rep"}, {"report"}}, // keywords joined into one phrase
        {{"report", "annual"}, {}},      // ... in their order
        {{"ready annual"}, {"report"}},  // words of one keyword in any order
        {{"quarterly"}, {"file-only"}},  // a kind-4 message by its file name
        {{"resume"}, {"accent"}},        // diacritics removed
        {{"REPORT"}, {"report", "reporting"}},
    };
    for (const Case& item : cases)
        EXPECT_EQ(search(item.keywords), item.expected) << testing::PrintToString(item.keywords);
}

TEST_F(ChatDbSearch, PunctuationAndQueryWordsAreSearchedAsText)
{
    using Tags = std::vector<std::string>;
    struct Case
    {
        std::string keyword;
        Tags expected;
    };
    // Each of these is a syntax error or an operator when pasted into the query as it stands.
    const Case cases[] = {
        // The tokenizer keeps "c" of "c++", and the last word is a prefix.
        {"c++", {"reporting", "cpp", "logic"}},
        {"what?", {"question"}},
        {"\"ship it\"", {"quote"}},
        {"\"", {}},
        {"AND", {"cpp", "logic"}},
        {"NOT birds", {"logic"}},
        {"cats OR", {}},
        {"(annual", {"report"}},
        {"annual)", {"report"}},
        {"-report", {"report", "reporting"}},
        {"report:", {"report", "reporting"}},
        {"NEAR(annual report)", {}},
        {"col:annual ^x", {}},
        {"*", {}},
    };
    for (const Case& item : cases) {
        std::vector<std::string> found;
        EXPECT_NO_THROW(found = search({item.keyword})) << item.keyword;
        EXPECT_EQ(found, item.expected) << item.keyword;
    }
}

TEST_F(ChatDbSearch, PlainWordsFindWhatTheBareQueryFinds)
{
    // For plain words the quoted expression means what the bare one means.
    const auto bare = [&](const std::string& aExpression) {
        std::vector<std::string> tags;
        sqlite3* raw = nullptr;
        const std::string file = folder_.base() + "4";
        EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        const std::string keyText = "x'" + kKey + "'";
        sqlite3_key(raw, keyText.data(), static_cast<int>(keyText.size()));
        sqlite3_stmt* statement = nullptr;
        const std::string sql =
            "SELECT m.tag FROM t_msg m JOIN t_msg_fts5 f ON f.rowid = m.id WHERE f.peer_id = 10 "
            "AND (m.msg_opt & 1) = 0 AND m.kind IN (0, 4) AND t_msg_fts5 MATCH ?1 "
            "ORDER BY m.time_send, m.sn;";
        EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_bind_text(statement, 1, aExpression.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW)
            tags.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close_v2(raw);
        return tags;
    };
    EXPECT_EQ(search({"annual", "rep"}), bare("annual + rep*"));
    EXPECT_EQ(search({"report"}), bare("report*"));
    EXPECT_EQ(search({"annual report"}), bare("annual report*"));
    EXPECT_EQ(search({"lines", "changed"}), bare("lines + changed*"));
    EXPECT_EQ(TSQLite_ChatDB::searchExpression(TStringList(std::vector<std::string>{"annual", "rep"})),
              "\"annual\" + \"rep\"*");
    EXPECT_EQ(TSQLite_ChatDB::searchExpression(TStringList(std::vector<std::string>{" say  \"hi\" "})),
              "\"say\" \"\"\"hi\"\"\"*");
}

TEST_F(ChatDbSearch, NoKeywordsGiveNoResultAndBlankOnesAnEmptyList)
{
    EXPECT_FALSE(db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, nullptr));
    EXPECT_FALSE(db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words({})));
    const auto blank = db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words({"  ", ""}));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->Count(), 0);
}

// A NUL byte ends the search text: what precedes it is searched, a text that begins with one
// searches for nothing; neither is an error.
TEST_F(ChatDbSearch, TextWithANulByteIsSearchedUpToIt)
{
    using namespace std::string_literals;
    EXPECT_EQ(search({"annual\0 garbage\""s}), (std::vector<std::string>{"report"}));
    EXPECT_EQ(search({"annual"s, "rep\0ort x"s}), (std::vector<std::string>{"report"}));
    const auto nothing = db_.select_Msg_SearchWithPeer(server_, kOwner, kAlice, words({"\0annual"s}));
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->Count(), 0);
}

// A read that fails on the way (here: another connection holds the file locked) finalizes its
// per-call statement with the result checked, and that failure is the one reported; the next
// call prepares afresh and works.
TEST_F(ChatDbSearch, PerCallStatementsReportTheirFinalizeAndWorkAgainAfterAFailedRead)
{
    ASSERT_EQ(search({"annual"}), (std::vector<std::string>{"report"}));
    ASSERT_EQ(snsOf(db_.select_Msg_Date(server_, kOwner, kAlice)).size(), 9u);
    {
        RawDb locker(folder_.base() + "4");
        locker.keyRaw(kKey);
        locker.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM t_calls; ");
        const std::string date = messageOf([&] { db_.select_Msg_Date(server_, kOwner, kAlice); });
        EXPECT_EQ(date.rfind("TSQLite_ChatDB::stmt_select_Msg_Date sqlite3_finalize(stmt_select_Msg_Date) -> "
                             "Code: database is locked",
                             0),
                  0u)
            << date;
        const std::string found = messageOf([&] { search({"annual"}); });
        EXPECT_EQ(found.rfind("TSQLite_ChatDB::select_Msg_SearchWithPeer "
                              "sqlite3_finalize(stmt_select_Msg_SearchWithPeer) -> Code: database is locked",
                              0),
                  0u)
            << found;
        locker.exec("ROLLBACK; ");
    }
    EXPECT_EQ(search({"annual"}), (std::vector<std::string>{"report"}));
    EXPECT_EQ(snsOf(db_.select_Msg_Date(server_, kOwner, kAlice)).size(), 9u);
}

} // namespace
