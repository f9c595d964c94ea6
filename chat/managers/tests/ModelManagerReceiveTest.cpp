// The model manager's receiving road, chat opening and read state, and peer upsert, over a real
// database worker on its own thread and real chat and cache database files. Chat messages,
// notices and sync records are decoded by the message catalogue from hand-written bodies. The
// shell's state manager, chat windows and sessions manager are small recording doubles.
#include "managers/DBManager.h"
#include "managers/FileTransferTypes.h"
#include "managers/ModelManager.h"
#include "managers/ShellServices.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "models/Call.h"
#include "models/CallList.h"
#include "models/ContactChatList.h"
#include "models/ContactList.h"
#include "models/MessageList.h"
#include "storage/ReadBadgeRepository.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_Record.h"

#include "dbmanager_test_support.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

using dbm_test::kOwner;

// Hands the tests the manager's inner containers as references, so a test can read them and also
// change them in place. It stands outside the unnamed namespace that holds the rest of the tests,
// because a class declared in there could not be named by a friend declaration elsewhere.
class ModelManagerTestAccess
{
public:
    static QHash<int, std::shared_ptr<ContactChat>>& chats(ModelManager& m) { return m.chatsByDBID; }
    static ContactChatList& chatList(ModelManager& m) { return *m.contactChatList; }
    static QHash<int, std::shared_ptr<Contact>>& contacts(ModelManager& m) { return m.contactsByDBID; }
    static QHash<int, std::shared_ptr<Contact>>& cache(ModelManager& m) { return m.contactCache; }
    static int& unread(ModelManager& m) { return m.globalUnreadCounter; }
    static QHash<int, QTimer*>& timers(ModelManager& m) { return m.readDelayTimers; }
    static QSet<QString>& downloads(ModelManager& m) { return m.pendingDownloads; }
    static QHash<int, bool>& pendingOpens(ModelManager& m) { return m.pendingChatOpens; }
    static QHash<int, QMap<int, MessagePosition>>& positions(ModelManager& m) { return m.messagePositions; }
    static QHash<int, QMap<QString, int>>& days(ModelManager& m) { return m.firstMessageOfDay; }
    static CallList& calls(ModelManager& m) { return *m.callList; }
    static void addMessageList(ModelManager& m, int aChat) { m.createMessageListForChat(aChat); }
    // Sets the number and the chat entry together, as the two describe one state. The entry is
    // looked up in chatsByDBID, so the chat must be inserted there first; for an unknown number
    // the contact becomes a null pointer.
    static void setMainChat(ModelManager& m, int aChat)
    {
        m.messagesChatDBID = aChat;
        m.mainWindowChatContact = m.chatsByDBID.value(aChat);
    }
    // Gives the group a member list and a list of those who could still join, both empty. The
    // second half of each pair stays null, and the accessors below read only the first half.
    static void addGroupLists(ModelManager& m, int aGroup)
    {
        auto members = std::make_shared<ContactList>(aGroup, nullptr);
        auto potential = std::make_shared<ContactList>(aGroup, nullptr);
        m.groupMembers.insert(aGroup, {members, nullptr});
        m.groupPotentialMembers.insert(aGroup, {potential, nullptr});
    }
    // The raw pointer stays valid after the copied pair is gone because the hash still holds the
    // list. For a group without lists the result is null, so addGroupLists must run first.
    static ContactList* members(ModelManager& m, int aGroup)
    {
        return m.groupMembers.value(aGroup).first.get();
    }
    static ContactList* potential(ModelManager& m, int aGroup)
    {
        return m.groupPotentialMembers.value(aGroup).first.get();
    }
    static ReadBadgeRepository* badges(ModelManager& m) { return m.readBadgeRepository; }
};

namespace {

// Answers as a logged-in owner. Tests flip the active flag to decide whether an arriving message
// counts as seen: with false a message in a loaded chat stays unread, with true the chat in the
// main window is read at once.
class StateDouble : public StateManagerKeldInterface
{
public:
    int personalDBID() const override { return kOwner; }
    Contact* currentUser() const override { return owner.get(); }
    QString currentUsername() const override { return QStringLiteral("alice"); }
    bool isEngineConnected() const override { return connected; }
    bool isAppActiveAndChatViewVisible() const override { return active; }
    void sendSearchReqMessage(QString, int, int) override {}

    std::shared_ptr<Contact> owner = std::make_shared<Contact>(kOwner, "Alice", "", "alice", 0, false, "", "",
                                                               false, false, 0, "", "", "");
    bool connected = true;
    bool active = true;
};

// The two sets are answers that a test prepares, the two lists are records of what the manager
// asked for. They outlive a single test and are emptied in the fixture's SetUp.
class WindowsDouble : public ChatWindowManagerInterface
{
public:
    bool hasChatWindow(int aChat) const override { return live.contains(aChat); }
    bool isChatWindowActive(int aChat) const override { return active.contains(aChat); }
    void activateChatWindow(int aChat) override { activated.append(aChat); }
    void closeAllChatWindows() override {}
    void onChatReadyForWindow(int aChat, std::shared_ptr<ContactChat>) override { ready.append(aChat); }

    QSet<int> live;
    QSet<int> active;
    QList<int> activated;
    QList<int> ready;
};

// Writes each call down as a line of text, so that one comparison of the vector checks the calls,
// their arguments and their order.
class SessionsDouble : public SessionsManagerInterface
{
public:
    void init(SessionsRepository* aRepository, int aOwner) override
    {
        calls.push_back("init " + std::to_string(aOwner) + (aRepository ? " repo" : " none"));
    }
    void updateSessions(QString aListIp, std::shared_ptr<TObjectList<msg_device_token*>>) override
    {
        calls.push_back("update " + aListIp.toStdString());
    }
    std::vector<std::string> calls;
};

// The worker, with a way to count rows of the file on its own thread.
class CountingDBManager : public DBManager
{
public:
    using DBManager::DBManager;
    // Has to run on the worker's thread, as it uses the worker's own database connection;
    // ReceiveTest::count takes it there with a blocking call.
    int count(const std::string& aSql) { return chatDatabase()->queryInt(aSql, "test count"); }
};

// What all tests of the process share. The worker is a plain pointer because it is not deleted
// here: it goes through deleteLater when its thread finishes.
struct World
{
    QTemporaryDir folder;
    std::unique_ptr<QThread> thread;
    CountingDBManager* worker = nullptr;
    StateDouble state;
    WindowsDouble windows;
    SessionsDouble sessions;
    std::ostringstream log;
};

// Made in the environment's SetUp, before the first test runs, and null until then, so no static
// initialiser may use it.
World* gWorld = nullptr;

class ReceiveEnvironment : public ::testing::Environment
{
public:
    // The order matters: folders and log first, then the doubles, then the worker on its running
    // thread, then the manager that is given the worker, and last the login and the opening of the
    // database.
    void SetUp() override
    {
        gWorld = new World;
        // Both variables are set before the application object and the manager exist, so that data
        // paths derived from them lead into the temporary folder and not into the real home of
        // whoever runs the tests.
        qputenv("XDG_DATA_HOME", (gWorld->folder.path() + "/data").toUtf8());
        qputenv("HOME", gWorld->folder.path().toUtf8());
        dbm_test::application();
        QCoreApplication::setApplicationName(QStringLiteral("modelmanager_receive_tests"));

        // The log goes into a string stream that the tests search. The lowest level lets all
        // messages through, and the pattern holds just level and text, so no time stamp gets in
        // the way of a comparison.
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(gWorld->log);
        auto logger = std::make_shared<spdlog::logger>("receive_test", sink);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);

        ShellServices::setStateManager(&gWorld->state);
        ShellServices::setSessionsManager(&gWorld->sessions);

        QDir().mkpath(gWorld->folder.path() + "/database");
        auto secrets = std::make_shared<dbm_test::MemorySecrets>();
        secrets->set("token", "server-token");
        secrets->set("cipher_token", dbm_test::kCipherToken);
        gWorld->thread = std::make_unique<QThread>();
        gWorld->worker =
            new CountingDBManager(secrets, (gWorld->folder.path() + "/database/user.sqlite").toStdString());
        // An object with a parent cannot be moved to another thread, so the worker is made without
        // one. From here on its queued calls run on the database thread.
        gWorld->worker->moveToThread(gWorld->thread.get());
        QObject::connect(gWorld->thread.get(), &QThread::finished, gWorld->worker, &QObject::deleteLater);
        gWorld->thread->start();

        ModelManager::init(gWorld->worker, &gWorld->windows);

        auto* w = gWorld->worker;
        const QString server = QString::fromStdString(dbm_test::kServerId);
        const QString address = QString::fromStdString(dbm_test::kServerAddress);
        // Each step blocks until the worker has finished it, so the steps cannot overtake one
        // another. The server is announced twice, once before the database is opened and once
        // after.
        run([&](DBManager& d) { d.onLogin(dbm_test::kServerAddress, dbm_test::kUser, dbm_test::kPassword); });
        run([&](DBManager& d) { d.onOwnerChanged(kOwner, dbm_test::kUser); });
        run([&](DBManager& d) { d.onUpdateCredentialsAfterLogin(dbm_test::kCipherToken); });
        run([&](DBManager& d) { d.onServerChanged(server, address, "+01:00"); });
        run([&](DBManager& d) { d.onOpen(true); });
        run([&](DBManager& d) { d.onServerChanged(server, address, "+01:00"); });
        // Stores the owner's own account in the worker, under the same number and user name that
        // were used for the login.
        run([&](DBManager& d) {
            auto account = std::make_shared<TKELDAgentPref>();
            account->SetDbId(kOwner);
            account->SetUser(dbm_test::kUser);
            d.onUpdateAccount(account);
        });
        (void)w;
    }

