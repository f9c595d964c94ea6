// The link-preview fetcher against the loopback web peer: what a page yields, which addresses a
// fetch may reach (through redirects too), and what each cap and fault of a page does. Every fetch
// gives exactly one result.
#include "services/WebMetadataFetcher.h"
#include "services/WebMetadataExtraction.h"

#include "storage/ExternalDatabase.h"
#include "storage/WebPreviewRepository.h"

#include "TestCertificates.h"
#include "WebPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using transport_test::TempDir;
using transport_test::TestCertificates;
using webpeer::WebPeer;

namespace {

// Set by the environment's SetUp and null before it, so nothing may read these two at static
// initialisation. The certificates are written into this folder and are read from it by path, so
// it has to outlive them.
std::unique_ptr<TempDir> gFolder;
std::unique_ptr<TestCertificates> gCertificates;

// gtest calls SetUp once before the first test and TearDown once after the last, so all tests
// share one application object and one set of certificates. Qt needs the application object before
// any event loop can run, and the waits below depend on such a loop.
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
        // static and not locals of a method that returns at once.
        static int argc = 1;
        static char name[] = "services_web_metadata_tests";
        static char* argv[] = {name, nullptr};
        mApp = std::make_unique<QCoreApplication>(argc, argv);
        gFolder = std::make_unique<TempDir>();
        gCertificates = std::make_unique<TestCertificates>(TestCertificates::Create(gFolder->path()));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the certificates before the folder they lie
        // in, and the application after both.
        gCertificates.reset();
        gFolder.reset();
        mApp.reset();
    }

private:
    std::unique_ptr<QCoreApplication> mApp;
};

// The initialiser runs before main and registers the environment, so no main of its own is needed
// here. gtest takes ownership of the object and deletes it; the pointer is not to be deleted.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Runs the event loop of this thread until the condition holds or the time is up, and returns
// whether it held. A plain sleep would not do: signals and network events of objects living in
// this thread are delivered only while its loop runs.
bool waitFor(const std::function<bool()>& aDone, int aMs = 30000)
{
    return QTest::qWaitFor(aDone, aMs);
}

// The fields stand in the order of the arguments of `metadataFetched`. The slot in `Fetcher` fills
// them by position, and as all five are strings, a changed order would compile and mix them up.
struct Result
{
    QString link, tag, title, description, image;
};

webpeer::Options peerOptions()
{
    // Reads the global certificates, so it may be called only inside a test. The server
    // certificate has to be one the test CA vouches for, as the https fetch below succeeds only if
    // that check passes.
    webpeer::Options options;
    options.certificateFile = gCertificates->path("server_cert.pem");
    options.keyFile = gCertificates->path("server_key.pem");
    return options;
}

// Builds the route description of an HTML page. The status can be set so that an error response
// can carry a perfectly good title, which shows that the title is passed over because of the
// status.
QJsonObject html(const QString& aBody, int aStatus = 200)
{
    return QJsonObject{{"status", aStatus},
                       {"body", aBody},
                       {"headers", QJsonObject{{"Content-Type", "text/html; charset=utf-8"}}}};
}

// One fetcher and the results it gave.
struct Fetcher
{
    // A default argument is evaluated at each call, so the CA path is looked up when a `Fetcher`
    // is made inside a test, after SetUp has filled `gCertificates`.
    explicit Fetcher(const WebMetadataFetcher::Limits& aLimits = WebMetadataFetcher::testLimits(
                         QString::fromStdString(gCertificates->path("ca_cert.pem"))))
        : fetcher(aLimits, nullptr)
    {
        // The lambda holds `this`, so the struct must stay at its address; its QObject member
        // already rules out copying and moving. With the fetcher as context object the connection
        // ends together with it.
        QObject::connect(
            &fetcher, &WebMetadataFetcher::metadataFetched, &fetcher,
            [this](QString aLink, QString aTag, QString aTitle, QString aDescription, QString aImage) {
                results.push_back({aLink, aTag, aTitle, aDescription, aImage});
            });
    }

