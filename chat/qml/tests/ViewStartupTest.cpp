// The main window through the plug-in's whole start-up (initialize), one case per process, over
// the views' profiles: a first start, the previous client's files without a chat database, a
// sign-in, a stored session and a sign-out. The KELD test server serves the views' directory on
// loopback TLS. The signed-in profile is made once by the fixture case ViewProfile, which signs in
// with the password and receives a chat of 1,000 messages; later cases start from a copy of it.
#include "ViewProfile.h"

#include "ViewServer.h"
#include "host/TlApplication.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "managers/ModelManager.h"
#include "models/ChatProxyList.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/TalvoroChat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class TalvoroChatTestAccess
{
public:
    static QObject* root(const TalvoroChat& aPlugin) { return aPlugin.getRoot(); }
};

namespace {

constexpr int longChatMessages = viewLongChatMessages;
constexpr int waitMs = 120000;

bool waitFor(const std::function<bool()>& aCondition, int aMs = waitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!aCondition()) {
        if (clock.elapsed() > aMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Waits until aCount() reaches aTarget for as long as it keeps moving: it gives up only once aQuietMs
// passed without a change (a loaded machine stores a long synchronisation slowly, never not at all).
bool waitForCount(const std::function<int()>& aCount, int aTarget, int aQuietMs = waitMs)
{
    int last = aCount();
    QElapsedTimer quiet;
    quiet.start();
    while (last != aTarget) {
        if (quiet.elapsed() > aQuietMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const int now = aCount();
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
    return true;
}

// One test process: its home (a new one, or a copy of a built profile), the host's application
// object, the test server and the plug-in, in that order; gone in the reverse order.
class ViewProcess
{
public:
    ViewProcess(const QString& aProfile, const QString& aHome = QString())
    {
        QString home = aHome;
        if (home.isEmpty()) {
            EXPECT_TRUE(mHome.isValid());
            home = mHome.path();
        }
        mHomePath = home;
        const bool built = aProfile == QLatin1String("signed-in") || aProfile == QLatin1String("large");
        if (built) {
            EXPECT_TRUE(ViewProfile::copyBuilt(aProfile, home)) << "the ViewProfile fixtures build it first";
        }
        EXPECT_TRUE(ViewProfile::prepare(home, built ? QString() : aProfile));
        static int argc = 1;
        static char name[] = "qml_view_startup_tests";
        static char* argv[] = {name, nullptr};
        Tl::Application::Options options;
        options.lockFolder = home + QStringLiteral("/locks");
        mApp = std::make_unique<Tl::Application>(argc, argv, options);
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.12.7"));
        mServer = std::make_unique<ViewServer>(longChatMessages);
        mPlugin = std::make_unique<TalvoroChat>();
    }

    bool waitForConnection()
    {
        return waitFor([this] { return mConnected; });
    }

    // Called once the plug-in's services exist.
    void watchConnection()
    {
        QObject::connect(StateManagerKeld::getInstance(), &StateManagerKeld::connectionStatus,
                         [this](bool aUp) { mConnected = aUp; });
        // A sign-out ends the link without a status.
        QObject::connect(StateManagerKeld::getInstance(), &StateManagerKeld::isAuthenticated,
                         [this](bool aIn) {
                             if (!aIn)
                                 mConnected = false;
                         });
    }
    ~ViewProcess()
    {
        // The engine's link ends in order before the server goes, or its transport would try to
        // reconnect after the application object is gone.
        if (StateManagerKeld* state = StateManagerKeld::getInstance(); state && mConnected) {
            bool down = false;
            QObject::connect(state, &StateManagerKeld::connectionStatus, [&down](bool aUp) { down = !aUp; });
            state->sendQuitMessage();
            waitFor([&down] { return down; }, 20000);
        }
        mPlugin.reset();
        mServer.reset();
        mApp.reset();
    }

    TalvoroChat& plugin() { return *mPlugin; }
    keldserver::KeldServer& server() { return mServer->server(); }
    QString home() const { return mHomePath; }

    QQuickWindow* window() const
    {
        return qobject_cast<QQuickWindow*>(TalvoroChatTestAccess::root(*mPlugin));
    }
    int screen() const
    {
        QQuickWindow* main = window();
        QObject* stack = main ? main->findChild<QObject*>(QStringLiteral("mainStackLayout")) : nullptr;
        return stack ? stack->property("currentIndex").toInt() : -1;
    }
    bool waitForScreen(int aIndex) const
    {
        return waitFor([&] { return screen() == aIndex; });
    }

private:
    QTemporaryDir mHome;
    QString mHomePath;
    std::unique_ptr<Tl::Application> mApp;
    std::unique_ptr<ViewServer> mServer;
    std::unique_ptr<TalvoroChat> mPlugin;
    bool mConnected = false;
};

// Signs alice in with her password and waits until the long chat is stored and shown.
void signInAlice(ViewProcess& aProcess)
{
    bool accepted = false;
    QObject::connect(StateManagerKeld::getInstance(), &StateManagerKeld::successfulLogin,
                     [&accepted] { accepted = true; });
    StateManagerKeld::getInstance()->login(QStringLiteral("127.0.0.1"), QStringLiteral("alice"),
                                           QStringLiteral("alice-pw"), QString());
    ASSERT_TRUE(waitFor([&] { return accepted; }));
    ASSERT_TRUE(aProcess.waitForScreen(3));
}

// The chat list's value of aRole for the chat aDbid; invalid without that chat.
QVariant roleOfChat(int aDbid, const QByteArray& aRole)
{
    ChatProxyList* chats = ModelManager::getInstance()->contactChats();
    const QHash<int, QByteArray> roles = chats->roleNames();
    for (int row = 0; row < chats->rowCount(); ++row) {
        const QModelIndex index = chats->index(row, 0);
        if (chats->data(index, roles.key("DBID")).toInt() == aDbid)
            return chats->data(index, roles.key(aRole));
    }
    return {};
}

int unreadOfChat(int aDbid)
{
    const QVariant unread = roleOfChat(aDbid, "unread");
    return unread.isValid() ? unread.toInt() : -1;
}

// The fixture: the signed-in profile, built once per test run in the build tree.
TEST(ViewProfile, BuildsTheSignedInProfile)
{
    const QString home = QStringLiteral(VIEW_PROFILE_FOLDER) + QStringLiteral("/signed-in");
    QDir(home).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(home));
    QElapsedTimer clock;
    clock.start();
    {
        ViewProcess process(QStringLiteral("signed-out"), home);
        ASSERT_TRUE(process.plugin().initialize());
        process.watchConnection();
        ASSERT_TRUE(process.waitForScreen(2));
        signInAlice(process);
        // Every waiting message is stored and counted before the plug-in goes.
        ASSERT_TRUE(waitForCount([] { return unreadOfChat(102); }, 2 + longChatMessages, 60000))
            << "unread " << unreadOfChat(102);
        EXPECT_EQ(unreadOfChat(107), 1);
    }
    RecordProperty("build_ms", std::to_string(clock.elapsed()));
    std::printf("the signed-in profile took %lld ms\n", static_cast<long long>(clock.elapsed()));
    // Logs are no part of a profile.
    QDir(home + QStringLiteral("/.local/share/Talvoro/Sendaro/log")).removeRecursively();
    QDir(home + QStringLiteral("/.local/share/Talvoro/Sendaro/siem")).removeRecursively();
}

// The large profile: the signed-in one with 999 more chats and 99,000 more messages with bob,
// written into its database.
TEST(ViewProfile, BuildsTheLargeProfile)
{
    const QString home = QStringLiteral(VIEW_PROFILE_FOLDER) + QStringLiteral("/large");
    QDir(home).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(ViewProfile::copyBuilt(QStringLiteral("signed-in"), home));
    ASSERT_TRUE(ViewProfile::prepare(home, QString()));
    static int argc = 1;
    static char name[] = "qml_view_startup_tests";
    static char* argv[] = {name, nullptr};
    Tl::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationName(QStringLiteral("Sendaro"));
    QString error;
    ASSERT_TRUE(ViewProfile::addChats(999, 99000, &error)) << error.toStdString();
    std::printf("the large profile took %lld ms\n", static_cast<long long>(clock.elapsed()));
}

TEST(ViewStartup, ALargeStoredSessionShowsEveryChat)
{
    ViewProcess process(QStringLiteral("large"));
    ASSERT_TRUE(process.plugin().initialize());
    process.watchConnection();
    EXPECT_EQ(process.screen(), 3);
    // 999 written chats and the seven of the directory.
    EXPECT_TRUE(waitFor([] { return ModelManager::getInstance()->contactChats()->rowCount() == 999 + 6; }))
        << ModelManager::getInstance()->contactChats()->rowCount();
    EXPECT_GT(unreadOfChat(102), 0);
    // The written drafts and mutes, read back as the chat list shows them.
    EXPECT_EQ(roleOfChat(5000, "draft").toString(), QStringLiteral("Draft for chat 0"));
    EXPECT_EQ(roleOfChat(5001, "draft").toString(), QString());
    EXPECT_TRUE(roleOfChat(5005, "isMuted").toBool());
    EXPECT_TRUE(roleOfChat(5025, "isMuted").toBool());
    EXPECT_FALSE(roleOfChat(5006, "isMuted").toBool());
    // The stored session signs in again before the case ends in order.
    EXPECT_TRUE(process.waitForConnection());
}

TEST(ViewStartup, AFirstStartShowsTheSplashThenTheSignIn)
{
    ViewProcess process(QStringLiteral("signed-out"));
    ASSERT_TRUE(process.plugin().initialize());
    process.watchConnection();
    ASSERT_NE(process.window(), nullptr);
    EXPECT_TRUE(process.window()->isVisible());
    EXPECT_TRUE(process.waitForScreen(2));
    EXPECT_EQ(process.window()->minimumWidth(), 800);
}

TEST(ViewStartup, NoDatabaseBesideThePreviousClientsFilesOffersTheMigration)
{
    ViewProcess process(QStringLiteral("previous-client"));
    ASSERT_TRUE(process.plugin().initialize());
    process.watchConnection();
    EXPECT_TRUE(process.waitForScreen(1));
    EXPECT_EQ(process.window()->minimumWidth(), 800);
}

TEST(ViewStartup, ASignInMovesToTheMainView)
{
    ViewProcess process(QStringLiteral("signed-out"));
    ASSERT_TRUE(process.plugin().initialize());
    process.watchConnection();
    ASSERT_TRUE(process.waitForScreen(2));
    signInAlice(process);
    EXPECT_EQ(process.window()->minimumWidth(), 480);
}

TEST(ViewStartup, AStoredSessionGoesStraightToTheMainViewAndSignsInWithItsToken)
{
    ViewProcess process(QStringLiteral("signed-in"));
    bool connected = false;
    ASSERT_TRUE(process.plugin().initialize());
    process.watchConnection();
    // The state is known by the end of the start-up: the sign-in screen was never shown.
    EXPECT_EQ(process.screen(), 3);
    QObject::connect(StateManagerKeld::getInstance(), &StateManagerKeld::connectionStatus,
                     [&connected](bool aUp) { connected = connected || aUp; });
    ASSERT_TRUE(waitFor([&] { return connected; }));
    EXPECT_EQ(process.screen(), 3);
    // The stored chats, and no message twice after the new synchronisation.
    EXPECT_TRUE(waitFor([] { return unreadOfChat(102) == 2 + longChatMessages; })) << unreadOfChat(102);
    // Signed in with the stored token, never with a password.
    int tokenSignIns = 0;
    for (const keldserver::KeldMessage& message : process.server().received()) {
        if (message.code != MSGT_KELD_AUTH_REQ)
            continue;
        TMessageKELD_AUTH_REQ request;
        request.Decode(message.body);
        EXPECT_TRUE(request.UseToken.get());
        EXPECT_EQ(request.UserPwd.get(), "");
        tokenSignIns += request.Token.get() == "tok-views-alice" ? 1 : 0;
    }
    EXPECT_GE(tokenSignIns, 1);
}

TEST(ViewStartup, ASignOutReturnsToTheSignIn)
{
    ViewProcess process(QStringLiteral("signed-in"));
    ASSERT_TRUE(process.plugin().initialize());
    process.watchConnection();
    ASSERT_TRUE(process.waitForScreen(3));
    ASSERT_TRUE(process.waitForConnection());
    StateManagerKeld::getInstance()->logout();
    EXPECT_TRUE(process.waitForScreen(2));
    EXPECT_EQ(process.window()->minimumWidth(), 800);
}

} // namespace
