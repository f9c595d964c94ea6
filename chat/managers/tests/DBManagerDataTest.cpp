// The data requests of a signed-in database worker on real chat files: answers, their order,
// what failures leave of them, edits and remote deletions, and the two blocking reads.
#include "dbmanager_test_support.h"
#include "managers/DatabaseQueueDrain.h"

#include "engine/TKELDAgentPrefPool.h"

#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace dbm_test;

// Serves both as the chat's id and as the id of the other person in it; contactsPool() stores it
// as "bob".
constexpr int kPeer = 7;

// A null list and an empty one both give an empty vector, so tests that care about the difference
// check isNull as well. The list may hold TSQLite_Msg records only, as the cast is used unchecked.
std::vector<int> serialsOf(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    std::vector<int> serials;
    if (!aList)
        return serials;
    for (int i = 0; i < aList->Count(); ++i)
        serials.push_back(dynamic_cast<TSQLite_Msg*>(aList->Get(i))->sn);
    return serials;
}

// Two known people: 7 is the peer of the test chat, 8 is used as the stranger whose edits and
// deletions are refused.
std::shared_ptr<TKELDAgentPrefPool> contactsPool()
{
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    const std::pair<int, const char*> people[] = {{7, "bob"}, {8, "carol"}};
    for (const auto& [id, name] : people) {
        auto pref = std::make_shared<TKELDAgentPref>();
        pref->SetDbId(id);
        pref->SetUser(name);
        pref->SetNameUNI(name);
        pool->Add(pref);
    }
    return pool;
}

// Starts each test signed in, with both contacts stored and no answers recorded, so that the
// signal lists compared in the tests hold only what the test itself caused.
class DBManagerData : public WorkerFixture
{
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        signIn();
        // A fatal failure in SetUp keeps the test body from running on a worker that is not signed
        // in.
        ASSERT_EQ(signalNames().back(), "dataLoadedFromDB");
        // Messages belong to chats with known contacts.
        request([](DBManager& w) { w.onInsertContactsInDB(contactsPool()); });
        // Waiting before the clear keeps late answers of the set-up out of the test's own list.
        settle();
        answers.clear();
    }

    void insert(const std::shared_ptr<TSQLite_Msg>& aMessage)
    {
        // The lambda holds its own shared pointer, because the worker runs the request after this
        // call may have returned.
        request([aMessage](DBManager& w) { w.onInsertMessageInDB(aMessage); });
    }

    // Two received messages, one sent and acknowledged, one sent and not acknowledged yet.
    void insertConversation()
    {
        insert(message(kPeer, kPeer, kOwner, 1, "tag-1", "hello there"));
        insert(message(kPeer, kPeer, kOwner, 2, "tag-2", "second"));
        insert(message(kPeer, kOwner, kPeer, 3, "tag-3", "my answer"));
        // Serial number 0 stands for a message the server has not acknowledged; such a message is
        // known by its tag alone.
        insert(message(kPeer, kOwner, kPeer, 0, "tag-4", "not sent yet"));
        settle();
    }
};

