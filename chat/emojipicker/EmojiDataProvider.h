#pragma once
// The emoji picker's data: the module's data file read once per instance, in the constructor,
// kept grouped by category in file order. The picker's views declare their own instances.
//
// Threading: created, used and destroyed on the QML engine's thread (the main thread); no locks.
#include "emojipicker/Category.h"
#include "emojipicker/Emoji.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQmlIntegration>

class EmojiDataProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY keywordChanged)
    Q_PROPERTY(QList<Category> categories READ categories CONSTANT)

public:
    explicit EmojiDataProvider(QObject* aParent = nullptr);
    ~EmojiDataProvider() override;

    QString keyword() const { return mKeyword; }
    void setKeyword(const QString& aKeyword);
    QList<Category> categories() const;

    // The emojis of a category in file order; with a keyword only those of which a name holds
    // it, compared without regard to case. An unknown category gives an empty list.
    Q_INVOKABLE QList<Emoji> getEmojisByCategory(const QString& aCategory,
                                                 const QString& aKeyword = QString()) const;
    // The emoji of a category whose code is exactly aCodePage, or an empty emoji.
    Q_INVOKABLE Emoji getEmojiByCategoryAndCodePoint(const QString& aCategory,
                                                     const QString& aCodePage) const;

    // The resource the constructor reads.
    static QString dataFilePath();

signals:
    void keywordChanged();

private:
    QHash<QString, QList<Emoji>> mEmojis; // category id -> emojis; no entry for an empty category
    mutable QList<Category> mCategories;  // filled on the first read of categories
    QString mKeyword;
};
