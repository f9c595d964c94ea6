// The picker over a provider without emojis: the shipped data file's resource is taken out, so
// both of the picker's providers find nothing to read.
#include "emojipicker/EmojiDataProvider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// Functions of this form are generated by Qt's resource compiler to register and unregister a
// resource. They are declared outside the anonymous namespace because inside it they would name
// different functions and not link.
int qInitResources_emojipicker_data();
int qCleanupResources_emojipicker_data();
// The malformed files of the program's other cases, at the same path.
int qCleanupResources_emoji_case_notjson();
int qCleanupResources_emoji_case_toplevel();
int qCleanupResources_emoji_case_category();
int qCleanupResources_emoji_case_fields();
int qCleanupResources_emoji_case_names();
void qml_register_types_im_pavo_EmojiPicker();

namespace {

// A global, because qInstallMessageHandler takes a plain function pointer, which cannot carry
// captured state.
QStringList gPickerMessages;

// While installed, this replaces Qt's normal output: messages are collected for the checks at the
// end and are not printed.
void recordPickerMessage(QtMsgType, const QMessageLogContext&, const QString& aText)
{
    gPickerMessages.append(aText);
}

// Polls the condition while running the event loop, for up to 10 seconds. The condition is
// evaluated once more at the end, so one that becomes true in the last slice still counts.
template <typename Condition> bool waitFor(Condition aCondition)
{
    QElapsedTimer clock;
    clock.start();
    while (!aCondition() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return aCondition();
}

// The picker in a window of its own, with the ways to its parts as a test reads them.
const char* const document = R"(
import QtQuick
import im.pavo.EmojiPicker
Item {
    width: 400
    height: 500
    readonly property alias picker: picker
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
    function buttons() {
        let count = 0
        while (find(picker.contentItem, "categoryButton" + count))
            ++count
        return count
    }
    function shownSections() {
        const list = find(picker.contentItem, "emojiList")
        let shown = 0
        for (let i = 0; i < list.count; ++i) {
            const section = list.itemAtIndex(i)
            if (section && section.visible && section.height > 0)
                ++shown
        }
        return shown
    }
    function sections() {
        return find(picker.contentItem, "emojiList").count
    }
    EmojiPicker {
        id: picker
    }
}
)";

TEST(EmojiPickerNoData, EightButtonsNoSectionAndNoSelectedEmoji)
{
    qCleanupResources_emojipicker_data();
    // These resources share one path, so a single one left registered would give the providers a
    // file to find.
    for (auto cleanup : {qCleanupResources_emoji_case_notjson, qCleanupResources_emoji_case_toplevel,
                         qCleanupResources_emoji_case_category, qCleanupResources_emoji_case_fields,
                         qCleanupResources_emoji_case_names})
        cleanup();
    ASSERT_FALSE(QFile::exists(EmojiDataProvider::dataFilePath()));
    // Has to be set before the application object is constructed, which is when Qt chooses its
    // platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to argc and uses argv for its whole life; declared before
    // it, these locals are destroyed after it.
    int argc = 1;
    char name[] = "emojipicker_malformed_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    // Constructing the application can run startup functions, so the file's absence is confirmed
    // again.
    ASSERT_FALSE(QFile::exists(EmojiDataProvider::dataFilePath()));
    // Linked in for its registration, which the module's registration object runs.
    volatile auto registration = &qml_register_types_im_pavo_EmojiPicker;
    (void)registration;
    gPickerMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordPickerMessage);
    {
        // The inner scope destroys the engine and the picker while the recording handler is still
        // installed, so messages from their teardown are recorded too.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/pavokit/qml"));
        QQmlComponent component(&engine);
        component.setData(document,
                          QUrl(QStringLiteral("qrc:/pavokit/qml/im/pavo/EmojiPicker/tests/NoData.qml")));
        QQuickWindow window;
        window.resize(400, 500);
        // Declared after the window and the engine, so the item tree is destroyed before both.
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(root.get());
        // Sets the visual parent only; the unique_ptr remains the owner.
        item->setParentItem(window.contentItem());
        window.show();
        QObject* picker = root->property("picker").value<QObject*>();
        ASSERT_TRUE(picker);
        QMetaObject::invokeMethod(picker, "open");
        ASSERT_TRUE(waitFor([&] { return picker->property("opened").toBool(); }));
        // Calls a function of the QML document by name. A call that fails leaves an invalid
        // QVariant, which converts to 0, so a result of 0 means something only once another call
        // has worked.
        const auto call = [&](const char* aFunction) {
            QVariant result;
            QMetaObject::invokeMethod(root.get(), aFunction, Q_RETURN_ARG(QVariant, result));
            return result.toInt();
        };
        // All eight sections must exist before the shown ones are counted; otherwise the 0 below
        // could just mean that the list was not filled yet.
        ASSERT_TRUE(waitFor([&] { return call("sections") == 8; }));
        EXPECT_EQ(call("buttons"), 8);
        EXPECT_EQ(call("shownSections"), 0);
        EXPECT_EQ(picker->property("selectedEmoji").toString(), QString());
    }
    qInstallMessageHandler(previous);
    // Puts the shipped data back for whatever runs later in this process.
    qInitResources_emojipicker_data();
    // Each provider says it cannot read its data; the first selected emoji's evaluation fails.
    EXPECT_EQ(gPickerMessages.filter(QStringLiteral("Unable to read")).size(), 2)
        << gPickerMessages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(gPickerMessages.filter(QStringLiteral("components/EmojiView.qml")).size(), 1)
        << gPickerMessages.join(QLatin1Char('\n')).toStdString();
}

} // namespace
