// A chat of 200 received 4000 x 3000 photos, each a ChatImageExternal row of the message list,
// scrolled from its first row to its last, one step a frame, on the benchmark's own Xvfb: the
// longest stall of the main thread between two frames and the resident memory gained over the
// scroll, beside a plain ListView of Image rows showing the same files with the same sourceSize
// (540 wide, loaded synchronously) scrolled alike. Each side has files of its own, so that
// neither finds the other's pictures in the pixmap cache; the files are written once, outside
// the timed part, and what one side freed goes back to the system before the other starts.
#include "ViewProfile.h"
#include "XvfbServer.h"

#include "host/TlApplication.h"
#include "plugin/TalvoroChat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int photos = 200;

const char* const ourRows = R"(
import QtQuick
import QtQuick.Window
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
Window {
    width: 600
    height: 900
    visible: true
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: photoPaths
        delegate: Chat.ChatImageExternal {
            imagePath: modelData
            imageSourceUrl: "file://" + modelData
            fileName: "photo.jpg"
            fileState: Message.Available
            text: ""
            group: false
        }
    }
}
)";

const char* const plainRows = R"(
import QtQuick
import QtQuick.Window
Window {
    width: 600
    height: 900
    visible: true
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: photoPaths
        delegate: Item {
            width: ListView.view.width
            height: image.height + 30
            Image {
                id: image
                x: 35
                y: 5
                source: "file://" + modelData
                sourceSize.width: 540
                width: Math.min(270, implicitWidth)
                height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 100
                asynchronous: false
            }
        }
    }
}
)";

bool waitFor(const std::function<bool()>& aCondition, int aMs = 60000)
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

// One 4000 x 3000 photo-like JPEG (gradients and bands, so that it compresses as a photo does
// rather than as a flat colour), copied under photos names in aFolder.
QStringList writePhotos(const QString& aFolder, const QString& aPrefix)
{
    const QString first = aFolder + QLatin1Char('/') + aPrefix + QStringLiteral("-0.jpg");
    if (!QFile::exists(first)) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 255) / 4000, (y * 255) / 3000, ((x / 37 + y / 23) % 7) * 36);
        }
        if (!image.save(first, "JPEG", 85))
            throw std::runtime_error("cannot write the photos");
    }
    QStringList paths{first};
    for (int i = 1; i < photos; ++i) {
        const QString path = aFolder + QLatin1Char('/') + aPrefix + QStringLiteral("-%1.jpg").arg(i);
        if (!QFile::exists(path) && !QFile::copy(first, path))
            throw std::runtime_error("cannot copy the photos");
        paths.append(path);
    }
    return paths;
}

struct Environment
{
    Environment()
    {
        if (!display.Ready()) {
            std::fprintf(stderr, "Xvfb: %s\n", display.Error().c_str());
            throw std::runtime_error("no X server");
        }
        display.Export();
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QSG_RENDER_LOOP", "basic");
        ViewProfile::prepare(home.path(), QStringLiteral("signed-out"));
        static int argc = 1;
        static char name[] = "qml_delegates_bench";
        static char* argv[] = {name, nullptr};
        Tl::Application::Options options;
        options.lockFolder = home.path() + QStringLiteral("/locks");
        app = std::make_unique<Tl::Application>(argc, argv, options);
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.12.7"));
        plugin = std::make_unique<TalvoroChat>();
        plugin->startServices();
        engine = std::make_unique<QQmlEngine>();
        plugin->attachEngine(engine.get());
        QDir().mkpath(home.path() + QStringLiteral("/photos"));
    }
    ~Environment()
    {
        engine.reset();
        plugin.reset();
        app.reset();
    }

    XvfbServer display{"1280x1024x24"};
    QTemporaryDir home;
    std::unique_ptr<Tl::Application> app;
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

// Scrolls aList down by about a fifth of a row per frame from its first row until its end shows;
// the longest interval between two frames in ms and the memory gained in MB.
void scrollDown(benchmark::State& aState, QQuickWindow* aWindow, QQuickItem* aList)
{
    std::vector<double> intervals;
    const long before = residentKilobytes();
    QElapsedTimer clock;
    QEventLoop loop;
    bool done = false;
    QObject::connect(aWindow, &QQuickWindow::frameSwapped, &loop, [&] {
        if (clock.isValid())
            intervals.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.start();
        if (aList->property("atYEnd").toBool()) {
            done = true;
            loop.quit();
            return;
        }
        aList->setProperty("contentY", aList->property("contentY").toReal() + 48);
        aWindow->update();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    aWindow->update();
    loop.exec();
    const long after = residentKilobytes();
    if (!done)
        aState.SkipWithError("the scroll did not reach the last row");
    aState.counters["max_stall_ms"] = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    aState.counters["rss_growth_mb"] = double(after - before) / 1024.0;
    aState.counters["frames"] = double(intervals.size());
}

void scrollRows(benchmark::State& aState, const char* aDocument, const QString& aPrefix)
{
    Environment& env = environment();
    QStringList paths;
    try {
        paths = writePhotos(env.home.path() + QStringLiteral("/photos"), aPrefix);
    } catch (const std::exception& error) {
        aState.SkipWithError(error.what());
        return;
    }
    QQmlContext context(env.engine.get());
    context.setContextProperty(QStringLiteral("photoPaths"), paths);
    QQmlComponent component(env.engine.get());
    component.setData(aDocument, QUrl(QStringLiteral("qrc:/bench/Photos.qml")));
    for (auto _ : aState) {
        aState.PauseTiming();
        std::unique_ptr<QObject> root(component.create(&context));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("list")) : nullptr;
        if (!list || !waitFor([list] { return list->property("count").toInt() == photos; })) {
            aState.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        waitFor([window] { return window->isExposed(); });
        malloc_trim(0);
        aState.ResumeTiming();
        scrollDown(aState, window, list);
        aState.PauseTiming();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // What the side freed goes back to the system, so that the other side's growth is its own.
        malloc_trim(0);
        aState.ResumeTiming();
    }
}

void BM_ImageRows(benchmark::State& aState)
{
    scrollRows(aState, ourRows, QStringLiteral("ours"));
}
void BM_PlainImageRows(benchmark::State& aState)
{
    scrollRows(aState, plainRows, QStringLiteral("reference"));
}

BENCHMARK(BM_ImageRows)->Name("image_rows_scroll:ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainImageRows)->Name("image_rows_scroll:reference")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    environmentHolder().reset();
    return 0;
}
