// The link-preview repository over a real cache file, with a fetcher that answers only when the
// test says so (or never).
#include "storage/WebPreviewRepository.h"
#include "storage/ExternalDatabase.h"
#include "storage/WebMetadataFetcherInterface.h"

#include "cache_test_support.h"

#include <QPointer>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using cache_test::sqlite3;
using cache_test::waitFor;

// Stands in for the network: fetch records the request and returns, and the result is sent when a
// test calls answer. Having signals in a .cpp file, the class needs the .moc include at the end.
class FakeFetcher : public WebMetadataFetcherInterface
{
    Q_OBJECT

public:
    struct Call
    {
        QString link;
        QString tag;
        // The thread fetch ran on, kept so that a test can compare it with its own.
        QThread* thread;
    };

    void fetch(QString aLink, QString aTag) override
    {
        // The vector has no lock: this relies on fetch running on the test's thread, where the
        // tests read calls.
        calls.push_back({aLink, aTag, QThread::currentThread()});
    }

    // Answers the latest call with its own link and tag, so at least one call must have arrived;
    // tests wait with waitForCalls first. Leaving all three texts empty is how a test reports a
    // failed fetch.
    void answer(const QString& aTitle, const QString& aDescription = {}, const QString& aImage = {})
    {
        const Call& call = calls.back();
        emit metadataFetched(call.link, call.tag, aTitle, aDescription, aImage);
    }

    std::vector<Call> calls;
};

struct Answer
{
    std::shared_ptr<WebPreview> preview;
    QString tag;
};

// Gives each test a new cache file, a repository on it and the fake fetcher, and collects the
// announced previews in order of arrival.
class WebPreviews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object must exist before the database is opened and before events are
        // run, as Qt's SQL plug-ins and event loop depend on it.
        cache_test::application();
        ASSERT_TRUE(folder.isValid());
        db = std::make_unique<ExternalDatabase>(folder.path());
        auto owned = std::make_unique<FakeFetcher>();
        // The plain pointer is taken before ownership moves to the repository; it is valid until
        // the repository is destroyed.
        fetcher = owned.get();
        repository = std::make_unique<WebPreviewRepository>(db.get(), std::move(owned));
        // With the repository as context object, the lambda runs on the thread the repository
        // lives in, and the connection ends with it. The check inside confirms that answers is
        // filled on the main thread.
        QObject::connect(repository.get(), &WebPreviewRepository::webPreviewResult, repository.get(),
                         [this](std::shared_ptr<WebPreview> aPreview, QString aTag) {
                             EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                             answers.push_back({std::move(aPreview), std::move(aTag)});
                         });
    }

    void TearDown() override
    {
        // Resetting an empty pointer does nothing, so tests that destroyed the repository or the
        // database themselves can still pass through here.
        repository.reset(); // before its database
        db.reset();
    }

    bool waitForCalls(std::size_t aCount)
    {
        // Waiting means running the event loop, without which a call meant for this thread would
        // not be delivered. More calls than asked for also satisfy it, so tests compare the exact
        // number afterwards.
        return waitFor([&] { return fetcher->calls.size() >= aCount; });
    }
    bool waitForAnswers(std::size_t aCount)
    {
        return waitFor([&] { return answers.size() >= aCount; });
    }
    // Lets queued work run for a moment: for checks that something did not happen.
    void settle()
    {
        // The condition is false throughout, so the loop runs for the full 200 ms. Something
        // arriving later than that would be missed.
        waitFor([] { return false; }, 200);
    }
    QString cacheFile() const { return db->fileName(); }

    // Members are destroyed in reverse order: the repository goes before the database it points
    // to, and the folder is removed last.
    QTemporaryDir folder;
    std::unique_ptr<ExternalDatabase> db;
    std::unique_ptr<WebPreviewRepository> repository;
    FakeFetcher* fetcher = nullptr;
    std::vector<Answer> answers;
};

TEST_F(WebPreviews, StoredLinkIsAnsweredFromTheCacheWithoutAFetch)
{
    // Written straight into the database, so the repository can find the link without having
    // fetched anything.
    ASSERT_TRUE(db->insertWebPreview("https://a.example/x", "Title A", "About A", "https://a.example/a.png"));
    repository->requestWebPreview("https://a.example/x", "tag-1");
    ASSERT_TRUE(waitForAnswers(1));
    ASSERT_TRUE(answers[0].preview);
    EXPECT_EQ(answers[0].tag, "tag-1");
    EXPECT_EQ(answers[0].preview->link, "https://a.example/x");
    EXPECT_EQ(answers[0].preview->title, "Title A");
    EXPECT_EQ(answers[0].preview->description, "About A");
    EXPECT_EQ(answers[0].preview->image_url, "https://a.example/a.png");
    EXPECT_TRUE(fetcher->calls.empty());
}

