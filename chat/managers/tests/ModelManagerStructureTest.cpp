// The model manager's structure: the singleton, the pool, the cache folder, the reset between
// sign-ins, the call pane, the task-bar badge, local files and the QML interface.
#include "modelmanager_test_support.h"

#include "storage/ExternalDatabase.h"

#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QFile>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace mm_test;

namespace {

// Adds nothing to the fixture; it exists so that the cases below share one suite name. The
// manager, worker, windows, badge, state and sessions they use are inherited.
class StructureTest : public ManagerFixture
{
};

// Receives the URLs that QDesktopServices would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, so a test can check both how many URLs were opened and which came
    // first.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by the text "open" given to setUrlHandler, so renaming it
    // or changing its single QUrl parameter breaks the lookup at run time, not at compile time.
    void open(const QUrl& aUrl) { urls.append(aUrl); }
};

} // namespace

// The null checks have to run before init(), and they hold only if no earlier test in the same
// process has left an instance behind.
TEST_F(StructureTest, SingletonIsNullBeforeInitAndKeepsTheFirstInstance)
{
    // Drops whatever the fixture's set-up logged, so that the count below covers just the two
    // calls.
    clearLog();
    EXPECT_EQ(ModelManager::getInstance(), nullptr);
    EXPECT_EQ(ModelManager::getInstance(), nullptr);
    spdlog::default_logger()->flush();
    const std::string log = logStream.str();
    // Compared with the log letter by letter, so the spelling here has to stay equal to the text
    // that getInstance() writes.
    const std::string line = "ModelManager::getInstance Intance not ready!!";
    size_t count = 0;
    // Each search restarts one character after the previous hit; restarting at the hit itself
    // would find the same line forever.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << "one error line per call";

    ModelManager::init(worker, &windows);
    ModelManager* first = ModelManager::getInstance();
    ASSERT_NE(first, nullptr);
    RecordingWindows otherWindows;
    // Comparing pointers shows that the instance stayed, but not which window manager it talks to.
    // That is why a second recorder is passed in and a signal is emitted afterwards.
    ModelManager::init(worker, &otherWindows);
    EXPECT_EQ(ModelManager::getInstance(), first);
    // The first instance keeps the first chat window manager.
    auto chat = std::make_shared<ContactChat>(std::make_shared<Contact>());
    // Emitting the signal by hand exercises the connection to the window manager without loading a
    // chat. A second connection to the same recorder would show as {5, 5}, one to the new recorder
    // as a non-empty list there.
    emit first->chatReadyForWindow(5, chat);
    EXPECT_EQ(windows.ready, QList<int>{5});
    EXPECT_TRUE(otherWindows.ready.isEmpty());
}

TEST(ModelManagerPool, ThreadLimitIsHalfTheProcessorsAndNeverBelowTwo)
{
    // The half is rounded down and then raised to at least 2: 7 gives 3 and 5 gives 2, while 1
    // would give 0 and becomes 2. Zero and negative counts end at 2 as well.
    const std::pair<int, int> table[] = {{-1, 2}, {0, 2}, {1, 2}, {4, 2}, {5, 2},
                                         {6, 3},  {7, 3}, {8, 4}, {16, 8}};
    for (const auto& [processors, limit] : table)
        EXPECT_EQ(ModelManager::heavyWorkThreadLimit(processors), limit) << processors << " processors";
}

