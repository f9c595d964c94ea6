#include "emojipicker/EmojiDataProvider.h"

#include "emojipicker/EmojiData.h"

#include <QFile>
#include <QtGlobal>

#include <array>
#include <utility>

namespace {

// The titles of the picker's categories, in the display order of emojidata::categoryIds: the
// order of the categories property. A constant table, ready before any provider exists.
constexpr std::array<QLatin1StringView, 8> categoryTitles{{
    QLatin1StringView("Smileys & People"),
    QLatin1StringView("Animals & Nature"),
    QLatin1StringView("Food & Drink"),
    QLatin1StringView("Travel & Places"),
    QLatin1StringView("Activities"),
    QLatin1StringView("Objects"),
    QLatin1StringView("Symbols"),
    QLatin1StringView("Flags"),
}};

// The data file's bytes: the resource mapped in place where it is stored uncompressed (as the
// build stores it), otherwise read into memory.
QByteArray contents(QFile& aFile)
{
    if (uchar* mapped = aFile.map(0, aFile.size()))
        return QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), aFile.size());
    return aFile.readAll();
}

} // namespace

QString EmojiDataProvider::dataFilePath()
{
    return QStringLiteral(":/pavokit/EmojiPicker/data/emojis.json");
}

EmojiDataProvider::EmojiDataProvider(QObject* aParent) : QObject(aParent)
{
    QFile file(dataFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qErrnoWarning("Unable to read");
        return;
    }
    mEmojis = emojidata::read(contents(file));
    file.close();
}

EmojiDataProvider::~EmojiDataProvider() = default;

void EmojiDataProvider::setKeyword(const QString& aKeyword)
{
    if (aKeyword == mKeyword)
        return;
    mKeyword = aKeyword;
    emit keywordChanged();
}

QList<Category> EmojiDataProvider::categories() const
{
    if (mCategories.isEmpty()) {
        for (size_t i = 0; i < categoryTitles.size(); ++i)
            mCategories.append(Category(QString(emojidata::categoryIds[i]), QString(categoryTitles[i])));
    }
    return mCategories;
}

QList<Emoji> EmojiDataProvider::getEmojisByCategory(const QString& aCategory, const QString& aKeyword) const
{
    const QList<Emoji> all = mEmojis.value(aCategory);
    // The stored list itself, shared: an empty keyword copies no element.
    if (aKeyword.isEmpty())
        return all;
    QList<Emoji> matches;
    for (const Emoji& emoji : all) {
        for (const QString& name : emoji.n()) {
            if (name.contains(aKeyword, Qt::CaseInsensitive)) {
                matches.append(emoji);
                break;
            }
        }
    }
    return matches;
}

Emoji EmojiDataProvider::getEmojiByCategoryAndCodePoint(const QString& aCategory,
                                                        const QString& aCodePage) const
{
    const auto found = mEmojis.constFind(aCategory);
    if (found != mEmojis.cend()) {
        for (const Emoji& emoji : *found) {
            if (emoji.u() == aCodePage)
                return emoji;
        }
    }
    return Emoji();
}
