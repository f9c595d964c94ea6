// Loading through the database worker: the data set after sign-in, chat openings in the main
// window and in separate windows, further pages, the range towards a searched message, the send
// times, restored uploads and unsent messages.
#include "modelmanager_test_support.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace mm_test;

namespace {

class LoadTest : public ManagerFixture
{
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        signInWithPeople();
    }

    std::shared_ptr<MessageList> open(int aChat, bool aForWindow = false)
    {
        ModelManagerTestAccess::requestChat(*manager, aChat, aForWindow);
        settleChain();
        return ModelManagerTestAccess::list(*manager, aChat);
    }

    // Answers that ask again (the send times after an opening, the next page after a page) need
    // more than one round trip.
    void settleChain()
    {
        for (int round = 0; round < 4; ++round)
            settle();
    }

    static std::vector<int> serials(const std::shared_ptr<MessageList>& aList)
    {
        std::vector<int> out;
        for (int row = 0; row < aList->rowCount(); ++row)
            out.push_back(aList->getMessageAt(row)->sn());
        return out;
    }
};

} // namespace

TEST_F(LoadTest, ContactsAreListedOnceEachAndTheChatsLoadRebuildsTheForwardTargets)
{
    insertReceived(kBob, 1);
    loadData();
    EXPECT_EQ(manager->contacts()->rowCount(), 2);
    EXPECT_EQ(ModelManagerTestAccess::contacts(*manager).size(), 2);
    loadData();
    EXPECT_EQ(ModelManagerTestAccess::contactList(*manager)->rowCount(), 2);
    // Bob's chat, then Carol as a contact; Bob only once.
    auto forward = ModelManagerTestAccess::forwardList(*manager);
    ASSERT_EQ(forward->rowCount(), 2);
    EXPECT_EQ(forward->data(forward->index(0), ContactList::DBIDRole).toInt(), kBob);
    EXPECT_EQ(forward->data(forward->index(1), ContactList::DBIDRole).toInt(), kCarol);
}

