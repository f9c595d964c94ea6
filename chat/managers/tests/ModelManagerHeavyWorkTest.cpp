// The background work of message items: link markup with its preview request, the file refresh,
// thumbnails looked up or generated from real videos, waveforms of real audio files and the
// fields of contact cards; every result applied on the main thread.
#include "modelmanager_send_support.h"

#include "models/ModelConverter.h"
#include "storage/TSQLite_Record.h"
#include "storage/WebMetadataFetcherInterface.h"

#include <QMutex>
#include <QProcess>
#include <QThread>

using namespace mm_test;

// The media libraries under the thumbnail player keep allocations for the life of the process.
// The environment list of this target does not reach the discovered tests, so the suppressions
// are built in.
extern "C" const char* __lsan_default_suppressions()
{
    // One pattern a line, each with its own line break, since adjacent literals are joined into a
    // single string. A pattern matches any part of a name, so "libpulsecommon" without an ending
    // also covers a library whose name goes on with a version. The leak checker finds this
    // function by its C name, which is why it has C linkage and stands outside the unnamed
    // namespace.
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libgstreamer-1.0.so\n"
           "leak:libgstbase-1.0.so\nleak:libgstaudio-1.0.so\nleak:libgstvideo-1.0.so\n"
           "leak:libgstpbutils-1.0.so\nleak:libpulse.so\nleak:libpulsecommon\nleak:libgstpulseaudio.so\n"
           "leak:libfontconfig.so\n";
}

namespace {

// Records the links the preview store asks for; answers nothing.
QMutex fetchedMutex;
// Shared by all tests of the process and touched only with fetchedMutex held, as links may be
// recorded on another thread than the one that reads them.
QStringList fetchedLinks;

class RecordingFetcher : public WebMetadataFetcherInterface
{
public:
    void fetch(QString aLink, QString aTag) override
    {
        QMutexLocker lock(&fetchedMutex);
        // Link and tag are joined into one string, so a single comparison shows both which link
        // was asked for and for which message.
        fetchedLinks.append(aLink + QLatin1Char('|') + aTag);
    }
};

// Returns a copy made under the lock, so callers compare and wait without holding it.
QStringList fetched()
{
    QMutexLocker lock(&fetchedMutex);
    return fetchedLinks;
}

// Runs the manager with the recording fetcher in place of a real one, so no preview goes to the
// network. Tests make a message with item(), hand it over with schedule(), and then wait either
// for a visible change or, where nothing should change, with heavyWorkIdle().
class HeavyWorkTest : public SendFixture
{
protected:
    void SetUp() override
    {
        {
            // Links of an earlier test must not count for this one. The inner braces release the
            // lock before the base set-up runs.
            QMutexLocker lock(&fetchedMutex);
            fetchedLinks.clear();
        }
        // Set before the base set-up, so that whatever is built there already finds the recording
        // fetcher.
        ShellServices::setWebMetadataFetcherFactory([] { return std::make_unique<RecordingFetcher>(); });
        SendFixture::SetUp();
    }
    void TearDown() override
    {
        // The reverse of the set-up: the base is taken down first and the factory is reset only
        // after that.
        SendFixture::TearDown();
        ShellServices::setWebMetadataFetcherFactory({});
    }

    // Builds the message the way a stored record becomes one, through ModelConverter. The running
    // number gives each item its own tag ("h-1", "h-2") and serial number. The receiver is always
    // the other side of the author, and a card (kind 6) has its text in vcard_body as well.
    std::shared_ptr<Message> item(int aKind, const std::string& aText, const std::string& aFileName = {},
                                  int aSrc = kBob)
    {
        const int n = ++count;
        auto r = message(kBob, aSrc, aSrc == kOwner ? kBob : kOwner, 30 + n, "h-" + std::to_string(n), aText,
                         aKind);
        r->parent_sn = -1;
        r->file_name = aFileName;
        if (aKind == 6)
            r->vcard_body = aText;
        return ModelConverter::sqliteMsgToMessage(r, kOwner, QString::fromStdString(kUser), false, QString(),
                                                  QString(), QString(), QString(), 0, -1);
    }

    void schedule(const std::shared_ptr<Message>& aItem)
    {
        manager->scheduleMessageHeavyWork(aItem, kOwner, QString::fromStdString(kUser));
    }