TEST_F(WebPreviews, NewLinkIsFetchedOnTheFetchersThreadStoredAndAnnounced)
{
    repository->requestWebPreview("https://b.example", "tag-b");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(fetcher->calls[0].link, "https://b.example");
    EXPECT_EQ(fetcher->calls[0].tag, "tag-b");
    EXPECT_EQ(fetcher->calls[0].thread, QThread::currentThread());
    fetcher->answer("B", "About B", "https://b.example/i.png");
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(answers[0].tag, "tag-b");
    EXPECT_EQ(answers[0].preview->title, "B");
    // Read by a separate process while the repository is still open: by the time the answer is
    // announced, the row is in the file. The tool joins columns with "|".
    EXPECT_EQ(sqlite3(cacheFile(), "SELECT link, title, description, image_url FROM web_preview"),
              "https://b.example|B|About B|https://b.example/i.png");

    // The next message with the link is answered from the cache.
    repository->requestWebPreview("https://b.example", "tag-b2");
    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_EQ(answers[1].tag, "tag-b2");
    EXPECT_EQ(answers[1].preview->description, "About B");
    EXPECT_EQ(fetcher->calls.size(), 1u);
}

TEST_F(WebPreviews, SecondRequestForALinkBeingFetchedIsAnsweredFromTheStoredResult)
{
    repository->requestWebPreview("https://same.example", "first");
    ASSERT_TRUE(waitForCalls(1));
    repository->requestWebPreview("https://same.example", "second");
    // Gives a second fetch time to show up. The second request waits behind the open one, then
    // finds the stored row and is answered under its own tag.
    settle();
    EXPECT_EQ(fetcher->calls.size(), 1u) << "one fetch at a time";
    fetcher->answer("Same");
    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_EQ(answers[0].tag, "first");
    EXPECT_EQ(answers[1].tag, "second");
    EXPECT_EQ(answers[1].preview->title, "Same");
    settle();
    EXPECT_EQ(fetcher->calls.size(), 1u);
}

TEST_F(WebPreviews, TwentySeventhWaitingRequestPushesOutTheOldest)
{
    // All 27 links are stored beforehand, so the waiting requests need no fetch and the single
    // fetch stays the busy one.
    for (int i = 1; i <= 27; ++i)
        ASSERT_TRUE(
            db->insertWebPreview(QString("https://c.example/%1").arg(i), QString("C%1").arg(i), {}, {}));
    // The worker is busy with a fetch that has not answered, so the next 27 requests all wait.
    repository->requestWebPreview("https://busy.example", "busy");
    // The busy request has to reach the fetcher before the others are sent; otherwise it would
    // take a place in the queue itself.
    ASSERT_TRUE(waitForCalls(1));
    for (int i = 1; i <= 27; ++i)
        repository->requestWebPreview(QString("https://c.example/%1").arg(i), QString("c%1").arg(i));
    fetcher->answer("Busy");
    // One busy answer and 26 from the queue: c1 was pushed out when c27 came in. answers[1] is
    // therefore c2 and answers[26] is c27; the settling afterwards would reveal a 28th.
    ASSERT_TRUE(waitForAnswers(27));
    settle();
    ASSERT_EQ(answers.size(), 27u);
    EXPECT_EQ(answers[0].tag, "busy");
    for (int i = 2; i <= 27; ++i)
        EXPECT_EQ(answers[i - 1].tag, QString("c%1").arg(i)) << "in request order, without the first";
    EXPECT_EQ(fetcher->calls.size(), 1u);
}

TEST_F(WebPreviews, FailedFetchIsNeitherStoredNorAnnouncedAndIsTriedAgain)
{
    repository->requestWebPreview("https://down.example", "t1");
    ASSERT_TRUE(waitForCalls(1));
    fetcher->answer({}, {}, {});
    settle();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(sqlite3(cacheFile(), "SELECT count(*) FROM web_preview"), "0");

    // The failure left no row behind, so the same link goes to the fetcher a second time.
    repository->requestWebPreview("https://down.example", "t2");
    ASSERT_TRUE(waitForCalls(2)) << "the failed page is fetched again";
    fetcher->answer("Back up");
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(answers[0].tag, "t2");
    EXPECT_EQ(answers[0].preview->title, "Back up");
}

