// The model manager's display of edits and remote deletions, reply parents and clipboard text,
// and its message search and navigation, over a real database worker and real chat folders.
#include "modelmanager_maintenance_support.h"

#include "models/ZevUtility.h"

#include "base/TStringList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace mm_test;
using Access = ModelManagerTestAccess;

namespace {

// Gives each test a manager that knows Bob (7) and Carol (8) and has one chat, with Bob. The tests
// feed events in through Access and read the outcome back from the message list, the chat's
// preview, the log and the disk. No message list is open after the set-up: a test that needs rows
// calls openList itself, which lets rows and preview be checked apart.
class EditsTest : public ManagerFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, as the next lines already use the manager.
        ManagerFixture::SetUp();
        manager->updateContacts(pool({agent(7, "Bob"), agent(8, "Carol")}));
        settle();
        chat = addChat(7, "Bob");
    }

    std::shared_ptr<Message> row(int aChat, int aSn)
    {
        // Looks the row up afresh at each call and gives null both for a chat without an open list
        // and for a number that is not in it, so callers assert the result before they read from
        // it.
        MessageList* list = manager->messagesForChat(aChat);
        const int index = list ? list->indexOfSN(aSn) : -1;
        return index >= 0 ? list->getMessageAt(index) : nullptr;
    }

    bool writeFile(const QString& aPath)
    {
        QFile file(aPath);
        // True only if the file opened and all four bytes were taken; the file is closed when the
        // local QFile goes out of scope.
        return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
    }

    std::shared_ptr<ContactChat> chat;
};

TEST_F(EditsTest, AnEditIsShownEscapedOnItsRowAndInThePreviewOfTheLastMessage)
{
    // The tag of a message follows from its number: the row made with 2 is the one reached as
    // "tag-2" below.
    Access::openList(*manager, 7, records({msg(7, 7, 1, "first"), msg(7, 7, 2, "second")}));
    // The tag given here is what ties the preview to a message. An edit of tag-2 must change the
    // preview, an edit of tag-1 must not.
    chat->setLastMessageInfo(QStringLiteral("Bob"), QStringLiteral("second"),
                             QString::fromStdString(dbm_test::nowUtc()), QStringLiteral("tag-2"), false, 0,
                             true, 0);

    // Holds an image tag with a handler, a bare ampersand and a link with a script address, so
    // that escaping and link markup are both put to the test by one text.
    const std::string text = "<img src=x onerror=alert(1)> & <a href=\"javascript:run()\">go</a>";
    Access::edited(*manager, 7, "tag-2", text);
    auto last = row(7, 2);
    ASSERT_TRUE(last);
    // The raw text is kept exactly as it came; escaping belongs to msgConverted() alone.
    EXPECT_EQ(last->msg(), QString::fromStdString(text));
    EXPECT_TRUE(last->isEdited());
    EXPECT_FALSE(last->msgConverted().contains(QStringLiteral("<img")));
    EXPECT_FALSE(last->msgConverted().contains(QStringLiteral("<a href=\"javascript")));
    // Pins the exact escaped form of the first part. The comparison stops before the link, whose
    // absence as live markup is checked on the line above.
    EXPECT_TRUE(last->msgConverted().startsWith(QStringLiteral("&lt;img src=x onerror=alert(1)&gt; &amp; ")));
    EXPECT_EQ(chat->lastMessage(), QString::fromStdString(text));

    // An older message: only its row.
    Access::edited(*manager, 7, "tag-1", "two\nlines");
    auto older = row(7, 1);
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->isEdited());
    // A line break in the edited text becomes a break tag in the display text, which would
    // otherwise run the two lines together.
    EXPECT_TRUE(older->msgConverted().startsWith(QStringLiteral("two<br>lines")));
    EXPECT_EQ(chat->lastMessage(), QString::fromStdString(text));

    // A chat without an open list: only the preview.
    auto other = addChat(8, "Carol");
    other->setLastMessageInfo(QStringLiteral("Carol"), QStringLiteral("old"),
                              QString::fromStdString(dbm_test::nowUtc()), QStringLiteral("tag-c"), false, 0,
                              true, 0);
    Access::edited(*manager, 8, "tag-c", "new");
    EXPECT_EQ(other->lastMessage(), QStringLiteral("new"));
}

