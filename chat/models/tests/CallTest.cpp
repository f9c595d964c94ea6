// The call item: duration, the start shown by local date, participants and their text, and the
// participant list as QML reads and assigns it.
#include "models/Call.h"

#include "models/Contact.h"

#include "ItemsTestSupport.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a participant whose fourth argument is the lower-cased first name: person(2, "Ada",
// "Lovelace") passes "ada". The empty texts and zeros fill fields that the tests below do not
// read.
std::shared_ptr<Contact> person(int aDBID, const QString& aName, const QString& aSurname)
{
    return std::make_shared<Contact>(aDBID, aName, aSurname, aName.toLower(), 1, false, QString(), QString(),
                                     false, false, 0, QString(), QString(), QString());
}

// The peer is always Ada Lovelace with DBID 2 and the request ID is 11; later tests rely on both.
// The participant list starts empty, so a test that needs participants calls setContacts itself.
// The two times go in as stored texts, not as date objects.
std::shared_ptr<Call> callBetween(const QString& aStart, const QString& aEnd)
{
    return std::make_shared<Call>(person(2, "Ada", "Lovelace"), 11, 1, 2, QStringLiteral("room"),
                                  QStringLiteral("Weekly"), true, false, aStart, aEnd, QList<Contact*>());
}

// A stored text for a local moment.
QString storedUtc(const QDateTime& aLocal)
{
    // The conversion to UTC has to come first, because Call reads a stored text without a zone as
    // UTC. Formatting the local value directly would shift the shown time by the zone's offset.
    return aLocal.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

TEST(CallItem, DurationWithAndWithoutAnEnd)
{
    // The texts cover the stored forms: a blank or a "T" between date and time, with or without
    // milliseconds, and a trailing "Z". A missing start or a missing end gives "-" instead of a
    // length.
    struct Case
    {
        const char* start;
        const char* end;
        const char* duration;
    };
    const Case cases[] = {
        {"2024-05-01 10:00:00.000", "2024-05-01 11:02:05.000", "01:02:05"},
        {"2024-05-01T10:00:00", "2024-05-01T10:00:59", "00:00:59"},
        // Longer than a day: the total hours, not the time of day.
        {"2024-05-01 10:00:00.000", "2024-05-02 11:02:05.000", "25:02:05"},
        {"2024-05-01 10:00:00.000", "2024-05-06 10:00:00.000", "120:00:00"},
        {"2024-05-01T10:00:00Z", "", "-"},
        {"", "2024-05-01T10:00:00", "-"},
    };
    for (const Case& c : cases) {
        // The streamed texts name the failing pair, since one line checks the whole table.
        EXPECT_EQ(callBetween(c.start, c.end)->duration(), c.duration) << c.start << " / " << c.end;
    }
    const auto call = callBetween("2024-05-01 10:00:00.000", "2024-05-01 10:30:00.000");
    // Stored times are UTC; the test's zone is two hours east.
    EXPECT_EQ(call->timeStart(), "12:00");
    EXPECT_EQ(call->timeEnd(), "12:30");
    EXPECT_EQ(call->dateStart(), "01 May");
    // QDateTime compares moments, so this holds whether startDateTime() hands back a UTC or a
    // local value.
    EXPECT_EQ(call->startDateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
}

TEST(CallItem, DateStartFollowsTheLocalDate)
{
    // Built from the current date because dateStart() gives a time for today and a day with month
    // for another date. A fixed date could not reach the first of these.
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0), Qt::LocalTime);
    // Just after local midnight: today, although the UTC date is still yesterday's.
    const auto afterMidnight = callBetween(storedUtc(midnight.addSecs(60)), QString());
    EXPECT_EQ(afterMidnight->dateStart(), "00:01");
    // Guards the premise of the test: two hours east of UTC, 00:01 local is 22:01 of the previous
    // UTC day. In a zone where both dates agree, a comparison by UTC date would pass unnoticed.
    EXPECT_NE(midnight.addSecs(60).toUTC().date(), QDate::currentDate());
    // Just before: yesterday, shown by its date.
    const auto beforeMidnight = callBetween(storedUtc(midnight.addSecs(-60)), QString());
    // The expected text is worked out from the same moment, so the check holds on whatever day it
    // runs.
    EXPECT_EQ(beforeMidnight->dateStart(), midnight.addSecs(-60).toString(QStringLiteral("dd MMM")));
    EXPECT_EQ(beforeMidnight->timeStart(), "23:59");
}

TEST(CallItem, ParticipantsAndTheirText)
{
    // The call has a peer from the start, yet its participant text is empty: the text is made from
    // the participant list alone.
    const auto call = callBetween("2024-05-01 10:00:00.000", QString());
    EXPECT_FALSE(call->isGroupCall());
    EXPECT_TRUE(call->partecipants().isEmpty());

    // Both slots append to one list, so the order between the two signals can be checked as well
    // as their number.
    QList<QString> order;
    QObject::connect(call.get(), &Call::contactsStrChanged, [&] { order.append("text"); });
    QObject::connect(call.get(), &Call::contactsChanged, [&] { order.append("list"); });

    const auto ada = person(2, "Ada", "Lovelace");
    const auto bob = person(3, "Bob", "Byte");
    // One participant does not make a group call; the limit is crossed with the second one below.
    call->setContacts({ada});
    EXPECT_FALSE(call->isGroupCall());
    EXPECT_EQ(call->partecipants(), "Ada Lovelace");

    // A null entry is dropped before anything is counted: three entries give two participants and
    // a text without an empty part.
    call->setContacts({ada, nullptr, bob});
    EXPECT_TRUE(call->isGroupCall());
    EXPECT_EQ(call->contactList().size(), 2);
    EXPECT_EQ(call->partecipants(), "Ada Lovelace, Bob Byte");
    // Each setContacts call emits contactsStrChanged first and contactsChanged second, once each.
    EXPECT_EQ(order, (QList<QString>{"text", "list", "text", "list"}));
}

