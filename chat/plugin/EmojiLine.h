#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QTextLayout>
#include <QVariantList>

// One line of plain text whose emoji runs are drawn with the colour emoji family, elided at its
// logical end with "…" when it is wider than the item. A Text item cannot do this: the interface
// font carries outline glyphs of the common emoji, so the font fallback never reaches the colour
// font, and rich text (where a span could name it) does not elide. The text is never read as
// markup. A right-to-left text (by its first strong character outside isolates) is laid out
// right to left.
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
    QString shownText() const { return mShown; }
    bool truncated() const { return mShown != mLine; }
    bool rightToLeft() const { return mRightToLeft; }
    // The width the drawn line takes.
    Q_INVOKABLE qreal shownWidth() const;
    // The glyph runs of the drawn line in visual order, each {family, glyphs}.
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
    void geometryChange(const QRectF& aNew, const QRectF& aOld) override;

private:
    // Lays aText out in mLayout on one line, its emoji runs in the emoji family; its width.
    qreal layOut(const QString& aText);
    // Chooses what is shown for the current text, font and width, and asks for a new picture.
    void relayout();

    QString mText;
    // The text on one line: its line breaks as spaces.
    QString mLine;
    QString mShown;
    QColor mColor;
    QFont mFont;
    int mAlignment = Qt::AlignLeft;
    bool mHasEmoji = false;
    bool mRightToLeft = false;
    QTextLayout mLayout;
};