TEST_F(LoadTest, ChatsSetTheUnreadTotalAndPushTheBadge)
{
    QSignalSpy unread(manager, &ModelManager::globalUnreadCounterChanged);
    loadData();
    ASSERT_EQ(unread.count(), 1);
    EXPECT_EQ(unread.at(0).at(0).toInt(), 0) << "an empty chat list still announces the total";

    insertReceived(kBob, 2);
    insertReceived(kCarol, 5);
    loadData();
    ASSERT_EQ(unread.count(), 2);
    EXPECT_EQ(unread.at(1).at(0).toInt(), 7);
    EXPECT_EQ(manager->contactChats()->rowCount(), 2);
    EXPECT_EQ(badge.counts, std::vector<int>{7});
    QAbstractItemModelTester tester(manager->contactChats(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);

    // A chat repeated in one load is counted again but listed once.
    auto repeated = std::make_shared<TObjectList<TObject*>>();
    for (int i = 0; i < 2; ++i) {
        auto* chat = new TSQLite_Chat();
        chat->db_id = kBob;
        chat->username = "bob";
        chat->name = "bob";
        chat->time_touch = nowUtc();
        chat->unread_cnt = 2;
        repeated->Add(chat);
    }
    emit worker->chatsLoadedFromDB(repeated);
    QCoreApplication::processEvents();
    EXPECT_EQ(unread.last().at(0).toInt(), 4);
    EXPECT_EQ(manager->contactChats()->rowCount(), 2);
}

TEST_F(LoadTest, CallsFindTheirPeerOrBecomeConferences)
{
    const std::tuple<int, int, std::string> calls[] = {
        {601, kBob, std::to_string(kOwner)},
        {602, kOwner, ""},
        {603, kOwner, std::to_string(kBob) + ", " + std::to_string(kCarol) + ", 4242"},
        {604, kOwner, std::to_string(kCarol)},
    };
    for (const auto& [req, src, dsts] : calls) {
        auto call = std::make_shared<TSQLite_Call>();
        call->req_id = req;
        call->src_id = src;
        call->dst_ids = dsts;
        call->time_start = nowUtc(600 - req);
        call->time_end = nowUtc();
        request([call](DBManager& w) { w.onInsertCallInDB(call); });
    }
    loadData();
    auto list = ModelManagerTestAccess::callList(*manager);
    ASSERT_EQ(list->rowCount(), 4);

    auto incoming = list->getCall(601);
    ASSERT_NE(incoming, nullptr);
    ASSERT_NE(incoming->sharedContact(), nullptr);
    EXPECT_EQ(incoming->sharedContact()->DBID(), kBob);
    EXPECT_FALSE(incoming->isPersonal());

    auto outgoing = list->getCall(604);
    ASSERT_NE(outgoing, nullptr);
    ASSERT_NE(outgoing->sharedContact(), nullptr);
    EXPECT_EQ(outgoing->sharedContact()->DBID(), kCarol) << "the owner's call goes to the first called";
    EXPECT_TRUE(outgoing->isPersonal());

    auto nobody = list->getCall(602);
    ASSERT_NE(nobody, nullptr);
    EXPECT_TRUE(nobody->contactList().isEmpty());

    auto conference = list->getCall(603);
    ASSERT_NE(conference, nullptr);
    ASSERT_NE(conference->sharedContact(), nullptr);
    EXPECT_EQ(conference->sharedContact()->name(), QStringLiteral("Conference call"));
    EXPECT_EQ(conference->sharedContact()->DBID(), -1);
    ASSERT_EQ(conference->contactList().size(), 2) << "the unknown DBID is left out";
    EXPECT_EQ(conference->contactList().at(0)->DBID(), kBob);
    EXPECT_EQ(conference->contactList().at(1)->DBID(), kCarol);
}

TEST_F(LoadTest, MainWindowOpeningOfAnEmptyChatAsksForNothingMore)
{
    loadData();
    QSignalSpy mainChanged(manager, &ModelManager::mainWindowChatContactChanged);
    QSignalSpy dates(manager, &ModelManager::loadMessagesDateTimeFromDB);
    auto list = open(kBob);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(mainChanged.count(), 1);
    EXPECT_EQ(mainChanged.at(0).at(0).value<const Contact*>()->DBID(), kBob);
    EXPECT_EQ(dates.count(), 0);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(manager->messages(), list.get());
    EXPECT_EQ(manager->mainWindowChatDBID(), kBob);
    EXPECT_NE(manager->messagesSelection(kBob), nullptr);
}

TEST_F(LoadTest, MainWindowOpeningShowsTheNewestPageAndClearsTheChatsUnread)
{
    insertReceived(kBob, 120);
    insertReceived(kCarol, 3);
    loadData();
    ASSERT_EQ(ModelManagerTestAccess::unread(*manager), 123);
    ModelManagerTestAccess::setUnread(*manager, 100);

    QSignalSpy dates(manager, &ModelManager::loadMessagesDateTimeFromDB);
    auto list = open(kBob);
    ASSERT_NE(list, nullptr);
    QAbstractItemModelTester tester(list.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(list->rowCount(), 50);
    EXPECT_EQ(list->getMessageAt(0)->sn(), 120)
        << "row 0 is the newest" << ::testing::PrintToString(serials(list));
    EXPECT_EQ(dates.count(), 1);
    EXPECT_EQ(ModelManagerTestAccess::chats(*manager).value(kBob)->unread(), 0);
    EXPECT_EQ(ModelManagerTestAccess::unread(*manager), 0) << "lowered by 120, never below 0";
    // The send-time maps are made on the pool.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ModelManagerTestAccess::positions(*manager).value(kBob).size() == 120; }, 30000))
        << "send times arrived";
    EXPECT_EQ(ModelManagerTestAccess::positions(*manager).value(kBob).value(120).position, 0);
    EXPECT_EQ(ModelManagerTestAccess::positions(*manager).value(kBob).value(1).position, 119);

    // A second answer for the same chat without an opening is ignored.
    clearLog();
    emit manager->loadChatFromDB(kBob);
    settle();
    EXPECT_TRUE(logged("ModelManager::onChatLoadedFromDB - Chat 7 not pending for any view, ignoring"));
}

TEST_F(LoadTest, SeparateWindowOpeningsReachTheWindowManagerAndAlwaysAskForSendTimes)
{
    insertReceived(kBob, 3);
    loadData();
    QSignalSpy dates(manager, &ModelManager::loadMessagesDateTimeFromDB);
    QSignalSpy mainChanged(manager, &ModelManager::mainWindowChatContactChanged);

    auto full = open(kBob, true);
    auto empty = open(kCarol, true);
    ASSERT_TRUE(full && empty);
    EXPECT_EQ(windows.ready, (QList<int>{kBob, kCarol}));
    EXPECT_EQ(windows.chats.at(0)->unread(), 0);
    EXPECT_EQ(full->rowCount(), 3);
    EXPECT_EQ(empty->rowCount(), 0);
    EXPECT_EQ(dates.count(), 2);
    EXPECT_EQ(mainChanged.count(), 0);
    EXPECT_EQ(manager->mainWindowChatDBID(), -1);
    EXPECT_EQ(ModelManagerTestAccess::unread(*manager), 0);
}

TEST_F(LoadTest, ScrollingBackLoadsTheNextPageAtTheRowCount)
{
    insertReceived(kBob, 120);
    loadData();
    auto list = open(kBob);
    ASSERT_EQ(list->rowCount(), 50);
    QSignalSpy pages(manager, &ModelManager::loadMessagesFromDB);

    list->fetchMore(QModelIndex());
    settleChain();
    ASSERT_GE(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(1).toInt(), 50);
    EXPECT_EQ(pages.at(0).at(2).toInt(), 50);
    EXPECT_EQ(list->rowCount(), 100);
    EXPECT_EQ(list->getMessageAt(99)->sn(), 21);

    list->fetchMore(QModelIndex());
    settleChain();
    EXPECT_EQ(list->rowCount(), 120);
    EXPECT_EQ(pages.last().at(2).toInt(), 120);
    EXPECT_EQ(serials(list).back(), 1);
}

TEST_F(LoadTest, PageAskedForBeforeAReopenIsDroppedAndTheChatStillPagesBack)
{
    insertReceived(kBob, 120);
    loadData();
    auto list = open(kBob);
    list->fetchMore(QModelIndex());
    settleChain();
    ASSERT_EQ(list->rowCount(), 100);
    ASSERT_TRUE(list->extraMessagesPending()) << "the last 20 wait beside the rows";

    // The reopening is asked for first; the view then moves the waiting page in, which asks for
    // the page at 120 rows. The reopened chat's answer arrives before that page.
    ModelManagerTestAccess::requestChat(*manager, kBob, false);
    list->fetchMore(QModelIndex());
    ASSERT_EQ(list->rowCount(), 120);
    settleChain();

    EXPECT_EQ(list->rowCount(), 50) << "the reopened chat shows its newest page";
    EXPECT_TRUE(list->canFetchMore(QModelIndex())) << "the empty page for 120 rows did not end the paging";
    QSignalSpy pages(manager, &ModelManager::loadMessagesFromDB);
    list->fetchMore(QModelIndex());
    settleChain();
    ASSERT_GE(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(2).toInt(), 50);
    EXPECT_EQ(list->rowCount(), 100);
}

TEST_F(LoadTest, RangeTowardsASearchedMessageAddsItsRowsAndFindsIt)
{
    insertReceived(kBob, 120);
    loadData();
    auto list = open(kBob);
    QSignalSpy found(manager, &ModelManager::findMessage);
    QSignalSpy pages(manager, &ModelManager::loadMessagesFromDB);

    ModelManagerTestAccess::requestRange(*manager, kBob, 30, 10);
    settleChain();
    EXPECT_EQ(list->rowCount(), 101) << "serials 20 to 120";
    const int row = list->indexOfSN(30);
    ASSERT_EQ(row, 90);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(0).toInt(), kBob);
    EXPECT_EQ(found.at(0).at(1).toInt(), row);
    EXPECT_TRUE(found.at(0).at(2).toBool());
    ASSERT_GE(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(2).toInt(), 101) << "the next page is asked for behind the range";
}

namespace {
std::vector<int> descending(int aFrom, int aTo)
{
    std::vector<int> out;
    for (int sn = aFrom; sn >= aTo; --sn)
        out.push_back(sn);
    return out;
}
} // namespace

TEST_F(LoadTest, AJumpFarFromTheRowsShowsABoundedWindowThatPagesToBothEndsWithEveryMessageOnce)
{
    insertReceived(kBob, 300);
    loadData();
    auto list = open(kBob);
    // The view scrolls back once: a page comes in and the one after it waits beside the rows.
    list->fetchMore(QModelIndex());
    settleChain();
    ASSERT_EQ(list->rowCount(), 100);
    ASSERT_TRUE(list->extraMessagesPending());

    // A jump to message 100, far below the rows. The view reaches the new end as soon as the
    // window's rows are in, before the page behind them is answered.
    bool jumped = false;
    QObject::connect(list.get(), &QAbstractItemModel::rowsInserted, list.get(), [&] {
        if (std::exchange(jumped, true))
            return;
        if (list->canFetchMore(QModelIndex()))
            list->fetchMore(QModelIndex());
    });
    QSignalSpy found(manager, &ModelManager::findMessage);
    ModelManagerTestAccess::requestRange(*manager, kBob, 100, 20);
    settleChain();
    ASSERT_TRUE(jumped);
    // The message, a page of newer ones and the range of older ones: not everything up to the
    // newest (a jump to the start of a long chat read all of it), and the page behind the window
    // loaded ahead by sequence number.
    ASSERT_TRUE(list->windowed());
    EXPECT_TRUE(list->hasNewerMessages());
    ASSERT_GE(list->rowCount(), 71);
    EXPECT_EQ(serials(list), descending(150, 150 - list->rowCount() + 1));
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(1).toInt(), list->indexOfSN(100));

    // Towards the oldest: every page once, down to message 1.
    for (int round = 0; round < 6 && list->canFetchMore(QModelIndex()); ++round) {
        list->fetchMore(QModelIndex());
        settleChain();
    }
    EXPECT_FALSE(list->canFetchMore(QModelIndex())) << "the page behind the oldest was empty";
    EXPECT_EQ(serials(list), descending(150, 1));

    // Towards the newest, as the view asks: one request at a time.
    QSignalSpy asked(list.get(), &MessageList::needsNewer);
    list->fetchNewer();
    list->fetchNewer();
    EXPECT_EQ(asked.count(), 1);
    settleChain();
    EXPECT_EQ(serials(list), descending(200, 1));
    for (int round = 0; round < 6 && list->hasNewerMessages(); ++round) {
        list->fetchNewer();
        settleChain();
    }
    EXPECT_FALSE(list->hasNewerMessages());
    EXPECT_EQ(serials(list), descending(300, 1));
    list->fetchNewer();
    EXPECT_EQ(asked.count(), 4) << "nothing asked once the newest message is in";
}

