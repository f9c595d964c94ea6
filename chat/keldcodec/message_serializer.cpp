#include "keldcodec/message_serializer.h"

#include "keldcodec/separator_passes.h"
#include "keldcodec/time_codec.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldcodec/zev_exception.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

std::array<std::string, 4> keld_level_texts(const std::array<std::string_view, 4>& texts)
{
    return {std::string(texts[0]), std::string(texts[1]), std::string(texts[2]), std::string(texts[3])};
}

namespace {

// Number texts are read the way strtol/strtoll read them; the errors carry fixed texts of their
// own because the standard library's wording differs between implementations.
// strtol and strtoll need a terminated text; the number texts of a body are short.
class terminated_text
{
public:
    explicit terminated_text(std::string_view text)
    {
        if (text.size() < sizeof(buffer_)) {
            std::memcpy(buffer_, text.data(), text.size());
            buffer_[text.size()] = '\0';
            pointer_ = buffer_;
        } else {
            long_text_.assign(text);
            pointer_ = long_text_.c_str();
        }
    }
    const char* c_str() const { return pointer_; }

private:
    char buffer_[64];
    std::string long_text_;
    const char* pointer_;
};

// A text of one to nine decimal digits after an optional minus sign: read by hand, as strtol
// would read it (no leading blank, no plus sign, nothing after the digits, no overflow).
bool plain_digits(std::string_view number, long& value)
{
    const bool negative = !number.empty() && number.front() == '-';
    const std::string_view digits = negative ? number.substr(1) : number;
    if (digits.empty() || digits.size() > 9) {
        return false;
    }
    long result = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + (c - '0');
    }
    value = negative ? -result : result;
    return true;
}

int parse_int(std::string_view number)
{
    long quick = 0;
    if (plain_digits(number, quick)) {
        return static_cast<int>(quick);
    }
    const terminated_text text(number);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin) {
        throw std::invalid_argument("invalid stoi argument");
    }
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int>(value);
}

std::int64_t parse_int64(std::string_view number)
{
    const terminated_text text(number);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin) {
        throw std::invalid_argument("invalid stoll argument");
    }
    if (errno == ERANGE) {
        throw std::out_of_range("stoll argument out of range");
    }
    return static_cast<std::int64_t>(value);
}

std::string format_time(KeldTimePoint time, std::uint32_t target_code)
{
    time_codec codec;
    codec.time_property = time;
    codec.convert(0, target_code);
    switch (target_code) {
    case 2:
        return codec.dashed_text;
    case 3:
        return codec.iso_text;
    default:
        return codec.minute_text;
    }
}

KeldTimePoint parse_time(std::string_view text, std::uint32_t source_code)
{
    KeldTimePoint time;
    if (time_codec::read_exact_form(text, source_code, time)) {
        return time;
    }
    time_codec codec;
    switch (source_code) {
    case 2:
        codec.dashed_text_property = std::string(text);
        break;
    case 3:
        codec.iso_text_property = std::string(text);
        break;
    default:
        codec.minute_text_property = std::string(text);
        break;
    }
    codec.convert(source_code, 0);
    return codec.time;
}

std::string int_text(int value)
{
    return std::to_string(value);
}

} // namespace

int keld_read_int(std::string_view text)
{
    return parse_int(text);
}

KeldTimePoint keld_read_time(std::string_view text, std::uint32_t form)
{
    return parse_time(text, form);
}

std::string keld_write_time(KeldTimePoint time, std::uint32_t form)
{
    return format_time(time, form);
}

struct message_serializer::layout
{
    unsigned positional_count = 0;
    bool extended_allowed = false;
    bool escape_levels = false;
    std::array<std::string, 4> level_separators;
    std::string item_separator;
    std::string name_value_separator;
    std::array<std::string, 4> level_markers;
    std::string item_marker;
    std::string name_value_marker;
    // Escaping of positional values (the levels, when escaped) and of extended ones (the levels,
    // when escaped, then the item and the name/value separator).
    separator_passes positional_passes;
    separator_passes extended_passes;

