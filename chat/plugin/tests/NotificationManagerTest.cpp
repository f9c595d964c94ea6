// The notification manager over the real lists, the real settings store, the real model and
// state managers, Qt Multimedia on GStreamer with a sound server of the case's own (or none), and
// a notifications window document on the offscreen platform. One process per case (see
// notifications_test_support.h).
#include "notifications_test_support.h"
#include "plugin_test_support.h"

#include "keldmessages/TMessageKELD_CHAT.h"
#include "models/Call.h"
#include "models/NotificationList.h"
#include "models/NotificationProxyList.h"
#include "models/ZevUtility.h"
#include "plugin/SettingsManager.h"

#include <QAudioOutput>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using notificationstest::kOwner;
using notificationstest::World;

// A macro and not a function, because ASSERT_TRUE returns from the function it is written in:
// inside a helper it would leave the helper and the test would go on with an unready world. It can
// be used only where a plain return is allowed.
#define REQUIRE_WORLD(world) ASSERT_TRUE((world).ready()) << (world).error().toStdString()

// Written in the layout Qt::TextDate reads. The table test parses the same string to get the time
// it expects, so a change of layout here has to stay readable for that format.
constexpr char kSendTime[] = "Sun Dec 27 10:00:00 2026";

// The defaults make a one-to-one text from user 7 to the signed-in owner, so a test names just the
// fields it is about. Designated initializers must follow the order of declaration: kind, src,
// dst, name, sn, flag, text.
struct ChatFields
{
    int kind = 0;
    int src = 7;
    // The owner as destination makes the message one-to-one. The table uses other destinations,
    // 500 to 502, for group messages.
    int dst = kOwner;
    std::string name = "Bob";
    // Becomes the notification's ID as text, 100 giving "100". The value -1 is what the table uses
    // for a message of the server, which gets a numbered "server_" ID instead.
    int sn = 100;
    int flag = 0;
    std::string text = "hello";
};

// Each call makes a new message object, so a test may damage or repeat one without touching
// another. The send time is the same for all of them.
std::shared_ptr<TMessageKELD_CHAT> chatMessage(const ChatFields& aFields)
{
    auto message = std::make_shared<TMessageKELD_CHAT>();
    message->Kind = aFields.kind;
    message->RealSrcID = aFields.src;
    message->DstID = aFields.dst;
    message->SrcNameUNI = aFields.name;
    message->SN = aFields.sn;
    message->Flag = aFields.flag;
    message->TimeSend = std::string(kSendTime);
    message->MsgUNI = aFields.text;
    return message;
}

// The request ID ends up as the notification's ID and the peer as both its source and opponent:
// (31, 4, "Ada", false) is expected later as ID "31", source 4, an audio call. The name goes into
// both name fields, so it does not matter which of the two a notification reads.
std::shared_ptr<Call> incomingCall(int aReqID, int aPeer, const QString& aName, bool aVideo)
{
    auto contact = std::make_shared<Contact>();
    contact->setDBID(aPeer);
    contact->setName(aName);
    contact->setDisplayName(aName);
    return std::make_shared<Call>(contact, aReqID, 2, aPeer, QStringLiteral("room"), QStringLiteral("title"),
                                  aVideo, false, QString(), QString(), QList<Contact*>{});
}

// Every notification in list order.
std::vector<std::shared_ptr<Notification>> rows(NotificationManager& aManager)
{
    std::vector<std::shared_ptr<Notification>> result;
    // Read through the model's role, the way a view would read it. The returned shared pointers
    // keep the notifications alive even after the list drops them.
    NotificationList* list = aManager.notificationList();
    for (int row = 0; row < list->rowCount(); ++row)
        result.push_back(list->data(list->index(row), NotificationList::NotificationObjectRole)
                             .value<std::shared_ptr<Notification>>());
    return result;
}

// The limit of 20 seconds is meant for slow machines. Callers wrap the result in ASSERT_TRUE where
// the steps after it rely on the condition.
bool settle(const std::function<bool()>& aDone, int aTimeoutMs = 20000)
{
    return mediatest::waitFor(aDone, aTimeoutMs);
}

