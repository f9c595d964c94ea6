// The contact item and the chat entry: the order of their signals, the mute states, updates from
// another item and the last-message summary.
#include "ModelsTestSupport.h"

#include "models/ContactChat.h"
#include "models/ZevUtility.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// Records every signal of an item in emission order, as "name" or "props[roles]@group".
class SignalLog
{
public:
    // The log hears only what is emitted after it is built, so tests construct it once the item is
    // in its starting state. The slots capture this; the QObject member makes the class
    // non-copyable, which keeps that pointer valid.
    explicit SignalLog(Contact& aItem)
    {
        // A slot without parameters can be connected to a signal with any parameter list, so one
        // generic lambda serves all the named signals. Only the pointer of aName is stored, so the
        // names have to be string literals.
        const auto add = [this, &aItem](auto aSignal, const char* aName) {
            QObject::connect(&aItem, aSignal, &mContext, [this, aName] { mEntries << aName; });
        };
        add(&Contact::dbidChanged, "dbid");
        add(&Contact::nameChanged, "name");
        add(&Contact::surnameChanged, "surname");
        add(&Contact::displayNameChanged, "displayName");
        add(&Contact::avatarUIDChanged, "avatarUID");
        add(&Contact::avatarColorChanged, "avatarColor");
        add(&Contact::statusChanged, "status");
        add(&Contact::isEliminatedChanged, "isEliminated");
        add(&Contact::isGroupChanged, "isGroup");
        add(&Contact::statusStringChanged, "statusString");
        add(&Contact::draftChanged, "draft");
        add(&Contact::isMutedChanged, "isMuted");
        // This signal needs its own slot because its arguments are part of what is compared. The
        // roles keep their emitted order: id 42 with roles 263 and 262 becomes "props42[263,262]",
        // an empty list "props42[]", and role 274 for group 900 "props42[274]@900". Group -1 adds
        // no suffix.
        QObject::connect(&aItem, &Contact::propertiesChanged, &mContext,
                         [this](int aDBID, const QList<int>& aRoles, int aGroupID) {
                             QStringList roles;
                             for (int role : aRoles)
                                 roles << QString::number(role);
                             QString entry = QString("props%1[%2]").arg(aDBID).arg(roles.join(','));
                             if (aGroupID != -1)
                                 entry += QString("@%1").arg(aGroupID);
                             mEntries << entry;
                         });
        // The cast gives null for a plain contact, so the same log serves both types. For a chat
        // entry the base signals and its own land in one list, which lets a test check their order
        // relative to each other.
        if (auto* chat = qobject_cast<ContactChat*>(&aItem)) {
            const auto addChat = [this, chat](auto aSignal, const char* aName) {
                QObject::connect(chat, aSignal, &mContext, [this, aName] { mEntries << aName; });
            };
            addChat(&ContactChat::lastMessageChanged, "lastMessage");
            addChat(&ContactChat::lastMessageDeletedChanged, "lastMessageDeleted");
            addChat(&ContactChat::lastUnreadChanged, "lastUnread");
            addChat(&ContactChat::lastFlagChanged, "lastFlag");
            addChat(&ContactChat::lastSenderNameChanged, "lastSenderName");
        }
    }
    // Returns the entries and leaves the list empty, so the next call gives only what was emitted
    // in between.
    QStringList take() { return std::exchange(mEntries, {}); }

private:
    // Declared before mContext and therefore destroyed after it: the connections are gone before
    // the list they write to.
    QStringList mEntries;
    // The connections end with the log.
    QObject mContext;
};

// The names carry surplus spaces on purpose, for the normalising checks. Among the bool arguments
// the sixth is the group flag, the ninth the eliminated mark and the tenth the archived mark. The
// tests below count on id 42, status 1 and archived being true, so changing a value here changes
// their expectations.
std::shared_ptr<Contact> makeContact(int aPrefPf = 0, const QString& aMuteEnd = QString(), int aStatus = 1)
{
    return std::make_shared<Contact>(42, "  Anna  ", "Maria   Bell ", "anna.bell", aStatus, false,
                                     "anna@example.com", "+39 02 1234", false, true, aPrefPf,
                                     "2026-05-01 10:00:00.000", "2026-05-02 10:00:00.000", aMuteEnd);
}

