// The message list of one chat under Qt's model tester: roles and data, rows and the tag index
// through every kind of insertion and removal, the coalesced change notification, the paging
// cycle and its reset, range top-ups, separators and grouping, voice gestures and link previews.
#include "models/MessageList.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The id of the chat's own side: a message whose src equals it is built as outgoing, any other as
// incoming.
constexpr int kOwner = 1;

// The values a test varies; makeMessage fixes the rest. The defaults describe an incoming
// one-to-one message from Bob, and the shared time puts all messages on one day unless a test sets
// another.
struct Fields
{
    QString tag;
    int sn = 0;
    int kind = 0;
    int src = 2;
    QString time = QStringLiteral("2024-05-01T10:00:00.000Z");
    bool group = false;
    QString username = QStringLiteral("Bob");
    QString fileUID;
};

// Derives the direction from src, so a test cannot build a contradictory message: src 1 is
// outgoing and gets 2 as the other side, src 2 or 3 is incoming and gets 1. The text is "text "
// plus the tag, which lets tests predict it.
MessagePtr makeMessage(const Fields& aFields)
{
    const bool outgoing = aFields.src == kOwner;
    return std::make_shared<Message>(aFields.sn, aFields.kind, "text " + aFields.tag, aFields.tag, -1, 2,
                                     aFields.src, outgoing ? 2 : kOwner, 1, false, QString(), 0, QString(),
                                     aFields.fileUID, QString(), "owner", aFields.time, outgoing,
                                     aFields.group, aFields.username, QString(), QString(), QString(),
                                     QString(), QString(), 0, -1);
}

MessagePtr makeMessage(const QString& aTag, int aSn = 0)
{
    Fields fields;
    fields.tag = aTag;
    fields.sn = aSn;
    return makeMessage(fields);
}

// Messages t<first> .. t<last> in ascending order (oldest first), serial numbers alike.
QList<MessagePtr> page(int aFirst, int aLast)
{
    // Both ends are included, so page(1, 5) holds five messages, and a first number above the last
    // gives an empty list. Oldest first is the order setMessages, setExtraMessages and
    // prependMessages take; the rows run the other way.
    QList<MessagePtr> messages;
    for (int i = aFirst; i <= aLast; ++i)
        messages.append(makeMessage(QStringLiteral("t%1").arg(i), i));
    return messages;
}

// Reads through getTag row by row, so a comparison checks the order and the row count together.
QStringList tagsInRowOrder(const MessageList& aList)
{
    QStringList tags;
    for (int row = 0; row < aList.rowCount(); ++row)
        tags.append(aList.getTag(row));
    return tags;
}

// Every row's tag finds that row, and a tag without a row finds none.
void expectIndexExact(const MessageList& aList, const QStringList& aGone = {})
{
    // Checks the index in both directions. The message comparison is one of pointers, so a copy
    // with the same tag would fail.
    for (int row = 0; row < aList.rowCount(); ++row) {
        const QString tag = aList.getTag(row);
        EXPECT_EQ(aList.indexOfTag(tag), row) << tag.toStdString();
        EXPECT_EQ(aList.getMessageByTag(tag), aList.getMessageAt(row));
    }
    for (const QString& tag : aGone) {
        EXPECT_EQ(aList.indexOfTag(tag), -1) << tag.toStdString();
        EXPECT_EQ(aList.getMessageByTag(tag), nullptr);
    }
}

// One dataChanged signal, reduced to its row range and roles.
struct Change
{
    int first;
    int last;
    QList<int> roles;
};

// Sorts the recorded signals by first row, so tests can name them by position without relying on
// the order in which a flush visits the rows. The row numbers are those at the time of the signal,
// because a plain QModelIndex does not follow later insertions.
std::vector<Change> changes(const QSignalSpy& aSpy)
{
    std::vector<Change> result;
    for (const QList<QVariant>& call : aSpy) {
        result.push_back({call.at(0).toModelIndex().row(), call.at(1).toModelIndex().row(),
                          call.at(2).value<QList<int>>()});
    }
    std::sort(result.begin(), result.end(),
              [](const Change& a, const Change& b) { return a.first < b.first; });
    return result;
}

// Runs the event loop for one pass and a little more, so that a 0 ms flush has happened.
void flushEvents()
{
    QTest::qWait(5);
}

// Gives each test an empty list for chat 42, the id its signals are expected to carry. The tester
// is declared after the list, so it attaches to a finished model and is destroyed first. In Fatal
// mode a broken model rule ends the whole test process, not just the test.
class MessageListTest : public ::testing::Test
{
protected:
    MessageListTest()
        : mList(42, nullptr, nullptr), mTester(&mList, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }

    MessageList mList;
    QAbstractItemModelTester mTester;
};

} // namespace

