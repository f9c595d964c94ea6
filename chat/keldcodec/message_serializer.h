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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The four level separators or markers of base/KeldSeparators.h (KELD_LEVEL_SEPARATORS,
// KELD_LEVEL_MARKERS) as the serializer's constructor takes them.
std::array<std::string, 4> keld_level_texts(const std::array<std::string_view, 4>& texts);

class message_serializer
{
public:
    // One declared field as its class declares it, the same for every object of the class.
    struct field
    {
        std::string name;
        message_parameter::MessageParameterType type = message_parameter::mptInt;
        bool positional = false;
        unsigned position = 0;
        std::string separator;
        message_parameter::value_type default_value;
    };

    // What a serializer is configured with and what is declared on it: the field table. Objects
    // of one class share one table and hold only their values (see keldmessages/KeldFields.h); a
    // table is never changed once it is shared, a declaration on a shared one copies it first.
    struct layout;

    message_serializer(unsigned positional_count, bool extended_allowed, bool escape_levels,
                       std::array<std::string, 4> level_separators, std::string item_separator,
                       std::string name_value_separator, std::array<std::string, 4> level_markers,
                       std::string item_marker, std::string name_value_marker);
    // Independent copy: every field with its current value (and mask). The copy behaves as if its
    // fields had been declared again in name order, which is how it orders them afterwards.
    message_serializer(const message_serializer& other);
    message_serializer& operator=(const message_serializer&) = delete;
    ~message_serializer();

    // Called by every typed message_parameter constructor (cloning false). Takes ownership on
    // success (the parameter becomes the view of its field); throws zev_exception code 2 and
    // leaves the serializer unchanged otherwise.
    void declare_parameter(message_parameter* parameter, bool cloning);

    // The table as it stands, to be shared by the next objects of the same class.
    std::shared_ptr<const layout> shared_layout() const;
    bool has_layout(const layout* table) const { return layout_.get() == table; }
    // Takes on extended, a table made from this serializer's own table by declarations only, and
    // the defaults of the fields declared there. False, and nothing changes, when this
    // serializer's table is not the one extended was made from.
    bool adopt_layout(const std::shared_ptr<const layout>& base,
                      const std::shared_ptr<const layout>& extended);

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

    // The same typed access for one of the seven value types, by a name that need not be a
    // std::string (the catalogue's accessors pass their literal).
    template <typename T> T& value(std::string_view name) { return value_at<T>(existing_index(name)); }
    template <typename T> void assign(std::string_view name, T value)
    {
        values_[existing_index(name)].template emplace<T>(std::move(value));
    }

private:
    friend class message_parameter;

    std::size_t existing_index(std::string_view name) const;
    template <typename T> T& value_at(std::size_t index);
    bool masked_at(std::size_t index) const;
    std::string& mask_text_at(std::size_t index);
    layout& own_layout();
    class body_writer;
    std::string format_value(std::size_t index);
    void append_value(body_writer& out, std::size_t index);
    void parse_value(std::size_t index, std::string_view text);
    void decode_extended(std::string_view item);
    void decode_positional(std::string_view text, std::string_view separator, bool one_part);

    std::shared_ptr<const layout> layout_;
    std::vector<message_parameter::value_type> values_;
    // The parameter objects that stand for fields: those declared on this object and those asked
    // for by find_parameter; allocated on first need.
    std::unique_ptr<std::vector<std::unique_ptr<message_parameter>>> views_;
    // Set on a copy: its fields count as declared in name order (extended order and the field
    // kept at a doubly declared position follow the names).
    bool name_ordered_ = false;
};

// The value readings and writings of the serializer's kinds, for records that hold their values
// themselves: the same texts and the same errors as a field of that kind. form is the time form
// code (2 dashed, 3 ISO, 4 minutes).
int keld_read_int(std::string_view text);
KeldTimePoint keld_read_time(std::string_view text, std::uint32_t form);
std::string keld_write_time(KeldTimePoint time, std::uint32_t form);

// Appends to pieces the stretches of text between non-overlapping occurrences of separator,
// scanned from the left. An empty text gives no piece; an empty separator makes every byte a piece.
void split_string(std::vector<std::string>& pieces, std::string_view text, std::string_view separator);
// The items with separator between neighbours.
std::string join_strings(const std::vector<std::string>& items, std::string_view separator);
