/*
 * Runs a model manager against doubles that record what it tells the shell and give answers the
 * test can set. The doubles are registered before the worker and the manager are made, and removed
 * only after both have been torn down, so the services are there throughout. Nobody is signed in
 * at first: a test usually calls signInWithPeople(), inserts messages and then calls loadData().
 * The access class can also emit the manager's own signals, which starts a load without going
 * through its public operations.
 */
#pragma once
// A model manager over a real database worker on its own thread (real chat files in a temporary
// folder), with recording doubles of the shell's services. Each test gets a manager of its own;
// the singleton itself is exercised by one test only.
#include "dbmanager_test_support.h"

#include "managers/ModelManager.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "keldmessages/TMessageKELD_CHAT.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <memory>
#include <vector>

// Reaches the manager's private operations and makes instances outside the singleton.
class ModelManagerTestAccess
{
public:
    // aWindows may be null, which is how the fixture makes a manager without chat windows.
    static ModelManager* make(DBManager* aDB, ChatWindowManagerInterface* aWindows)
    {
        return new ModelManager(aDB, aWindows);
    }
    static void destroy(ModelManager* aManager) { delete aManager; }

    static const QThreadPool& pool(const ModelManager& m) { return m.heavyWorkPool; }
    static ExternalDatabase* cache(const ModelManager& m) { return m.externalDatabase; }
    static int unread(const ModelManager& m) { return m.globalUnreadCounter; }
    static int badge(const ModelManager& m) { return m.badgeCount; }
    static std::shared_ptr<Contact> mainChat(const ModelManager& m) { return m.mainWindowChatContact; }
    // The tables from here on are returned as mutable references, so a test can plant entries;
    // they are valid only while the manager lives.
    static QHash<int, std::shared_ptr<ContactChat>>& chats(ModelManager& m) { return m.chatsByDBID; }
    static QHash<int, std::shared_ptr<Contact>>& contacts(ModelManager& m) { return m.contactsByDBID; }
    static QHash<int, std::shared_ptr<Contact>>& cacheOfContacts(ModelManager& m) { return m.contactCache; }
    static QSet<QString>& pendingDownloads(ModelManager& m) { return m.pendingDownloads; }
    static QHash<QString, double>& uploadProgress(ModelManager& m) { return m.uploadProgress; }
    static QHash<int, QMap<int, MessagePosition>>& positions(ModelManager& m) { return m.messagePositions; }
    static QHash<int, QMap<QString, int>>& days(ModelManager& m) { return m.firstMessageOfDay; }
    // The lists come as shared pointers, so one held by a test stays alive even if the manager
    // lets go of it.
    static std::shared_ptr<CallList> callList(ModelManager& m) { return m.callList; }
    static std::shared_ptr<ContactList> contactList(ModelManager& m) { return m.contactList; }
    static std::shared_ptr<ContactChatList> chatList(ModelManager& m) { return m.contactChatList; }
    static std::shared_ptr<ContactChatList> forwardList(ModelManager& m) { return m.forwardContactChatList; }
    static std::shared_ptr<MessageList> list(ModelManager& m, int aChat)
    {
        return m.messageListForChat(aChat);
    }
    // Changes the counter without a signal, while emitUnread() sends the signal without touching
    // the counter, so a test can drive the two apart.
    static void setUnread(ModelManager& m, int aValue) { m.globalUnreadCounter = aValue; }
    static void emitUnread(ModelManager& m, int aValue) { emit m.globalUnreadCounterChanged(aValue); }