TEST_F(EditsTest, AnEditedTextGetsItsLinksOffTheMainThread)
{
    Access::openList(*manager, 7, records({msg(7, 7, 1, "first")}));
    // A long dotted word between two links: the links are marked up, in the pool.
    QString dotted;
    // Adds two characters a round, so 32768 rounds make one unbroken word of 65536 characters,
    // with a dot at every second place where a link might seem to begin.
    while (dotted.size() < 64 * 1024)
        dotted += QStringLiteral("a.");
    // One link stands before the long word and one after it. The second can only be marked up once
    // the markup has got past the word.
    const QString text = QStringLiteral("see example.org ") + dotted + QStringLiteral(" and b.net/x");
    Access::edited(*manager, 7, "tag-1", text.toStdString());
    auto edited = row(7, 1);
    ASSERT_TRUE(edited);
    // Nothing in this text needs escaping, so the display text equals the typed text until the
    // links are added.
    EXPECT_EQ(edited->msgConverted(), text) << "shown escaped at once, marked up later";
    // Waits for the last link, since the whole display text is replaced by then and the first link
    // can be checked without a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return edited->msgConverted().contains(QStringLiteral("<a href=\"b.net/x\"")); }, 60000));
    EXPECT_TRUE(edited->msgConverted().contains(QStringLiteral("<a href=\"example.org\"")));
    // The markup changes the display text only; the raw text stays free of tags.
    EXPECT_EQ(edited->msg(), text);
}

// A row edited while the markup of its page is still on the pool keeps the edited text: the page's
// markup, of the texts as they were loaded, ends after the edit's and does not bring the old text
// back over it.
TEST_F(EditsTest, AnEditBeforeItsPagesMarkupEndsKeepsTheEditedText)
{
    // Each round adds 17 characters, so the text stops at 964 rounds and 16388 characters, with
    // 964 links in it.
    std::string words;
    while (words.size() < 16 * 1024)
        words += "word example.org ";
    // 300 such rows come to about 4.9 million characters and 289200 links, which keeps the page's
    // markup busy long enough for the edit below to come before its end.
    std::vector<std::shared_ptr<TSQLite_Msg>> page;
    for (int sn = 1; sn <= 300; ++sn)
        page.push_back(msg(7, 7, sn, words));
    Access::openList(*manager, 7, records(page));
    // Follows openList at once, with no wait between them, as the page's markup must still be
    // under way. The new text has another link than the old one, which shows later whose markup
    // the row carries.
    Access::edited(*manager, 7, "tag-300", "see b.net/x");
    auto edited = row(7, 300);
    ASSERT_TRUE(edited);
    auto first = row(7, 1);
    ASSERT_TRUE(first);
    // Both markups have ended: the page's (its first row marked up) and the edit's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // All four conditions are needed: the edited row alone could be ready while the page's
            // result is still to come, and the check after the wait would then pass without having
            // seen the late result.
            return !first->contentLoading() && !edited->contentLoading() &&
                   first->msgConverted().contains(QStringLiteral("<a href=")) &&
                   edited->msgConverted().contains(QStringLiteral("<a href=\"b.net/x\""));
        },
        60000))
        << edited->msgConverted().left(80).toStdString();
    // The old text had example.org as its only link, so any trace of it here would mean that the
    // page's result had landed on the edited row.
    EXPECT_FALSE(edited->msgConverted().contains(QStringLiteral("example.org")));
    EXPECT_EQ(edited->msg(), QStringLiteral("see b.net/x"));
}