    bool ffmpeg(const QStringList& aArguments)
    {
        QProcess p;
        // Needs ffmpeg on the search path. With -y it overwrites without asking, where a question
        // would hang until the 30 seconds are over. A program that does not start, runs too long
        // or fails gives false.
        p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-loglevel", "error"} + aArguments);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }

    // Waits for the pool and then for the results queued to this thread.
    void heavyWorkIdle()
    {
        // The accessor gives a const pool, and waitForDone() is not const. An empty pool is not
        // the end yet, as results still have to be delivered here; the repeated rounds also
        // deliver events that were posted while handling others.
        const_cast<QThreadPool&>(ModelManagerTestAccess::pool(*manager)).waitForDone(10000);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    int count = 0;
};

} // namespace

TEST_F(HeavyWorkTest, LinksAreMarkedUpInPlaceAndOnlyTheFirstIsPreviewed)
{
    // Has one link with a scheme and an ampersand and one that starts with www, so both forms and
    // the escaping are covered.
    auto text = item(0, "see https://a.example.com/x?p=1&q=2 and www.b.example.org today");
    const QString escaped = text->msgConverted();
    ASSERT_TRUE(escaped.contains(QStringLiteral("&amp;"))) << escaped.toStdString();
    Qt::HANDLE applied = nullptr;
    // The direct connection makes the lambda run on whichever thread emits the signal. A queued
    // one would run on this thread in any case and prove nothing.
    QObject::connect(
        text.get(), &Message::msgConvertedChanged, text.get(), [&] { applied = QThread::currentThreadId(); },
        Qt::DirectConnection);
    // A text counts as loading from the moment it is made, before its work is scheduled, and stops
    // when the result is applied.
    EXPECT_TRUE(text->contentLoading());
    schedule(text);
    ASSERT_TRUE(waitFor([&] { return !text->contentLoading(); }));
    EXPECT_EQ(applied, QThread::currentThreadId());

    // The markup starts from the escaped text, so the ampersand appears as one entity in the
    // address as well as in the label and is not escaped twice.
    const QString first = QStringLiteral("https://a.example.com/x?p=1&amp;q=2");
    const QString expected =
        QStringLiteral("see <a href=\"%1\" style=\"color:#08C4F7;\">%1</a> and "
                       "<a href=\"www.b.example.org\" style=\"color:#08C4F7;\">www.b.example.org</a> today")
            .arg(first);
    EXPECT_EQ(text->msgConverted(), expected);
    ASSERT_TRUE(waitFor([] { return !fetched().isEmpty(); }));
    QCoreApplication::processEvents();
    // The www link must not be here. The events processed just before give a second request the
    // chance to turn up.
    EXPECT_EQ(fetched(), QStringList{first + QStringLiteral("|") + text->tag()});
}

TEST_F(HeavyWorkTest, ATextWithoutLinksStaysAsItIsAndAsksForNoPreview)
{
    // The dot in 1.5 must not be taken for a link.
    auto text = item(0, "just words, 1.5 of them");
    const QString before = text->msgConverted();
    int changes = 0;
    QObject::connect(text.get(), &Message::msgConvertedChanged, text.get(), [&] { ++changes; });
    schedule(text);
    ASSERT_TRUE(waitFor([&] { return !text->contentLoading(); }));
    EXPECT_EQ(text->msgConverted(), before);
    // Not even a signal with the same text is sent, which would make the view lay out the row
    // again for nothing.
    EXPECT_EQ(changes, 0);
    // A text with a link after it: its preview is asked for on the same road, after anything
    // the first text asked for.
    auto linked = item(0, "see https://c.example.net/");
    schedule(linked);
    ASSERT_TRUE(waitFor([] { return !fetched().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(fetched(), QStringList{QStringLiteral("https://c.example.net/|") + linked->tag()});
}

TEST_F(HeavyWorkTest, TheFileRefreshFollowsTheStateTable)
{
    // The state before, whether the file is on disk, and the state expected after the refresh.
    struct Case
    {
        int state;
        bool present;
        int expected;
    };
    // A file that is there makes every state Available except Uploading, which stays. A file that
    // is not there makes every state Missing except Downloading, which stays because the file is
    // still to come.
    const Case cases[] = {
        {Message::Uploading, true, Message::Uploading},   {Message::Uploading, false, Message::Missing},
        {Message::Downloading, true, Message::Available}, {Message::Downloading, false, Message::Downloading},
        {Message::Missing, true, Message::Available},     {Message::Missing, false, Message::Missing},
        {Message::Available, true, Message::Available},   {Message::Available, false, Message::Missing},
    };
    MarkingCrypto::write(chatFile(kBob, QStringLiteral("here.txt")), "x");
    for (const Case& c : cases) {
        auto file = item(4, "", c.present ? "here.txt" : "absent.txt");
        file->setFileState(c.state);
        schedule(file);
        // Checked without a wait: the file refresh is done within the call and not on the pool.
        EXPECT_EQ(file->fileState(), c.expected) << c.state << " " << c.present;
        EXPECT_FALSE(file->contentLoading());
        // The path is set even when there is no file, so it tells where the file would be.
        EXPECT_EQ(file->filePath(), chatFile(kBob, c.present ? "here.txt" : "absent.txt"));
    }
}

TEST_F(HeavyWorkTest, AbsoluteNamesAreTakenAsTheyStandOnlyFromTheOwnersMessages)
{
    const QString elsewhere = outside(QStringLiteral("mine.txt"));
    auto own = item(4, "", elsewhere.toStdString(), kOwner);
    schedule(own);
    EXPECT_EQ(own->filePath(), elsewhere);
    EXPECT_EQ(own->fileState(), Message::Available);

    // A peer's name that points outside the chat folder is looked up inside it.
    auto peers = item(4, "", elsewhere.toStdString(), kBob);
    schedule(peers);
    // Only the last part of the name is used, under Bob's chat folder. No such file is there, so
    // the state is Missing although the named file exists.
    EXPECT_EQ(peers->filePath(), chatFile(kBob, QStringLiteral("mine.txt")));
    EXPECT_EQ(peers->fileState(), Message::Missing);
}

TEST_F(HeavyWorkTest, AVideoThumbnailIsGeneratedWhenMissingAndLookedUpAfterwards)
{
    const QString video = chatFile(kBob, QStringLiteral("clip.mp4"));
    // One second of a generated test picture, ten frames of 160 by 120. Everything after it
    // depends on this file, hence the assertion.
    ASSERT_TRUE(ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1", "-pix_fmt", "yuv420p", video}));
    // Scheduled first and looked at again on the last line, when the later thumbnails are long
    // done: a video that is not there must not get one.
    auto missing = item(2, "", "nothing.mp4");
    schedule(missing);
    EXPECT_EQ(missing->fileState(), Message::Missing);

    auto clip = item(2, "", "clip.mp4");
    schedule(clip);
    ASSERT_TRUE(waitFor([&] { return clip->fileThumbExists(); }, 20000));
    // The thumbnail is named after the whole video name, so clip.mp4 gives clip.mp4.jpg, with
    // "thumb_" in front on disk.
    const QString thumb = ZevUtility::getThumbnailPath(kOwner, kBob, QString::fromStdString(kUser),
                                                       QStringLiteral("clip.mp4.jpg"), false);
    EXPECT_EQ(QFileInfo(clip->fileThumb()).fileName(), QStringLiteral("thumb_clip.mp4.jpg"));
    EXPECT_TRUE(QFileInfo::exists(thumb));
    // The time is kept to show that the second item finds this thumbnail and does not write it
    // again.
    const auto made = QFileInfo(thumb).lastModified();

    auto again = item(2, "", "clip.mp4");
    schedule(again);
    ASSERT_TRUE(waitFor([&] { return again->fileThumbExists(); }));
    EXPECT_EQ(again->fileThumb(), clip->fileThumb());
    EXPECT_EQ(QFileInfo(thumb).lastModified(), made);
    EXPECT_FALSE(missing->fileThumbExists());
}

TEST_F(HeavyWorkTest, AnAvailableVoiceMessageGetsFortyBars)
{
    const QString voice = chatFile(kBob, QStringLiteral("voice.wav"));
    // One second of a plain tone; the number of bars is expected to be 40.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", voice}));
    auto message = item(3, "", "voice.wav");
    schedule(message);
    ASSERT_TRUE(waitFor([&] { return !message->waveform().isEmpty(); }));
    EXPECT_EQ(message->waveform().size(), 40);
}

TEST_F(HeavyWorkTest, CardFieldsComeFromTheFileOrTheTextAndAnUnparsableCardSetsNothing)
{
    // This card differs from the text given with it, so the name shows which of the two was read.
    MarkingCrypto::write(chatFile(kBob, QStringLiteral("file.vcf")),
                         "BEGIN:VCARD\nVERSION:3.0\nFN:From File\nTEL;TYPE=cell:+1 555\nEND:VCARD\n");
    struct Case
    {
        std::string text;
        std::string file;
        QString name;
        QString number;
    };
    // A file that exists wins over the text, and without the file the text is read. The stray
    // quotes in the third card make it unparsable as a whole, so not even its name, which stands
    // before them, is set.
    const Case cases[] = {
        {"BEGIN:VCARD\nFN:Ignored\nEND:VCARD\n", "file.vcf", "From File", "+1 555"},
        {"BEGIN:VCARD\nFN:Only Name\nEND:VCARD\n", "absent.vcf", "Only Name", ""},
        {"BEGIN:VCARD\nFN:Half\nTEL;A=x\"y;TYPE=\"home:123\nEND:VCARD\n", "", "", ""},
        {"not a card", "", "", ""},
    };
    std::vector<std::shared_ptr<Message>> cards;
    for (const Case& c : cases) {
        cards.push_back(item(6, c.text, c.file));
        schedule(cards.back());
        // The fields are read on the pool, yet the card is not shown as loading in the meantime.
        EXPECT_FALSE(cards.back()->contentLoading());
    }
    heavyWorkIdle();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cards[i]->vcfName(), cases[i].name) << i;
        EXPECT_EQ(cards[i]->vcfNumber(), cases[i].number) << i;
    }
}

TEST_F(HeavyWorkTest, APositionIsLeftUntouched)
{
    // The values are taken before scheduling and compared once the pool is idle, so a late change
    // would be seen too.
    auto position = item(5, "");
    const bool loading = position->contentLoading();
    const QString path = position->filePath();
    schedule(position);
    heavyWorkIdle();
    EXPECT_EQ(position->contentLoading(), loading);
    EXPECT_EQ(position->filePath(), path);
}

TEST_F(HeavyWorkTest, APagesTextsAndCardsGetTheirResultsTooWhenThePageIsBuiltAtOnce)
{
    // A page holds its items' light work until it is built and hands it to the pool together.
    auto records = std::make_shared<TObjectList<TObject*>>();
    const std::string card = "BEGIN:VCARD\nFN:Paged Person\nTEL:+1 777\nEND:VCARD\n";
    // A text with a link, a plain one, a card and a very short text, to mix kinds that leave
    // different work behind.
    const struct
    {
        int kind;
        std::string text;
    } rows[] = {{0, "page link https://p.example.com/a?b=1&c=2"}, {0, "plain words"}, {6, card}, {0, "x"}};
    int sn = 200;
    for (const auto& row : rows) {
        ++sn;
        auto r = message(kBob, kBob, kOwner, sn, "pg-" + std::to_string(sn), row.text, row.kind);
        r->parent_sn = -1;
        if (row.kind == 6) {
            r->vcard_body = row.text;
            // No such file exists, so the card has to be read from its text.
            r->file_name = "absent-page.vcf";
        }
        records->Add(new TSQLite_Msg(*r));
    }
    // Nothing is scheduled by the test here; building the page has to start the work of all four
    // rows by itself.
    const QList<MessagePtr> page = ModelManagerTestAccess::page(*manager, kBob, records);
    ASSERT_EQ(page.size(), 4);
    heavyWorkIdle();
    ASSERT_TRUE(waitFor([&] { return !page[0]->contentLoading() && !page[1]->contentLoading(); }));
    const QString link = QStringLiteral("https://p.example.com/a?b=1&amp;c=2");
    EXPECT_EQ(page[0]->msgConverted(),
              QStringLiteral("page link <a href=\"%1\" style=\"color:#08C4F7;\">%1</a>").arg(link));
    EXPECT_EQ(page[1]->msgConverted(), QStringLiteral("plain words"));
    EXPECT_EQ(page[2]->vcfName(), QStringLiteral("Paged Person"));
    EXPECT_EQ(page[2]->vcfNumber(), QStringLiteral("+1 777"));
    ASSERT_TRUE(waitFor([] { return !fetched().isEmpty(); }));
    QCoreApplication::processEvents();
    // Only one row has a link, so the whole page asks for exactly one preview.
    EXPECT_EQ(fetched(), QStringList{link + QStringLiteral("|") + page[0]->tag()});

    // An item made outside a page still gets its work at once.
    auto single = item(0, "single https://s.example.com/");
    schedule(single);
    ASSERT_TRUE(waitFor([&] { return !single->contentLoading(); }));
    EXPECT_TRUE(single->msgConverted().contains(QStringLiteral("<a href=\"https://s.example.com/\"")));
}

TEST_F(HeavyWorkTest, APagesFilesAreFoundAsSingleItemsFindThemAndTheNextPageLooksAgain)
{
    // The page works out its chat folder once: its items still find each file for themselves,
    // and a later page sees the folder as it is then.
    const QString here = chatFile(kBob, QStringLiteral("here.txt"));
    MarkingCrypto::write(here, "x");
    const QString elsewhere = outside(QStringLiteral("mine.txt"));
    // The rows set a file that is there against one that is not, an absolute name from the peer
    // against the same from the owner, and add an owner's picture and a name that climbs out of
    // the folder.
    const struct
    {
        int kind;
        std::string name;
        int src;
    } rows[] = {{4, "here.txt", kBob},
                {4, "absent.txt", kBob},
                {1, "here.txt", kOwner},
                {4, elsewhere.toStdString(), kBob},
                {4, elsewhere.toStdString(), kOwner},
                {4, "../here.txt", kBob}};
    auto records = std::make_shared<TObjectList<TObject*>>();
    int sn = 400;
    for (const auto& row : rows) {
        ++sn;
        auto r = message(kBob, row.src, row.src == kOwner ? kBob : kOwner, sn, "pf-" + std::to_string(sn), "",
                         row.kind);
        r->parent_sn = -1;
        r->file_name = row.name;
        records->Add(new TSQLite_Msg(*r));
    }
    // Builds each record again as an item on its own, from a copy, to serve as the measure for the
    // page. It reports a null item with EXPECT, as the fatal ASSERT forms cannot be used in a
    // function that returns a value.
    const auto singles = [&] {
        QList<MessagePtr> items;
        for (int i = 0; i < records->Count(); ++i) {
            auto single = manager->messageFromSqliteMsgForChat(
                kBob, std::make_shared<TSQLite_Msg>(*static_cast<TSQLite_Msg*>(records->Get(i))), QString());
            EXPECT_NE(single, nullptr);
            items.append(single);
        }
        return items;
    };

    const QList<MessagePtr> first = ModelManagerTestAccess::page(*manager, kBob, records);
    ASSERT_EQ(first.size(), records->Count());
    const QList<MessagePtr> firstSingles = singles();
    // In the order of the rows. The absolute name is Missing for the peer and Available for the
    // owner.
    const int expected[] = {Message::Available, Message::Missing, Message::Available,
                            Message::Missing,   Message::Available, Message::Available};
    // The fixed values are checked as well as the single items, since a fault shared by both ways
    // of building would go unnoticed in a comparison alone.
    for (int i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i]->fileState(), expected[i]) << i;
        EXPECT_EQ(first[i]->filePath(), firstSingles[i]->filePath()) << i;
        EXPECT_EQ(first[i]->fileState(), firstSingles[i]->fileState()) << i;
    }
    EXPECT_EQ(first[0]->filePath(), here);
    EXPECT_EQ(first[2]->filePath(), here);
    EXPECT_EQ(first[3]->filePath(), chatFile(kBob, QStringLiteral("mine.txt")));
    EXPECT_EQ(first[4]->filePath(), elsewhere);
    // A peer's name with a folder part is looked up by its last part, in the chat folder.
    EXPECT_EQ(first[5]->filePath(), here);

    // The chat folder goes away between two pages: the next page makes it again and finds no file.
    const QString folder = QFileInfo(here).absolutePath();
    // If the folder or its contents were remembered from the first page, the next one would still
    // report here.txt as available.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QList<MessagePtr> second = ModelManagerTestAccess::page(*manager, kBob, records);
    ASSERT_EQ(second.size(), records->Count());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(second[0]->fileState(), Message::Missing);
    EXPECT_EQ(second[0]->filePath(), here);
    EXPECT_EQ(second[2]->fileState(), Message::Missing);
    // Made anew after the second page, so that both sides of the comparison look at the same
    // emptied folder.
    const QList<MessagePtr> secondSingles = singles();
    for (int i = 0; i < second.size(); ++i) {
        EXPECT_EQ(second[i]->filePath(), secondSingles[i]->filePath()) << i;
        EXPECT_EQ(second[i]->fileState(), secondSingles[i]->fileState()) << i;
    }
    // Lets the work of both pages end before the test is torn down.
    heavyWorkIdle();
}
