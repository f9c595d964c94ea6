// The web links of chat text: the same links as the backtracking pattern finds, on texts of any
// size and shape.
#include "models/WebLinkFinder.h"
#include "models/ZevUtility.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace {

QList<WebLinkSpan> byBacktracking(const QString& aText)
{
    QList<WebLinkSpan> links;
    for (auto it = ZevUtility::getInstance()->webLinkPattern().globalMatch(aText); it.hasNext();) {
        const auto match = it.next();
        links.append({match.capturedStart(), match.capturedLength()});
    }
    return links;
}

std::string describe(const QString& aText, const QList<WebLinkSpan>& aLinks)
{
    std::string out;
    for (const WebLinkSpan& link : aLinks)
        out +=
            "[" + std::to_string(link.start) + " " + aText.mid(link.start, link.length).toStdString() + "] ";
    return out;
}

} // namespace

TEST(WebLinkFinder, FindsWhatTheBacktrackingPatternFindsOnHandPickedTexts)
{
    const QString texts[] = {
        "see example.com/path?q=1&r=a|b now",
        "HTTPS://www.example.org:8443 ok",
        "Ftp://user:secret@files.example.net/a.zip",
        "rtsp://cam.example.de:554/live",
        "ip 192.168.1.20/status and 10.0.0.1",
        "two: a.org, b.info.",
        "idn example.xn--p1ai/x",
        "host.invalidtld here",
        "EXAMPLE.COM in capitals",
        "www.exa_mple.com",
        "ends with a path example.com/a/\n",
        "ends with a path example.com/a/\n\n",
        "line\nexample.com/x\nnext",
        "caf\u00e9.example.com and \u00e9xample.com",
        "emoji \U0001F600example.com/\U0001F600 x.org",
        "dotted a.a.a.a.a.a.a.com.a.a tail",
        "user@mail.example.com, me:pw@x.io",
        "http://a.b.c.d.example.co.uk/p?x=%41%zz",
        "256.1.1.1 1.2.3.4:80/a 01.2.3.4",
        "-a.com_ a-.com a--b.com",
        // Both host forms from one start: the pattern's order decides.
        "1.2.3.4.com 1.2.3.4.5 1.2.3.4.c 9.9.9.9-a.org",
        "http://a.com@1.2.3.4/x http://a.b@c.org http://1.2.3.4@5.6.7.8.net",
        "ftp://u:p@10.0.0.1:21/f 4.4.4.4.4.4.4.4.4.com.4.4.4.4.4",
        "a.com/x@1.2.3.4 1.2.3.4/a.com 1.2.3.4:80a.com",
        "",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto expected = byBacktracking(text);
        EXPECT_EQ(WebLinkFinder::find(text), expected)
            << describe(text, WebLinkFinder::find(text)) << " expected " << describe(text, expected);
    }
    // Broken UTF-16 (a lone surrogate) stops the backtracking engine altogether; here the
    // surrogate stands for one replacement character and the links around it are found.
    const QString broken = QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" then example.com");
    EXPECT_TRUE(byBacktracking(broken).isEmpty());
    EXPECT_EQ(WebLinkFinder::find(broken), (QList<WebLinkSpan>{{12, 11}}));

    EXPECT_EQ(WebLinkFinder::firstLink("x https://a.org/1 b.org"), QStringLiteral("https://a.org/1"));
    EXPECT_TRUE(WebLinkFinder::firstLink("nothing here").isEmpty());
}

TEST(WebLinkFinder, FindsWhatTheBacktrackingPatternFindsOnRandomShortTexts)
{
    // Short texts over the characters the pattern cares about, where backtracking is still fast.
    const QString alphabet = QStringLiteral("aco.m/:@-_1 9?%#\nhtps2x.ukorg5\u00e9");
    QRandomGenerator random(20261227);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = random.bounded(1, 40);
        for (int i = 0; i < length; ++i) {
            if (random.bounded(8) == 0)
                text += QStringLiteral(".com");
            else
                text += alphabet.at(random.bounded(alphabet.size()));
        }
        const auto expected = byBacktracking(text);
        ASSERT_EQ(WebLinkFinder::find(text), expected)
            << text.toStdString() << ": " << describe(text, WebLinkFinder::find(text)) << " expected "
            << describe(text, expected);
    }
}

// Long runs in which a host name could still begin while shorter links are found: every link is
// found, in time that grows with the text (a search that read to the end of the run for each link
// took minutes here).
TEST(WebLinkFinder, LongDottedRunsGiveEveryLinkInThem)
{
    for (const int size : {64 * 1024, 1024 * 1024}) {
        SCOPED_TRACE(size);
        const QString numbers = QStringLiteral("4.").repeated(size / 2);
        const auto links = WebLinkFinder::find(numbers);
        // "4.4.4.4" then ".", so a link every eight characters, and the last one where it fits.
        ASSERT_EQ(links.size(), size / 8);
        EXPECT_EQ(links.first(), (WebLinkSpan{0, 7}));
        EXPECT_EQ(links.last(), (WebLinkSpan{(links.size() - 1) * 8, 7}));

        const QString withHost = numbers + QStringLiteral("com");
        EXPECT_EQ(WebLinkFinder::find(withHost), (QList<WebLinkSpan>{{0, withHost.size()}}));

        const QString words = QStringLiteral("a.com.x").repeated(size / 7);
        const auto wordLinks = WebLinkFinder::find(words);
        ASSERT_EQ(wordLinks.size(), 1);
        EXPECT_EQ(wordLinks.first(), (WebLinkSpan{0, words.size() - 2}));

        const QString paths = QStringLiteral("a.com/") + QStringLiteral("a.b/").repeated(size / 4) +
                              QStringLiteral("//// 1.2.3.4");
        const auto pathLinks = WebLinkFinder::find(paths);
        ASSERT_EQ(pathLinks.size(), 2);
        EXPECT_EQ(pathLinks.first(), (WebLinkSpan{0, paths.size() - 13}));
    }
}

TEST(WebLinkFinder, LongDottedWordsStillFindTheLinksAroundThem)
{
    // The backtracking engine gives up on these (no link at all) after seconds.
    for (const int size : {16 * 1024, 256 * 1024, 1024 * 1024}) {
        SCOPED_TRACE(size);
        QString dotted;
        dotted.reserve(size + 64);
        while (dotted.size() < size)
            dotted += QStringLiteral("a.");
        const QString text = QStringLiteral("first.org ") + dotted + QStringLiteral(" last.net/x");
        const auto links = WebLinkFinder::find(text);
        ASSERT_EQ(links.size(), 2);
        EXPECT_EQ(text.mid(links.at(0).start, links.at(0).length), QStringLiteral("first.org"));
        EXPECT_EQ(text.mid(links.at(1).start, links.at(1).length), QStringLiteral("last.net/x"));

        // One dotted word ending in a known domain is one link, as long as it is.
        const QString host = dotted + QStringLiteral("com");
        const auto whole = WebLinkFinder::find(host);
        ASSERT_EQ(whole.size(), 1);
        EXPECT_EQ(whole.at(0), (WebLinkSpan{0, host.size()}));
    }
}
