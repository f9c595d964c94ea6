// The provider over the shipped data file, call by call.
#include "emojipicker/EmojiDataProvider.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Reduces a result to its codes, so that one comparison covers content, order and length, and a
// duplicate or a missing entry fails it.
QStringList codes(const QList<Emoji>& aEmojis)
{
    QStringList result;
    for (const Emoji& emoji : aEmojis)
        result.append(emoji.u());
    return result;
}

// A lookup without a match is recognised by an emoji with all four fields empty.
// QString::isEmpty() holds for a null string as well as for "", so the check does not tell the two
// apart.
bool isEmpty(const Emoji& aEmoji)
{
    return aEmoji.n().isEmpty() && aEmoji.u().isEmpty() && aEmoji.a().isEmpty() && aEmoji.v().isEmpty();
}

// Display order matters here: the first test compares these ids with the provider's list index by
// index.
const char* const categoryIds[] = {"smileys_people", "animals_nature", "food_drink", "travel_places",
                                   "activities",     "objects",        "symbols",    "flags"};

// GoogleTest builds a new fixture object for each test, so a keyword set in one test is gone in
// the next.
class EmojiDataProvider_ : public ::testing::Test
{
protected:
    EmojiDataProvider provider;
};

TEST_F(EmojiDataProvider_, CategoriesAreTheEightInTheirOrder)
{
    // Parallel to categoryIds: index 2 pairs "food_drink" with "Food & Drink", so both arrays must
    // be reordered together.
    const char* const titles[] = {"Smileys & People", "Animals & Nature", "Food & Drink", "Travel & Places",
                                  "Activities",       "Objects",          "Symbols",      "Flags"};
    const QList<Category> categories = provider.categories();
    // An ASSERT, because the loop below indexes up to categories[7] and must not run on a shorter
    // list.
    ASSERT_EQ(categories.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(categories[i].name(), QLatin1String(categoryIds[i]));
        EXPECT_EQ(categories[i].description(), QLatin1String(titles[i]));
        // Every category of the list holds emojis in the shipped file.
        EXPECT_FALSE(provider.getEmojisByCategory(categories[i].name()).isEmpty()) << categoryIds[i];
    }
    // Later reads give the same list.
    const QList<Category> again = provider.categories();
    ASSERT_EQ(again.size(), 8);
    EXPECT_EQ(again.last().name(), QStringLiteral("flags"));
}

TEST_F(EmojiDataProvider_, ACategoryInFileOrderAndTheEmptyKeywordFiltersNothing)
{
    const QList<Emoji> all = provider.getEmojisByCategory(QStringLiteral("smileys_people"));
    // Stops the test here on an empty list, since first() and at(1) below need elements to read.
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.first().u(), QStringLiteral("1f600"));
    EXPECT_EQ(all.first().n(), QStringList{QStringLiteral("grinning face")});
    EXPECT_EQ(all.first().a(), QStringLiteral("1.0"));
    EXPECT_TRUE(all.first().v().isEmpty());
    EXPECT_EQ(all.at(1).u(), QStringLiteral("1f603"));
    // A null keyword and, on the next check, an empty non-null one must both behave like the call
    // without a keyword.
    EXPECT_EQ(codes(provider.getEmojisByCategory(QStringLiteral("smileys_people"), QString())), codes(all));
    EXPECT_EQ(codes(provider.getEmojisByCategory(QStringLiteral("smileys_people"), QStringLiteral(""))),
              codes(all));
    // The sum over the eight ids pins the size of the shipped data: adding or removing a single
    // emoji there means changing this number too.
    int total = 0;
    for (const char* id : categoryIds)
        total += int(provider.getEmojisByCategory(QLatin1String(id)).size());
    EXPECT_EQ(total, 1849);
}

