#pragma once
// Widths of short one-line texts, as a TextMetrics of the same font gives them (advanceWidth),
// for the message rows: every received bubble makes room for its sender's name, and a chat has
// few senders, so the width is measured once per name and font instead of by a metrics object
// in every row. The widths are forgotten when the application's font changes.
//
// Threading: main thread only (fonts are GUI objects); one instance, a QML singleton.
#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>

class TextWidths : public QObject
{
    Q_OBJECT

public:
    static TextWidths* getInstance();

    // The advance of aText in the font a TextMetrics starts from, at aPixelSize pixels, bold or not.
    Q_INVOKABLE qreal advance(const QString& aText, int aPixelSize, bool aBold);

private:
    explicit TextWidths(QObject* aParent = nullptr);

    struct Key
    {
        QString text;
        int pixelSize;
        bool bold;
        bool operator==(const Key& aOther) const = default;
    };
    friend size_t qHash(const Key& aKey, size_t aSeed) noexcept
    {
        return qHashMulti(aSeed, aKey.text, aKey.pixelSize, aKey.bold);
    }

    QHash<Key, qreal> mWidths;
    // The application's font the widths were measured under.
    QFont mApplicationFont;
};