    // An opening as the chat-opening operations make it: pending, with its list, then asked for.
    static void requestChat(ModelManager& m, int aChat, bool aForWindow)
    {
        // The pending entry and the list are in place before the signal goes out, so the answer
        // finds them however soon it comes. aForWindow is kept in the entry and does not travel
        // with the signal.
        m.pendingChatOpens.insert(aChat, aForWindow);
        m.createMessageListForChat(aChat);
        emit m.loadChatFromDB(aChat);
    }
    static void requestRange(ModelManager& m, int aChat, int aSN, int aRange)
    {
        // Makes neither a list nor a pending entry; a test that needs a list calls addList() or
        // requestChat() first.
        emit m.loadMessagesInRangeFromDB(aChat, aSN, aRange, true);
    }
    static void addList(ModelManager& m, int aChat) { m.createMessageListForChat(aChat); }
    static QList<MessagePtr> page(ModelManager& m, int aChat,
                                  const std::shared_ptr<TObjectList<TObject*>>& aRecords)
    {
        return m.messagesOfPage(aChat, aRecords);
    }
    static void sortByAge(ModelManager& m, QList<std::shared_ptr<Message>>& aMessages)
    {
        m.sortMessagesByAge(aMessages);
    }
};

namespace mm_test {

using namespace dbm_test;

// people() has records for kBob and kCarol but none for kGroup, so a test that uses the group must
// create it.
inline constexpr int kBob = 7;
inline constexpr int kCarol = 8;
inline constexpr int kGroup = 90;

// Part of the state manager the model manager asks; starts with nobody signed in.
class RecordingState : public StateManagerKeldInterface
{
public:
    // Without an owner the three identity answers are -1, null and an empty name; signIn() changes
    // them together.
    int personalDBID() const override { return owner ? owner->DBID() : -1; }
    Contact* currentUser() const override { return owner.get(); }
    QString currentUsername() const override { return owner ? owner->username() : QString(); }
    bool isEngineConnected() const override { return connected; }
    bool isAppActiveAndChatViewVisible() const override { return chatViewVisible; }
    void sendSearchReqMessage(QString aText, int aMax, int aOffset) override
    {
        // The request is only noted down; no search answer comes back from here.
        searches.push_back({aText, aMax, aOffset});
    }

    void signIn(int aDBID, const QString& aUsername)
    {
        // Signs in on this double only, and the worker is not told. A new contact replaces the old
        // one, so a raw pointer from an earlier currentUser() may no longer be valid.
        owner = std::make_shared<Contact>(aDBID, QStringLiteral("Alice"), QStringLiteral("Owner"), aUsername,
                                          1, false, QString(), QString(), false, false, 0, QString(),
                                          QString(), QString());
    }