    // Fetches one link and waits for its one result.
    Result get(const QString& aLink)
    {
        // The count before the fetch marks where this fetch's result will land, so one `Fetcher`
        // can serve many calls. This holds only while no other fetch of the same object is
        // pending. The 60 seconds exceed the longest time cap set in these tests, 30 seconds, so a
        // fetch ended by that cap still reports in time.
        const std::size_t before = results.size();
        fetcher.fetch(aLink, QStringLiteral("tag"));
        EXPECT_TRUE(waitFor([&] { return results.size() > before; }, 60000)) << aLink.toStdString();
        // One result per fetch, no more.
        QCoreApplication::processEvents();
        // A second result posted right behind the first has been delivered by the event pass above
        // and would make the count `before + 2`.
        EXPECT_EQ(results.size(), before + 1) << aLink.toStdString();
        // After a timeout there is no element at `before`, so an empty result is returned in place
        // of an out-of-range read. `isEmpty` would accept it, but the expectation on the wait has
        // failed the test by then.
        return results.size() > before ? results[before] : Result{};
    }

    WebMetadataFetcher fetcher;
    std::vector<Result> results;
};

// Link and tag are left out on purpose: a result that carries nothing but the request's own link
// and tag counts as empty.
bool isEmpty(const Result& aResult)
{
    return aResult.title.isEmpty() && aResult.description.isEmpty() && aResult.image.isEmpty();
}

} // namespace

// Each row is a page the peer serves; the fetcher's three texts must be those of the row.
TEST(WebMetadataFetcherPeer, EachPageYieldsItsTitleDescriptionAndImage)
{
    struct Row
    {
        const char* name;
        QString page;
        QString title, description, image;
    };
    // 200 characters against a cap of 150. The image address has 24 characters before the filler,
    // 24 + 376 = 400 in all, against a cap of 300, so 276 of the filler characters remain.
    const QString longTitle(200, QLatin1Char('t'));
    const QString longImage = QStringLiteral("https://img.example.com/") + QString(376, QLatin1Char('i'));
    // The rows fix the order of preference. The title element wins over og:title, which stands in
    // for it when it is absent. With a title element present, og:title can become the description,
    // as in "Open title", but the longer description text wins over "ab". In the third row content
    // stands before property and name, and neither "x" nor "d" is expected to be picked up. Outer
    // white space goes, while a line break inside a title stays.
    const std::vector<Row> rows{
        {"spaced title", "<html><title>  \n Hello \n </title></html>", "Hello", "", ""},
        {"capitals over lines", "<HEAD><TITLE>Line one\nline two</TITLE></HEAD>", "Line one\nline two", "",
         ""},
        {"content before property",
         "<title>T</title><meta content=\"x\" property=\"og:title\"><meta content='d' name='description'>",
         "T", "", ""},
        {"only Open Graph",
         "<meta property=\"og:title\" content=\"OG T\"><meta property='og:description' content='OG D'>",
         "OG T", "OG D", ""},
        {"title and og:title without description",
         "<title>Page</title><meta property=\"og:title\" content=\"Open title\">", "Page", "Open title", ""},
        {"description beats shorter og:title",
         "<title>Page</title><meta property=\"og:title\" content=\"ab\"><meta name=\"description\" "
         "content=\"longer text\">",
         "Page", "longer text", ""},
        {"og:description when no description",
         "<title>Page</title><meta property=\"og:description\" content=\"od\">", "Page", "od", ""},
        {"first occurrence counts", "<title>One</title><title>Two</title>", "One", "", ""},
        {"title cut to 150", "<title>" + longTitle + "</title>", longTitle.left(150), "", ""},
        {"image cut to 300", "<title>I</title><meta property=\"og:image\" content=\"" + longImage + "\">",
         "I", "", longImage.left(300)},
        {"relative image kept", "<title>I</title><meta property=\"og:image\" content=\"/img/a.png\">", "I",
         "", "/img/a.png"},
        {"image of another scheme dropped",
         "<title>I</title><meta property=\"og:image\" content=\"javascript:alert(1)\">", "I", "", ""},
        {"entities left", "<title>A &amp; B</title>", "A &amp; B", "", ""},
        {"UTF-8 whatever the page declares",
         QString::fromUtf8("<meta charset=\"iso-8859-1\"><title>Gr\xc3\xbc\xc3\x9f"
                           "e</title>"),
         QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                           "e"),
         "", ""},
        {"no tags", "<p>plain</p>", "", "", ""},
    };
    WebPeer peer(peerOptions());
    // One fetcher serves all rows, so text left over from one page would show up in the next. The
    // last row, which expects three empty strings, is sensitive to exactly that.
    Fetcher fetcher;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each row has a path of its own, so the link in the result also proves that the answer
        // belongs to this row and not to an earlier one.
        const QString path = QStringLiteral("/page%1").arg(i);
        peer.route("GET", path, html(rows[i].page));
        const Result result = fetcher.get(peer.httpUrl(path));
        EXPECT_EQ(result.title, rows[i].title) << rows[i].name;
        EXPECT_EQ(result.description, rows[i].description) << rows[i].name;
        EXPECT_EQ(result.image, rows[i].image) << rows[i].name;
        EXPECT_EQ(result.link, peer.httpUrl(path)) << rows[i].name;
        EXPECT_EQ(result.tag, QStringLiteral("tag")) << rows[i].name;
    }
    // Over TLS too, with the page's certificate checked against the test CA.
    peer.route("GET", "/tls", html("<title>Secure</title>"));
    EXPECT_EQ(fetcher.get(peer.httpsUrl("/tls")).title, QStringLiteral("Secure"));
}