// Runs the queued work (the queued stop of the ring among it).
void turnEventLoop()
{
    // Several short passes, since work handled in one may queue more. This is for checks that
    // something stays as it is, where there is no condition to wait for; where a change is
    // expected the tests use settle instead.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Fixes what QML and string-based connections see of the class: names, argument types, order and
// numbers. Adding, renaming or moving a signal, slot or invokable method changes the list and
// fails here.
TEST(NotificationManagerInterface, MetaObjectOrderPropertiesAndKinds)
{
    const QMetaObject& meta = NotificationManager::staticMetaObject;
    std::vector<std::string> methods;
    // Starting at the offset leaves out the methods inherited from QObject, so the list holds the
    // class's own methods and its indexes start at 0.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods.push_back(meta.method(i).methodSignature().toStdString());
    // The order is that of the meta-object: signals, then slots, then invokable methods. The three
    // checks after the list take the borders by index: 5 is the last signal, 13 the last slot, 14
    // the first invokable method. A new entry before one of them shifts these numbers.
    const std::vector<std::string> expected = {"messageNotificationReceived(QString,QString)",
                                               "callNotificationReceived(QString)",
                                               "notificationsChanged()",
                                               "primaryScreenChanged()",
                                               "availableGeometryChanged()",
                                               "stopCallSoundRequested()",
                                               "stopCallSound()",
                                               "notifyCall(std::shared_ptr<Call>)",
                                               "notifyMessage(std::shared_ptr<TMessageKELD_CHAT>)",
                                               "onPrimaryScreenChanged(QScreen*)",
                                               "onAvailableGeometryChanged(QRect)",
                                               "onAudioOutputsChanged()",
                                               "ensureNotificationsWindow()",
                                               "onNotificationsRowsChanged()",
                                               "dismissNotificationWithID(QString)",
                                               "qmlListViewSettledCount(int)"};
    EXPECT_EQ(methods, expected);
    EXPECT_EQ(meta.method(meta.methodOffset() + 5).methodType(), QMetaMethod::Signal);
    EXPECT_EQ(meta.method(meta.methodOffset() + 13).methodType(), QMetaMethod::Slot);
    EXPECT_EQ(meta.method(meta.methodOffset() + 14).methodType(), QMetaMethod::Method);

    // Has to be an assertion that ends the test, because the properties are then fetched by their
    // position, offset to offset + 2.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 3);
    const QMetaProperty notifications = meta.property(meta.propertyOffset());
    EXPECT_STREQ(notifications.name(), "notifications");
    EXPECT_FALSE(notifications.isWritable());
    EXPECT_STREQ(notifications.notifySignal().name().constData(), "notificationsChanged");
    const QMetaProperty screen = meta.property(meta.propertyOffset() + 1);
    EXPECT_STREQ(screen.name(), "primaryScreen");
    EXPECT_EQ(screen.metaType(), QMetaType::fromType<QRect>());
    EXPECT_STREQ(screen.notifySignal().name().constData(), "primaryScreenChanged");
    const QMetaProperty calls = meta.property(meta.propertyOffset() + 2);
    EXPECT_STREQ(calls.name(), "callNotifications");
    EXPECT_TRUE(calls.isConstant());

    const QMetaEnum kinds = meta.enumerator(meta.indexOfEnumerator("NotifType"));
    ASSERT_TRUE(kinds.isValid());
    // The numbers matter beyond QML: the proxy list sorts the higher kinds first, as the call test
    // checks with ServiceType. With the key count equal and each key looked up by name, a kind
    // added without an entry here fails too.
    const std::vector<std::pair<const char*, int>> values = {{"MessageType", 0},
                                                             {"AudioCallType", 1},
                                                             {"VideoCallType", 2},
                                                             {"OutgoingCallType", 3},
                                                             {"ServiceType", 4}};
    ASSERT_EQ(kinds.keyCount(), int(values.size()));
    for (const auto& [key, value] : values)
        EXPECT_EQ(kinds.keyToValue(key), value) << key;
}

// The manager is a singleton, so its first call settles the engine for the whole process. Here
// that first call gives none, and notifications still have to be kept without a window to show
// them.
TEST(NotificationManagerStartup, AFirstCallWithoutAnEngineLeavesTheWindowUnmadeAndKeepsTheList)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    plugintest::LogCapture log;
    NotificationManager* manager = NotificationManager::getInstance();
    // The pointer is no real object. The call must hand back the existing instance without using
    // it, and engine() stays null afterwards.
    EXPECT_EQ(manager, NotificationManager::getInstance(reinterpret_cast<QQmlEngine*>(0x1)))
        << "later calls ignore the engine";
    EXPECT_EQ(manager->engine(), nullptr);
    EXPECT_EQ(manager->parent(), nullptr);
    // The window is made from the event loop and not inside getInstance, so the log line comes
    // once the loop has run and has to be waited for.
    ASSERT_TRUE(settle([&] {
        return log.contains("NotificationManager::ensureNotificationsWindow NO ENGINE!!!");
    })) << log.all();
    EXPECT_EQ(manager->notificationsWindow(), nullptr);
    EXPECT_EQ(manager->notifications()->sourceModel(), manager->notificationList());

    manager->notifyService(QStringLiteral("New device"), QStringLiteral("Signed in on a laptop"));
    EXPECT_EQ(manager->notificationList()->rowCount(), 1);
    EXPECT_EQ(manager->notifications()->rowCount(), 1);
}

