// The shared helpers: presence, avatars, initials, file kinds and
// names, string helpers and the web-link pattern.
#include "ModelsTestSupport.h"

#include "base/TStringList.h"
#include "models/ZevUtility.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

TEST(ZevUtilityPresence, TextsAndRulesOfEveryState)
{
    struct Case
    {
        int status;
        const char* text;
        bool inConference, allowsCalls;
    };
    const Case cases[] = {
        {-1, "", false, false},
        {0, "Offline", false, false},
        {1, "Online", false, true},
        {2, "Do not disturb", false, true},
        {3, "In conference", true, false},
        {4, "In conference", true, false},
        {5, "", true, false},
        {7, "", true, false},
        {8, "", false, false},
        {101, "Not present", false, true},
        {102, "Not available", false, true},
        {103, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ZevUtility::stringForStatus(c.status), QString::fromUtf8(c.text));
        EXPECT_EQ(ZevUtility::isStatusInConference(c.status), c.inConference);
        EXPECT_EQ(ZevUtility::statusAllowsCalls(c.status), c.allowsCalls);
    }
}

TEST(ZevUtilityStrings, EscapeHtmlLeavesNoMarkupOfAPeersName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Alice", "Alice"},
        {"<b>Bob</b> & \"Co\"", "&lt;b&gt;Bob&lt;/b&gt; &amp; &quot;Co&quot;"},
        {"<img src=http://127.0.0.1/x>", "&lt;img src=http://127.0.0.1/x&gt;"},
        {"\u05e9\u05dc\u05d5\u05dd \U0001F600", "\u05e9\u05dc\u05d5\u05dd \U0001F600"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ZevUtility::escapeHtml(QString::fromUtf8(text)), QString::fromUtf8(escaped));
    }
}

TEST(ZevUtilityAvatar, ColoursByIndexIncludingNegativeAndExtremeOnes)
{
    const std::pair<int, const char*> cases[] = {
        {0, "#5e3f85"},
        {3, "#69413e"},
        {-3, "#69413e"},
        {8, "#d44a29"},
        {9, "#5e3f85"},
        {-10, "#b59823"},
        {2147483647, "#b59823"},      // 2147483647 = 9 * 238609294 + 1
        {-2147483647 - 1, "#253b8f"}, // 2147483648 = 9 * 238609294 + 2
    };
    for (const auto& [index, name] : cases) {
        SCOPED_TRACE(index);
        const QColor colour = ZevUtility::getAvatarColor(index);
        EXPECT_EQ(colour.name(), QString::fromLatin1(name));
        EXPECT_EQ(colour.alpha(), 255);
    }
    EXPECT_EQ(ZevUtility::colorsSize(), 9);
    const auto dark = ZevUtility::getInstance()->colorsAvatarDark();
    const auto light = ZevUtility::getInstance()->colorsAvatarLight();
    ASSERT_EQ(dark.size(), 9);
    ASSERT_EQ(light.size(), 9);
    EXPECT_EQ(dark.first().name(), "#5e3f85");
    EXPECT_EQ(light.first().name(), "#888ec4");
    EXPECT_EQ(light.last().name(), "#f6a253");
}

TEST(ZevUtilityInitials, WholeCharactersOfOneToFourWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"anna", "A"},
        {"anna bell", "AB"},
        {"Anna Maria Bell", "AB"},  // pass 1 keeps all three: first and last remain
        {"Jo Al Ed", "JE"},         // no word longer than 2: first and last of the three
        {"Maria de la Cruz", "MC"}, // lengths 5, 2, 2, 4: the first and the fourth
        {"Jean Paul de Vos", "JP"}, // lengths 4, 4, 2, 3: pass 2 keeps the two long words
        {" leading", "L"},          // the empty first word gives no initial
        {"[NO_NAME]", "["},
        {"😀 Anna", "😀A"}, // an emoji is one character, never half a pair
        {"😀😀 Bob", "😀B"},
        {"\xC3\xA9milie Zola", "\xC3\x89Z"},  // é upper-cased
        {"e\xCC\x81mile zola", "E\xCC\x81Z"}, // e with a combining accent stays whole
        {"🇮🇹 Roma", "🇮🇹R"},                   // a flag is one character of two pairs
    };
    for (const auto& [name, initials] : cases) {
        SCOPED_TRACE(name);
        const QString result = ZevUtility::getInitials(QString::fromUtf8(name));
        EXPECT_EQ(result, QString::fromUtf8(initials));
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (result.at(i).isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < result.size() && result.at(i + 1).isLowSurrogate());
            }
        }
    }
}

