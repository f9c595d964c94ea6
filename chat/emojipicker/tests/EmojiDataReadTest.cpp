// The data file's two roads: the direct reader takes the generator's shape and gives exactly
// what Qt's JSON document gives; everything else is left to Qt's road.
#include "emojipicker/EmojiData.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

std::string describe(const QString& aText)
{
    return aText.isNull() ? std::string("<null>") : "\"" + aText.toStdString() + "\"";
}

std::string describe(const QStringList& aTexts)
{
    std::string text = "[";
    for (const QString& item : aTexts)
        text += describe(item) + ",";
    return text + "]";
}

// The whole table as text, strings' null state included, categories in display order.
std::string describe(const emojidata::Table& aTable)
{
    std::string text;
    for (const QLatin1StringView id : emojidata::categoryIds) {
        const auto found = aTable.constFind(QString(id));
        if (found == aTable.cend())
            continue;
        text += std::string(id.data(), static_cast<size_t>(id.size())) + ":\n";
        for (const Emoji& emoji : *found)
            text += "  n=" + describe(emoji.n()) + " u=" + describe(emoji.u()) + " a=" + describe(emoji.a()) +
                    " v=" + describe(emoji.v()) + "\n";
    }
    return text + "entries=" + std::to_string(aTable.size());
}

// Both roads over the bytes: whether the direct reader took them, and the tables agreeing.
bool readsAlike(const QByteArray& aBytes, std::string& aDirect, std::string& aDocument)
{
    emojidata::Table direct;
    const bool taken = emojidata::readDirect(aBytes, direct);
    aDocument = describe(emojidata::readWithDocument(aBytes));
    aDirect = taken ? describe(direct) : aDocument;
    EXPECT_EQ(describe(emojidata::read(aBytes)), aDocument);
    return taken;
}

} // namespace

TEST(EmojiDataRead, TheShippedFileIsReadDirectlyAndAsQtReadsIt)
{
    QFile file(QStringLiteral(EMOJI_DATA_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::string direct;
    std::string document;
    EXPECT_TRUE(readsAlike(bytes, direct, document));
    EXPECT_EQ(direct, document);
    EXPECT_NE(document.find("u=\"1f44b\""), std::string::npos);
}

TEST(EmojiDataRead, DocumentsOutsideTheGeneratorsShapeAreLeftToQtsRoad)
{
    struct Case
    {
        const char* json;
        bool direct;
    };
    const Case cases[] = {
        // Taken: the shape with spacing, unread keys and values, empty texts, missing fields and
        // non-ASCII texts.
        {R"({"custom":[],"flags":[{"n":["a"],"u":"1f1e6","a":"2.0"}]})", true},
        {" \r\n\t{ \"flags\" : [ { \"n\" : [ \"a\" , \"b\" ] , \"v\" : [ ] } ] } \n", true},
        {R"({"x":{"y":[["z"],{}],"w":"t"},"symbols":[{"k":{"deep":["s"]},"u":"","a":"","n":[""]}]})", true},
        {R"({"objects":[{},{"u":"2764"}],"activities":[]})", true},
        {"{\"food_drink\":[{\"n\":[\"pi\xc3\xb1"
         "ata\",\"\xf0\x9f\x98\x80\"],\"u\":\"1fa85\"}]}",
         true},
        {R"({})", true},
        // Left to Qt's road: escapes, numbers and literals, repeated fields and categories, other
        // types where the shape has arrays, objects or strings.
        {R"({"flags":[{"n":["\u0041"],"u":"1f1e6"}]})", false},
        {R"({"flags":[{"n":["a\nb"]}]})", false},
        {R"({"flags":[{"n":["a"],"u":"1f1e6","w":3}]})", false},
        {R"({"x":[true,null],"flags":[]})", false},
        {R"({"flags":[{"u":"a","u":"b"}]})", false},
        {R"({"flags":[{"u":"a"}],"flags":[{"u":"b"}]})", false},
        {R"({"flags":{"u":"a"}})", false},
        {R"({"flags":["u"]})", false},
        {R"({"flags":[{"n":"a"}]})", false},
        {R"({"flags":[{"n":["a",1]}]})", false},
        {R"({"flags":[{"u":7}]})", false},
        {R"({"flags":[{"v":[{}]}]})", false},
        // Bytes Qt may read in its own way: a byte-order mark, raw control characters, DEL,
        // malformed UTF-8, surrogates, noncharacters.
        {"\xef\xbb\xbf{\"flags\":[{\"u\":\"a\"}]}", false},
        {"{\"flags\":[{\"n\":[\"a\tb\"]}]}", false},
        {"{\"flags\":[{\"n\":[\"a\x7f\"]}]}", false},
        {"{\"flags\":[{\"n\":[\"\xc0\x80\"]}]}", false},
        {"{\"flags\":[{\"n\":[\"\xed\xa0\x80\"]}]}", false},
        {"{\"flags\":[{\"n\":[\"\xef\xbf\xbe\"]}]}", false},
        {"{\"flags\":[{\"n\":[\"\xe2\x82\"]}]}", false},
        // Not the shape at all.
        {R"({"flags":[{"u":"a"}]} x)", false},
        {R"({"flags":[{"u":"a"},]})", false},
        {R"([{"flags":[]}])", false},
        {R"({"flags":[{"u":"a"})", false},
        {"", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string direct;
        std::string document;
        EXPECT_EQ(readsAlike(QByteArray(c.json), direct, document), c.direct);
        EXPECT_EQ(direct, document);
    }
    // Nesting deeper than the reader follows, under a key that is not read.
    const QByteArray deep =
        "{\"x\":" + QByteArray(100, '[') + QByteArray(100, ']') + ",\"flags\":[{\"u\":\"a\"}]}";
    std::string direct;
    std::string document;
    EXPECT_FALSE(readsAlike(deep, direct, document));
    EXPECT_NE(document.find("u=\"a\""), std::string::npos);
}

// Random damage to a document of the shape: wherever the direct reader still takes the bytes,
// Qt parses them without error and both give the same table.
TEST(EmojiDataRead, DamagedDocumentsAreTakenDirectlyOnlyWhereQtReadsThemAlike)
{
    const QByteArray base =
        "{\"custom\":[],\"smileys_people\":[{\"n\":[\"grinning face\"],\"u\":\"1f600\",\"a\":"
        "\"1.0\"},{\"n\":[\"waving hand\"],\"u\":\"1f44b\",\"a\":\"0.6\",\"v\":[\"1f44b-1f3fb\","
        "\"1f44b-1f3fc\"]}],\"flags\":[{\"n\":[\"flag: \xc3\x85land\"],\"u\":\"1f1e6-1f1fd\","
        "\"a\":\"2.0\"}]}";
    const char alphabet[] = "{}[]\",: \t\\\nu0a1-\x7f\xc3\x85\xff";
    std::mt19937 random(20240);
    int taken = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = base;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(bytes.size()));
            const char byte = alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
            case 0:
                bytes[at] = byte;
                break;
            case 1:
                bytes.insert(at, byte);
                break;
            default:
                bytes.remove(at, 1);
                break;
            }
        }
        SCOPED_TRACE(bytes.toStdString());
        std::string direct;
        std::string document;
        if (readsAlike(bytes, direct, document)) {
            ++taken;
            QJsonParseError error;
            QJsonDocument::fromJson(bytes, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError);
        }
        ASSERT_EQ(direct, document);
    }
    // Damage inside a text or spacing leaves many documents of the shape.
    EXPECT_GT(taken, 100);
}