// What a received chat message shows, or that it shows nothing.
TEST(NotificationManagerMessages, WhatAReceivedMessageShowsByTheTable)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    // Without a signed-in owner the manager could not tell a message to the owner from one to a
    // group, nor recognise the owner's own message from another device.
    StateManagerKeldTestAccess::signIn(world.state(), kOwner);
    ModelManager& models = world.models();
    // The chats the table refers to by number. Group 501 is left out on purpose: its row expects
    // the sender's name as title, because no group name can be found.
    ModelManagerTestAccess::addChat(models, 500, QStringLiteral("Team"), true);
    ModelManagerTestAccess::addChat(models, 9, QStringLiteral("Visible Vic"), false);
    // The epoch mutes the chat although it lies in the past: the rows for contact 8 and group 502
    // expect nothing to be shown. It must not be taken for a mute that has run out.
    ModelManagerTestAccess::addChat(models, 8, QStringLiteral("Muted Max"), false)
        ->setTimeUntilMuted(QStringLiteral("1970-01-01 00:00:00.000"));
    ModelManagerTestAccess::addChat(models, 502, QStringLiteral("Muted Group"), true)
        ->setTimeUntilMuted(QStringLiteral("1970-01-01 00:00:00.000"));
    NotificationManager* manager = NotificationManager::getInstance();

    // The title is compared with the opponent's display name and the sender with the source's. The
    // opponent is the chat the notification belongs to: the group's ID for a group message, the
    // sender's otherwise.
    struct Expected
    {
        QString id;
        Notification::NType type;
        QString title;
        QString sender;
        QString body;
        bool isGroup;
        int opponent;
    };
    // The two functions set the state a row needs and put it back. They do nothing by default, so
    // most rows are data alone.
    struct Row
    {
        const char* name;
        ChatFields fields;
        std::optional<Expected> expected; // none: nothing is shown
        std::function<void()> before = [] {};
        // Called straight after the message and before the checks, because a row that expects
        // nothing leaves the loop body early and would skip anything placed at its end.
        std::function<void()> after = [] {};
    };
    // Two member records, the names in Base64: the owner ("You" "Me") and "Ann" "Lee".
    const std::string members = "42$WW91$TWU=\xC2\xA7"
                                "11$QW5u$TGVl";
    // The order of the rows matters. The server messages count on from "server_0" to "server_2"
    // although the list is cleared between them, and the chat opened by the "visible" row stays
    // open for the row after it, which closes it. In the group file row the name is put in front
    // first and the kind's sign after it: "plan.pdf" becomes "Bob: plan.pdf" and then "📑 Bob:
    // plan.pdf". Flag 5 is 4 + 1 and shows nothing, while flag 2 alone lets the message through.
    const std::vector<Row> table = {
        {"one-to-one text", {}, Expected{"100", Notification::MessageType, "Bob", "Bob", "hello", false, 7}},
        {"group text, the group's name as title",
         {.dst = 500, .sn = 101, .text = "hi all"},
         Expected{"101", Notification::MessageType, "Team", "Bob", "Bob: hi all", true, 500}},
        {"group text of an unknown group, the sender as title",
         {.dst = 501, .sn = 102, .text = "hi"},
         Expected{"102", Notification::MessageType, "Bob", "Bob", "Bob: hi", true, 501}},
        {"one-to-one picture",
         {.kind = 1, .sn = 103, .text = "photo.jpg"},
         Expected{"103", Notification::MessageType, "Bob", "Bob", "📸 photo.jpg", false, 7}},
        {"group file: the preview of the prefixed body",
         {.kind = 4, .dst = 500, .sn = 104, .text = "plan.pdf"},
         Expected{"104", Notification::MessageType, "Team", "Bob", "📑 Bob: plan.pdf", true, 500}},
        {"group event: the prefix before the event's text, which names the member",
         {.kind = 20, .dst = 500, .sn = 105, .text = members},
         Expected{"105", Notification::MessageType, "Team", "Bob", "Bob: Bob added you\nBob added Ann Lee",
                  true, 500}},
        {"chat loaded and visible",
         {.src = 9, .sn = 106},
         std::nullopt,
         [&] {
             // Both conditions are needed to keep a message quiet: the chat open in the main
             // window and the chat in view. The next row keeps the first and drops the second, and
             // the message is shown.
             ModelManagerTestAccess::openInMainWindow(models, 9);
             StateManagerKeldTestAccess::setChatInView(world.state(), true);
         },
         [&] { StateManagerKeldTestAccess::setChatInView(world.state(), false); }},
        {"chat loaded and not visible",
         {.src = 9, .name = "Vic", .sn = 107},
         Expected{"107", Notification::MessageType, "Vic", "Vic", "hello", false, 9},
         [&] { StateManagerKeldTestAccess::setChatInView(world.state(), false); },
         [&] { ModelManagerTestAccess::closeMainWindowChat(models, 9); }},
        {"muted contact", {.src = 8, .sn = 108}, std::nullopt},
        {"muted group", {.dst = 502, .sn = 109}, std::nullopt},
        {"own message from another device", {.src = kOwner, .dst = 7, .sn = 110}, std::nullopt},
        {"flag bit 4", {.sn = 111, .flag = 4}, std::nullopt},
        {"flag bits 1 and 4", {.sn = 112, .flag = 5}, std::nullopt},
        {"flag bit 2 alone",
         {.sn = 113, .flag = 2},
         Expected{"113", Notification::MessageType, "Bob", "Bob", "hello", false, 7}},
        {"kind 10", {.kind = 10, .sn = 114}, std::nullopt},
        {"kind 11", {.kind = 11, .sn = 115}, std::nullopt},
        {"server message",
         {.sn = -1, .text = "Message:Maintenance\r\n"},
         Expected{"server_0", Notification::ServiceType, "", "", "Maintenance", false, 7}},
        {"the next server message",
         {.sn = -1, .text = "Message:Line one\r\nLine two\r\n"},
         Expected{"server_1", Notification::ServiceType, "", "", "Line oneLine two", false, 7}},
        {"a server text without the lead keeps its case",
         {.sn = -1, .text = "message:x"},
         Expected{"server_2", Notification::ServiceType, "", "", "message:x", false, 7}},
        {"\"Message:\" and \"\\r\\n\" stay in a user's message",
         {.sn = 116, .text = "Message:x\r\n"},
         Expected{"116", Notification::MessageType, "Bob", "Bob", "Message:x\r\n", false, 7}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Clearing first means the rows counted below come from this message alone.
        manager->clearAllNotifications();
        row.before();
        // Made after the clearing, which emits notificationsChanged itself and would be counted as
        // well.
        QSignalSpy changed(manager, &NotificationManager::notificationsChanged);
        manager->notifyMessage(chatMessage(row.fields));
        row.after();
        const auto shown = rows(*manager);
        if (!row.expected) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(changed.size(), 0);
            continue;
        }
        // Must end the test on failure, since the next lines read the first element.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(changed.size(), 1);
        const Notification& n = *shown[0];
        const Expected& e = *row.expected;
        EXPECT_EQ(n.ID(), e.id);
        EXPECT_EQ(n.type(), e.type);
        EXPECT_EQ(n.opponentDisplayName(), e.title);
        EXPECT_EQ(n.srcDisplayName(), e.sender);
        EXPECT_EQ(n.bodyText(), e.body);
        EXPECT_EQ(n.isGroup(), e.isGroup);
        // The source stays the person who wrote, also in a group: for the row with group 500 this
        // is 7 while the opponent is 500.
        EXPECT_EQ(n.srcDBID(), row.fields.src);
        EXPECT_EQ(n.opponentDBID(), e.opponent);
        EXPECT_EQ(n.dateTime(), QDateTime::fromString(QString::fromLatin1(kSendTime), Qt::TextDate));
        // Needed beside the comparison above it, because two invalid date-times compare equal in
        // Qt and a text that fails to parse on both sides would pass.
        EXPECT_TRUE(n.dateTime().isValid());
    }

    // The event's text comes from the payload alone: with the group prefix in front of it the
    // first record's id could not be read, and the owner was named like anybody else.
    EXPECT_EQ(
        ZevUtility::getMessagePreview(20, false, "Bob", 7, kOwner, "Bob: " + QString::fromStdString(members)),
        QStringLiteral("Bob added You Me\nBob added Ann Lee"));
    // The table's last message is still listed and would spoil the counts of the next steps.
    manager->clearAllNotifications();

    // One notification per ID: the same message again adds no row.
    manager->notifyMessage(chatMessage({.sn = 121}));
    // The text differs so that the kept row can be told apart: it still reads "hello", so a
    // repeated ID neither adds a row nor replaces the first one.
    manager->notifyMessage(chatMessage({.sn = 121, .text = "again"}));
    EXPECT_EQ(manager->notificationList()->rowCount(), 1);
    EXPECT_EQ(rows(*manager)[0]->bodyText(), QStringLiteral("hello"));
    // Nothing at all for an empty message.
    manager->notifyMessage(nullptr);
    EXPECT_EQ(manager->notificationList()->rowCount(), 1);
}

