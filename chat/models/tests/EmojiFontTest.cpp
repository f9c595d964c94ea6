// The font emoji are drawn with: the escaped text of a message puts each run of emoji inside a
// span of the colour emoji family, and a document laid out from it draws them with that font,
// a joined sequence as one picture.
#include "models/ZevUtility.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        mApplication = std::make_unique<QGuiApplication>(mArgc, mArgv);
    }
    void TearDown() override { mApplication.reset(); }

private:
    int mArgc = 1;
    char mName[16] = "emoji_font_test";
    char* mArgv[2] = {mName, nullptr};
    std::unique_ptr<QGuiApplication> mApplication;
};
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

struct Drawn
{
    QString family;
    int glyphs = 0;
};

// The font families of the glyph runs of the document, in order, with their glyph counts.
QList<Drawn> drawnRuns(const QString& aMarkup)
{
    QTextDocument document;
    document.setHtml(aMarkup);
    document.setTextWidth(2000);
    (void)document.size(); // lays the document out
    QList<Drawn> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            for (const QGlyphRun& run : layout->lineAt(i).glyphRuns())
                runs.append({run.rawFont().familyName(), int(run.glyphIndexes().size())});
        }
    }
    return runs;
}

TEST(EmojiFont, EmojiRunsAreWrappedInTheEmojiFamily)
{
    const QString open = QStringLiteral("<span style=\"font-family:'Noto Color Emoji'\">");
    const QString close = QStringLiteral("</span>");
    struct Case
    {
        const char* text;
        QString expected;
    };
    const Case cases[] = {
        {"plain & <b>", QStringLiteral("plain &amp; &lt;b&gt;")},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x89\xF0\x9F\x98\x8A", // three faces: one run
         open + QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x89\xF0\x9F\x98\x8A") + close},
        {"ok \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", // a thumb with its skin tone
         QStringLiteral("ok ") + open + QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD") + close +
             QStringLiteral("!")},
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", // woman, joiner, laptop
         open + QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB") + close},
        {"\xE2\x9D\xA4\xEF\xB8\x8F and \xE2\x9D\xA4", // a heart made a picture, a text heart
         open + QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F") + close + QString::fromUtf8(" and \xE2\x9D\xA4")},
        {"1\xEF\xB8\x8F\xE2\x83\xA3 but 1", // a keycap, a digit
         open + QString::fromUtf8("1\xEF\xB8\x8F\xE2\x83\xA3") + close + QStringLiteral(" but 1")},
        {"\xE2\x80\x94 \xE2\x82\xAC", QString::fromUtf8("\xE2\x80\x94 \xE2\x82\xAC")}, // dash, euro sign
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZevUtility::escapedForDisplay(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(EmojiFont, EmojiOnlyTextIsDrawnWithTheColourFontAJoinedSequenceAsOnePicture)
{
    if (!QFontDatabase::families().contains(ZevUtility::emojiFontFamily()))
        GTEST_SKIP() << "the colour emoji font is not installed (scripts/setup installs it)";
    // Three faces: every glyph from the colour font (the default family has outlines of them).
    const QList<Drawn> faces =
        drawnRuns(ZevUtility::escapedForDisplay(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x89\xF0\x9F\x98\x8A")));
    ASSERT_FALSE(faces.isEmpty());
    int glyphs = 0;
    for (const Drawn& run : faces) {
        EXPECT_EQ(run.family, ZevUtility::emojiFontFamily());
        glyphs += run.glyphs;
    }
    EXPECT_EQ(glyphs, 3);
    // Woman, joiner, laptop: one picture. A family of four with joiners: one picture.
    for (const char* sequence : {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
                                 "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
                                 "\xF0\x9F\x91\xA6"}) {
        const QList<Drawn> runs = drawnRuns(ZevUtility::escapedForDisplay(QString::fromUtf8(sequence)));
        ASSERT_EQ(runs.size(), 1) << sequence;
        EXPECT_EQ(runs[0].family, ZevUtility::emojiFontFamily()) << sequence;
        EXPECT_EQ(runs[0].glyphs, 1) << sequence;
    }
    // Text around the emoji keeps the default family.
    const QList<Drawn> mixed = drawnRuns(ZevUtility::escapedForDisplay(QString::fromUtf8("hi \xF0\x9F\x98\x80")));
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_NE(mixed[0].family, ZevUtility::emojiFontFamily());
    EXPECT_EQ(mixed[1].family, ZevUtility::emojiFontFamily());
}

} // namespace
