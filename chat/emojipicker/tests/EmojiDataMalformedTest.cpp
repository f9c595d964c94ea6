// The provider over data files that are missing or malformed. Each file below lies at the data
// file's resource path in a resource of its own; a case takes the shipped file's resource out and
// puts one of these in.
#include "emojipicker/EmojiDataProvider.h"

#include <QFile>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

int qInitResources_emojipicker_data();
int qCleanupResources_emojipicker_data();
#define EMOJI_CASE_RESOURCE(name)                                                                            \
    int qInitResources_emoji_case_##name();                                                                  \
    int qCleanupResources_emoji_case_##name();
EMOJI_CASE_RESOURCE(notjson)
EMOJI_CASE_RESOURCE(toplevel)
EMOJI_CASE_RESOURCE(category)
EMOJI_CASE_RESOURCE(fields)
EMOJI_CASE_RESOURCE(names)

namespace {

struct Resource
{
    int (*init)();
    int (*cleanup)();
};

const std::map<std::string, Resource>& caseResources()
{
    static const std::map<std::string, Resource> resources{
        {"notjson", {qInitResources_emoji_case_notjson, qCleanupResources_emoji_case_notjson}},
        {"toplevel", {qInitResources_emoji_case_toplevel, qCleanupResources_emoji_case_toplevel}},
        {"category", {qInitResources_emoji_case_category, qCleanupResources_emoji_case_category}},
        {"fields", {qInitResources_emoji_case_fields, qCleanupResources_emoji_case_fields}},
        {"names", {qInitResources_emoji_case_names, qCleanupResources_emoji_case_names}},
    };
    return resources;
}

QStringList gMessages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& aText)
{
    gMessages.append(aText);
}

bool isEmpty(const Emoji& aEmoji)
{
    return aEmoji.n().isEmpty() && aEmoji.u().isEmpty() && aEmoji.a().isEmpty() && aEmoji.v().isEmpty();
}

class EmojiDataMalformed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qCleanupResources_emojipicker_data();
        for (const auto& entry : caseResources())
            entry.second.cleanup();
        gMessages.clear();
        mPrevious = qInstallMessageHandler(recordMessage);
    }

    void TearDown() override
    {
        qInstallMessageHandler(mPrevious);
        for (const auto& entry : caseResources())
            entry.second.cleanup();
        qInitResources_emojipicker_data();
    }

    // The data file is the case's file.
    static void use(const std::string& aCase) { caseResources().at(aCase).init(); }

    // A provider without emojis, still usable.
    static void expectNoEmojis(const EmojiDataProvider& aProvider)
    {
        ASSERT_EQ(aProvider.categories().size(), 8);
        EXPECT_EQ(aProvider.categories().first().name(), QStringLiteral("smileys_people"));
        EXPECT_EQ(aProvider.categories().first().description(), QStringLiteral("Smileys & People"));
        for (const Category& category : aProvider.categories()) {
            EXPECT_TRUE(aProvider.getEmojisByCategory(category.name()).isEmpty());
            EXPECT_TRUE(aProvider.getEmojisByCategory(category.name(), QStringLiteral("a")).isEmpty());
        }
        EXPECT_TRUE(isEmpty(aProvider.getEmojiByCategoryAndCodePoint(QStringLiteral("smileys_people"),
                                                                     QStringLiteral("1f600"))));
    }

private:
    QtMessageHandler mPrevious = nullptr;
};

TEST_F(EmojiDataMalformed, UnreadableFileWarnsAndLeavesAUsableProvider)
{
    ASSERT_FALSE(QFile::exists(EmojiDataProvider::dataFilePath()));
    EmojiDataProvider provider;
    ASSERT_EQ(gMessages.size(), 1) << gMessages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(gMessages.first().startsWith(QStringLiteral("Unable to read")))
        << gMessages.first().toStdString();
    expectNoEmojis(provider);
    provider.setKeyword(QStringLiteral("x"));
    EXPECT_EQ(provider.keyword(), QStringLiteral("x"));
}

TEST_F(EmojiDataMalformed, UnparsableDocumentsGiveNoEmojisAndNoMessage)
{
    for (const char* name : {"notjson", "toplevel"}) {
        use(name);
        ASSERT_TRUE(QFile::exists(EmojiDataProvider::dataFilePath())) << name;
        {
            EmojiDataProvider provider;
            expectNoEmojis(provider);
        }
        EXPECT_TRUE(gMessages.isEmpty()) << name << ": " << gMessages.join(QLatin1Char('\n')).toStdString();
        caseResources().at(name).cleanup();
    }
}