// A message whose fields cannot be read is skipped; the process goes on.
TEST(NotificationManagerMessages, AnUnreadableMessageIsSkippedWithALogLine)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    StateManagerKeldTestAccess::signIn(world.state(), kOwner);
    NotificationManager* manager = NotificationManager::getInstance();
    auto broken = chatMessage({.sn = 130});
    // A text where the kind's number belongs: reading the kind throws.
    broken->FSerializer.set_string("Kind", "not a number");
    plugintest::LogCapture log;
    manager->notifyMessage(broken);
    EXPECT_EQ(manager->notificationList()->rowCount(), 0);
    EXPECT_EQ(log.count("NotificationManager::notifyMessage: unreadable message skipped"), 1) << log.all();
    // A readable message straight after the broken one shows that the exception left the manager
    // working.
    manager->notifyMessage(chatMessage({.sn = 131}));
    EXPECT_EQ(manager->notificationList()->rowCount(), 1);
}

// The received messages of the state manager reach the manager.
TEST(NotificationManagerMessages, TheStateManagersReceivedMessagesAreNotified)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    StateManagerKeldTestAccess::signIn(world.state(), kOwner);
    // The manager has to exist before the signal is emitted, as the connection is its own doing
    // and the test calls no notify method.
    NotificationManager* manager = NotificationManager::getInstance();
    emit world.state().receivedMessage(chatMessage({.sn = 140}));
    // Checked without turning the event loop, so the message has to be handled during the emit
    // itself.
    ASSERT_EQ(manager->notificationList()->rowCount(), 1);
    EXPECT_EQ(rows(*manager)[0]->ID(), QStringLiteral("140"));
}