// Role numbers are written out here instead of taken from the enum, so that renumbering a role
// fails this test rather than passing unnoticed.
TEST_F(MessageListTest, RolesAndData)
{
    const QHash<int, QByteArray> names = mList.roleNames();
    // 256 to 306, both included, are 306 - 256 + 1 = 51 roles. With the count right and each
    // number present, there is no room for an extra role.
    EXPECT_EQ(names.size(), 51);
    for (int role = 256; role <= 306; ++role)
        EXPECT_TRUE(names.contains(role)) << role;
    const std::vector<std::pair<int, QByteArray>> fixed{{256, "messageObject"},
                                                        {258, "msgConverted"},
                                                        {262, "role"},
                                                        {270, "is_group"},
                                                        {277, "filePathUrl"},
                                                        {282, "transferProgress"},
                                                        {284, "parent_sn"},
                                                        {287, "parent_user"},
                                                        {288, "parent_kind"},
                                                        {292, "duration"},
                                                        {294, "audioState"},
                                                        {298, "titleWebPreview"},
                                                        {301, "linkWebPreview"},
                                                        {302, "contentLoading"},
                                                        {303, "failed"},
                                                        {304, "separator"},
                                                        {305, "previousMessageIsMine"},
                                                        {306, "showGroupInfo"}};
    for (const auto& [role, name] : fixed)
        EXPECT_EQ(names.value(role), name) << role;

    // An outgoing voice message with a file: kind 3 and the owner as sender are what the role text
    // "3out" further down is made from.
    Fields fields;
    fields.tag = "a";
    fields.sn = 17;
    fields.kind = 3;
    fields.src = kOwner;
    fields.fileUID = "uid-1";
    const MessagePtr message = makeMessage(fields);
    message->setFilePath("/tmp/voice one.wav");
    message->setWaveform({0.5F, 1.0F});
    mList.setMessages({message});
    const QModelIndex row0 = mList.index(0);
    // The view gets the very object the list holds, not a copy.
    EXPECT_EQ(row0.data(256).value<Message*>(), message.get());
    // The shared pointer decides when the message dies. If the JavaScript engine owned the object
    // as well, its garbage collector could delete a message that is still a row.
    EXPECT_EQ(QJSEngine::objectOwnership(message.get()), QJSEngine::CppOwnership);
    EXPECT_EQ(row0.data(257).toString(), "text a");
    EXPECT_EQ(row0.data(259).toInt(), 17);
    EXPECT_EQ(row0.data(260).toInt(), 3);
    EXPECT_EQ(row0.data(261).toInt(), kOwner);
    EXPECT_EQ(row0.data(262).toString(), "3out");
    EXPECT_EQ(row0.data(266).toString(), "a");
    EXPECT_EQ(row0.data(276).toString(), "/tmp/voice one.wav");
    // The path is served a second time as a file URL, with the space left readable in the text.
    EXPECT_EQ(row0.data(277).toString(), "file:///tmp/voice one.wav");
    // Setting a path does not make the file available; the state has a setter of its own.
    EXPECT_EQ(row0.data(280).toInt(), Message::Missing);
    EXPECT_TRUE(row0.data(283).toBool());
    EXPECT_EQ(row0.data(295).toList().size(), 2);
    EXPECT_EQ(row0.data(265).toString(), message->date());

    // Data is read from the message at the time of the call, so the new value shows before any
    // flush has announced it.
    EXPECT_FALSE(row0.data(303).toBool());
    message->setFailed(true);
    EXPECT_TRUE(row0.data(303).toBool());

    // One below the first role and one above the last, then a row past the end and an invalid
    // index: each must give an invalid QVariant rather than a default value.
    EXPECT_FALSE(row0.data(255).isValid());
    EXPECT_FALSE(row0.data(307).isValid());
    EXPECT_FALSE(mList.index(1).data(257).isValid());
    EXPECT_FALSE(mList.data(QModelIndex(), 257).isValid());
}

// Messages go in oldest first and come out newest first. The second call also shows that
// setMessages replaces the rows and forgets the old tags instead of adding to them.
TEST_F(MessageListTest, SetMessagesPutsTheNewestAtRowZero)
{
    QSignalSpy changed(&mList, &MessageList::messagesChanged);
    mList.setMessages(page(1, 5));
    EXPECT_EQ(tagsInRowOrder(mList), (QStringList{"t5", "t4", "t3", "t2", "t1"}));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).toInt(), 42);
    expectIndexExact(mList);
    EXPECT_EQ(mList.messages().first()->tag(), "t5");
    // Serial numbers 1 to 5 sit in rows 4 to 0, so number 2 is at row 5 - 2 = 3.
    EXPECT_EQ(mList.indexOfSN(2), 3);
    EXPECT_EQ(mList.indexOfSN(99), -1);
    // Row 5 is one past the end of five rows; both it and -1 must give null.
    EXPECT_EQ(mList.getMessageAt(5), nullptr);
    EXPECT_EQ(mList.getMessageAt(-1), nullptr);

    mList.setMessages(page(10, 11));
    EXPECT_EQ(tagsInRowOrder(mList), (QStringList{"t11", "t10"}));
    expectIndexExact(mList, {"t1", "t5"});
}

// Each step moves rows and so renumbers part of the tag index; expectIndexExact follows to catch
// an entry left at its old row or kept for a removed tag.
TEST_F(MessageListTest, InsertionsAndRemovalsKeepTheTagIndexExact)
{
    mList.setMessages(page(0, 6)); // rows 0..6 hold t6..t0
    QSignalSpy removing(&mList, &QAbstractItemModel::rowsAboutToBeRemoved);
    // Rows 1, 2 and 5 (t5, t4, t1), an unknown tag and a repeated one.
    const MessagePtr newest = mList.removeMessagesWithTags({"t4", "t1", "nope", "t5", "t4"});
    // Neighbouring rows go as one range and the ranges go from the bottom up: 5 to 5 first, then 1
    // to 2. Taking out higher row numbers first leaves the lower numbers still to be removed
    // valid. The repeated and the unknown tag add no range.
    ASSERT_EQ(removing.size(), 2);
    EXPECT_EQ(removing.at(0).at(1).toInt(), 5);
    EXPECT_EQ(removing.at(0).at(2).toInt(), 5);
    EXPECT_EQ(removing.at(1).at(1).toInt(), 1);
    EXPECT_EQ(removing.at(1).at(2).toInt(), 2);
    EXPECT_EQ(tagsInRowOrder(mList), (QStringList{"t6", "t3", "t2", "t0"}));
    // The result is the newest message that remains, which lets a caller refresh whatever shows
    // the last message.
    EXPECT_EQ(newest->tag(), "t6");
    expectIndexExact(mList, {"t5", "t4", "t1"});

    // An empty list of tags removes nothing but still answers with the newest message.
    EXPECT_EQ(mList.removeMessagesWithTags({})->tag(), "t6");
    EXPECT_EQ(mList.rowCount(), 4);

    // Before the first row whose serial number is lower: t4 goes between t6 and t3.
    const auto newerFirst = [](const MessagePtr& aRow, const MessagePtr& aNew) {
        // insertMessage puts the new message before the first row for which this holds. For serial
        // number 4 against 6, 3, 2, 0 it is false, then true at the 3, so the message takes row 1.
        return aRow->sn() < aNew->sn();
    };
    mList.insertMessage(makeMessage("t4", 4), newerFirst);
    mList.insertMessage(makeMessage("t-1", -1), newerFirst); // after the last row
    mList.addMessage(makeMessage("t7", 7));
    // Null messages are ignored by both calls; the seven tags below prove that no row was made for
    // them.
    mList.addMessage(nullptr);
    mList.insertMessage(nullptr, newerFirst);
    EXPECT_EQ(tagsInRowOrder(mList), (QStringList{"t7", "t6", "t4", "t3", "t2", "t0", "t-1"}));
    expectIndexExact(mList);

    // With all rows gone there is no newest message, so the result is null.
    EXPECT_EQ(mList.removeMessagesWithTags({"t7", "t6", "t4", "t3", "t2", "t0", "t-1"}), nullptr);
    EXPECT_EQ(mList.rowCount(), 0);
    expectIndexExact(mList, {"t7", "t0"});
}

