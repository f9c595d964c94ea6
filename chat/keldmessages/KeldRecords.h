#pragma once
// How records ride inside the catalogue's messages.
//
// A record owns a serializer of positional fields only; its first level separator joins its own
// fields when it is written as a record text. A message carries records in one text field,
// either one record hex-coded or a list of record texts joined by a list separator that differs
// from the records' own. The message's Encode writes that field on a copy of its serializer, so
// encoding never changes the message.
//
// Threading: none; used by the thread that uses the owning message.
#include "keldcodec/message_serializer.h"
#include "keldcodec/zev_base_cipher.h"

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The level separators of a record with their markers, in the record's own order.
struct keld_record_levels
{
    std::array<std::string, 4> separators;
    std::array<std::string, 4> markers;
};

// The four protocol levels ("$", byte 0xA7, "~", byte 0xA3, numbered 0 to 3) in the given order,
// each with its marker.
keld_record_levels keld_levels_in_order(std::array<unsigned, 4> order);

// A record's serializer: count positional fields, no named part, no item separators.
message_serializer keld_record_serializer(unsigned count, keld_record_levels levels, bool escape_levels);

// keld_to_hex and keld_from_hex, the hex form of a record text and back, come with the value
// codec.

// The body of serializer with field (a text field) set to text; serializer is left unchanged.
std::string keld_encode_with_text(const message_serializer& serializer, const std::string& field,
                                  std::string text);

// The record texts joined by separator; "=" for an empty list.
template <typename Record>
std::string keld_join_records(std::vector<Record>& records, std::string_view separator)
{
    if (records.empty()) {
        return "=";
    }
    std::vector<std::string> texts;
    texts.reserve(records.size());
    for (Record& record : records) {
        texts.push_back(record.Encode());
    }
    return join_strings(texts, separator);
}

// Replaces records by those of a list text: "=" and "" give none; otherwise every piece between
// separators, empty pieces included, must be one whole record text. A piece that is not throws
// out of the record's text constructor; the records read before it stay in the list.
template <typename Record>
void keld_split_records(std::string_view list, std::string_view separator, std::vector<Record>& records)
{
    records.clear();
    if (list == "=" || list.empty()) {
        return;
    }
    // The pieces are cut as split_string cuts them, one at a time, into one reused text.
    if (separator.empty()) {
        records.reserve(list.size());
        for (const char byte : list) {
            records.emplace_back(std::string(1, byte));
        }
        return;
    }
    // A one-byte separator (every list of the catalogue) is looked for as a byte.
    const auto find = [&](std::size_t from) {
        return separator.size() == 1 ? list.find(separator[0], from) : list.find(separator, from);
    };
    std::size_t count = 1;
    for (std::size_t at = find(0); at != std::string_view::npos; at = find(at + separator.size())) {
        ++count;
    }
    records.reserve(count);
    std::string piece;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = find(start);
        const std::string_view text =
            list.substr(start, found == std::string_view::npos ? std::string_view::npos : found - start);
        // A record that reads a text in place takes the piece as it stands in the list.
        if constexpr (std::is_constructible_v<Record, std::string_view>) {
            records.emplace_back(text);
        } else {
            piece.assign(text);
            records.emplace_back(piece);
        }
        if (found == std::string_view::npos) {
            return;
        }
        start = found + separator.size();
    }
}

// One record hex-coded in a text field: the body of serializer with the field set to it.
template <typename Record>
std::string keld_encode_hex_record(const message_serializer& serializer, const std::string& field,
                                   Record& record)
{
    return keld_encode_with_text(serializer, field, keld_to_hex(record.Encode()));
}

// Reads the record back from the hex text of its field. With keep_on_empty_mark a field whose
// record text is exactly "=" leaves the record as it was.
template <typename Record>
void keld_decode_hex_record(message_serializer& serializer, const std::string& field, Record& record,
                            bool keep_on_empty_mark)
{
    const std::string text = keld_from_hex(serializer.get_string(field));
    if (keep_on_empty_mark && text == "=") {
        return;
    }
    record.FSerializer.decode(text);
}
