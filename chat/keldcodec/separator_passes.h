#pragma once
// The escaping passes of one kind of value: every separator replaced by its marker when writing,
// every marker by its separator when reading, one pass per pair and always in the order the pairs
// were added (base/KeldSeparators.h says why the order matters and what comes back).
//
// Most values hold no separator and no marker at all, so apply() first looks, in one scan, for
// any byte that can start a searched text; without one no pass can change anything and none
// runs. Otherwise each pass runs in order, skipped when its searched text does not occur in the
// text as the passes before it left it. Both shortcuts are exact: a pass that finds nothing
// changes nothing. apply_every_pass() runs every pass regardless; the two give the same text.
//
// Threading: immutable after the pairs are added; may be read from any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class separator_passes
{
public:
    void add(std::string_view separator, std::string_view marker);

    void apply(std::string& text, bool reading) const;
    void apply_every_pass(std::string& text, bool reading) const;

    // False when no pass can change text: no byte of it starts a searched text.
    bool may_change(std::string_view text, bool reading) const { return may_occur(text, reading); }

    bool operator==(const separator_passes& other) const { return pairs_ == other.pairs_; }

private:
    bool may_occur(std::string_view text, bool reading) const;

    std::vector<std::pair<std::string, std::string>> pairs_;
    // Bytes that start a separator (index 0) or a marker (index 1).
    std::array<std::array<bool, 256>, 2> first_bytes_{};
    // The one starting byte when all searched texts of a direction share it (the markers all
    // start with "_"), so that the scan is a memchr; -1 otherwise.
    std::array<int, 2> single_first_byte_{-2, -2};
};
