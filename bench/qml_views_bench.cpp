// The main window over the large profile (1,005 chats, one of them 101,002 messages long): made and
// moved to the main view until its first frame with chat rows, beside a plain window over the same
// ModelManager.contactChats drawing what that first frame shows, by plain items at the same places
// with the same texts, fonts, colours and icons: the connection bar with its icon and text, the
// side bar's four tab icons and the current tab's square, the left pane with its rounded corner and,
// in the pane, the chats view as its entry fade shows it in that frame. The view fades in from
// opacity 0, and its first frame catches it at 0 to about 0.3 (at 0 in one frame of three or four,
// where the view is not painted at all); the plain window draws it at 0.2 in every frame: the title,
// the search field with its icon and placeholder, the scroll bar's handle and the rows within the
// view's height (the main window makes the rows beyond its edge only after its first frame). Per row
// a ring around a disc with the initials, the bold name and the preview elided to the pane's width
// as plain text (the preview's colour emoji as the fonts give them), the time and the unread badge.
// The chat pane is empty in both first frames (the main window makes its empty chat view after its
// first frame). The same engine, window size and offscreen renderer. The profile is made once, in a
// child process (a sign-in against the views' test server, then the database written as it stores
// chats), and its chats are loaded once, outside the timed part; tearing a window down is not timed.
//
// The conversation over the chat of 100,000 messages scrolled up through 5,000 rows, one step a
// frame, its pages coming from the database as the list asks for them: the frames' intervals
// (median, 95th percentile, longest, which is the longest stall of the main thread between two
// frames) and the resident memory gained over the scroll, beside a plain bottom-to-top ListView of
// Text rows over the same ModelManager.messagesForChat model scrolled alike. The chat is opened
// anew (its newest page only) before each run.
#include "ViewProfile.h"
#include "ViewServer.h"
#include "bench_certificates.h"

#include "host/TlApplication.h"
#include "managers/ModelManager.h"
#include "models/ChatProxyList.h"
#include "models/Contact.h"
#include "models/MessageList.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/TalvoroChat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int longChatMessages = 1000;
constexpr int addedChats = 999;
constexpr int addedMessages = 99000;
constexpr int chatsOfTheProfile = addedChats + 6;

const char* const plainRows = R"(
import QtQuick
import QtQuick.Shapes
import QtQuick.Window
import velkora.modelManager 1.0
Window {
    width: 800
    height: 480
    visible: true
    color: "#0A1625"
    Rectangle {
        width: parent.width
        height: 30
        color: "#1FA9E0"
        Image { x: 326; y: 5; sourceSize.height: 20; source: "qrc:/icons/network.unavailable.svg" }
        Text { x: 356; y: 8; text: "Waiting for network"; color: "white" }
    }
    Rectangle { x: 6; y: 54; width: 40; height: 40; radius: 5; color: "#2D4352" }
    Image { x: 15; y: 63; sourceSize.width: 22; source: "qrc:/icons/chats.dark.svg" }
    Image { x: 15; y: 105; sourceSize.width: 22; source: "qrc:/icons/phone.dark.svg" }
    Image { x: 15; y: 147; sourceSize.width: 22; source: "qrc:/icons/person.dark.svg" }
    Image { x: 15; y: 439; sourceSize.width: 22; source: "qrc:/icons/gear.dark.svg" }
    Rectangle { x: 53; y: 30; width: 300; height: 450; color: "#1A2630" }
    Shape {
        x: 53; y: 30; width: 10; height: 10
        ShapePath {
            strokeColor: "transparent"
            fillColor: "#0A1625"
            startX: 0
            startY: 10
            PathCubic { x: 10; y: 0; control1X: 0; control1Y: 2.5; control2X: 2.5; control2Y: 0 }
            PathLine { x: 0; y: 0 }
        }
    }
    Item {
        x: 53; y: 30; width: 300; height: 450
        opacity: 0.2
        Text { x: 15; y: 14; text: "Chats"; font.weight: Font.DemiBold; font.pointSize: 18; color: "#D1D2D4" }
        Rectangle {
            x: 10; y: 59; width: 280; height: 32; radius: 12.8; color: "#272F37"
            border.width: 0.5; border.color: "#444444"
            Image { x: 8; y: 8; sourceSize.height: 16; source: "qrc:/icons/magnifyingglass.dark.svg" }
            Text { x: 28; y: 8; text: "Search"; color: "#848484"; font.pixelSize: 14 }
            TextInput { x: 28; y: 8; width: 228; font.pixelSize: 14; color: "#D1D2D4" }
        }
        ListView {
            id: list
            objectName: "chatsList"
            y: 95; width: 300; height: 355
            clip: true
            cacheBuffer: 0
            model: ModelManager.contactChats
            delegate: Item {
                required property var model
                width: 300
                height: 60
                Rectangle {
                    x: 18; y: 9; width: 42; height: 42; radius: 21; color: "#1A2630"
                    border.width: 2
                    border.color: model.status === 1 || model.isEliminated ? "#5E3F85" : "#265E3F85"
                    Text {
                        anchors.centerIn: parent
                        text: model.avatarUID
                        color: model.status === 1 || model.isEliminated ? "#D1D2D4" : "#AAAAAA"
                        font.family: "monospace"; font.bold: true; font.pixelSize: 13
                    }
                }
                Text {
                    x: 72; y: 12; width: 166
                    text: model.displayName; textFormat: Text.PlainText
                    font.bold: true; font.pixelSize: 16; color: "#D1D2D4"; elide: Text.ElideRight
                }
                Text {
                    x: 72; y: 31; width: 166
                    text: model.draft !== "" ? "Draft: " + model.draft : model.lastMessage
                    textFormat: Text.PlainText
                    font.pixelSize: 14; color: model.draft !== "" ? "#33ADFF" : "#787778"
                    elide: Text.ElideRight; maximumLineCount: 1
                }
                Text {
                    anchors.right: parent.right; anchors.rightMargin: 16
                    y: model.unread !== 0 || model.isMuted ? 2 : 13
                    text: model.time; font.pixelSize: 12
                    color: model.unread !== 0 ? "#1FA9E0" : "#AAAAAA"
                }
                Rectangle {
                    anchors.right: parent.right; anchors.rightMargin: 16; y: 20
                    visible: model.unread !== 0
                    width: count.width < count.height ? count.height + 2 : count.width + 10
                    height: count.height + 2
                    radius: height / 2; color: "#1FA9E0"
                    Text { id: count; anchors.centerIn: parent; text: model.unread; color: "white"; font.pixelSize: 10 }
                }
            }
        }
        Rectangle {
            x: 293; y: 97 + list.visibleArea.yPosition * 351
            width: 5; height: Math.max(9 / 355, list.visibleArea.heightRatio) * 351
            radius: 2.5; color: "#AAAAAA"; opacity: 0.75
        }
    }
}
)";