TEST(WebMetadataAddresses, OnlyPublicAddressesMayBeFetched)
{
    // `allowed` is the verdict with the default second argument, `allowedInTests` the verdict with
    // that argument set to true.
    struct Row
    {
        const char* address;
        bool allowed;
        bool allowedInTests;
    };
    const Row rows[] = {
        {"93.184.216.34", true, true},
        {"8.8.8.8", true, true},
        {"2001:db8::1", true, true},
        {"2606:4700::1111", true, true},
        {"127.0.0.1", false, true},
        {"::1", false, true},
        {"127.0.0.2", false, false},
        {"127.255.255.254", false, false},
        {"0.0.0.0", false, false},
        {"::", false, false},
        {"10.0.0.1", false, false},
        {"172.16.0.1", false, false},
        {"172.31.255.255", false, false},
        {"172.32.0.1", true, true},
        {"192.168.1.1", false, false},
        {"100.64.0.1", false, false},
        {"100.127.255.255", false, false},
        {"100.128.0.1", true, true},
        {"169.254.169.254", false, false},
        {"224.0.0.251", false, false},
        {"239.255.255.250", false, false},
        {"255.255.255.255", false, false},
        {"fe80::1", false, false},
        {"fc00::1", false, false},
        {"fd12:3456::1", false, false},
        {"ff02::1", false, false},
        {"::ffff:127.0.0.1", false, true},
        {"::ffff:10.0.0.1", false, false},
        {"::ffff:169.254.169.254", false, false},
        {"::ffff:8.8.8.8", true, true},
        // Site-local, and the forms that embed an IPv4 address: judged by that address.
        {"fec0::1", false, false},
        {"feff:ffff::1", false, false},
        {"64:ff9b::a00:1", false, false},
        {"64:ff9b::7f00:1", false, false},
        {"64:ff9b::a9fe:a9fe", false, false},
        {"64:ff9b::c0a8:101", false, false},
        {"64:ff9b::808:808", true, true},
        {"64:ff9b:1::a00:1", false, false},
        {"64:ff9b:1::808:808", true, true},
        {"64:ff9b:1:a00:1::", false, false},
        {"::10.0.0.1", false, false},
        {"::127.0.0.1", false, false},
        {"::169.254.169.254", false, false},
        {"::8.8.8.8", true, true},
        {"::ffff:0:10.0.0.1", false, false},
        {"::ffff:0:127.0.0.1", false, false},
        {"::ffff:0:8.8.8.8", true, true},
        {"2002:a00:1::1", false, false},
        {"2002:7f00:1::", false, false},
        {"2002:c0a8:101:1::1", false, false},
        {"2002:808:808::1", true, true},
        {"2003::1", true, true},
    };
    for (const Row& row : rows) {
        const QHostAddress address(QString::fromLatin1(row.address));
        // A mistyped row would parse to a null address, and the two checks would then judge that
        // and not the address written in the table.
        ASSERT_FALSE(address.isNull()) << row.address;
        EXPECT_EQ(isPublicWebAddress(address), row.allowed) << row.address;
        EXPECT_EQ(isPublicWebAddress(address, true), row.allowedInTests) << row.address;
    }
}