TEST(ZevUtilityFileName, CleaningOfNames)
{
    const std::pair<QString, QString> cases[] = {
        {"report.pdf", "report.pdf"},
        {"a<b>c:d\"e/f\\g|h?i*j.txt", "a_b_c_d_e_f_g_h_i_j.txt"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Lpt9.log", "_Lpt9.log"},
        {"com10.txt", "com10.txt"},
        {"aux.tar.gz", "aux.tar.gz"}, // the base name is "aux.tar"
        {"notes. . .", "notes"},
        {"name.", "name"},
        {"...", "unnamed"},
        {"", "unnamed"},
        {"  ", "unnamed"},
        {QString("tab\there\nnew") + QChar(0x7F) + QChar(0x85) + ".txt", "tab_here_new__.txt"},
        {QString("nul") + QChar(0) + ".txt", "nul_.txt"},
    };
    for (const auto& [name, cleaned] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ZevUtility::sanitizeFileName(name), cleaned);
    }
}

TEST(ZevUtilityFileName, LongNamesKeepTheirLast255BytesOfWholeCharacters)
{
    const QString emoji = QString::fromUtf8("😀");
    const QString cjk = QString::fromUtf8("報");
    const QString accented = QString::fromUtf8("é");
    struct Case
    {
        QString name;
        QString cleaned;
    };
    const Case cases[] = {
        {QString(290, QLatin1Char('a')) + "b.txt12345",
         (QString(290, QLatin1Char('a')) + "b.txt12345").right(255)},
        // 4 + 250 + 4 bytes: the emoji does not fit and goes whole.
        {emoji + QString(250, QLatin1Char('x')) + ".txt", QString(250, QLatin1Char('x')) + ".txt"},
        {emoji + QString(247, QLatin1Char('x')) + ".txt", emoji + QString(247, QLatin1Char('x')) + ".txt"},
        // 120 CJK characters are 360 bytes: the last 83 (249 bytes) with the extension.
        {cjk.repeated(120) + ".pdf", cjk.repeated(83) + ".pdf"},
        // 200 accented letters are 400 bytes.
        {accented.repeated(200) + ".txt", accented.repeated(125) + ".txt"},
        // Direction overrides and isolates go: the name reads as it is.
        {QString("invoice_") + QChar(0x202E) + "fdp.exe", "invoice_fdp.exe"},
        {QString(QChar(0x2066)) + "a" + QChar(0x202A) + QChar(0x202B) + QChar(0x202C) + QChar(0x202D) +
             QChar(0x2067) + QChar(0x2068) + QChar(0x2069) + ".txt",
         "a.txt"},
        {QString(QChar(0x202E)), "unnamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString cleaned = ZevUtility::sanitizeFileName(c.name);
        EXPECT_EQ(cleaned, c.cleaned);
        EXPECT_LE(cleaned.toUtf8().size(), 255);
        EXPECT_FALSE(cleaned.front().isLowSurrogate());
    }
}

TEST(ZevUtilityFileName, BytesFitAtEitherEnd)
{
    const QString text = QString::fromUtf8("ab😀cé");
    EXPECT_EQ(ZevUtility::fitUtf8Bytes(text, 5, false), "ab");
    EXPECT_EQ(ZevUtility::fitUtf8Bytes(text, 6, false), QString::fromUtf8("ab😀"));
    EXPECT_EQ(ZevUtility::fitUtf8Bytes(text, 3, true), QString::fromUtf8("cé"));
    EXPECT_EQ(ZevUtility::fitUtf8Bytes(text, 6, true), QString::fromUtf8("cé"));
    EXPECT_EQ(ZevUtility::fitUtf8Bytes(text, 7, true), QString::fromUtf8("😀cé"));
    EXPECT_EQ(ZevUtility::fitUtf8Bytes(text, 0, true), QString());
    EXPECT_EQ(ZevUtility::fitUtf8Bytes(text, 100, false), text);
}

TEST(ZevUtilityFileKind, MimeKindsOfCommonFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::pair<QString, int> cases[] = {
        {write("photo.png", png), 1},
        {write("photo.jpg", QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)), 1},
        {write("drawing.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"), 4},
        {write("clip.mp4", QByteArray("\0\0\0\x18"
                                      "ftypmp42",
                                      12)),
         2},
        {write("song.mp3", QByteArray("ID3\x03\0\0\0\0\0\0", 10)), 3},
        {write("voice.wav", QByteArray("RIFF\0\0\0\0WAVEfmt ", 16)), 3},
        {write("paper.pdf", "%PDF-1.4\n"), 4},
        {write("notes.txt", "plain text\n"), 4},
        {write("renamed.dat", png), 1}, // the content tells when the name does not
    };
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(ZevUtility::getFileKindFromMime(path), kind);
    }
}