TEST_F(LoadTest, WhileAWindowIsShownArrivalsWaitForItsNewerPagesAndAnOwnMessageShowsTheNewest)
{
    insertReceived(kBob, 200);
    loadData();
    auto list = open(kBob);
    ModelManagerTestAccess::requestRange(*manager, kBob, 10, 5);
    settleChain();
    ASSERT_TRUE(list->hasNewerMessages());
    const int rows = list->rowCount();
    ASSERT_EQ(serials(list).front(), 60);

    // A message from Bob is stored but not put above a row it does not follow.
    auto arrival = std::make_shared<TMessageKELD_CHAT>();
    arrival->DbId = kBob;
    arrival->RealSrcID = kBob;
    arrival->DstID = kOwner;
    arrival->SN = 201;
    arrival->Tag = "tag-7-201";
    arrival->TimeSend = nowUtc();
    arrival->MsgUNI = "text 201";
    manager->receivedNewMessage(arrival);
    settleChain();
    EXPECT_EQ(list->rowCount(), rows);
    EXPECT_EQ(list->indexOfTag(QStringLiteral("tag-7-201")), -1);

    // Paging towards the newest brings it, once.
    for (int round = 0; round < 6 && list->hasNewerMessages(); ++round) {
        list->fetchNewer();
        settleChain();
    }
    ASSERT_FALSE(list->hasNewerMessages());
    EXPECT_EQ(list->indexOfTag(QStringLiteral("tag-7-201")), 0);
    EXPECT_EQ(serials(list), descending(201, 5));

    // The chat opened again and a jump far down, then the user writes: the list starts again from
    // the newest, the message on top and the older pages following by offset, each message once.
    list = open(kBob);
    ASSERT_FALSE(list->windowed());
    ModelManagerTestAccess::requestRange(*manager, kBob, 3, 1);
    settleChain();
    ASSERT_TRUE(list->hasNewerMessages());
    manager->sendNormMessageToChat(QStringLiteral("mine"), kBob, -1);
    settleChain();
    EXPECT_FALSE(list->windowed());
    ASSERT_GE(list->rowCount(), 1);
    EXPECT_EQ(list->getMessageAt(0)->msg(), QStringLiteral("mine"));
    for (int round = 0; round < 10 && list->canFetchMore(QModelIndex()); ++round) {
        list->fetchMore(QModelIndex());
        settleChain();
    }
    std::vector<int> expected = descending(201, 1);
    std::vector<int> shown = serials(list);
    ASSERT_FALSE(shown.empty());
    shown.erase(shown.begin()); // the own message, not numbered yet
    EXPECT_EQ(shown, expected);
}

