#include "EmojiLine.h"

#include "models/ZevUtility.h"

#include <QCache>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <QtQml>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
const QString ellipsis = QString(QChar(0x2026));

// An emoji as the emoji font shapes it in one font: its advance and glyphs, and the glyphs'
// pictures at the scales drawn so far.
struct EmojiShape
{
    struct Glyph
    {
        QRawFont font;
        quint32 index;
        // From the emoji's start on the baseline.
        QPointF position;
    };
    struct Picture
    {
        qreal scaleX;
        qreal scaleY;
        // Per glyph: its picture, and where the picture's corner is from the glyph's origin (in
        // device pixels).
        QList<QImage> images;
        QList<QPoint> corners;
    };
    qreal advance = 0;
    // The line's extent above and below the baseline in the emoji font.
    qreal ascent = 0;
    qreal descent = 0;
    QList<Glyph> glyphs;
    QList<Picture> pictures;
};

// Distinct emoji of the lines shown, per font: bounded, as peers choose the sequences. Used from
// the GUI thread and from paint(), which the scene graph calls while the GUI thread waits.
QCache<QString, EmojiShape>& emojiShapes()
{
    static QCache<QString, EmojiShape> cache(4096);
    return cache;
}

QTextCharFormat emojiFormat()
{
    QTextCharFormat emoji;
    emoji.setFontFamilies(QStringList{ZevUtility::emojiFontFamily()});
    return emoji;
}

// The one-line layout of aText in aFont with aFormats: no wrapping, glyphs from the left edge
// whatever the direction.
void layOutLine(QTextLayout& aLayout, const QString& aText, const QFont& aFont, bool aRightToLeft,
                const QList<QTextLayout::FormatRange>& aFormats)
{
    aLayout.clearLayout();
    aLayout.setText(aText);
    aLayout.setFont(aFont);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(aRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Glyphs from the line's left edge in either direction: paint() places the line.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    aLayout.setTextOption(option);
    aLayout.setFormats(aFormats);
    aLayout.beginLayout();
    QTextLine line = aLayout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    aLayout.endLayout();
}

// The emoji aCluster shaped in aFont's emoji family (as a run of the line would be), from the
// cache.
EmojiShape* emojiShape(const QString& aCluster, const QFont& aFont)
{
    const QString key = aFont.key() + QLatin1Char('|') + aFont.families().join(QLatin1Char(',')) +
                        QLatin1Char('|') + QString::number(aFont.letterSpacing()) + QLatin1Char('|') +
                        aCluster;
    if (EmojiShape* shape = emojiShapes().object(key))
        return shape;
    auto shape = std::make_unique<EmojiShape>();
    QTextLayout layout;
    layOutLine(layout, aCluster, aFont, false, {{0, static_cast<int>(aCluster.size()), emojiFormat()}});
    if (layout.lineCount() > 0) {
        const QTextLine line = layout.lineAt(0);
        shape->advance = line.naturalTextWidth();
        shape->ascent = line.ascent();
        shape->descent = line.descent();
        const QPointF origin(line.x(), line.y() + line.ascent());
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype glyph = 0; glyph < indexes.size(); ++glyph)
                shape->glyphs.append({run.rawFont(), indexes[glyph], positions[glyph] - origin});
        }
    }
    EmojiShape* kept = shape.get();
    if (!emojiShapes().insert(key, shape.release()))
        return nullptr;
    return kept;
}

// The stand-in laid out in an emoji's place: a character of the same direction class (emoji are
// mostly neutral, flags left to right, keycaps digits or their signs), hidden when drawn.
QChar standIn(char32_t aFirst)
{
    switch (QChar::direction(aFirst)) {
    case QChar::DirL:
        return QLatin1Char('x');
    case QChar::DirEN:
        return QLatin1Char('0');
    case QChar::DirET:
        return QLatin1Char('#');
    default:
        return QLatin1Char('*');
    }
}