// Walks one list through additions and removals, so each step builds on the rows left by the one
// before it. The ring is observed through the player's state, which is why this test asks for a
// sound server.
TEST(NotificationManagerCalls, CallOutgoingAndServiceNotificationsAndWhatStopsTheRing)
{
    World world(mediatest::Audio::NullSinkSineSource);
    REQUIRE_WORLD(world);
    StateManagerKeldTestAccess::signIn(world.state(), kOwner);
    NotificationManager* manager = NotificationManager::getInstance();
    // A ring's player lives from its start to its stop.
    const auto ringing = [&] {
        // The null check comes first because there is no player before the first ring or after a
        // stop.
        return manager->callPlayer() && manager->callPlayer()->playbackState() == QMediaPlayer::PlayingState;
    };

    // The call manager's announcement becomes the call notification.
    emit CallManager::getInstance()->receivingCall(incomingCall(31, 4, QStringLiteral("Ada"), false));
    manager->notifyCall(incomingCall(32, 5, QStringLiteral("Cy"), true));
    // A null call is ignored. The count of five rows below covers this one and the null outgoing
    // call.
    manager->notifyCall(nullptr);
    // The list holds Ann, a null entry and Lee. The expected body "Calling Ann, Lee" shows that
    // the null entry is passed over and leaves no empty place between the commas.
    auto contacts = std::make_shared<QList<std::shared_ptr<Contact>>>();
    for (const char* name : {"Ann", "", "Lee"}) {
        // The empty name in the loop stands for the null entry.
        if (!*name) {
            contacts->append(nullptr);
            continue;
        }
        auto contact = std::make_shared<Contact>();
        contact->setDisplayName(QString::fromLatin1(name));
        contacts->append(contact);
    }
    manager->notifyOutgoingCall(incomingCall(33, 6, QStringLiteral("Ann"), true), contacts);
    manager->notifyOutgoingCall(nullptr, contacts);
    // Taken before the service notices are made, as the lower bound for their time. The check
    // allows one second less.
    const QDateTime before = QDateTime::currentDateTime();
    manager->notifyService(QStringLiteral("New device"), QStringLiteral("Signed in on a laptop"));
    manager->notifyService(QStringLiteral("New device"), QStringLiteral("Signed in on a phone"));

    struct Expected
    {
        QString id;
        Notification::NType type;
        int src;
        int opponent;
        QString title;
        QString sender;
        QString body;
    };
    // In the order of insertion, which is the source list's order. The outgoing call has a fixed
    // ID, so there is one such row at a time, while service notices are numbered from "service_0".
    // Service notices have no peer, hence -1 twice.
    const std::vector<Expected> expected = {
        {"31", Notification::AudioCallType, 4, 4, "Ada", "Ada", "Sendaro audio call"},
        {"32", Notification::VideoCallType, 5, 5, "Cy", "Cy", "Sendaro video call"},
        {"outgoing_call", Notification::OutgoingCallType, 6, 6, "Outgoing video call", "Outgoing video call",
         "Calling Ann, Lee"},
        {"service_0", Notification::ServiceType, -1, -1, "", "New device", "Signed in on a laptop"},
        {"service_1", Notification::ServiceType, -1, -1, "", "New device", "Signed in on a phone"},
    };
    const auto shown = rows(*manager);
    // The loop reads both lists with the same index, so unequal sizes have to end the test here.
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(shown[i]->ID(), expected[i].id);
        EXPECT_EQ(shown[i]->type(), expected[i].type);
        EXPECT_EQ(shown[i]->srcDBID(), expected[i].src);
        EXPECT_EQ(shown[i]->opponentDBID(), expected[i].opponent);
        EXPECT_EQ(shown[i]->opponentDisplayName(), expected[i].title);
        EXPECT_EQ(shown[i]->srcDisplayName(), expected[i].sender);
        EXPECT_EQ(shown[i]->bodyText(), expected[i].body);
        EXPECT_FALSE(shown[i]->isGroup());
        if (expected[i].type == Notification::ServiceType)
            EXPECT_GE(shown[i]->dateTime(), before.addSecs(-1));
        else
            EXPECT_FALSE(shown[i]->dateTime().isValid());
    }
    // The proxy puts the higher kinds first.
    EXPECT_EQ(manager->notifications()->get(0)->type(), Notification::ServiceType);

    // The outgoing call rang last; dismissing an ID that is not there changes nothing.
    ASSERT_TRUE(settle(ringing));
    manager->dismissNotificationWithID(QStringLiteral("nothing"));
    // A stop would be queued, so the ring could still be playing right after the call even if one
    // was wrongly requested. Turning the loop first makes the next check mean something.
    turnEventLoop();
    EXPECT_TRUE(ringing());
    // A service notice leaves while others remain: the ring goes on.
    manager->dismissNotificationWithID(QStringLiteral("service_0"));
    turnEventLoop();
    EXPECT_TRUE(ringing());
    // A call's notification leaves: the ring stops, once the queued stop ran.
    QSignalSpy stops(manager, &NotificationManager::stopCallSoundRequested);
    manager->dismissNotificationWithID(QStringLiteral("outgoing_call"));
    // The request is emitted during the dismissal, while the player stops in a later turn of the
    // event loop. The next two checks look at the ring on both sides of that turn.
    EXPECT_EQ(stops.size(), 1);
    EXPECT_TRUE(ringing()) << "the stop is queued";
    ASSERT_TRUE(settle([&] { return !ringing(); }));

    // The last notification leaving stops the ring, whatever its kind.
    manager->playCallSound(false);
    // Waiting for the ring to play makes sure that the later wait for silence sees a real stop and
    // not a ring that had yet to start.
    ASSERT_TRUE(settle(ringing));
    for (const char* id : {"31", "32"})
        manager->dismissNotificationWithID(QString::fromLatin1(id));
    ASSERT_TRUE(settle([&] { return !ringing(); }));
    // The calls' removal has just silenced the ring, so it is started again by hand. Now
    // "service_1" is the sole row, and its removal must stop the ring, although removing
    // "service_0" with other rows left did not.
    manager->playCallSound(false);
    ASSERT_TRUE(settle(ringing));
    manager->dismissNotificationWithID(QStringLiteral("service_1"));
    EXPECT_EQ(manager->notificationList()->rowCount(), 0);
    ASSERT_TRUE(settle([&] { return !ringing(); }));

    // Clearing empties the list and stops the ring.
    manager->notifyCall(incomingCall(34, 4, QStringLiteral("Ada"), false));
    manager->notifyService(QStringLiteral("t"), QStringLiteral("x"));
    ASSERT_TRUE(settle(ringing));
    // Two rows are removed but one change is expected: clearing is announced once and not per row.
    QSignalSpy changed(manager, &NotificationManager::notificationsChanged);
    manager->clearAllNotifications();
    EXPECT_EQ(manager->notificationList()->rowCount(), 0);
    EXPECT_EQ(changed.size(), 1);
    ASSERT_TRUE(settle([&] { return !ringing(); }));
}

// A world with a QML engine, for the tests that need the real notifications window. A test has to
// check the world before it uses the manager, which stays null if the world did not come up.
class WindowWorld
{
public:
    WindowWorld() : world(mediatest::Audio::None)
    {
        if (!world.ready())
            return;
        // Registered before the engine is handed to the manager, so that the window's document
        // finds the singleton when it is loaded.
        notificationstest::registerNotificationManagerSingleton();
        engine = std::make_unique<QQmlEngine>();
        // Has to be the process's first call of getInstance, as later ones ignore the engine they
        // are given.
        manager = NotificationManager::getInstance(engine.get());
    }
    // Turns the event loop until the window is made. It gives null when the time runs out, so
    // callers check the result.
    QQuickWindow* window()
    {
        settle([&] { return manager->notificationsWindow() != nullptr; });
        return manager->notificationsWindow();
    }

    // Members are destroyed in reverse order, so the engine goes before the world it was made in.
    // The manager is a plain pointer to the singleton and is not owned here.
    World world;
    std::unique_ptr<QQmlEngine> engine;
    NotificationManager* manager = nullptr;
};