TEST_F(StructureTest, PoolIsNamedAndItsThreadsAreNamedOnceEach)
{
    const QThreadPool& pool = ModelManagerTestAccess::pool(*manager);
    EXPECT_EQ(pool.objectName(), QStringLiteral("ModelManagerHeavyWorkPool"));
    EXPECT_EQ(pool.maxThreadCount(), ModelManager::heavyWorkThreadLimit(QThread::idealThreadCount()));

    // Named by the first call; a later call on the same thread changes nothing.
    auto names = QtConcurrent::run([] {
                     // QtConcurrent::run without a pool argument uses Qt's global pool, so this
                     // checks that the function names whichever thread calls it, not just threads
                     // of the manager's pool.
                     ModelManager::nameHeavyWorkThread();
                     const QString named = QThread::currentThread()->objectName();
                     // The suffix makes a second naming visible: if the next call set the name
                     // again, "-kept" would be gone, even if the thread got the same number.
                     QThread::currentThread()->setObjectName(named + QStringLiteral("-kept"));
                     ModelManager::nameHeavyWorkThread();
                     return std::make_pair(named, QThread::currentThread()->objectName());
                 }).result();
    const QString name = names.first;
    EXPECT_TRUE(name.startsWith(QStringLiteral("ModelManagerHeavyWork-"))) << name.toStdString();
    bool numbered = false;
    // What follows the prefix must be a number from 1 up, as in "ModelManagerHeavyWork-1". toInt()
    // returns 0 for text that is no number and reports that through the flag, which is checked
    // separately.
    EXPECT_GT(name.mid(QStringLiteral("ModelManagerHeavyWork-").size()).toInt(&numbered), 0);
    EXPECT_TRUE(numbered);
    EXPECT_EQ(names.second, name + QStringLiteral("-kept")) << "a thread is named once";
}

TEST_F(StructureTest, CacheDatabaseLivesUnderTheApplicationDataFolder)
{
    const QString dataDir = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
    // Shows that the standard location has been redirected into the test's temporary folder, so
    // the cache checked next is not the one in the real user's profile.
    EXPECT_TRUE(dataDir.startsWith(dataHome.path()));
    EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("/cache/persistent_cache.db")));
    // As a QObject child of the manager, the cache is deleted together with it.
    EXPECT_EQ(ModelManagerTestAccess::cache(*manager)->parent(), manager);
}