// A long random run of every row operation against a plain list of the same rows: the rows and
// the tag index stay equal to it, whichever side the renumbering takes.
TEST_F(MessageListTest, RandomOperationsMatchAPlainList)
{
    // The fixed seed makes each run take the same steps, so a failing step number can be
    // reproduced.
    QRandomGenerator random(29);
    QStringList reference; // row order
    int next = 0;
    mList.setMessages(page(0, 19));
    for (int i = 19; i >= 0; --i)
        reference.append(QStringLiteral("t%1").arg(i));
    next = 20;
    QList<MessagePtr> pending;
    for (int step = 0; step < 400; ++step) {
        const QString tag = QStringLiteral("t%1").arg(next);
        // Six outcomes for four cases: 4 and 5 fall to the default and change nothing.
        switch (random.bounded(6)) {
        case 0:
            mList.addMessage(makeMessage(tag, next++));
            reference.prepend(tag);
            break;
        case 1: {
            // The upper bound is one more than the last row, so at can equal the size. Then before
            // stays empty, matches no row's tag, and the message must land at the very end.
            const int at = reference.isEmpty() ? 0 : static_cast<int>(random.bounded(reference.size() + 1));
            const QString before = at < reference.size() ? reference.at(at) : QString();
            mList.insertMessage(
                makeMessage(tag, next++),
                [before](const MessagePtr& aRow, const MessagePtr&) { return aRow->tag() == before; });
            reference.insert(at, tag);
            break;
        }
        // Tags are drawn with repetition, so one call may name the same row twice; removeAll on
        // the reference does not mind that either. A count of 0 tests the empty call.
        case 2: {
            QList<QString> tags;
            const int count = static_cast<int>(random.bounded(4));
            for (int k = 0; k < count && !reference.isEmpty(); ++k)
                tags.append(reference.at(static_cast<int>(random.bounded(reference.size()))));
            // Sometimes a run of neighbours, so that ranges of several rows are removed.
            if (reference.size() > 6 && random.bounded(2) == 0) {
                // With 7 rows, from is at most 3, so from + 2 is at most 5 and stays inside the
                // list.
                const int from = static_cast<int>(random.bounded(reference.size() - 3));
                tags += {reference.at(from), reference.at(from + 1), reference.at(from + 2)};
            }
            mList.removeMessagesWithTags(tags);
            for (const QString& gone : tags)
                reference.removeAll(gone);
            break;
        }
        case 3: {
            // A page of older messages through the paging cycle.
            QList<MessagePtr> older;
            const int count = 1 + static_cast<int>(random.bounded(5));
            // Prepending makes the page oldest first: o-0 is its newest message and the highest k
            // its oldest. The step number in the tag keeps tags unique over the whole run.
            for (int k = 0; k < count; ++k)
                older.prepend(makeMessage(QStringLiteral("o%1-%2").arg(step).arg(k)));
            // A page is moved in on arrival if the view already waits for it, otherwise by the
            // next fetchMore. Calling it on both sides brings the page into the rows in either
            // state, before the comparison below.
            mList.fetchMore(QModelIndex());
            mList.setExtraMessages(older);
            mList.fetchMore(QModelIndex());
            // The rows end with the oldest message, so the page is walked from its newest to its
            // oldest.
            for (auto it = older.crbegin(); it != older.crend(); ++it)
                reference.append((*it)->tag());
            break;
        }
        default:
            break;
        }
        // Stops at the first difference; later steps would only repeat the same damage and hide
        // where it began.
        ASSERT_EQ(tagsInRowOrder(mList), reference) << "step " << step;
    }
    expectIndexExact(mList);
}

// Setters on messages do not signal at once: the list gathers the roles by row and sends them from
// the event loop. Five setter calls on two rows must come out as two signals.
TEST_F(MessageListTest, ChangesInOnePassGiveOneNotificationPerRow)
{
    mList.setMessages(page(0, 4));
    QSignalSpy notified(&mList, &QAbstractItemModel::dataChanged);
    const MessagePtr row1 = mList.getMessageAt(1);
    const MessagePtr row3 = mList.getMessageAt(3);
    row1->setFilePath("/tmp/a.bin");
    row1->setFileState(Message::Available);
    // The same state a second time must add nothing to the batch.
    row1->setFileState(Message::Available);
    row3->updateFlag(2);
    row3->setVcfName("Ann");
    EXPECT_TRUE(notified.isEmpty()) << "notified before the flush";
    flushEvents();
    const std::vector<Change> got = changes(notified);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0].first, 1);
    EXPECT_EQ(got[0].last, 1);
    // The path setter touches two roles, the path (276) and its URL (277); 280 is the file state.
    // The roles come sorted and without repeats.
    EXPECT_EQ(got[0].roles, (QList<int>{276, 277, 280}));
    EXPECT_EQ(got[1].first, 3);
    // 267 belongs to the flag bits, 289 and 290 to the name set by setVcfName.
    EXPECT_EQ(got[1].roles, (QList<int>{267, 289, 290}));

    // Unconnected properties are not notified.
    notified.clear();
    // Set on the message itself, a preview stays silent. To be shown at once it has to go through
    // the list, by applyWebPreview or updateMultipleFlags.
    row1->setWebPreview("l", "t", "d", "i");
    flushEvents();
    EXPECT_TRUE(notified.isEmpty());
}

