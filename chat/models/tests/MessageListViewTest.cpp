// The message list behind the conversation view's real ListView (laid out bottom to top, on the
// offscreen platform): scrolled to its end, the view asks for older pages through canFetchMore and
// fetchMore, and the model manager's part is played by a store that answers each needsUpdate
// with the next 50 messages, a little later, as the database worker does.
#include "models/MessageList.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

MessagePtr makeMessage(int aNumber)
{
    const QString tag = QStringLiteral("t%1").arg(aNumber);
    return std::make_shared<Message>(aNumber, 0, "text " + tag, tag, -1, 2, 2, 1, 1, false, QString(), 0,
                                     QString(), QString(), QString(), "owner", "2024-05-01T10:00:00.000Z",
                                     false, false, "Bob", QString(), QString(), QString(), QString(),
                                     QString(), 0, -1);
}

const char* const kView = R"(
import QtQuick
import QtQuick.Window
Window {
    width: 320
    height: 400
    visible: true
    property alias model: messages.model
    property alias view: messages
    ListView {
        id: messages
        anchors.fill: parent
        verticalLayoutDirection: ListView.BottomToTop
        delegate: Rectangle {
            required property string msg
            required property string role
            width: ListView.view.width
            height: 40
            Text { text: parent.msg; textFormat: Text.PlainText }
        }
    }
}
)";

} // namespace

TEST(MessageListViewTest, TheViewPagesInEveryOlderMessageWhenScrolledToItsEnd)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "chat_models_qml_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    // Messages 0 (oldest) to 319; the chat opens with the newest 50.
    constexpr int kTotal = 320;
    constexpr int kPage = 50;
    MessageList list(42, nullptr, nullptr);
    QList<MessagePtr> newest;
    for (int i = kTotal - kPage; i < kTotal; ++i)
        newest.append(makeMessage(i));
    list.setMessages(newest);

    int requests = 0;
    QObject::connect(&list, &MessageList::needsUpdate, &list, [&](int aChat) {
        ASSERT_EQ(aChat, 42);
        ++requests;
        // The next 50 at an offset of the current row count, ascending, delivered later.
        const int offset = list.rowCount();
        QTimer::singleShot(1, &list, [&list, offset] {
            QList<MessagePtr> older;
            const int newestOfPage = kTotal - 1 - offset;
            for (int i = std::max(0, newestOfPage - kPage + 1); i <= newestOfPage; ++i)
                older.append(makeMessage(i));
            list.setExtraMessages(older);
        });
    });

    // The tester asks for more as a view does, so it comes after the store.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kView, QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({{"model", QVariant::fromValue(&list)}}));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* view = window->property("view").value<QQuickItem*>();
    ASSERT_TRUE(view);

    QElapsedTimer clock;
    clock.start();
    while (list.canFetchMore(QModelIndex()) && clock.elapsed() < 20000) {
        QMetaObject::invokeMethod(view, "positionViewAtEnd");
        QTest::qWait(5);
    }
    EXPECT_FALSE(list.canFetchMore(QModelIndex()));
    ASSERT_EQ(list.rowCount(), kTotal)
        << requests << " requests, view count " << view->property("count").toInt();
    for (int row = 0; row < kTotal; ++row)
        ASSERT_EQ(list.getSN(row), kTotal - 1 - row) << row;
    EXPECT_EQ(view->property("count").toInt(), kTotal);
    // One request per page, and the last, empty answer ends paging.
    EXPECT_EQ(requests, (kTotal - kPage + kPage - 1) / kPage + 1);

    // The oldest message is what the view shows at its end, which is at the top.
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("atYBeginning").toBool(); }, 20000));
}
