#include "emojipicker/EmojiData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <string_view>
#include <utility>

namespace emojidata {

const std::array<QLatin1StringView, 8> categoryIds{{
    QLatin1StringView("smileys_people"),
    QLatin1StringView("animals_nature"),
    QLatin1StringView("food_drink"),
    QLatin1StringView("travel_places"),
    QLatin1StringView("activities"),
    QLatin1StringView("objects"),
    QLatin1StringView("symbols"),
    QLatin1StringView("flags"),
}};

} // namespace emojidata

namespace {

using emojidata::categoryIds;
using emojidata::Table;

// The versions are a dozen texts shared by every emoji: one string each. Keyed by whatever the
// road compares cheaply (a QString, or the bytes of the data file).
template <typename Key> class VersionTexts
{
public:
    template <typename Make> QString text(const Key& aKey, Make aMake)
    {
        for (const auto& [key, text] : mKnown) {
            if (key == aKey)
                return text;
        }
        QString version = aMake();
        mKnown.append({aKey, version});
        return version;
    }

private:
    QList<std::pair<Key, QString>> mKnown;
};

// ---------------------------------------------------------------------------------------------
// Qt's road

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

Emoji readEmoji(const QJsonObject& aObject, VersionTexts<QString>& aVersions)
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
        if (aValue.isString()) {
            const QString text = aValue.toString();
            version = aVersions.text(text, [&text] { return text; });
        }
    });
    fields.read("v", [&variants](QJsonValueConstRef aValue) { variants = textList(aValue); });
    return Emoji(std::move(names), std::move(code), std::move(version), std::move(variants));
}

// ---------------------------------------------------------------------------------------------
// The direct reader

