// The emoji line draws its emoji from pictures made once and lays them out by a stand-in of the
// same advance: what it draws and how wide it is must be what the fonts themselves give for the
// same text laid out with its emoji runs in the colour emoji family.
#include "plugin/EmojiLine.h"

#include "models/ZevUtility.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString ellipsis = QString(QChar(0x2026));

struct Drawn
{
    QImage image;
    qreal width = 0;
};

QImage emptyPicture(QSize aSize, qreal aScale)
{
    QImage image(QSize(std::ceil(aSize.width() * aScale), std::ceil(aSize.height() * aScale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// aText as the fonts draw it: one line, the emoji runs in the emoji family, the letters' baseline
// at the font's ascent, placed by the alignment.
Drawn drawnByTheFonts(const QString& aText, const QFont& aFont, const QColor& aColor, QSize aSize,
                      bool aRightToLeft, int aAlignment, qreal aScale)
{
    QTextLayout layout(aText, aFont);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(aRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    QTextCharFormat emoji;
    emoji.setFontFamilies(QStringList{ZevUtility::emojiFontFamily()});
    QList<QTextLayout::FormatRange> formats;
    for (const ZevUtility::TextRun& run : ZevUtility::emojiRuns(aText))
        formats.append({static_cast<int>(run.start), static_cast<int>(run.length), emoji});
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    Drawn drawn{emptyPicture(aSize, aScale), line.naturalTextWidth()};
    const qreal room = aSize.width() - line.naturalTextWidth();
    const qreal x = -line.x() + ((aAlignment & Qt::AlignRight) ? room : 0);
    QPainter painter(&drawn.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(aScale, aScale);
    painter.setPen(aColor);
    layout.draw(&painter, QPointF(x, QFontMetricsF(aFont).ascent() - line.ascent()));
    return drawn;
}

Drawn drawnByTheLine(EmojiLine& aLine, qreal aScale)
{
    Drawn drawn{emptyPicture(aLine.size().toSize(), aScale), aLine.shownWidth()};
    QPainter painter(&drawn.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(aScale, aScale);
    aLine.paint(&painter);
    return drawn;
}

// Pixels whose channels differ by more than aTolerance.
int differingPixels(const QImage& aOne, const QImage& aOther, int aTolerance)
{
    int count = 0;
    for (int y = 0; y < aOne.height(); ++y) {
        for (int x = 0; x < aOne.width(); ++x) {
            const QColor one = aOne.pixelColor(x, y);
            const QColor other = aOther.pixelColor(x, y);
            if (std::abs(one.red() - other.red()) > aTolerance ||
                std::abs(one.green() - other.green()) > aTolerance ||
                std::abs(one.blue() - other.blue()) > aTolerance)
                ++count;
        }
    }
    return count;
}

int colourPixels(const QImage& aImage)
{
    int count = 0;
    for (int y = 0; y < aImage.height(); ++y) {
        for (int x = 0; x < aImage.width(); ++x) {
            const QColor c = aImage.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                ++count;
        }
    }
    return count;
}

TEST(EmojiLineTest, DrawsAndMeasuresTheLineAsTheFontsDo)
{
    const QString rtl = QStringLiteral(
        "\u05e9\u05dc\u05d5\u05dd \U0001F600 \u05e2\u05d5\u05dc\u05dd \u05e2\u05d5\u05dc\u05dd");
    const struct
    {
        const char* tag;
        QString text;
        qreal width;
        qreal pixelSize;
        bool italic;
        qreal scale;
    } cases[] = {
        {"letters and emoji", QStringLiteral("hi \U0001F600\U0001F609\U0001F60A 1"), 300, 14, false, 1},
        {"joined sequence, skin tone, flag, keycap",
         QStringLiteral("\U0001F469\u200d\U0001F4BB ok \U0001F44D\U0001F3FD \U0001F1EB\U0001F1F7 "
                        "1\uFE0F\u20E3 \u2764\uFE0F"),
         300, 14, false, 1},
        {"emoji first, italic, odd size", QStringLiteral("\U0001F600ab\U0001F609 cd"), 300, 13, true, 1},
        {"elided after an emoji",
         QStringLiteral("\U0001F600 ") + QStringLiteral("a long line of words ").repeated(10), 150, 14, false,
         1},
        {"elided among emoji", QStringLiteral("ab ") + QStringLiteral("\U0001F600\U0001F609").repeated(20),
         120, 14, false, 1},
        // Many characters that take no room of their own: the cut lies further in than the
        // room's width in average characters.
        {"elided among combining marks",
         QStringLiteral("\U0001F600 ") + QStringLiteral("e\u0301\u0302\u0303\u0304").repeated(40), 150, 14,
         false, 1},
        {"right to left", rtl, 300, 14, false, 1},
        {"right to left, elided", rtl + rtl + rtl, 120, 14, false, 1},
        {"twice the scale", QStringLiteral("hi \U0001F600 \U0001F44D\U0001F3FD yes"), 300, 14, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        QFont font;
        font.setPixelSize(c.pixelSize);
        font.setItalic(c.italic);
        EmojiLine line;
        line.setFont(font);
        line.setColor(Qt::darkGray);
        line.setText(c.text);
        line.setSize(QSizeF(c.width, std::ceil(QFontMetricsF(font).height())));
        line.setHorizontalAlignment(line.rightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
        ASSERT_TRUE(line.hasEmoji());
        const bool elided = c.width < 200;
        EXPECT_EQ(line.truncated(), elided);
        if (elided) {
            EXPECT_TRUE(line.shownText().endsWith(ellipsis));
            EXPECT_TRUE(c.text.startsWith(line.shownText().chopped(1)));
            EXPECT_LE(line.shownWidth(), c.width);
        } else {
            EXPECT_EQ(line.shownText(), c.text);
        }
        const Drawn ours = drawnByTheLine(line, c.scale);
        const Drawn fonts = drawnByTheFonts(line.shownText(), font, Qt::darkGray, line.size().toSize(),
                                            line.rightToLeft(), line.horizontalAlignment(), c.scale);
        EXPECT_DOUBLE_EQ(ours.width, fonts.width);
        EXPECT_GT(colourPixels(fonts.image), 20) << "the fonts draw the emoji in colour";
        EXPECT_EQ(differingPixels(ours.image, fonts.image, 0), 0);
        // The longest start that fits: one character more would not.
        if (elided) {
            const QString shown = line.shownText().chopped(1);
            QTextBoundaryFinder next(QTextBoundaryFinder::Grapheme, c.text);
            next.setPosition(shown.size());
            const QString longer = c.text.left(next.toNextBoundary()) + ellipsis;
            EXPECT_GT(drawnByTheFonts(longer, font, Qt::darkGray, line.size().toSize(), line.rightToLeft(),
                                      line.horizontalAlignment(), 1)
                          .width,
                      c.width);
        }
    }
}

TEST(EmojiLineTest, AFontChangeMeasuresTheEmojiAgain)
{
    QFont font;
    font.setPixelSize(14);
    EmojiLine line;
    line.setFont(font);
    line.setText(QStringLiteral("a \U0001F600 b"));
    line.setSize(QSizeF(300, 30));
    const qreal small = line.shownWidth();
    font.setPixelSize(28);
    line.setFont(font);
    const Drawn fonts =
        drawnByTheFonts(line.text(), font, Qt::black, QSize(300, 30), false, Qt::AlignLeft, 1);
    EXPECT_DOUBLE_EQ(line.shownWidth(), fonts.width);
    EXPECT_GT(line.shownWidth(), small * 1.5);
}

// A line stands where a Text stood: its implicit height is the height of the same text's line as
// the fonts lay it out (the emoji through the fonts' fallback), whatever the emoji and the font.
TEST(EmojiLineTest, IsAsTallAsTheFontsLine)
{
    struct Case
    {
        const char* text;
        int pixelSize;
        bool bold;
    };
    const Case cases[] = {
        {"\U0001F4CC Position", 14, true},
        {"Letters only", 14, false},
        {"\U0001F600\U0001F44D\U0001F3FD", 9, false},
        {"a \U0001F469\u200D\U0001F469\u200D\U0001F467 b \U0001F1EE\U0001F1F9", 31, true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QFont font;
        font.setPixelSize(c.pixelSize);
        font.setBold(c.bold);
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine fontsLine = layout.createLine();
        fontsLine.setLineWidth(1e6);
        layout.endLayout();
        EmojiLine line;
        line.setText(text);
        line.setFont(font);
        EXPECT_DOUBLE_EQ(line.implicitHeight(), fontsLine.height()) << c.text;
        // The height follows the font.
        font.setPixelSize(c.pixelSize * 2);
        line.setFont(font);
        EXPECT_GT(line.implicitHeight(), fontsLine.height() * 1.5) << c.text;
    }
}

} // namespace
