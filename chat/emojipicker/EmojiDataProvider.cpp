#include "emojipicker/EmojiDataProvider.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtGlobal>

#include <array>
#include <utility>

namespace {

struct CategoryRow
{
    QLatin1StringView id;
    QLatin1StringView title;
};

// The picker's categories in display order: the order the data file is read in and the order
// of the categories property. A constant table, ready before any provider exists.
constexpr std::array<CategoryRow, 8> categoryTable{{
    {QLatin1StringView("smileys_people"), QLatin1StringView("Smileys & People")},
    {QLatin1StringView("animals_nature"), QLatin1StringView("Animals & Nature")},
    {QLatin1StringView("food_drink"), QLatin1StringView("Food & Drink")},
    {QLatin1StringView("travel_places"), QLatin1StringView("Travel & Places")},
    {QLatin1StringView("activities"), QLatin1StringView("Activities")},
    {QLatin1StringView("objects"), QLatin1StringView("Objects")},
    {QLatin1StringView("symbols"), QLatin1StringView("Symbols")},
    {QLatin1StringView("flags"), QLatin1StringView("Flags")},
}};

// The walk reads the parsed document in place, through references into it: a value copied out
// of a container makes a container of its own for every string, which costs more than the
// parse itself.

// A list field: every element as text (a non-string element gives an empty text); a value that
// is no array gives an empty list.
QStringList textList(QJsonValueConstRef aValue)
{
    QStringList texts;
    if (!aValue.isArray())
        return texts;
    const QJsonArray array = aValue.toArray();
    texts.reserve(array.size());
    for (auto it = array.constBegin(); it != array.constEnd(); ++it)
        texts.append((*it).toString());
    return texts;
}

// The fields of an emoji object, read in place. Once every key of the object has been found
// no further one is looked up (most emojis have no variants).
class Fields
{
public:
    explicit Fields(const QJsonObject& aObject) : mObject(aObject), mLeft(aObject.size()) {}

    // Calls aRead with the value under aKey, if the object has it.
    template <typename Read> void read(const char* aKey, Read aRead)
    {
        if (mLeft == 0)
            return;
        const auto found = mObject.constFind(QLatin1StringView(aKey));
        if (found == mObject.constEnd())
            return;
        --mLeft;
        aRead(found.value());
    }

private:
    const QJsonObject& mObject;
    qsizetype mLeft;
};

// The versions are a dozen texts shared by every emoji: one string each.
class VersionTexts
{
public:
    QString text(QJsonValueConstRef aValue)
    {
        QString version = aValue.toString();
        for (const QString& known : mKnown) {
            if (known == version)
                return known;
        }
        mKnown.append(version);
        return version;
    }

private:
    QList<QString> mKnown;
};

Emoji readEmoji(const QJsonObject& aObject, VersionTexts& aVersions)
{
    QStringList names;
    QString code;
    QString version;
    QStringList variants;
    Fields fields(aObject);
    fields.read("n", [&names](QJsonValueConstRef aValue) { names = textList(aValue); });
    fields.read("u", [&code](QJsonValueConstRef aValue) {
        if (aValue.isString())
            code = aValue.toString();
    });
    fields.read("a", [&version, &aVersions](QJsonValueConstRef aValue) {
        if (aValue.isString())
            version = aVersions.text(aValue);
    });
    fields.read("v", [&variants](QJsonValueConstRef aValue) { variants = textList(aValue); });
    return Emoji(std::move(names), std::move(code), std::move(version), std::move(variants));
}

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
    // Neither a parse error nor a top level that is no object is reported: the provider then
    // simply has no emojis. Only the eight category ids are read; other keys are ignored.
    const QJsonObject top = QJsonDocument::fromJson(contents(file)).object();
    VersionTexts versions;
    for (const CategoryRow& row : categoryTable) {
        const QJsonValue value = top.value(row.id);
        if (!value.isArray())
            continue;
        const QJsonArray elements = value.toArray();
        QList<Emoji> emojis;
        emojis.reserve(elements.size());
        for (auto it = elements.constBegin(); it != elements.constEnd(); ++it) {
            if ((*it).isObject())
                emojis.append(readEmoji((*it).toObject(), versions));
        }
        if (!emojis.isEmpty())
            mEmojis.insert(QString(row.id), std::move(emojis));
    }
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
        for (const CategoryRow& row : categoryTable)
            mCategories.append(Category(QString(row.id), QString(row.title)));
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