    std::vector<field> fields;                   // in declaration order
    std::vector<std::uint32_t> by_name;          // every field, in byte order of the names
    std::vector<std::uint32_t> extended_order;   // extended fields in declaration order
    std::vector<std::uint32_t> extended_by_name; // extended fields in byte order of the names
    std::vector<std::int32_t> by_position;       // first field declared at each place, or -1
    std::vector<std::int32_t> by_position_named; // first in name order at each place, or -1
    // Per field, what an extended item writes before its value: the item separator, the name
    // and the name/value separator (empty for positional fields).
    std::vector<std::string> item_heads;
    // Declaration order and name order give the same extended order and the same field at every
    // place, so that a copy (which counts its fields as declared in name order) needs no mark.
    bool orders_agree = true;

    // Open-addressed hash sets over the field indexes (all fields, extended fields), rebuilt on
    // each declaration: lookups by name are the commonest operation of a decode. Each slot keeps
    // the name's hash beside the index, so that a probe compares names only on a hash match.
    struct slot
    {
        std::uint32_t hash = 0;
        std::int32_t index = -1;
    };
    std::vector<slot> name_slots;
    std::vector<slot> extended_name_slots;

    static std::uint64_t name_hash(std::string_view name)
    {
        std::uint64_t hash = 1469598103934665603ULL;
        for (const char c : name) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        // Names of one message differ in their last bytes: fold the high bits down.
        return hash ^ (hash >> 29) ^ (hash >> 41);
    }

    void rebuild_slots(const std::vector<std::uint32_t>& members, std::vector<slot>& slots) const
    {
        std::size_t size = 8;
        while (size < members.size() * 2) {
            size *= 2;
        }
        slots.assign(size, slot{});
        for (const std::uint32_t index : members) {
            const std::uint64_t hash = name_hash(fields[index].name);
            std::size_t at = hash & (size - 1);
            while (slots[at].index >= 0) {
                at = (at + 1) & (size - 1);
            }
            slots[at] = slot{static_cast<std::uint32_t>(hash), static_cast<std::int32_t>(index)};
        }
    }

    // Index of the field named name among those of the hash set, or -1.
    std::int64_t find(const std::vector<slot>& slots, std::string_view name) const
    {
        if (slots.empty()) {
            return -1;
        }
        const std::uint64_t hash = name_hash(name);
        const auto short_hash = static_cast<std::uint32_t>(hash);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const slot& probe = slots[at];
            if (probe.index < 0) {
                return -1;
            }
            if (probe.hash == short_hash && fields[static_cast<std::size_t>(probe.index)].name == name) {
                return probe.index;
            }
        }
    }

    void insert_sorted(std::vector<std::uint32_t>& sorted, std::uint32_t index)
    {
        const std::string_view name = fields[index].name;
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), name,
                                         [&](std::uint32_t existing, std::string_view wanted) {
                                             return std::string_view(fields[existing].name) < wanted;
                                         });
        sorted.insert(at, index);
    }
};

message_serializer::message_serializer(unsigned positional_count, bool extended_allowed, bool escape_levels,
                                       std::array<std::string, 4> level_separators,
                                       std::string item_separator, std::string name_value_separator,
                                       std::array<std::string, 4> level_markers, std::string item_marker,
                                       std::string name_value_marker)
{
    auto table = std::make_shared<layout>();
    table->positional_count = positional_count;
    table->extended_allowed = extended_allowed;
    table->escape_levels = escape_levels;
    table->level_separators = std::move(level_separators);
    table->item_separator = std::move(item_separator);
    table->name_value_separator = std::move(name_value_separator);
    table->level_markers = std::move(level_markers);
    table->item_marker = std::move(item_marker);
    table->name_value_marker = std::move(name_value_marker);
    // The passes in the protocol's order: levels 0 to 3, then the item and the name/value
    // separator (extended values only).
    if (escape_levels) {
        for (std::size_t level = 0; level < table->level_separators.size(); ++level) {
            table->positional_passes.add(table->level_separators[level], table->level_markers[level]);
            table->extended_passes.add(table->level_separators[level], table->level_markers[level]);
        }
    }
    table->extended_passes.add(table->item_separator, table->item_marker);
    table->extended_passes.add(table->name_value_separator, table->name_value_marker);
    table->by_position.assign(positional_count, -1);
    table->by_position_named.assign(positional_count, -1);
    layout_ = std::move(table);
}