// The advance of aStandIn in aFont, without the font's letter spacing (the stand-in's own
// spacing makes up the emoji's advance).
qreal standInAdvance(QChar aStandIn, const QFont& aFont)
{
    static QHash<QString, qreal> advances;
    QFont font = aFont;
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QString key = font.key() + QLatin1Char('|') + font.families().join(QLatin1Char(',')) + aStandIn;
    const auto known = advances.constFind(key);
    if (known != advances.constEnd())
        return *known;
    QTextLayout layout;
    layOutLine(layout, QString(aStandIn), font, false, {});
    const qreal advance = layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
    advances.insert(key, advance);
    return advance;
}

// The glyph's picture at the scale, drawn once by the font: a transparent picture with the glyph
// drawn at a whole device pixel.
void drawPicture(EmojiShape::Picture& aPicture, const EmojiShape::Glyph& aGlyph)
{
    const QTransform scale = QTransform::fromScale(aPicture.scaleX, aPicture.scaleY);
    const QRect box =
        scale.mapRect(aGlyph.font.boundingRect(aGlyph.index)).toAlignedRect().adjusted(-2, -2, 2, 2);
    QImage image(box.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(scale * QTransform::fromTranslate(-box.x(), -box.y()));
        QGlyphRun run;
        run.setRawFont(aGlyph.font);
        run.setGlyphIndexes({aGlyph.index});
        run.setPositions({QPointF()});
        painter.drawGlyphRun(QPointF(), run);
    }
    aPicture.images.append(image);
    aPicture.corners.append(box.topLeft());
}

const EmojiShape::Picture& pictureAt(EmojiShape& aShape, qreal aScaleX, qreal aScaleY)
{
    for (const EmojiShape::Picture& picture : aShape.pictures) {
        if (picture.scaleX == aScaleX && picture.scaleY == aScaleY)
            return picture;
    }
    EmojiShape::Picture picture{aScaleX, aScaleY, {}, {}};
    for (const EmojiShape::Glyph& glyph : aShape.glyphs)
        drawPicture(picture, glyph);
    aShape.pictures.append(picture);
    return aShape.pictures.last();
}
} // namespace

EmojiLine::EmojiLine(QQuickItem* aParent) : QQuickPaintedItem(aParent)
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
        if (character == QLatin1Char('\n') || character == QLatin1Char('\r') ||
            character == QChar::LineSeparator || character == QChar::ParagraphSeparator)
            character = QLatin1Char(' ');
    }
    const QList<ZevUtility::TextRun> runs = ZevUtility::emojiRuns(mLine);
    mHasEmoji = !runs.isEmpty();
    mRightToLeft = mLine.isRightToLeft();
    mShaped.clear();
    mEmoji.clear();
    qsizetype at = 0;
    for (const ZevUtility::TextRun& run : runs) {
        mShaped.append(QStringView(mLine).mid(at, run.start - at));
        // Each emoji of the run (a joined sequence, a flag) is one character of the line.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                                   QStringView(mLine).mid(run.start, run.length));
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
            const QStringView emoji = QStringView(mLine).mid(run.start + start, end - start);
            mEmoji.append({mShaped.size(), run.start + start, end - start, {}});
            mShaped.append(standIn(emoji.toUcs4().value(0)));
            start = end;
        }
        at = run.start + run.length;
    }
    mShaped.append(QStringView(mLine).mid(at));
    emit textChanged();
    updateImplicitSize();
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
    mFontMeasured = false;
    updateImplicitSize();
    relayout();
}

void EmojiLine::updateImplicitSize()
{
    // As a Text's line: as tall as the tallest of its fonts above and below the baseline, in whole
    // pixels. The emoji are shaped once per font, from the cache; not before the item's text and
    // font have all arrived.
    if (!isComponentComplete())
        return;
    // The font's own extent, measured once per font (a row's text changes more often).
    if (!mFontMeasured) {
        const QFontMetricsF metrics(mFont);
        mFontAscent = metrics.ascent();
        mFontDescent = metrics.descent();
        mFontMeasured = true;
    }
    qreal ascent = mFontAscent;
    qreal descent = mFontDescent;
    qreal advances = 0;
    for (const Emoji& emoji : std::as_const(mEmoji)) {
        if (const EmojiShape* shape = emojiShape(mLine.mid(emoji.start, emoji.length), mFont)) {
            ascent = std::max(ascent, shape->ascent);
            descent = std::max(descent, shape->descent);
            advances += shape->advance;
        }
    }
    setImplicitHeight(std::ceil(ascent + descent));
    // A line of emoji alone is as wide as their advances (a line with letters would have to be
    // shaped for it, and is given its width).
    if (mEmoji.size() == mShaped.size())
        setImplicitWidth(advances);
}

