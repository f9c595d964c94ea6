// The shipped data file: its form, the facts the picker relies on, its agreement with Unicode's
// emoji-test.txt (Debian's unicode-data), and the generator writing it again byte for byte.
#include "emojipicker/EmojiDataProvider.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The order is part of the checks: FormAndKeyOrder wants the keys at rising offsets in this order,
// and Facts compares its per-category counts position by position. The key "custom" is left out
// and added by hand where the full key list is needed.
const QStringList categoryIds{"smileys_people", "animals_nature", "food_drink", "travel_places",
                              "activities",     "objects",        "symbols",    "flags"};
// In ascending order, lower case as in the data. Facts builds the expected variants by walking
// this list, so reordering it changes what the test demands.
const QStringList skinTones{"1f3fb", "1f3fc", "1f3fd", "1f3fe", "1f3ff"};

// A file that can't be opened gives the same empty array as an empty file. Callers comparing two
// reads first assert that one is not empty, or two failed reads would pass as equal.
QByteArray readAll(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray shipped()
{
    // Goes through the provider's own path, so the tests look at the very resource the picker
    // loads.
    return readAll(EmojiDataProvider::dataFilePath());
}

// The skin-tone modifiers of a sequence, in their order.
QStringList tonesOf(const QString& aCode)
{
    // Repeats are kept, since a pair may carry the same tone twice:
    // 1f9d1-1f3fb-200d-1f91d-200d-1f9d1-1f3fb gives 1f3fb, 1f3fb.
    QStringList tones;
    for (const QString& part : aCode.split(QLatin1Char('-'))) {
        if (skinTones.contains(part))
            tones.append(part);
    }
    return tones;
}

// A one-modifier variant as the data forms it from its base.
QString withTone(const QString& aBase, const QString& aTone)
{
    // The modifier goes straight after the first code point and takes the place of a fe0f there:
    // 1f590-fe0f becomes 1f590-1f3fb. A later fe0f stays, so 1f9d4-200d-2642-fe0f becomes
    // 1f9d4-1f3fb-200d-2642-fe0f. The size check comes first because a single code point has no
    // parts[1]; the insert then appends.
    QStringList parts = aBase.split(QLatin1Char('-'));
    if (parts.size() > 1 && parts[1] == QLatin1String("fe0f"))
        parts[1] = aTone;
    else
        parts.insert(1, aTone);
    return parts.join(QLatin1Char('-'));
}

TEST(EmojiDataFile, TheResourceIsTheCommittedFile)
{
    const QByteArray data = shipped();
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(data, readAll(QStringLiteral(EMOJI_DATA_FILE)));
}

TEST(EmojiDataFile, FormAndKeyOrder)
{
    const QByteArray data = shipped();
    EXPECT_FALSE(data.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_FALSE(data.contains('\n'));
    EXPECT_FALSE(data.contains("\": ") || data.contains("\", \"") || data.contains("}, {")) << "compact";
    EXPECT_GT(data.size(), 120000);
    EXPECT_LT(data.size(), 180000);
    // Decoding replaces invalid bytes with U+FFFD, so a broken sequence would not come back as the
    // same bytes.
    EXPECT_TRUE(QString::fromUtf8(data).toUtf8() == data) << "valid UTF-8";
    // "custom" first (empty), then the eight ids in the provider's order.
    EXPECT_TRUE(data.startsWith(
        "{\"custom\":[],\"smileys_people\":[{\"n\":[\"grinning face\"],\"u\":\"1f600\",\"a\":\"1.0\"}"));
    // Zero is the opening brace, so even the first id must lie behind it. A key that is absent
    // gives -1 and fails the comparison too.
    qsizetype last = 0;
    for (const QString& id : categoryIds) {
        const qsizetype at = data.indexOf("\"" + id.toLatin1() + "\":[");
        EXPECT_GT(at, last) << id.toStdString();
        last = at;
    }
    // The fields in the order "n", "u", "v", "a".
    EXPECT_TRUE(data.contains("{\"n\":[\"waving hand\"],\"u\":\"1f44b\",\"v\":[\"1f44b-1f3fb\","));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_TRUE(document.isObject());
    QStringList keys = document.object().keys();
    // Both lists are sorted because a QJsonObject does not keep the file's key order; the order
    // was checked on the raw bytes above.
    keys.sort();
    QStringList expected = categoryIds + QStringList{QStringLiteral("custom")};
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(document.object().value(QStringLiteral("custom")).toArray().isEmpty());
}

TEST(EmojiDataFile, Facts)
{
    const QJsonObject top = QJsonDocument::fromJson(shipped()).object();
    // At least four lower-case hex digits, with a leading zero only to reach four: 0023 and 1f600
    // match, 23 and 01f600 do not.
    const QRegularExpression codePoint(QStringLiteral("^(0[0-9a-f]{3}|[1-9a-f][0-9a-f]{3,5})$"));
    const QSet<QString> versions{"0.6",  "0.7",  "1.0",  "2.0",  "3.0",  "4.0", "5.0",
                                 "11.0", "12.0", "12.1", "13.0", "13.1", "14.0"};
    // Up to eight code points in an emoji's own sequence; a variant adds a modifier per person.
    const auto wellFormed = [&](const QString& aCode, int aMostCodePoints) {
        const QStringList parts = aCode.split(QLatin1Char('-'));
        if (parts.size() > aMostCodePoints)
            return false;
        for (const QString& part : parts) {
            if (!codePoint.match(part).hasMatch())
                return false;
        }
        return true;
    };
    // The file's grouping: "Smileys & Emotion" and "People & Body" make the first.
    QList<qsizetype> counts;
    for (const QString& id : categoryIds)
        counts.append(top.value(id).toArray().size());
    // Compared by position in categoryIds. The eight numbers add up to the 1849 emojis counted
    // below.
    EXPECT_EQ(counts, (QList<qsizetype>{523, 145, 131, 218, 85, 257, 221, 269}));
    int emojis = 0, withVariants = 0, withFive = 0, withTwentyFive = 0, singleBased = 0;
    // One set for the emojis and variants of all categories, so a variant that repeats an emoji
    // elsewhere counts as a repeat as well.
    QSet<QString> seen;
    int repeated = 0;
    for (const QString& id : categoryIds) {
        for (const QJsonValue& value : top.value(id).toArray()) {
            ++emojis;
            const QJsonObject emoji = value.toObject();
            const QString code = emoji.value(QStringLiteral("u")).toString();
            SCOPED_TRACE(code.toStdString());
            EXPECT_TRUE(wellFormed(code, 8));
            EXPECT_TRUE(tonesOf(code).isEmpty()) << "a toned sequence is a variant, not an emoji";
            EXPECT_TRUE(versions.contains(emoji.value(QStringLiteral("a")).toString()));
            const QJsonArray names = emoji.value(QStringLiteral("n")).toArray();
            EXPECT_TRUE(names.size() >= 1 && names.size() <= 4);
            for (const QJsonValue& name : names)
                EXPECT_EQ(name.toString(), name.toString().toLower());
            repeated += seen.contains(code) ? 1 : 0;
            seen.insert(code);
            // Asks for the key, not for a filled list: an emoji with an empty "v" goes on and
            // fails the size check of 25.
            if (!emoji.contains(QStringLiteral("v")))
                continue;
            ++withVariants;
            EXPECT_EQ(id, QStringLiteral("smileys_people"));
            QStringList variants;
            for (const QJsonValue& variant : emoji.value(QStringLiteral("v")).toArray())
                variants.append(variant.toString());
            for (const QString& variant : variants) {
                EXPECT_TRUE(wellFormed(variant, 10)) << variant.toStdString();
                repeated += seen.contains(variant) ? 1 : 0;
                seen.insert(variant);
            }
            const bool singleCodePoint = !code.contains(QLatin1Char('-'));
            QStringList expected;
            // Five variants mean one toned person, and the whole sequences can be derived from the
            // base. The continue keeps these away from the pair checks below.
            if (variants.size() == 5) {
                ++withFive;
                for (const QString& tone : skinTones)
                    expected.append(withTone(code, tone));
                EXPECT_EQ(variants, expected);
                continue;
            }
            // Fatal on purpose: the loop further down indexes 25 variants.
            ASSERT_EQ(variants.size(), 25);
            ++withTwentyFive;
            // The pairs: first person's tone ascending, then the second's; the single-code-point
            // bases list their five one-modifier forms first and only pairs of two tones.
            QList<QStringList> tones;
            // Both kinds reach 25: a single code point has 5 one-tone forms and 5 * 4 = 20 pairs
            // of different tones, a longer base has all 5 * 5 pairs. For the former, tones[5] is
            // 1f3fb, 1f3fc and tones[9] is 1f3fc, 1f3fb.
            if (singleCodePoint) {
                ++singleBased;
                for (const QString& tone : skinTones) {
                    expected.append(withTone(code, tone));
                    tones.append({tone});
                }
            }
            for (const QString& first : skinTones) {
                for (const QString& second : skinTones) {
                    if (!singleCodePoint || first != second)
                        tones.append({first, second});
                }
            }
            if (singleCodePoint) {
                EXPECT_EQ(variants.mid(0, 5), expected);
            }
            // Only the tones are compared here, because a pair's sequence need not be its base
            // with modifiers added. The comparison with Unicode's file covers the full sequences.
            for (int i = 0; i < 25; ++i)
                EXPECT_EQ(tonesOf(variants[i]), tones[i]) << variants[i].toStdString();
        }
    }
    // The totals hang together: 290 with five and 13 with twenty-five make the 303 with variants.
    // A new data file needs them all counted anew.
    EXPECT_EQ(emojis, 1849);
    EXPECT_EQ(repeated, 0) << "no sequence twice";
    EXPECT_EQ(withVariants, 303);
    EXPECT_EQ(withFive, 290);
    EXPECT_EQ(withTwentyFive, 13);
    EXPECT_EQ(singleBased, 6);
    // Examples of each variant shape.
    EXPECT_TRUE(seen.contains(QStringLiteral("1f590-1f3fb")));
    EXPECT_TRUE(seen.contains(QStringLiteral("1f9d4-1f3fb-200d-2642-fe0f")));
    EXPECT_TRUE(seen.contains(QStringLiteral("1faf1-1f3fb-200d-1faf2-1f3fc")));
    EXPECT_TRUE(seen.contains(QStringLiteral("1f9d1-1f3fb-200d-1f91d-200d-1f9d1-1f3fb")));
    EXPECT_TRUE(seen.contains(QStringLiteral("1f3f4-e0067-e0062-e0077-e006c-e0073-e007f")));
    EXPECT_TRUE(seen.contains(QStringLiteral("263a-fe0f")));
}

// Every fully-qualified sequence of Emoji 14.0 and earlier outside the group "Component" is in
// the file once, as an emoji or as a variant, and nothing else is.
TEST(EmojiDataFile, AgreesWithUnicodeEmojiTest)
{
    QFile source(QStringLiteral(UNICODE_EMOJI_TEST));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Text))
        << UNICODE_EMOJI_TEST << " (Debian's unicode-data, installed by scripts/setup)";
    // Captures the code points, then the major and minor version. The first group is lazy so that
    // the padding before the semicolon stays outside it; otherwise the split below would yield
    // empty parts.
    const QRegularExpression line(
        QStringLiteral("^([0-9A-F ]+?)\\s*; fully-qualified\\s*# \\S+ E(\\d+)\\.(\\d+) "));
    QSet<QString> expected;
    QString group;
    while (!source.atEnd()) {
        const QString text = QString::fromUtf8(source.readLine());
        if (text.startsWith(QLatin1String("# group: "))) {
            // Nine is the length of the "# group: " prefix; trimming drops the line end. Subgroup
            // lines begin differently and leave the group as it is.
            group = text.mid(9).trimmed();
            continue;
        }
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch() || group == QLatin1String("Component"))
            continue;
        // Major and minor as one number: 13.1 gives 1301 and stays, 15.0 gives 1500 and is
        // skipped. This lets the test run against a newer emoji-test.txt.
        if (match.captured(2).toInt() * 100 + match.captured(3).toInt() > 1400)
            continue;
        QStringList parts;
        // Brings Unicode's spelling to the data's: lower case, padded to at least four digits.
        // 1F600 becomes 1f600, and 0023 keeps its zeros after the trip through a number.
        for (const QString& part : match.captured(1).split(QLatin1Char(' ')))
            parts.append(QStringLiteral("%1").arg(part.toUInt(nullptr, 16), 4, 16, QLatin1Char('0')));
        expected.insert(parts.join(QLatin1Char('-')));
    }
    QSet<QString> found;
    // Counted beside the set, which would swallow duplicates. Equal sets with an equal count prove
    // that each sequence occurs once; by the figures in Facts that is 1849 + 290 * 5 + 13 * 25 =
    // 3624.
    int entries = 0;
    const QJsonObject top = QJsonDocument::fromJson(shipped()).object();
    for (const QString& id : categoryIds) {
        for (const QJsonValue& value : top.value(id).toArray()) {
            const QJsonObject emoji = value.toObject();
            found.insert(emoji.value(QStringLiteral("u")).toString());
            ++entries;
            for (const QJsonValue& variant : emoji.value(QStringLiteral("v")).toArray()) {
                found.insert(variant.toString());
                ++entries;
            }
        }
    }
    EXPECT_EQ(entries, expected.size());
    EXPECT_EQ(found, expected);
}

TEST(EmojiDataFile, TheGeneratorWritesTheCommittedFileAgain)
{
    // The generator writes into a temporary folder, removed with this object, so the committed
    // file is never overwritten by the test.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("emojis.json"));
    QProcess generator;
    generator.start(QStringLiteral("python3"),
                    {QStringLiteral(EMOJI_GENERATOR), QStringLiteral("--output"), output});
    // Waits up to two minutes. The result is also false when python3 can't be started, which
    // errorString then tells.
    ASSERT_TRUE(generator.waitForFinished(120000)) << generator.errorString().toStdString();
    EXPECT_EQ(generator.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    const QByteArray written = readAll(output);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(written == readAll(QStringLiteral(EMOJI_DATA_FILE)))
        << "the committed file is not the generator's";
}

} // namespace