// Queues thirteen requests without waiting in between, then expects one answer for each in the
// same order, so answers[i] belongs to the i-th request.
TEST_F(DBManagerData, AnswersArriveInTheOrderOfTheRequests)
{
    insertConversation();
    auto keywords = std::make_shared<TStringList>();
    keywords->Add("hello");
    request([](DBManager& w) { w.onLoadChatFromDB(kPeer); });
    request([](DBManager& w) { w.onSaveDraft(kPeer, "half a thought"); });
    request([](DBManager& w) { w.onMarkMessageAsReadInDB(kPeer, kPeer, 2, nowUtc()); });
    request([](DBManager& w) { w.onUpdateMessageStatusInDB(kPeer, 3, "tag-3", 3, nowUtc(), nowUtc(), ""); });
    // The arguments are how many messages to return and how many of the newest to skip: of 3, 2,
    // 1, 0 the first two are passed over and 1, 0 remain.
    request([](DBManager& w) { w.onLoadMessagesFromDB(kPeer, 2, 2); });
    request([](DBManager& w) { w.onLoadMessagesDateTimeFromDB(kPeer); });
    request([keywords](DBManager& w) { w.onFindMessagesWithKeywordsInDB(kPeer, keywords); });
    request([](DBManager& w) { w.onLoadMessagesInRangeFromDB(kPeer, 2, 5, true); });
    request([](DBManager& w) { w.onLoadReplyMessageParent(kPeer, 1); });
    // A reply parent that does not exist still gets its answer, a null one, so the order of the
    // others is not shifted.
    request([](DBManager& w) { w.onLoadReplyMessageParent(kPeer, 77); });
    request([](DBManager& w) { w.onLoadUnsentMessagesFromDB(); });
    request([](DBManager& w) { w.onLoadUndeliveredMessagesTags(); });
    request([](DBManager& w) { w.onLoadUnreadSnFlags(); });
    settle();

    EXPECT_EQ(signalNames(), (std::vector<std::string>{"chat", "draft", "read", "status", "messages", "dates",
                                                       "search", "range", "replyParent", "replyParent",
                                                       "unsent", "undeliveredTags", "unreadFlags"}));
    ASSERT_EQ(answers.size(), 13u);
    EXPECT_EQ(answers[0].chat, kPeer);
    // Pages come as the chat database gives them: newest send time first (the unacknowledged
    // message was written first).
    EXPECT_EQ(serialsOf(answers[0].list), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(answers[1].text, "half a thought");
    EXPECT_EQ(answers[3].text, "tag-3");
    EXPECT_EQ(serialsOf(answers[4].list), (std::vector<int>{1, 0}))
        << "the two older ones past the newest two";
    // The dates cover all four messages, the unacknowledged one included.
    EXPECT_EQ(answers[5].count, 4);
    ASSERT_FALSE(answers[6].isNull);
    EXPECT_EQ(serialsOf(answers[6].list), std::vector<int>{1});
    ASSERT_FALSE(answers[8].isNull);
    EXPECT_EQ(answers[8].message->tag, "tag-1");
    EXPECT_TRUE(answers[9].isNull) << "no message has that serial number";
    // Only tag-4 has no serial number yet; the unsent list and the undelivered tags must both come
    // down to that one message.
    EXPECT_EQ(answers[10].count, 1);
    ASSERT_TRUE(answers[11].tags);
    ASSERT_EQ(answers[11].tags->Count(), 1);
    EXPECT_EQ(answers[11].tags->Get(0), "tag-4");
}

// Runs the requests against a broken database. The four reads of a chat answer with null lists and
// the draft is still reported; range, reply parent, unsent, tag, flag and synchronisation reads
// stay silent, as do status changes, edits and deletions.
TEST_F(DBManagerData, FailedReadsAnswerWithNullListsWhereTheCallerWaitsAndOtherwiseNotAtAll)
{
    insertConversation();
    request([](ProbedDBManager& w) { w.breakDatabase(); });
    clearLog();
    auto keywords = std::make_shared<TStringList>();
    keywords->Add("hello");
    request([](DBManager& w) { w.onLoadChatFromDB(kPeer); });
    request([](DBManager& w) { w.onLoadMessagesFromDB(kPeer, 10, 0); });
    request([](DBManager& w) { w.onLoadMessagesDateTimeFromDB(kPeer); });
    request([keywords](DBManager& w) { w.onFindMessagesWithKeywordsInDB(kPeer, keywords); });
    request([](DBManager& w) { w.onSaveDraft(kPeer, "kept"); });
    request([](DBManager& w) { w.onLoadMessagesInRangeFromDB(kPeer, 1, 5, false); });
    request([](DBManager& w) { w.onLoadReplyMessageParent(kPeer, 1); });
    request([](DBManager& w) { w.onLoadUnsentMessagesFromDB(); });
    request([](DBManager& w) { w.onLoadUndeliveredMessagesTags(); });
    request([](DBManager& w) { w.onLoadUnreadSnFlags(); });
    request([](DBManager& w) { w.onLoadSyncReqData(); });
    request([](DBManager& w) { w.onMarkMessageAsReadInDB(kPeer, kPeer, 2, nowUtc()); });
    request([](DBManager& w) { w.onUpdateMessageStatusInDB(kPeer, 3, "tag-3", 3, "", "", ""); });
    request([](DBManager& w) { w.onEditMessageInDB(kPeer, 1, "changed", kPeer); });
    request([](DBManager& w) { w.onMarkMessageAsRemotelyDeletedInDB(kPeer, 1, kPeer); });
    // The load of the whole set goes through all its steps even when each one fails, so the
    // closing signal still arrives.
    request([](DBManager& w) { w.onLoadDataFromDB(); });
    settle();

    EXPECT_EQ(signalNames(), (std::vector<std::string>{"chat", "messages", "dates", "search", "draft",
                                                       "contacts", "chats", "calls", "dataLoadedFromDB"}));
    for (const Answer& a : answers) {
        // These two signals carry no list, so there is no null to expect from them.
        if (a.signal != "draft" && a.signal != "dataLoadedFromDB") {
            EXPECT_TRUE(a.isNull) << a.signal;
        }
    }
    EXPECT_EQ(last("draft")->text, "kept");
    // The same number as after a successful load: the closing signal does not tell whether the
    // lists could be read.
    EXPECT_EQ(last("dataLoadedFromDB")->number, 1);
    EXPECT_TRUE(logged("error DBManager::onLoadChatFromDB Exception: "));
    EXPECT_TRUE(logged("DBManager::onLoadChatFromDB - Loaded: 0"));
    EXPECT_TRUE(logged("error DBManager::onSaveDraft Exception: "));
    EXPECT_TRUE(logged("error DBManager::onLoadSyncReqData Exception: "));
    EXPECT_TRUE(logged("DBManager::loadCallsFromDB - Loaded: 0"));
    EXPECT_EQ(readMessage(kPeer, 1), nullptr);
}

TEST_F(DBManagerData, WholeSetArrivesAsContactsChatsCallsThenDone)
{
    // The same two contacts were already stored in SetUp; the count of 2 below shows that storing
    // them again adds no rows.
    request([](DBManager& w) { w.onInsertContactsInDB(contactsPool()); });
    insert(message(kPeer, kPeer, kOwner, 1, "tag-1", "hi"));
    auto call = std::make_shared<TSQLite_Call>();
    call->req_id = 501;
    call->src_id = kPeer;
    call->dst_ids = "42";
    call->time_start = nowUtc(60);
    call->time_end = nowUtc();
    request([call](DBManager& w) { w.onInsertCallInDB(call); });
    request([](DBManager& w) { w.onLoadDataFromDB(); });
    settle();

    ASSERT_EQ(signalNames(), (std::vector<std::string>{"contacts", "chats", "calls", "dataLoadedFromDB"}));
    EXPECT_EQ(answers[0].count, 2);
    // Carol has no message, so she is counted as a contact but not as a chat.
    EXPECT_EQ(answers[1].count, 1) << "the contact with a message is a chat";
    EXPECT_EQ(answers[2].count, 1);
    EXPECT_EQ(answers[3].number, 1);
    EXPECT_TRUE(logged("DBManager::loadContactsFromDB - Loaded: 2"));
}

// Sent and received messages have separate highest serials: 4 comes from the owner's own messages,
// 9 from the peer's. The message with serial 0 shows up in the tags instead.
TEST_F(DBManagerData, SynchronisationDataHasTheHighestSerialsTheUnacknowledgedTagsAndTheUnreadFlags)
{
    insert(message(kPeer, kPeer, kOwner, 5, "r-5", "in"));
    insert(message(kPeer, kPeer, kOwner, 9, "r-9", "in"));
    insert(message(kPeer, kOwner, kPeer, 4, "s-4", "out"));
    insert(message(kPeer, kOwner, kPeer, 0, "u-1", "queued"));
    request([](DBManager& w) { w.onLoadSyncReqData(); });
    settle();
    ASSERT_EQ(signalNames(), std::vector<std::string>{"sync"});
    const Answer& sync = answers[0];
    EXPECT_EQ(sync.maxSent, 4);
    EXPECT_EQ(sync.maxReceived, 9);
    ASSERT_TRUE(sync.tags);
    ASSERT_EQ(sync.tags->Count(), 1);
    EXPECT_EQ(sync.tags->Get(0), "u-1");
    ASSERT_TRUE(sync.list);
    const std::vector<int> unread = serialsOf(sync.list);
    // Looks the serials up one by one, so the test depends neither on the order of the flags nor
    // on what else the list holds.
    EXPECT_NE(std::find(unread.begin(), unread.end(), 5), unread.end());
    EXPECT_NE(std::find(unread.begin(), unread.end(), 9), unread.end());
}

// Four edits are sent and two are answered: one from sender 8 is refused and one for serial 99
// finds no message. Both leave a log line instead of a signal.
TEST_F(DBManagerData, EditsApplyOnlyForTheAuthor)
{
    insert(message(kPeer, kPeer, kOwner, 1, "theirs", "original"));
    insert(message(kPeer, kOwner, kPeer, 2, "mine", "my original"));
    request([](DBManager& w) { w.onEditMessageInDB(kPeer, 1, "forged", 8); });        // not the author
    request([](DBManager& w) { w.onEditMessageInDB(kPeer, 1, "corrected", kPeer); }); // the author
    // The owner's edit of an own message is accepted like the peer's; what counts is that the
    // sender is the message's author.
    request([](DBManager& w) { w.onEditMessageInDB(kPeer, 2, "mine, edited elsewhere", kOwner); });
    request([](DBManager& w) { w.onEditMessageInDB(kPeer, 99, "nobody", kPeer); });
    settle();

    ASSERT_EQ(signalNames(), (std::vector<std::string>{"edited", "edited"}));
    EXPECT_EQ(answers[0].text, "theirs|corrected");
    // The same value that is then found in the stored msg_opt, the mark of an edited message.
    EXPECT_EQ(answers[0].number, 16);
    EXPECT_EQ(answers[1].text, "mine|mine, edited elsewhere");
    EXPECT_TRUE(logged("warning DBManager::onEditMessageInDB - Sender 8 is not the author 7"));
    EXPECT_TRUE(logged("DBManager::onEditMessageInDB - Missing message!"));
    // Reads the row back, since the signal alone would not prove that the text was written.
    auto stored = readMessage(kPeer, 1);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->msg, "corrected");
    EXPECT_EQ(stored->msg_opt, 16);
    EXPECT_EQ(stored->kind, 0);
}

