#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QVariantList>

// One line of plain text whose emoji runs are drawn with the colour emoji family, elided at its
// logical end with "…" when it is wider than the item. A Text item cannot do this: the interface
// font carries outline glyphs of the common emoji, so the font fallback never reaches the colour
// font, and rich text (where a span could name it) does not elide. The text is never read as
// markup. A right-to-left text (by its first strong character outside isolates) is laid out
// right to left.
//
// Qt's FreeType engine decodes a colour glyph's picture again each time the glyph is shaped or
// drawn. Each emoji is therefore shaped and drawn into pictures once per font (and scale), kept
// in a cache shared by the lines, and the line is laid out with a hidden stand-in character of
// the emoji's advance and direction class in its place; the pictures are drawn where the
// stand-ins fall.
//
// Its implicit height is that of a Text's line with the same text and font; a line of emoji
// alone is as wide as their advances.
class EmojiLine : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // Where the line is drawn: Qt.AlignLeft, Qt.AlignHCenter or Qt.AlignRight (a Text's
    // effectiveHorizontalAlignment).
    Q_PROPERTY(int horizontalAlignment READ horizontalAlignment WRITE setHorizontalAlignment NOTIFY
                   horizontalAlignmentChanged)
    // Whether the text holds emoji at all (a line without them is left to a Text).
    Q_PROPERTY(bool hasEmoji READ hasEmoji NOTIFY textChanged)
    // What is drawn: the text, or its start with "…" after it.
    Q_PROPERTY(QString shownText READ shownText NOTIFY shownTextChanged)
    Q_PROPERTY(bool truncated READ truncated NOTIFY shownTextChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY textChanged)
    // The font without the fonts' fallback: for a Text that keeps this line's text and place
    // under it, hidden, so that it shapes no emoji in the colour font.
    Q_PROPERTY(QFont fontWithoutFallback READ fontWithoutFallback NOTIFY fontChanged)

public:
    explicit EmojiLine(QQuickItem* aParent = nullptr);

    QString text() const { return mText; }
    void setText(const QString& aText);
    QColor color() const { return mColor; }
    void setColor(const QColor& aColor);
    QFont font() const { return mFont; }
    void setFont(const QFont& aFont);
    int horizontalAlignment() const { return mAlignment; }
    void setHorizontalAlignment(int aAlignment);
    bool hasEmoji() const { return mHasEmoji; }
    QString shownText() const
    {
        ensureLaidOut();
        return mShown;
    }
    bool truncated() const
    {
        ensureLaidOut();
        return mShown != mLine;
    }
    bool rightToLeft() const { return mRightToLeft; }
    QFont fontWithoutFallback() const;
    // The width the drawn line takes.
    Q_INVOKABLE qreal shownWidth() const;
    // The glyph runs of the drawn line, each {family, glyphs}: the letters' runs in visual order,
    // then those of each emoji in logical order.
    Q_INVOKABLE QVariantList glyphRuns() const;

    void paint(QPainter* aPainter) override;

    // Makes the type known to QML as velkora.emojiLine 1.0 EmojiLine (once).
    static void registerType();

signals:
    void textChanged();
    void colorChanged();
    void fontChanged();
    void horizontalAlignmentChanged();
    void shownTextChanged();

protected:
    void componentComplete() override;
    void updatePolish() override;
    void itemChange(ItemChange aChange, const ItemChangeData& aData) override;
    void geometryChange(const QRectF& aNew, const QRectF& aOld) override;

private:
    // An emoji of the line: where its stand-in is in mShaped, and where it is in mLine.
    struct Emoji
    {
        qsizetype at;
        qsizetype start;
        qsizetype length;
        // The stand-in's: its spacing makes up the emoji's advance, and it is not drawn.
        QTextCharFormat format;
    };

    // Lays the first aEnd characters of mShaped out in mLayout on one line, with "…" after them
    // if aEllipsis; its width.
    qreal layOut(qsizetype aEnd, bool aEllipsis);
    // The text, font or width changed: what is shown is chosen again when next needed.
    void relayout();
    // Chooses what is shown for the current text, font and width.
    void layOutNow();
    void ensureLaidOut() const;
    void updateImplicitSize();

    QString mText;
    // The text on one line: its line breaks as spaces.
    QString mLine;
    // mLine with each emoji replaced by its stand-in, and its emoji in order.
    QString mShaped;
    QList<Emoji> mEmoji;
    // How many characters of mShaped mLayout holds.
    qsizetype mLaidOut = 0;
    // Whether the text, font or width changed since the line was laid out.
    bool mDirty = false;
    QString mShown;
    QColor mColor;
    QFont mFont;
    // The font's own extent above and below the baseline, for the implicit height.
    bool mFontMeasured = false;
    qreal mFontAscent = 0;
    qreal mFontDescent = 0;
    int mAlignment = Qt::AlignLeft;
    bool mHasEmoji = false;
    bool mRightToLeft = false;
    QTextLayout mLayout;
};