    void TearDown() override
    {
        // The database thread gives back its crypto state before it ends: the library would
        // otherwise free it only in the thread's exit handlers, which may run after the leak
        // check at process exit.
        run([](DBManager& d) {
            d.onClose();
            OPENSSL_thread_stop();
        });
        // quit only asks the thread's event loop to end; wait makes sure that it has ended, and
        // with it the work on the database files, before the folder is removed below.
        gWorld->thread->quit();
        gWorld->thread->wait();
        // Delivers what the worker still posted to objects of the main thread before its own
        // thread ended.
        QCoreApplication::sendPostedEvents();
        // The world itself stays (the managers' statics point into it until the process ends),
        // but its folder goes with the last test: each process left one in the system's tmp.
        gWorld->folder.remove();
    }

    // Runs the call on the worker's thread and returns when it is done. The call may therefore be
    // captured by reference. Used from the database thread itself it would wait for itself for
    // ever.
    template <typename F> static void run(F&& aCall)
    {
        CountingDBManager* target = gWorld->worker;
        QMetaObject::invokeMethod(
            target, [target, &aCall] { aCall(*target); }, Qt::BlockingQueuedConnection);
    }
};

// Registered while statics are initialised, so that it is known before the tests are started. The
// test library takes ownership of the object.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ReceiveEnvironment);

std::string b64(const std::string& aText)
{
    return QByteArray::fromStdString(aText).toBase64().toStdString();
}

// A chat message body as the server writes it: "name=value" pairs joined by "?", the names
// that end in UNI carrying base64 text.
struct Body
{
    // Sorted by name and with one value for each name. Setting a name again replaces the value,
    // which is how tests change a single default of chatBody, such as TimeSend or DstName.
    std::map<std::string, std::string> fields;
    Body& set(const std::string& aName, const std::string& aValue)
    {
        fields[aName] = aValue;
        return *this;
    }
    Body& set(const std::string& aName, int aValue) { return set(aName, std::to_string(aValue)); }
    // The padding of base64 is itself a separator, so it gets a marker in text(): "hello" becomes
    // "aGVsbG8=" here and travels as "aGVsbG8__U.U__".
    Body& uni(const std::string& aName, const std::string& aText) { return set(aName, b64(aText)); }
    // Separators inside a value travel as their markers.
    static std::string escaped(std::string aValue)
    {
        // No marker contains any of the six separators, so a later pass of the loop cannot damage
        // a marker put in by an earlier one, and the order of the table does not matter.
        static const std::pair<std::string, std::string> markers[] = {{"$", "__S.S__"}, {"\xA7", "__P.P__"},
                                                                      {"~", "__Z.Z__"}, {"\xA3", "__E.E__"},
                                                                      {"?", "__A.A__"}, {"=", "__U.U__"}};
        for (const auto& [separator, marker] : markers) {
            // The search goes on behind the inserted marker and not at its start, so every round
            // moves forward through the value.
            for (std::size_t at = aValue.find(separator); at != std::string::npos;
                 at = aValue.find(separator, at + marker.size()))
                aValue.replace(at, separator.size(), marker);
        }
        return aValue;
    }
    // Joins the pairs in the order of their names, whatever order they were set in: SN 5 and Tag
    // "x" give "SN=5?Tag=x". Only values are escaped, so names must be free of separators.
    std::string text() const
    {
        std::string out;
        for (const auto& [name, value] : fields)
            out += (out.empty() ? "" : "?") + name + "=" + escaped(value);
        return out;
    }
};

// The default for all messages and notices. Tests that depend on the order of times or on the day
// of a message set their own TimeSend.
const std::string kTime = "2026-12-20 10:00:00.000";

// A message from aSrc to aDst, which is the owner, a contact or a group. Number 0 means not
// numbered yet. Kinds used below are 0 for text, 4 for a file, 6 for a contact card, 10 to take a
// message back, 11 to edit one, and 20 to 26 for group events. The name DstName carries base64
// too, although it lacks the UNI ending.
Body chatBody(int aSrc, int aDst, int aSn, const std::string& aTag, int aKind = 0,
              const std::string& aText = "hello")
{
    Body b;
    b.set("DbId", aSrc).set("RealSrcID", aSrc).set("DstID", aDst).set("SN", aSn).set("Tag", aTag);
    b.set("Kind", aKind).set("Flag", 1).set("TimeSend", kTime).set("SrcUser", "user" + std::to_string(aSrc));
    b.uni("SrcNameUNI", "Name " + std::to_string(aSrc)).uni("DstName", "Dest " + std::to_string(aDst));
    b.uni("MsgUNI", aText);
    return b;
}

// Goes through the real decoder, so a test covers the reading of the body as well as what the
// manager does with it.
std::shared_ptr<TMessageKELD_CHAT> chat(const Body& aBody)
{
    return std::make_shared<TMessageKELD_CHAT>(aBody.text());
}

using A = ModelManagerTestAccess;

class ReceiveTest : public ::testing::Test
{
protected:
    // The manager, its database file and the doubles serve the whole process. Whatever an earlier
    // test left in the manager, in the flags and records of the doubles and in the log is reset
    // here, so tests can count from zero.
    void SetUp() override
    {
        mm = ModelManager::getInstance();
        ASSERT_NE(mm, nullptr);
        mm->clearData();
        gWorld->state.active = true;
        gWorld->state.connected = true;
        gWorld->windows.live.clear();
        gWorld->windows.active.clear();
        gWorld->windows.activated.clear();
        gWorld->windows.ready.clear();
        // Empties the stored read receipts by fetching them; one left over would be sent by the
        // next test that calls sendUnsentReadBadge and spoil its count.
        A::badges(*mm)->getAllAndDeleteReadBadge();
        clearLog();
    }

    // Prints what was logged since the last clearLog, and only for a failed test, so passing runs
    // stay quiet.
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "--- log ---\n" << gWorld->log.str();
    }

    // Waits until the database thread has handled everything queued so far, and its answers.
    void settle()
    {
        // Lets the manager's own postponed calls run first, since they may queue work for the
        // worker that the rounds below have to cover.
        QCoreApplication::sendPostedEvents();
        // Twice: inserts queued together are written by a call the worker queues behind them.
        for (int round = 0; round < 2; ++round)
            ReceiveEnvironment::run([](DBManager&) {});
        // Brings the worker's answers to the manager. If handling an answer sends a new request to
        // the worker, that request is not covered any more, which is why some tests settle twice
        // or more.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Settles first, so rows still queued are written before they are counted. The result starts
    // at -1, which no count gives, so a call that did not run cannot pass for an empty table.
    int count(const std::string& aSql)
    {
        settle();
        int result = -1;
        CountingDBManager* w = gWorld->worker;
        QMetaObject::invokeMethod(
            w, [w, &aSql] { return w->count(aSql); }, Qt::BlockingQueuedConnection, &result);
        return result;
    }
    // Counts over all chats. The tag is put into the statement as it is and must not contain a
    // single quote.
    int rowsWithTag(const std::string& aTag)
    {
        return count("SELECT COUNT(*) FROM t_msg WHERE tag='" + aTag + "'");
    }
    // Gives 1 when the contact has a row that also meets the condition, and 0 otherwise. The
    // default condition "1" is true for every row, so it asks for mere existence.
    int contactRows(int aDBID, const std::string& aWhere = "1")
    {
        return count("SELECT COUNT(*) FROM t_contacts WHERE db_id=" + std::to_string(aDBID) + " AND " +
                     aWhere);
    }
    std::string msgText(int aChat, int aSn)
    {
        settle();
        std::shared_ptr<TSQLite_Msg> record;
        CountingDBManager* w = gWorld->worker;
        QMetaObject::invokeMethod(
            w, [w, aChat, aSn] { return w->loadMessageWithSN(aChat, aSn); }, Qt::BlockingQueuedConnection,
            &record);
        return record ? record->msg : "<none>";
    }

    // A known one-to-one contact with a chat entry.
    std::shared_ptr<ContactChat> knownContact(int aDBID, bool aGroup = false)
    {
        // Prepares the contact in all the places where the manager looks: a row in the database,
        // the contacts hash, the chat entries and the chat list. A contact missing from one of
        // them would take the road of a stranger.
        auto pool = std::make_shared<TKELDAgentPrefPool>();
        auto pref = std::make_shared<TKELDAgentPref>();
        pref->SetDbId(aDBID);
        pref->SetUser("user" + std::to_string(aDBID));
        pref->SetNameUNI("Name " + std::to_string(aDBID));
        pref->SetUserGroup(aGroup ? 1 : 0);
        pool->Add(pref);
        // Emits the manager's own signal, so the row is written by the same connection to the
        // worker that the manager uses itself.
        emit mm->insertContactsInDB(pool);
        auto contact = std::make_shared<Contact>(aDBID, QString("Name %1").arg(aDBID), "", "", 0, aGroup, "",
                                                 "", false, false, 0, "", "", "");
        A::contacts(*mm).insert(aDBID, contact);
        auto entry = std::make_shared<ContactChat>(contact);
        A::chats(*mm).insert(aDBID, entry);
        A::chatList(*mm).addContactChats({entry});
        // Waits for the contact's row, so that the messages a test sends next meet a contact that
        // is already stored.
        settle();
        return entry;
    }

    // The chat loaded and shown in the main window, with the application active.
    void showInMainWindow(int aChat)
    {
        // Goes round openChat: the list is made and the chat is set as the main one directly,
        // without asking the worker for a page. knownContact must come first, since setMainChat
        // looks up the chat's entry.
        A::addMessageList(*mm, aChat);
        A::setMainChat(*mm, aChat);
    }

    // Finds the text anywhere in the log since the last clearLog, so it tells that something was
    // logged but not how often.
    bool logged(const std::string& aText) { return gWorld->log.str().find(aText) != std::string::npos; }
    void clearLog() { gWorld->log.str({}); }

    ModelManager* mm = nullptr;
};

// --- Receiving ---

TEST_F(ReceiveTest, AMessageWithoutAuthorIsIgnored)
{
    // Made before the calls, so it would count any insert request, even one that never led to a
    // row.
    QSignalSpy stored(mm, &ModelManager::insertMessageInDB);
    mm->receivedNewMessage(chat(chatBody(-1, kOwner, 5, "t-noauthor")));
    mm->receivedNewMessage(nullptr);
    EXPECT_EQ(stored.count(), 0);
    EXPECT_EQ(rowsWithTag("t-noauthor"), 0);
    EXPECT_TRUE(A::chats(*mm).isEmpty());
}

