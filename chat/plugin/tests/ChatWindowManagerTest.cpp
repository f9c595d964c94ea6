// The separate chat windows: windows made from a test conversation document on the offscreen
// platform, their placement, and every failure to make one.
#include "plugin/ChatWindowManager.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/Contact.h"
#include "models/ContactChat.h"
#include "plugin_test_support.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

namespace {

using plugintest::LogCapture;

::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new plugintest::ShellEnvironment<QGuiApplication>);

// The fixed surname is what makes chat 1's window title "Anna Rossi" in the cascade test.
std::shared_ptr<ContactChat> makeChat(int aDBID, const QString& aName)
{
    auto contact = std::make_shared<Contact>();
    contact->setDBID(aDBID);
    contact->setName(aName);
    contact->setSurname(QStringLiteral("Rossi"));
    return std::make_shared<ContactChat>(contact);
}

// Tests the condition before the deadline, so one that already holds returns without running any
// events. After 20 seconds it gives up with false, which lets the caller's expectation fail
// instead of hanging the run.
bool waitFor(const std::function<bool()>& aCondition)
{
    QDeadlineTimer deadline(20000);
    while (!aCondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Members are destroyed in reverse order: the chats first, then the manager, and last the engine
// the manager was given. TearDown closes the windows before that, while the chats they show and
// the engine still exist.
class ChatWindowManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager.setEngine(&mEngine);
        mManager.setChatWindowUrl(QUrl(QStringLiteral("qrc:/test/ChatWindow.qml")));
    }
    void TearDown() override
    {
        mManager.closeAllChatWindows();
        // No event loop runs between tests, so deletions asked for with deleteLater() are
        // delivered here by hand. The null receiver means those of all objects in this thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Counts over the application's own window list, not through the manager, so a second window
    // that the manager does not know of is counted too. Hidden windows do not count.
    int chatWindowsShown() const
    {
        int count = 0;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            count +=
                window->objectName().startsWith(QStringLiteral("chatWindow:")) && window->isVisible() ? 1 : 0;
        return count;
    }

    QQmlEngine mEngine;
    ChatWindowManager mManager;
    // Positions are one less than the ids: mChats[0] is chat 1.
    std::vector<std::shared_ptr<ContactChat>> mChats{makeChat(1, QStringLiteral("Anna")),
                                                     makeChat(2, QStringLiteral("Bruno")),
                                                     makeChat(3, QStringLiteral("Carla"))};
};

TEST(ChatWindowPlacement, CascadeOverTheAvailableGeometry)
{
    const QRect screen(0, 0, 1920, 1080);
    int index = 0;
    // The index is read and written: it picks the slot to start from and comes back as the one
    // after the slot used. Slot 0 is 50 pixels in from the left and top edges.
    EXPECT_EQ(ChatWindowManager::cascadePosition(screen, {}, 400, 300, index), QPoint(50, 50));
    EXPECT_EQ(index, 1);
    // Runs on with index 1 from the call above. Each slot lies 34 pixels right of and 28 below the
    // one before, so slot 1 is (50 + 34, 50 + 28).
    EXPECT_EQ(ChatWindowManager::cascadePosition(screen, {{50, 50}}, 400, 300, index), QPoint(84, 78));
    EXPECT_EQ(index, 2);

    // A screen that does not start at the origin.
    index = 0;
    EXPECT_EQ(ChatWindowManager::cascadePosition(QRect(1920, 100, 1280, 1024), {}, 400, 300, index),
              QPoint(1970, 150));

    // A slot covered by a window the user moved there (within 25 pixels) is skipped.
    index = 0;
    // (60, 40) is 10 pixels from slot 0 on both axes, so that slot is covered. From slot 1 it is
    // 24 away across but 38 down, which shows that being near on one axis is not enough. The
    // skipped slot still counts, hence index 2.
    EXPECT_EQ(ChatWindowManager::cascadePosition(screen, {{60, 40}}, 400, 300, index), QPoint(84, 78));
    EXPECT_EQ(index, 2);
    // 26 pixels away no longer covers it.
    index = 0;
    EXPECT_EQ(ChatWindowManager::cascadePosition(screen, {{76, 50}}, 400, 300, index), QPoint(50, 50));

    // The slots wrap within the ranges: a window as large as the screen has a range of one.
    index = 5;
    // With a range of one, each offset is taken modulo 1: (5 * 34) % 1 is 0, so any index lands on
    // (50, 50). The index still advances.
    EXPECT_EQ(ChatWindowManager::cascadePosition(screen, {}, 1920, 1080, index), QPoint(50, 50));
    EXPECT_EQ(index, 6);

    // No screen: always (80, 80), the index untouched.
    index = 3;
    EXPECT_EQ(ChatWindowManager::cascadePosition(std::nullopt, {}, 400, 300, index), QPoint(80, 80));
    EXPECT_EQ(index, 3);
}

TEST(ChatWindowPlacement, AllSlotsCoveredFallsBackToTheCurrentSlot)
{
    // A screen small enough for only a few distinct slots, all of them covered.
    const QRect screen(0, 0, 560, 420);
    QList<QPoint> taken;
    // With the ranges 60 and 20 worked out below, the horizontal offsets repeat after 30 slots and
    // the vertical ones after 5. There are thus 30 distinct positions, and 200 rounds take them
    // all.
    for (int n = 0; n < 200; ++n) {
        // A copy, because the call advances its index; passing n itself would skip every second
        // slot.
        int index = n;
        taken.append(ChatWindowManager::cascadePosition(screen, {}, 400, 300, index));
    }
    int index = 7;
    // Ranges: max(50, 559 - 50 - 400) - 50 + 1 = 60 and max(50, 419 - 50 - 300) - 50 + 1 = 20.
    const QPoint expected(50 + (7 * 34) % 60, 50 + (7 * 28) % 20);
    // 238 % 60 is 58 and 196 % 20 is 16, so the expected point is (108, 66). The search ends
    // although no slot is free, and the index moves on by one only, not by the number of slots
    // tried.
    EXPECT_EQ(ChatWindowManager::cascadePosition(screen, taken, 400, 300, index), expected);
    EXPECT_EQ(index, 8);
}

TEST_F(ChatWindowManagerTest, WindowsCascadeOnThePrimaryScreenAndStartAgainAfterAllClosed)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Positions are compared relative to the available area, so the test does not depend on where
    // that area begins.
    const QPoint origin = screen->availableGeometry().topLeft();
    mManager.onChatReadyForWindow(1, mChats[0]);
    mManager.onChatReadyForWindow(2, mChats[1]);
    ASSERT_TRUE(mManager.hasChatWindow(1));
    ASSERT_TRUE(mManager.hasChatWindow(2));
    EXPECT_EQ(mManager.chatWindow(1)->position(), origin + QPoint(50, 50));
    EXPECT_EQ(mManager.chatWindow(2)->position(), origin + QPoint(84, 78));
    EXPECT_EQ(mManager.chatWindow(1)->title(), QStringLiteral("Anna Rossi"));
    // The chat belongs to a shared pointer. Were it left to JavaScript ownership, the QML garbage
    // collector could delete it a second time.
    EXPECT_EQ(QJSEngine::objectOwnership(mChats[0].get()), QJSEngine::CppOwnership);

    mManager.closeAllChatWindows();
    mManager.onChatReadyForWindow(3, mChats[2]);
    // Closing all windows puts the index back to 0. An index left at 2 would have put this window
    // in the third slot.
    EXPECT_EQ(mManager.chatWindow(3)->position(), origin + QPoint(50, 50));
}