TEST_F(EmojiDataProvider_, KeywordSearch)
{
    // One row per search; the keyword may sit inside a word, as "inning" does in "grinning".
    struct Case
    {
        const char* category;
        const char* keyword;
        QStringList expected; // the codes, in file order; empty: no match
    };
    // The first rows also prove the order: 1f606 is expected before 1f605 and 1f63a before 1f638,
    // so a result sorted by code would fail. "Grinning Face" drops three of the seven "inning"
    // matches, 1f606 and the two cats, because the keyword has to appear as one unbroken run.
    const Case cases[] = {
        // Part of a name, either case: the grinning faces and cats.
        {"smileys_people", "INNING", {"1f600", "1f603", "1f604", "1f606", "1f605", "1f63a", "1f638"}},
        {"smileys_people", "inning", {"1f600", "1f603", "1f604", "1f606", "1f605", "1f63a", "1f638"}},
        {"smileys_people", "Grinning Face", {"1f600", "1f603", "1f604", "1f605"}},
        // A code is no name.
        {"smileys_people", "1f600", {}},
        // Used as given: neither trimmed nor split into words.
        {"smileys_people", " grinning", {}},
        {"smileys_people", "face grinning", {}},
        // Only the category asked for: the cats of the smileys are not the animals' cats.
        {"animals_nature", "grinning", {}},
        {"animals_nature", "cat face", {"1f431"}},
        {"smileys_people", "cat face", {}},
        {"food_drink", "grapes", {"1f347"}},
        // Neither "custom" nor an unknown id has emojis.
        {"custom", "grinning", {}},
        {"nothing", "grinning", {}},
        {"", "", {}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed text names the row
    // that failed.
    for (const Case& c : cases) {
        const QList<Emoji> found =
            provider.getEmojisByCategory(QLatin1String(c.category), QString::fromUtf8(c.keyword));
        EXPECT_EQ(codes(found), c.expected) << c.category << " / \"" << c.keyword << "\"";
    }
    EXPECT_TRUE(provider.getEmojisByCategory(QStringLiteral("custom")).isEmpty());
    // Category ids are compared with their case, unlike keywords, so the capitalised form of a
    // valid id finds nothing.
    EXPECT_TRUE(provider.getEmojisByCategory(QStringLiteral("Smileys_People")).isEmpty());
}

TEST_F(EmojiDataProvider_, LookupByCategoryAndCode)
{
    const Emoji wave =
        provider.getEmojiByCategoryAndCodePoint(QStringLiteral("smileys_people"), QStringLiteral("1f44b"));
    EXPECT_EQ(wave.u(), QStringLiteral("1f44b"));
    EXPECT_EQ(wave.n(), QStringList{QStringLiteral("waving hand")});
    EXPECT_EQ(wave.a(), QStringLiteral("0.6"));
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into separate macro arguments. The five variants are the base code with the suffixes 1f3fb
    // to 1f3ff.
    EXPECT_EQ(wave.v(),
              (QStringList{"1f44b-1f3fb", "1f44b-1f3fc", "1f44b-1f3fd", "1f44b-1f3fe", "1f44b-1f3ff"}));
    struct Miss
    {
        const char* category;
        const char* code;
    };
    // Most rows vary the code 1f44b that was found above: "1f44" is a prefix of it and "1f44b "
    // has one character too many, so a lookup that matched partially or trimmed its input would
    // fail here.
    const Miss misses[] = {
        {"smileys_people", "1f44b-1f3fb"}, // a variant is no code
        {"smileys_people", "1F44B"},       // exact and case-sensitive
        {"smileys_people", "1f44b "},
        {"smileys_people", "1f44"},
        {"flags", "1f44b"}, // another category
        {"custom", "1f44b"},
        {"unknown", "1f44b"},
        {"smileys_people", ""},
    };
    // A miss gives an empty emoji instead of an error, so callers have to look at the fields to
    // notice it.
    for (const Miss& m : misses)
        EXPECT_TRUE(isEmpty(
            provider.getEmojiByCategoryAndCodePoint(QLatin1String(m.category), QLatin1String(m.code))))
            << m.category << " / " << m.code;
    // A flag's code joins two code points with a hyphen and is looked up as one whole string.
    EXPECT_EQ(
        provider.getEmojiByCategoryAndCodePoint(QStringLiteral("flags"), QStringLiteral("1f1ee-1f1f9")).n(),
        QStringList{QStringLiteral("flag: italy")});
}

TEST_F(EmojiDataProvider_, KeywordPropertyNotifiesOnChangeOnly)
{
    int notified = 0;
    // The lambda refers to a local, while the fixture's provider lives on after the test body; the
    // keyword must therefore not be changed after the body, for instance in a TearDown.
    QObject::connect(&provider, &EmojiDataProvider::keywordChanged, [&notified] { ++notified; });
    // Starting from an empty keyword makes the first "cat" a real change: the count goes to 1 and
    // stays there for the repeated value.
    EXPECT_TRUE(provider.keyword().isEmpty());
    provider.setKeyword(QStringLiteral("cat"));
    provider.setKeyword(QStringLiteral("cat"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(provider.keyword(), QStringLiteral("cat"));
    // The queries take their own keyword, never the property.
    EXPECT_EQ(provider.getEmojisByCategory(QStringLiteral("food_drink")).size(),
              provider.getEmojisByCategory(QStringLiteral("food_drink"), QString()).size());
    // Clearing the keyword is a change as well, from "cat" to nothing, and brings the count to 2.
    provider.setKeyword(QString());
    EXPECT_EQ(notified, 2);
}

TEST_F(EmojiDataProvider_, ResultsAreCopies)
{
    // Qt lists share their data until one of them is written to. The edits below go through such
    // handles, and the reads after them check that the provider's own data did not change with
    // them.
    QList<Emoji> list = provider.getEmojisByCategory(QStringLiteral("smileys_people"));
    list.first().setU(QStringLiteral("changed"));
    list.removeLast();
    Emoji wave =
        provider.getEmojiByCategoryAndCodePoint(QStringLiteral("smileys_people"), QStringLiteral("1f44b"));
    // Empties the variants of this one value; the second lookup below must still return all five.
    wave.setV({});
    QList<Category> categories = provider.categories();
    categories.first().setName(QStringLiteral("changed"));
    // Asks the provider again instead of looking at the edited list, whose first code is now
    // "changed".
    EXPECT_EQ(provider.getEmojisByCategory(QStringLiteral("smileys_people")).first().u(),
              QStringLiteral("1f600"));
    EXPECT_EQ(
        provider.getEmojiByCategoryAndCodePoint(QStringLiteral("smileys_people"), QStringLiteral("1f44b"))
            .v()
            .size(),
        5);
    EXPECT_EQ(provider.categories().first().name(), QStringLiteral("smileys_people"));
}

// A plain TEST without the fixture: the value types are checked without a provider or its data
// file.
TEST(EmojiDataTypes, SettersAndDefaults)
{
    Emoji emoji;
    EXPECT_TRUE(isEmpty(emoji));
    emoji.setN({QStringLiteral("a"), QStringLiteral("b")});
    emoji.setU(QStringLiteral("1f600"));
    emoji.setA(QStringLiteral("1.0"));
    emoji.setV({QStringLiteral("1f600-1f3fb")});
    // Taken before the next setU, so the copy has to keep 1f600 while the original moves on to
    // 1f601.
    const Emoji copy = emoji;
    emoji.setU(QStringLiteral("1f601"));
    EXPECT_EQ(copy.u(), QStringLiteral("1f600"));
    EXPECT_EQ(copy.n(), (QStringList{"a", "b"}));
    EXPECT_EQ(copy.v(), QStringList{QStringLiteral("1f600-1f3fb")});
    Category category;
    EXPECT_TRUE(category.name().isEmpty() && category.description().isEmpty());
    category.setName(QStringLiteral("flags"));
    category.setDescription(QStringLiteral("Flags"));
    EXPECT_EQ(category.name(), QStringLiteral("flags"));
    EXPECT_EQ(category.description(), QStringLiteral("Flags"));
    // The lists are meta types under their own names, iterable as sequences.
    EXPECT_EQ(QMetaType::fromType<QList<Emoji>>().name(), QByteArrayLiteral("QList<Emoji>"));
    EXPECT_EQ(QMetaType::fromType<QList<Category>>().name(), QByteArrayLiteral("QList<Category>"));
    // The second element is a default emoji; it counts like the filled one, which gives the size
    // of 2 below.
    const QVariant list = QVariant::fromValue(QList<Emoji>{copy, Emoji()});
    // Checked before the conversion is used, so that a list which cannot be iterated is reported
    // as such and not as a wrong size.
    ASSERT_TRUE(list.canConvert<QSequentialIterable>());
    EXPECT_EQ(list.value<QSequentialIterable>().size(), 2);
}

} // namespace
