// The notification items, their list and its sorted proxy, each list checked by Qt's model
// tester while it changes.
#include "models/Notification.h"
#include "models/NotificationList.h"
#include "models/NotificationProxyList.h"

#include "models/ZevUtility.h"

#include "ItemsTestSupport.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QJSEngine>
#include <QSignalSpy>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds notifications at fixed offsets from one UTC noon and checks how the list and its proxies
// store, order and filter them. The fixture owns one list per test; a proxy is attached to it
// first and then watches the list change, so inserts and removals are tested as live updates and
// not just as a finished state. Signal spies are set up right before the step they count, and a
// log sink stands in where the outcome is a written message. Roles are read by number through the
// model interface, the way a view would ask for them.
const QDateTime kNoon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// Everything but ID, type and time is the same for all items, so those three alone decide
// duplicates, filtering and order. The offset may be negative: -600 gives 02:00 on the same day,
// -900 gives 21:00 on the day before.
std::shared_ptr<Notification> make(const QString& aID, Notification::NType aType, int aMinutes)
{
    return std::make_shared<Notification>(aID, 7, 42, false, QStringLiteral("Ada Lovelace"),
                                          QStringLiteral("Ada"), QStringLiteral("hello"), aType,
                                          kNoon.addSecs(aMinutes * 60));
}