// An edit replaces the text and marks the row edited; kind, flag and contents stay.
TEST_F(DBManagerData, EditOfEachKindChangesOnlyTheTextAndTheEditedBit)
{
    int sn = 20;
    // Each kind gets a serial of its own, 21 to 28, so no round meets the row of another.
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(kind);
        answers.clear();
        const int serial = ++sn;
        auto m = message(kPeer, kPeer, kOwner, serial, "e" + std::to_string(kind), "before", kind);
        // File, position and card columns are filled whatever the kind, so an edit that touched
        // any of them would show.
        m->file_name = "doc.pdf";
        m->geopos_lat = "45.1";
        m->vcard_body = "BEGIN:VCARD";
        insert(m);
        request([serial](DBManager& w) { w.onEditMessageInDB(kPeer, serial, "after", kPeer); });
        settle();
        ASSERT_EQ(signalNames(), std::vector<std::string>{"edited"});
        auto stored = readMessage(kPeer, serial);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->msg, "after");
        EXPECT_EQ(stored->kind, kind);
        // Compared as a whole and not by its bit, so any other option bit set by the edit would
        // fail the test.
        EXPECT_EQ(stored->msg_opt, 16);
        EXPECT_EQ(stored->msg_flag, 1);
        EXPECT_EQ(stored->file_name, "doc.pdf");
        EXPECT_EQ(stored->geopos_lat, "45.1");
        EXPECT_EQ(stored->vcard_body, "BEGIN:VCARD");
    }
}

