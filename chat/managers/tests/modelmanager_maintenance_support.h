/*
 * Builds a model manager whose internal tables a test can read and change, together with records
 * to feed it. ManagerFixture sets the data folder and the state double, starts the worker, signs
 * in and only then makes the manager; TearDown undoes this in reverse. ModelManagerTestAccess
 * passes hand-made lists straight to the manager's handlers, so a test can play the worker's
 * answers. restart() swaps worker and manager while the files and the state double stay.
 */
#pragma once
// A model manager over a real database worker (on its own thread, over real chat files in a
// temporary folder), with the shell's state manager replaced by a recording double, and a way
// into the manager's own tables. A restart is a new worker and a new manager over the same files.
#include "managers/ModelManager.h"

#include "dbmanager_test_support.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "models/ModelConverter.h"
#include "storage/TSQLite_Record.h"

#include <QSignalSpy>
#include <QTest>

// modelmanager_test_support.h defines a class of the same name, and a ManagerFixture too, so a
// source file can include only one of the two headers.
class ModelManagerTestAccess
{
public:
    static ModelManager* make(DBManager* aWorker) { return new ModelManager(aWorker, nullptr); }
    static void destroy(ModelManager* aManager) { delete aManager; }

    // These accessors return references into the live manager, so a test can plant or remove
    // entries as well as read them. They die with the manager: fetch them again after restart().
    static auto& contactsByDBID(ModelManager& m) { return m.contactsByDBID; }
    static auto& chatsByDBID(ModelManager& m) { return m.chatsByDBID; }
    static auto& contactCache(ModelManager& m) { return m.contactCache; }
    static auto& contactList(ModelManager& m) { return m.contactList; }
    static auto& serverSearchContactList(ModelManager& m) { return m.serverSearchContactList; }
    static auto& contactChatList(ModelManager& m) { return m.contactChatList; }
    static auto& mainWindowChatContact(ModelManager& m) { return m.mainWindowChatContact; }
    static auto& messagesChatDBID(ModelManager& m) { return m.messagesChatDBID; }
    static auto& messagePositions(ModelManager& m) { return m.messagePositions; }
    static auto& firstMessageOfDay(ModelManager& m) { return m.firstMessageOfDay; }
    static auto& pendingUploads(ModelManager& m) { return m.pendingUploads; }
    static auto& contactSearchText(ModelManager& m) { return m.contactSearchText; }
    static QTimer* contactSearchTimer(ModelManager& m) { return m.contactSearchTimer; }
    static QTimer* searchTimer(ModelManager& m) { return m.searchTimer; }
    static QString calendarMonthPrefix(ModelManager& m) { return m.calendarMonthPrefix; }

    static void openList(ModelManager& m, int aChat, std::shared_ptr<TObjectList<TObject*>> aMessages)
    {
        // The list is made first, so that one exists for the chat when the messages are set.
        m.createMessageListForChat(aChat);
        m.setMessagesForChat(aChat, std::move(aMessages));
    }
    // The send times as the worker answers them; the maps are made on the pool, and this returns
    // once they are in place.
    static void datesLoaded(ModelManager& m, int aChat, std::shared_ptr<TObjectList<TObject*>> aMessages)
    {
        // Dropping the old entry makes the wait below end only when the new map is in. A map left
        // from an earlier load would satisfy contains() at once.
        m.messagePositions.remove(aChat);
        m.onMessagesDateTimeLoadedFromDB(aChat, std::move(aMessages));
        // qWaitFor keeps this thread's event loop running, so queued results can arrive. Running
        // out of the 30 seconds marks the test as failed but does not stop it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m.messagePositions.contains(aChat); }, 30000));
    }
    static void edited(ModelManager& m, int aChat, const std::string& aTag, const std::string& aText)
    {
        m.onMessageEditedInDB(aChat, aTag, 16, aText);
    }
    static void remotelyDeleted(ModelManager& m, int aChat, const std::string& aTag, const std::string& aFile)
    {
        m.onMessageMarkedAsRemotelyDeletedInDB(aChat, aTag, 8, aFile);
    }
    static void executeSearch(ModelManager& m, int aChat) { m.executeSearch(aChat); }
    static void searchResults(ModelManager& m, int aChat, std::shared_ptr<TObjectList<TObject*>> aHits)
    {
        m.onChatSearchResultsFromDB(aChat, std::move(aHits));
    }
};

namespace mm_test {

using dbm_test::kOwner;
using dbm_test::kUser;

// Answers as signed in, connected and visible from construction on, whatever the worker's own
// sign-in state is.
class StateDouble : public StateManagerKeldInterface
{
public:
    StateDouble()
    {
        owner.setDBID(kOwner);
        owner.setName(QStringLiteral("Alice"));
        owner.setDisplayName(QStringLiteral("Alice Owner"));
    }
    int personalDBID() const override { return kOwner; }
    // The interface wants a mutable pointer from a const method. The contact is a plain member, so
    // the pointer lives as long as this double and must not be deleted.
    Contact* currentUser() const override { return const_cast<Contact*>(&owner); }
    QString currentUsername() const override { return QString::fromStdString(kUser); }
    bool isEngineConnected() const override { return true; }
    bool isAppActiveAndChatViewVisible() const override { return true; }
    // Only the text is kept; the two numbers are dropped, so tests cannot check them here.
    void sendSearchReqMessage(QString aText, int, int) override { serverSearches.append(aText); }