TEST_F(EditsTest, ARemoteDeletionRemovesTheRowContentAndOnlyTheChatsOwnFile)
{
    // The picture gets a file and a reply parent so that the deletion has something to take away:
    // the parent must go from 1 to -1 and the kind from 1 to 0.
    auto picture = msg(7, 7, 2, "", 1);
    picture->file_name = "pic.jpg";
    picture->parent_sn = 1;
    Access::openList(*manager, 7, records({msg(7, 7, 1, "first"), picture}));
    chat->setLastMessageInfo(QStringLiteral("Bob"), QStringLiteral("📸"),
                             QString::fromStdString(dbm_test::nowUtc()), QStringLiteral("tag-2"), false, 0,
                             true, 1);

    // The folder comes from the same helper that lays out the chat folders, so the file is put
    // where the deletion will look for it.
    const QString folder = ZevUtility::getChatFolderPath(kOwner, 7, QString::fromStdString(kUser), false);
    ASSERT_FALSE(folder.isEmpty());
    const QString file = folder + QStringLiteral("/pic.jpg");
    // Lies beside the chat folders in the test's data directory and must outlive every deletion
    // report below.
    const QString outside = dataHome.path() + QStringLiteral("/outside.txt");
    ASSERT_TRUE(writeFile(file));
    ASSERT_TRUE(writeFile(outside));

    // Empties the log so that the check for the deletion line can only be met by the report that
    // follows.
    clearLog();
    Access::remotelyDeleted(*manager, 7, "tag-2", "pic.jpg");
    auto deleted = row(7, 2);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->kind(), 0);
    EXPECT_TRUE(deleted->isDeleted());
    EXPECT_EQ(deleted->parentSn(), -1);
    EXPECT_EQ(deleted->msgConverted(), QStringLiteral("⦸ Message deleted"));
    // Nothing of the author's text can still be copied, quoted or forwarded.
    MessageList* list = manager->messagesForChat(7);
    EXPECT_EQ(list->data(list->index(list->indexOfSN(2)), MessageList::MsgRole).toString(), QString());
    EXPECT_EQ(manager->getMessagesClipped({QStringLiteral("tag-2")}, 7), QString());
    EXPECT_EQ(list->getReplyInfo(list->indexOfSN(2)).value(QStringLiteral("msg")).toString(), QString());
    // The preview was set with tag-2, so the deletion has to reach it as well as the row.
    EXPECT_EQ(chat->lastMessage(), QStringLiteral("⦸ Message deleted"));
    EXPECT_TRUE(chat->lastMessageDeleted());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(logged("Deleted file: "));

    // The same report again: no file, nothing said about files.
    clearLog();
    Access::remotelyDeleted(*manager, 7, "tag-2", "pic.jpg");
    // Looks for the bare word, which would catch a second deletion line as well as a complaint
    // that the file is missing.
    EXPECT_FALSE(logged("file"));

    // Names that lead out of the chat folder are not followed.
    const QString relative = QDir(folder).relativeFilePath(outside);
    for (const QString& name : {relative, outside, QStringLiteral("../7/../../outside.txt")}) {
        Access::remotelyDeleted(*manager, 7, "tag-1", name.toStdString());
        EXPECT_TRUE(QFile::exists(outside)) << name.toStdString();
    }
    // A link inside the folder to a file elsewhere: the link may go, the file stays.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.jpg")));
    Access::remotelyDeleted(*manager, 7, "tag-1", "link.jpg");
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(EditsTest, ReplyParentsFromTheListTheDatabaseAndTheOwner)
{
    // This message goes to the database only and is never put in the list, so a lookup of number
    // 10 can succeed only by way of the database.
    auto stored = msg(7, 7, 10, "stored parent", 4);
    stored->file_name = "doc.pdf";
    // The lambda holds its own shared pointer, which keeps the message alive however late the
    // worker runs it. The settle() after it has to come before the lookups, which expect the row
    // to be stored.
    request([stored](DBManager& w) { w.onInsertMessageInDB(stored); });
    settle();
    auto mine = msg(7, kOwner, 3, "my words");
    Access::openList(*manager, 7, records({msg(7, 7, 1, "loaded parent"), mine}));

    QString text, path, sender;
    // Start values that no message here has, so a call that leaves them unset fails the
    // comparisons.
    int kind = -1, author = -1;
    ASSERT_TRUE(manager->parentMessageInfoForChat(7, 1, text, path, sender, kind, author));
    EXPECT_EQ(text, QStringLiteral("loaded parent"));
    EXPECT_EQ(author, 7);
    EXPECT_EQ(sender, chat->displayName());

    // The owner's own message is signed "You", while author still carries the real number of the
    // owner.
    ASSERT_TRUE(manager->parentMessageInfoForChat(7, 3, text, path, sender, kind, author));
    EXPECT_EQ(sender, QStringLiteral("You"));
    EXPECT_EQ(author, kOwner);

    ASSERT_TRUE(manager->parentMessageInfoForChat(7, 10, text, path, sender, kind, author));
    EXPECT_EQ(text, QStringLiteral("stored parent"));
    EXPECT_EQ(kind, 4);
    // The path is worked out for the stored file name, and the check after it pins its end: a
    // folder named by the chat's number, then the file.
    EXPECT_EQ(path, ZevUtility::getDownloadFilePath(kOwner, 7, QString::fromStdString(kUser),
                                                    QStringLiteral("doc.pdf"), true));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/7/doc.pdf"))) << path.toStdString();

    clearLog();
    // Number 77 is neither in the list nor stored, which gives false and a line in the log. Chat 8
    // has no list and no stored message here, and gives false too.
    EXPECT_FALSE(manager->parentMessageInfoForChat(7, 77, text, path, sender, kind, author));
    EXPECT_TRUE(logged("Parent Message null"));
    EXPECT_FALSE(manager->parentMessageInfoForChat(8, 1, text, path, sender, kind, author));

    // In a group the author's own name.
    addChat(500, "Team", true);
    // In a group the chat's number (500) and the author's (8) differ, so the sender's name has to
    // be looked up by author. In the chat with Bob the two numbers are the same and could not show
    // the difference.
    Access::openList(*manager, 500, records({msg(500, 8, 1, "from carol")}));
    ASSERT_TRUE(manager->parentMessageInfoForChat(500, 1, text, path, sender, kind, author));
    EXPECT_EQ(sender, Access::contactsByDBID(*manager).value(8)->displayName());
}