// The first round clears a filled manager, the second one that is already empty. Both must pass
// the same checks, so a reset may not depend on there being something to clear.
TEST_F(StructureTest, ClearDataTwiceLeavesTheSameEmptyStateAndKeepsThePropertyModels)
{
    signInWithPeople();
    insertReceived(kBob, 3);
    loadData();
    ModelManagerTestAccess::requestChat(*manager, kBob, false);
    settle();
    // Without an open chat before the reset, the null and -1 checks after it would prove nothing.
    ASSERT_NE(manager->messages(), nullptr);
    ASSERT_EQ(manager->mainWindowChatDBID(), kBob);

    // These pointers are taken before the reset and compared after each round: the models must be
    // emptied in place, because whoever holds one of them would otherwise be left with a stale
    // object.
    auto* contacts = manager->contacts();
    auto* chats = manager->contactChats();
    auto* forward = manager->forwardContactChats();
    auto* calls = manager->calls();
    auto* search = manager->serverSearchContacts();
    // The testers watch the models while they are being emptied. In Fatal mode a wrong row signal
    // or an inconsistent row count aborts the program instead of merely being logged.
    QAbstractItemModelTester contactsTester(contacts, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester chatsTester(chats, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester forwardTester(forward, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester callsTester(calls, QAbstractItemModelTester::FailureReportingMode::Fatal);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The spies are created anew in each round and so start at zero. The window and badge
        // recorders belong to the fixture and outlive the round, hence the manual reset below.
        QSignalSpy mainChanged(manager, &ModelManager::mainWindowChatContactChanged);
        QSignalSpy unreadChanged(manager, &ModelManager::globalUnreadCounterChanged);
        QSignalSpy callChanged(manager, &ModelManager::openCallChanged);
        QSignalSpy calendarChanged(manager, &ModelManager::dateCalendarChanged);
        windows.closeAll = 0;
        badge.counts.clear();

        manager->clearData();

        EXPECT_EQ(windows.closeAll, 1);
        ASSERT_EQ(mainChanged.count(), 1);
        EXPECT_EQ(mainChanged.at(0).at(0).value<const Contact*>(), nullptr);
        ASSERT_EQ(unreadChanged.count(), 1);
        EXPECT_EQ(unreadChanged.at(0).at(0).toInt(), 0);
        EXPECT_EQ(callChanged.count(), 1);
        EXPECT_EQ(calendarChanged.count(), 1);
        // A zero is pushed in the second round too, although the count was 0 already. An ordinary
        // repeated count is dropped, as BadgeIsPushedOncePerChange shows, so the reset has to get
        // past that filter.
        EXPECT_EQ(badge.counts, std::vector<int>{0});

        // After a reset the main chat contact is null, whereas a fresh manager has a default
        // contact. The id is -1 in both cases, so code that needs the contact itself must check
        // the pointer.
        EXPECT_EQ(manager->getMainWindowChatContact(), nullptr);
        EXPECT_EQ(manager->mainWindowChatDBID(), -1);
        EXPECT_EQ(manager->messages(), nullptr);
        EXPECT_FALSE(manager->isChatLoaded(kBob));
        EXPECT_EQ(manager->messagesForChat(kBob), nullptr);
        EXPECT_EQ(manager->messagesSelection(kBob), nullptr);
        ASSERT_NE(manager->getOpenCall(), nullptr);
        // A default call replaces the open one. It is compared with a newly built Call, so the
        // test does not depend on which id a default call carries.
        EXPECT_EQ(manager->getOpenCall()->reqID(), Call().reqID());
        EXPECT_EQ(contacts->rowCount(), 0);
        EXPECT_EQ(chats->rowCount(), 0);
        EXPECT_EQ(forward->rowCount(), 0);
        EXPECT_EQ(calls->rowCount(), 0);
        EXPECT_TRUE(ModelManagerTestAccess::chats(*manager).isEmpty());
        EXPECT_TRUE(ModelManagerTestAccess::contacts(*manager).isEmpty());

        EXPECT_EQ(manager->contacts(), contacts);
        EXPECT_EQ(manager->contactChats(), chats);
        EXPECT_EQ(manager->forwardContactChats(), forward);
        EXPECT_EQ(manager->calls(), calls);
        EXPECT_EQ(manager->serverSearchContacts(), search);
    }
}

TEST_F(StructureTest, StartsWithADefaultMainChatAndNoMessages)
{
    ASSERT_NE(manager->getMainWindowChatContact(), nullptr);
    EXPECT_EQ(manager->getMainWindowChatContact()->DBID(), -1);
    EXPECT_EQ(manager->mainWindowChatDBID(), -1);
    EXPECT_EQ(manager->messages(), nullptr);
    EXPECT_FALSE(manager->isMainWindowChat(5));
    // The default contact has the id -1, so asking about -1 matches even though no chat is open.
    EXPECT_TRUE(manager->isMainWindowChat(-1));
}

TEST_F(StructureTest, OpenCallInfoFindsTheCallOrLeavesNoneWithoutASignal)
{
    signInWithPeople();
    auto call = std::make_shared<TSQLite_Call>();
    call->req_id = 501;
    call->src_id = kBob;
    call->dst_ids = std::to_string(kOwner);
    call->time_start = nowUtc(60);
    call->time_end = nowUtc();
    // The insert runs later on the database thread. Capturing the shared pointer by value keeps
    // the record alive until then.
    request([call](DBManager& w) { w.onInsertCallInDB(call); });
    loadData();

    QSignalSpy changed(manager, &ModelManager::openCallChanged);
    manager->openCallInfo(501);
    ASSERT_EQ(changed.count(), 1);
    ASSERT_NE(manager->getOpenCall(), nullptr);
    EXPECT_EQ(manager->getOpenCall()->reqID(), 501);

    // An unknown id sets the open call to null, but the signal count stays at 1. Code that reads
    // the open call must therefore accept null and cannot rely on the signal to learn of it.
    manager->openCallInfo(999);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager->getOpenCall(), nullptr);

    manager->clearData();
    ASSERT_NE(manager->getOpenCall(), nullptr) << "a reset restores a default call";
}

TEST_F(StructureTest, BadgeIsPushedOncePerChange)
{
    // Of the four emissions the second 3 equals the count already shown and is dropped, which
    // leaves 3, 5, 0 for the badge and 0 as the remembered value.
    ModelManagerTestAccess::emitUnread(*manager, 3);
    ModelManagerTestAccess::emitUnread(*manager, 3);
    ModelManagerTestAccess::emitUnread(*manager, 5);
    ModelManagerTestAccess::emitUnread(*manager, 0);
    EXPECT_EQ(badge.counts, (std::vector<int>{3, 5, 0}));
    EXPECT_EQ(ModelManagerTestAccess::badge(*manager), 0);
}

TEST_F(StructureTest, VisibilityFollowsTheMainViewOrTheChatWindow)
{
    signInWithPeople();
    insertReceived(kBob, 1);
    loadData();
    ModelManagerTestAccess::requestChat(*manager, kBob, false);
    settle();
    ASSERT_TRUE(manager->isMainWindowChat(kBob));
    // Being the main window's chat is not enough: the chat view is still hidden at this point.
    EXPECT_FALSE(manager->isChatVisible(kBob));
    state.chatViewVisible = true;
    EXPECT_TRUE(manager->isChatVisible(kBob));
    // A visible main view counts just for the chat it shows. The other chat becomes visible once
    // its own window is in the active set, whatever the main view shows.
    EXPECT_FALSE(manager->isChatVisible(kCarol));
    windows.active.insert(kCarol);
    EXPECT_TRUE(manager->isChatVisible(kCarol));
}

TEST_F(StructureTest, SessionsManagerIsInitialisedWithTheRepositoryAndTheOwner)
{
    // The sign-in has to come first, because the owner expected in the sessions object is the one
    // set here.
    state.signIn(kOwner, QStringLiteral("alice"));
    manager->initSessionsManager();
    EXPECT_NE(sessions.repository, nullptr);
    EXPECT_EQ(sessions.owner, kOwner);
}

TEST_F(StructureTest, OpenFileOpensOnlyExistingLocalFiles)
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    // Web schemes are caught as well, so that an address opened by mistake lands in the recorder
    // and fails the test instead of starting a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");

    const QString path = folder.path() + QStringLiteral("/report.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF");
    file.close();

    manager->openFile(path);
    // The same file, once as a plain path and once as a file URL; both must arrive as the same
    // local URL.
    manager->openFile(QUrl::fromLocalFile(path).toString());
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls.at(0), QUrl::fromLocalFile(path));
    EXPECT_EQ(recorder.urls.at(1), QUrl::fromLocalFile(path));

    clearLog();
    // Each input fails for its own reason: a relative name, a web address, a missing file, a
    // folder and an empty string. The relative name is refused although a file of that name exists
    // in the test folder.
    const QStringList refused = {QStringLiteral("report.pdf"), QStringLiteral("https://example.com/a.pdf"),
                                 folder.path() + QStringLiteral("/missing.pdf"), folder.path(), QString()};
    for (const QString& input : refused)
        manager->openFile(input);
    EXPECT_EQ(recorder.urls.size(), 2) << "nothing else was opened";
    EXPECT_TRUE(logged("ModelManager::openFile - Not an existing local file"));

    // Handlers are registered for the whole process while the recorder is local, so they are
    // removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