void EmojiLine::setHorizontalAlignment(int aAlignment)
{
    if (aAlignment == mAlignment)
        return;
    mAlignment = aAlignment;
    emit horizontalAlignmentChanged();
    update();
}

QFont EmojiLine::fontWithoutFallback() const
{
    QFont font = mFont;
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    return font;
}

qreal EmojiLine::layOut(qsizetype aEnd, bool aEllipsis)
{
    QList<QTextLayout::FormatRange> formats;
    for (const Emoji& emoji : mEmoji) {
        if (emoji.at >= aEnd)
            break;
        formats.append({static_cast<int>(emoji.at), 1, emoji.format});
    }
    layOutLine(mLayout, aEllipsis ? mShaped.left(aEnd) + ellipsis : mShaped.left(aEnd), mFont, mRightToLeft,
               formats);
    mLaidOut = aEnd;
    return mLayout.lineCount() > 0 ? mLayout.lineAt(0).naturalTextWidth() : 0;
}

void EmojiLine::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    updateImplicitSize();
    relayout();
}

void EmojiLine::relayout()
{
    // While the item is being made its text, font and width arrive one by one, and a list's row
    // changes its width more than once before it is drawn: the line is laid out when it is next
    // polished (only if shown), or at once when what it shows is read.
    if (!isComponentComplete())
        return;
    mDirty = true;
    emit shownTextChanged();
    if (isVisible())
        polish();
}

void EmojiLine::updatePolish()
{
    if (mDirty) {
        layOutNow();
        update();
    }
}

void EmojiLine::itemChange(ItemChange aChange, const ItemChangeData& aData)
{
    QQuickPaintedItem::itemChange(aChange, aData);
    if (aChange == ItemVisibleHasChanged && aData.boolValue) {
        if (mDirty)
            polish();
        update();
    }
}

void EmojiLine::ensureLaidOut() const
{
    if (mDirty)
        const_cast<EmojiLine*>(this)->layOutNow();
}