// A waiting change must belong to the message and not to a row number, because rows can move or
// vanish between the setter and the flush.
TEST_F(MessageListTest, APendingChangeFollowsItsRowAndDiesWithIt)
{
    mList.setMessages(page(0, 4)); // t4 .. t0
    QSignalSpy notified(&mList, &QAbstractItemModel::dataChanged);
    const MessagePtr moved = mList.getMessageByTag("t2");
    const MessagePtr removed = mList.getMessageByTag("t0");
    // At this point t2 is row 2 and t0 is row 4; both changes are still waiting when the rows
    // move.
    moved->setTransferProgress(0.5);
    removed->setTransferProgress(0.5);
    mList.addMessage(makeMessage("t5", 5));
    mList.removeMessagesWithTags({"t0"});
    // The removal announced t1's day and grouping at once (t1 is the oldest row now); the pending
    // changes come with the flush.
    notified.clear();
    flushEvents();
    // t0's change must have gone with its row. Had it been kept by number, it would now be
    // announced for the wrong message.
    const std::vector<Change> got = changes(notified);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].first, 3); // t2, moved from row 2 by the new newest message
    EXPECT_EQ(got[0].roles, QList<int>{282});

    // A message that left the rows no longer reaches the list.
    notified.clear();
    // The test still holds the removed message, so its setters work; the list must have stopped
    // listening to it.
    removed->setFileState(Message::Downloading);
    flushEvents();
    EXPECT_TRUE(notified.isEmpty());

    // A change made while a flush notifies starts the next batch.
    QObject::connect(&mList, &QAbstractItemModel::dataChanged, &mList, [&](const QModelIndex& aIndex) {
        // The spy was connected before this handler, so its count is already 1 during the first
        // signal. That condition makes the handler act once; without it the change could feed
        // itself.
        if (aIndex.row() == 3 && notified.size() == 1)
            mList.getMessageAt(0)->setFileName("late.txt");
    });
    moved->setFileDate("2024-01-01");
    flushEvents();
    // The second pass delivers the file name, which was set while the first was being sent.
    flushEvents();
    const std::vector<Change> again = changes(notified);
    // Row 0 was announced second but comes first here, because changes() sorts by row.
    ASSERT_EQ(again.size(), 2U);
    EXPECT_EQ(again[0].first, 0);
    EXPECT_EQ(again[0].roles, QList<int>{274});
}

// Takes values keyed by role number, writes them to the message and announces them in one signal
// before returning, unlike the plain setters, whose roles wait for the event loop.
TEST_F(MessageListTest, UpdateMultipleFlagsSetsAndNotifiesAtOnce)
{
    mList.setMessages(page(0, 2));
    const MessagePtr message = mList.getMessageAt(1);
    QSignalSpy notified(&mList, &QAbstractItemModel::dataChanged);

    // 279 alone: the thumbnail stays, the role is still notified.
    mList.updateMultipleFlags(1, {{279, true}});
    // No event loop has run yet, so this one signal came from inside the call.
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(changes(notified)[0].roles, QList<int>{279});
    EXPECT_FALSE(message->fileThumbExists());
    EXPECT_TRUE(message->fileThumb().isEmpty());

    // Three of the four preview keys: no preview field changes.
    notified.clear();
    mList.updateMultipleFlags(1, {{298, "T"}, {299, "D"}, {301, "L"}});
    // The roles handed in are announced even though the message kept its old preview: the four
    // preview values are taken together or not at all.
    EXPECT_EQ(changes(notified)[0].roles, (QList<int>{298, 299, 301}));
    EXPECT_TRUE(message->titleWebPreview().isEmpty());
    EXPECT_TRUE(message->linkWebPreview().isEmpty());

    // Everything at once, in ascending order, and no second notification from the flush.
    notified.clear();
    // The keys are out of order on purpose; the signal must list them ascending. This time 278
    // comes with 279 and all four preview keys are present, so thumbnail and preview are really
    // set.
    mList.updateMultipleFlags(1, {{282, 0.25},
                                  {267, 4},
                                  {280, Message::Available},
                                  {278, "/tmp/thumb_a.jpg"},
                                  {279, true},
                                  {298, "T"},
                                  {299, "D"},
                                  {300, "I"},
                                  {301, "L"},
                                  {268, true},
                                  {258, "shown"},
                                  {281, "2024-02-02"}});
    flushEvents();
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(changes(notified)[0].roles,
              (QList<int>{258, 267, 268, 278, 279, 280, 281, 282, 298, 299, 300, 301}));
    EXPECT_TRUE(message->fileThumbExists());
    // The thumbnail is given as a path and read back as a file URL.
    EXPECT_EQ(message->fileThumb(), "file:///tmp/thumb_a.jpg");
    EXPECT_EQ(message->fileState(), Message::Available);
    EXPECT_DOUBLE_EQ(message->transferProgress(), 0.25);
    // 267 adds bits instead of replacing them: the message already had 1, and 4 makes it 5.
    EXPECT_EQ(message->flagBits(), 1 | 4);
    EXPECT_TRUE(message->isEdited());
    EXPECT_EQ(message->msgConverted(), "shown");
    EXPECT_EQ(message->fileDate(), "2024-02-02");
    EXPECT_EQ(message->titleWebPreview(), "T");
    EXPECT_EQ(message->imageUrlWebPreview(), "I");
    EXPECT_EQ(message->linkWebPreview(), "L");

    // By tag and by file UID; an unknown key finds nothing.
    notified.clear();
    mList.updateMultipleFlagsByTag("t2", {{269, true}});
    EXPECT_TRUE(mList.getMessageByTag("t2")->isDeleted());
    mList.updateMultipleFlagsByTag("nope", {{269, true}});
    mList.updateMultipleFlagsByFileUID("nope", {{269, true}});
    // Of the three calls, just the one for t2 found a row, so there is one signal.
    EXPECT_EQ(notified.size(), 1);
}

// Several messages can share a file UID. The search must reach f0 in the last row, the oldest, and
// leave f1 alone, so an update by UID changes a single message.
TEST_F(MessageListTest, UpdateByFileUIDTakesTheOldestMatch)
{
    QList<MessagePtr> messages;
    for (int i = 0; i < 3; ++i) {
        Fields fields;
        fields.tag = QStringLiteral("f%1").arg(i);
        fields.fileUID = "same";
        messages.append(makeMessage(fields));
    }
    mList.setMessages(messages); // f2, f1, f0
    mList.updateMultipleFlagsByFileUID("same", {{280, Message::Downloading}});
    EXPECT_EQ(mList.getMessageByTag("f0")->fileState(), Message::Downloading);
    EXPECT_EQ(mList.getMessageByTag("f1")->fileState(), Message::Missing);
}