// Each kind goes through two attempts on the same row: one by sender 8, which must leave it as it
// was, and one by the author, which must blank the text and the columns belonging to that kind.
TEST_F(DBManagerData, RemoteDeletionBlanksWhatEachKindStoresAndOnlyForTheAuthor)
{
    // The flags say which groups of columns must be empty after the deletion.
    struct Case
    {
        int kind;
        bool fileColumns;
        bool positionColumns;
        bool cardBody;
    };
    // Kinds 1 to 4 lose the file columns, 5 the position and 6 the card; 0 and 7 lose only their
    // text.
    const Case cases[] = {
        {0, false, false, false}, {1, true, false, false}, {2, true, false, false}, {3, true, false, false},
        {4, true, false, false},  {5, false, true, false}, {6, false, false, true}, {7, false, false, false},
    };
    int sn = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        answers.clear();
        ++sn;
        // Every row gets all three groups of contents. Comparing empty() with the flag then checks
        // both directions: the kind's own columns are blanked and the others survive. A kind 5
        // row, for instance, must lose geopos_lat but keep file_name.
        auto m = message(kPeer, kPeer, kOwner, sn, "k" + std::to_string(c.kind), "content", c.kind);
        m->file_name = "photo.jpg";
        m->file_uid = "uid-1";
        m->file_size = "1234";
        m->file_thumb = "thumb";
        m->file_upDate = nowUtc();
        m->geopos_lat = "45.1";
        m->geopos_long = "9.2";
        m->geopos_elev = "120";
        m->geopos_poslink = "https://maps.example";
        m->geopos_thumb = "map";
        m->vcard_body = "BEGIN:VCARD";
        insert(m);
        const int serial = sn;
        // The refused attempt has to come first, while there is still content that it could
        // damage.
        request([serial](DBManager& w) { w.onMarkMessageAsRemotelyDeletedInDB(kPeer, serial, 8); });
        settle();
        EXPECT_TRUE(answers.empty()) << "refused from another sender";
        EXPECT_EQ(readMessage(kPeer, serial)->msg, "content");

        request([serial](DBManager& w) { w.onMarkMessageAsRemotelyDeletedInDB(kPeer, serial, kPeer); });
        settle();
        ASSERT_EQ(signalNames(), std::vector<std::string>{"remotelyDeleted"});
        EXPECT_EQ(answers[0].number, 8);
        // The stored name may be gone by now, so the answer carries the one from before the
        // deletion.
        EXPECT_EQ(answers[0].text, m->tag + "|photo.jpg") << "the old file name, to find the local copy";

        auto stored = readMessage(kPeer, serial);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->msg, "");
        // Whatever it was before, the deleted message becomes a plain text message with an empty
        // text.
        EXPECT_EQ(stored->kind, 0);
        // Only this bit is tested; the other option bits are left open here.
        EXPECT_EQ(stored->msg_opt & 8, 8);
        EXPECT_EQ(stored->file_name.empty(), c.fileColumns);
        EXPECT_EQ(stored->file_uid.empty(), c.fileColumns);
        EXPECT_EQ(stored->file_thumb.empty(), c.fileColumns);
        EXPECT_EQ(stored->file_upDate.empty(), c.fileColumns);
        EXPECT_EQ(stored->geopos_lat.empty(), c.positionColumns);
        EXPECT_EQ(stored->geopos_poslink.empty(), c.positionColumns);
        EXPECT_EQ(stored->geopos_thumb.empty(), c.positionColumns);
        EXPECT_EQ(stored->vcard_body.empty(), c.cardBody);
    }
    EXPECT_TRUE(
        logged("warning DBManager::onMarkMessageAsRemotelyDeletedInDB - Sender 8 is not the author 7"));
}