TEST_F(EmojiDataMalformed, ACategoryThatIsNoArrayIsLeftOut)
{
    use("category");
    EmojiDataProvider provider;
    EXPECT_TRUE(provider.getEmojisByCategory(QStringLiteral("smileys_people")).isEmpty());
    EXPECT_TRUE(provider.getEmojisByCategory(QStringLiteral("flags")).isEmpty());
    const QList<Emoji> animals = provider.getEmojisByCategory(QStringLiteral("animals_nature"));
    ASSERT_EQ(animals.size(), 1);
    EXPECT_EQ(animals.first().u(), QStringLiteral("1f436"));
    EXPECT_EQ(provider.categories().size(), 8);
    EXPECT_TRUE(gMessages.isEmpty());
}

TEST_F(EmojiDataMalformed, ElementsAndFieldsOfTheWrongType)
{
    use("fields");
    EmojiDataProvider provider;
    // Only objects become emojis; each field is taken on its own.
    const QList<Emoji> smileys = provider.getEmojisByCategory(QStringLiteral("smileys_people"));
    ASSERT_EQ(smileys.size(), 4);
    EXPECT_TRUE(smileys[0].n().isEmpty()); // "n" a string, not an array
    EXPECT_EQ(smileys[0].u(), QStringLiteral("1f600"));
    EXPECT_EQ(smileys[0].a(), QStringLiteral("1.0"));
    EXPECT_EQ(smileys[0].v(), QStringList{QStringLiteral("1f600-1f3fb")});
    EXPECT_EQ(smileys[1].n(), (QStringList{"two", "", "", "four"})); // elements that are no strings
    EXPECT_TRUE(smileys[1].u().isEmpty());                           // a number
    EXPECT_TRUE(smileys[1].a().isEmpty());                           // an array
    EXPECT_TRUE(smileys[1].v().isEmpty());                           // an object
    EXPECT_TRUE(smileys[2].n().isEmpty());                           // missing
    EXPECT_EQ(smileys[2].u(), QStringLiteral("1f44b"));
    EXPECT_EQ(smileys[2].v(), (QStringList{"1f44b-1f3fb", "", "1f44b-1f3fd"}));
    EXPECT_TRUE(isEmpty(smileys[3]));
    // A category of no objects is an empty one; keys other than the eight ids are never read.
    EXPECT_TRUE(provider.getEmojisByCategory(QStringLiteral("animals_nature")).isEmpty());
    EXPECT_EQ(provider.getEmojisByCategory(QStringLiteral("food_drink")).size(), 1);
    EXPECT_TRUE(provider.getEmojisByCategory(QStringLiteral("custom")).isEmpty());
    EXPECT_TRUE(provider.getEmojisByCategory(QStringLiteral("extra")).isEmpty());
    // The search reads names only, and an emoji without names matches no keyword.
    EXPECT_TRUE(
        provider.getEmojisByCategory(QStringLiteral("smileys_people"), QStringLiteral("grinning")).isEmpty());
    EXPECT_EQ(provider.getEmojisByCategory(QStringLiteral("smileys_people"), QStringLiteral("FOUR")).size(),
              1);
    // The lookup compares the whole code: the first emoji without one answers the empty code.
    EXPECT_EQ(provider.getEmojiByCategoryAndCodePoint(QStringLiteral("smileys_people"), QString()).n().size(),
              4);
    EXPECT_TRUE(
        isEmpty(provider.getEmojiByCategoryAndCodePoint(QStringLiteral("custom"), QStringLiteral("e000"))));
    EXPECT_TRUE(gMessages.isEmpty());
}

TEST_F(EmojiDataMalformed, AnEmojiWithSeveralMatchingNamesIsListedOnce)
{
    use("names");
    EmojiDataProvider provider;
    struct Case
    {
        const char* keyword;
        QStringList codes;
    };
    const Case cases[] = {
        {"grin", {"1f600", "1f606"}}, // every name of the first and both of the last match
        {"GRINNING", {"1f600", "1f606"}},
        {"big grin", {"1f600"}},
        {"smile", {"1f604"}},
    };
    for (const Case& c : cases) {
        QStringList found;
        for (const Emoji& emoji :
             provider.getEmojisByCategory(QStringLiteral("smileys_people"), QLatin1String(c.keyword)))
            found.append(emoji.u());
        EXPECT_EQ(found, c.codes) << c.keyword;
    }
    // The other category's "grinning cat" is not among the smileys' matches, nor the reverse.
    EXPECT_EQ(provider.getEmojisByCategory(QStringLiteral("animals_nature"), QStringLiteral("grin")).size(),
              1);
}

} // namespace