// The thumbnail signal is emitted by hand, so no image is made and the path need not exist.
TEST_F(MessageListTest, AGeneratedThumbnailIsShownAtOnce)
{
    mList.setMessages(page(0, 1));
    QSignalSpy notified(&mList, &QAbstractItemModel::dataChanged);
    const MessagePtr message = mList.getMessageByTag("t0");
    emit message->thumbnailGenerated("t0", "/tmp/thumb_t0.jpg");
    // Counted without running the event loop: this change skips the batch. With two messages, t0
    // is in row 1.
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(changes(notified)[0].first, 1);
    EXPECT_EQ(changes(notified)[0].roles, (QList<int>{278, 279}));
    EXPECT_TRUE(message->fileThumbExists());
}

// Without the model tester, which asks for more itself as a view does.
TEST(MessageListPagingTest, ThePagingCycle)
{
    // Counts of needsUpdate are exact here, since nothing but the test itself calls fetchMore.
    MessageList mList(42, nullptr, nullptr);
    QSignalSpy needs(&mList, &MessageList::needsUpdate);
    QSignalSpy updated(&mList, &MessageList::messagesUpdated);
    mList.setMessages(page(20, 24));
    EXPECT_TRUE(mList.canFetchMore(QModelIndex()));

    // No page yet: one request however often the view asks.
    mList.fetchMore(QModelIndex());
    // The first request is still open, so asking again must not load the same page twice.
    mList.fetchMore(QModelIndex());
    ASSERT_EQ(needs.size(), 1);
    EXPECT_EQ(needs.first().at(0).toInt(), 42);
    EXPECT_TRUE(mList.fetchRequested());
    EXPECT_EQ(mList.rowCount(), 5);

    // The view waits for this page, so it is moved in when it arrives, and the next is asked for.
    mList.setExtraMessages(page(15, 19));
    // Row 4 is the last of the old rows, so the slice shows the seam: t20 is followed by t19 with
    // no gap and no repeat.
    EXPECT_EQ(tagsInRowOrder(mList).mid(4), (QStringList{"t20", "t19", "t18", "t17", "t16", "t15"}));
    EXPECT_EQ(updated.size(), 1);
    // The second request went out without a fetchMore; the list asks ahead so that the next page
    // is ready when the view gets there.
    EXPECT_EQ(needs.size(), 2);

    // The page after it is loaded ahead and waits beside the rows for the view.
    mList.setExtraMessages(page(10, 14));
    // Nobody waits for this page, so its arrival settles the request but leaves the rows alone:
    // still 5 + 5 = 10.
    EXPECT_FALSE(mList.fetchRequested());
    EXPECT_TRUE(mList.extraMessagesPending());
    EXPECT_EQ(mList.rowCount(), 10);
    mList.fetchMore(QModelIndex());
    EXPECT_EQ(tagsInRowOrder(mList).mid(9), (QStringList{"t15", "t14", "t13", "t12", "t11", "t10"}));
    EXPECT_EQ(updated.size(), 2);
    // Moving the waiting page in triggers the next request at once, the third so far.
    EXPECT_EQ(needs.size(), 3);
    expectIndexExact(mList);

    // An empty page means that there is nothing older, so the view is told to stop asking.
    mList.setExtraMessages({});
    EXPECT_FALSE(mList.canFetchMore(QModelIndex()));
    // A page with messages lifts that end again. It waits beside the rows, which stay at 15.
    mList.setExtraMessages(page(3, 4));
    EXPECT_TRUE(mList.canFetchMore(QModelIndex()));
    EXPECT_EQ(mList.rowCount(), 15);
    // A page holding just a null message counts neither as the end nor as something to show: the
    // list can still fetch more, but no page is pending.
    mList.setExtraMessages({nullptr});
    EXPECT_TRUE(mList.canFetchMore(QModelIndex()));
    EXPECT_FALSE(mList.extraMessagesPending());
}

// A chat that had reached its oldest page, or was left with a request outstanding or a page
// loaded ahead, pages again from the start once its messages are replaced or cleared.
TEST_F(MessageListTest, ReplacingOrClearingTheRowsResetsPaging)
{
    // Both ways of starting over must reset the same state: setMessages alone, and clearMessages
    // followed by setMessages.
    for (const bool clearFirst : {false, true}) {
        // A list without a tester, so that the requests counted are the ones made here.
        MessageList list(7, nullptr, nullptr);
        QSignalSpy needs(&list, &MessageList::needsUpdate);
        QSignalSpy notified(&list, &QAbstractItemModel::dataChanged);
        list.setMessages(page(10, 14));
        list.setExtraMessages({});
        ASSERT_FALSE(list.canFetchMore(QModelIndex()));
        // Leaves a change waiting for the event loop while its row is about to be thrown away.
        list.getMessageAt(0)->setFileState(Message::Uploading);
        if (clearFirst)
            list.clearMessages();
        list.setMessages(page(10, 14));
        EXPECT_TRUE(list.canFetchMore(QModelIndex()));
        flushEvents();
        EXPECT_TRUE(notified.isEmpty()) << "a change of the old rows survived";

        list.fetchMore(QModelIndex());
        // Reaching the end stopped paging for the old rows; a request going out proves that this
        // was forgotten.
        EXPECT_EQ(needs.size(), 1);
        // Outstanding request and page loaded ahead are dropped as well.
        list.setMessages(page(10, 14));
        list.fetchMore(QModelIndex());
        // Had the earlier request been kept as open, this fetchMore would have stayed silent and
        // the count would still be 1.
        EXPECT_EQ(needs.size(), 2);
        // This page answers the open request, so it is moved in and a further one is asked for.
        // clearMessages must drop that request together with the rows.
        list.setExtraMessages(page(1, 2));
        list.clearMessages();
        EXPECT_FALSE(list.extraMessagesPending());
        EXPECT_FALSE(list.fetchRequested());
        EXPECT_EQ(list.rowCount(), 0);
    }
}