TEST_F(StructureTest, SignalsWithShorterFormsCarryTheirDefaults)
{
    QSignalSpy find(manager, &ModelManager::findMessage);
    QSignalSpy upload(manager, &ModelManager::uploadRequested);
    // Both signals are emitted without their last argument. The spies still see it: true as the
    // third argument of findMessage, an invalid QVariant as the fifth of uploadRequested.
    emit manager->findMessage(3, 7);
    emit manager->uploadRequested(1, 2, QStringLiteral("t"), QStringLiteral("/p"));
    ASSERT_EQ(find.count(), 1);
    EXPECT_TRUE(find.at(0).at(2).toBool());
    ASSERT_EQ(upload.count(), 1);
    EXPECT_FALSE(upload.at(0).at(4).value<QVariant>().isValid());

    // The meta-object has the shorter forms as methods of their own.
    const QMetaObject* meta = manager->metaObject();
    // moc adds a separate method for each trailing default argument, and indexOfMethod() compares
    // the normalised signature text and returns -1 if nothing matches. Dropping a default would
    // compile here but break the shorter call for QML.
    for (const char* signature :
         {"findMessage(int,int)", "findMessage(int,int,bool)", "uploadRequested(int,int,QString,QString)",
          "moveToSelectedMessageBySN(int)", "moveToSelectedMessageBySN(int,bool)", "getCalendarListOfDays()",
          "getCalendarListOfDays(int)", "requireOldPassword()", "forwardContactChatsChanged()",
          "callsChanged()", "loadReplyMessageParentFromDB(int,int)"})
        EXPECT_GE(meta->indexOfMethod(signature), 0) << signature;
    EXPECT_STREQ(meta->classInfo(meta->indexOfClassInfo("QML.Singleton")).value(), "true");
}