// Links and redirects that must not be followed end in the empty result, and nothing reaches a
// listener they point at.
TEST(WebMetadataFetcherPeer, RefusedLinksAndRedirectsGiveTheEmptyResultAndReachNothing)
{
    WebPeer peer(peerOptions());
    // The forbidden page has a title, so a fetch that got through would return "Internal" and
    // could not pass for a refusal.
    peer.route("GET", "/secret", html("<title>Internal</title>"));
    Fetcher fetcher;

    // Covers schemes other than http and https, a link without a host, the peer's second listener
    // and two addresses outside the peer. For those last two only the empty result can be checked,
    // as the peer keeps no record of connections made elsewhere.
    for (const QString& link :
         {QStringLiteral("file:///etc/passwd"), QStringLiteral("qrc:/qt/qml/chat/Main.qml"),
          QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("data:text/html,<title>x</title>"),
          QStringLiteral("javascript:alert(1)"), QStringLiteral("http:///nohost"),
          peer.secondHttpUrl("/secret"), QStringLiteral("http://10.0.0.1/"),
          QStringLiteral("http://169.254.169.254/latest/meta-data/")})
        EXPECT_TRUE(isEmpty(fetcher.get(link))) << link.toStdString();

    // Each of these starts at the peer's first listener, which the test limits allow. The first
    // request therefore succeeds and only the target named in the response is refused, which shows
    // that the check is applied to the redirect target as well as to the link asked for.
    const struct
    {
        const char* path;
        QString location;
    } redirects[] = {
        {"/to-second", peer.secondHttpUrl("/secret")},
        {"/to-private", QStringLiteral("http://10.0.0.1/")},
        {"/to-metadata", QStringLiteral("http://169.254.169.254/latest/meta-data/")},
        {"/to-file", QStringLiteral("file:///etc/passwd")},
        {"/to-ftp", QStringLiteral("ftp://127.0.0.1/")},
    };
    for (const auto& redirect : redirects) {
        peer.route("GET", redirect.path, QJsonObject{{"status", 302}, {"location", redirect.location}});
        EXPECT_TRUE(isEmpty(fetcher.get(peer.httpUrl(redirect.path)))) << redirect.path;
    }
    // The redirecting requests themselves are on record, so the list is not empty; what matters is
    // that none came in on the second listener. Placed after both loops, this covers the direct
    // links as well as the redirects.
    for (const webpeer::Request& request : peer.requests())
        EXPECT_NE(request.listener, "http2") << request.target;

    // Under the limits of the application even the test page on loopback, by number or by name,
    // is refused before a connection is made.
    peer.clear();
    peer.route("GET", "/page", html("<title>Loopback</title>"));
    // Default limits, unlike `testLimits`, make no exception for loopback. The page exists and has
    // a title, so the empty results below can't come from a missing route.
    Fetcher production{WebMetadataFetcher::Limits()};
    EXPECT_TRUE(isEmpty(production.get(peer.httpUrl("/page"))));
    // The host is a name here, so the verdict has to rest on the address it resolves to, not on
    // the text of the link.
    EXPECT_TRUE(isEmpty(production.get(QStringLiteral("http://localhost:%1/page").arg(peer.httpPort()))));
    // An empty result alone would also follow from a failed transfer. With the record cleared
    // beforehand, no entry here means that no request was sent.
    EXPECT_TRUE(peer.requests().empty());
}

TEST(WebMetadataFetcherPeer, AtMostFiveRedirectsAreFollowed)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/hop0", html("<title>Arrived</title>"));
    // Page N redirects to page N - 1, so starting at /hopN takes N redirects: /hop5 reaches /hop0
    // with its fifth, while /hop6 would need a sixth. The locations are relative and must be
    // resolved against the address of the page that sent them.
    for (int i = 1; i <= 6; ++i)
        peer.route("GET", QStringLiteral("/hop%1").arg(i),
                   QJsonObject{{"status", 301}, {"location", QStringLiteral("/hop%1").arg(i - 1)}});
    Fetcher fetcher;
    EXPECT_EQ(fetcher.get(peer.httpUrl("/hop5")).title, QStringLiteral("Arrived"));
    EXPECT_TRUE(isEmpty(fetcher.get(peer.httpUrl("/hop6"))));
}

