#pragma once
// The body text of a KELD message, or of a record nested in one: positional values joined by a
// level separator, then (when extended items are allowed) one part of named items. The
// serializer owns the parameters declared on it and turns them into text and back.
//
// Threading: no synchronisation; a serializer and its parameters belong to one message or record
// and are used by one thread at a time.
#include "base/KeldSeparators.h"
#include "base/TimePoint.h"
#include "keldcodec/message_parameter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The four level separators or markers of base/KeldSeparators.h (KELD_LEVEL_SEPARATORS,
// KELD_LEVEL_MARKERS) as the serializer's constructor takes them.
std::array<std::string, 4> keld_level_texts(const std::array<std::string_view, 4>& texts);

class message_serializer
{
public:
    message_serializer(unsigned positional_count, bool extended_allowed, bool escape_levels,
                       std::array<std::string, 4> level_separators, std::string item_separator,
                       std::string name_value_separator, std::array<std::string, 4> level_markers,
                       std::string item_marker, std::string name_value_marker);
    // Independent copy: every parameter is cloned with its current value.
    message_serializer(const message_serializer& other);
    message_serializer& operator=(const message_serializer&) = delete;
    ~message_serializer();

    // Called by every typed message_parameter constructor (cloning false) and by the copy
    // constructor (cloning true). Takes ownership on success; throws zev_exception code 2 and
    // leaves the serializer unchanged otherwise.
    void declare_parameter(message_parameter* parameter, bool cloning);

    // Assigns the values the text carries. custom_separator, when not empty, replaces level 0 as
    // the positional separator.
    void decode(const std::string& text, const std::string& custom_separator = std::string());
    // Writes every declared parameter; extended items in byte order of their names, or in
    // declaration order when by_declaration is set.
    std::string encode(const std::string& custom_separator = std::string(), bool by_declaration = false);
    // The same, into an existing text.
    void encode(std::string& text, const std::string& custom_separator, bool by_declaration);

    // Typed access by field name (byte-wise, case-sensitive). An undeclared name throws
    // zev_exception code 5 "Wrong parameter [name]"; reading another value type than the one
    // stored throws std::bad_variant_access. The references stay valid while the parameter holds
    // that value type.
    message_parameter* find_parameter(const std::string& name);
    int& get_int(const std::string& name);
    std::int64_t& get_int64(const std::string& name);
    bool& get_bool(const std::string& name);
    std::string& get_string(const std::string& name);
    KeldTimePoint& get_time(const std::string& name);
    std::vector<int>& get_int_list(const std::string& name);
    std::vector<std::string>& get_string_list(const std::string& name);
    void set_int(const std::string& name, int value);
    void set_int64(const std::string& name, std::int64_t value);
    void set_bool(const std::string& name, bool value);
    void set_string(const std::string& name, std::string value);
    void set_time(const std::string& name, KeldTimePoint value);
    void set_int_list(const std::string& name, std::vector<int> value);
    void set_string_list(const std::string& name, std::vector<std::string> value);

private:
    message_parameter& existing_parameter(const std::string& name);
    std::string format_value(message_parameter& parameter);
    void parse_value(message_parameter& parameter, const std::string& text);
    void encode_extended(message_parameter& parameter, std::string& text);
    void decode_extended(std::string_view item);
    // Separators to markers and back, one pass per kind; base/KeldSeparators.h says what comes
    // back.
    std::string escape(std::string text, bool positional) const;
    std::string unescape(std::string text, bool positional) const;
    std::string replace_separators(std::string text, bool positional, bool reading) const;
    void delete_parameters() noexcept;

    // Byte-wise name order; std::less<> lets a piece of the body text be looked up as it is.
    std::map<std::string, message_parameter*, std::less<>> by_name_;
    std::map<std::int32_t, message_parameter*> by_position_;
    std::map<std::string, message_parameter*, std::less<>> extended_by_name_;
    std::vector<message_parameter*> extended_order_;
    unsigned positional_count_;
    bool extended_allowed_;
    bool escape_levels_;
    std::array<std::string, 4> level_separators_;
    std::string item_separator_;
    std::string name_value_separator_;
    std::array<std::string, 4> level_markers_;
    std::string item_marker_;
    std::string name_value_marker_;
};

// Appends to pieces the stretches of text between non-overlapping occurrences of separator,
// scanned from the left. An empty text gives no piece; an empty separator makes every byte a piece.
void split_string(std::vector<std::string>& pieces, std::string_view text, std::string_view separator);
// The items with separator between neighbours.
std::string join_strings(const std::vector<std::string>& items, std::string_view separator);