TEST_F(EditsTest, ClipboardTextOfOneAndOfSeveralMessages)
{
    // Has no text of its own, so its line on the clipboard has to be made from its kind.
    auto picture = msg(7, kOwner, 2, "", 1, "2026-03-04 10:16:00.000");
    picture->file_name = "pic.jpg";
    Access::openList(*manager, 7,
                     records({msg(7, 7, 1, "good morning", 0, "2026-03-04 10:15:00.000"), picture,
                              msg(7, 7, 3, "see you", 0, "2026-03-05 08:00:00.000")}));

    // A single message is copied as bare text, without date or name. An unknown tag, an empty
    // selection and an unknown chat each give an empty string.
    EXPECT_EQ(manager->getMessagesClipped({QStringLiteral("tag-1")}, 7), QStringLiteral("good morning"));
    EXPECT_EQ(manager->getMessagesClipped({QStringLiteral("tag-404")}, 7), QString());
    EXPECT_EQ(manager->getMessagesClipped({}, 7), QString());
    EXPECT_EQ(manager->getMessagesClipped({QStringLiteral("tag-1")}, 4242), QString());

    // The tags are given as 3, 1, 2 and the lines are expected as 1, 2, 3: the order of the
    // messages counts, not the order of selection.
    const QString text = manager->getMessagesClipped(
        {QStringLiteral("tag-3"), QStringLiteral("tag-1"), QStringLiteral("tag-2")}, 7);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Each of the three lines ends with a line break, so the split gives a fourth, empty part.
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_TRUE(lines[3].isEmpty());
    // Builds the expected "[date time] " from the row's own getters, so the test does not repeat
    // how a stored time is turned into the shown one. The literal date checked further down keeps
    // this from being circular.
    auto prefix = [this](int aSn) {
        auto m = row(7, aSn);
        return QLatin1Char('[') + ZevUtility::getNumericDateFromString(m->dateTimeText()) + QLatin1Char(' ') +
               m->time() + QStringLiteral("] ");
    };
    // A row may come without a user name; the chat's display name is then the one expected on the
    // line.
    const QString bob = row(7, 1)->username().isEmpty() ? chat->displayName() : row(7, 1)->username();
    EXPECT_EQ(lines[0], prefix(1) + bob + QStringLiteral(": good morning"));
    EXPECT_EQ(lines[1], prefix(2) + QStringLiteral("Alice Owner: 📸 Picture"));
    EXPECT_EQ(lines[2], prefix(3) + bob + QStringLiteral(": see you"));
    // Fixes the day-first order: 2026-03-04 is shown as 04/03/2026.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[04/03/2026 ")));

    // A chat that is neither an entry nor a known contact.
    addChat(9, "Nobody");
    Access::openList(*manager, 9, records({msg(9, 9, 1, "a"), msg(9, 9, 2, "b")}));
    Access::chatsByDBID(*manager).remove(9);
    const QString unknown =
        manager->getMessagesClipped({QStringLiteral("tag-1"), QStringLiteral("tag-2")}, 9);
    EXPECT_TRUE(unknown.contains(QStringLiteral("] ??: a\n"))) << unknown.toStdString();
}

// Adds stored messages and ready-made hits to the chat with Bob. A test either lets a search run
// through the database worker or hands hits straight to searchResults, which leaves out both the
// debounce and the database.
class SearchTest : public EditsTest
{
protected:
    void storeMessages(const std::vector<std::shared_ptr<TSQLite_Msg>>& aMessages)
    {
        // Each message is a request of its own, and settle() waits once after the last, so that a
        // search started by the caller finds them all.
        for (const auto& m : aMessages)
            request([m](DBManager& w) { w.onInsertMessageInDB(m); });
        settle();
    }

    static QString keywordOf(const QList<QVariant>& aArguments)
    {
        // Anything but a list with exactly one keyword yields "<bad>", so a wrong signal fails the
        // comparison with a readable word and a null list is not dereferenced.
        auto list = aArguments.at(1).value<std::shared_ptr<TStringList>>();
        return list && list->Count() == 1 ? QString::fromStdString(list->Get(0)) : QStringLiteral("<bad>");
    }

    // Only the numbers matter to the stepping tests, which is why the hits all have the same text
    // and need not be stored.
    std::shared_ptr<TObjectList<TObject*>> hits(const std::vector<int>& aSns)
    {
        std::vector<std::shared_ptr<TSQLite_Msg>> messages;
        for (int sn : aSns)
            messages.push_back(msg(7, 7, sn, "hit"));
        return records(messages);
    }
};