// The log lines the list writes, from the default logger.
class LogCapture
{
public:
    // The ring keeps the last 32 messages, so a check has to come before that many newer lines
    // push the expected one out.
    LogCapture() : mSink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32))
    {
        // The sink list belongs to the process-wide logger and is changed here without a lock, so
        // nothing may log from another thread while a capture is created or destroyed.
        spdlog::default_logger()->sinks().push_back(mSink);
    }
    // Takes out this capture's own sink, found by pointer equality, and leaves the others alone.
    // Without it the logger would keep the sink alive and feed it for the rest of the run.
    ~LogCapture()
    {
        auto& sinks = spdlog::default_logger()->sinks();
        std::erase(sinks, mSink);
    }
    // Searches for a part of the line, because formatted lines also carry the logger's prefix
    // (time, level) and a line end.
    bool contains(const std::string& aText) const
    {
        for (const std::string& line : mSink->last_formatted()) {
            if (line.find(aText) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> mSink;
};

// The member order matters: the tester holds a pointer to the list, so it is declared after it and
// destroyed before it. In Fatal mode the first broken model rule, such as a row count that does
// not match the announced insert, aborts the whole test process instead of failing one
// expectation.
class NotificationListTest : public ::testing::Test
{
protected:
    NotificationList list;
    QAbstractItemModelTester tester{&list, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST(NotificationItem, DerivesAvatarFromTheChat)
{
    // The two numbers and the two names differ on purpose: the avatar must come from 42 and "Ada
    // Lovelace", and a mix-up with 7 or "Ada" would show here.
    const auto n = make(QStringLiteral("n1"), Notification::VideoCallType, 0);
    EXPECT_EQ(n->avatarUID(), ZevUtility::getInitials(QStringLiteral("Ada Lovelace")));
    EXPECT_EQ(n->avatarColor(), ZevUtility::getAvatarColor(42));
    EXPECT_EQ(n->type(), Notification::VideoCallType);

    // A default-built item has no colour and no time at all, which callers can tell by isValid().
    const Notification empty;
    EXPECT_TRUE(empty.ID().isEmpty());
    EXPECT_FALSE(empty.dateTime().isValid());
    EXPECT_FALSE(empty.avatarColor().isValid());
}

TEST_F(NotificationListTest, RolesCarryTheItem)
{
    const auto n = make(QStringLiteral("n1"), Notification::AudioCallType, 0);
    list.addNotification(n);
    ASSERT_EQ(list.rowCount(), 1);
    const QModelIndex row = list.index(0);
    // Role numbers are written out, so reordering the roles breaks this test. They start at 257,
    // the first value after Qt::UserRole (256), and twelve of them end at 268.
    EXPECT_EQ(list.roleNames().size(), 12);
    EXPECT_EQ(list.roleNames().value(268), "notificationObject");
    EXPECT_EQ(row.data(257).toString(), "n1");
    EXPECT_EQ(row.data(258).toInt(), 7);
    EXPECT_EQ(row.data(259).toInt(), 42);
    EXPECT_EQ(row.data(260).toString(), "Ada Lovelace");
    EXPECT_EQ(row.data(261).toString(), "Ada");
    EXPECT_EQ(row.data(262).toString(), "hello");
    EXPECT_EQ(row.data(263).toDateTime(), kNoon);
    EXPECT_EQ(row.data(266).toBool(), false);
    EXPECT_EQ(row.data(267).toInt(), 1);
    // The object role hands out the shared pointer itself, so the comparison is by identity and
    // not by content.
    EXPECT_EQ(row.data(268).value<std::shared_ptr<Notification>>(), n);
    // Standard roles carry nothing, and the model refuses writes: setData returns false and the ID
    // read afterwards is unchanged.
    EXPECT_FALSE(row.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(list.setData(row, QStringLiteral("x"), 257));
    EXPECT_EQ(row.data(257).toString(), "n1");
}

TEST_F(NotificationListTest, DuplicateIdsAreAddedOnce)
{
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    list.addNotification(make(QStringLiteral("a"), Notification::MessageType, 0));
    list.addNotification(make(QStringLiteral("b"), Notification::MessageType, 1));
    // Same ID with another type and time: the ID alone makes it a duplicate. It must not announce
    // a row either, hence two insert signals for three calls.
    list.addNotification(make(QStringLiteral("a"), Notification::ServiceType, 2));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(inserted.count(), 2);
    // The first one stays.
    EXPECT_EQ(list.getNotification(QStringLiteral("a"))->type(), Notification::MessageType);
    EXPECT_EQ(list.getNotification(QStringLiteral("zz")), nullptr);
}

TEST_F(NotificationListTest, RemovingKnownAndUnknownIds)
{
    LogCapture log;
    list.addNotification(make(QStringLiteral("a"), Notification::MessageType, 0));
    list.addNotification(make(QStringLiteral("b"), Notification::MessageType, 1));
    // Attached after the two adds, so the count starts at zero and covers removals only.
    QSignalSpy changed(&list, &NotificationList::notificationsChanged);

    // An unknown ID is not an error for the caller: rows stay, no change is signalled, and a log
    // line is the only trace.
    list.removeNotificationWithID(QStringLiteral("missing"));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(
        log.contains("NotificationList::removeNotificationWithID - Missing notification with ID: missing"));

    list.removeNotificationWithID(QStringLiteral("a"));
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list.index(0).data(257).toString(), "b");
}

TEST_F(NotificationListTest, ClearingResetsTheModel)
{
    list.addNotification(make(QStringLiteral("a"), Notification::MessageType, 0));
    list.addNotification(make(QStringLiteral("b"), Notification::MessageType, 1));
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    list.clearNotifications();
    EXPECT_EQ(list.rowCount(), 0);
    // Clearing is announced as one model reset, not as row removals, so views drop all their rows
    // at once.
    EXPECT_EQ(reset.count(), 1);
    // The list takes new notifications afterwards, the old IDs included.
    list.addNotification(make(QStringLiteral("a"), Notification::MessageType, 0));
    EXPECT_EQ(list.rowCount(), 1);
    // Row 5 does not exist, so the index is invalid and reading it gives an invalid variant.
    EXPECT_FALSE(list.index(5, 0).data(257).isValid());
}

TEST_F(NotificationListTest, ProxyShowsHigherKindsFirstThenNewest)
{
    NotificationProxyList proxy;
    proxy.setSourceModel(&list);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Added in mixed order while the proxy is attached, so each row has to be sorted in on
    // arrival. Kind outranks time: "service" is the oldest at -900 minutes and still comes first,
    // while the two messages share a kind and the one at 30 precedes the one at 0.
    list.addNotification(make(QStringLiteral("old message"), Notification::MessageType, 0));
    list.addNotification(make(QStringLiteral("old audio"), Notification::AudioCallType, -600));
    list.addNotification(make(QStringLiteral("new message"), Notification::MessageType, 30));
    list.addNotification(make(QStringLiteral("service"), Notification::ServiceType, -900));
    list.addNotification(make(QStringLiteral("video"), Notification::VideoCallType, 5));
    list.addNotification(make(QStringLiteral("outgoing"), Notification::OutgoingCallType, 1));

    const std::vector<QString> expected = {"service",   "outgoing",    "video",
                                           "old audio", "new message", "old message"};
    // Stops the test on a wrong count, since the loop below indexes the expected names by proxy
    // row.
    ASSERT_EQ(proxy.rowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < proxy.rowCount(); ++row) {
        EXPECT_EQ(proxy.index(row, 0).data(257).toString(), expected[row]) << "row " << row;
        EXPECT_EQ(proxy.get(row)->ID(), expected[row]);
    }

    // Removal keeps the order of the rest.
    list.removeNotificationWithID(QStringLiteral("video"));
    // "old audio" was at row 3 and moves up to row 2, the place "video" left.
    EXPECT_EQ(proxy.index(2, 0).data(257).toString(), "old audio");
}

TEST_F(NotificationListTest, ARemovedIdIsTakenAgain)
{
    list.addNotification(make(QStringLiteral("a"), Notification::MessageType, 0));
    list.addNotification(make(QStringLiteral("b"), Notification::MessageType, 1));
    list.removeNotificationWithID(QStringLiteral("a"));
    EXPECT_EQ(list.getNotification(QStringLiteral("a")), nullptr);
    // The new "a" is a fresh item at the end of the list, behind "b", with its own type; nothing
    // of the removed one is left.
    list.addNotification(make(QStringLiteral("a"), Notification::ServiceType, 2));
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.index(1).data(257).toString(), "a");
    EXPECT_EQ(list.getNotification(QStringLiteral("a"))->type(), Notification::ServiceType);
    // Removed twice: the second finds nothing and leaves the rest.
    list.removeNotificationWithID(QStringLiteral("a"));
    list.removeNotificationWithID(QStringLiteral("a"));
    EXPECT_EQ(list.rowCount(), 1);
}

// The main window's call rows: calls only, in the same order, following the list's changes;
// a backlog of message notifications adds no row there.
TEST_F(NotificationListTest, CallsOnlyProxyKeepsTheCallsAlone)
{
    CallNotificationProxyList calls;
    calls.setSourceModel(&list);
    // Hides the fixture's tester of the same name; both run, one on the list and one on this
    // proxy.
    QAbstractItemModelTester tester(&calls, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&calls, &QAbstractItemModel::rowsInserted);

    for (int i = 0; i < 500; ++i)
        list.addNotification(make(QString::number(i), Notification::MessageType, i));
    list.addNotification(make(QStringLiteral("service"), Notification::ServiceType, 0));
    EXPECT_EQ(calls.rowCount(), 0);
    // Rows that are filtered out must not even be announced; 501 source inserts, the service
    // notification among them, give no signal here.
    EXPECT_EQ(inserted.count(), 0);

    list.addNotification(make(QStringLiteral("audio"), Notification::AudioCallType, -5));
    list.addNotification(make(QStringLiteral("outgoing"), Notification::OutgoingCallType, 1));
    list.addNotification(make(QStringLiteral("video"), Notification::VideoCallType, 3));
    // "outgoing" at minute 1 precedes the newer "video" at minute 3, because the kind is compared
    // before the time.
    const std::vector<QString> expected = {"outgoing", "video", "audio"};
    ASSERT_EQ(calls.rowCount(), 3);
    for (int row = 0; row < calls.rowCount(); ++row)
        EXPECT_EQ(calls.get(row)->ID(), expected[row]) << "row " << row;

    list.removeNotificationWithID(QStringLiteral("video"));
    ASSERT_EQ(calls.rowCount(), 2);
    EXPECT_EQ(calls.get(1)->ID(), "audio");
}

TEST_F(NotificationListTest, ProxyGetOutsideTheRowsIsNull)
{
    NotificationProxyList proxy;
    proxy.setSourceModel(&list);
    // Still empty, so even row 0 is out of range.
    EXPECT_EQ(proxy.get(0), nullptr);
    const auto n = make(QStringLiteral("a"), Notification::MessageType, 0);
    list.addNotification(n);
    EXPECT_EQ(proxy.get(-1), nullptr);
    EXPECT_EQ(proxy.get(1), nullptr);
    // The row's own item, still owned by the list.
    EXPECT_EQ(proxy.get(0), n.get());
    // The mark keeps a script engine from deleting an item it was given as a raw pointer.
    EXPECT_EQ(QJSEngine::objectOwnership(proxy.get(0)), QJSEngine::CppOwnership);
    // The two owners are n and the list. The proxy's raw pointer adds none, so it is valid only as
    // long as the list or another owner keeps the item.
    EXPECT_EQ(n.use_count(), 2);
}

} // namespace
