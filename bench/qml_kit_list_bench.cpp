// 1000 rows of the kit's list, each row a TLAvatar and a TLCounterBadge, built and shown to the
// first frame, beside the same ListView whose rows draw the same by plain items: the avatar as a
// ring (a circle in the row's colour, dimmed for an offline contact) around a disc with the
// initials in bold monospace, dimmed unless online, and the counter as a pill (a rounded
// rectangle around the count, hidden at zero) in the same colours and font size; the same run,
// the same window size and the same offscreen renderer. The documents are compiled once, outside
// the timed part; tearing a window down is not timed.
#include "models/ZevUtility.h"
#include "plugin/AvatarRings.h"
#include "plugin/SettingsManager.h"
#include "plugin/ThemeManager.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

const char* const kitRows = R"(
import QtQuick
import "qrc:/qt/qml/chat/qml/TLComponents" as TLComponents
Item {
    anchors.fill: parent
    TLComponents.TLListView {
        anchors.fill: parent
        model: 1000
        delegate: Item {
            width: ListView.view.width
            height: 60
            TLComponents.TLAvatar {
                x: 8; y: 5; dbid: index; isGroup: false; avatarText: "AB"; status: index % 3
            }
            TLComponents.TLCounterBadge {
                anchors.right: parent.right; anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                mCount: index % 20
            }
        }
    }
}
)";

const char* const plainRows = R"(
import QtQuick
Item {
    anchors.fill: parent
    ListView {
        anchors.fill: parent
        model: 1000
        delegate: Item {
            width: ListView.view.width
            height: 60
            Rectangle {
                x: 8; y: 5; width: 50; height: 50; radius: 25; color: "#436C87"
                opacity: index % 3 === 0 ? 0.15 : 1
            }
            Rectangle {
                x: 10; y: 7; width: 46; height: 46; radius: 23; color: "#202020"
                Text {
                    anchors.centerIn: parent
                    text: "AB"; color: "white"
                    font.family: "monospace"; font.bold: true; font.pixelSize: 16
                    opacity: index % 3 === 1 ? 1 : 0.3
                }
            }
            Rectangle {
                anchors.right: parent.right; anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                visible: index % 20 !== 0
                width: Math.max(count.height + 2, count.width + 10); height: count.height + 2
                radius: height / 2; color: "#3D7BF7"
                Text {
                    id: count
                    anchors.centerIn: parent
                    text: (index % 20).toString(); color: "white"; font.pixelSize: 10
                }
            }
        }
    }
}
)";

struct Environment
{
    Environment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        static int argc = 1;
        static char name[] = "qml_kit_list_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        provide("velkora.settingsManager", "SettingsManager", SettingsManager::getInstance());
        provide("velkora.themeManager", "ThemeManager", ThemeManager::getInstance());
        provide("velkora.zevUtility", "ZevUtility", ZevUtility::getInstance());
        AvatarRings::registerType();
        engine = std::make_unique<QQmlEngine>();
    }
    template <typename T> static void provide(const char* aUri, const char* aName, T* aObject)
    {
        qmlRegisterSingletonType<T>(aUri, 1, 0, aName, [aObject](QQmlEngine*, QJSEngine*) -> QObject* {
            QJSEngine::setObjectOwnership(aObject, QJSEngine::CppOwnership);
            return aObject;
        });
    }

    QTemporaryDir home;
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

void showToFirstFrame(benchmark::State& aState, const char* aDocument)
{
    Environment& env = environment();
    QQmlComponent component(env.engine.get());
    component.setData(aDocument, QUrl(QStringLiteral("qrc:/bench/rows.qml")));
    if (!component.isReady()) {
        aState.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    for (auto _ : aState) {
        auto window = std::make_unique<QQuickWindow>();
        window->resize(400, 800);
        QEventLoop loop;
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        std::unique_ptr<QObject> root(component.create());
        auto* item = qobject_cast<QQuickItem*>(root.get());
        item->setParentItem(window->contentItem());
        window->show();
        loop.exec();
        aState.PauseTiming();
        root.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aState.ResumeTiming();
    }
}

void BM_KitRows(benchmark::State& aState)
{
    showToFirstFrame(aState, kitRows);
}
void BM_PlainRows(benchmark::State& aState)
{
    showToFirstFrame(aState, plainRows);
}

BENCHMARK(BM_KitRows)->Name("kit_list_1000_rows_first_frame:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRows)->Name("kit_list_1000_rows_first_frame:reference")->Unit(benchmark::kMillisecond);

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