// The starting point for the chat tests: text "hello", 2 unread, tag "tag-1" and bits 1. Expected
// values below are worked out from these, such as 3 unread after one more message, or bits 5 after
// adding 4 to 1.
std::shared_ptr<ContactChat> makeChat(const QString& aLastDateTime = "2026-05-19 10:00:00.000",
                                      int aFlagBits = 1)
{
    return std::make_shared<ContactChat>(42, "Anna", "Bell", "anna.bell", "Anna Bell", "tag-1", "file-1", 1,
                                         false, "", "", false, false, 0, "", "", "", "draft text", "hello", 2,
                                         aLastDateTime, aFlagBits, false, 0, 42);
}

// A negative count gives a past moment. The text is in UTC but names no zone, so the item has to
// read it as UTC: taken as local time three hours west of UTC, an end one hour ago would lie two
// hours ahead and the contact would count as muted.
QString inHours(int aHours)
{
    return QDateTime::currentDateTimeUtc().addSecs(aHours * 3600).toString("yyyy-MM-dd HH:mm:ss.zzz");
}

} // namespace

TEST(ContactItem, ConstructionNormalisesNamesAndDerivesTheAvatar)
{
    const auto contact = makeContact();
    EXPECT_EQ(contact->name(), "Anna");
    EXPECT_EQ(contact->surname(), "Maria Bell");
    EXPECT_EQ(contact->displayName(), "Anna Maria Bell");
    // The letters come from the first and the last word of the display name: A from Anna and B
    // from Bell, with Maria between them skipped although the surname begins with it.
    EXPECT_EQ(contact->avatarUID(), "AB");
    // The colour is compared with the utility's result for the id, so a change of palette does not
    // break this test.
    EXPECT_EQ(contact->avatarColor(), ZevUtility::getAvatarColor(42));
    EXPECT_EQ(contact->statusString(), "Online");
    EXPECT_TRUE(contact->archived());
    EXPECT_FALSE(contact->isMuted());
    EXPECT_EQ(contact->muteTimer(), nullptr);

    // A name of one space simplifies to nothing and the surname is empty as well, so the fallback
    // text is used. It is a single word, hence an avatar of one character.
    const Contact unnamed(3, " ", "", "x", 0, false, "", "", false, false, 0, "", "", "");
    EXPECT_EQ(unnamed.displayName(), "[NO_NAME]");
    EXPECT_EQ(unnamed.avatarUID(), "[");

    // The default constructor does not use the fallback name: its display name stays empty, and id
    // and status are -1.
    const Contact placeholder;
    EXPECT_EQ(placeholder.DBID(), -1);
    EXPECT_EQ(placeholder.displayName(), "");
    EXPECT_EQ(placeholder.status(), -1);
    EXPECT_EQ(placeholder.statusString(), "");
    EXPECT_EQ(placeholder.avatarColor(), ZevUtility::getAvatarColor(-1));
    EXPECT_EQ(placeholder.prefPf(), 0);
}

TEST(ContactItem, NamesAreSimplifiedAndJoinedIntoTheDisplayName)
{
    // Names that are simple already and names with runs of spaces, tabs, line breaks, a no-break
    // space or spaces at their ends: each becomes what QString::simplified gives, and the display
    // name joins name and surname with one space, or is the one that is not empty.
    struct Case
    {
        QString name;
        QString surname;
        QString wantName;
        QString wantSurname;
        QString wantDisplay;
    };
    // Qt counts the no-break space as white space, so simplified() turns it into an ordinary
    // space, just like a tab or a line break.
    const QString nbsp(QChar(0x00A0));
    const std::vector<Case> cases = {
        {"Anna", "", "Anna", "", "Anna"},
        {"Anna Maria", "Bell", "Anna Maria", "Bell", "Anna Maria Bell"},
        {"", "Bell", "", "Bell", "Bell"},
        {" Anna", "Bell ", "Anna", "Bell", "Anna Bell"},
        {"Anna  Maria", "", "Anna Maria", "", "Anna Maria"},
        {"Anna\tMaria", "Bell\n", "Anna Maria", "Bell", "Anna Maria Bell"},
        {"Anna" + nbsp + "Maria", "", "Anna Maria", "", "Anna Maria"},
        {"Émile", "Zola", "Émile", "Zola", "Émile Zola"},
        {" ", "\t", "", "", "[NO_NAME]"},
    };
    for (const Case& c : cases) {
        const Contact contact(5, c.name, c.surname, "u", 0, false, "", "", false, false, 0, "", "", "");
        EXPECT_EQ(contact.name(), c.wantName) << c.name.toStdString();
        // Checked against Qt as well as against the table, so the expected texts cannot drift away
        // from the rule they stand for.
        EXPECT_EQ(contact.name(), c.name.simplified()) << c.name.toStdString();
        EXPECT_EQ(contact.surname(), c.wantSurname) << c.surname.toStdString();
        EXPECT_EQ(contact.displayName(), c.wantDisplay) << c.name.toStdString();
    }
}