// Each cap and fault of a page gives one result, and the peer sees the client stop early.
TEST(WebMetadataFetcherPeer, EachCapAndFaultOfAPageEndsInOneResult)
{
    WebPeer peer(peerOptions());
    // Pads each repetition of a body. With its 18 characters of title markup, /big repeats 1018
    // bytes 50000 times, about 51 MB, and the first title arrives at the very start.
    const QString filler(1000, QLatin1Char(' '));
    const QJsonObject htmlType{{"Content-Type", "text/html"}};
    // 50 MB: the first MiB is parsed.
    peer.route(
        "GET", "/big",
        QJsonObject{{"body", "<title>Big</title>" + filler}, {"body_repeat", 50000}, {"headers", htmlType}});
    // The title lies beyond the first MiB.
    peer.route("GET", "/late", html(QString(1100 * 1024, QLatin1Char(' ')) + "<title>Late</title>"));
    // The same title as /late, but at the start of the page. That it is found here shows that the
    // other comes back empty because of its position: 1100 * 1024 = 1126400 spaces precede it, and
    // the first MiB ends at 1048576.
    peer.route("GET", "/late-title", html("<title>Late</title>"));
    // 64 MiB decoded from about 64 KiB of gzip.
    peer.route(
        "GET", "/bomb",
        QJsonObject{{"body", "<title>Bomb</title>" + filler},
                    {"body_repeat", 65536},
                    {"gzip", true},
                    {"headers", QJsonObject{{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}}});
    peer.route("GET", "/drip",
               QJsonObject{{"body", "<title>Drip</title>" + filler}, {"rate", 20}, {"headers", htmlType}});
    peer.route("GET", "/stall",
               QJsonObject{{"body", "<title>Stall</title>"}, {"stall", true}, {"headers", htmlType}});
    // Both error pages carry a readable title, so an empty result shows that the status decides
    // before the text is looked at.
    peer.route("GET", "/missing", html("<title>Not found</title>", 404));
    peer.route("GET", "/error", html("<title>Error</title>", 500));

    // The size caps are met however long a busy machine takes to serve the pages (the peer
    // compresses the bomb as it sends it); the time cap is met by pages that never complete.
    WebMetadataFetcher::Limits limits =
        WebMetadataFetcher::testLimits(QString::fromStdString(gCertificates->path("ca_cert.pem")));
    // Still below the 60 seconds that `get` waits, so a fetch that did run into this cap would
    // give an empty result and a clear failure, not a missing answer.
    limits.timeoutMs = 30000;
    Fetcher fetcher(limits);
    EXPECT_EQ(fetcher.get(peer.httpUrl("/big")).title, QStringLiteral("Big"));
    EXPECT_TRUE(isEmpty(fetcher.get(peer.httpUrl("/late"))));
    EXPECT_EQ(fetcher.get(peer.httpUrl("/bomb")).title, QStringLiteral("Bomb"));
    EXPECT_TRUE(isEmpty(fetcher.get(peer.httpUrl("/missing"))));
    EXPECT_TRUE(isEmpty(fetcher.get(peer.httpUrl("/error"))));
    // Each of the next two fetches uses up the whole time cap, so it is kept short. Both pages
    // contain a title and are still expected to be empty: a page cut by the size cap is parsed as
    // far as it came, one cut by the time cap is not.
    limits.timeoutMs = 2000;
    Fetcher timed(limits);
    EXPECT_TRUE(isEmpty(timed.get(peer.httpUrl("/drip"))));
    EXPECT_TRUE(isEmpty(timed.get(peer.httpUrl("/stall"))));
    // The next fetch proceeds as usual, on either.
    EXPECT_EQ(timed.get(peer.httpUrl("/late-title")).title, QStringLiteral("Late"));
    EXPECT_EQ(fetcher.get(peer.httpUrl("/late-title")).title, QStringLiteral("Late"));

    // The peer could not write the whole of the big page, nor the drip.
    EXPECT_TRUE(waitFor([&] {
        // Counted afresh on each poll, because the peer may notice a closed connection only after
        // the fetcher has reported. Each of the two targets is requested once, so the sum is
        // exactly 2 when both transfers were cut.
        int stopped = 0;
        for (const webpeer::Request& request : peer.requests())
            stopped += request.clientStopped && (request.target == "/big" || request.target == "/drip");
        return stopped == 2;
    }));
}

TEST(WebMetadataFetcherPeer, OnlyHtmlOrUntypedBodiesAreRead)
{
    struct Row
    {
        const char* type; // null: no Content-Type
        bool read;
    };
    // The type is compared without regard to case and without its parameters, as the second row
    // shows. A missing type is read like HTML, while text/plain is refused although it is text.
    const Row rows[] = {
        {"text/html", true},
        {"TEXT/HTML; charset=windows-1252", true},
        {"application/xhtml+xml", true},
        {nullptr, true},
        {"image/png", false},
        {"application/json", false},
        {"application/octet-stream", false},
        {"text/plain", false},
    };
    WebPeer peer(peerOptions());
    Fetcher fetcher;
    const QString filler(1000, QLatin1Char(' '));
    for (const Row& row : rows) {
        // 1020 bytes repeated 20000 times make about 20 MB. The body has to be far larger than 1
        // MiB, or a page could be sent in full before the client closes, and the count of stopped
        // transfers at the end would fall short.
        QJsonObject route{{"body", "<title>Typed</title>" + filler}, {"body_repeat", 20000}};
        if (row.type)
            route.insert("headers", QJsonObject{{"Content-Type", row.type}});
        // All rows use the same path, so this relies on a new route taking the place of the one
        // before it.
        peer.route("GET", "/typed", route);
        const Result result = fetcher.get(peer.httpUrl("/typed"));
        // A null QString equals an empty one, so a refused type passes whichever of the two the
        // fetcher reports.
        EXPECT_EQ(result.title, row.read ? QStringLiteral("Typed") : QString())
            << (row.type ? row.type : "none");
    }
    // Each refused type stopped the 20 MB body at the headers.
    int stopped = 0;
    EXPECT_TRUE(waitFor([&] {
        // The condition is polled many times and counts all requests on each pass. Without the
        // reset the passes would add up and reach 8 with too few transfers stopped.
        stopped = 0;
        for (const webpeer::Request& request : peer.requests())
            stopped += request.clientStopped;
        return stopped >= 8; // the four refused types and the four read ones, cut at 1 MiB
    }));
}

TEST(WebMetadataFetcherPeer, NoCookieIsKeptOrSent)
{
    WebPeer peer(peerOptions());
    // The cookie is set with Path=/ on a redirect, so a client with a cookie jar would send it to
    // /second within the same fetch, and both cookies in the second fetch.
    peer.route("GET", "/first",
               QJsonObject{{"status", 302},
                           {"location", "/second"},
                           {"headers", QJsonObject{{"Set-Cookie", "session=abc; Path=/"}}}});
    peer.route(
        "GET", "/second",
        QJsonObject{{"body", "<title>Second</title>"},
                    {"headers", QJsonObject{{"Content-Type", "text/html"}, {"Set-Cookie", "other=def"}}}});
    Fetcher fetcher;
    EXPECT_EQ(fetcher.get(peer.httpUrl("/first")).title, QStringLiteral("Second"));
    EXPECT_EQ(fetcher.get(peer.httpUrl("/second")).title, QStringLiteral("Second"));
    const std::vector<webpeer::Request> requests = peer.requests();
    // The first fetch makes two requests and the second one. Checking the number first keeps the
    // loop from passing on an empty or short record.
    ASSERT_EQ(requests.size(), 3u);
    for (const webpeer::Request& request : requests)
        EXPECT_EQ(request.headers.count("cookie"), 0u) << request.target;
}

// Fetches asked for together are answered one by one in the order asked, never inside `fetch`.
TEST(WebMetadataFetcherPeer, FetchesAreAnsweredOnceEachInOrderAndNeverInsideFetch)
{
    WebPeer peer(peerOptions());
    // Only the first page is given a rate and so arrives slowly. If the fetches ran side by side,
    // a later page could overtake it and the order of the tags would show that.
    for (int i = 0; i < 5; ++i)
        peer.route("GET", QStringLiteral("/n%1").arg(i),
                   QJsonObject{{"body", QStringLiteral("<title>N%1</title>").arg(i)},
                               {"rate", i == 0 ? 200 : 0},
                               {"headers", QJsonObject{{"Content-Type", "text/html"}}}});
    Fetcher fetcher;
    for (int i = 0; i < 5; ++i)
        fetcher.fetcher.fetch(peer.httpUrl(QStringLiteral("/n%1").arg(i)), QStringLiteral("t%1").arg(i));
    // A refused link needs no transfer and could be answered at once. It still has to wait its
    // turn as the sixth result.
    fetcher.fetcher.fetch(QStringLiteral("file:///etc/passwd"), QStringLiteral("t5"));
    // No event loop has run since the first call, so a result found here could only have been
    // emitted inside `fetch`.
    EXPECT_TRUE(fetcher.results.empty());
    ASSERT_TRUE(waitFor([&] { return fetcher.results.size() >= 6; }));
    QCoreApplication::processEvents();
    // Must stop the test when it fails, since the lines below index up to 5. More than six would
    // mean that a fetch was answered twice.
    ASSERT_EQ(fetcher.results.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(fetcher.results[i].tag, QStringLiteral("t%1").arg(i));
        EXPECT_EQ(fetcher.results[i].title, QStringLiteral("N%1").arg(i));
    }
    EXPECT_TRUE(isEmpty(fetcher.results[5]));
}

// A fetcher destroyed while a page stalls stops at once and reports nothing afterwards.
TEST(WebMetadataFetcherPeer, DestroyingTheFetcherStopsItsTransfer)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/stall",
               QJsonObject{{"stall", true}, {"headers", QJsonObject{{"Content-Type", "text/html"}}}});
    auto fetcher = std::make_unique<Fetcher>();
    fetcher->fetcher.fetch(peer.httpUrl("/stall"), QStringLiteral("t"));
    // Makes sure the transfer is under way. Destroying the fetcher before the peer has the request
    // would test only the dropping of a fetch not yet sent.
    ASSERT_TRUE(waitFor([&] { return !peer.requests().empty(); }));
    QElapsedTimer timer;
    timer.start();
    // Destroys the fetcher and its list of results together. The page sends no end, so a
    // destructor that waited for the transfer to complete would overrun the limit below.
    fetcher.reset();
    EXPECT_LT(timer.elapsed(), 5000);
    // Delivers what is still posted, so that a callback which outlived the fetcher would run
    // within this test and not in a later one.
    QCoreApplication::processEvents();
}