message_serializer::message_serializer(const message_serializer& other)
    : layout_(other.layout_), values_(other.values_),
      name_ordered_(other.name_ordered_ || !other.layout_->orders_agree)
{
    // A mask belongs to the field's parameter object, so the copy gets one where the source has one.
    if (other.views_) {
        for (std::size_t index = 0; index < other.views_->size(); ++index) {
            const message_parameter* source = (*other.views_)[index].get();
            if (source != nullptr && source->masked_) {
                message_parameter* view = find_parameter(layout_->fields[index].name);
                view->masked_ = true;
                view->mask_text_ = source->mask_text_;
            }
        }
    }
}

message_serializer::~message_serializer() = default;

std::shared_ptr<const message_serializer::layout> message_serializer::shared_layout() const
{
    return layout_;
}

bool message_serializer::adopt_layout(const std::shared_ptr<const layout>& base,
                                      const std::shared_ptr<const layout>& extended)
{
    if (layout_ != base || name_ordered_ || values_.size() != base->fields.size() ||
        extended->fields.size() < base->fields.size()) {
        return false;
    }
    values_.reserve(extended->fields.size());
    for (std::size_t index = base->fields.size(); index < extended->fields.size(); ++index) {
        values_.push_back(extended->fields[index].default_value);
    }
    layout_ = extended;
    return true;
}

message_serializer::layout& message_serializer::own_layout()
{
    if (layout_.use_count() != 1 || name_ordered_) {
        auto copy = std::make_shared<layout>(*layout_);
        if (name_ordered_) {
            // From now on the fields count as declared in name order.
            copy->extended_order = copy->extended_by_name;
            copy->by_position = copy->by_position_named;
            copy->orders_agree = true;
            name_ordered_ = false;
        }
        layout_ = std::move(copy);
    }
    // Only this object holds the table, so it may change it.
    return const_cast<layout&>(*layout_);
}

void message_serializer::declare_parameter(message_parameter* parameter, bool cloning)
{
    const std::string& name = parameter->name_;
    const bool positional = parameter->positional_;
    if (layout_->find(layout_->name_slots, name) >= 0) {
        throw zev_exception("Bad parameter declaration: duplicated [" + name + "]", 2);
    }
    if (!positional && !layout_->extended_allowed) {
        throw zev_exception("Extended parameters not allowed", 2);
    }
    if (positional && parameter->position_ >= layout_->positional_count) {
        throw zev_exception("Bad positional parameter [" + name + "]", 2);
    }
    // Everything that can fail comes first, so that a failure leaves nothing registered.
    field declared{
        name, parameter->type_, positional, parameter->position_, parameter->separator_, parameter->value_};
    layout& table = own_layout();
    const auto index = static_cast<std::uint32_t>(table.fields.size());
    if (!views_) {
        views_ = std::make_unique<std::vector<std::unique_ptr<message_parameter>>>();
    }
    views_->reserve(index + 1);
    values_.reserve(index + 1);
    table.fields.reserve(index + 1);
    table.by_name.reserve(index + 1);
    if (!positional) {
        table.extended_order.reserve(table.extended_order.size() + 1);
        table.extended_by_name.reserve(table.extended_by_name.size() + 1);
        if (!cloning) {
            declared.position = static_cast<unsigned>(table.extended_order.size());
        }
    }

    table.item_heads.reserve(index + 1);
    table.fields.push_back(std::move(declared));
    table.item_heads.push_back(positional ? std::string()
                                          : table.item_separator + name + table.name_value_separator);
    table.insert_sorted(table.by_name, index);
    if (positional) {
        // A position already taken stays with its first parameter.
        const unsigned position = table.fields[index].position;
        if (table.by_position[position] < 0) {
            table.by_position[position] = static_cast<std::int32_t>(index);
        }
        std::int32_t& named = table.by_position_named[position];
        if (named < 0 || name < table.fields[static_cast<std::size_t>(named)].name) {
            named = static_cast<std::int32_t>(index);
        }
    } else {
        table.extended_order.push_back(index);
        table.insert_sorted(table.extended_by_name, index);
        parameter->position_ = table.fields[index].position;
    }
    table.rebuild_slots(table.by_name, table.name_slots);
    table.rebuild_slots(table.extended_by_name, table.extended_name_slots);
    table.orders_agree =
        table.extended_order == table.extended_by_name && table.by_position == table.by_position_named;
    values_.push_back(std::move(parameter->value_));
    parameter->value_ = message_parameter::value_type();
    views_->resize(index + 1);
    (*views_)[index].reset(parameter);
    parameter->owner_ = this;
    parameter->index_ = index;
}