// Despite the name, the messages go in at the bottom: prepending is meant in the oldest-first
// order of the page, and the last row is the oldest.
TEST_F(MessageListTest, PrependMessagesTopsUpTheOlderRows)
{
    mList.setMessages(page(3, 9)); // the 7 newest
    QSignalSpy updated(&mList, &MessageList::messagesUpdated);
    QSignalSpy inserted(&mList, &QAbstractItemModel::rowsInserted);
    // A range that holds nothing older than the rows, or nothing at all, changes nothing and
    // returns false.
    EXPECT_FALSE(mList.prependMessages(page(3, 9)));
    EXPECT_FALSE(mList.prependMessages({}));
    EXPECT_TRUE(mList.prependMessages(page(0, 9)));
    ASSERT_EQ(inserted.size(), 1);
    // Of the ten messages seven are rows already, so just t2, t1 and t0 are added, as rows 7 to 9
    // in one insertion.
    EXPECT_EQ(inserted.first().at(1).toInt(), 7);
    EXPECT_EQ(inserted.first().at(2).toInt(), 9);
    EXPECT_EQ(updated.size(), 1);
    EXPECT_EQ(tagsInRowOrder(mList).mid(6), (QStringList{"t3", "t2", "t1", "t0"}));
    expectIndexExact(mList);
}

// A row's day header, grouping and sender header depend on the row below it, the next older
// message. The oldest row has none and so opens its day and shows its sender.
TEST_F(MessageListTest, SeparatorsAndGroupingFollowTheOlderRow)
{
    // Rows newest first: two of May 2, then one of May 1 (local dates, two hours east of UTC).
    QList<MessagePtr> messages;
    for (const auto& [tag, time, src] :
         {std::tuple{"old", "2024-05-01T09:00:00Z", 2}, std::tuple{"mid", "2024-05-02T09:00:00Z", 2},
          std::tuple{"new", "2024-05-02T10:00:00Z", 2}}) {
        Fields fields;
        fields.tag = tag;
        fields.time = time;
        fields.src = src;
        messages.append(makeMessage(fields));
    }
    mList.setMessages(messages);
    // The expected texts are taken from getDate instead of being written out, so the test does not
    // depend on how dates are formatted.
    const QString may1 = mList.getDate(2);
    const QString may2 = mList.getDate(0);
    ASSERT_FALSE(may1.isEmpty());
    ASSERT_NE(may1, may2);
    // A separator stands on the oldest message of each day: row 2 for May 1 and row 1 for May 2.
    // Row 0 follows row 1 on the same day and has none.
    EXPECT_EQ(mList.getSeparator(2), may1);
    EXPECT_EQ(mList.getSeparator(1), may2);
    EXPECT_EQ(mList.getSeparator(0), QString());
    EXPECT_EQ(mList.getSeparator(3), QString());
    EXPECT_EQ(mList.getSeparator(-1), QString());
    // True although the message is incoming: despite its name, the call compares a message with
    // the next older one and wants the same sender and the same day.
    EXPECT_TRUE(mList.previousMessageIsMine(0));
    EXPECT_FALSE(mList.previousMessageIsMine(1)); // another date
    EXPECT_FALSE(mList.previousMessageIsMine(2)); // the oldest row
    EXPECT_FALSE(mList.previousMessageIsMine(-1));
    // One-to-one chat: only the oldest row (and rows out of range) show the sender.
    EXPECT_FALSE(mList.showGroupInfo(0));
    EXPECT_FALSE(mList.showGroupInfo(1));
    EXPECT_TRUE(mList.showGroupInfo(2));
    EXPECT_TRUE(mList.showGroupInfo(3));
    EXPECT_TRUE(mList.showGroupInfo(-1));
    // The rows' own roles say the same as the list's calls.
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = mList.index(row);
        EXPECT_EQ(index.data(MessageList::SeparatorRole).toString(), mList.getSeparator(row)) << row;
        EXPECT_EQ(index.data(MessageList::PreviousMessageIsMineRole).toBool(),
                  mList.previousMessageIsMine(row))
            << row;
        EXPECT_EQ(index.data(MessageList::ShowGroupInfoRole).toBool(), mList.showGroupInfo(row)) << row;
    }
    // Rows out of range give -1 or an empty text, so a view that asks too late gets a neutral
    // answer.
    EXPECT_EQ(mList.getSN(3), -1);
    EXPECT_EQ(mList.getTag(3), QString());
    EXPECT_EQ(mList.getDate(-1), QString());
}