// Reads through Qt::BlockingQueuedConnection: the caller waits while the worker runs the read on
// its own thread. Qt requires the caller to be on another thread, as the worker would otherwise
// wait for itself.
TEST_F(DBManagerData, BlockingReadsServeAnotherThreadAndAreNullWhenNotReadyOrMissing)
{
    request([](DBManager& w) { w.onInsertContactsInDB(contactsPool()); });
    insert(message(kPeer, kPeer, kOwner, 1, "tag-1", "hi"));
    settle();

    // From a thread of the pool, as well as from the test's own thread.
    QFuture<std::shared_ptr<TSQLite_Contact>> contact = QtConcurrent::run([this] {
        std::shared_ptr<TSQLite_Contact> result;
        ProbedDBManager* target = worker;
        // The result is written before invokeMethod returns, which is why a local variable can
        // receive it.
        QMetaObject::invokeMethod(
            target, [target] { return target->loadContactFromDB(8); }, Qt::BlockingQueuedConnection, &result);
        return result;
    });
    // result() waits for the pool thread, so no settle() is needed here.
    ASSERT_TRUE(contact.result());
    EXPECT_EQ(contact.result()->username, "carol");
    ASSERT_TRUE(readMessage(kPeer, 1));
    EXPECT_EQ(readMessage(kPeer, 1)->msg, "hi");
    EXPECT_EQ(readMessage(kPeer, 2), nullptr);

    // The new worker has not been signed in, and the reads must then give null and not fail.
    restartWorker(); // not open, no owner
    EXPECT_EQ(readMessage(kPeer, 1), nullptr);
    std::shared_ptr<TSQLite_Contact> none;
    ProbedDBManager* target = worker;
    QMetaObject::invokeMethod(
        target, [target] { return target->loadContactFromDB(8); }, Qt::BlockingQueuedConnection, &none);
    EXPECT_EQ(none, nullptr);
}