std::size_t message_serializer::existing_index(std::string_view name) const
{
    const std::int64_t index = layout_->find(layout_->name_slots, name);
    if (index < 0) {
        throw zev_exception("Wrong parameter [" + std::string(name) + "]", 5);
    }
    return static_cast<std::size_t>(index);
}

bool message_serializer::masked_at(std::size_t index) const
{
    return views_ && index < views_->size() && (*views_)[index] && (*views_)[index]->masked_;
}

std::string& message_serializer::mask_text_at(std::size_t index)
{
    return (*views_)[index]->mask_text_;
}

template <typename T> T& message_serializer::value_at(std::size_t index)
{
    if (T* stored = std::get_if<T>(&values_[index])) {
        return *stored;
    }
    // Raised by hand so that the text is the same whatever the standard library says.
    throw std::bad_variant_access();
}

template <> std::string& message_serializer::value_at<std::string>(std::size_t index)
{
    if (masked_at(index)) {
        return mask_text_at(index);
    }
    if (std::string* stored = std::get_if<std::string>(&values_[index])) {
        return *stored;
    }
    throw std::bad_variant_access();
}

template int& message_serializer::value_at<int>(std::size_t);
template std::int64_t& message_serializer::value_at<std::int64_t>(std::size_t);
template bool& message_serializer::value_at<bool>(std::size_t);
template KeldTimePoint& message_serializer::value_at<KeldTimePoint>(std::size_t);
template std::vector<int>& message_serializer::value_at<std::vector<int>>(std::size_t);
template std::vector<std::string>& message_serializer::value_at<std::vector<std::string>>(std::size_t);

message_parameter* message_serializer::find_parameter(const std::string& name)
{
    const std::int64_t found = layout_->find(layout_->name_slots, name);
    if (found < 0) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(found);
    if (!views_) {
        views_ = std::make_unique<std::vector<std::unique_ptr<message_parameter>>>();
    }
    if (views_->size() <= index) {
        views_->resize(layout_->fields.size());
    }
    std::unique_ptr<message_parameter>& view = (*views_)[index];
    if (!view) {
        // A light view: the field's description copied from the table, the value left here.
        const field& described = layout_->fields[index];
        auto made = std::make_unique<message_parameter>();
        made->type_ = described.type;
        made->separator_ = described.separator;
        made->positional_ = described.positional;
        made->position_ = described.position;
        made->name_ = described.name;
        made->owner_ = this;
        made->index_ = index;
        view = std::move(made);
    }
    return view.get();
}

int& message_serializer::get_int(const std::string& name)
{
    return value<int>(name);
}

std::int64_t& message_serializer::get_int64(const std::string& name)
{
    return value<std::int64_t>(name);
}

bool& message_serializer::get_bool(const std::string& name)
{
    return value<bool>(name);
}

std::string& message_serializer::get_string(const std::string& name)
{
    return value<std::string>(name);
}

KeldTimePoint& message_serializer::get_time(const std::string& name)
{
    return value<KeldTimePoint>(name);
}

std::vector<int>& message_serializer::get_int_list(const std::string& name)
{
    return value<std::vector<int>>(name);
}

std::vector<std::string>& message_serializer::get_string_list(const std::string& name)
{
    return value<std::vector<std::string>>(name);
}

void message_serializer::set_int(const std::string& name, int value)
{
    assign<int>(name, value);
}

void message_serializer::set_int64(const std::string& name, std::int64_t value)
{
    assign<std::int64_t>(name, value);
}

void message_serializer::set_bool(const std::string& name, bool value)
{
    assign<bool>(name, value);
}

void message_serializer::set_string(const std::string& name, std::string value)
{
    assign<std::string>(name, std::move(value));
}

void message_serializer::set_time(const std::string& name, KeldTimePoint value)
{
    assign<KeldTimePoint>(name, value);
}