TEST_F(StructureTest, QmlReadsTheNinePropertiesWithoutTakingOwnership)
{
    signInWithPeople();
    insertReceived(kBob, 2);
    loadData();
    ModelManagerTestAccess::requestChat(*manager, kBob, false);
    settle();

    qmlRegisterSingletonInstance("velkora.modelManager", 1, 0, "ModelManager", manager);
    // A root object without the QtQml module.
    qmlRegisterType<Contact>("talvoro.test", 1, 0, "Contact");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The QML text is cut at three places to insert the chat id. The first ")" before a closing
    // quote belongs to the raw literal, and the call's own bracket is the first character of the
    // next piece.
    component.setData(R"(
        import velkora.modelManager 1.0
        import talvoro.test 1.0
        Contact {
            property var contacts: ModelManager.contacts
            property var search: ModelManager.serverSearchContacts
            property var messages: ModelManager.messages
            property var chats: ModelManager.contactChats
            property var forward: ModelManager.forwardContactChats
            property var calls: ModelManager.calls
            property var mainChat: ModelManager.mainWindowChatContact
            property var call: ModelManager.openCall
            property string calendar: ModelManager.dateCalendar
            property var list: ModelManager.messagesForChat()" +
                          QByteArray::number(kBob) + R"()
            property var selection: ModelManager.messagesSelection()" +
                          QByteArray::number(kBob) + R"()
            property var contact: ModelManager.getContact()" +
                          QByteArray::number(kBob) + R"()
            property var days: ModelManager.getCalendarListOfDays()
            function shorterForms() {
                ModelManager.moveToSelectedMessageBySN(3)
                ModelManager.moveToSelectedMessageBySN(3, false)
                return ModelManager.getCalendarListOfDays(1)
            }
        }
    )",
                      QUrl());
    // create() hands the object to the caller, and returns null if the QML does not load or an
    // import is missing; the error text is then printed.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString() << qPrintable(component.errorString());

    // The first eight entries are properties and the last three come from method calls. The ninth
    // property, the calendar, is text and is checked separately. The casts just remove const so
    // that everything can be compared as QObject*.
    const std::vector<std::pair<const char*, QObject*>> expected = {
        {"contacts", manager->contacts()},
        {"search", const_cast<ContactList*>(manager->serverSearchContacts())},
        {"messages", manager->messages()},
        {"chats", manager->contactChats()},
        {"forward", manager->forwardContactChats()},
        {"calls", manager->calls()},
        {"mainChat", const_cast<Contact*>(manager->getMainWindowChatContact())},
        {"call", const_cast<Call*>(manager->getOpenCall())},
        {"list", manager->messagesForChat(kBob)},
        {"selection", manager->messagesSelection(kBob)},
        {"contact", const_cast<Contact*>(manager->getContact(kBob))},
    };
    std::vector<QPointer<QObject>> guards;
    for (const auto& [name, object] : expected) {
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(root->property(name).value<QObject*>(), object) << name;
        // The method results matter most here: the QML engine takes over a parentless object
        // returned from an invokable method unless its ownership was set explicitly, and could
        // then delete it.
        EXPECT_EQ(QJSEngine::objectOwnership(object), QJSEngine::CppOwnership) << name;
        guards.emplace_back(object);
    }
    EXPECT_EQ(root->property("calendar").toString(), QString());
    QVariant result;
    EXPECT_TRUE(QMetaObject::invokeMethod(root.get(), "shorterForms", Q_RETURN_ARG(QVariant, result)));

    // The QML root goes first, so that nothing there still refers to the objects. The collector
    // deletes what it owns through deleteLater(), and processEvents() alone does not carry out
    // such deletions here, so they are sent explicitly before the guards are checked.
    root.reset();
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    for (size_t i = 0; i < guards.size(); ++i)
        EXPECT_FALSE(guards[i].isNull()) << expected[i].first << " survives the collector";
}

#include "ModelManagerStructureTest.moc"