TEST(NotificationManagerWindow, ShownByRowsAndHiddenByTheSettledCountOnTopWithoutFocus)
{
    WindowWorld w;
    REQUIRE_WORLD(w.world);
    NotificationManager* manager = w.manager;
    EXPECT_EQ(manager->notificationsWindow(), nullptr) << "made on the next turn of the event loop";
    QQuickWindow* window = w.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(manager->engine(), w.engine.get());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(window->width(), 350);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(manager->primaryScreen(), area);
    // The window lies against the right edge of the available area: in an area starting at 0 and
    // 800 wide, x would be 800 - 350 = 450.
    EXPECT_EQ(window->x(), area.x() + area.width() - 350);

    // A row shows the window, marked to stay on top and never to take the focus (the offscreen
    // platform activates every window it shows, so the focus itself is the window manager's).
    manager->notifyService(QStringLiteral("New device"), QStringLiteral("A"));
    // No turn of the event loop comes before this check, so adding the row shows the window
    // directly and does not wait for the list view.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // The document counts the list view's reports in this property. The first one comes from the
    // event loop and must not hide the window again.
    ASSERT_TRUE(settle([&] { return window->property("reports").toInt() >= 1; }));
    EXPECT_TRUE(window->isVisible()) << "a settled count of 1 keeps it shown";

    // The list view settles on 0 rows when the last one leaves: the window hides.
    const int reports = window->property("reports").toInt();
    manager->dismissNotificationWithID(QStringLiteral("service_0"));
    // Both parts are asked for: a further report from the view and the window hidden, so a window
    // hidden before the view has settled does not end the wait.
    ASSERT_TRUE(settle([&] { return window->property("reports").toInt() > reports && !window->isVisible(); }))
        << "reports " << window->property("reports").toInt() << ", visible " << window->isVisible();

    // The outgoing call's notification shows it too.
    manager->notifyOutgoingCall(incomingCall(40, 4, QStringLiteral("Ada"), false), nullptr);
    EXPECT_TRUE(window->isVisible());

    // A settled count of 0 while rows remain: hidden, the list cleared, the ring stopped.
    ASSERT_NE(manager->callPlayer(), nullptr);
    QSignalSpy stops(manager, &NotificationManager::stopCallSoundRequested);
    // Called by hand in the view's place, while the outgoing call is still listed. The window, the
    // list and the ring must end together, or a ring would go on with nothing on screen to stop
    // it.
    manager->qmlListViewSettledCount(0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(manager->notificationList()->rowCount(), 0);
    // At least one request and no exact number, because clearing the list and hiding the window
    // may each ask for the stop.
    EXPECT_GE(stops.size(), 1);
    ASSERT_TRUE(settle([&] { return manager->callPlayer() == nullptr; }));
    // A count above 0 shows the window by itself: the list is empty at this point.
    manager->qmlListViewSettledCount(2);
    EXPECT_TRUE(window->isVisible());

    // The row handler with an empty list hides the window on the next turn.
    manager->onNotificationsRowsChanged();
    // Still visible, because the handler leaves the hiding to the event loop; the next turn
    // carries it out.
    EXPECT_TRUE(window->isVisible());
    turnEventLoop();
    EXPECT_FALSE(window->isVisible());
}

// The first row's count reaches the window before the window is on screen; the last row leaving
// then is applied by the list view only when it lays itself out on screen, which it may never
// report. The window hides all the same, and a later row shows it again.
// The start's main window: the notifications window waits for its first frame, and a row that
// came before shows once the window is made.
TEST(NotificationManagerWindow, MadeAfterTheFirstFrameOfTheWindowItWaitsFor)
{
    WindowWorld w;
    REQUIRE_WORLD(w.world);
    NotificationManager* manager = w.manager;
    QQuickWindow main;
    main.resize(200, 100);
    // Atomic because Qt Quick may emit frameSwapped from its render thread while the test's thread
    // reads the value.
    std::atomic<bool> framed{false};
    // A direct connection sets the flag at the moment of the frame, in whatever thread that is. A
    // queued one could set it after the notifications window was made and so report a wrong order.
    QObject::connect(&main, &QQuickWindow::frameSwapped, &main, [&] { framed = true; }, Qt::DirectConnection);
    main.show();
    // Called before the event loop has turned since the manager was created, so it comes ahead of
    // the queued making of the window.
    manager->makeWindowAfterFirstFrameOf(&main);
    manager->notifyService(QStringLiteral("New device"), QStringLiteral("A"));
    bool madeBeforeTheFrame = false;
    ASSERT_TRUE(settle([&] {
        // The condition is polled, and the flag keeps its value once set, so a window seen before
        // the frame in any round is remembered until the check after the wait.
        madeBeforeTheFrame = madeBeforeTheFrame || (manager->notificationsWindow() && !framed);
        return manager->notificationsWindow() != nullptr;
    }));
    EXPECT_FALSE(madeBeforeTheFrame);
    EXPECT_TRUE(manager->notificationsWindow()->isVisible()) << "the row that came first shows";
}

// A window that draws no frame (hidden, or minimised before its first) does not hold it back.
TEST(NotificationManagerWindow, MadeAtOnceBesideAHiddenWindow)
{
    WindowWorld w;
    REQUIRE_WORLD(w.world);
    QQuickWindow hidden;
    // This window is not shown, so its frameSwapped does not come. Waiting for that signal would
    // leave the notifications window unmade and the next line would run into its time limit.
    w.manager->makeWindowAfterFirstFrameOf(&hidden);
    EXPECT_NE(w.window(), nullptr);
}

TEST(NotificationManagerWindow, ALastRowLeavingBeforeTheWindowIsOnScreenStillHidesIt)
{
    WindowWorld w;
    REQUIRE_WORLD(w.world);
    NotificationManager* manager = w.manager;
    QQuickWindow* window = w.window();
    ASSERT_NE(window, nullptr);

    manager->notifyService(QStringLiteral("New device"), QStringLiteral("A"));
    // Posted events only: the view's first report runs, the window system's expose does not.
    for (int i = 0; i < 5 && window->property("reports").toInt() < 1; ++i)
        QCoreApplication::sendPostedEvents();
    // The loop above delivers posted events in at most five passes and stops at the first report.
    // Exactly one report sets the scene: the view knows of the row, and it has not settled again.
    ASSERT_EQ(window->property("reports").toInt(), 1);
    // A condition of the case and not a result: if the window were already on screen, the view
    // could report the removal itself and the test would prove nothing.
    ASSERT_FALSE(window->isExposed());
    manager->dismissNotificationWithID(QStringLiteral("service_0"));
    EXPECT_TRUE(window->isVisible()) << "shown by the row, hidden only once the removal is handled";
    EXPECT_EQ(manager->notificationList()->rowCount(), 0);
    ASSERT_TRUE(settle([&] { return !window->isVisible(); }));
    // Further turns let late reports from the view arrive; none of them may bring the window back.
    turnEventLoop();
    EXPECT_FALSE(window->isVisible());

    manager->notifyService(QStringLiteral("New device"), QStringLiteral("B"));
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(settle([&] { return window->property("reports").toInt() >= 1; }));
    // The earlier removal may have left work in the queue. Its handling must look at the rows as
    // they are now and must not hide the window under the new row.
    turnEventLoop();
    EXPECT_TRUE(window->isVisible()) << "a row that stays keeps the window shown";
}

TEST(NotificationManagerWindow, ThePrimaryScreenAndItsGeometryAreFollowed)
{
    WindowWorld w;
    REQUIRE_WORLD(w.world);
    NotificationManager* manager = w.manager;
    QQuickWindow* window = w.window();
    ASSERT_NE(window, nullptr);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Followed from the start, before any signal about the primary screen has been received.
    EXPECT_EQ(manager->trackedScreen(), screen);

    QSignalSpy screenChanged(manager, &NotificationManager::primaryScreenChanged);
    QSignalSpy geometryChanged(manager, &NotificationManager::availableGeometryChanged);
    // The start-up's screen is followed before any change of primary screen.
    plugintest::LogCapture log;
    // The signal is emitted by hand with a made-up rectangle, as the offscreen screen does not
    // change its size. The log line checked below shows that the rectangle arrives in the handler.
    emit screen->availableGeometryChanged(QRect(0, 0, 1000, 700));
    // One change of geometry raises both signals of the manager, since the area is also what its
    // primaryScreen property returns.
    EXPECT_EQ(screenChanged.size(), 1);
    EXPECT_EQ(geometryChanged.size(), 1);
    EXPECT_EQ(window->property("placements").toInt(), 1) << "the window places itself again";
    EXPECT_EQ(log.count("NotificationManager::onAvailableGeometryChanged 0 0 1000 700"), 1) << log.all();

    // A new primary screen is recorded and followed; once, however often it is announced.
    manager->onPrimaryScreenChanged(screen);
    manager->onPrimaryScreenChanged(screen);
    // One from the geometry change above and one for each of the two announcements: 1 + 2 = 3.
    EXPECT_EQ(screenChanged.size(), 3);
    const QRect area = screen->availableGeometry();
    EXPECT_EQ(log.count(QStringLiteral("NotificationManager::onPrimaryScreenChanged x: %1 y: %2 w: %3 h: %4")
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height())
                            .toStdString()),
              2)
        << log.all();
    emit screen->availableGeometryChanged(area);
    // One more emit gives one more signal, 1 + 1 = 2. Had each announcement connected the same
    // screen again, this emit would have been handled several times and the count would be higher.
    EXPECT_EQ(geometryChanged.size(), 2);
    EXPECT_EQ(screenChanged.size(), 4);

    manager->onPrimaryScreenChanged(nullptr);
    EXPECT_EQ(log.count("NotificationManager::onPrimaryScreenChanged nullptr!"), 1);
    // With no new screen to follow, the last known one and its area are kept, so the window still
    // has a place.
    EXPECT_EQ(manager->trackedScreen(), screen);
    EXPECT_EQ(manager->primaryScreen(), area);
}