void message_serializer::set_int_list(const std::string& name, std::vector<int> value)
{
    assign<std::vector<int>>(name, std::move(value));
}

void message_serializer::set_string_list(const std::string& name, std::vector<std::string> value)
{
    assign<std::vector<std::string>>(name, std::move(value));
}

// Writes a body into a text sized once up front: each write is a bounds check and a copy, the
// text growing only when a write needs more than is left. finish() cuts it to what was written.
class message_serializer::body_writer
{
public:
    body_writer(std::string& text, std::size_t expected) : text_(text) { text_.resize(expected); }

    // At least size writable bytes at the end of what was written.
    char* room(std::size_t size)
    {
        if (text_.size() - used_ < size) {
            text_.resize(std::max(text_.size() * 2, used_ + size));
        }
        return text_.data() + used_;
    }
    void advance(std::size_t size) { used_ += size; }
    void put(std::string_view part)
    {
        if (!part.empty()) {
            std::memcpy(room(part.size()), part.data(), part.size());
            used_ += part.size();
        }
    }
    void finish() { text_.resize(used_); }

private:
    std::string& text_;
    std::size_t used_ = 0;
};

void message_serializer::append_value(body_writer& out, std::size_t index)
{
    // Numbers and texts with nothing to escape go straight into the body; the rest through
    // format_value.
    const field& described = layout_->fields[index];
    switch (described.type) {
    case message_parameter::mptInt: {
        char* at = out.room(12);
        out.advance(static_cast<std::size_t>(std::to_chars(at, at + 12, value_at<int>(index)).ptr - at));
        return;
    }
    case message_parameter::mptString: {
        const separator_passes& passes =
            described.positional ? layout_->positional_passes : layout_->extended_passes;
        const std::string& value = value_at<std::string>(index);
        if (!passes.may_change(value, false)) {
            out.put(value);
            return;
        }
        break;
    }
    default:
        break;
    }
    out.put(format_value(index));
}

std::string message_serializer::format_value(std::size_t index)
{
    const field& described = layout_->fields[index];
    const separator_passes& passes =
        described.positional ? layout_->positional_passes : layout_->extended_passes;
    const auto escaped = [&](std::string text) {
        passes.apply(text, false);
        return text;
    };
    const std::string& separator = described.separator;
    // Every list kind writes an empty list as "=", escaped like any other list text.
    auto list_text = [&](std::string joined, bool empty) { return escaped(empty ? "=" : std::move(joined)); };

    switch (described.type) {
    case message_parameter::mptInt:
        return int_text(value_at<int>(index));
    case message_parameter::mptInt64:
        return std::to_string(value_at<std::int64_t>(index));
    case message_parameter::mptBool:
        return value_at<bool>(index) ? "1" : "0";
    case message_parameter::mptString:
        return escaped(value_at<std::string>(index));
    case message_parameter::mptBase64String:
        return escaped(zev_convert_text(value_at<std::string>(index), zev_base_cipher::base64, true));
    case message_parameter::mptTimeDashed:
        return format_time(value_at<KeldTimePoint>(index), 2);
    case message_parameter::mptTimeIso:
        return format_time(value_at<KeldTimePoint>(index), 3);
    case message_parameter::mptTimeMinutes:
        return format_time(value_at<KeldTimePoint>(index), 4);
    case message_parameter::mptIntList:
    case message_parameter::mptHexItemIntList:
    case message_parameter::mptHexIntList: {
        const std::vector<int>& items = value_at<std::vector<int>>(index);
        const bool hex_items = described.type == message_parameter::mptHexItemIntList;
        std::vector<std::string> texts;
        texts.reserve(items.size());
        for (int item : items) {
            texts.push_back(hex_items ? keld_to_hex(int_text(item)) : int_text(item));
        }
        std::string joined = join_strings(texts, separator);
        if (described.type == message_parameter::mptHexIntList) {
            joined = keld_to_hex(joined);
        }
        return list_text(std::move(joined), items.empty());
    }
    case message_parameter::mptHexItemStringList:
    case message_parameter::mptStringList: {
        const std::vector<std::string>& items = value_at<std::vector<std::string>>(index);
        if (described.type == message_parameter::mptStringList) {
            return list_text(join_strings(items, separator), items.empty());
        }
        std::vector<std::string> texts;
        texts.reserve(items.size());
        for (const std::string& item : items) {
            texts.push_back(keld_to_hex(item));
        }
        return list_text(join_strings(texts, separator), items.empty());
    }
    }
    return std::string();
}