void EmojiLine::layOutNow()
{
    mDirty = false;
    // Each emoji's stand-in takes the emoji's advance in this font.
    for (Emoji& emoji : mEmoji) {
        const EmojiShape* shape = emojiShape(mLine.mid(emoji.start, emoji.length), mFont);
        emoji.format = QTextCharFormat();
        emoji.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        emoji.format.setFontLetterSpacing((shape ? shape->advance : 0) -
                                          standInAdvance(mShaped.at(emoji.at), mFont));
        emoji.format.setForeground(Qt::transparent);
    }
    // Where a cut of mShaped falls in mLine.
    const auto lineAt = [this](qsizetype aCut) {
        qsizetype at = aCut;
        for (const Emoji& emoji : mEmoji) {
            if (emoji.at >= aCut)
                break;
            at += emoji.length - 1;
        }
        return at;
    };
    QString shown = mLine;
    const qreal available = width();
    // A line far longer than the room (a long message in a preview) is shaped only as far as it
    // could be shown: a start already wider than the room is cut where the whole line would be,
    // and shaping the rest, and finding its characters' places, would be thrown away.
    qsizetype end = mShaped.size();
    const qreal averageAdvance = QFontMetricsF(mFont).averageCharWidth();
    const qsizetype reach = averageAdvance > 0 && available < 1e6
                                ? static_cast<qsizetype>(2 * std::max(available, 0.0) / averageAdvance) + 8
                                : end;
    bool tooWide = false;
    if (reach < end && layOut(reach, false) > available) {
        end = reach;
        tooWide = true;
    } else {
        tooWide = layOut(end, false) > available;
    }
    if (tooWide && end > 0) {
        // The ends of whole characters (an emoji, a letter with its marks) in what was shaped.
        QList<int> cuts{0};
        for (int at = mLayout.nextCursorPosition(0); at < end && at > cuts.last();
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
            return layOut(cuts[aCut], true) <= available;
        };
        if (high > 0) {
            // The shaped line's glyph positions tell where the cut falls, near enough to be tried
            // first: each try shapes the line again. The guess is the last start whose place on
            // that line leaves room for the ellipsis.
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
        shown = mLine.left(lineAt(cuts[low])) + ellipsis;
        if (laidOut != low)
            layOut(cuts[low], true);
    }
    mShown = shown;
}

qreal EmojiLine::shownWidth() const
{
    ensureLaidOut();
    return mLayout.lineCount() > 0 ? mLayout.lineAt(0).naturalTextWidth() : 0;
}

QVariantList EmojiLine::glyphRuns() const
{
    ensureLaidOut();
    QVariantList runs;
    const auto addRun = [&runs](const QString& aFamily, qsizetype aGlyphs) {
        runs.append(QVariantMap{{QStringLiteral("family"), aFamily}, {QStringLiteral("glyphs"), aGlyphs}});
    };
    // The letters between the stand-ins (the ellipsis after the last).
    const qsizetype end = mLayout.text().size();
    qsizetype from = 0;
    QList<QGlyphRun> letters;
    for (const Emoji& emoji : mEmoji) {
        if (emoji.at >= mLaidOut)
            break;
        if (emoji.at > from)
            letters.append(mLayout.glyphRuns(static_cast<int>(from), static_cast<int>(emoji.at - from)));
        from = emoji.at + 1;
    }
    if (end > from)
        letters.append(mLayout.glyphRuns(static_cast<int>(from), static_cast<int>(end - from)));
    for (const QGlyphRun& run : letters)
        addRun(run.rawFont().familyName(), run.glyphIndexes().size());
    for (const Emoji& emoji : mEmoji) {
        if (emoji.at >= mLaidOut)
            break;
        if (const EmojiShape* shape = emojiShape(mLine.mid(emoji.start, emoji.length), mFont)) {
            for (const EmojiShape::Glyph& glyph : shape->glyphs)
                addRun(glyph.font.familyName(), 1);
        }
    }
    return runs;
}

void EmojiLine::paint(QPainter* aPainter)
{
    // A hidden line (a preview without emoji) is neither laid out nor drawn: it is drawn anew
    // when shown.
    if (!isVisible())
        return;
    // Laid out when polished; an item drawn without (a picture of it made directly) now.
    ensureLaidOut();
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
    // The emoji where their stand-ins are, as the font draws them: each glyph's picture at the
    // whole device pixel the glyph's origin falls in.
    const QTransform device = aPainter->combinedTransform();
    const bool scaledOnly = device.type() <= QTransform::TxScale;
    const QPointF baseline(x, y + line.y() + line.ascent());
    aPainter->save();
    if (scaledOnly)
        aPainter->resetTransform();
    for (const Emoji& emoji : mEmoji) {
        if (emoji.at >= mLaidOut)
            break;
        EmojiShape* shape = emojiShape(mLine.mid(emoji.start, emoji.length), mFont);
        if (!shape)
            continue;
        const qreal left = std::min(line.cursorToX(static_cast<int>(emoji.at)),
                                    line.cursorToX(static_cast<int>(emoji.at + 1)));
        const QPointF origin = baseline + QPointF(left, 0);
        if (!scaledOnly) {
            for (const EmojiShape::Glyph& glyph : shape->glyphs) {
                QGlyphRun run;
                run.setRawFont(glyph.font);
                run.setGlyphIndexes({glyph.index});
                run.setPositions({glyph.position});
                aPainter->drawGlyphRun(origin, run);
            }
            continue;
        }
        const EmojiShape::Picture& picture = pictureAt(*shape, device.m11(), device.m22());
        for (qsizetype glyph = 0; glyph < shape->glyphs.size(); ++glyph) {
            const QPointF at = device.map(origin + shape->glyphs[glyph].position);
            aPainter->drawImage(
                QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y()))) +
                    picture.corners[glyph],
                picture.images[glyph]);
        }
    }
    aPainter->restore();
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
    const bool stillWhole = isComponentComplete() && !mDirty && mShown == mLine && mLayout.lineCount() > 0 &&
                            mLayout.lineAt(0).naturalTextWidth() <= aNew.width();
    if (aNew.width() != aOld.width() && !stillWhole)
        relayout();
    else if (aNew.size() != aOld.size())
        update();
}