TEST_F(LoadTest, TheNewestMessagesAskedForAfterAJumpReplaceTheWindowByTheNewestPage)
{
    insertReceived(kBob, 200);
    loadData();
    auto list = open(kBob);
    QSignalSpy needsUpdate(list.get(), &MessageList::needsUpdate);
    // Rows that reach the newest message stay as they are.
    manager->showNewestMessages(kBob);
    settleChain();
    EXPECT_EQ(needsUpdate.count(), 0);
    EXPECT_EQ(serials(list), descending(200, 151));

    ModelManagerTestAccess::requestRange(*manager, kBob, 10, 5);
    settleChain();
    ASSERT_TRUE(list->windowed());
    ASSERT_TRUE(list->hasNewerMessages());
    QSignalSpy newer(list.get(), &MessageList::hasNewerMessagesChanged);
    manager->showNewestMessages(kBob);
    settleChain();
    EXPECT_FALSE(list->windowed());
    EXPECT_FALSE(list->hasNewerMessages());
    EXPECT_GE(newer.count(), 1);
    EXPECT_EQ(serials(list), descending(200, 151)) << "the newest page, as when the chat opened";
    // The older pages follow by offset, each message once.
    for (int round = 0; round < 6 && list->canFetchMore(QModelIndex()); ++round) {
        list->fetchMore(QModelIndex());
        settleChain();
    }
    EXPECT_EQ(serials(list), descending(200, 1));

    manager->showNewestMessages(4242); // no list: a warning, nothing else
}