    Contact owner;
    QStringList serverSearches;
};

// agent(7, "Bob") gives id 7, user "user7", name "Bob" and surname "S", with both flags stored as
// 0.
inline std::shared_ptr<TKELDAgentPref> agent(int aId, const std::string& aName, bool aGroup = false,
                                             bool aAdmin = false)
{
    auto record = std::make_shared<TKELDAgentPref>();
    record->SetDbId(aId);
    record->SetUser("user" + std::to_string(aId));
    record->SetNameUNI(aName);
    record->SetSurnameUNI("S");
    record->SetUserGroup(aGroup ? 1 : 0);
    record->SetPrefPf(aAdmin ? 1 : 0);
    return record;
}

inline std::shared_ptr<TKELDAgentPrefPool> pool(const std::vector<std::shared_ptr<TKELDAgentPref>>& aRecords)
{
    auto result = std::make_shared<TKELDAgentPrefPool>();
    for (const auto& record : aRecords)
        result->Add(record);
    return result;
}

inline std::shared_ptr<TObjectList<TObject*>>
records(const std::vector<std::shared_ptr<TSQLite_Msg>>& aMessages)
{
    auto list = std::make_shared<TObjectList<TObject*>>();
    // The list takes raw pointers while the originals belong to shared pointers, so each message
    // is copied. Later changes to an original do not reach the list, and a null entry is not
    // allowed.
    for (const auto& m : aMessages)
        list->Add(new TSQLite_Msg(*m));
    return list;
}

class ManagerFixture : public dbm_test::WorkerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataHome.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        // Set before the base SetUp, so that whatever it starts already sees the temporary folder.
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        ShellServices::setStateManager(&state);
        dbm_test::WorkerFixture::SetUp();
        signIn();
        manager = ModelManagerTestAccess::make(worker);
    }

    void TearDown() override
    {
        // The manager goes before the worker it was given. If SetUp stopped at its assertion,
        // googletest still calls TearDown, and deleting the null manager does nothing.
        ModelManagerTestAccess::destroy(manager);
        manager = nullptr;
        dbm_test::WorkerFixture::TearDown();
        ShellServices::setStateManager(nullptr);
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // A new worker and a new manager over the same files, with the stored data loaded.
    void restart()
    {
        // Pointers and references taken from the old manager or worker are invalid after this
        // call; use the members again.
        settle();
        ModelManagerTestAccess::destroy(manager);
        restartWorker();
        startUp();
        manager = ModelManagerTestAccess::make(worker);
        request([](DBManager& w) { w.onLoadDataFromDB(); });
        settle();
    }

    std::shared_ptr<TSQLite_Contact> storedContact(int aId)
    {
        std::shared_ptr<TSQLite_Contact> result;
        dbm_test::ProbedDBManager* target = worker;
        // Runs the load on the worker's thread and blocks until its return value is in result,
        // going past the manager's own tables. The worker must live on another thread than the
        // caller, or this would deadlock.
        QMetaObject::invokeMethod(
            target, [target, aId] { return target->loadContactFromDB(aId); }, Qt::BlockingQueuedConnection,
            &result);
        return result;
    }

    // A one-to-one chat entry with a contact of the contact list.
    std::shared_ptr<ContactChat> addChat(int aId, const std::string& aName, bool aGroup = false)
    {
        auto contact = ModelConverter::agentPrefToContact(agent(aId, aName, aGroup));
        auto chat = std::make_shared<ContactChat>(contact);
        chat->setIsGroup(aGroup);
        // The same chat object goes into both the table and the visible list, so a change through
        // one shows in the other. Nothing is sent to the worker here.
        ModelManagerTestAccess::chatsByDBID(*manager).insert(aId, chat);
        ModelManagerTestAccess::contactChatList(*manager)->addContactChats({chat});
        return chat;
    }

    std::shared_ptr<TSQLite_Msg> msg(int aChat, int aSrc, int aSn, const std::string& aText, int aKind = 0,
                                     const std::string& aTime = {})
    {
        // The receiver follows from the sender: the owner writes to aChat, anyone else writes to
        // the owner. The tag depends on the serial number alone, so number 3 is "tag-3" in every
        // chat.
        auto m = message(aChat, aSrc, aSrc == kOwner ? aChat : kOwner, aSn, "tag-" + std::to_string(aSn),
                         aText, aKind);
        m->parent_sn = -1;
        if (!aTime.empty())
            m->time_send = aTime;
        return m;
    }

    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    StateDouble state;
    ModelManager* manager = nullptr;
};

} // namespace mm_test