TEST_F(SearchTest, OneSearchAfterTypingPausesAndItsHits)
{
    storeMessages({msg(7, 7, 1, "hello there"), msg(7, 7, 2, "nothing"), msg(7, 7, 3, "hello again")});
    // The three spies follow one search through its stages: the request to the database, the
    // counter beside the search field, and the loading of messages around the current hit. They
    // are set up before the first key, so nothing is missed.
    QSignalSpy finds(manager, &ModelManager::findMessagesWithKeywordsInDB);
    QSignalSpy counter(manager, &ModelManager::searchNumberChanged);
    QSignalSpy ranges(manager, &ModelManager::loadMessagesInRangeFromDB);

    // Two characters are too few to search, so this only puts the counter to 0/0.
    manager->search(QStringLiteral("he"), 7);
    ASSERT_EQ(counter.count(), 1);
    // The arguments are the chat, the place among the hits and the number of hits.
    EXPECT_EQ(counter.at(0), (QList<QVariant>{7, 0, 0}));
    // The user's pause between two keys, shorter than the debounce. It is made without
    // running the event loop, so that however long a busy machine stretches it, the debounce
    // cannot expire before the next key restarts it.
    manager->search(QStringLiteral("hel"), 7);
    QThread::msleep(300);
    manager->search(QStringLiteral("hello"), 7);
    QElapsedTimer sinceLastKey;
    // Started after the last key was handled, so the time measured can only be a little shorter
    // than the real debounce, which the lower limit allows for.
    sinceLastKey.start();
    EXPECT_EQ(finds.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finds.count(), 1, 20000);
    // 500 ms of debounce, on a coarse timer (5 % early at most).
    EXPECT_GE(sinceLastKey.elapsed(), 475) << "searched before the typing paused";
    EXPECT_EQ(keywordOf(finds.at(0)), QStringLiteral("hello"));

    QTRY_COMPARE_WITH_TIMEOUT(counter.count(), 2, 20000);
    // Two of the three stored messages match, and the search begins at the newest hit: place 2 of
    // 2, which is message 3, the one then loaded.
    EXPECT_EQ(counter.at(1), (QList<QVariant>{7, 2, 2}));
    QTRY_COMPARE_WITH_TIMEOUT(ranges.count(), 1, 20000);
    EXPECT_EQ(ranges.at(0), (QList<QVariant>{7, 3, 20, true}));
    // The results are in and nothing is pending: no debounce is left to start another search.
    EXPECT_FALSE(Access::searchTimer(*manager)->isActive());
    // Gives a stray second search the chance to show itself before the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(finds.count(), 1);
}

TEST_F(SearchTest, TextWithQuotesDashesAndColonsIsSearchedAsText)
{
    // Only message 1 holds the quotes, the dash and the colon. "NOT hi" stands in none of them
    // although "hi" stands in two, so no hits means that NOT was searched as a word.
    storeMessages({msg(7, 7, 1, "say \"hi\" - re: plan"), msg(7, 7, 2, "hi plan"), msg(7, 7, 3, "other")});
    QSignalSpy counter(manager, &ModelManager::searchNumberChanged);
    for (const QString& text :
         {QStringLiteral("\"hi\" - re:"), QStringLiteral("re: plan"), QStringLiteral("NOT hi")}) {
        counter.clear();
        manager->search(text, 7);
        // A text of three or more characters moves the counter only when its results arrive, so
        // the first signal after clear() is the answer to this text.
        QTRY_VERIFY_WITH_TIMEOUT(counter.count() >= 1, 3000);
        const int total = counter.last().at(2).toInt();
        if (text.startsWith(QLatin1Char('"')) || text.startsWith(QStringLiteral("re")))
            EXPECT_EQ(total, 1) << text.toStdString();
        else
            EXPECT_EQ(total, 0) << text.toStdString();
    }
    // Nothing found: the counter is cleared.
    EXPECT_EQ(counter.last(), (QList<QVariant>{7, 0, 0}));
}