// No knownContact here: number 501 is met for the first time in the message, and the contact is
// built from the message's own fields. The user name checked in the row is the "user501" that
// chatBody puts into SrcUser.
TEST_F(ReceiveTest, AStrangersFirstMessageInsertsTheContactAndAnEliminatedChat)
{
    QSignalSpy counter(mm, &ModelManager::globalUnreadCounterChanged);
    mm->receivedNewMessage(chat(chatBody(501, kOwner, 1, "t-stranger")));
    EXPECT_EQ(rowsWithTag("t-stranger"), 1);
    EXPECT_EQ(contactRows(501, "user_group=0 AND username='user501'"), 1);
    auto entry = A::chats(*mm).value(501);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEliminated());
    EXPECT_TRUE(A::chatList(*mm).getContactChat(501));
    EXPECT_TRUE(logged("ModelManager::receivedNewMessage - New chat from not-preferred contact"));
}

// Neither 511 nor 9511 is known, and the destination is not the owner. Such a destination is taken
// for a group, so two contacts are stored, the author as a person and the destination as a group,
// and the message is filed under the group.
TEST_F(ReceiveTest, GroupTrafficInsertsAnUnknownMemberAndANewGroup)
{
    mm->receivedNewMessage(chat(chatBody(511, 9511, 1, "t-newgroup")));
    EXPECT_EQ(contactRows(511, "user_group=0"), 1);
    EXPECT_EQ(contactRows(9511, "user_group=1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE tag='t-newgroup' AND peer_id=9511"), 1);
}

// 521 is stored as a person at first. A message from 522 to 521 that does not involve the owner
// can only be group traffic, so the known contact is turned into a group in memory and in its row.
TEST_F(ReceiveTest, AContactReceivingGroupTrafficTurnsGroup)
{
    auto entry = knownContact(521);
    knownContact(522);
    mm->receivedNewMessage(chat(chatBody(522, 521, 1, "t-turn")));
    EXPECT_TRUE(A::contacts(*mm).value(521)->isGroup());
    EXPECT_EQ(contactRows(521, "user_group=1"), 1);
}

TEST_F(ReceiveTest, ARepeatedTagAddsNoRowInTheListOrTheFile)
{
    knownContact(531);
    showInMainWindow(531);
    gWorld->state.active = false; // loaded but not visible
    mm->receivedNewMessage(chat(chatBody(531, kOwner, 0, "t-repeat")));
    // The same tag again, now with number 7 and flag 3. It must be merged into the row already
    // there: the number goes from 0 to 7, and bit 2 joins bit 1, which gives 3.
    auto second = chatBody(531, kOwner, 7, "t-repeat");
    second.set("Flag", 3);
    mm->receivedNewMessage(chat(second));
    auto* list = mm->messagesForChat(531);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowCount(), 1);
    auto message = list->getMessageByTag("t-repeat");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->sn(), 7);
    EXPECT_EQ(message->flagBits() & 3, 3);
    EXPECT_EQ(rowsWithTag("t-repeat"), 1);
}

TEST_F(ReceiveTest, InAVisibleChatOneReceiptAndOneReadMarkAndThePendingDelayCancelled)
{
    knownContact(541);
    showInMainWindow(541);
    mm->receivedNewMessage(chat(chatBody(541, kOwner, 1, "t-first")));
    // The activation starts the delay after which the chat counts as read. The next message has to
    // arrive while that delay is still running.
    mm->chatActivated(541);
    ASSERT_TRUE(A::timers(*mm).contains(541));

    // The spies are made after the first message, so they count only what the second one causes.
    QSignalSpy receipts(mm, &ModelManager::sendReadMessage);
    QSignalSpy marks(mm, &ModelManager::markMessageAsReadInDB);
    QSignalSpy counter(mm, &ModelManager::globalUnreadCounterChanged);
    mm->receivedNewMessage(chat(chatBody(541, kOwner, 2, "t-visible")));
    // The receipt carries the chat, the tag, the message's number and the flag 4, which is the
    // read bit.
    ASSERT_EQ(receipts.count(), 1);
    EXPECT_EQ(receipts.at(0).at(0).toInt(), 541);
    EXPECT_EQ(receipts.at(0).at(1).toString(), "t-visible");
    EXPECT_EQ(receipts.at(0).at(2).toInt(), 2);
    EXPECT_EQ(receipts.at(0).at(3).toInt(), 4);
    EXPECT_EQ(marks.count(), 1);
    // The arrival has read the chat already, so the waiting timer is removed; left in place it
    // would send a second receipt for the same reading.
    EXPECT_FALSE(A::timers(*mm).contains(541));
    EXPECT_EQ(A::chats(*mm).value(541)->unread(), 0);
    // Nothing more comes from the cancelled delay. A cancelled timer leaves no event to wait
    // for: the wait outlasts the read delay, and a busy machine can only hide a fault here.
    EXPECT_FALSE(receipts.wait(1200));
}

TEST_F(ReceiveTest, InAnUnloadedChatTheUnreadCountsGoUp)
{
    knownContact(551);
    QSignalSpy counter(mm, &ModelManager::globalUnreadCounterChanged);
    QSignalSpy receipts(mm, &ModelManager::sendReadMessage);
    mm->receivedNewMessage(chat(chatBody(551, kOwner, 1, "t-u1")));
    mm->receivedNewMessage(chat(chatBody(551, kOwner, 2, "t-u2")));
    EXPECT_EQ(A::chats(*mm).value(551)->unread(), 2);
    EXPECT_EQ(A::unread(*mm), 2);
    // The total's first change in a turn of the event loop is announced at once, the later ones
    // once after the turn, with the total then.
    ASSERT_EQ(counter.count(), 1);
    EXPECT_EQ(counter.at(0).at(0).toInt(), 1);
    // Delivers only the queued calls addressed to the manager, where the held-back announcement
    // waits. That stands for the end of the turn without running the whole event loop.
    QCoreApplication::sendPostedEvents(mm, QEvent::MetaCall);
    ASSERT_EQ(counter.count(), 2);
    EXPECT_EQ(counter.at(1).at(0).toInt(), 2);
    mm->receivedNewMessage(chat(chatBody(551, kOwner, 3, "t-u3")));
    ASSERT_EQ(counter.count(), 3) << "a new turn announces at once";
    EXPECT_EQ(counter.at(2).at(0).toInt(), 3);
    EXPECT_EQ(receipts.count(), 0);
}