TEST(ContactItem, EverySetterEmitsItsSignalsInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(Contact&)> change;
        QStringList signalsInOrder;
    };
    // Each change is measured against makeContact(), so "same" means 42, "Anna" or status 1.
    // setName and setSurname first emit their own signal and then the run that setDisplayName
    // emits alone; setName adds a second role list, which is why 262 appears twice. setDBID emits
    // no role list, and setTimeTouch emits nothing.
    const Case cases[] = {
        {"setDBID", [](Contact& c) { c.setDBID(43); }, {"dbid"}},
        {"setDBID same", [](Contact& c) { c.setDBID(42); }, {}},
        {"setName",
         [](Contact& c) { c.setName("Bea"); },
         {"name", "displayName", "avatarUID", "props42[263,262]", "props42[258,262]"}},
        {"setName same", [](Contact& c) { c.setName("Anna"); }, {}},
        {"setSurname",
         [](Contact& c) { c.setSurname("Rossi"); },
         {"surname", "displayName", "avatarUID", "props42[263,262]"}},
        {"setDisplayName",
         [](Contact& c) { c.setDisplayName("Zed"); },
         {"displayName", "avatarUID", "props42[263,262]"}},
        {"setStatus", [](Contact& c) { c.setStatus(2); }, {"status", "statusString", "props42[261,260]"}},
        {"setStatus same", [](Contact& c) { c.setStatus(1); }, {}},
        {"updateStatus 101",
         [](Contact& c) { EXPECT_TRUE(c.updateStatus(101)); },
         {"status", "statusString", "props42[261,260]"}},
        {"updateStatus same", [](Contact& c) { EXPECT_FALSE(c.updateStatus(1)); }, {}},
        {"setDraft", [](Contact& c) { c.setDraft("later"); }, {"props42[273]"}},
        {"setEliminated", [](Contact& c) { c.setEliminated(true); }, {"isEliminated", "props42[270]"}},
        {"setIsGroup", [](Contact& c) { c.setIsGroup(true); }, {"isGroup", "props42[266]"}},
        {"setGroupAdmin twice",
         [](Contact& c) {
             // The second call changes nothing and stays silent, so one entry is expected. The
             // next case switches the right off for a group that was never set; that is still
             // announced, since the first word about a group counts as a change.
             c.setGroupAdmin(900, true);
             c.setGroupAdmin(900, true);
         },
         {"props42[274]@900"}},
        {"setGroupAdmin off", [](Contact& c) { c.setGroupAdmin(900, false); }, {"props42[274]@900"}},
        {"setTimeTouch", [](Contact& c) { c.setTimeTouch("2026-05-20 10:00:00.000"); }, {}},
        {"setTimeUntilMuted",
         [](Contact& c) { c.setTimeUntilMuted("1970-01-01 00:00:00.000"); },
         {"props42[272]"}},
        {"setMuted", [](Contact& c) { c.setMuted(); }, {"props42[272]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh contact for each case keeps one change from altering the starting values of the
        // next.
        const auto contact = makeContact();
        SignalLog log(*contact);
        // An independent count of the same signal: it has to match the number of expected entries
        // that contain "props", so the check does not rest on the log's own formatting alone.
        QSignalSpy properties(contact.get(), &Contact::propertiesChanged);
        c.change(*contact);
        EXPECT_EQ(log.take(), c.signalsInOrder);
        EXPECT_EQ(properties.count(), c.signalsInOrder.filter("props").size());
    }
}

TEST(ContactItem, SettersKeepTheirValuesAndDerivedTexts)
{
    const auto contact = makeContact();
    // The setters join name, space and surname as they are, so an empty surname leaves a trailing
    // space. The constructor gives "Anna" for the same pair.
    contact->setSurname("");
    EXPECT_EQ(contact->displayName(), "Anna ");
    contact->setName("Bea");
    EXPECT_EQ(contact->displayName(), "Bea "); // the setters do not trim
    EXPECT_EQ(contact->avatarUID(), "B");
    EXPECT_EQ(contact->avatarColor(), ZevUtility::getAvatarColor(42));
    // The colour belongs to the id given at construction and setDBID leaves it alone. update()
    // behaves differently: it takes over the colour for the new id.
    contact->setDBID(7);
    EXPECT_EQ(contact->avatarColor(), ZevUtility::getAvatarColor(42)); // not recomputed

    // Codes 101 and 102 are translated before they are stored, to 4 and 5. Status 5 has no text,
    // so statusString() is empty although the status is valid.
    EXPECT_TRUE(contact->updateStatus(101));
    EXPECT_EQ(contact->status(), 4);
    EXPECT_EQ(contact->statusString(), "In conference");
    EXPECT_TRUE(contact->updateStatus(102));
    EXPECT_EQ(contact->status(), 5);
    EXPECT_EQ(contact->statusString(), "");

    EXPECT_FALSE(contact->isGroupAdmin(900));
    contact->setGroupAdmin(900, true);
    EXPECT_TRUE(contact->isGroupAdmin(900));
    EXPECT_FALSE(contact->isGroupAdmin(901));
}

TEST(ContactItem, BlockedMarkFollowsItsPreferenceBit)
{
    // Only the bit with value 2 decides: 3 is 2+1 and 6 is 4+2, so both are blocked, while 1 and 4
    // lack it. Comparing the whole word with 2 would fail for 3 and 6.
    const std::pair<int, bool> cases[] = {{0, false}, {1, false}, {2, true},
                                          {3, true},  {6, true},  {4, false}};
    for (const auto& [prefPf, blocked] : cases) {
        SCOPED_TRACE(prefPf);
        const auto contact = makeContact(prefPf);
        EXPECT_EQ(contact->blocked(), blocked);
        EXPECT_EQ(contact->prefPf(), prefPf); // the word itself is kept as loaded
        // The copy is made from the shared pointer by a constructor of its own, as a QObject
        // cannot be copied directly. The preference word has to travel with it, or the blocked
        // mark would be lost.
        const Contact copy(contact);
        EXPECT_EQ(copy.blocked(), blocked);
        EXPECT_EQ(copy.prefPf(), prefPf);
        const ContactChat chat(contact);
        EXPECT_EQ(chat.blocked(), blocked);
    }
}

TEST(ContactMute, StatesFromTheMuteEnd)
{
    // Muted without end, as the mute request writes it (a zone east of UTC must not matter).
    {
        // A mute without end is stored as the epoch text. There is nothing to wait for, so no
        // timer is created.
        const auto contact = makeContact(0, ZevUtility::getMuteEndTimestamp(-1));
        EXPECT_TRUE(contact->isMuted());
        EXPECT_EQ(contact->muteTimer(), nullptr);
        EXPECT_EQ(contact->timeUntilMuted(), "1970-01-01 00:00:00.000");
    }
    // The epoch with an explicit zone reads the same.
    EXPECT_TRUE(makeContact(0, "1970-01-01T00:00:00.000Z")->isMuted());
    // A past end, an unparsable text: not muted, the text emptied.
    for (const QString& end : {inHours(-1), QString("2020-01-01 10:00:00.000"), QString("soon"),
                               QString("1970-01-01 02:00:00.000")}) {
        SCOPED_TRACE(end.toStdString());
        // The last text is two hours after the epoch. Only the exact epoch means "without end"; a
        // moment close to it is an ordinary end that has passed.
        const auto contact = makeContact(0, end);
        EXPECT_FALSE(contact->isMuted());
        EXPECT_EQ(contact->timeUntilMuted(), "");
        // Both outcomes are accepted, no timer at all or one that is not running; what counts is
        // that nothing can fire later.
        EXPECT_TRUE(contact->muteTimer() == nullptr || !contact->muteTimer()->isActive());
    }
    // Eight hours ahead: a single-shot timer of about 28,800,000 ms.
    {
        const auto contact = makeContact(0, ZevUtility::getMuteEndTimestamp(8));
        EXPECT_TRUE(contact->isMuted());
        ASSERT_NE(contact->muteTimer(), nullptr);
        EXPECT_TRUE(contact->muteTimer()->isActive());
        EXPECT_TRUE(contact->muteTimer()->isSingleShot());
        // The 5 seconds allow for the time that passes between computing the end and arming the
        // timer.
        EXPECT_NEAR(contact->muteTimer()->interval(), 28'800'000, 5'000);

        SignalLog log(*contact);
        contact->setTimeUntilMuted("");
        EXPECT_FALSE(contact->isMuted());
        // Unmuting stops the timer but keeps the object, so the pointer is still good to use here.
        EXPECT_FALSE(contact->muteTimer()->isActive());
        EXPECT_EQ(log.take(), QStringList{"props42[272]"});
    }
    // Longer than one timer interval (about 24.8 days): armed in steps, still muted.
    {
        // 24 * 60 hours are 60 days, or 5,184,000,000 ms, while a QTimer interval is an int and
        // ends at 2,147,483,647. The first step therefore gets the largest interval, and the rest
        // of the time has to be armed when it runs out.
        const auto contact = makeContact(0, ZevUtility::getMuteEndTimestamp(24 * 60));
        EXPECT_TRUE(contact->isMuted());
        ASSERT_NE(contact->muteTimer(), nullptr);
        EXPECT_EQ(contact->muteTimer()->interval(), std::numeric_limits<int>::max());
    }
}

TEST(ContactMute, ReArmedTimerExpiresOnce)
{
    const auto contact = makeContact();
    // Leaves a timer of 150 ms running, so the calls below have to take over a live timer. If it
    // survived beside the new one, its expiry would add another entry to the log. The ISO text of
    // a UTC time ends in Z, which makes the zone explicit.
    contact->setTimeUntilMuted(QDateTime::currentDateTimeUtc().addMSecs(150).toString(Qt::ISODateWithMs));
    ASSERT_TRUE(contact->isMuted());
    // Attached after the mute was set, so the log holds only what follows. As just one entry is
    // expected at the end, startMuteTimer itself must not emit anything.
    SignalLog log(*contact);
    QSignalSpy properties(contact.get(), &Contact::propertiesChanged);
    const QDateTime end = QDateTime::currentDateTimeUtc().addMSecs(200);
    EXPECT_TRUE(contact->startMuteTimer(end));
    EXPECT_TRUE(contact->startMuteTimer(end));
    // wait() runs the event loop, without which the timer could not fire, and returns as soon as
    // the signal arrives. The 20 seconds are only an upper limit for a slow machine.
    EXPECT_TRUE(properties.wait(20000));
    // A second expiry of a timer armed twice would come 200 ms after its start and leaves
    // nothing to wait for: only a bounded wait, twice that, can show that none comes.
    QTest::qWait(400);
    EXPECT_EQ(log.take(), QStringList{"props42[272]"});
    EXPECT_FALSE(contact->isMuted());
    EXPECT_EQ(contact->timeUntilMuted(), "");
    // An invalid moment and a past one are both refused with false, so the result tells whether a
    // mute is now running.
    EXPECT_FALSE(contact->startMuteTimer(QDateTime()));
    EXPECT_FALSE(contact->startMuteTimer(QDateTime::currentDateTimeUtc().addSecs(-1)));
}

TEST(ContactItem, UpdateCopiesOnlyItsFields)
{
    const auto contact = makeContact();
    // A null source is allowed and counts as "nothing changed".
    EXPECT_FALSE(contact->update(nullptr));
    {
        SignalLog log(*contact);
        // Returns false because every copied field is equal already, and then no signal may be
        // sent, not even an empty role list.
        EXPECT_FALSE(contact->update(makeContact()));
        EXPECT_EQ(log.take(), QStringList{});
    }

    // Differs from makeContact() in every field checked below, so a field that is copied by
    // mistake, or forgotten, shows up.
    const auto other = std::make_shared<Contact>(
        43, "Bea", "Rossi", "bea", 2, true, "bea@example.com", "555", true, false, 3,
        "2026-06-01 10:00:00.000", "2026-06-02 10:00:00.000", ZevUtility::getMuteEndTimestamp(-1));
    other->setDraft("other draft");
    other->setGroupAdmin(900, true);
    contact->setDraft("my draft");
    SignalLog log(*contact);
    EXPECT_TRUE(contact->update(other));
    // The id is replaced before the role list goes out, so it names 43 and not 42. The status and
    // the eliminated mark also have signals of their own; the new names are announced through the
    // roles alone, in a single list after the named signals.
    EXPECT_EQ(log.take(), (QStringList{"status", "statusString", "isEliminated",
                                       "props43[257,258,259,262,263,264,261,260,270]"}));
    EXPECT_EQ(contact->DBID(), 43);
    EXPECT_EQ(contact->name(), "Bea");
    EXPECT_EQ(contact->surname(), "Rossi");
    EXPECT_EQ(contact->username(), "bea");
    EXPECT_EQ(contact->displayName(), "Bea Rossi");
    EXPECT_EQ(contact->avatarUID(), "BR");
    EXPECT_EQ(contact->avatarColor(), ZevUtility::getAvatarColor(43));
    EXPECT_EQ(contact->status(), 2);
    EXPECT_EQ(contact->statusString(), "Do not disturb");
    EXPECT_TRUE(contact->isEliminated());
    // Not copied.
    EXPECT_FALSE(contact->isGroup());
    EXPECT_TRUE(contact->archived());
    EXPECT_EQ(contact->prefPf(), 0);
    EXPECT_FALSE(contact->blocked());
    EXPECT_EQ(contact->draft(), "my draft");
    EXPECT_EQ(contact->email(), "anna@example.com");
    EXPECT_EQ(contact->phone(), "+39 02 1234");
    EXPECT_EQ(contact->timeLastActive(), "2026-05-01 10:00:00.000");
    EXPECT_EQ(contact->timeTouch(), "2026-05-02 10:00:00.000");
    EXPECT_FALSE(contact->isMuted());
    EXPECT_FALSE(contact->isGroupAdmin(900));

    EXPECT_FALSE(contact->equals(*other)); // the group flag differs
    // Equal although id, status, email, phone and times differ, so equals() leaves those out.
    const Contact same(1, "Bea", "Rossi", "bea", 0, false, "", "", true, true, 0, "", "", "");
    EXPECT_TRUE(contact->equals(same));
    // With the group flags alike the two are equal, even though the archived mark, the preference
    // word and the mute end still differ. The eliminated mark does count, as the last check shows.
    other->setIsGroup(false);
    EXPECT_TRUE(contact->equals(*other));
    other->setEliminated(false);
    EXPECT_FALSE(contact->equals(*other));
}

TEST(ContactItem, CopyConstructorCopiesTheChatEntrysBase)
{
    // Bits, mute, draft and admin right are set to values unlike the defaults, so that what the
    // copy carries over can be told from what it leaves behind.
    const auto contact = makeContact(2, ZevUtility::getMuteEndTimestamp(-1));
    contact->setDraft("typed");
    contact->setGroupAdmin(900, true);
    const Contact copy(contact);
    EXPECT_EQ(copy.DBID(), 42);
    EXPECT_EQ(copy.displayName(), "Anna Maria Bell");
    EXPECT_EQ(copy.username(), "anna.bell");
    EXPECT_EQ(copy.draft(), "typed");
    EXPECT_EQ(copy.avatarUID(), "AB");
    EXPECT_EQ(copy.statusString(), "Online");
    EXPECT_TRUE(copy.archived());
    EXPECT_TRUE(copy.isMuted());
    // The copy is not a full clone: email, phone and the admin rights stay behind, and code that
    // needs them has to use the source contact.
    EXPECT_EQ(copy.email(), "");
    EXPECT_EQ(copy.phone(), "");
    EXPECT_FALSE(copy.isGroupAdmin(900));
}

TEST(ChatEntry, DeliveryMarkForEveryBitCombination)
{
    // Bits: 1 sent, 2 delivered, 4 read, 8 downloaded.
    const int expected[16] = {5, 4, 3, 3, 1, 1, 1, 1, 5, 4, 2, 2, 0, 0, 0, 0};
    for (int bits = 0; bits < 16; ++bits)
        EXPECT_EQ(ContactChat::updateFlag(bits), expected[bits]) << bits;
    // The constructor has to derive the mark from the bits in the same way: 12 is 8+4, read and
    // downloaded, and 6 is 4+2, read.
    EXPECT_EQ(makeChat("", 12)->flag(), 0);
    EXPECT_EQ(makeChat("", 6)->flag(), 1);
}

TEST(ChatEntry, ConstructionFromRecordsAndFromAContact)
{
    // Half past eleven in the evening UTC is chosen to cross midnight: the expected "20 May" needs
    // a local zone at least 30 minutes ahead of UTC, and shows that the label uses the local day.
    const auto chat = makeChat("2026-05-19 23:30:00.000", 3);
    EXPECT_EQ(chat->lastMessage(), "hello");
    EXPECT_EQ(chat->unread(), 2);
    EXPECT_EQ(chat->draft(), "draft text");
    EXPECT_EQ(chat->flag(), 3);
    EXPECT_EQ(chat->lastTag(), "tag-1");
    EXPECT_EQ(chat->lastAltTag(), "file-1");
    EXPECT_EQ(chat->lastDateTime(), QDateTime(QDate(2026, 5, 19), QTime(23, 30), Qt::UTC));
    // Comparing two QDateTime values compares the moments and ignores how they are expressed, so
    // the conversion to local time needs a check of its own.
    EXPECT_EQ(chat->lastDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(chat->time(), "20 May");
    EXPECT_FALSE(chat->lastMessageDeleted());

    // A message from the current day is labelled with the local clock time instead of the date.
    const QString now = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss.zzz");
    EXPECT_EQ(makeChat(now)->time(), QDateTime::currentDateTime().toString("HH:mm"));
    EXPECT_EQ(makeChat("not a date")->time(), "");

    // A chat entry made from a contact has no message yet: mark 5 is the table's result for bits
    // 0, and without a valid moment the time label is empty.
    const ContactChat fromContact(makeContact());
    EXPECT_EQ(fromContact.displayName(), "Anna Maria Bell");
    EXPECT_EQ(fromContact.flag(), 5);
    EXPECT_EQ(fromContact.unread(), 0);
    EXPECT_EQ(fromContact.kind(), 0);
    EXPECT_FALSE(fromContact.lastDateTime().isValid());
    EXPECT_EQ(fromContact.time(), "");
}

TEST(ChatEntry, SettersEmitTheirRolesInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(ContactChat&)> change;
        QStringList signalsInOrder;
    };
    // The order differs by setter: setLastMessage sends the role list before the named signal,
    // setLastFlag after it. setLastFlag(4, true) turns bits 1 into 5 and 2 unread into 0, so both
    // roles appear; with the same bits and no clearing it still sends an empty list.
    // clearLastMessage sends no role list at all.
    const Case cases[] = {
        {"setLastMessage", [](ContactChat& c) { c.setLastMessage("bye"); }, {"props42[275]", "lastMessage"}},
        {"setLastMessage same", [](ContactChat& c) { c.setLastMessage("hello"); }, {}},
        {"setUnread", [](ContactChat& c) { c.setUnread(5); }, {"props42[276]"}},
        {"setLastMessageDeleted",
         [](ContactChat& c) { c.setLastMessageDeleted(true); },
         {"props42[284]", "lastMessageDeleted"}},
        {"setLastAltTag", [](ContactChat& c) { c.setLastAltTag("file-2"); }, {}},
        {"setLastFlag new bits",
         [](ContactChat& c) { c.setLastFlag(2, false); },
         {"lastFlag", "props42[279]"}},
        {"setLastFlag and clear",
         [](ContactChat& c) { c.setLastFlag(4, true); },
         {"lastFlag", "lastUnread", "props42[279,276]"}},
        {"setLastFlag same bits", [](ContactChat& c) { c.setLastFlag(1, false); }, {"props42[]"}},
        {"setLastFlag same, clear",
         [](ContactChat& c) { c.setLastFlag(1, true); },
         {"lastUnread", "props42[276]"}},
        {"clearLastMessage",
         [](ContactChat& c) { c.clearLastMessage(); },
         {"lastFlag", "lastUnread", "lastMessage", "lastSenderName"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chat = makeChat();
        SignalLog log(*chat);
        c.change(*chat);
        EXPECT_EQ(log.take(), c.signalsInOrder);
    }

    const auto chat = makeChat();
    chat->setLastFlag(4, false);
    EXPECT_EQ(chat->flagBits(), 5); // ORed, never cleared
    EXPECT_EQ(chat->flag(), 1);
    // 5 | 8 is 13, which is sent, read and downloaded, so the mark becomes 0. The second argument
    // clears the unread count in the same call.
    chat->setLastFlag(8, true);
    EXPECT_EQ(chat->flagBits(), 13);
    EXPECT_EQ(chat->flag(), 0);
    EXPECT_EQ(chat->unread(), 0);

    // Set beforehand so that the last check can show that clearing the message does not reset the
    // deleted mark.
    chat->setLastMessageDeleted(true);
    chat->clearLastMessage();
    EXPECT_EQ(chat->lastMessage(), "");
    EXPECT_EQ(chat->senderName(), "");
    EXPECT_EQ(chat->lastTag(), "");
    EXPECT_EQ(chat->flag(), 5);
    EXPECT_FALSE(chat->personal());
    EXPECT_TRUE(chat->lastDateTime().isValid()); // the moment, kind and deleted mark stay
    EXPECT_TRUE(chat->lastMessageDeleted());
}

TEST(ChatEntry, LastMessageInfoAnnouncesTheRolesOfTheChangedFields)
{
    // The entry starts as makeChat(): sender "Anna Bell", text "hello", 2 unread, bits 1, kind 0,
    // not personal, tag "tag-1", 2026-05-19 10:00 UTC.
    struct Case
    {
        const char* name;
        QString sender, text, moment, tag;
        // False means one more unread message, true sets the count to 0.
        bool resetUnread;
        // These bits replace the old ones, unlike in setLastFlag, which ORs them: going from 1 to
        // 2 gives 2, not 3. A new message must not inherit the delivery state of the one before
        // it.
        int bits;
        bool personal;
        int kind;
        QStringList signalsInOrder;
    };
    const QString sameMoment = "2026-05-19 10:00:00.000";
    // Each case starts with 2 unread, so the count changes in all of them, to 3 or to 0, and
    // "lastUnread" with role 276 comes first. What follows belongs to the field named by the case.
    // A new tag alone has no role, kind and personal have a role but no named signal, and a new
    // moment brings two roles. The last case fixes the order of them all.
    const Case cases[] = {
        {"only the unread count",
         "Anna Bell",
         "hello",
         sameMoment,
         "tag-1",
         false,
         1,
         false,
         0,
         {"lastUnread", "props42[276]"}},
        {"nothing (unread already 0 is set below)",
         "Anna Bell",
         "hello",
         sameMoment,
         "tag-1",
         true,
         1,
         false,
         0,
         {"lastUnread", "props42[276]"}},
        {"bits replaced",
         "Anna Bell",
         "hello",
         sameMoment,
         "tag-1",
         false,
         2,
         false,
         0,
         {"lastUnread", "lastFlag", "props42[276,279]"}},
        {"kind",
         "Anna Bell",
         "hello",
         sameMoment,
         "tag-1",
         false,
         1,
         false,
         1,
         {"lastUnread", "props42[276,282]"}},
        {"text",
         "Anna Bell",
         "new",
         sameMoment,
         "tag-1",
         false,
         1,
         false,
         0,
         {"lastUnread", "lastMessage", "props42[276,275]"}},
        {"personal",
         "Anna Bell",
         "hello",
         sameMoment,
         "tag-1",
         false,
         1,
         true,
         0,
         {"lastUnread", "props42[276,280]"}},
        {"sender",
         "Me",
         "hello",
         sameMoment,
         "tag-1",
         false,
         1,
         false,
         0,
         {"lastUnread", "lastSenderName", "props42[276,283]"}},
        {"tag",
         "Anna Bell",
         "hello",
         sameMoment,
         "tag-2",
         false,
         1,
         false,
         0,
         {"lastUnread", "props42[276]"}},
        {"moment",
         "Anna Bell",
         "hello",
         "2026-05-19 10:00:01.000",
         "tag-1",
         false,
         1,
         false,
         0,
         {"lastUnread", "props42[276,277,278]"}},
        {"everything",
         "Me",
         "new",
         "2026-05-20 10:00:00.000",
         "tag-2",
         true,
         7,
         true,
         4,
         {"lastUnread", "lastFlag", "lastMessage", "lastSenderName",
          "props42[276,279,282,275,280,283,277,278]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chat = makeChat();
        SignalLog log(*chat);
        chat->setLastMessageInfo(c.sender, c.text, c.moment, c.tag, c.resetUnread, c.bits, c.personal,
                                 c.kind);
        EXPECT_EQ(log.take(), c.signalsInOrder);
        EXPECT_EQ(chat->lastTag(), c.tag);
        // 3 is the starting count of 2 plus the new message.
        EXPECT_EQ(chat->unread(), c.resetUnread ? 0 : 3);
        EXPECT_EQ(chat->flagBits(), c.bits);
    }

    // Unread already 0 and reset again: nothing changed, an empty role list.
    const auto chat = makeChat();
    // Brings the unread count to 0 before the log is attached, so the log sees only the second,
    // identical call.
    chat->setLastMessageInfo("Anna Bell", "hello", sameMoment, "tag-1", true, 1, false, 0);
    SignalLog log(*chat);
    chat->setLastMessageInfo("Anna Bell", "hello", sameMoment, "tag-1", true, 1, false, 0);
    EXPECT_EQ(log.take(), QStringList{"props42[]"});

    // A deleted last message is revived by the next one.
    chat->setLastMessageDeleted(true);
    // Drops the entries of setLastMessageDeleted, which would otherwise stand before those of the
    // next call.
    log.take();
    // All arguments equal the stored values and unread is 0 already, so the revival is the only
    // change and role 284 stands alone in the list.
    chat->setLastMessageInfo("Anna Bell", "hello", sameMoment, "tag-1", true, 1, false, 0);
    EXPECT_EQ(log.take(), (QStringList{"lastMessageDeleted", "props42[284]"}));
    EXPECT_FALSE(chat->lastMessageDeleted());
}