// The row is stored under the worker's own owner and server, whatever the record says. Deleting by
// tag and clearing the chat then take the messages out of what later loads return.
TEST_F(DBManagerData, InsertedRowsBelongToTheWorkersOwnerAndServerAndDeletionsHideThem)
{
    auto m = message(kPeer, kPeer, kOwner, 1, "tag-1", "hi");
    // Values that differ from the worker's own; if they were stored as given, readMessage() would
    // not find the row.
    m->server_id = 999;
    m->owner_id = 998;
    insert(m);
    insert(message(kPeer, kPeer, kOwner, 2, "tag-2", "two"));
    settle();
    ASSERT_TRUE(readMessage(kPeer, 1)) << "stored under the worker's owner and server";
    EXPECT_EQ(m->server_id, 999) << "the requester's record is not changed";

    // An empty list of tags must be harmless: it deletes nothing and gives no answer.
    request([](DBManager& w) { w.onDeleteMessagesFromDB(std::make_shared<TStringList>()); });
    request([](DBManager& w) {
        auto tags = std::make_shared<TStringList>();
        tags->Add("tag-1");
        w.onDeleteMessagesFromDB(tags);
    });
    request([](DBManager& w) { w.onLoadChatFromDB(kPeer); });
    request([](DBManager& w) { w.onClearChat(kPeer); });
    request([](DBManager& w) { w.onLoadChatFromDB(kPeer); });
    settle();
    // Deleting and clearing send no signal of their own, so the two chat loads are all that
    // arrives.
    ASSERT_EQ(signalNames(), (std::vector<std::string>{"chat", "chat"}));
    EXPECT_EQ(serialsOf(answers[0].list), std::vector<int>{2});
    // A cleared chat loads as an empty list; null is kept for reads that failed.
    EXPECT_FALSE(answers[1].isNull);
    EXPECT_EQ(answers[1].count, 0);
    EXPECT_TRUE(logged("DBManager::onLoadChatFromDB - Loaded: 0"));
}