TEST_F(SearchTest, ASearchTypedWhileOneRunsWaitsForItsResults)
{
    storeMessages({msg(7, 7, 1, "hello world")});
    QSignalSpy finds(manager, &ModelManager::findMessagesWithKeywordsInDB);
    QSignalSpy counter(manager, &ModelManager::searchNumberChanged);
    manager->search(QStringLiteral("hello"), 7);
    // Called directly so that the test need not wait out the debounce and the first search is
    // surely on its way before the second text is typed.
    Access::executeSearch(*manager, 7); // the debounce expiring
    ASSERT_EQ(finds.count(), 1);
    manager->search(QStringLiteral("world"), 7);
    Access::executeSearch(*manager, 7); // still running: the text stays pending
    EXPECT_EQ(finds.count(), 1);

    // No further call is made here: the arrival of the first results is what sends off the pending
    // text.
    QTRY_COMPARE_WITH_TIMEOUT(finds.count(), 2, 20000);
    EXPECT_EQ(keywordOf(finds.at(1)), QStringLiteral("world"));
    // The second search's results are in and nothing is pending: no debounce is left to
    // start a third.
    QTRY_COMPARE_WITH_TIMEOUT(counter.count(), 2, 20000);
    EXPECT_FALSE(Access::searchTimer(*manager)->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(finds.count(), 2);
}

// A text cut back below three characters, or emptied when the bar closes, before the debounce
// expires: the longer text is not searched, and the counter stays at 0/0.
TEST_F(SearchTest, ATextCutShortBeforeTheDebounceIsNotSearched)
{
    storeMessages({msg(7, 7, 1, "hello world")});
    QSignalSpy finds(manager, &ModelManager::findMessagesWithKeywordsInDB);
    QSignalSpy counter(manager, &ModelManager::searchNumberChanged);
    // The first text is below the three-character limit, the second is the empty text of a closed
    // search bar; both must drop the waiting "hello".
    for (const QString& shorter : {QStringLiteral("he"), QString()}) {
        finds.clear();
        counter.clear();
        manager->search(QStringLiteral("hello"), 7);
        manager->search(shorter, 7);
        // The single signal comes from the shorter text, as typing "hello" moves no counter by
        // itself.
        ASSERT_EQ(counter.count(), 1);
        EXPECT_EQ(counter.at(0), (QList<QVariant>{7, 0, 0}));
        Access::executeSearch(*manager, 7); // the debounce expiring
        EXPECT_EQ(finds.count(), 0) << "a search of a text no longer typed";
        EXPECT_EQ(counter.count(), 1);
    }
    // The next text is searched as usual.
    manager->search(QStringLiteral("world"), 7);
    Access::executeSearch(*manager, 7);
    ASSERT_EQ(finds.count(), 1);
    EXPECT_EQ(keywordOf(finds.at(0)), QStringLiteral("world"));
    // The first signal is the 0/0 left from the last pass of the loop; the second is the result
    // for "world".
    QTRY_COMPARE_WITH_TIMEOUT(counter.count(), 2, 20000);
    EXPECT_EQ(counter.at(1), (QList<QVariant>{7, 1, 1}));
}

TEST_F(SearchTest, SteppingThroughTheHits)
{
    // The list holds the three newest messages only.
    Access::openList(*manager, 7, records({msg(7, 7, 3, "c"), msg(7, 7, 4, "d"), msg(7, 7, 5, "e")}));
    QSignalSpy counter(manager, &ModelManager::searchNumberChanged);
    QSignalSpy ranges(manager, &ModelManager::loadMessagesInRangeFromDB);
    QSignalSpy found(manager, &ModelManager::findMessage);

    // Without results there is nothing to step through, and the counter must stay silent.
    manager->searchUp(7);
    manager->searchDown(7);
    EXPECT_EQ(counter.count(), 0);

    Access::searchResults(*manager, 7, hits({1, 2, 3, 4, 5}));
    EXPECT_EQ(counter.last(), (QList<QVariant>{7, 5, 5}));
    EXPECT_EQ(ranges.last(), (QList<QVariant>{7, 5, 20, true}));
    // Up goes to older hits, and each step asks for the messages around the hit, even for 4 and 3,
    // which the list already holds.
    for (int expected = 4; expected >= 1; --expected) {
        manager->searchUp(7);
        EXPECT_EQ(counter.last(), (QList<QVariant>{7, expected, 5}));
        EXPECT_EQ(ranges.last(), (QList<QVariant>{7, expected, 20, true}));
    }
    const auto counted = counter.count();
    clearLog();
    // Stands on the oldest hit already: the step is refused with a log line, and the place does
    // not wrap round to the newest.
    manager->searchUp(7);
    EXPECT_EQ(counter.count(), counted);
    EXPECT_TRUE(logged("No more messages to search"));

    // Down to hit 2 (not loaded here): the counter moves, nothing scrolls.
    manager->searchDown(7);
    EXPECT_EQ(counter.last(), (QList<QVariant>{7, 2, 5}));
    EXPECT_EQ(found.count(), 0);
    manager->searchDown(7);
    EXPECT_EQ(counter.last(), (QList<QVariant>{7, 3, 5}));
    ASSERT_EQ(found.count(), 1);
    // The signal carries a row of the list, not a message number. The newest message is row 0, so
    // message 3 is row 2 among 5, 4, 3.
    EXPECT_EQ(found.last(), (QList<QVariant>{7, manager->messagesForChat(7)->indexOfSN(3), true}));
    // On to hits 4 and 5; the step after these has nowhere to go and sends no counter.
    manager->searchDown(7);
    manager->searchDown(7);
    EXPECT_EQ(counter.last(), (QList<QVariant>{7, 5, 5}));
    const auto atEnd = counter.count();
    manager->searchDown(7);
    EXPECT_EQ(counter.count(), atEnd);

    // No hits.
    clearLog();
    // An empty result replaces the five old hits, so later steps must not move among them.
    Access::searchResults(*manager, 7, hits({}));
    EXPECT_EQ(counter.last(), (QList<QVariant>{7, 0, 0}));
    EXPECT_TRUE(logged("Nothing found"));
    manager->searchUp(7);
    EXPECT_EQ(counter.last(), (QList<QVariant>{7, 0, 0}));
}

TEST_F(SearchTest, JumpsScrollPositionsAndDates)
{
    QSignalSpy ranges(manager, &ModelManager::loadMessagesInRangeFromDB);
    clearLog();
    // With -1 for the chat the main window's chat is meant. None is set yet, so the call logs that
    // and loads nothing.
    manager->moveToSelectedMessageBySN(3, true, -1);
    EXPECT_EQ(ranges.count(), 0);
    EXPECT_TRUE(logged("ModelManager::moveToSelectedMessageBySN - No chat DBID available"));
    // Access hands out a reference to the manager's field, so this assignment sets the chat that
    // the -1 in the next call stands for.
    Access::mainWindowChatContact(*manager) = chat;
    manager->moveToSelectedMessageBySN(3, true, -1);
    EXPECT_EQ(ranges.last(), (QList<QVariant>{7, 3, 20, true}));

    auto all = std::vector<std::shared_ptr<TSQLite_Msg>>{
        msg(7, 7, 1, "a", 0, "2025-05-02 09:00:00.000"), msg(7, 7, 2, "b", 0, "2025-05-20 09:00:00.000"),
        msg(7, 7, 3, "c", 0, "2025-06-03 09:00:00.000"), msg(7, 7, 4, "d", 0, "2025-06-03 12:00:00.000")};
    Access::openList(*manager, 7, records(all));
    // The rows of the list and the dates for scrolling reach the manager by separate calls, and
    // both are given the same four messages.
    Access::datesLoaded(*manager, 7, records(all));
    MessageList* list = manager->messagesForChat(7);
    ASSERT_EQ(list->getSN(0), 4);

    // Row 0 is the newest and lies at 1.0. Row 3 is the oldest, the first of four messages, and
    // lies at 0.25. A row that does not exist, or a chat without data, gives 0.
    EXPECT_FLOAT_EQ(manager->getDatePositionFromIndex(0, 7), 1.0f);
    EXPECT_FLOAT_EQ(manager->getDatePositionFromIndex(3, 7), 0.25f);
    EXPECT_FLOAT_EQ(manager->getDatePositionFromIndex(99, 7), 0.0f);
    EXPECT_FLOAT_EQ(manager->getDatePositionFromIndex(0, 8), 0.0f);

    EXPECT_EQ(manager->getDateFromPosition(1.0f, 7),
              ZevUtility::getDateFromString(QStringLiteral("2025-06-03 12:00:00.000")));
    EXPECT_EQ(manager->getDateFromPosition(0.0f, 7),
              ZevUtility::getDateFromString(QStringLiteral("2025-05-02 09:00:00.000")));
    // Half of four messages is two, so 0.5 falls on the second oldest, of 20 May. The jump to 0.5
    // further down loads message 2 for the same reason.
    EXPECT_EQ(manager->getDateFromPosition(0.5f, 7),
              ZevUtility::getDateFromString(QStringLiteral("2025-05-20 09:00:00.000")));
    EXPECT_EQ(manager->getDateFromPosition(0.5f, 8), QString());

    manager->moveToSelectedMessageByPosition(0.5f, 7);
    EXPECT_EQ(ranges.last(), (QList<QVariant>{7, 2, 20, false}));
    // A position beyond 1 is held at the newest message.
    manager->moveToSelectedMessageByPosition(2.0f, 7);
    EXPECT_EQ(ranges.last(), (QList<QVariant>{7, 4, 20, false}));
    const auto count = ranges.count();
    manager->moveToSelectedMessageByPosition(0.5f, 8);
    EXPECT_EQ(ranges.count(), count);
}

TEST_F(SearchTest, CalendarGridsAndAJumpToADay)
{
    QSignalSpy ranges(manager, &ModelManager::loadMessagesInRangeFromDB);
    QSignalSpy calendar(manager, &ModelManager::dateCalendarChanged);
    EXPECT_TRUE(manager->getCalendarListOfDays(0, 7).isEmpty());

    // Hands the manager a new set of dates; the month of the newest one becomes month 0 of the
    // calendar.
    auto setNewest = [this](std::vector<std::shared_ptr<TSQLite_Msg>> aMessages) {
        Access::datesLoaded(*manager, 7, records(aMessages));
    };
    // Both ends are included.
    auto range = [](int aFrom, int aTo) {
        QList<int> r;
        for (int d = aFrom; d <= aTo; ++d)
            r.append(d);
        return r;
    };

    // June 2025 starts on a Sunday: six leading cells.
    setNewest({msg(7, 7, 1, "a", 0, "2025-05-02 09:00:00.000"),
               msg(7, 7, 2, "b", 0, "2025-06-03 09:00:00.000"),
               msg(7, 7, 3, "c", 0, "2025-06-03 12:00:00.000")});
    QList<int> june = manager->getCalendarListOfDays(0, 7);
    // Six days of May, 30 of June and six of July fill the 42 cells, in weeks that start on
    // Monday.
    QList<int> expected = range(26, 31) + range(1, 30) + range(1, 6);
    // Day 3 is two cells after the 1st, which stands at index 6. A negative number marks a day
    // with messages, and two messages on one day mark it once.
    expected[6 + 2] = -3;
    EXPECT_EQ(june, expected);
    EXPECT_EQ(manager->getDateCalendar(), QStringLiteral("June 2025"));
    EXPECT_EQ(calendar.count(), 1);

    // The month before: May 2025 starts on a Thursday, its 2nd has a message.
    QList<int> may = manager->getCalendarListOfDays(-1, 7);
    // Three days of April, 31 of May and eight of June, again 42. The 2nd stands at index 4, one
    // after the 1st.
    expected = range(28, 30) + range(1, 31) + range(1, 8);
    expected[3 + 1] = -2;
    EXPECT_EQ(may, expected);
    EXPECT_EQ(manager->getDateCalendar(), QStringLiteral("May 2025"));
    // Only the day is passed; the month is the one last asked for, here May, where the 2nd belongs
    // to message 1.
    manager->moveToSelectedMessageByDate(2, 7);
    EXPECT_EQ(ranges.last(), (QList<QVariant>{7, 1, 20, false}));
    const auto count = ranges.count();
    manager->moveToSelectedMessageByDate(3, 7); // no message on 3 May
    EXPECT_EQ(ranges.count(), count);

    // March 2025: 31 days from a Saturday; September 2025 starts on a Monday.
    setNewest({msg(7, 7, 1, "a", 0, "2025-03-31 23:59:59.999")});
    QList<int> march = manager->getCalendarListOfDays(0, 7);
    expected = range(24, 28) + range(1, 31) + range(1, 6);
    expected[5 + 30] = -31;
    EXPECT_EQ(march, expected);
    setNewest({msg(7, 7, 1, "a", 0, "2025-09-10 08:00:00.000")});
    QList<int> september = manager->getCalendarListOfDays(0, 7);
    ASSERT_EQ(september.size(), 42);
    // A month that starts on a Monday gets no leading cells, so its 30 days are followed by twelve
    // of the next month.
    EXPECT_EQ(september.first(), 1);
    // The chat of the main window when none is named.
    Access::messagesChatDBID(*manager) = 7;
    // Twelve months back from September 2025 crosses the turn of the year and must change the year
    // in the title too.
    EXPECT_EQ(manager->getCalendarListOfDays(-12, -1).size(), 42);
    EXPECT_EQ(manager->getDateCalendar(), QStringLiteral("September 2024"));

    // A date that cannot be read gives no month to start from, so the grid is empty.
    setNewest({msg(7, 7, 1, "a", 0, "yesterday")});
    EXPECT_TRUE(manager->getCalendarListOfDays(0, 7).isEmpty());
}

TEST_F(SearchTest, ContactSearchDelaysByTextLengthAndClearsAtOnce)
{
    // The delay in milliseconds shrinks as the text grows, from 1999 for one character to 1257 for
    // six, and is 200 from seven characters on.
    const struct
    {
        QString text;
        int interval;
    } cases[] = {
        {QStringLiteral("a"), 1999},      {QStringLiteral("ab"), 1940},
        {QStringLiteral("abc"), 1792},    {QStringLiteral("abcd"), 1599},
        {QStringLiteral("abcde"), 1406},  {QStringLiteral("abcdef"), 1257},
        {QStringLiteral("abcdefg"), 200}, {QStringLiteral("abcdefghijkl"), 200},
    };
    for (const auto& c : cases) {
        manager->searchContacts(c.text);
        // Fetched after each call and read at once, before it can fire; every new text sets the
        // interval anew.
        QTimer* timer = Access::contactSearchTimer(*manager);
        ASSERT_TRUE(timer);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), c.interval) << c.text.toStdString();
    }
    EXPECT_EQ(manager->contacts()->filterText(), QStringLiteral("abcdefghijkl"));
    // The local list filters at once.
    manager->searchContacts(QStringLiteral("Carol"));
    EXPECT_EQ(manager->contacts()->rowCount(), 1);

    // Puts one server result in place, so that its removal by the empty text can be seen.
    manager->updateSearchContacts(pool({agent(9, "Eve")}), 1);
    ASSERT_EQ(Access::serverSearchContactList(*manager)->rowCount(), 1);
    manager->searchContacts(QString());
    EXPECT_EQ(Access::serverSearchContactList(*manager)->rowCount(), 0);
    // The server search goes out only from its timer, which is stopped.
    EXPECT_FALSE(Access::contactSearchTimer(*manager)->isActive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.serverSearches.isEmpty());

    // Seven characters, so the delay is 200 ms and the two seconds allowed are ample.
    manager->searchContacts(QStringLiteral("someone"));
    QTRY_COMPARE_WITH_TIMEOUT(state.serverSearches.size(), 1, 2000);
    EXPECT_EQ(state.serverSearches.first(), QStringLiteral("someone"));
}

} // namespace