// The author is the owner, so the chat is that of the destination, 561. Having written there, the
// owner has seen the two earlier messages, and their count of 2 goes to 0. This device sends no
// receipt for it.
TEST_F(ReceiveTest, TheOwnersMessageFromAnotherDeviceIsReadAtOnceWithoutReceipt)
{
    knownContact(561);
    mm->receivedNewMessage(chat(chatBody(561, kOwner, 1, "t-in1")));
    mm->receivedNewMessage(chat(chatBody(561, kOwner, 2, "t-in2")));
    ASSERT_EQ(A::unread(*mm), 2);
    QSignalSpy receipts(mm, &ModelManager::sendReadMessage);
    mm->receivedNewMessage(chat(chatBody(kOwner, 561, 3, "t-own")));
    EXPECT_EQ(receipts.count(), 0);
    EXPECT_EQ(A::chats(*mm).value(561)->unread(), 0);
    EXPECT_EQ(A::unread(*mm), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE tag='t-own' AND peer_id=561"), 1);
}

// The unread total is the sum of what the chat entries count, whatever changed an entry's count:
// messages arriving in a chat without an entry yet, the owner writing in the chat from here, the
// chat cleared or deleted.
TEST_F(ReceiveTest, TheUnreadTotalFollowsTheChatEntries)
{
    // Adds up the entries afresh at each call, so it is a reckoning independent of the counter
    // that the manager keeps and changes step by step.
    const auto entriesTotal = [this] {
        int total = 0;
        for (const auto& entry : A::chats(*mm))
            total += entry->unread();
        return total;
    };
    // One way in which an entry's count can change, with the count expected afterwards. -1 means
    // that no entry, or only an empty one, may be left.
    struct Case
    {
        const char* what;
        int dbid;
        std::function<void(int)> act;
        int unreadAfter; // of the chat's entry
    };
    // Chats of earlier cases keep their counts, so the sum is not zero between cases. The first
    // leaves 2 unread; in the second the total rises to 4 with the two arrivals and falls back to
    // 2 when the owner writes.
    const std::vector<Case> cases = {
        {"messages arriving", 581, [](int) {}, 2},
        {"the owner writing from here", 582,
         [this](int aDbid) { mm->sendNormMessageToChat(QStringLiteral("on my way"), aDbid, -1); }, 0},
        {"the chat cleared", 583, [this](int aDbid) { mm->clearChat(aDbid); }, 0},
        {"the chat deleted", 584, [this](int aDbid) { mm->deleteChat(aDbid); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A contact without a chat entry yet: its first message makes one.
        knownContact(c.dbid);
        // The entry is held by the hash and by the list, and it has to leave both for the next
        // message to find a contact without a chat.
        A::chats(*mm).remove(c.dbid);
        A::chatList(*mm).removeContactChat(c.dbid);
        const std::string tag = "t-total-" + std::to_string(c.dbid);
        mm->receivedNewMessage(chat(chatBody(c.dbid, kOwner, 1, tag + "a")));
        mm->receivedNewMessage(chat(chatBody(c.dbid, kOwner, 2, tag + "b")));
        settle();
        ASSERT_TRUE(A::chats(*mm).value(c.dbid));
        ASSERT_EQ(A::chats(*mm).value(c.dbid)->unread(), 2);
        EXPECT_EQ(A::unread(*mm), entriesTotal());

        c.act(c.dbid);
        settle();
        if (c.unreadAfter >= 0) {
            EXPECT_EQ(A::chats(*mm).value(c.dbid)->unread(), c.unreadAfter);
        } else {
            // The chat's entry is gone; a contact keeps one without messages for the search.
            const auto left = A::chats(*mm).value(c.dbid);
            EXPECT_TRUE(!left || (left->unread() == 0 && left->time().isEmpty()));
        }
        EXPECT_EQ(A::unread(*mm), entriesTotal());
    }
}

TEST_F(ReceiveTest, AttachmentsGetFreeNamesAndDownloadsOnlyWithFileIdAndName)
{
    knownContact(571);
    QSignalSpy downloads(mm, &ModelManager::downloadRequested);
    // Builds a file message in which the id and the name can each be empty; the cases below leave
    // out one at a time.
    auto withFile = [](const std::string& aTag, const std::string& aUid, const std::string& aName) {
        auto b = chatBody(571, kOwner, 1, aTag, 4, "");
        b.set("File_uid", aUid).uni("File_nameUNI", aName).set("File_size", 12).set("File_date", kTime);
        return chat(b);
    };
    // A file of that name already lies in the chat's folder.
    const QString taken =
        QString::fromStdString(mm->getUniqueFilePath(withFile("t-f0", "uid-0", "report.pdf")));
    ASSERT_FALSE(taken.isEmpty());
    {
        QFile existing(taken);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    // The name is taken on disk, so the first download has to get another one. The second must
    // differ from the first as well, although no file of the first exists yet.
    mm->receivedNewMessage(withFile("t-f1", "uid-1", "report.pdf"));
    mm->receivedNewMessage(withFile("t-f2", "uid-2", "report.pdf"));
    mm->receivedNewMessage(withFile("t-f3", "", "report.pdf"));
    mm->receivedNewMessage(withFile("t-f4", "uid-4", ""));
    // Two out of four: the message without an id and the one without a name start nothing. In the
    // signal, argument 3 is the path to save to and argument 4 the file's id.
    ASSERT_EQ(downloads.count(), 2);
    const QString first = downloads.at(0).at(3).toString();
    const QString second = downloads.at(1).at(3).toString();
    EXPECT_NE(first, taken);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("report")) << first.toStdString();
    EXPECT_EQ(QFileInfo(first).dir(), QFileInfo(taken).dir());
    EXPECT_EQ(downloads.at(1).at(4).toString(), "uid-2");
    EXPECT_NE(first, second) << "two downloads under way never share a name";
    EXPECT_EQ(QFileInfo(second).dir(), QFileInfo(taken).dir());
    EXPECT_TRUE(A::downloads(*mm).contains("t-f1"));
    EXPECT_FALSE(A::downloads(*mm).contains("t-f3"));
    EXPECT_FALSE(A::downloads(*mm).contains("t-f4"));
    // The row keeps the name that was chosen for the download, not the one the sender gave;
    // otherwise the chat would later point to the file of another message.
    const std::string secondName = QFileInfo(second).fileName().toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE tag='t-f2' AND file_name='" + secondName + "'"), 1);
    // Without a download the messages are still stored, one row each.
    EXPECT_EQ(rowsWithTag("t-f3") + rowsWithTag("t-f4"), 2);
}

TEST_F(ReceiveTest, ADownloadThatFailsNeverShowsOrRemovesTheFileOfAnotherOfTheSameName)
{
    knownContact(573);
    showInMainWindow(573);
    gWorld->state.active = false;
    QSignalSpy downloads(mm, &ModelManager::downloadRequested);
    // Both files come under the same name, while tag, number and file id differ from message to
    // message.
    const auto withFile = [](int aSn, const std::string& aTag) {
        auto b = chatBody(573, kOwner, aSn, aTag, 4, "");
        b.set("File_uid", "uid-" + aTag)
            .uni("File_nameUNI", "same.pdf")
            .set("File_size", 4)
            .set("File_date", kTime);
        return chat(b);
    };
    // Both messages arrive before either file is on disk. The names can therefore differ only if
    // the manager also regards downloads that are still under way.
    mm->receivedNewMessage(withFile(1, "t-s1"));
    mm->receivedNewMessage(withFile(2, "t-s2"));
    settle();
    ASSERT_EQ(downloads.count(), 2);
    const QString firstPath = downloads.at(0).at(3).toString();
    const QString secondPath = downloads.at(1).at(3).toString();
    ASSERT_NE(firstPath, secondPath);

    // The first download ends into its name; the second fails.
    QTemporaryDir temp;
    const QString data = temp.filePath("part");
    {
        QFile part(data);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("%PDF");
    }
    // Both identifiers carry the sent name "same.pdf", so the name alone cannot tell the two files
    // apart; the tag can.
    mm->onFileTransferDownloadFinished("uid-t-s1",
                                       DownloadIdentifier{"t-s1", 573, kOwner, "same.pdf", 1, data});
    mm->onFileTransferDownloadErrorOccurred(7, "refused",
                                            DownloadIdentifier{"t-s2", 573, kOwner, "same.pdf", 2, {}});
    settle();
    ASSERT_TRUE(QFileInfo::exists(firstPath));
    auto* list = mm->messagesForChat(573);
    auto failed = list->getMessageByTag("t-s2");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->fileState(), Message::Missing);
    EXPECT_NE(QFileInfo(failed->filePath()).fileName(), QFileInfo(firstPath).fileName());
    // The failed message must not keep the plain name in its row, because the file found under it
    // would belong to the other message.
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE tag='t-s2' AND file_name='same.pdf'"), 0);

    // The author takes the failed one back: the other message's file stays.
    auto deletion = chatBody(573, kOwner, 3, "t-s-del", 10, "");
    // Parent_id is the number of the message taken back, here 2, the one whose download failed.
    deletion.set("Parent_id", 2);
    mm->receivedNewMessage(chat(deletion));
    settle();
    // The second round covers work that the manager sends to the worker while it handles the
    // answers of the first.
    settle();
    EXPECT_TRUE(QFileInfo::exists(firstPath));
    QFile::remove(firstPath);
}

TEST_F(ReceiveTest, AMessageArrivingWhileItsChatOpensStaysAndIsRead)
{
    knownContact(643);
    gWorld->state.active = true;
    // The chat is not loaded yet, so the three messages count as unread.
    for (int sn = 1; sn <= 3; ++sn)
        mm->receivedNewMessage(chat(chatBody(643, kOwner, sn, "t-o" + std::to_string(sn))));
    settle();
    // The total without this chat's three messages, to which it must return once the chat has been
    // read.
    const int totalBefore = A::unread(*mm) - 3;
    ASSERT_EQ(A::chats(*mm).value(643)->unread(), 3);

    // The opening asks for the newest page; the message arrives before the page does.
    mm->openChat(643);
    mm->receivedNewMessage(chat(chatBody(643, kOwner, 4, "t-o4")));
    settle();
    settle();

    auto* list = mm->messagesForChat(643);
    ASSERT_NE(list, nullptr);
    // The page was asked for before the fourth message came. Simply replacing the list with the
    // page could lose that message, and adding it without a look at the tags could show it twice.
    // Row 0 is the newest.
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(list->getTag(0), "t-o4");
    EXPECT_EQ(list->getTag(3), "t-o1");
    EXPECT_EQ(A::chats(*mm).value(643)->unread(), 0);
    EXPECT_EQ(A::unread(*mm), totalBefore);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE peer_id=643 AND flag_read=0"), 0)
        << "the chat shows it read, and so does the database";
}

TEST_F(ReceiveTest, EveryListStaysConsistentThroughArrivalsOpeningsJumpsEditsAndDeletions)
{
    using Tester = QAbstractItemModelTester;
    // The testers watch the signals and indexes of the models during the whole test, and in this
    // mode the process ends at the first inconsistency, right where it happens.
    const auto fatal = Tester::FailureReportingMode::Fatal;
    Tester contacts(mm->contacts(), fatal);
    Tester chats(mm->contactChats(), fatal);
    Tester forward(mm->forwardContactChats(), fatal);
    Tester calls(mm->calls(), fatal);
    Tester chatSource(&A::chatList(*mm), fatal);

    auto peer = knownContact(681);
    knownContact(682);
    gWorld->state.active = true;
    // Gives each message its own time, rising with its number: 5 is sent at 08:00:05 and 121 at
    // 08:02:01. The order by time and the order by number are thus the same.
    const auto at = [](int aSn) {
        return QDateTime(QDate(2026, 12, 20), QTime(8, 0))
            .addSecs(aSn)
            .toString("yyyy-MM-dd HH:mm:ss.zzz")
            .toStdString();
    };
    // A message from 681 to the owner whose tag follows from its number, "t-m7" for 7. The parent
    // is set only for edits and deletions, which name the message they change.
    const auto from681 = [&](int aSn, int aKind = 0, const std::string& aText = "hello", int aParent = 0) {
        auto b = chatBody(681, kOwner, aSn, "t-m" + std::to_string(aSn), aKind, aText);
        b.set("TimeSend", at(aSn));
        if (aParent)
            b.set("Parent_id", aParent);
        return chat(b);
    };
    for (int sn = 1; sn <= 120; ++sn)
        mm->receivedNewMessage(from681(sn));
    mm->receivedNewMessage(chat(chatBody(682, kOwner, 1, "t-carol")));
    settle();

    // Opened, with a message arriving before the first page; the view pages as it goes.
    mm->openChat(681);
    mm->receivedNewMessage(from681(121));
    settle();
    settle();
    auto* list = mm->messagesForChat(681);
    ASSERT_NE(list, nullptr);
    // The message list exists only once the chat is opened, so its tester starts later than the
    // others.
    Tester messages(list, fatal);
    settle();

    // A stranger's first message adds a chat (the forward targets are rebuilt), a call comes in.
    mm->receivedNewMessage(chat(chatBody(699, kOwner, 1, "t-stranger")));
    mm->receivedNewCall(std::make_shared<Call>(peer, 7101, 4, 681, "", "", false, true,
                                               QDateTime::currentDateTimeUtc().toString(Qt::ISODate), "",
                                               QList<Contact*>{}));
    // A jump to an old message, with a message arriving before the range is answered.
    mm->moveToSelectedMessageBySN(5, true, 681);
    mm->receivedNewMessage(from681(122));
    settle();
    settle();
    settle();

    // The author edits one message and takes another back; the owner deletes two.
    mm->receivedNewMessage(from681(123, 11, "edited example.org", 100));
    // Control records have numbers of their own, 123 and 124 here, and point through their parent
    // to the messages 100 and 50.
    mm->receivedNewMessage(from681(124, 10, "", 50));
    // Deleting by the owner removes the rows from the list, whereas a message taken back by its
    // author keeps its row and is shown as deleted.
    mm->deleteMessages(681, {"t-m7", "t-m8"});
    mm->receivedNewMessage(from681(125));
    // Fetches page after page until the list holds the whole chat. Each round first settles, so
    // the page asked for in the round before is in place.
    for (int round = 0; round < 6; ++round) {
        settle();
        if (list->canFetchMore(QModelIndex()))
            list->fetchMore(QModelIndex());
    }
    settle();

    // The rows are the chat's stored visible messages, each once, newest first.
    std::vector<int> shown;
    QSet<QString> tags;
    for (int row = 0; row < list->rowCount(); ++row) {
        shown.push_back(list->getSN(row));
        tags.insert(list->getTag(row));
    }
    // The set drops repeated tags, so it would be smaller than the list if a message were shown
    // twice.
    EXPECT_EQ(tags.size(), list->rowCount()) << "no message twice";
    // Sorted upwards when read from the end means newest first when read from the start.
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend())) << ::testing::PrintToString(shown);
    // Bit 1 of msg_opt marks records that are not shown, so the rows without it are what the list
    // has to contain.
    EXPECT_EQ(list->rowCount(), count("SELECT COUNT(*) FROM t_msg WHERE peer_id=681 AND (msg_opt & 1)=0"));
    EXPECT_EQ(list->rowCount(), 125 - 2 - 2) << "125 received, 2 control records, 2 deleted";
    EXPECT_EQ(list->indexOfTag("t-m7"), -1);
    const int edited = list->indexOfSN(100);
    ASSERT_GE(edited, 0);
    // The text with its links is made later than the edit itself, so the test waits for it. The
    // plain text in MsgRole stays free of markup.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return list->getMessageAt(edited)->msgConverted().contains("<a href"); }, 30000));
    EXPECT_EQ(list->data(list->index(edited), MessageList::MsgRole).toString(), "edited example.org");
    const int taken = list->indexOfSN(50);
    ASSERT_GE(taken, 0);
    EXPECT_TRUE(list->getMessageAt(taken)->isDeleted());
    EXPECT_EQ(list->data(list->index(taken), MessageList::MsgRole).toString(), QString());

    // The open, visible chat holds nothing unread, in the list and in the database.
    EXPECT_EQ(A::chats(*mm).value(681)->unread(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE peer_id=681 AND flag_read=0 AND (msg_opt & 1)=0"), 0);
    EXPECT_EQ(A::chats(*mm).value(682)->unread(), 1);
    EXPECT_TRUE(A::chatList(*mm).getContactChat(699));
    EXPECT_EQ(A::calls(*mm).getCall(7101) != nullptr, true);
}

TEST_F(ReceiveTest, AContactCardIsWrittenToAFileBeforeTheRow)
{
    knownContact(581);
    QSignalSpy stored(mm, &ModelManager::insertMessageInDB);
    auto b = chatBody(581, kOwner, 1, "t-card", 6, "");
    // The card is the only content, as the message text is empty. The file name is taken from its
    // FN line: "Bob Stone" gives "Bob Stone.vcf".
    b.set("VCard_body", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Stone\r\nEND:VCARD\r\n");
    mm->receivedNewMessage(chat(b));
    ASSERT_EQ(stored.count(), 1);
    // The record is looked at as it is handed to the worker. The name is already in it, which it
    // could not be if the file were written only after the row.
    auto record = stored.at(0).at(0).value<std::shared_ptr<TSQLite_Msg>>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->file_name, "Bob Stone.vcf");
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE tag='t-card' AND file_name='Bob Stone.vcf'"), 1);
    // Asks for a path with a throwaway message of the same chat and kind and uses only its folder,
    // to find out where the manager puts the card.
    const QString path =
        QString::fromStdString(mm->getUniqueFilePath(chat(chatBody(581, kOwner, 1, "x", 6))));
    QFile written(QFileInfo(path).dir().filePath("Bob Stone.vcf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << written.fileName().toStdString();
    EXPECT_TRUE(written.readAll().contains("FN:Bob Stone"));
}

TEST_F(ReceiveTest, EditsAndDeletionsChangeOnlyTheDatabaseAndOnlyTheAuthorsRow)
{
    knownContact(591);
    knownContact(592);
    knownContact(9591, true);
    mm->receivedNewMessage(chat(chatBody(591, 9591, 10, "t-orig", 0, "original")));
    mm->receivedNewMessage(chat(chatBody(592, 9591, 11, "t-other", 0, "other's")));
    // Taken after the two ordinary messages, so any change further down would come from the
    // control records.
    const int unreadBefore = A::unread(*mm);
    const QString lastTag = A::chats(*mm).value(9591)->lastTag();

    // Another member tries to rewrite and to delete 591's message: refused by the worker.
    auto forgedEdit = chatBody(592, 9591, 12, "t-forged-edit", 11, "forged");
    forgedEdit.set("Parent_id", 10);
    mm->receivedNewMessage(chat(forgedEdit));
    auto forgedDelete = chatBody(592, 9591, 13, "t-forged-del", 10, "");
    forgedDelete.set("Parent_id", 10);
    mm->receivedNewMessage(chat(forgedDelete));
    EXPECT_EQ(msgText(9591, 10), "original");
    // Bit 8 of msg_opt marks a message taken back. The row must still be there and without that
    // bit.
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE sn=10 AND peer_id=9591 AND (msg_opt & 8)=0"), 1);

    // The author's own edit passes.
    auto edit = chatBody(591, 9591, 14, "t-edit", 11, "edited");
    edit.set("Parent_id", 10);
    mm->receivedNewMessage(chat(edit));
    EXPECT_EQ(msgText(9591, 10), "edited");
    // Control records are stored too, and touch neither the chat entry nor the counter.
    EXPECT_EQ(rowsWithTag("t-forged-edit") + rowsWithTag("t-forged-del") + rowsWithTag("t-edit"), 3);
    EXPECT_EQ(A::chats(*mm).value(9591)->lastTag(), lastTag);
    EXPECT_EQ(A::unread(*mm), unreadBefore);
}

// One member as group events carry it, "602$Name 602$". Several are joined by a section sign in
// UTF-8, two bytes. The whole list travels as base64 text, so its separators need no markers.
std::string member(int aDBID, const std::string& aName)
{
    return std::to_string(aDBID) + "$" + aName + "$";
}

TEST_F(ReceiveTest, GroupEventsChangeMembersAdminsAndMarks)
{
    knownContact(601);
    knownContact(602);
    auto group = knownContact(9601, true);
    // The manager is given its lists for this group by hand, and 602 starts among those who could
    // join. Members and candidates have to change places with each event.
    A::addGroupLists(*mm, 9601);
    A::potential(*mm, 9601)->addContact(A::contacts(*mm).value(602));
    // Set beforehand, so that the event which adds the owner has something to take back.
    group->setEliminated(true);

    // Sends an event with 601 as author and the group as destination. The number stays 0, so the
    // tag alone tells the stored events apart.
    auto event = [&](int aKind, const std::string& aPayload, const std::string& aTag) {
        auto b = chatBody(601, 9601, 0, aTag, aKind, aPayload);
        mm->receivedNewMessage(chat(b));
    };
    event(20, member(602, "Name 602") + "\xC2\xA7" + member(kOwner, "Alice"), "t-g20");
    EXPECT_TRUE(A::members(*mm, 9601)->getContact(602));
    EXPECT_FALSE(A::potential(*mm, 9601)->getContact(602));
    EXPECT_FALSE(group->isEliminated()) << "the owner added re-enables the chat";
    EXPECT_TRUE(logged("KELD_CHAT_TYPE_ADDUSR"));

    // Kind 22 makes the member an administrator of this group and 23 takes that back; membership
    // itself stays as it is.
    event(22, member(602, "Name 602"), "t-g22");
    EXPECT_TRUE(A::members(*mm, 9601)->getContact(602)->isGroupAdmin(9601));
    event(23, member(602, "Name 602"), "t-g23");
    EXPECT_FALSE(A::members(*mm, 9601)->getContact(602)->isGroupAdmin(9601));

    // The way back: 602 leaves the members and must turn up again among the candidates, or it
    // could not be added a second time.
    event(21, member(602, "Name 602"), "t-g21");
    EXPECT_FALSE(A::members(*mm, 9601)->getContact(602));
    EXPECT_TRUE(A::potential(*mm, 9601)->getContact(602));

    QSignalSpy flags(mm, &ModelManager::updateContactsFlagInDB);
    event(21, member(kOwner, "Alice"), "t-g21b");
    EXPECT_TRUE(group->isEliminated()) << "the owner removed eliminates the chat";
    EXPECT_EQ(flags.count(), 1);
    EXPECT_EQ(contactRows(9601, "eliminated=1"), 1);

    event(24, "", "t-g24");
    EXPECT_FALSE(group->isEliminated());

    // A rename keeps the eliminated mark as it is.
    group->setEliminated(true);
    auto rename = chatBody(601, 9601, 0, "t-g26", 26, "");
    // The new name comes in the field for the destination's name; the message text is empty.
    rename.uni("DstName", "New name");
    mm->receivedNewMessage(chat(rename));
    EXPECT_EQ(group->name(), "New name");
    EXPECT_TRUE(group->isEliminated());
    EXPECT_EQ(contactRows(9601, "name='New name'"), 1);

    // An event is applied and also kept as a message of the chat, one row for each tag.
    for (const char* tag : {"t-g20", "t-g22", "t-g23", "t-g21", "t-g21b", "t-g24", "t-g26"})
        EXPECT_EQ(rowsWithTag(tag), 1) << tag;
}

TEST_F(ReceiveTest, GroupEventsAddressedToTheOwnerOrAContactApplyToNothing)
{
    auto contact = knownContact(611);
    auto other = knownContact(612);
    contact->setEliminated(false);
    QSignalSpy flags(mm, &ModelManager::updateContactsFlagInDB);

    // "Members removed" naming the owner, sent straight to the owner and to a contact.
    mm->receivedNewMessage(chat(chatBody(611, kOwner, 0, "t-mis1", 21, member(kOwner, "Alice"))));
    auto toContact = chatBody(612, 611, 0, "t-mis2", 26, "");
    toContact.uni("DstName", "Hijacked");
    // Neither side is the owner. An ordinary message of this form turns its destination into a
    // group, as with 521 above; a group event must not do so and must not rename the contact
    // either.
    mm->receivedNewMessage(chat(toContact));
    mm->receivedNewMessage(chat(chatBody(612, 611, 0, "t-mis3", 21, member(kOwner, "Alice"))));

    EXPECT_FALSE(A::contacts(*mm).value(611)->isGroup());
    EXPECT_FALSE(contact->isEliminated());
    EXPECT_NE(contact->name(), "Hijacked");
    // A chat under the owner's own number would show that the first message had been taken for
    // traffic of a group with that number.
    EXPECT_FALSE(A::chats(*mm).contains(kOwner));
    EXPECT_EQ(flags.count(), 0);
    EXPECT_EQ(contactRows(611, "user_group=0 AND eliminated=0"), 1);
    EXPECT_EQ(contactRows(kOwner), 0);
    // Still stored, in the chat of the one-to-one rule.
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE tag IN ('t-mis1','t-mis2','t-mis3') AND peer_id=611"),
              3);
    (void)other;
}

// --- Notices, sync, file events, calls ---

std::shared_ptr<TMessageKELD_CHAT_NOTIFY> notice(int aSrc, int aDst, int aRealSrc, int aSn,
                                                 const std::string& aTag, int aFlag,
                                                 const std::string& aTimeSend = kTime)
{
    // aSrc and aDst belong to the message reported on, aRealSrc to the one who reports. When 623
    // has read a message from the owner, the three are the owner, 623 and 623. In the flag, 2
    // stands for delivered and 4 for read.
    Body b;
    b.set("DbId", aSrc).set("DstID", aDst).set("RealSrcID", aRealSrc).set("SN", aSn).set("Tag", aTag);
    b.set("Flag", aFlag).set("TimeSend", aTimeSend).set("TimeRead", kTime).set("TimeDeliv", kTime);
    return std::make_shared<TMessageKELD_CHAT_NOTIFY>(b.text());
}

TEST_F(ReceiveTest, NoticesUpdateTheLastMessageOnlyWhenItMatches)
{
    knownContact(621);
    mm->receivedNewMessage(chat(chatBody(621, kOwner, 1, "t-n1")));
    mm->receivedNewMessage(chat(chatBody(621, kOwner, 2, "t-n2")));
    settle();
    ASSERT_EQ(A::unread(*mm), 2);

    // Two roads to the database are told apart: a delivery goes out as a status update, a read as
    // a read mark.
    QSignalSpy status(mm, &ModelManager::updateMessageStatusInDB);
    QSignalSpy marks(mm, &ModelManager::markMessageAsReadInDB);
    // A read mark on the older message: the last message stays as it was, and once the database
    // has stored the mark the newer message is still counted unread.
    mm->receivedNewNotifyMessage(notice(621, kOwner, 621, 1, "t-n1", 4));
    EXPECT_TRUE(
        logged("ModelManager::receivedNewNotifyMessage - No chat to update last message in chatsList"));
    EXPECT_EQ(marks.count(), 1);
    settle();
    EXPECT_EQ(A::unread(*mm), 1);
    EXPECT_EQ(A::chats(*mm).value(621)->unread(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE peer_id=621 AND flag_read=0"), 1);
    // A delivery notice about the last message: a status update, no read.
    mm->receivedNewNotifyMessage(notice(621, kOwner, 621, 2, "t-n2", 2));
    settle();
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(A::unread(*mm), 1);
    // A read notice about the last message: nothing is left unread.
    mm->receivedNewNotifyMessage(notice(621, kOwner, 621, 2, "t-n2", 4));
    settle();
    EXPECT_EQ(A::unread(*mm), 0);
    EXPECT_EQ(A::chats(*mm).value(621)->unread(), 0);
    EXPECT_EQ(A::chats(*mm).value(621)->flagBits() & 4, 4);
    EXPECT_EQ(marks.count(), 2);
    EXPECT_EQ(status.count(), 1);
    // The same read notice once more finds nothing left to subtract, so the total has to stay at
    // 0.
    mm->receivedNewNotifyMessage(notice(621, kOwner, 621, 2, "t-n2", 4));
    settle();
    EXPECT_EQ(A::unread(*mm), 0);
}

TEST_F(ReceiveTest, ThePeerReadingTheOwnersMessageLeavesTheReceivedOnesUnread)
{
    knownContact(623);
    mm->receivedNewMessage(chat(chatBody(kOwner, 623, 1, "t-mine")));
    mm->receivedNewMessage(chat(chatBody(623, kOwner, 2, "t-r2")));
    mm->receivedNewMessage(chat(chatBody(623, kOwner, 3, "t-r3")));
    settle();
    ASSERT_EQ(A::chats(*mm).value(623)->unread(), 2);
    // The peer's reading says nothing about what the owner has read, so neither this total nor the
    // chat's 2 may change below.
    const int total = A::unread(*mm);

    // The peer's notice that it read the owner's message.
    mm->receivedNewNotifyMessage(notice(kOwner, 623, 623, 1, "t-mine", 4));
    settle();
    EXPECT_EQ(A::chats(*mm).value(623)->unread(), 2);
    EXPECT_EQ(A::unread(*mm), total);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE peer_id=623 AND flag_read=0 AND src_id<>" +
                    std::to_string(kOwner)),
              2);
}

// The chat is read for the database too when the owner writes in it: the peer's read notice
// afterwards (which has the database count what stays unread) does not bring the count back.
TEST_F(ReceiveTest, WritingInAChatReadsItForTheDatabaseToo)
{
    knownContact(627);
    showInMainWindow(627);
    gWorld->state.active = false; // shown, but the window is not the active one: nothing read yet
    mm->receivedNewMessage(chat(chatBody(627, kOwner, 1, "t-w1")));
    mm->receivedNewMessage(chat(chatBody(627, kOwner, 2, "t-w2")));
    settle();
    ASSERT_EQ(A::chats(*mm).value(627)->unread(), 2);
    const int total = A::unread(*mm);

    mm->sendNormMessageToChat(QStringLiteral("answered"), 627, -1);
    settle();
    EXPECT_EQ(A::chats(*mm).value(627)->unread(), 0);
    EXPECT_EQ(A::unread(*mm), total - 2);
    // The manager made up the tag of the message just written, so the test reads it from row 0,
    // the newest, to name it in the notice that follows.
    auto own = mm->messagesForChat(627)->getMessageAt(0);
    ASSERT_TRUE(own && own->outgoing());

    mm->receivedNewNotifyMessage(notice(kOwner, 627, 627, 3, own->tag().toStdString(), 4));
    settle();
    EXPECT_EQ(A::chats(*mm).value(627)->unread(), 0);
    EXPECT_EQ(A::unread(*mm), total - 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE peer_id=627 AND flag_read=0 AND src_id<>" +
                    std::to_string(kOwner)),
              0);
}

TEST_F(ReceiveTest, AMessageDeliveredAgainCountsOnceAsUnread)
{
    knownContact(625);
    const int total = A::unread(*mm);
    // Delivered twice in a row, and once more after its row was long stored.
    mm->receivedNewMessage(chat(chatBody(625, kOwner, 1, "t-again")));
    mm->receivedNewMessage(chat(chatBody(625, kOwner, 1, "t-again")));
    settle();
    EXPECT_EQ(A::chats(*mm).value(625)->unread(), 1);
    EXPECT_EQ(A::unread(*mm), total + 1);
    // By now the row is stored, and the repeat must not count. Only the new message does, which
    // takes the chat from 1 to 2.
    mm->receivedNewMessage(chat(chatBody(625, kOwner, 1, "t-again")));
    mm->receivedNewMessage(chat(chatBody(625, kOwner, 2, "t-new")));
    settle();
    EXPECT_EQ(A::chats(*mm).value(625)->unread(), 2);
    EXPECT_EQ(A::unread(*mm), total + 2);
    EXPECT_EQ(rowsWithTag("t-again"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE peer_id=625 AND flag_read=0"), 2);
}

TEST_F(ReceiveTest, NoticesNumberPositionsOnlyForNumberedMessages)
{
    knownContact(631);
    // Number 0 means not numbered yet, and such a notice must leave the positions alone; otherwise
    // unnumbered messages would share one place.
    mm->receivedNewNotifyMessage(notice(kOwner, 631, kOwner, 0, "t-p0", 1));
    EXPECT_FALSE(A::positions(*mm).value(631).contains(0));
    mm->receivedNewNotifyMessage(notice(kOwner, 631, kOwner, 5, "t-p5", 1, "2026-12-20 09:00:00.000"));
    // A second notice about number 5 adds no second position: 5 stays at 0, and 6, the next
    // number, gets 1.
    mm->receivedNewNotifyMessage(notice(kOwner, 631, kOwner, 5, "t-p5", 2, "2026-12-20 09:00:00.000"));
    mm->receivedNewNotifyMessage(notice(kOwner, 631, kOwner, 6, "t-p6", 1, "2026-12-21 09:00:00.000"));
    const auto positions = A::positions(*mm).value(631);
    ASSERT_EQ(positions.size(), 2);
    EXPECT_EQ(positions.value(5).position, 0);
    EXPECT_EQ(positions.value(6).position, 1);
    // For each day the number of its first message is kept, 5 for the 20th and 6 for the 21st.
    const auto days = A::days(*mm).value(631);
    EXPECT_EQ(days.value("2026-12-20"), 5);
    EXPECT_EQ(days.value("2026-12-21"), 6);
}

TEST_F(ReceiveTest, TheSyncReplyUpdatesStatusesAndTheLastMessage)
{
    knownContact(641);
    mm->receivedNewMessage(chat(chatBody(kOwner, 641, 3, "t-s1")));
    QSignalSpy status(mm, &ModelManager::updateMessageStatusInDB);
    // A sync record is split by this single byte, not by the two-byte sign used in group events.
    // The fields are number, author, destination, tag, three times and the flag.
    const std::string S = "\xA7";
    auto list = std::make_shared<std::vector<msg_keld_chat_sync>>();
    list->emplace_back("3" + S + std::to_string(kOwner) + S + "641" + S + "t-s1" + S +
                       "2026-12-20 10:00:00.000Z" + S + "2026-12-20 10:00:01.000Z" + S +
                       "2026-12-20 10:00:02.000Z" + S + "7");
    mm->receivedChatSync(list);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toInt(), 641);
    EXPECT_EQ(status.at(0).at(1).toInt(), 3);
    EXPECT_EQ(status.at(0).at(3).toInt(), 7);
    // 7 is 1 + 2 + 4, so the entry's last message now also counts as delivered and read.
    EXPECT_EQ(A::chats(*mm).value(641)->flagBits() & 7, 7);
    // A reply without records and a null one are both accepted and send nothing to the worker.
    mm->receivedChatSync(std::make_shared<const std::vector<msg_keld_chat_sync>>());
    mm->receivedChatSync(nullptr);
    EXPECT_EQ(status.count(), 1);
}

TEST_F(ReceiveTest, AFileEventMarksTheAttachmentDownloaded)
{
    knownContact(651);
    showInMainWindow(651);
    gWorld->state.active = false;
    auto b = chatBody(kOwner, 651, 4, "t-fe", 4, "");
    b.set("File_uid", "uid-fe").uni("File_nameUNI", "pic.png");
    mm->receivedNewMessage(chat(b));
    QSignalSpy downloaded(mm, &ModelManager::markMessageAsDownloadedInDB);
    // The event does not name the message; it is found by its file id. Bit 8 is then set in the
    // loaded list and in the chat entry, and the worker is told the same id.
    mm->receivedFileEvent(kOwner, 651, QString(), "uid-fe");
    ASSERT_EQ(downloaded.count(), 1);
    EXPECT_EQ(downloaded.at(0).at(0).toString(), "uid-fe");
    EXPECT_TRUE(mm->messagesForChat(651)->getMessageByTag("t-fe")->flagBits() & 8);
    EXPECT_TRUE(A::chats(*mm).value(651)->flagBits() & 8);
}

TEST_F(ReceiveTest, AFileEventWithAnEmptyIdMarksNothing)
{
    knownContact(653);
    showInMainWindow(653);
    gWorld->state.active = false;
    // A text, whose file id is empty, is the chat's last message.
    mm->receivedNewMessage(chat(chatBody(kOwner, 653, 5, "t-plain")));
    QSignalSpy downloaded(mm, &ModelManager::markMessageAsDownloadedInDB);
    // An empty id would match each message without a file, since their ids are empty too, so the
    // event has to be dropped before any comparison.
    mm->receivedFileEvent(653, kOwner, QString(), QString());
    settle();
    EXPECT_EQ(downloaded.count(), 0);
    EXPECT_FALSE(mm->messagesForChat(653)->getMessageByTag("t-plain")->flagBits() & 8);
    EXPECT_FALSE(A::chats(*mm).value(653)->flagBits() & 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE tag='t-plain' AND (msg_flag & 8) <> 0"), 0);
}

TEST_F(ReceiveTest, ANewCallIsStoredAndListed)
{
    auto peer = knownContact(661);
    auto call =
        std::make_shared<Call>(peer, 7001, 4, 661, "", "", false, true,
                               QDateTime::currentDateTimeUtc().toString(Qt::ISODate), "", QList<Contact*>{});
    mm->receivedNewCall(call);
    // Compares pointers: the list holds the very call it was given, not a copy.
    EXPECT_EQ(A::calls(*mm).getCall(7001), call);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_calls WHERE req_id=7001"), 1);
}

// --- Read state ---

TEST_F(ReceiveTest, NoDelayForAnOwnNewestMessageAndARestartedDelayReads)
{
    knownContact(701);
    showInMainWindow(701);
    gWorld->state.active = false;
    mm->receivedNewMessage(chat(chatBody(kOwner, 701, 1, "t-r-own")));
    gWorld->state.active = true;
    mm->chatActivated(701);
    EXPECT_FALSE(A::timers(*mm).contains(701)) << "own newest message arms nothing";

    // With the window inactive the message stays unread on arrival, which leaves something for the
    // delay to read.
    gWorld->state.active = false;
    mm->receivedNewMessage(chat(chatBody(701, kOwner, 2, "t-r-in")));
    ASSERT_EQ(A::unread(*mm), 1);
    gWorld->state.active = true;
    QSignalSpy receipts(mm, &ModelManager::sendReadMessage);
    QSignalSpy marks(mm, &ModelManager::markMessageAsReadInDB);
    mm->chatActivated(701);
    // Kept for the comparison only. After the second activation this timer is replaced and must
    // not be used any more.
    QTimer* first = A::timers(*mm).value(701);
    mm->chatActivated(701);
    QTimer* second = A::timers(*mm).value(701);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second) << "a second activation restarts the delay";
    // Returns with the first receipt; the long limit is there only for slow machines.
    ASSERT_TRUE(receipts.wait(20000));
    EXPECT_EQ(receipts.count(), 1);
    EXPECT_EQ(receipts.at(0).at(1).toString(), "t-r-in");
    EXPECT_EQ(marks.count(), 1);
    EXPECT_EQ(A::unread(*mm), 0);
    EXPECT_FALSE(A::timers(*mm).contains(701));
    settle();
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE tag='t-r-in' AND (msg_flag & 4)=4"), 1);
}

TEST_F(ReceiveTest, FocusLostDuringTheDelayMarksNothing)
{
    knownContact(711);
    showInMainWindow(711);
    gWorld->state.active = false;
    mm->receivedNewMessage(chat(chatBody(711, kOwner, 1, "t-focus")));
    gWorld->state.active = true;
    mm->chatActivated(711);
    // Focus is lost after the delay was started. The manager has to ask again when the timer
    // fires, not only when it is armed.
    gWorld->state.active = false;
    QSignalSpy receipts(mm, &ModelManager::sendReadMessage);
    QTimer* timer = A::timers(*mm).value(711);
    ASSERT_TRUE(timer);
    // No receipt will come to wait for, so the test waits for the timer itself.
    QSignalSpy fired(timer, &QTimer::timeout);
    ASSERT_TRUE(fired.wait(20000));
    EXPECT_EQ(receipts.count(), 0);
    EXPECT_TRUE(logged("ModelManager::chatActivated - Window lost focus during delay, not marking as read"));
    EXPECT_EQ(A::unread(*mm), 1);
    EXPECT_TRUE(A::timers(*mm).contains(711)) << "the spent entry stays until the next activation";
}

TEST_F(ReceiveTest, AChatOpenInAWindowIsRaisedAndAPendingOpenRefused)
{
    knownContact(721);
    knownContact(722);
    showInMainWindow(722);
    gWorld->windows.live.insert(721);
    QSignalSpy closed(mm, &ModelManager::mainChatClosed);
    QSignalSpy loads(mm, &ModelManager::loadChatFromDB);
    // The chat has a window of its own, so that window is raised and nothing is loaded. The main
    // window gives up the chat it showed, 722, and its number becomes -1.
    mm->openChat(721);
    EXPECT_EQ(gWorld->windows.activated, QList<int>{721});
    EXPECT_EQ(mm->mainWindowChatDBID(), -1);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), 722);
    EXPECT_EQ(loads.count(), 0);

    gWorld->windows.live.clear();
    mm->openChatInWindow(723 + 0 * 0); // unknown DBID: no pending entry is left
    EXPECT_FALSE(A::pendingOpens(*mm).contains(723));
    EXPECT_TRUE(logged("ModelManager::openChatInWindow - Error: Contact not found!"));

    knownContact(724);
    // Nothing settles after this call, so the page is not answered and the opening stays pending.
    // The second call must see that and not ask again: one load in all.
    mm->openChatInWindow(724);
    EXPECT_TRUE(A::pendingOpens(*mm).value(724));
    clearLog();
    mm->openChatInWindow(724);
    EXPECT_TRUE(logged("ModelManager::openChatInWindow - Chat 724 already pending or open"));
    EXPECT_EQ(loads.count(), 1);
}

TEST_F(ReceiveTest, AnOwnMessageMovesToItsPlaceAfterAStatusReportAndAnIncomingOneStays)
{
    knownContact(731);
    showInMainWindow(731);
    gWorld->state.active = false;
    auto at = [](int aSrc, int aDst, int aSn, const std::string& aTag, const std::string& aTime) {
        auto b = chatBody(aSrc, aDst, aSn, aTag);
        b.set("TimeSend", aTime);
        return chat(b);
    };
    mm->receivedNewMessage(at(731, kOwner, 1, "t-m1", "2026-12-20 10:00:00.000"));
    mm->receivedNewMessage(at(731, kOwner, 3, "t-m3", "2026-12-20 10:00:03.000"));
    mm->receivedNewMessage(at(kOwner, 731, 0, "t-mine", "2026-12-20 10:00:05.000"));
    mm->receivedNewMessage(at(731, kOwner, 4, "t-m4", "2026-12-20 10:00:04.000"));
    auto* list = mm->messagesForChat(731);
    ASSERT_EQ(list->rowCount(), 4);
    // The own message carries the later time, 10:00:05 against 10:00:04, yet the one that arrived
    // last stands on top. An unnumbered own message gets its final place only with the status
    // report.
    ASSERT_EQ(list->getMessageAt(0)->tag(), "t-m4");

    // Emitted in the worker's name, so no row is involved and the values are the test's own.
    // Number 2 and the time 10:00:02 put the message between 3 and 1, which gives m4, m3, mine,
    // m1.
    emit gWorld->worker->messageStatusUpdatedInDB(731, 2, "t-mine", 1, "2026-12-20 10:00:02.000", "", "");
    QCoreApplication::processEvents();
    QStringList order;
    for (int row = 0; row < list->rowCount(); ++row)
        order << list->getMessageAt(row)->tag();
    EXPECT_EQ(order, (QStringList{"t-m4", "t-m3", "t-mine", "t-m1"}));
    EXPECT_EQ(list->getMessageByTag("t-mine")->sn(), 2);

    // The same kind of report about a received message, with a higher number and a later day: it
    // must neither move the message nor change its number from 1.
    emit gWorld->worker->messageStatusUpdatedInDB(731, 9, "t-m1", 1, "2026-12-21 10:00:00.000", "", "");
    QCoreApplication::processEvents();
    EXPECT_EQ(list->getMessageAt(3)->tag(), "t-m1");
    EXPECT_EQ(list->getMessageByTag("t-m1")->sn(), 1);
}

TEST_F(ReceiveTest, ReceiptsStoredWhileOfflineAreSentAfterTheNextSync)
{
    mm->putUnsentReadBadge("t-b1", 741, 3);
    mm->putUnsentReadBadge("t-b2", 742, 4);
    // The same receipt a second time is kept once, so two are sent and not three.
    mm->putUnsentReadBadge("t-b1", 741, 3);
    QSignalSpy receipts(mm, &ModelManager::sendReadMessage);
    mm->sendUnsentReadBadge();
    ASSERT_EQ(receipts.count(), 2);
    QSet<QString> tags{receipts.at(0).at(1).toString(), receipts.at(1).at(1).toString()};
    EXPECT_EQ(tags, (QSet<QString>{"t-b1", "t-b2"}));
    EXPECT_EQ(receipts.at(0).at(3).toInt(), 4);
    mm->sendUnsentReadBadge();
    EXPECT_EQ(receipts.count(), 2) << "each stored receipt is sent once";
}

TEST_F(ReceiveTest, OpeningAnUnreadChatReadsTheNewestIncomingRecordAndTheListFollowsTheMark)
{
    knownContact(761);
    showInMainWindow(761);
    gWorld->state.active = false;
    mm->receivedNewMessage(chat(chatBody(761, kOwner, 1, "t-c1")));
    mm->receivedNewMessage(chat(chatBody(761, kOwner, 2, "t-c2")));
    mm->receivedNewMessage(chat(chatBody(kOwner, 761, 3, "t-c3")));
    mm->receivedNewMessage(chat(chatBody(kOwner, 761, 4, "t-c4")));

    // The records as a loaded page would bring them: two from the peer and after them two from the
    // owner. The newest of all is an own one, for which no receipt may go out.
    auto records = std::make_shared<TObjectList<TObject*>>();
    for (auto [src, sn, tag] : {std::tuple{761, 1, "t-c1"}, std::tuple{761, 2, "t-c2"},
                                std::tuple{kOwner, 3, "t-c3"}, std::tuple{kOwner, 4, "t-c4"}}) {
        auto* record = new TSQLite_Msg;
        record->src_id = src;
        record->sn = sn;
        record->tag = tag;
        records->Add(record);
    }
    QSignalSpy receipts(mm, &ModelManager::sendReadMessage);
    QSignalSpy marks(mm, &ModelManager::markMessageAsReadInDB);
    mm->cumulativeReadMessagesInChat(761, records);
    ASSERT_EQ(receipts.count(), 1);
    // One receipt for the newest message from the peer stands for the older ones too: t-c1 gets
    // its read bit without a receipt of its own.
    EXPECT_EQ(receipts.at(0).at(1).toString(), "t-c2");
    ASSERT_EQ(marks.count(), 1);
    EXPECT_EQ(marks.at(0).at(1).toInt(), 761);
    auto* list = mm->messagesForChat(761);
    EXPECT_TRUE(list->getMessageByTag("t-c1")->flagBits() & 4);
    EXPECT_FALSE(list->getMessageByTag("t-c4")->flagBits() & 4) << "own messages wait for the peer's notice";

    // The worker stores the mark and counts what stays unread: nothing.
    settle();
    EXPECT_EQ(A::chats(*mm).value(761)->unread(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_msg WHERE peer_id=761 AND flag_read=0 AND src_id=761"), 0);

    // A count below the chat's lowers the total by the difference, never below zero.
    A::chats(*mm).value(761)->setUnread(2);
    // Made smaller than the chat's count on purpose. The drop from 2 to 0 would take the total
    // from 1 to -1, and it has to stop at 0.
    A::unread(*mm) = 1;
    emit gWorld->worker->chatUnreadCountLoadedFromDB(761, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(A::chats(*mm).value(761)->unread(), 0);
    EXPECT_EQ(A::unread(*mm), 0);
}

TEST_F(ReceiveTest, CallStillValidAtItsBoundaries)
{
    auto peer = knownContact(751);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case
    {
        int reqID;
        bool personal;
        int outcome;
        qint64 secondsAgo;
        bool valid;
    };
    // The limit for a conference is one day, 86400 seconds. The first case is 86395 seconds old
    // and has 5 seconds to spare for a slow run; the second, at 86406, is past it. A personal call
    // depends on its outcome, where 4 passes and 2 does not, and a start 600 seconds ahead is
    // refused.
    const Case cases[] = {
        {8001, false, 0, 86400 - 5, true}, {8002, false, 0, 86401 + 5, false}, {8003, true, 4, 10, true},
        {8004, true, 2, 10, false},        {8005, false, 0, -600, false},
    };
    for (const Case& c : cases) {
        auto call =
            std::make_shared<Call>(peer, c.reqID, c.outcome, 751, "conf", "", false, c.personal,
                                   now.addSecs(-c.secondsAgo).toString(Qt::ISODate), "", QList<Contact*>{});
        mm->receivedNewCall(call);
    }
    for (const Case& c : cases)
        EXPECT_EQ(mm->callStillValid(c.reqID), c.valid) << c.reqID;
    // A number that no call has is not valid, and asking for it is allowed.
    EXPECT_FALSE(mm->callStillValid(8999));
}

// --- Peers and sessions ---

TEST_F(ReceiveTest, AKnownGroupRenamedKeepsTheFullRecordAndSendsNoFlag)
{
    auto group = knownContact(9801, true);
    group->setEliminated(true);
    // The mark is set on the chat entry and on the contact, as the rename has to clear it on both.
    A::contacts(*mm).value(9801)->setEliminated(true);
    QSignalSpy inserts(mm, &ModelManager::insertContactsInDB);
    QSignalSpy flags(mm, &ModelManager::updateContactsFlagInDB);
    mm->upsertContact(9801, "Renamed", false);
    EXPECT_EQ(group->name(), "Renamed");
    EXPECT_FALSE(group->isEliminated());
    EXPECT_FALSE(A::contacts(*mm).value(9801)->isEliminated());
    EXPECT_EQ(inserts.count(), 1);
    // The full record alone is enough when the contact is not eliminated; the separate flag update
    // goes out only with the mark, as the next two tests show.
    EXPECT_EQ(flags.count(), 0);
    EXPECT_EQ(contactRows(9801, "name='Renamed' AND user_group=1"), 1);
}

TEST_F(ReceiveTest, AnUnknownCallerIsCachedEliminatedWithItsFlagWritten)
{
    QSignalSpy inserts(mm, &ModelManager::insertContactsInDB);
    QSignalSpy flags(mm, &ModelManager::updateContactsFlagInDB);
    mm->upsertContact(811, "Caller", true);
    auto cached = A::cache(*mm).value(811);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->isEliminated());
    // The caller gets no chat. It is kept in the cache only, and the lookup at the end of the test
    // finds the same object there.
    EXPECT_FALSE(A::chats(*mm).contains(811));
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(flags.count(), 1);
    EXPECT_EQ(contactRows(811, "user_group=0 AND eliminated=1"), 1);
    EXPECT_EQ(mm->getPossibleContactWithDBID(811), cached);
}

TEST_F(ReceiveTest, AKnownContactMarkedEliminatedSignalsInOrder)
{
    auto entry = knownContact(821);
    QStringList order;
    auto a = QObject::connect(mm, &ModelManager::insertContactsInDB, [&] { order << "insert"; });
    auto b = QObject::connect(mm, &ModelManager::updateContactsFlagInDB, [&] { order << "flag"; });
    mm->upsertContact(821, "Gone", true);
    // The two lambdas hold a reference to the local list, and the manager lives on after the test.
    // Left connected, they would write into a list that is gone.
    QObject::disconnect(a);
    QObject::disconnect(b);
    // The record has to come before the flag, so that the flag is written to a row that exists and
    // is not overwritten by the record.
    EXPECT_EQ(order, (QStringList{"insert", "flag"}));
    EXPECT_TRUE(A::contacts(*mm).value(821)->isEliminated());
    EXPECT_TRUE(entry->isEliminated());
    EXPECT_EQ(contactRows(821, "eliminated=1"), 1);
}

TEST_F(ReceiveTest, UpdateSessionsInitialisesFirst)
{
    // The fixture's SetUp does not empty this record, so the test does it itself before it
    // compares the whole vector.
    gWorld->sessions.calls.clear();
    mm->updateSessions("10.0.0.1", std::make_shared<TObjectList<msg_device_token*>>());
    EXPECT_EQ(gWorld->sessions.calls, (std::vector<std::string>{"init 42 repo", "update 10.0.0.1"}));
}

} // namespace