// The link-preview cache over the real fetcher: a linked page of the peer becomes a preview, and
// a second request for it is answered from the cache without a fetch.
TEST(WebMetadataFetcherPeer, TheLinkPreviewCacheStoresAFetchedPage)
{
    WebPeer peer(peerOptions());
    peer.route("GET", "/article",
               html("<title>Article</title><meta name=\"description\" content=\"About it\">"
                    "<meta property=\"og:image\" content=\"/a.png\">"));
    // Declared before the database, so it is destroyed after it: the database closes its
    // connections first, and the folder is then removed with no file in use.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ExternalDatabase db(folder.path());
    std::vector<std::pair<std::shared_ptr<WebPreview>, QString>> answers;
    {
        // The repository works on `db` through a plain pointer, so its block ends first. It takes
        // the fetcher over as a unique_ptr, which is why the fetcher gets no QObject parent that
        // would delete it a second time.
        WebPreviewRepository repository(
            &db, std::make_unique<WebMetadataFetcher>(WebMetadataFetcher::testLimits(QString::fromStdString(
                                                          gCertificates->path("ca_cert.pem"))),
                                                      nullptr));
        QObject::connect(&repository, &WebPreviewRepository::webPreviewResult, &repository,
                         [&](std::shared_ptr<WebPreview> aPreview, QString aTag) {
                             answers.emplace_back(std::move(aPreview), std::move(aTag));
                         });
        const QString link = peer.httpUrl("/article");
        repository.requestWebPreview(link, QStringLiteral("m1"));
        ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }));
        // The pointer is read on the next lines, so a missing preview has to end the test here.
        ASSERT_TRUE(answers[0].first);
        EXPECT_EQ(answers[0].second, QStringLiteral("m1"));
        EXPECT_EQ(answers[0].first->title, QStringLiteral("Article"));
        EXPECT_EQ(answers[0].first->description, QStringLiteral("About it"));
        // The relative address is passed on as the page wrote it; it is not joined with the
        // address of the page.
        EXPECT_EQ(answers[0].first->image_url, QStringLiteral("/a.png"));
        repository.requestWebPreview(link, QStringLiteral("m2"));
        ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
        EXPECT_EQ(answers[1].second, QStringLiteral("m2"));
        // Still the single request of the first call: the second answer was given without asking
        // the peer.
        EXPECT_EQ(peer.requests().size(), 1u);
    }
}