TEST_F(ChatWindowManagerTest, AMinimizedWindowIsRestoredNotDoubled)
{
    mManager.onChatReadyForWindow(1, mChats[0]);
    QQuickWindow* window = mManager.chatWindow(1);
    ASSERT_NE(window, nullptr);
    window->setWindowStates(Qt::WindowMinimized);
    mManager.onChatReadyForWindow(1, mChats[0]);
    // The pointer shows that the same window was kept; the count below would also reveal an extra
    // one the manager had not stored.
    EXPECT_EQ(mManager.chatWindow(1), window);
    EXPECT_FALSE(window->windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(chatWindowsShown(), 1);
}

TEST_F(ChatWindowManagerTest, AWindowDestroyedElsewhereCountsAsNoneAndIsReplaced)
{
    mManager.onChatReadyForWindow(1, mChats[0]);
    // Deleted behind the manager's back, without its close path, so the manager has to notice by
    // itself that its window is gone.
    delete mManager.chatWindow(1);
    EXPECT_FALSE(mManager.hasChatWindow(1));
    EXPECT_FALSE(mManager.isChatWindowActive(1));
    mManager.activateChatWindow(1); // nothing to bring to the front
    mManager.onChatReadyForWindow(1, mChats[0]);
    ASSERT_TRUE(mManager.hasChatWindow(1));
    EXPECT_EQ(chatWindowsShown(), 1);
}

TEST_F(ChatWindowManagerTest, ClosingOneWindowReportsItOnceAndEndsTheChatsReadDelay)
{
    // The model manager over a worker that is never opened: enough for its read delays.
    DBManager worker{std::shared_ptr<SecretStore>()};
    ModelManager::init(&worker, &mManager);
    ASSERT_NE(ModelManager::getInstance(), nullptr);
    LogCapture log;
    QSignalSpy closed(&mManager, &ChatWindowManager::chatWindowClosed);
    mManager.onChatReadyForWindow(1, mChats[0]);
    mManager.onChatReadyForWindow(2, mChats[1]);
    // Becomes null once the window is destroyed. The manager forgets the window as soon as it
    // closes, while the object itself may live on until events are processed, hence the wait
    // further down.
    QPointer<QQuickWindow> window = mManager.chatWindow(1);
    window->close();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(mManager.hasChatWindow(1));
    EXPECT_TRUE(mManager.hasChatWindow(2));
    EXPECT_TRUE(log.contains("ModelManager::chatDeactivated - Cancelling read delay for chat 1"))
        << log.all();
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }));
    // Closing all: once per open window, without ending read delays.
    mManager.onChatReadyForWindow(3, mChats[2]);
    closed.clear();
    mManager.closeAllChatWindows();
    ASSERT_EQ(closed.size(), 2);
    QList<int> chats = {closed.at(0).at(0).toInt(), closed.at(1).at(0).toInt()};
    // The order in which the windows are closed is not promised, so only the set of ids is
    // compared.
    std::sort(chats.begin(), chats.end());
    EXPECT_EQ(chats, (QList<int>{2, 3}));
    // The log covers the whole test, so the one entry is still that of chat 1, and closing all
    // added none.
    EXPECT_EQ(log.count("ModelManager::chatDeactivated"), 1);
    EXPECT_FALSE(mManager.hasChatWindow(2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chatWindowsShown(), 0);
    closed.clear();
    mManager.closeAllChatWindows();
    EXPECT_TRUE(closed.isEmpty());
}