TEST_F(LoadTest, ARangeAnsweredAfterANewMessageLeavesNoGap)
{
    insertReceived(kBob, 80);
    loadData();
    auto list = open(kBob);
    ASSERT_EQ(list->rowCount(), 50);

    // The range is read before the new message is stored; the message is shown before the
    // range's answer arrives.
    ModelManagerTestAccess::requestRange(*manager, kBob, 10, 20);
    auto arrival = message(kBob, kBob, kOwner, 81, "tag-7-81", "text 81");
    arrival->time_send = nowUtc(100000 - 81);
    insert(arrival);
    list->addMessage(manager->messageFromSqliteMsgForChat(kBob, arrival, QString()));
    settleChain();

    std::vector<int> expected(81);
    for (int i = 0; i < 81; ++i)
        expected[static_cast<std::size_t>(i)] = 81 - i;
    EXPECT_EQ(serials(list), expected);
}

TEST_F(LoadTest, SendTimesGivePositionsFromTheNewestAndTheFirstMessageOfEachDay)
{
    const std::pair<int, const char*> stored[] = {{1, "2026-01-01 10:00:00.000"},
                                                  {2, "2026-01-01 18:00:00.000"},
                                                  {3, "2026-01-02 08:00:00.000"},
                                                  {4, "2026-01-02 09:00:00.000"}};
    for (const auto& [sn, time] : stored) {
        auto m = message(kBob, kBob, kOwner, sn, "day-" + std::to_string(sn), "x");
        m->time_send = time;
        insert(m);
    }
    loadData();
    open(kBob);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ModelManagerTestAccess::positions(*manager).value(kBob).size() == 4; }, 30000));
    const auto positions = ModelManagerTestAccess::positions(*manager).value(kBob);
    ASSERT_EQ(positions.size(), 4);
    EXPECT_EQ(positions.value(1).position, 3);
    EXPECT_EQ(positions.value(2).position, 2);
    EXPECT_EQ(positions.value(3).position, 1);
    EXPECT_EQ(positions.value(4).position, 0);
    EXPECT_EQ(positions.value(3).timeSend, QStringLiteral("2026-01-02 08:00:00.000"));
    const auto days = ModelManagerTestAccess::days(*manager).value(kBob);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days.value(QStringLiteral("2026-01-01")), 1);
    EXPECT_EQ(days.value(QStringLiteral("2026-01-02")), 3);
}