// Good for the message player, which plays its sound once. The ring loops without end and does not
// reach this status.
bool playsThrough(QMediaPlayer* aPlayer)
{
    return settle([&] { return aPlayer->mediaStatus() == QMediaPlayer::EndOfMedia; });
}

// Follows both players through the settings' changes. The steps share one manager and one list, so
// the row counts and the sound playing at each point come from the steps before.
TEST(NotificationManagerSounds, SourcesLoopsAndTheChangesOfTheSettings)
{
    World world(mediatest::Audio::NullSinkSineSource);
    REQUIRE_WORLD(world);
    SettingsManager* settings = SettingsManager::getInstance();
    NotificationManager* manager = NotificationManager::getInstance();
    QMediaPlayer* message = manager->messagePlayer();
    // Attached before the first sound, so a failure to decode is counted from the start.
    QSignalSpy messageErrors(message, &QMediaPlayer::errorOccurred);
    // Each ring has a player of its own, from its start to its stop: its errors are counted per
    // player.
    std::vector<std::pair<QPointer<QMediaPlayer>, std::unique_ptr<QSignalSpy>>> ringErrors;
    // Gives the current ring's player and attaches an error counter the first time it sees that
    // player, so the tests go through this and not through callPlayer. The QPointer turns null
    // when a player is deleted, so a new player that happens to get the same address is still
    // taken as new.
    const auto ring = [&] {
        QMediaPlayer* player = manager->callPlayer();
        if (player && (ringErrors.empty() || ringErrors.back().first != player))
            ringErrors.emplace_back(player,
                                    std::make_unique<QSignalSpy>(player, &QMediaPlayer::errorOccurred));
        return player;
    };
    const auto ringing = [&] { return ring() && ring()->playbackState() == QMediaPlayer::PlayingState; };
    // Adds up all rings seen so far. The counters keep what they recorded after their players are
    // gone.
    const auto ringErrorCount = [&] {
        qsizetype count = 0;
        for (const auto& [player, spy] : ringErrors)
            count += spy->size();
        return count;
    };
    EXPECT_FALSE(manager->messageOutput()->device().isNull());
    EXPECT_EQ(ring(), nullptr) << "nothing rings yet";

    // The message sound: the settings' default, played once to its end.
    EXPECT_EQ(message->source(), QUrl(QStringLiteral("qrc:/sounds/Frog.wav")));
    manager->notifyService(QStringLiteral("t"), QStringLiteral("a"));
    EXPECT_EQ(message->loops(), 1);
    // The sound has to reach its end here, or the notice "b" below would already find it playing
    // and the log line would come twice.
    ASSERT_TRUE(playsThrough(message));
    {
        plugintest::LogCapture log;
        manager->notifyService(QStringLiteral("t"), QStringLiteral("b"));
        // "b" starts the sound and "c" comes while it plays. The second start is skipped with one
        // log line, and both notices are still listed.
        manager->notifyService(QStringLiteral("t"), QStringLiteral("c"));
        EXPECT_EQ(log.count("NotificationManager::playMessageNotificationSound | Already playing"), 1)
            << log.all();
    }

    // The incoming ring: the settings' call sound, looping, on the message sound's device.
    manager->notifyCall(incomingCall(50, 4, QStringLiteral("Ada"), false));
    // Ends the test if no player was made, since the next lines read through it.
    ASSERT_NE(ring(), nullptr);
    EXPECT_EQ(ring()->source(), QUrl(QStringLiteral("qrc:/sounds/Glass.wav")));
    EXPECT_EQ(ring()->loops(), QMediaPlayer::Infinite);
    EXPECT_EQ(manager->messageOutput()->device(), manager->callOutput()->device());
    EXPECT_FALSE(manager->isOutgoingRing());
    ASSERT_TRUE(settle(ringing));
    // A new call sound during an incoming ring switches at once.
    settings->setCallNotifSound(QStringLiteral("qrc:/sounds/Frog.wav"));
    // Checked without turning the event loop: the change of the setting reaches the running ring
    // directly.
    EXPECT_EQ(ring()->source(), QUrl(QStringLiteral("qrc:/sounds/Frog.wav")));
    ASSERT_TRUE(settle(ringing));
    // The same invitation again: no second row, but the ring starts again.
    manager->notifyCall(incomingCall(50, 4, QStringLiteral("Ada"), false));
    // Three service notices, "a", "b" and "c", and the one row for call 50.
    EXPECT_EQ(manager->notificationList()->rowCount(), 4);
    ASSERT_TRUE(settle(ringing));

    // The outgoing ring keeps its tone when the call sound changes.
    manager->notifyOutgoingCall(incomingCall(51, 4, QStringLiteral("Ada"), false), nullptr);
    EXPECT_EQ(ring()->source(), QUrl(QStringLiteral("qrc:/sounds/phone.waiting.wav")));
    EXPECT_EQ(ring()->loops(), QMediaPlayer::Infinite);
    EXPECT_TRUE(manager->isOutgoingRing());
    ASSERT_TRUE(settle(ringing));
    settings->setCallNotifSound(QStringLiteral("qrc:/sounds/Glass.wav"));
    EXPECT_EQ(ring()->source(), QUrl(QStringLiteral("qrc:/sounds/phone.waiting.wav")));
    // The next incoming ring takes the new one.
    manager->playCallSound(false);
    EXPECT_EQ(ring()->source(), QUrl(QStringLiteral("qrc:/sounds/Glass.wav")));
    ASSERT_TRUE(settle(ringing));

    // A call given up and the next one ringing at once, over and over, as a declined call and an
    // invitation arriving behind it do: every ring starts, and a stop ends it.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        manager->stopCallSound();
        // Calling the slot directly ends the ring at once, unlike the dismissal of a notification,
        // which queues the stop.
        EXPECT_EQ(ring(), nullptr);
        // Even rounds ring as an outgoing call and odd ones as an incoming call, so each stop is
        // followed by a change of sound as well.
        manager->playCallSound(i % 2 == 0);
        // Waiting in each round proves that this very ring plays. Without it, a start swallowed by
        // the stop before it could be hidden by the next round.
        ASSERT_TRUE(settle(ringing));
    }

    // Each sound decodes: none of them raised an error.
    EXPECT_EQ(messageErrors.size(), 0);
    EXPECT_EQ(ringErrorCount(), 0);

    // Empty sounds: nothing plays, and it is said why.
    plugintest::LogCapture log;
    settings->setMsgNotifSound(QString());
    // Emptying the setting clears the player's source, so the notice after it finds nothing to
    // play and logs that.
    EXPECT_TRUE(message->source().isEmpty());
    manager->notifyService(QStringLiteral("t"), QStringLiteral("d"));
    EXPECT_EQ(log.count("NotificationManager::playMessageNotificationSound | Empty source"), 1) << log.all();
    EXPECT_NE(message->playbackState(), QMediaPlayer::PlayingState);
    settings->setCallNotifSound(QString());
    manager->notifyCall(incomingCall(52, 4, QStringLiteral("Ada"), false));
    EXPECT_EQ(log.count("NotificationManager::playCallSound sound path is empty"), 1) << log.all();
    // The last round of the loop above was still ringing. A call with an empty sound first ends
    // that ring and then starts none.
    EXPECT_EQ(ring(), nullptr) << "the ring before ends";
    // A message sound set again is the player's source at once.
    settings->setMsgNotifSound(QStringLiteral("qrc:/sounds/Glass.wav"));
    EXPECT_EQ(message->source(), QUrl(QStringLiteral("qrc:/sounds/Glass.wav")));
}

// The output objects exist without a device behind them, so the same calls as with sound must run
// through, with the list kept as usual.
TEST(NotificationManagerSounds, WithoutAnyDeviceNothingFails)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    NotificationManager* manager = NotificationManager::getInstance();
    EXPECT_TRUE(manager->messageOutput()->device().isNull());
    manager->notifyCall(incomingCall(60, 4, QStringLiteral("Ada"), true));
    manager->notifyService(QStringLiteral("t"), QStringLiteral("x"));
    // Called by hand, as no change of devices is announced here. It runs while a call and a notice
    // are listed and finds no device to switch to.
    manager->onAudioOutputsChanged();
    ASSERT_NE(manager->callOutput(), nullptr);
    EXPECT_TRUE(manager->callOutput()->device().isNull()) << "a null device is not set";
    turnEventLoop();
    manager->dismissNotificationWithID(QStringLiteral("60"));
    // The dismissed call's stop is queued; the checks after this need it done.
    turnEventLoop();
    EXPECT_EQ(manager->notificationList()->rowCount(), 1);
    // The service notice is still listed, so it is the call's removal that ended the ring, not an
    // empty list.
    EXPECT_EQ(manager->callPlayer(), nullptr);
}

} // namespace