// Inserts queued together are written together; a request queued after them sees every one, a
// message that cannot be stored costs only itself and is reported as before, and inserts still
// queued when the worker stops are written, not dropped.
TEST_F(DBManagerData, QueuedInsertsAreSeenByTheNextRequestAndABadOneCostsOnlyItself)
{
    constexpr int kBacklog = 2500; // more than one group
    for (int sn = 1; sn <= kBacklog; ++sn) {
        // A chat with no contact row breaks the table's foreign key.
        const int peer = sn == 1200 ? 999 : kPeer;
        insert(message(peer, peer, kOwner, sn, "tag-" + std::to_string(sn), "backlog " + std::to_string(sn)));
    }
    // Queued right behind the inserts, with no wait, so it meets whatever the worker has not
    // written yet.
    request([](DBManager& w) { w.onLoadMessagesFromDB(kPeer, kBacklog, 0); });
    insert(message(kPeer, kPeer, kOwner, kBacklog + 1, "tag-last", "after the read"));
    // The limit lies above the number of rows, so the count is that of the stored messages and not
    // of the limit.
    request([](DBManager& w) { w.onLoadMessagesFromDB(kPeer, kBacklog + 10, 0); });
    settle();
    ASSERT_EQ(signalNames(), (std::vector<std::string>{"messages", "messages"}));
    // 2500 inserts less the one that failed give 2499; the message inserted after the first read
    // brings the second count to 2500.
    EXPECT_EQ(answers[0].count, kBacklog - 1);
    EXPECT_EQ(answers[1].count, kBacklog);
    const auto serials = serialsOf(answers[1].list);
    EXPECT_EQ(std::count(serials.begin(), serials.end(), 1200), 0);
    EXPECT_EQ(serials.front(), kBacklog + 1);
    // Brings log lines still buffered into logStream before they are counted.
    spdlog::default_logger()->flush();
    const std::string log = logStream.str();
    std::size_t failures = 0;
    for (std::size_t at = log.find("DBManager::onInsertMessageInDB Exception: "); at != std::string::npos;
         at = log.find("DBManager::onInsertMessageInDB Exception: ", at + 1))
        ++failures;
    // One report for one bad message: the others of its group must neither fail with it nor be
    // reported.
    EXPECT_EQ(failures, 1u);

    insert(message(kPeer, kPeer, kOwner, kBacklog + 2, "tag-queued-1", "queued at the stop"));
    insert(message(kPeer, kPeer, kOwner, kBacklog + 3, "tag-queued-2", "queued at the stop"));
    // The worker has taken both; their group may still wait for its turn when the thread stops.
    QMetaObject::invokeMethod(
        worker, [] {}, Qt::BlockingQueuedConnection);
    // No settle() before this, so the two last messages can only be found later if stopping the
    // worker writes them.
    restartWorker();
    startUp();
    answers.clear();
    request([](DBManager& w) { w.onLoadMessagesFromDB(kPeer, 3, 0); });
    settle();
    ASSERT_EQ(signalNames(), std::vector<std::string>{"messages"});
    // The three newest rows, with both messages queued at the stop in front.
    EXPECT_EQ(serialsOf(answers[0].list), (std::vector<int>{kBacklog + 3, kBacklog + 2, kBacklog + 1}));
}

} // namespace