// A row's day header, grouping and sender header follow the older row next to it: rows put in or
// taken out just below a row announce that row's three roles once, and the view reads them anew.
TEST_F(MessageListTest, TheRowAboveRowsPutInOrTakenOutBelowItIsAnnouncedAgain)
{
    // A group chat, oldest first: z the day before; y, a, c and b on one day, c from another sender.
    const auto message = [](const char* aTag, const char* aTime, int aSrc, const char* aUser) {
        // A group message: src and user name vary together, so both ways of telling senders apart
        // agree.
        Fields fields;
        fields.tag = aTag;
        fields.time = aTime;
        fields.src = aSrc;
        fields.username = aUser;
        fields.group = true;
        return makeMessage(fields);
    };
    // The times lie near noon UTC so that y, a, c and b fall on one local day, and z on the day
    // before, in zones from eleven hours behind to eleven hours ahead of UTC.
    const MessagePtr z = message("z", "2024-05-01T12:00:00.000Z", 3, "Carol");
    const MessagePtr y = message("y", "2024-05-02T11:00:00.000Z", 2, "Bob");
    const MessagePtr a = message("a", "2024-05-02T11:30:00.000Z", 2, "Bob");
    const MessagePtr c = message("c", "2024-05-02T11:45:00.000Z", 3, "Carol");
    const MessagePtr b = message("b", "2024-05-02T12:00:00.000Z", 2, "Bob");
    // No row qualifies, so the message goes after the last row.
    const auto never = [](const MessagePtr&, const MessagePtr&) { return false; };
    // Makes a condition that holds for the row with this tag, so the new message takes that row's
    // place and pushes it down by one.
    const auto above = [](const char* aTag) {
        return [tag = QString::fromLatin1(aTag)](const MessagePtr& aRow, const MessagePtr&) {
            return aRow->tag() == tag;
        };
    };
    // What a view is expected to see when a row is announced: where the row is at that moment, and
    // the three values it reads there.
    struct Told
    {
        int row; // its number when announced
        const char* tag;
        bool opensDay;
        bool previousMessageIsMine;
        bool showGroupInfo;
    };
    // change acts on a list filled with rows, and told lists the expected announcements. Rows put
    // in by the change are not among them, since rowsInserted already makes a view read those.
    struct Case
    {
        const char* name;
        QList<MessagePtr> rows; // oldest first
        std::function<void(MessageList&)> change;
        std::vector<Told> told; // in the order announced
    };
    const std::vector<Case> cases{
        {"an older page of the same day topped up",
         {a, b},
         [&](MessageList& aList) {
             // a and b are rows already, so just y is added below a. Now a follows Bob's y of the
             // same day and loses both its separator and its sender header.
             aList.prependMessages({y, a, b});
         },
         {{1, "a", false, true, false}}},
        {"an older page of the same day fetched",
         {a, b},
         [&](MessageList& aList) {
             aList.setExtraMessages({y});
             aList.fetchMore(QModelIndex());
         },
         {{1, "a", false, true, false}}},
        {"an older page of the day before fetched",
         {a, b},
         [&](MessageList& aList) {
             // z is from the day before, so the values a shows do not change, yet it must be
             // announced because its neighbour did.
             aList.setExtraMessages({z});
             aList.fetchMore(QModelIndex());
         },
         {{1, "a", true, false, true}}},
        {"another sender's message put in between",
         {a, b},
         [&](MessageList& aList) { aList.insertMessage(c, above("a")); },
         {{0, "b", false, false, true}}},
        {"a message put in below the oldest row",
         {a, b},
         [&](MessageList& aList) { aList.insertMessage(y, never); },
         {{1, "a", false, true, false}}},
        {"the oldest row taken out",
         {y, a, b},
         [](MessageList& aList) { aList.removeMessagesWithTags({"y"}); },
         {{1, "a", true, false, true}}},
        {"another sender's row between taken out",
         {a, c, b},
         [](MessageList& aList) { aList.removeMessagesWithTags({"c"}); },
         {{0, "b", false, true, false}}},
        {"two rows apart taken out at once",
         {y, a, c, b},
         [](MessageList& aList) {
             // The rows are b, c, a, y. y goes first, from row 3, so a is announced as row 2; then
             // c goes from row 1 and b is announced as row 0. That a ends up in row 1 does not
             // matter for what was announced.
             aList.removeMessagesWithTags({"c", "y"});
         },
         {{2, "a", true, false, true}, {0, "b", false, true, false}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new list for each case, so that no rows or waiting changes carry over. The name given
        // to SCOPED_TRACE tells which case failed.
        MessageList list(42, nullptr, nullptr);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        list.setMessages(test.rows);
        // What the view reads at each announcement of the three roles.
        struct Read
        {
            int row;
            QString tag;
            bool opensDay;
            bool previousMessageIsMine;
            bool showGroupInfo;
        };
        std::vector<Read> got;
        // Connected after setMessages, so filling the list is not recorded.
        QObject::connect(&list, &QAbstractItemModel::dataChanged, &list,
                         [&](const QModelIndex& aFirst, const QModelIndex& aLast, const QList<int>& aRoles) {
                             const QList<int> neighbourRoles{MessageList::SeparatorRole,
                                                             MessageList::PreviousMessageIsMineRole,
                                                             MessageList::ShowGroupInfoRole};
                             const auto carried =
                                 std::count_if(neighbourRoles.cbegin(), neighbourRoles.cend(),
                                               [&](int aRole) { return aRoles.contains(aRole); });
                             // Signals without any of the three roles are of no interest here; one
                             // that carries some of them must carry all three.
                             if (carried == 0)
                                 return;
                             EXPECT_EQ(carried, 3) << "all three roles or none";
                             // The values are read inside the signal, as a view does. The list
                             // must therefore have finished moving its rows and index before it
                             // announces, or old values would be recorded here.
                             for (int row = aFirst.row(); row <= aLast.row(); ++row) {
                                 const QModelIndex index = list.index(row);
                                 const QString separator = index.data(MessageList::SeparatorRole).toString();
                                 const bool mine =
                                     index.data(MessageList::PreviousMessageIsMineRole).toBool();
                                 const bool header = index.data(MessageList::ShowGroupInfoRole).toBool();
                                 EXPECT_EQ(separator, list.getSeparator(row));
                                 EXPECT_EQ(mine, list.previousMessageIsMine(row));
                                 EXPECT_EQ(header, list.showGroupInfo(row));
                                 got.push_back({row, list.getTag(row), !separator.isEmpty(), mine, header});
                             }
                         });
        test.change(list);
        EXPECT_EQ(got.size(), test.told.size());
        // Comparing item by item would read past the shorter list, so this case ends here and the
        // others still run.
        if (got.size() != test.told.size())
            continue;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(test.told[i].tag);
            EXPECT_EQ(got[i].row, test.told[i].row);
            EXPECT_EQ(got[i].tag, QString::fromLatin1(test.told[i].tag));
            EXPECT_EQ(got[i].opensDay, test.told[i].opensDay);
            EXPECT_EQ(got[i].previousMessageIsMine, test.told[i].previousMessageIsMine);
            EXPECT_EQ(got[i].showGroupInfo, test.told[i].showGroupInfo);
        }
        // Nothing else is announced later for them.
        const size_t announced = got.size();
        flushEvents();
        // The direct announcement must not be queued as well, which would make a view read the
        // same row twice.
        EXPECT_EQ(got.size(), announced);
    }
}

// In a group, the sender header is left out just where it would repeat the one of the older
// message: same user, same day and no event in between.
TEST_F(MessageListTest, GroupInfoShowsWhenTheSenderOrTheDayChangesOrAfterAnEvent)
{
    struct Row
    {
        const char* tag;
        const char* user;
        const char* time;
        int kind;
    };
    // Oldest first.
    const std::vector<Row> rows{{"e", "Ann", "2024-05-01T08:00:00Z", 21},
                                {"a1", "Ann", "2024-05-01T09:00:00Z", 0},
                                {"a2", "Ann", "2024-05-01T09:05:00Z", 0},
                                {"b1", "Bob", "2024-05-01T09:10:00Z", 0},
                                {"b2", "Bob", "2024-05-02T09:10:00Z", 0}};
    QList<MessagePtr> messages;
    for (const Row& row : rows) {
        // src stays 2 for all five rows, so Ann and Bob are told apart by user name alone.
        Fields fields;
        fields.tag = row.tag;
        fields.username = row.user;
        fields.time = row.time;
        fields.kind = row.kind;
        fields.group = true;
        messages.append(makeMessage(fields));
    }
    mList.setMessages(messages);          // b2, b1, a2, a1, e
    // Bob wrote both b1 and b2, so the header comes from the change of day. For a1 it is the other
    // way round: same user and same day as e, but e has the event kind 21.
    EXPECT_TRUE(mList.showGroupInfo(0));  // b2 after b1 of another day
    EXPECT_TRUE(mList.showGroupInfo(1));  // b1 after Ann
    EXPECT_FALSE(mList.showGroupInfo(2)); // a2 after a1
    EXPECT_TRUE(mList.showGroupInfo(3));  // a1 after a group event
    EXPECT_TRUE(mList.showGroupInfo(4));  // the oldest row
}

// The list does not play sound itself: it checks the gesture and passes it on as a signal. A
// gesture on a text row, out of range or without a usable file must end silently.
TEST_F(MessageListTest, VoiceGesturesOnlyForVoiceRows)
{
    QList<MessagePtr> messages;
    for (const auto& [tag, kind] : {std::pair{"text", 0}, std::pair{"voice", 3}}) {
        Fields fields;
        fields.tag = tag;
        fields.kind = kind;
        messages.append(makeMessage(fields));
    }
    mList.setMessages(messages); // voice at row 0, text at row 1
    const MessagePtr voice = mList.getMessageAt(0);
    voice->setFilePath("/tmp/v.wav");
    QSignalSpy play(&mList, &MessageList::audioPlaybackPlayRequested);
    QSignalSpy pause(&mList, &MessageList::audioPlaybackPauseRequested);
    QSignalSpy seek(&mList, &MessageList::audioPlaybackSeekRequested);

    // The path is set throughout, so it is the state alone that blocks playback until the file is
    // Available.
    for (const int state : {Message::Missing, Message::Downloading, Message::Uploading}) {
        voice->setFileState(state);
        mList.playAudio(0);
    }
    mList.playAudio(1);
    mList.playAudio(5);
    EXPECT_TRUE(play.isEmpty());

    voice->setFileState(Message::Available);
    // A position left from earlier playback travels with the request, so that playing resumes
    // there.
    voice->setAudioPosition(1200);
    mList.playAudio(0);
    ASSERT_EQ(play.size(), 1);
    // Chat id, tag, file path and start position: enough for a player to work without access to
    // the list.
    EXPECT_EQ(play.first(), (QList<QVariant>{42, "voice", "/tmp/v.wav", 1200}));

    // The first call is for the text row and is ignored, which leaves one pause request.
    mList.pauseAudio(1);
    mList.pauseAudio(0);
    EXPECT_EQ(pause.size(), 1);
    EXPECT_EQ(pause.first().at(0).toString(), "voice");

    // A negative position and the text row are both refused; the third call is the one that
    // counts.
    mList.moveAudio(0, -1);
    mList.moveAudio(1, 100);
    mList.moveAudio(0, 300);
    ASSERT_EQ(seek.size(), 1);
    EXPECT_EQ(seek.first(), (QList<QVariant>{"voice", 300}));
    // The list also stores the new position in the message instead of waiting for a player to
    // report it.
    EXPECT_EQ(voice->audioPosition(), 300);
}

TEST_F(MessageListTest, ReplyInfo)
{
    QList<MessagePtr> messages;
    for (const auto& [tag, src] : {std::pair{"theirs", 2}, std::pair{"mine", kOwner}}) {
        Fields fields;
        fields.tag = tag;
        // Gives 20 to the incoming and 10 to the own message, so a mix-up of the two rows shows in
        // the serial number.
        fields.sn = src * 10;
        fields.src = src;
        messages.append(makeMessage(fields));
    }
    mList.setMessages(messages); // mine, theirs
    const QVariantMap mine = mList.getReplyInfo(0);
    // The own message was built with the user name Bob too, so "You" comes from its direction and
    // not from the stored name.
    EXPECT_EQ(mine.value("username").toString(), "You");
    EXPECT_EQ(mine.value("sn").toInt(), 10);
    EXPECT_EQ(mine.value("tag").toString(), "mine");
    EXPECT_EQ(mine.value("msg").toString(), "text mine");
    EXPECT_EQ(mList.getReplyInfo(1).value("username").toString(), "Bob");
    // There are two rows, so row 2 is out of range and gives an empty map rather than one with
    // blank fields.
    EXPECT_TRUE(mList.getReplyInfo(2).isEmpty());
}

TEST(MessageListPagingTest, PreviewsReachARowOrThePageLoadedAhead)
{
    // No tester here: it would fetch by itself and move in the page that has to wait further down.
    MessageList mList(42, nullptr, nullptr);
    mList.setMessages(page(5, 6));
    QSignalSpy notified(&mList, &QAbstractItemModel::dataChanged);
    mList.applyWebPreview("t6", "https://a.example", "Title", "Text", "https://a.example/i.png");
    // Announced inside the call, as one signal with all four preview roles.
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(changes(notified)[0].first, 0);
    EXPECT_EQ(changes(notified)[0].roles, (QList<int>{298, 299, 300, 301}));
    EXPECT_EQ(mList.index(0).data(298).toString(), "Title");
    EXPECT_EQ(mList.index(0).data(301).toString(), "https://a.example");

    // A tag only in the page loaded ahead: set on the item, shown once the page is in.
    notified.clear();
    // Nothing has called fetchMore, so the page stays beside the rows and t3 has no row to
    // announce yet.
    mList.setExtraMessages(page(3, 4));
    ASSERT_TRUE(mList.extraMessagesPending());
    mList.applyWebPreview("t3", "https://b.example", "B", "", "");
    // A tag found neither in the rows nor in the waiting page is passed over.
    mList.applyWebPreview("nowhere", "https://c.example", "C", "", "");
    flushEvents();
    EXPECT_TRUE(notified.isEmpty());
    mList.fetchMore(QModelIndex());
    const int row = mList.indexOfTag("t3");
    // The rows are now t6, t5, t4, t3. The preview set while the page was waiting came along with
    // the message itself.
    ASSERT_EQ(row, 3);
    EXPECT_EQ(mList.index(row).data(298).toString(), "B");
    EXPECT_EQ(mList.index(row).data(301).toString(), "https://b.example");

    // No preview found: nothing changes.
    mList.updateWebPreview(nullptr, "t5");
    EXPECT_TRUE(mList.index(1).data(298).toString().isEmpty());
}