void message_serializer::parse_value(std::size_t index, std::string_view text)
{
    const field& described = layout_->fields[index];
    const separator_passes& passes =
        described.positional ? layout_->positional_passes : layout_->extended_passes;
    const auto unescaped = [&](std::string_view escaped) {
        std::string plain(escaped);
        passes.apply(plain, true);
        return plain;
    };
    const std::string& separator = described.separator;
    const auto type = described.type;
    message_parameter::value_type& stored_value = values_[index];

    switch (type) {
    case message_parameter::mptInt:
        stored_value.emplace<int>(parse_int(text));
        return;
    case message_parameter::mptInt64:
        stored_value.emplace<std::int64_t>(parse_int64(text));
        return;
    case message_parameter::mptBool:
        stored_value.emplace<bool>(parse_int(text) > 0);
        return;
    case message_parameter::mptString:
        if (std::string* stored = std::get_if<std::string>(&stored_value)) {
            // Into the text already there, which keeps its room.
            stored->assign(text);
            passes.apply(*stored, true);
        } else {
            stored_value.emplace<std::string>(unescaped(text));
        }
        return;
    case message_parameter::mptBase64String:
        stored_value.emplace<std::string>(zev_convert_text(unescaped(text), zev_base_cipher::base64, false));
        return;
    case message_parameter::mptTimeDashed:
        stored_value.emplace<KeldTimePoint>(parse_time(text, 2));
        return;
    case message_parameter::mptTimeIso:
        stored_value.emplace<KeldTimePoint>(parse_time(text, 3));
        return;
    case message_parameter::mptTimeMinutes:
        stored_value.emplace<KeldTimePoint>(parse_time(text, 4));
        return;
    case message_parameter::mptIntList:
    case message_parameter::mptHexItemIntList:
    case message_parameter::mptHexIntList: {
        // The stored list is replaced in place, and only once every piece has been read, so that
        // a piece that does not parse leaves the field as it was.
        std::vector<int>& stored = value_at<std::vector<int>>(index);
        std::vector<int> items;
        std::string list = unescaped(text);
        if (!list.empty() && list != "=") {
            if (type == message_parameter::mptHexIntList) {
                list = keld_from_hex(list);
            }
            std::vector<std::string> pieces;
            split_string(pieces, list, separator);
            items.reserve(pieces.size());
            for (const std::string& piece : pieces) {
                items.push_back(
                    parse_int(type == message_parameter::mptHexItemIntList ? keld_from_hex(piece) : piece));
            }
        }
        stored = std::move(items);
        return;
    }
    case message_parameter::mptHexItemStringList:
    case message_parameter::mptStringList: {
        std::vector<std::string>& stored = value_at<std::vector<std::string>>(index);
        std::vector<std::string> items;
        const std::string list = unescaped(text);
        if (!list.empty() && list != "=") {
            split_string(items, list, separator);
            if (type == message_parameter::mptHexItemStringList) {
                for (std::string& item : items) {
                    item = keld_from_hex(item);
                }
            }
        }
        stored = std::move(items);
        return;
    }
    }
    // A kind outside the table carries nothing that could be read.
}