namespace {

// A drain watching the running worker, made on the worker's own thread (handed over through an
// atomic, so that the thread sanitizer sees the order too).
std::unique_ptr<DatabaseQueueDrain> drainOf(ProbedDBManager* aWorker)
{
    // Release and acquire order the construction on the worker's thread before the use on the
    // test's thread.
    std::atomic<DatabaseQueueDrain*> made{nullptr};
    QMetaObject::invokeMethod(
        aWorker, [&made, aWorker] { made.store(new DatabaseQueueDrain(aWorker), std::memory_order_release); },
        Qt::BlockingQueuedConnection);
    // The object made with new on the worker's thread passes to the caller here, who has to reset
    // it before the worker is replaced.
    return std::unique_ptr<DatabaseQueueDrain>(made.load(std::memory_order_acquire));
}

} // namespace

// Quitting with thousands of requests still queued: the thread ends only once the worker has taken
// them all, so every message is stored and a deletion queued behind them applies.
TEST_F(DBManagerData, QuitWithFourThousandQueuedMessagesStoresThemAll)
{
    auto drain = drainOf(worker);
    constexpr int count = 4000;
    for (int sn = 1; sn <= count; ++sn)
        insert(message(kPeer, kPeer, kOwner, sn, "tag-" + std::to_string(sn), "queued at quit"));
    // Queued last, so it can remove tag-1 only if the inserts before it have been carried out.
    request([](DBManager& w) {
        auto tags = std::make_shared<TStringList>();
        tags->Add("tag-1");
        w.onDeleteMessagesFromDB(tags);
    });
    // The limit is far above what the work should need, so the thread ends because the queue is
    // empty and not because time ran out.
    ASSERT_TRUE(drain->finish(thread.get(), std::chrono::seconds(120)));
    EXPECT_TRUE(thread->isFinished());
    drain.reset();
    restartWorker();
    startUp();
    answers.clear();
    request([](DBManager& w) { w.onLoadMessagesFromDB(kPeer, 2 * count, 0); });
    settle();
    ASSERT_EQ(signalNames(), std::vector<std::string>{"messages"});
    // 4000 messages less the deleted one; asking for 8000 keeps the limit from hiding a surplus.
    EXPECT_EQ(answers[0].count, count - 1);
    EXPECT_TRUE(readMessage(kPeer, count));
    EXPECT_FALSE(logged("not written"));
}

// The quit is bounded: a worker still busy at the limit drops what is left of its queue, and the
// log says how many requests were not written.
TEST_F(DBManagerData, AQuitPastTheLimitSaysHowManyRequestsWereNotWritten)
{
    auto drain = drainOf(worker);
    // The promise lets the test decide when the busy request ends; a shared_future can be copied
    // into the request, which a plain future cannot.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A request that keeps the worker busy past the limit, as a slow disk would.
    request([released](DBManager&) { released.wait(); });
    // All of these wait behind the busy request, so none can start before the limit and the number
    // in the log is exactly 100. The busy request itself is not counted, as it was already taken.
    for (int i = 0; i < 100; ++i)
        request([i](DBManager& w) { w.onSaveDraft(kPeer, "draft " + std::to_string(i)); });
    // The busy request ends only once the limit has passed.
    DatabaseQueueDrain* watched = drain.get();
    // Needs a thread of its own, because finish() holds the test's thread until the worker's
    // thread has ended.
    std::thread releaser([&release, watched] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The deadline of 60 seconds releases the worker even if dropping never begins, so a
        // failure ends the test and does not hang it.
        while (!watched->isDropping() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        release.set_value();
    });
    // The 200 ms are the limit the log line must name. The result is still true, since the thread
    // does end once the busy request is released.
    const bool ended = drain->finish(thread.get(), std::chrono::milliseconds(200), std::chrono::seconds(60));
    // Joined before the assertion: a failed ASSERT leaves the function, and destroying a
    // std::thread that is still joinable terminates the program.
    releaser.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(thread->isFinished());
    EXPECT_TRUE(logged("error Database: 100 requests queued at quit were not written within 200 ms"))
        << logStream.str();
    drain.reset();
}