TEST_F(LoadTest, UploadUnderWayIsShownAgainWhenTheChatIsReopened)
{
    auto file = message(kBob, kOwner, kBob, 0, "upload-1", "", 4);
    file->file_name = "big.zip";
    insert(file);
    insertReceived(kBob, 2);
    loadData();
    ModelManagerTestAccess::uploadProgress(*manager).insert(QStringLiteral("upload-1"), 42.5);
    ModelManagerTestAccess::uploadProgress(*manager).insert(QStringLiteral("elsewhere"), 10.0);

    auto list = open(kBob);
    auto row = list->getMessageByTag(QStringLiteral("upload-1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->fileState(), Message::Uploading);
    EXPECT_DOUBLE_EQ(row->transferProgress(), 42.5);
    EXPECT_EQ(list->getMessageByTag(QStringLiteral("elsewhere")), nullptr);
}

TEST_F(LoadTest, UnsentMessagesAreSentAgainAsStored)
{
    insert(message(kBob, kOwner, kBob, 0, "unsent-1", "first"));
    insert(message(kCarol, kOwner, kCarol, 0, "unsent-2", "second"));
    insert(message(kBob, kOwner, kBob, 5, "sent-5", "acknowledged"));
    settle();
    QSignalSpy sent(manager, &ModelManager::sendMessage);
    manager->sendUnsentMessages();
    settle();
    ASSERT_EQ(sent.count(), 2);
    std::vector<std::string> tags;
    for (const auto& args : sent)
        tags.push_back(args.at(0).value<std::shared_ptr<TSQLite_Msg>>()->tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"unsent-1", "unsent-2"}));
}

TEST_F(LoadTest, DraftsWrittenBackReachTheChatList)
{
    insertReceived(kBob, 1);
    loadData();
    request([](DBManager& w) { w.onSaveDraft(kBob, "half a thought"); });
    settle();
    EXPECT_EQ(ModelManagerTestAccess::chats(*manager).value(kBob)->draft(), QStringLiteral("half a thought"));
}

// The views compare their text with the chat's draft: it is the one asked for before the
// worker answers, so a draft cleared right after it was stored is stored cleared.
TEST_F(LoadTest, ADraftIsTheChatsAsSoonAsItIsAskedForAndAClearedOneIsStoredCleared)
{
    insertReceived(kBob, 1);
    loadData();
    manager->saveDraft(kBob, "gone soon");
    EXPECT_EQ(ModelManagerTestAccess::chats(*manager).value(kBob)->draft(), QStringLiteral("gone soon"));
    manager->saveDraft(kBob, "");
    EXPECT_EQ(ModelManagerTestAccess::chats(*manager).value(kBob)->draft(), QString());
    settle();
    EXPECT_EQ(ModelManagerTestAccess::chats(*manager).value(kBob)->draft(), QString());
    // The worker's last word on the chat's draft, after writing it.
    std::vector<std::string> stored;
    for (const Answer& a : answers)
        if (a.signal == "draft" && a.chat == kBob)
            stored.push_back(a.text);
    EXPECT_EQ(stored, (std::vector<std::string>{"gone soon", ""}));
}

TEST_F(LoadTest, MessageListsAreMadeOnceAndAskedForByChat)
{
    EXPECT_EQ(manager->messagesForChat(kBob), nullptr);
    EXPECT_TRUE(logged("ModelManager::messagesForChat - No MessageList found for chat 7"));
    auto first = open(kBob);
    auto again = open(kBob);
    EXPECT_EQ(first, again);
    EXPECT_TRUE(logged("ModelManager::createMessageListForChat - MessageList already exists for chat 7"));
    EXPECT_TRUE(manager->isChatLoaded(kBob));
}
