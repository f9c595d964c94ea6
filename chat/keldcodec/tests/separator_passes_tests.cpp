// The escaping passes with their shortcuts against every pass run in order: the same text in
// both directions, for every set of passes the codec uses, over the fuzz corpora and over texts
// built so that one pass makes or breaks the searched text of a later one.
#include "base/KeldSeparators.h"
#include "keldcodec/separator_passes.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct named_passes
{
    const char* name;
    separator_passes passes;
};

separator_passes levels_in_order(std::array<unsigned, 4> order, bool with_items, bool alternate)
{
    separator_passes passes;
    for (const unsigned level : order) {
        passes.add(KELD_LEVEL_SEPARATORS[level], KELD_LEVEL_MARKERS[level]);
    }
    if (with_items) {
        passes.add(alternate ? KELD_ALT_ITEM_SEPARATOR : KELD_ITEM_SEPARATOR,
                   alternate ? KELD_ALT_ITEM_MARKER : KELD_ITEM_MARKER);
        passes.add(alternate ? KELD_ALT_NAME_VALUE_SEPARATOR : KELD_NAME_VALUE_SEPARATOR,
                   alternate ? KELD_ALT_NAME_VALUE_MARKER : KELD_NAME_VALUE_MARKER);
    }
    return passes;
}

// The sets the codec builds: message values of both alphabets, record values in the level
// orders the catalogue uses, and a set with multi-byte and empty separators.
std::vector<named_passes> codec_pass_sets()
{
    std::vector<named_passes> sets;
    sets.push_back({"standard message", levels_in_order({0, 1, 2, 3}, true, false)});
    separator_passes alternate;
    alternate.add(KELD_ALT_ITEM_SEPARATOR, KELD_ALT_ITEM_MARKER);
    alternate.add(KELD_ALT_NAME_VALUE_SEPARATOR, KELD_ALT_NAME_VALUE_MARKER);
    sets.push_back({"alternate message", alternate});
    sets.push_back({"record 0123", levels_in_order({0, 1, 2, 3}, false, false)});
    sets.push_back({"record 1023", levels_in_order({1, 0, 2, 3}, false, false)});
    sets.push_back({"record 2103", levels_in_order({2, 1, 0, 3}, false, false)});
    separator_passes odd;
    odd.add("ab", "_x_");
    odd.add("", "");
    odd.add("x", "ab");
    odd.add("_", "__");
    sets.push_back({"multi-byte", odd});
    return sets;
}

std::vector<std::string> corpus_texts()
{
    std::vector<std::string> texts;
    for (const char* folder : {"keldcodec_decode_fuzzer", "keldmessages_decode_fuzzer", "base_text_fuzzer"}) {
        const std::filesystem::path path = std::filesystem::path(KELD_FUZZ_CORPUS_DIR) / folder;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            std::ifstream file(entry.path(), std::ios::binary);
            texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    return texts;
}

void expect_same_both_ways(const separator_passes& passes, const std::string& text, const std::string& label)
{
    for (const bool reading : {false, true}) {
        std::string fast = text;
        std::string full = text;
        passes.apply(fast, reading);
        passes.apply_every_pass(full, reading);
        ASSERT_EQ(fast, full) << label << (reading ? " reading" : " writing");
    }
}

TEST(SeparatorPasses, ShortcutsGiveWhatEveryPassGivesOverTheFuzzCorpora)
{
    const std::vector<std::string> texts = corpus_texts();
    ASSERT_GT(texts.size(), 20u) << "the corpora should be there";
    for (const named_passes& set : codec_pass_sets()) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            expect_same_both_ways(set.passes, texts[i],
                                  std::string(set.name) + ", corpus text " + std::to_string(i));
            // Each text once more with every separator and marker of the alphabet around it.
            std::string busy = "$\xA7~\xA3?=!%" + texts[i] + "__S.S____E.E__$E.E____U.U__";
            expect_same_both_ways(set.passes, busy,
                                  std::string(set.name) + ", busy corpus text " + std::to_string(i));
        }
    }
}

TEST(SeparatorPasses, ShortcutsKeepTheOrderWherePassesFeedEachOther)
{
    // Texts where one pass makes or breaks what a later one finds, and texts with nothing to find.
    const std::vector<std::string> texts = {
        "",
        "plain text without anything",
        "__E.E$E.E__",
        "\xA3S.S\xA3",
        "_",
        "__",
        "___S.S__",
        "__S.S__",
        "a=b?c",
        "__A.A____U.U__",
        "abab_x_xx_ab",
        std::string(1, '\0') + "$" + std::string(1, '\0'),
        std::string(4096, '$'),
        std::string(4096, '_') + "S.S__",
    };
    for (const named_passes& set : codec_pass_sets()) {
        for (const std::string& text : texts) {
            expect_same_both_ways(set.passes, text, std::string(set.name) + ": " + text.substr(0, 40));
        }
    }
}

TEST(SeparatorPasses, NothingToFindLeavesTheTextAsItIs)
{
    const separator_passes passes = levels_in_order({0, 1, 2, 3}, true, false);
    std::string text = "no separator and no marker: S.S E.E";
    passes.apply(text, false);
    passes.apply(text, true);
    EXPECT_EQ(text, "no separator and no marker: S.S E.E");
    std::string written = "a$b";
    passes.apply(written, false);
    EXPECT_EQ(written, "a__S.S__b");
    passes.apply(written, true);
    EXPECT_EQ(written, "a$b");
}

} // namespace
