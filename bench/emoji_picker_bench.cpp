// The emoji picker made anew (its two providers reading the data file, the popup opened with its
// first sections) and shown to its first frame, beside a plain GridView of the same 1,849 texts in
// the same 24-pixel type; then the picker's grid scrolled from top to bottom, beside the same
// GridView scrolled over the same distance, frame by frame (counter p95_frame_ms). The same run,
// the same window size and the same renderer; the documents are compiled once, outside the timed
// part, and tearing a window down is not timed.
#include "emojipicker/EmojiDataProvider.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

void qml_register_types_im_pavo_EmojiPicker();

namespace {

const char* const pickerDocument = R"(
import QtQuick
import im.pavo.EmojiPicker
Item {
    anchors.fill: parent
    function start() { picker.open() }
    function grid() { return find(picker.contentItem, "emojiList") }
    function find(aItem, aName) {
        if (aItem.objectName === aName)
            return aItem
        for (let i = 0; i < aItem.children.length; ++i) {
            const found = find(aItem.children[i], aName)
            if (found)
                return found
        }
        return null
    }
    EmojiPicker {
        id: picker
        width: 310
        height: 400
    }
}
)";

const char* const plainDocument = R"(
import QtQuick
Item {
    anchors.fill: parent
    function start() {}
    function grid() { return plain }
    GridView {
        id: plain
        x: 5
        y: 110
        width: 300
        height: 290
        clip: true
        cellWidth: 32
        cellHeight: 32
        model: emojiTexts
        delegate: Text {
            width: 32
            height: 32
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 24
            text: modelData
        }
    }
}
)";

// Every emoji's own sequence as text, in the provider's order.
QStringList emojiTexts()
{
    EmojiDataProvider provider;
    QStringList texts;
    for (const Category& category : provider.categories()) {
        for (const Emoji& emoji : provider.getEmojisByCategory(category.name())) {
            QString text;
            for (const QString& part : emoji.u().split(QLatin1Char('-'))) {
                const char32_t point = part.toUInt(nullptr, 16);
                text += QString::fromUcs4(&point, 1);
            }
            texts.append(text);
        }
    }
    return texts;
}

struct Environment
{
    Environment()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "emoji_picker_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        // Linked in for the module's registration, which its registration object runs.
        volatile auto registration = &qml_register_types_im_pavo_EmojiPicker;
        (void)registration;
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral(":/pavokit/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("emojiTexts"), emojiTexts());
    }

    std::unique_ptr<QGuiApplication> app;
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

void waitForFrame(QQuickWindow* aWindow)
{
    QEventLoop loop;
    QObject::connect(aWindow, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    aWindow->update();
    loop.exec();
}

struct Shown
{
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> root;
};

Shown show(QQmlComponent& aComponent)
{
    Shown shown;
    shown.window = std::make_unique<QQuickWindow>();
    shown.window->resize(310, 400);
    shown.root.reset(aComponent.create());
    qobject_cast<QQuickItem*>(shown.root.get())->setParentItem(shown.window->contentItem());
    // The picker opens once it lies in the window.
    QMetaObject::invokeMethod(shown.root.get(), "start");
    shown.window->show();
    waitForFrame(shown.window.get());
    return shown;
}

void tearDown(Shown& aShown)
{
    aShown.root.reset();
    aShown.window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool compile(benchmark::State& aState, QQmlComponent& aComponent, const char* aDocument)
{
    aComponent.setData(aDocument,
                       QUrl(QStringLiteral("qrc:/pavokit/qml/im/pavo/EmojiPicker/bench/Bench.qml")));
    if (!aComponent.isReady()) {
        aState.SkipWithError(aComponent.errorString().toStdString().c_str());
        return false;
    }
    return true;
}

void firstFrame(benchmark::State& aState, const char* aDocument)
{
    Environment& env = environment();
    QQmlComponent component(env.engine.get());
    if (!compile(aState, component, aDocument))
        return;
    for (auto _ : aState) {
        Shown shown = show(component);
        aState.PauseTiming();
        tearDown(shown);
        aState.ResumeTiming();
    }
}

// Scrolls the document's grid from top to bottom, 64 pixels a frame; each frame is timed from the
// move to its swap.
void scroll(benchmark::State& aState, const char* aDocument)
{
    Environment& env = environment();
    QQmlComponent component(env.engine.get());
    if (!compile(aState, component, aDocument))
        return;
    std::vector<double> frames;
    for (auto _ : aState) {
        aState.PauseTiming();
        Shown shown = show(component);
        QVariant grid;
        QMetaObject::invokeMethod(shown.root.get(), "grid", Q_RETURN_ARG(QVariant, grid));
        auto* flickable = grid.value<QObject*>();
        aState.ResumeTiming();
        if (!flickable) {
            aState.SkipWithError("no grid");
            break;
        }
        QElapsedTimer clock;
        for (;;) {
            const qreal top = flickable->property("contentY").toReal();
            const qreal end = flickable->property("originY").toReal() +
                              flickable->property("contentHeight").toReal() -
                              flickable->property("height").toReal();
            if (top >= end)
                break;
            clock.start();
            flickable->setProperty("contentY", std::min(top + 64, end));
            waitForFrame(shown.window.get());
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        aState.PauseTiming();
        tearDown(shown);
        aState.ResumeTiming();
    }
    if (!frames.empty()) {
        std::sort(frames.begin(), frames.end());
        aState.counters["p95_frame_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
        aState.counters["frames"] = double(frames.size());
    }
}

void BM_PickerFirstFrame(benchmark::State& aState)
{
    firstFrame(aState, pickerDocument);
}
void BM_PlainFirstFrame(benchmark::State& aState)
{
    firstFrame(aState, plainDocument);
}
void BM_PickerScroll(benchmark::State& aState)
{
    scroll(aState, pickerDocument);
}
void BM_PlainScroll(benchmark::State& aState)
{
    scroll(aState, plainDocument);
}

BENCHMARK(BM_PickerFirstFrame)->Name("emoji_picker_first_frame:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFirstFrame)->Name("emoji_picker_first_frame:reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerScroll)->Name("emoji_grid_scroll:ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainScroll)->Name("emoji_grid_scroll:reference")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (auto& env = environmentHolder()) {
        env->engine.reset();
        env.reset();
    }
    return 0;
}