const char* const plainMessages = R"(
import QtQuick
import QtQuick.Window
import velkora.modelManager 1.0
Window {
    width: 800
    height: 480
    visible: true
    ListView {
        objectName: "list"
        anchors.fill: parent
        verticalLayoutDirection: ListView.BottomToTop
        model: ModelManager.messagesForChat(102)
        delegate: Text {
            required property var model
            width: ListView.view.width
            text: model.msg
            wrapMode: Text.Wrap
        }
    }
}
)";

constexpr int scrolledRows = 5000;
constexpr int longChat = 102;

bool waitFor(const std::function<bool()>& aCondition, int aMs = 120000);

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

double percentile(std::vector<double> aValues, double aShare)
{
    if (aValues.empty())
        return 0;
    std::sort(aValues.begin(), aValues.end());
    const std::size_t at = std::min(aValues.size() - 1, static_cast<std::size_t>(aShare * (aValues.size() - 1) + 0.5));
    return aValues[at];
}

// Scrolls aList (a bottom-to-top ListView) up by about one row per frame until the row at its
// top edge is scrolledRows or older; the frames' intervals in ms and the memory gained.
void scrollUp(benchmark::State& aState, QQuickWindow* aWindow, QQuickItem* aList)
{
    std::vector<double> intervals;
    const long before = residentKilobytes();
    QElapsedTimer clock;
    QEventLoop loop;
    bool done = false;
    const auto topRow = [aList] {
        int row = -1;
        QMetaObject::invokeMethod(aList, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 1.0),
                                  Q_ARG(qreal, aList->property("contentY").toReal() + 1));
        return row;
    };
    QObject::connect(aWindow, &QQuickWindow::frameSwapped, &loop, [&] {
        if (clock.isValid())
            intervals.push_back(clock.nsecsElapsed() / 1e6);
        clock.start();
        if (topRow() >= scrolledRows) {
            done = true;
            loop.quit();
            return;
        }
        const qreal top = aList->property("originY").toReal();
        const qreal next = aList->property("contentY").toReal() - 48;
        aList->setProperty("contentY", std::max(next, top));
        aWindow->update();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    aWindow->update();
    loop.exec();
    const long after = residentKilobytes();
    const int rows = aList->property("count").toInt();
    if (!done)
        aState.SkipWithError("the scroll did not reach its rows");
    aState.counters["frame_p50_ms"] = percentile(intervals, 0.5);
    aState.counters["frame_p95_ms"] = percentile(intervals, 0.95);
    aState.counters["frame_max_ms"] = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    aState.counters["longest_stall_ms"] = aState.counters["frame_max_ms"];
    aState.counters["resident_growth_mb"] = (after - before) / 1024.0;
    aState.counters["mb_per_1000_rows"] = rows > 0 ? (after - before) / 1024.0 / (rows / 1000.0) : 0;
    aState.counters["loaded_rows"] = rows;
}

// The long chat opened anew: its newest page only.
bool reopenLongChat()
{
    ModelManager* models = ModelManager::getInstance();
    models->openChat(longChat);
    return waitFor([models] {
        MessageList* list = models->messagesForChat(longChat);
        const Contact* contact = models->getMainWindowChatContact();
        return list && contact && contact->DBID() == longChat && list->rowCount() > 0 && list->rowCount() <= 100;
    });
}

bool waitFor(const std::function<bool()>& aCondition, int aMs)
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

// The benchmark's certificates in "certs" beside the program, where the engine reads them.
keldpeer::PeerOptions installCertificates()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/certs");
    QDir().mkpath(folder);
    for (const char* name :
         {"ca_cert.pem", "client_cert.pem", "client_key.pem", "server_cert.pem", "server_key.pem"}) {
        const QString target = folder + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(target);
        QFile::copy(QString::fromStdString(bench::certificates().file(name)), target);
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    keldpeer::PeerOptions options;
    options.certificateFile = (folder + QStringLiteral("/server_cert.pem")).toStdString();
    options.privateKeyFile = (folder + QStringLiteral("/server_key.pem")).toStdString();
    options.caFile = (folder + QStringLiteral("/ca_cert.pem")).toStdString();
    return options;
}

Tl::Application* makeApplication(const QString& aHome)
{
    static int argc = 1;
    static char name[] = "qml_views_bench";
    static char* argv[] = {name, nullptr};
    Tl::Application::Options options;
    options.lockFolder = aHome + QStringLiteral("/locks");
    auto* app = new Tl::Application(argc, argv, options);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.12.7"));
    return app;
}

// The child process: alice signs in with her password, the long chat arrives, the link ends in
// order; then the database gets the large profile's other chats.
int buildProfile(const QString& aHome)
{
    if (!ViewProfile::prepare(aHome, QStringLiteral("signed-out")))
        return 2;
    std::unique_ptr<Tl::Application> app(makeApplication(aHome));
    ViewServer server(longChatMessages, installCertificates());
    {
        TalvoroChat plugin;
        if (!plugin.initialize())
            return 3;
        StateManagerKeld* state = StateManagerKeld::getInstance();
        bool up = false;
        QObject::connect(state, &StateManagerKeld::connectionStatus, [&up](bool aUp) { up = aUp; });
        state->login(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("alice-pw"),
                     QString());
        ChatProxyList* chats = ModelManager::getInstance()->contactChats();
        if (!waitFor([&] { return up && chats->rowCount() == 6; }))
            return 4;
        // The long chat is stored once its last message is in the chat list's preview.
        if (!waitFor([&] {
                for (int row = 0; row < chats->rowCount(); ++row) {
                    const QModelIndex index = chats->index(row, 0);
                    if (chats->data(index, chats->roleNames().key("lastMessage")).toString() ==
                        QStringLiteral("Message %1 of the long chat").arg(longChatMessages))
                        return true;
                }
                return false;
            }))
            return 5;
        state->sendQuitMessage();
        waitFor([&up] { return !up; }, 20000);
    }
    QString error;
    if (!ViewProfile::addChats(addedChats, addedMessages, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 6;
    }
    return 0;
}

struct Environment
{
    Environment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const std::string self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
        const std::string command = "'" + self + "' --build-view-profile '" + home.path().toStdString() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the large profile was not made");
        ViewProfile::prepare(home.path(), QString());
        app.reset(makeApplication(home.path()));
        server = std::make_unique<ViewServer>(longChatMessages, installCertificates());
        plugin = std::make_unique<TalvoroChat>();
        plugin->startServices();
        engine = std::make_unique<QQmlEngine>();
        plugin->attachEngine(engine.get());
        // The stored session reconnects and synchronises: the server's contact list (which retires
        // the profile's contacts it does not hold) and the sync reply are handled before any timed
        // part, so that no case measures them.
        bool syncStarted = false;
        bool syncEnded = false;
        QObject::connect(StateManagerKeld::getInstance(), &StateManagerKeld::syncStatus, engine.get(),
                         [&](bool aRunning) {
                             syncStarted = syncStarted || aRunning;
                             syncEnded = syncStarted && !aRunning;
                         });
        StateManagerKeld::getInstance()->start();
        ChatProxyList* chats = ModelManager::getInstance()->contactChats();
        if (!waitFor([chats] { return chats->rowCount() == chatsOfTheProfile; }))
            throw std::runtime_error("the large profile's chats did not load");
        if (!waitFor([&] { return syncEnded; }))
            throw std::runtime_error("the stored session did not synchronise");
        QObject::disconnect(StateManagerKeld::getInstance(), &StateManagerKeld::syncStatus, engine.get(), nullptr);
    }
    ~Environment()
    {
        StateManagerKeld::getInstance()->sendQuitMessage();
        waitFor([] { return false; }, 500);
        engine.reset();
        plugin.reset();
        server.reset();
        app.reset();
    }

    QTemporaryDir home;
    std::unique_ptr<Tl::Application> app;
    std::unique_ptr<ViewServer> server;
    std::unique_ptr<TalvoroChat> plugin;
    std::unique_ptr<QQmlEngine> engine;
};

// Made on first use and torn down by main, while Qt's own statics still exist.
std::unique_ptr<Environment>& environmentHolder()
{
    static std::unique_ptr<Environment> instance;
    return instance;
}

Environment& environment()
{
    if (!environmentHolder())
        environmentHolder() = std::make_unique<Environment>();
    return *environmentHolder();
}

// Creates the component's window, moves a main window to its main view, and runs until a frame
// is out with rows in its chats list.
void showToFirstFrameWithRows(benchmark::State& aState, QQmlComponent& aComponent)
{
    for (auto _ : aState) {
        std::unique_ptr<QObject> root(aComponent.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            aState.SkipWithError(aComponent.errorString().toStdString().c_str());
            return;
        }
        if (QObject* stack = window->findChild<QObject*>(QStringLiteral("mainStackLayout")))
            stack->setProperty("currentIndex", 3);
        QObject* list = window->findChild<QObject*>(QStringLiteral("chatsList"));
        QEventLoop loop;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            if (list && list->property("count").toInt() > 0)
                loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        aState.PauseTiming();
        if (!list || list->property("count").toInt() != chatsOfTheProfile)
            aState.SkipWithError("no chat rows");
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aState.ResumeTiming();
    }
}

void BM_MainWindow(benchmark::State& aState)
{
    Environment& env = environment();
    QQmlComponent component(env.engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/chat/Main.qml")));
    showToFirstFrameWithRows(aState, component);
}

void BM_PlainList(benchmark::State& aState)
{
    Environment& env = environment();
    QQmlComponent component(env.engine.get());
    component.setData(plainRows, QUrl(QStringLiteral("qrc:/bench/PlainChats.qml")));
    showToFirstFrameWithRows(aState, component);
}

void BM_ConversationScroll(benchmark::State& aState)
{
    Environment& env = environment();
    QQmlComponent component(env.engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/chat/Main.qml")));
    for (auto _ : aState) {
        aState.PauseTiming();
        std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window || !reopenLongChat()) {
            aState.SkipWithError("no conversation");
            return;
        }
        if (QObject* stack = window->findChild<QObject*>(QStringLiteral("mainStackLayout")))
            stack->setProperty("currentIndex", 3);
        QQuickItem* list = nullptr;
        waitFor([&] {
            QObject* view = window->findChild<QObject*>(QStringLiteral("chatList"));
            list = view ? view->findChild<QQuickItem*>(QStringLiteral("list")) : nullptr;
            return list && list->property("count").toInt() > 0;
        });
        if (!list) {
            aState.SkipWithError("no message list");
            return;
        }
        aState.ResumeTiming();
        scrollUp(aState, window, list);
        aState.PauseTiming();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aState.ResumeTiming();
    }
}

void BM_PlainMessages(benchmark::State& aState)
{
    Environment& env = environment();
    QQmlComponent component(env.engine.get());
    component.setData(plainMessages, QUrl(QStringLiteral("qrc:/bench/PlainMessages.qml")));
    for (auto _ : aState) {
        aState.PauseTiming();
        if (!reopenLongChat()) {
            aState.SkipWithError("no chat");
            return;
        }
        std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("list")) : nullptr;
        if (!list || !waitFor([list] { return list->property("count").toInt() > 0; })) {
            aState.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        aState.ResumeTiming();
        scrollUp(aState, window, list);
        aState.PauseTiming();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aState.ResumeTiming();
    }
}

BENCHMARK(BM_MainWindow)->Name("main_window_1000_chats_first_frame:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainList)->Name("main_window_1000_chats_first_frame:reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationScroll)->Name("message_list_100k_scroll:ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainMessages)->Name("message_list_100k_scroll:reference")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--build-view-profile")
        return buildProfile(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    environmentHolder().reset();
    return 0;
}