    struct Search
    {
        QString text;
        int max;
        int offset;
    };
    std::shared_ptr<Contact> owner;
    bool connected = false;
    bool chatViewVisible = false;
    std::vector<Search> searches;
};

class RecordingBadge : public DockBadgeInterface
{
public:
    // Every call is kept in order, so a test can see repeated or intermediate counts and not just
    // the last one.
    void setBadgeCountImpl(int aCount) override { counts.push_back(aCount); }
    std::vector<int> counts;
};

class RecordingSessions : public SessionsManagerInterface
{
public:
    void init(SessionsRepository* aRepository, int aOwnerDBID) override
    {
        // Kept as a plain pointer for comparison; this double does not own the repository.
        repository = aRepository;
        owner = aOwnerDBID;
    }
    void updateSessions(QString, std::shared_ptr<TObjectList<msg_device_token*>>) override {}
    SessionsRepository* repository = nullptr;
    int owner = -2;
};

class RecordingWindows : public ChatWindowManagerInterface
{
public:
    // True once onChatReadyForWindow() has been called for the chat: after a call for 7,
    // hasChatWindow(7) holds. Whether a window is active comes from the set that the test fills.
    bool hasChatWindow(int aChatDBID) const override { return ready.contains(aChatDBID); }
    bool isChatWindowActive(int aChatDBID) const override { return active.contains(aChatDBID); }
    void activateChatWindow(int) override {}
    // Only counts the call. The ready list stays as it was, so hasChatWindow() keeps its answers.
    void closeAllChatWindows() override { ++closeAll; }
    void onChatReadyForWindow(int aChatDBID, std::shared_ptr<ContactChat> aChat) override
    {
        // Both lists grow together, so the same index gives the id and its chat. A second call for
        // one chat adds a second pair.
        ready.append(aChatDBID);
        chats.append(aChat);
    }
    QList<int> ready;
    QList<std::shared_ptr<ContactChat>> chats;
    QSet<int> active;
    int closeAll = 0;
};

inline QGuiApplication& guiApplication()
{
    // QGuiApplication keeps referring to argc and argv, so they must live as long as it does. The
    // application is made once and left in place until the process ends.
    static int argc = 1;
    static char name[] = "modelmanager_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // The platform is chosen during construction, so it must be set before; offscreen lets the
        // tests run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    // An application made elsewhere beforehand must be a QGuiApplication too, because the cast
    // gives null for a plain QCoreApplication.
    return *qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

inline std::shared_ptr<TKELDAgentPrefPool> people()
{
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    const std::pair<int, const char*> entries[] = {{kBob, "bob"}, {kCarol, "carol"}};
    for (const auto& [id, name] : entries) {
        auto pref = std::make_shared<TKELDAgentPref>();
        pref->SetDbId(id);
        // The user name and the first name are the same word, so kBob is "bob" in both.
        pref->SetUser(name);
        pref->SetNameUNI(name);
        pool->Add(pref);
    }
    return pool;
}

class ManagerFixture : public WorkerFixture
{
protected:
    void SetUp() override
    {
        // The application comes first, since the event loop and timers of Qt depend on it.
        guiApplication();
        ASSERT_TRUE(dataHome.isValid());
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        ShellServices::setStateManager(&state);
        ShellServices::setDockBadge(&badge);
        ShellServices::setSessionsManager(&sessions);
        WorkerFixture::SetUp();
        manager = ModelManagerTestAccess::make(worker, withWindows ? &windows : nullptr);
    }

    void TearDown() override
    {
        // The manager goes first because it was given the worker and the doubles; they must
        // outlast it.
        ModelManagerTestAccess::destroy(manager);
        manager = nullptr;
        WorkerFixture::TearDown();
        ShellServices::setStateManager(nullptr);
        ShellServices::setDockBadge(nullptr);
        ShellServices::setSessionsManager(nullptr);
    }

    // Signs in on the worker and in the state double, with the three people stored.
    void signInWithPeople()
    {
        // The manager already exists here, so the double gets its owner before the worker signs
        // in. Anything the manager asks during sign-in then finds the user.
        state.signIn(kOwner, QString::fromStdString(kUser));
        signIn();
        request([](DBManager& w) { w.onInsertContactsInDB(people()); });
        settle();
    }

    void insert(const std::shared_ptr<TSQLite_Msg>& aMessage)
    {
        // Does not settle by itself; follow it with settle() or loadData() before checking
        // results.
        request([aMessage](DBManager& w) { w.onInsertMessageInDB(aMessage); });
    }

    void loadData()
    {
        request([](DBManager& w) { w.onLoadDataFromDB(); });
        settle();
    }

    // n received messages from a peer, serial numbers 1..n, one second apart, oldest first.
    void insertReceived(int aPeer, int aCount, int aFirstSn = 1)
    {
        // insertReceived(7, 3, 5) stores numbers 5, 6 and 7, with tags "tag-7-5" to "tag-7-7". A
        // further batch for the same peer needs a higher aFirstSn, or numbers and tags repeat.
        for (int sn = aFirstSn; sn < aFirstSn + aCount; ++sn) {
            auto m =
                message(aPeer, aPeer, kOwner, sn, "tag-" + std::to_string(aPeer) + "-" + std::to_string(sn),
                        "text " + std::to_string(sn));
            // The offset shrinks as the number grows: 99999 for number 1, 99998 for number 2.
            // Higher numbers are therefore later, as long as they stay below 100000.
            m->time_send = nowUtc(100000 - sn);
            insert(m);
        }
    }

    ModelManagerTestAccess access;
    // Removed with the fixture object, after TearDown, so the folder outlives the manager.
    QTemporaryDir dataHome;
    RecordingState state;
    RecordingBadge badge;
    RecordingSessions sessions;
    RecordingWindows windows;
    // Read once in SetUp(), so a derived fixture must clear it before that, for example in its
    // constructor.
    bool withWindows = true;
    ModelManager* manager = nullptr;
};

} // namespace mm_test