std::string message_serializer::encode(const std::string& custom_separator, bool by_declaration)
{
    const layout& table = *layout_;
    const std::string& positional_separator =
        custom_separator.empty() ? table.level_separators[0] : custom_separator;
    const std::vector<std::int32_t>& by_position =
        name_ordered_ ? table.by_position_named : table.by_position;
    std::string text;
    // Room for the usual body at once (names, separators, texts as they stand, numbers at their
    // widest), so that the writes below are plain copies; a value that grows on escaping, or a
    // kind written through format_value, makes more room when it needs it.
    std::size_t estimate = positional_separator.size() + 1;
    const std::size_t part_separators = std::max(positional_separator.size(), table.item_separator.size()) +
                                        table.name_value_separator.size();
    for (std::size_t index = 0; index < table.fields.size(); ++index) {
        const std::string* stored = std::get_if<std::string>(&values_[index]);
        estimate +=
            table.fields[index].name.size() + part_separators + (stored != nullptr ? stored->size() : 12);
    }
    body_writer out(text, estimate);
    for (unsigned position = 0; position < table.positional_count; ++position) {
        if (by_position[position] < 0) {
            throw zev_exception("Some positional parameter is missing", 3);
        }
        if (position != 0) {
            out.put(positional_separator);
        }
        append_value(out, static_cast<std::size_t>(by_position[position]));
    }
    if (table.extended_allowed) {
        // The extended part is the last part, also when it holds no item.
        if (table.positional_count != 0) {
            out.put(positional_separator);
        }
        const std::vector<std::uint32_t>& order =
            by_declaration && !name_ordered_ ? table.extended_order : table.extended_by_name;
        bool first = true;
        const bool heads_ready = table.item_heads.size() == table.fields.size();
        for (const std::uint32_t index : order) {
            if (heads_ready) {
                out.put(std::string_view(table.item_heads[index])
                            .substr(first ? table.item_separator.size() : 0));
            } else {
                if (!first) {
                    out.put(table.item_separator);
                }
                out.put(table.fields[index].name);
                out.put(table.name_value_separator);
            }
            first = false;
            append_value(out, index);
        }
    }
    out.finish();
    return text;
}

void message_serializer::encode(std::string& text, const std::string& custom_separator, bool by_declaration)
{
    text = encode(custom_separator, by_declaration);
}

void message_serializer::decode_positional(std::string_view text, std::string_view separator, bool one_part)
{
    const layout& table = *layout_;
    const std::size_t expected = std::size_t{table.positional_count} + (table.extended_allowed ? 1 : 0);
    // The parts are cut as split_string cuts them: none for an empty text, one a byte for an
    // empty separator. Their number must be exactly the expected one.
    std::array<std::string_view, 32> fixed_parts;
    std::vector<std::string_view> more_parts;
    if (expected > fixed_parts.size()) {
        more_parts.resize(expected);
    }
    std::string_view* parts = expected > fixed_parts.size() ? more_parts.data() : fixed_parts.data();
    std::size_t count = 0;
    const auto add_part = [&](std::string_view part) {
        if (count >= expected) {
            throw zev_exception("The number of parameters is not correct", 4);
        }
        parts[count++] = part;
    };
    if (one_part) {
        add_part(text);
    } else if (!text.empty()) {
        if (separator.empty()) {
            for (std::size_t at = 0; at < text.size(); ++at) {
                add_part(text.substr(at, 1));
            }
        } else if (separator.size() == 1) {
            // The usual case, one byte: a plain byte search.
            const char byte = separator[0];
            std::size_t start = 0;
            while (true) {
                const std::size_t found = text.find(byte, start);
                if (found == std::string_view::npos) {
                    add_part(text.substr(start));
                    break;
                }
                add_part(text.substr(start, found - start));
                start = found + 1;
            }
        } else {
            std::size_t start = 0;
            while (true) {
                const std::size_t found = text.find(separator, start);
                if (found == std::string_view::npos) {
                    add_part(text.substr(start));
                    break;
                }
                add_part(text.substr(start, found - start));
                start = found + separator.size();
            }
        }
    }
    if (count != expected) {
        throw zev_exception("The number of parameters is not correct", 4);
    }
    const std::vector<std::int32_t>& by_position =
        name_ordered_ ? table.by_position_named : table.by_position;
    for (unsigned position = 0; position < table.positional_count; ++position) {
        if (by_position[position] < 0) {
            throw zev_exception("Some positional parameter is missing", 3);
        }
        parse_value(static_cast<std::size_t>(by_position[position]), parts[position]);
    }
    if (!table.extended_allowed) {
        return;
    }
    const std::string_view extended = parts[table.positional_count];
    if (extended.empty() || extended == "--") {
        return;
    }
    // The items are the stretches between item separators, as split_string cuts them.
    const std::string& item_separator = table.item_separator;
    if (item_separator.empty()) {
        for (std::size_t at = 0; at < extended.size(); ++at) {
            decode_extended(extended.substr(at, 1));
        }
        return;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t found = extended.find(item_separator, start);
        if (found == std::string_view::npos) {
            decode_extended(extended.substr(start));
            return;
        }
        decode_extended(extended.substr(start, found - start));
        start = found + item_separator.size();
    }
}