TEST(CallItem, PeerIsHandedOutAsNativeObject)
{
    const auto call = callBetween("2024-05-01 10:00:00.000", QString());
    EXPECT_EQ(call->displayName(), "Ada Lovelace");
    const Contact* peer = call->contact();
    ASSERT_NE(peer, nullptr);
    // An object without a parent that reaches QML through a call can otherwise be claimed and
    // deleted by the JavaScript engine, while the shared pointer still owns it. The const_cast is
    // there because objectOwnership() takes a non-const pointer.
    EXPECT_EQ(QJSEngine::objectOwnership(const_cast<Contact*>(peer)), QJSEngine::CppOwnership);
    EXPECT_EQ(call->sharedContact().get(), peer);

    // A default-constructed call has no peer, and the accessors must answer that without
    // dereferencing it.
    const Call empty;
    EXPECT_EQ(empty.contact(), nullptr);
    EXPECT_TRUE(empty.displayName().isEmpty());
    EXPECT_EQ(empty.duration(), "-");

    QSignalSpy req(call.get(), &Call::reqIDChanged);
    // 11 is the value the call was built with, so only the step to 12 is announced, with the new
    // value as the argument.
    call->setReqID(11);
    call->setReqID(12);
    ASSERT_EQ(req.count(), 1);
    EXPECT_EQ(req.at(0).at(0).toInt(), 12);
}

class CallQml : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, as type registration is process-wide while the
    // engine below is made anew for each test.
    static void SetUpTestSuite()
    {
        qmlRegisterType<Contact>("talvoro.test", 1, 0, "Contact");
        qmlRegisterType<Call>("talvoro.test", 1, 0, "Call");
    }

    // The caller owns the returned object, which outlives the local component. The check is an
    // EXPECT because a fatal ASSERT needs a void function, so a failed creation returns null and
    // callers have to test for it.
    QObject* create(const QByteArray& aSource)
    {
        QQmlComponent component(&engine);
        component.setData(aSource, QUrl(QStringLiteral("qrc:/CallTest.qml")));
        QObject* object = component.create();
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        return object;
    }

    // As a fixture member the engine is destroyed after the locals of the test body, so the
    // objects created from it go first.
    QQmlEngine engine;
};

TEST_F(CallQml, ReadsTheParticipantsOfANativeCall)
{
    const auto call = callBetween("2024-05-01 10:00:00.000", QString());
    const auto ada = person(2, "Ada", "Lovelace");
    const auto bob = person(3, "Bob", "Byte");
    call->setContacts({ada, bob});
    // The context property holds a plain pointer and takes no ownership. The shared pointer is
    // declared before the probe and therefore outlives the bindings that read it.
    engine.rootContext()->setContextProperty(QStringLiteral("theCall"), call.get());

    // The root element merely carries the properties. Each binding reads the native call through
    // its meta-object: list length, indexing, the peer and the text.
    std::unique_ptr<QObject> probe(create("import talvoro.test 1.0\n"
                                          "Contact {\n"
                                          "  property int count: theCall.contacts.length\n"
                                          "  property string second: theCall.contacts[1].displayName\n"
                                          "  property string peer: theCall.contact.displayName\n"
                                          "  property bool group: theCall.isGroupCall\n"
                                          "  property string names: theCall.partecipants\n"
                                          "}\n"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->property("count").toInt(), 2);
    EXPECT_EQ(probe->property("second").toString(), "Bob Byte");
    EXPECT_EQ(probe->property("peer").toString(), "Ada Lovelace");
    EXPECT_TRUE(probe->property("group").toBool());
    EXPECT_EQ(probe->property("names").toString(), "Ada Lovelace, Bob Byte");
}

TEST_F(CallQml, AssignedListReplacesTheParticipants)
{
    // The two contacts are property values of the Call element, so both stay alive after the list
    // stops naming one of them.
    std::unique_ptr<QObject> root(create("import talvoro.test 1.0\n"
                                         "Call {\n"
                                         "  property Contact ann: Contact { name: 'Ann'; surname: 'One' }\n"
                                         "  property Contact ben: Contact { name: 'Ben'; surname: 'Two' }\n"
                                         "  contacts: [ann, ben]\n"
                                         "  function shrink() { contacts = [ben] }\n"
                                         "}\n"));
    ASSERT_NE(root, nullptr);
    auto* call = qobject_cast<Call*>(root.get());
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->contactList().size(), 2);
    EXPECT_TRUE(call->isGroupCall());
    EXPECT_EQ(call->partecipants(), "Ann One, Ben Two");

    // Assigning in script must replace the list. If it appended, the size would be three after
    // shrink() instead of one. The call runs directly on this thread, so the result can be read at
    // once.
    QMetaObject::invokeMethod(root.get(), "shrink");
    ASSERT_EQ(call->contactList().size(), 1);
    EXPECT_EQ(call->contactList().at(0)->displayName(), "Ben Two");
    EXPECT_EQ(call->partecipants(), "Ben Two");
}

} // namespace