TEST_F(ChatWindowManagerTest, EachFailureIsLoggedAndNothingIsStored)
{
    QSignalSpy closed(&mManager, &ChatWindowManager::chatWindowClosed);
    // The text in line is matched as a part of the log, so those that end in a colon leave the QML
    // error after it open. The engine flag decides whether the manager is given an engine at all.
    struct Case
    {
        const char* name;
        const char* url;
        bool engine;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no engine", "qrc:/test/ChatWindow.qml", false,
         "ChatWindowManager::createChatWindow - QQmlEngine is not set!"},
        {"component error", "qrc:/test/Broken.qml", true,
         "ChatWindowManager::createChatWindow - Failed to create QML component: "},
        {"missing document", "qrc:/test/Missing.qml", true,
         "ChatWindowManager::createChatWindow - Failed to create QML component: "},
        {"nothing created", "qrc:/test/NeedsMore.qml", true,
         "ChatWindowManager::createChatWindow - Failed to create the chat window: "},
        {"a root that is no window", "qrc:/test/NotAWindow.qml", true,
         "ChatWindowManager::createChatWindow - Created object is not a QQuickWindow!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, so no engine, URL or window is carried over from the one
        // before.
        ChatWindowManager manager;
        if (c.engine)
            manager.setEngine(&mEngine);
        manager.setChatWindowUrl(QUrl(QString::fromLatin1(c.url)));
        QSignalSpy managerClosed(&manager, &ChatWindowManager::chatWindowClosed);
        LogCapture log;
        manager.onChatReadyForWindow(1, mChats[0]);
        EXPECT_TRUE(log.contains(std::string("error ") + c.line)) << log.all();
        EXPECT_FALSE(manager.hasChatWindow(1));
        EXPECT_TRUE(managerClosed.isEmpty());
    }
    LogCapture log;
    // The fixture's manager has an engine and a working URL, so the null chat is the only reason
    // to fail.
    mManager.onChatReadyForWindow(4, nullptr);
    EXPECT_TRUE(log.contains("error ChatWindowManager::onChatReadyForWindow - Chat is nullptr!"));
    EXPECT_FALSE(mManager.hasChatWindow(4));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chatWindowsShown(), 0);
}

} // namespace