TEST_F(WebPreviews, PageWithoutTitleIsStoredUnannouncedThenAnsweredFromTheCache)
{
    repository->requestWebPreview("https://notitle.example", "t1");
    ASSERT_TRUE(waitForCalls(1));
    // A description without a title counts as a successful fetch, unlike the empty answer: the row
    // is stored but nothing is announced.
    fetcher->answer({}, "Only a description");
    settle();
    EXPECT_TRUE(answers.empty());
    // quote() prints NULL for a missing title and '' for an empty one, which plain output would
    // not tell apart.
    EXPECT_EQ(sqlite3(cacheFile(), "SELECT quote(title), description FROM web_preview"),
              "NULL|Only a description");

    repository->requestWebPreview("https://notitle.example", "t2");
    ASSERT_TRUE(waitForAnswers(1));
    // A null and an empty QString compare equal, so this covers either form.
    EXPECT_EQ(answers[0].preview->title, QString());
    EXPECT_EQ(answers[0].preview->description, "Only a description");
    EXPECT_EQ(fetcher->calls.size(), 1u);
}

TEST_F(WebPreviews, OnlyWebLinksAreLookedUp)
{
    // Links without a scheme are accepted, and schemes are compared without regard to case. In
    // "a.example:8080/x" the part before the colon must not be taken for a scheme.
    const struct
    {
        const char* link;
        bool previewable;
    } cases[] = {
        {"http://a.example", true},           {"HTTPS://a.example/p?q=1", true},
        {"www.a.example/path", true},         {"a.example:8080/x", true},
        {"ftp://files.example/f.txt", false}, {"rtsp://cam.example/stream", false},
        {"file:///etc/passwd", false},        {"Gopher://old.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebPreviewRepository::isPreviewableLink(c.link), c.previewable) << c.link;

    // Sent first on purpose: if it were looked up, its tag would be the first call instead of
    // "kept".
    repository->requestWebPreview("ftp://files.example/f.txt", "dropped");
    repository->requestWebPreview("https://kept.example", "kept");
    ASSERT_TRUE(waitForCalls(1));
    settle();
    ASSERT_EQ(fetcher->calls.size(), 1u);
    EXPECT_EQ(fetcher->calls[0].tag, "kept");
}

TEST_F(WebPreviews, DestructionWithAFetchOpenReturnsAndLeavesTheCacheAlone)
{
    repository->requestWebPreview("https://slow.example", "slow");
    // Destruction meets one open fetch and one waiting request; neither may leave a row or an
    // answer.
    repository->requestWebPreview("https://queued.example", "queued");
    ASSERT_TRUE(waitForCalls(1));
    repository.reset(); // the fetch never answers; the worker must not wait for it
    EXPECT_EQ(sqlite3(cacheFile(), "SELECT count(*) FROM web_preview"), "0");
    EXPECT_TRUE(answers.empty());
    db.reset();
}

// An idle worker waits on its condition: the destruction wakes it, joins its thread, deletes
// the fetcher and leaves no connection of the worker's thread to the cache behind.
TEST_F(WebPreviews, DestructionWhileIdleReturns)
{
    ASSERT_TRUE(db->insertWebPreview("https://a.example/x", "Title A", "About A", ""));
    repository->requestWebPreview("https://a.example/x", "tag-1");
    ASSERT_TRUE(waitForAnswers(1)) << "the worker's thread has used the cache";
    settle();
    // Taken while the worker is alive and has read the cache, so the list includes its connection;
    // fewer names afterwards mean it was removed.
    const QStringList connectionsWhileRunning = QSqlDatabase::connectionNames();
    // A QPointer turns null when its object is deleted, so it can be asked after the plain pointer
    // has become invalid.
    QPointer<FakeFetcher> watched(fetcher);
    repository.reset();
    fetcher = nullptr;
    EXPECT_TRUE(watched.isNull()) << "the fetcher is deleted with the worker";
    EXPECT_LT(QSqlDatabase::connectionNames().size(), connectionsWhileRunning.size())
        << "the worker thread's connection is released";
    // The cache is still whole for its other users.
    EXPECT_EQ(sqlite3(cacheFile(), "SELECT title FROM web_preview;"), "Title A");
}

} // namespace

#include "WebPreviewRepositoryTest.moc"