void message_serializer::decode(const std::string& text, const std::string& custom_separator)
{
    const layout& table = *layout_;
    if (table.positional_count == 0) {
        if (!custom_separator.empty()) {
            throw zev_exception("Custom positional separator with 0 positional parameters", 4);
        }
        // The whole text is the one part.
        decode_positional(text, std::string_view(), true);
        return;
    }
    decode_positional(text, custom_separator.empty() ? table.level_separators[0] : custom_separator, false);
}

namespace {
// Number of non-overlapping occurrences of separator in text, scanning from the left.
std::size_t occurrences(std::string_view text, std::string_view separator)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, at + separator.size())) {
        ++count;
    }
    return count;
}
} // namespace

void message_serializer::decode_extended(std::string_view item)
{
    if (item.empty()) {
        return;
    }
    const layout& table = *layout_;
    const std::string& name_value_separator = table.name_value_separator;
    if (name_value_separator.size() == 1) {
        // One scan gives what the general rules below look for: how often the separator occurs,
        // where first, and (for "=") whether two of them stand together.
        const char separator = name_value_separator[0];
        std::size_t count = 0;
        std::size_t first = std::string_view::npos;
        bool doubled = false;
        // More than two separators are wrong in either form, so the scan may stop at the third.
        for (std::size_t at = item.find(separator); at != std::string_view::npos && count <= 2;
             at = item.find(separator, at + 1)) {
            if (count == 0) {
                first = at;
            } else if (item[at - 1] == separator) {
                doubled = true;
            }
            ++count;
        }
        if (separator == '=' && doubled) {
            if (count != 2) {
                throw zev_exception("Extended parameter wrong format", 4);
            }
            const std::int64_t found = table.find(table.extended_name_slots, item.substr(0, first));
            if (found >= 0) {
                parse_value(static_cast<std::size_t>(found), "=");
            }
            return;
        }
        if (count != 1) {
            throw zev_exception("Extended parameter wrong format", 4);
        }
        const std::int64_t found = table.find(table.extended_name_slots, item.substr(0, first));
        if (found >= 0) {
            parse_value(static_cast<std::size_t>(found), item.substr(first + 1));
        }
        return;
    }
    if (name_value_separator == "=" && item.find("==") != std::string_view::npos) {
        // "Name==" carries the value "=", the empty-list text: the item must split into exactly
        // three pieces at "=".
        if (occurrences(item, "=") != 2) {
            throw zev_exception("Extended parameter wrong format", 4);
        }
        const std::int64_t found = table.find(table.extended_name_slots, item.substr(0, item.find('=')));
        if (found >= 0) {
            parse_value(static_cast<std::size_t>(found), "=");
        }
        return;
    }
    // Exactly two pieces: a name and a value (with an empty separator every byte is a piece).
    const bool two_pieces =
        name_value_separator.empty() ? item.size() == 2 : occurrences(item, name_value_separator) == 1;
    if (!two_pieces) {
        throw zev_exception("Extended parameter wrong format", 4);
    }
    const std::size_t at = name_value_separator.empty() ? 1 : item.find(name_value_separator);
    const std::int64_t found = table.find(table.extended_name_slots, item.substr(0, at));
    if (found >= 0) {
        parse_value(static_cast<std::size_t>(found), item.substr(at + name_value_separator.size()));
    }
}

void split_string(std::vector<std::string>& pieces, std::string_view text, std::string_view separator)
{
    if (text.empty()) {
        return;
    }
    if (separator.empty()) {
        for (char byte : text) {
            pieces.emplace_back(1, byte);
        }
        return;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return;
        }
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::string join_strings(const std::vector<std::string>& items, std::string_view separator)
{
    std::size_t size = 0;
    for (const std::string& item : items) {
        size += item.size() + separator.size();
    }
    std::string joined;
    joined.reserve(size);
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index != 0) {
            joined.append(separator);
        }
        joined.append(items[index]);
    }
    return joined;
}