TEST(ZevUtilityStrings, SplitHelpersAtBothEnds)
{
    using Fields = std::vector<std::string>;
    EXPECT_EQ(ZevUtility::splitString("", ':'), Fields{});
    EXPECT_EQ(ZevUtility::splitString("a:b", ':'), (Fields{"a", "b"}));
    EXPECT_EQ(ZevUtility::splitString("a:b:", ':'), (Fields{"a", "b"}));
    EXPECT_EQ(ZevUtility::splitString(":a", ':'), (Fields{"", "a"}));
    EXPECT_EQ(ZevUtility::splitString("a::b", ':'), (Fields{"a", "", "b"}));

    EXPECT_EQ(ZevUtility::splitEscaped("", ';', true), Fields{""});
    EXPECT_EQ(ZevUtility::splitEscaped(";a;", ';', true), (Fields{"", "a", ""}));
    EXPECT_EQ(ZevUtility::splitEscaped("a\\;b;c", ';', true), (Fields{"a\\;b", "c"}));
    EXPECT_EQ(ZevUtility::splitEscaped("a\\;b;c", ';', false), (Fields{"a\\", "b", "c"}));
    EXPECT_EQ(ZevUtility::splitEscaped("a\\,b;c\\", ';', true), (Fields{"a\\,b", "c\\"}));
    EXPECT_EQ(ZevUtility::splitEscaped("x\\\\;y", ';', true), (Fields{"x\\\\;y"}));

    std::string text = " \t\r\n\v\fJohn Doe \n";
    ZevUtility::trim(text);
    EXPECT_EQ(text, "John Doe");
    std::string blanks = " \t ";
    ZevUtility::trim(blanks);
    EXPECT_EQ(blanks, "");
    std::string mixed = "tel;type=Cell:+39 \xC3\xA9";
    ZevUtility::toUpper(mixed);
    EXPECT_EQ(mixed, "TEL;TYPE=CELL:+39 \xC3\xA9");

    const auto list = ZevUtility::toTStringList(std::make_shared<QStringList>(QStringList{"a", "Zo\u00EB"}));
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Get(1), "Zo\xC3\xAB");
    EXPECT_EQ(ZevUtility::toTStringList(nullptr)->Count(), 0);
}

TEST(ZevUtilityStrings, ChatPeerOfAMessage)
{
    EXPECT_EQ(ZevUtility::getChatPeerDBID(5, 1, 1), 5);
    EXPECT_EQ(ZevUtility::getChatPeerDBID(1, 5, 1), 5);
    EXPECT_EQ(ZevUtility::getChatPeerDBID(5, 7, 1), 7);
    EXPECT_EQ(ZevUtility::getChatPeerDBID(1, 1, 1), 1);
}

TEST(ZevUtilityStrings, KeldTextReadsALoneSectionByteAsTheSectionSign)
{
    EXPECT_EQ(ZevUtility::fromKeldText("a\xA7"
                                       "b"),
              QString("a") + QChar(0xA7) + "b");
    EXPECT_EQ(ZevUtility::fromKeldText("a\xC2\xA7"
                                       "b"),
              QString("a") + QChar(0xA7) + "b");
    EXPECT_EQ(ZevUtility::fromKeldText("Zo\xC3\xAB \xE2\x82\xAC"), QString::fromUtf8("Zoë €"));
    EXPECT_EQ(ZevUtility::fromKeldText("\xA7\xA7"), QString(2, QChar(0xA7)));
    EXPECT_EQ(ZevUtility::fromKeldText(""), QString());
}

TEST(ZevUtilityWebLinks, PatternFindsWholeLinksAtTheirPositions)
{
    struct Case
    {
        QString text;
        std::vector<std::pair<qsizetype, QString>> links;
    };
    const Case cases[] = {
        {"see example.com/path?q=1&r=a|b now", {{4, "example.com/path?q=1&r=a|b"}}},
        {"HTTPS://www.example.org:8443 ok", {{0, "HTTPS://www.example.org:8443"}}},
        {"Ftp://user:secret@files.example.net/a.zip", {{0, "Ftp://user:secret@files.example.net/a.zip"}}},
        {"rtsp://cam.example.de:554/live", {{0, "rtsp://cam.example.de:554/live"}}},
        {"ip 192.168.1.20/status and 10.0.0.1", {{3, "192.168.1.20/status"}, {27, "10.0.0.1"}}},
        {"two: a.org, b.info.", {{5, "a.org"}, {12, "b.info"}}},
        {"idn example.xn--p1ai/x", {{4, "example.xn--p1ai/x"}}},
        {"host.invalidtld here", {}},
        {"EXAMPLE.COM in capitals", {}},
        {"mail.example.COM", {}},
        {"no links at all", {}},
        {"www.exa_mple.com", {{0, "www.exa_mple.com"}}},
    };
    const QRegularExpression& pattern = ZevUtility::getInstance()->webLinkPattern();
    ASSERT_TRUE(pattern.isValid()) << pattern.errorString().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::vector<std::pair<qsizetype, QString>> found;
        for (auto it = pattern.globalMatch(c.text); it.hasNext();) {
            const auto match = it.next();
            found.emplace_back(match.capturedStart(), match.captured());
        }
        EXPECT_EQ(found, c.links);
    }
    const QString& text = ZevUtility::getInstance()->webLinkPatternText();
    EXPECT_TRUE(text.startsWith("(((?:(?i:http|https|rtsp|ftp)://"));
    EXPECT_TRUE(text.contains("(?:(?:aaa|aarp|"));
}
