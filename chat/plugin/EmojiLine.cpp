#include "EmojiLine.h"

#include "models/ZevUtility.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextOption>
#include <QtQml>

#include <cmath>

namespace {
const QString ellipsis = QString(QChar(0x2026));
} // namespace

EmojiLine::EmojiLine(QQuickItem* aParent)
    : QQuickPaintedItem(aParent)
{
    setAntialiasing(true);
}

void EmojiLine::setText(const QString& aText)
{
    if (aText == mText)
        return;
    mText = aText;
    mLine = aText;
    for (QChar& character : mLine) {
        if (character == QLatin1Char('\n') || character == QLatin1Char('\r') || character == QChar::LineSeparator ||
            character == QChar::ParagraphSeparator)
            character = QLatin1Char(' ');
    }
    mHasEmoji = !ZevUtility::emojiRuns(mLine).isEmpty();
    mRightToLeft = mLine.isRightToLeft();
    emit textChanged();
    relayout();
}

void EmojiLine::setColor(const QColor& aColor)
{
    if (aColor == mColor)
        return;
    mColor = aColor;
    emit colorChanged();
    update();
}

void EmojiLine::setFont(const QFont& aFont)
{
    if (aFont == mFont)
        return;
    mFont = aFont;
    emit fontChanged();
    relayout();
}

void EmojiLine::setHorizontalAlignment(int aAlignment)
{
    if (aAlignment == mAlignment)
        return;
    mAlignment = aAlignment;
    emit horizontalAlignmentChanged();
    update();
}

qreal EmojiLine::layOut(const QString& aText)
{
    mLayout.clearLayout();
    mLayout.setText(aText);
    mLayout.setFont(mFont);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(mRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Glyphs from the line's left edge in either direction: paint() places the line.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    mLayout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat emoji;
    emoji.setFontFamilies(QStringList{ZevUtility::emojiFontFamily()});
    for (const ZevUtility::TextRun& run : ZevUtility::emojiRuns(aText))
        formats.append({static_cast<int>(run.start), static_cast<int>(run.length), emoji});
    mLayout.setFormats(formats);
    mLayout.beginLayout();
    QTextLine line = mLayout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    mLayout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0;
}

void EmojiLine::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    relayout();
}

void EmojiLine::relayout()
{
    // While the item is being made its text, font and width arrive one by one: each would shape
    // the line again (the colour emoji font decodes its glyph pictures on every shaping). It is
    // laid out once, when it is complete.
    if (!isComponentComplete())
        return;
    QString shown = mLine;
    const qreal available = width();
    if (layOut(mLine) > available && !mLine.isEmpty()) {
        // The ends of whole characters (a joined emoji, a letter with its marks) in the text.
        QList<int> cuts{0};
        for (int at = mLayout.nextCursorPosition(0); at < mLine.size() && at > cuts.last();
             at = mLayout.nextCursorPosition(at))
            cuts.append(at);
        // The longest start that fits with the ellipsis after it (the ellipsis alone if none),
        // always decided by laying the start out with the ellipsis. With no room at all no
        // start fits beside the ellipsis: nothing to try.
        qsizetype low = 0;
        qsizetype high = available > 0 ? cuts.size() - 1 : 0;
        qsizetype laidOut = -1; // the start mLayout holds
        const auto fits = [&](qsizetype aCut) {
            laidOut = aCut;
            return layOut(mLine.left(cuts[aCut]) + ellipsis) <= available;
        };
        if (high > 0) {
            // The whole line's glyph positions tell where the cut falls, near enough to be tried
            // first: each try shapes the line again. The guess is the last start whose place on
            // the whole line leaves room for the ellipsis.
            const QTextLine whole = mLayout.lineAt(0);
            const qreal origin = whole.cursorToX(0);
            const qreal ellipsisWidth = QFontMetricsF(mFont).horizontalAdvance(ellipsis);
            qsizetype guess = 0;
            while (guess + 1 <= high &&
                   std::abs(whole.cursorToX(cuts[guess + 1]) - origin) + ellipsisWidth <= available)
                ++guess;
            if (guess + 1 <= high) {
                if (fits(guess + 1))
                    low = guess + 1;
                else
                    high = guess;
            }
            if (low < high && guess > low) {
                if (fits(guess))
                    low = guess;
                else
                    high = guess - 1;
            }
        }
        while (low < high) {
            const qsizetype middle = (low + high + 1) / 2;
            if (fits(middle))
                low = middle;
            else
                high = middle - 1;
        }
        shown = mLine.left(cuts[low]) + ellipsis;
        if (laidOut != low)
            layOut(shown);
    }
    if (shown != mShown) {
        mShown = shown;
        emit shownTextChanged();
    }
    update();
}

qreal EmojiLine::shownWidth() const
{
    return mLayout.lineCount() > 0 ? mLayout.lineAt(0).naturalTextWidth() : 0;
}

QVariantList EmojiLine::glyphRuns() const
{
    QVariantList runs;
    for (const QGlyphRun& run : mLayout.glyphRuns()) {
        runs.append(QVariantMap{{QStringLiteral("family"), run.rawFont().familyName()},
                                {QStringLiteral("glyphs"), run.glyphIndexes().size()}});
    }
    return runs;
}

void EmojiLine::paint(QPainter* aPainter)
{
    if (mLayout.lineCount() == 0)
        return;
    const QTextLine line = mLayout.lineAt(0);
    // The letters keep the baseline of the item's own font, whatever the emoji font's ascent.
    const qreal y = QFontMetricsF(mFont).ascent() - line.ascent();
    const qreal room = width() - line.naturalTextWidth();
    const qreal x = -line.x() + ((mAlignment & Qt::AlignRight)     ? room
                                 : (mAlignment & Qt::AlignHCenter) ? room / 2
                                                                   : 0);
    aPainter->setPen(mColor);
    mLayout.draw(aPainter, QPointF(x, y));
}

void EmojiLine::registerType()
{
    static const bool registered = [] {
        qmlRegisterType<EmojiLine>("velkora.emojiLine", 1, 0, "EmojiLine");
        return true;
    }();
    Q_UNUSED(registered)
}

void EmojiLine::geometryChange(const QRectF& aNew, const QRectF& aOld)
{
    QQuickPaintedItem::geometryChange(aNew, aOld);
    // A whole line that fits keeps fitting in any width it fits in: no new shaping.
    const bool stillWhole = isComponentComplete() && mShown == mLine && mLayout.lineCount() > 0 &&
                            mLayout.lineAt(0).naturalTextWidth() <= aNew.width();
    if (aNew.width() != aOld.width() && !stillWhole)
        relayout();
    else if (aNew.size() != aOld.size())
        update();
}