// The bytes of the well-formed UTF-8 sequence at aAt, when it is neither a surrogate nor a
// noncharacter (whose handling is left to Qt's road); 0 otherwise.
int sequenceLength(const unsigned char* aAt, const unsigned char* aEnd)
{
    const unsigned lead = aAt[0];
    int length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (aEnd - aAt < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((aAt[i] & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (aAt[i] & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    if ((point >= 0xFDD0 && point <= 0xFDEF) || (point & 0xFFFE) == 0xFFFE)
        return 0;
    return length;
}

// Reads the generator's shape straight from the bytes. Every member function answers false at
// the first byte outside that shape; the caller then leaves the whole file to Qt's road, so only
// documents that Qt parses the same way are ever taken here.
class DirectReader
{
public:
    DirectReader(const char* aBegin, const char* aEnd)
        : mAt(reinterpret_cast<const unsigned char*>(aBegin)),
          mEnd(reinterpret_cast<const unsigned char*>(aEnd))
    {
    }

    bool document(Table& aTable)
    {
        Table table;
        unsigned seen = 0;
        const bool read = object([&](std::string_view aKey) {
            const int index = categoryIndex(aKey);
            if (index < 0)
                return skip(0);
            // A repeated category: Qt's road keeps the last one.
            if (seen & (1u << index))
                return false;
            seen |= 1u << index;
            QList<Emoji> emojis;
            if (!array([&] { return emoji(emojis.emplaceBack()); }))
                return false;
            if (!emojis.isEmpty())
                table.insert(QString(categoryIds[static_cast<size_t>(index)]), std::move(emojis));
            return true;
        });
        space();
        if (!read || mAt != mEnd)
            return false;
        aTable = std::move(table);
        return true;
    }

private:
    // Deeper values are left to Qt's road, which has a limit of its own.
    static constexpr int kMaxDepth = 64;

    static int categoryIndex(std::string_view aKey)
    {
        for (size_t i = 0; i < categoryIds.size(); ++i) {
            if (aKey == std::string_view(categoryIds[i].data(), static_cast<size_t>(categoryIds[i].size())))
                return static_cast<int>(i);
        }
        return -1;
    }

    void space()
    {
        while (mAt < mEnd && (*mAt == ' ' || *mAt == '\n' || *mAt == '\r' || *mAt == '\t'))
            ++mAt;
    }

    bool take(unsigned char aByte)
    {
        space();
        if (mAt == mEnd || *mAt != aByte)
            return false;
        ++mAt;
        return true;
    }

    // An object's members: aMember reads the value after the key and its colon.
    template <typename Member> bool object(Member aMember)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            std::string_view key;
            bool ascii = true;
            space();
            if (!string(key, ascii) || !take(':'))
                return false;
            space();
            if (!aMember(key))
                return false;
        } while (take(','));
        return take('}');
    }

    template <typename Element> bool array(Element aElement)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            space();
            if (!aElement())
                return false;
        } while (take(','));
        return take(']');
    }

    // The bytes between a string's quotes, without escapes or control characters, as valid UTF-8;
    // aAscii false when a byte above 127 is among them.
    bool string(std::string_view& aText, bool& aAscii)
    {
        if (mAt == mEnd || *mAt != '"')
            return false;
        const unsigned char* begin = ++mAt;
        aAscii = true;
        while (mAt < mEnd) {
            const unsigned char byte = *mAt;
            if (byte == '"') {
                aText =
                    std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(mAt - begin));
                ++mAt;
                return true;
            }
            if (byte < 0x20 || byte == '\\' || byte == 0x7F)
                return false;
            if (byte < 0x80) {
                ++mAt;
                continue;
            }
            const int length = sequenceLength(mAt, mEnd);
            if (length == 0)
                return false;
            aAscii = false;
            mAt += length;
        }
        return false;
    }

    static QString text(std::string_view aText, bool aAscii)
    {
        const auto size = static_cast<qsizetype>(aText.size());
        return aAscii ? QString::fromLatin1(aText.data(), size) : QString::fromUtf8(aText.data(), size);
    }

    bool string(QString& aText)
    {
        std::string_view bytes;
        bool ascii = true;
        if (!string(bytes, ascii))
            return false;
        aText = text(bytes, ascii);
        return true;
    }

    bool texts(QStringList& aTexts)
    {
        return array([&] { return string(aTexts.emplaceBack()); });
    }

    // A value of a key that is not read: strings, objects and arrays; numbers and literals are
    // left to Qt's road.
    bool skip(int aDepth)
    {
        if (aDepth > kMaxDepth || mAt == mEnd)
            return false;
        switch (*mAt) {
        case '"': {
            std::string_view bytes;
            bool ascii = true;
            return string(bytes, ascii);
        }
        case '{':
            return object([&](std::string_view) { return skip(aDepth + 1); });
        case '[':
            return array([&] { return skip(aDepth + 1); });
        default:
            return false;
        }
    }

    bool emoji(Emoji& aEmoji)
    {
        QStringList names;
        QString code;
        QString version;
        QStringList variants;
        unsigned seen = 0;
        const bool read = object([&](std::string_view aKey) {
            const unsigned field = aKey == "n"   ? 1u
                                   : aKey == "u" ? 2u
                                   : aKey == "a" ? 4u
                                   : aKey == "v" ? 8u
                                                 : 0u;
            if (field == 0)
                return skip(0);
            // A repeated field: Qt's road keeps the last one.
            if (seen & field)
                return false;
            seen |= field;
            switch (field) {
            case 1:
                return texts(names);
            case 2:
                return string(code);
            case 4: {
                std::string_view bytes;
                bool ascii = true;
                if (!string(bytes, ascii))
                    return false;
                version = mVersions.text(bytes, [&] { return text(bytes, ascii); });
                return true;
            }
            default:
                return texts(variants);
            }
        });
        if (!read)
            return false;
        aEmoji = Emoji(std::move(names), std::move(code), std::move(version), std::move(variants));
        return true;
    }

    const unsigned char* mAt;
    const unsigned char* mEnd;
    VersionTexts<std::string_view> mVersions;
};

// Larger files are left to Qt's road and its own limits.
constexpr qsizetype kMaxDirectBytes = 16 * 1024 * 1024;

} // namespace

namespace emojidata {

Table read(const QByteArray& aBytes)
{
    Table table;
    if (readDirect(aBytes, table))
        return table;
    return readWithDocument(aBytes);
}

Table readWithDocument(const QByteArray& aBytes)
{
    Table table;
    // Neither a parse error nor a top level that is no object is reported: the table is then
    // simply empty. Only the eight category ids are read; other keys are ignored.
    const QJsonObject top = QJsonDocument::fromJson(aBytes).object();
    VersionTexts<QString> versions;
    for (const QLatin1StringView id : categoryIds) {
        const QJsonValue value = top.value(id);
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
            table.insert(QString(id), std::move(emojis));
    }
    return table;
}

bool readDirect(const QByteArray& aBytes, Table& aTable)
{
    if (aBytes.size() > kMaxDirectBytes)
        return false;
    return DirectReader(aBytes.constData(), aBytes.constData() + aBytes.size()).document(aTable);
}

} // namespace emojidata
