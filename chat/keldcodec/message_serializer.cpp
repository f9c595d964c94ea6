#include "keldcodec/message_serializer.h"

#include "keldcodec/replace_all.h"
#include "keldcodec/time_codec.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldcodec/zev_exception.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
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
int parse_int(const std::string& text)
{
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

std::int64_t parse_int64(const std::string& text)
{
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

KeldTimePoint parse_time(const std::string& text, std::uint32_t source_code)
{
    time_codec codec;
    switch (source_code) {
    case 2:
        codec.dashed_text_property = text;
        break;
    case 3:
        codec.iso_text_property = text;
        break;
    default:
        codec.minute_text_property = text;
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

message_serializer::message_serializer(unsigned positional_count, bool extended_allowed, bool escape_levels,
                                       std::array<std::string, 4> level_separators,
                                       std::string item_separator, std::string name_value_separator,
                                       std::array<std::string, 4> level_markers, std::string item_marker,
                                       std::string name_value_marker)
    : positional_count_(positional_count), extended_allowed_(extended_allowed), escape_levels_(escape_levels),
      level_separators_(std::move(level_separators)), item_separator_(std::move(item_separator)),
      name_value_separator_(std::move(name_value_separator)), level_markers_(std::move(level_markers)),
      item_marker_(std::move(item_marker)), name_value_marker_(std::move(name_value_marker))
{
}

message_serializer::message_serializer(const message_serializer& other)
    : positional_count_(other.positional_count_), extended_allowed_(other.extended_allowed_),
      escape_levels_(other.escape_levels_), level_separators_(other.level_separators_),
      item_separator_(other.item_separator_), name_value_separator_(other.name_value_separator_),
      level_markers_(other.level_markers_), item_marker_(other.item_marker_),
      name_value_marker_(other.name_value_marker_)
{
    try {
        for (const auto& [name, source] : other.by_name_) {
            auto clone = std::make_unique<message_parameter>();
            *clone = *source;
            declare_parameter(clone.get(), true);
            clone.release();
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        delete_parameters();
        throw;
    }
}

message_serializer::~message_serializer()
{
    delete_parameters();
}

void message_serializer::delete_parameters() noexcept
{
    for (auto& entry : by_name_) {
        delete entry.second;
    }
    by_name_.clear();
    by_position_.clear();
    extended_by_name_.clear();
    extended_order_.clear();
}

void message_serializer::declare_parameter(message_parameter* parameter, bool cloning)
{
    const std::string& name = parameter->name.get();
    const bool positional = parameter->positional.get();
    if (by_name_.count(name) != 0) {
        throw zev_exception("Bad parameter declaration: duplicated [" + name + "]", 2);
    }
    if (!positional && !extended_allowed_) {
        throw zev_exception("Extended parameters not allowed", 2);
    }
    if (positional && parameter->position.get() >= positional_count_) {
        throw zev_exception("Bad positional parameter [" + name + "]", 2);
    }
    // Reserve room in every index first, so that a failing allocation leaves nothing registered.
    if (!positional) {
        extended_order_.reserve(extended_order_.size() + 1);
    }
    auto by_name_entry = by_name_.emplace(name, parameter).first;
    try {
        if (positional) {
            // A position already taken stays with its first parameter.
            by_position_.emplace(static_cast<std::int32_t>(parameter->position.get()), parameter);
        } else {
            extended_by_name_.emplace(name, parameter);
            extended_order_.push_back(parameter);
            if (!cloning) {
                parameter->position = static_cast<unsigned>(extended_order_.size() - 1);
            }
        }
    } catch (...) {
        extended_by_name_.erase(name);
        by_name_.erase(by_name_entry);
        throw;
    }
}

message_parameter* message_serializer::find_parameter(const std::string& name)
{
    auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
}

message_parameter& message_serializer::existing_parameter(const std::string& name)
{
    message_parameter* parameter = find_parameter(name);
    if (parameter == nullptr) {
        throw zev_exception("Wrong parameter [" + name + "]", 5);
    }
    return *parameter;
}

int& message_serializer::get_int(const std::string& name)
{
    return existing_parameter(name).int_value.get();
}

std::int64_t& message_serializer::get_int64(const std::string& name)
{
    return existing_parameter(name).int64_value.get();
}

bool& message_serializer::get_bool(const std::string& name)
{
    return existing_parameter(name).bool_value.get();
}

std::string& message_serializer::get_string(const std::string& name)
{
    return existing_parameter(name).string_value.get();
}

KeldTimePoint& message_serializer::get_time(const std::string& name)
{
    return existing_parameter(name).time_value.get();
}

std::vector<int>& message_serializer::get_int_list(const std::string& name)
{
    return existing_parameter(name).int_list_value.get();
}

std::vector<std::string>& message_serializer::get_string_list(const std::string& name)
{
    return existing_parameter(name).string_list_value.get();
}

void message_serializer::set_int(const std::string& name, int value)
{
    existing_parameter(name).int_value.set(value);
}

void message_serializer::set_int64(const std::string& name, std::int64_t value)
{
    existing_parameter(name).int64_value.set(value);
}

void message_serializer::set_bool(const std::string& name, bool value)
{
    existing_parameter(name).bool_value.set(value);
}

void message_serializer::set_string(const std::string& name, std::string value)
{
    existing_parameter(name).string_value.set(std::move(value));
}

void message_serializer::set_time(const std::string& name, KeldTimePoint value)
{
    existing_parameter(name).time_value.set(value);
}

void message_serializer::set_int_list(const std::string& name, std::vector<int> value)
{
    existing_parameter(name).int_list_value.set(std::move(value));
}

void message_serializer::set_string_list(const std::string& name, std::vector<std::string> value)
{
    existing_parameter(name).string_list_value.set(std::move(value));
}

std::string message_serializer::escape(std::string text, bool positional) const
{
    return replace_separators(std::move(text), positional, false);
}

std::string message_serializer::unescape(std::string text, bool positional) const
{
    return replace_separators(std::move(text), positional, true);
}

std::string message_serializer::replace_separators(std::string text, bool positional, bool reading) const
{
    // One pass per kind, in the same order both ways: levels 0 to 3, then the item and the
    // name/value separator. Peers read exactly this; base/KeldSeparators.h says what comes back.
    const auto pass = [&](const std::string& separator, const std::string& marker) {
        if (reading) {
            replace_all(text, marker.data(), marker.size(), separator.data(), separator.size());
        } else {
            replace_all(text, separator.data(), separator.size(), marker.data(), marker.size());
        }
    };
    if (escape_levels_) {
        for (std::size_t level = 0; level < level_separators_.size(); ++level) {
            pass(level_separators_[level], level_markers_[level]);
        }
    }
    if (!positional) {
        pass(item_separator_, item_marker_);
        pass(name_value_separator_, name_value_marker_);
    }
    return text;
}

std::string message_serializer::format_value(message_parameter& parameter)
{
    const bool positional = parameter.positional.get();
    const std::string& separator = parameter.separator.get();
    // Every list kind writes an empty list as "=", escaped like any other list text.
    auto list_text = [&](std::string joined, bool empty) {
        return escape(empty ? "=" : std::move(joined), positional);
    };

    switch (parameter.type.get()) {
    case message_parameter::mptInt:
        return int_text(parameter.int_value.get());
    case message_parameter::mptInt64:
        return std::to_string(parameter.int64_value.get());
    case message_parameter::mptBool:
        return parameter.bool_value.get() ? "1" : "0";
    case message_parameter::mptString:
        return escape(parameter.string_value.get(), positional);
    case message_parameter::mptBase64String:
        return escape(zev_convert_text(parameter.string_value.get(), zev_base_cipher::base64, true),
                      positional);
    case message_parameter::mptTimeDashed:
        return format_time(parameter.time_value.get(), 2);
    case message_parameter::mptTimeIso:
        return format_time(parameter.time_value.get(), 3);
    case message_parameter::mptTimeMinutes:
        return format_time(parameter.time_value.get(), 4);
    case message_parameter::mptIntList:
    case message_parameter::mptHexItemIntList:
    case message_parameter::mptHexIntList: {
        const std::vector<int>& items = parameter.int_list_value.get();
        const bool hex_items = parameter.type.get() == message_parameter::mptHexItemIntList;
        std::vector<std::string> texts;
        texts.reserve(items.size());
        for (int item : items) {
            texts.push_back(hex_items ? keld_to_hex(int_text(item)) : int_text(item));
        }
        std::string joined = join_strings(texts, separator);
        if (parameter.type.get() == message_parameter::mptHexIntList) {
            joined = keld_to_hex(joined);
        }
        return list_text(std::move(joined), items.empty());
    }
    case message_parameter::mptHexItemStringList:
    case message_parameter::mptStringList: {
        const std::vector<std::string>& items = parameter.string_list_value.get();
        if (parameter.type.get() == message_parameter::mptStringList) {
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

void message_serializer::parse_value(message_parameter& parameter, const std::string& text)
{
    const bool positional = parameter.positional.get();
    const std::string& separator = parameter.separator.get();
    const auto type = parameter.type.get();

    switch (type) {
    case message_parameter::mptInt:
        parameter.int_value = parse_int(text);
        return;
    case message_parameter::mptInt64:
        parameter.int64_value = parse_int64(text);
        return;
    case message_parameter::mptBool:
        parameter.bool_value = parse_int(text) > 0;
        return;
    case message_parameter::mptString:
        parameter.string_value = unescape(text, positional);
        return;
    case message_parameter::mptBase64String:
        parameter.string_value = zev_convert_text(unescape(text, positional), zev_base_cipher::base64, false);
        return;
    case message_parameter::mptTimeDashed:
        parameter.time_value = parse_time(text, 2);
        return;
    case message_parameter::mptTimeIso:
        parameter.time_value = parse_time(text, 3);
        return;
    case message_parameter::mptTimeMinutes:
        parameter.time_value = parse_time(text, 4);
        return;
    case message_parameter::mptIntList:
    case message_parameter::mptHexItemIntList:
    case message_parameter::mptHexIntList: {
        // The stored list is replaced in place, and only once every piece has been read, so that
        // a piece that does not parse leaves the field as it was.
        std::vector<int>& stored = parameter.int_list_value.get();
        std::vector<int> items;
        std::string list = unescape(text, positional);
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
        std::vector<std::string>& stored = parameter.string_list_value.get();
        std::vector<std::string> items;
        const std::string list = unescape(text, positional);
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

void message_serializer::encode_extended(message_parameter& parameter, std::string& text)
{
    text += parameter.name.get();
    text += name_value_separator_;
    text += format_value(parameter);
}

std::string message_serializer::encode(const std::string& custom_separator, bool by_declaration)
{
    const std::string& positional_separator =
        custom_separator.empty() ? level_separators_[0] : custom_separator;
    std::string text;
    for (unsigned position = 0; position < positional_count_; ++position) {
        auto found = by_position_.find(static_cast<std::int32_t>(position));
        if (found == by_position_.end()) {
            throw zev_exception("Some positional parameter is missing", 3);
        }
        if (position != 0) {
            text += positional_separator;
        }
        text += format_value(*found->second);
    }
    if (extended_allowed_) {
        // The extended part is the last part, also when it holds no item.
        if (positional_count_ != 0) {
            text += positional_separator;
        }
        bool first = true;
        auto append_item = [&](message_parameter& parameter) {
            if (!first) {
                text += item_separator_;
            }
            first = false;
            encode_extended(parameter, text);
        };
        if (by_declaration) {
            for (message_parameter* parameter : extended_order_) {
                append_item(*parameter);
            }
        } else {
            for (auto& entry : extended_by_name_) {
                append_item(*entry.second);
            }
        }
    }
    return text;
}

void message_serializer::encode(std::string& text, const std::string& custom_separator, bool by_declaration)
{
    text = encode(custom_separator, by_declaration);
}

void message_serializer::decode(const std::string& text, const std::string& custom_separator)
{
    std::vector<std::string> parts;
    if (positional_count_ == 0) {
        if (!custom_separator.empty()) {
            throw zev_exception("Custom positional separator with 0 positional parameters", 4);
        }
        parts.push_back(text);
    } else {
        split_string(parts, text, custom_separator.empty() ? level_separators_[0] : custom_separator);
    }
    const std::size_t expected = std::size_t{positional_count_} + (extended_allowed_ ? 1 : 0);
    if (parts.size() != expected) {
        throw zev_exception("The number of parameters is not correct", 4);
    }
    for (unsigned position = 0; position < positional_count_; ++position) {
        auto found = by_position_.find(static_cast<std::int32_t>(position));
        if (found == by_position_.end()) {
            throw zev_exception("Some positional parameter is missing", 3);
        }
        parse_value(*found->second, parts[position]);
    }
    if (!extended_allowed_) {
        return;
    }
    const std::string_view extended = parts[positional_count_];
    if (extended.empty() || extended == "--") {
        return;
    }
    // The items are the stretches between item separators, as split_string cuts them.
    if (item_separator_.empty()) {
        for (std::size_t at = 0; at < extended.size(); ++at) {
            decode_extended(extended.substr(at, 1));
        }
        return;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t found = extended.find(item_separator_, start);
        if (found == std::string_view::npos) {
            decode_extended(extended.substr(start));
            return;
        }
        decode_extended(extended.substr(start, found - start));
        start = found + item_separator_.size();
    }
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
    if (name_value_separator_ == "=" && item.find("==") != std::string_view::npos) {
        // "Name==" carries the value "=", the empty-list text: the item must split into exactly
        // three pieces at "=".
        if (occurrences(item, "=") != 2) {
            throw zev_exception("Extended parameter wrong format", 4);
        }
        auto found = extended_by_name_.find(item.substr(0, item.find('=')));
        if (found != extended_by_name_.end()) {
            parse_value(*found->second, "=");
        }
        return;
    }
    // Exactly two pieces: a name and a value (with an empty separator every byte is a piece).
    const bool two_pieces =
        name_value_separator_.empty() ? item.size() == 2 : occurrences(item, name_value_separator_) == 1;
    if (!two_pieces) {
        throw zev_exception("Extended parameter wrong format", 4);
    }
    const std::size_t at = name_value_separator_.empty() ? 1 : item.find(name_value_separator_);
    auto found = extended_by_name_.find(item.substr(0, at));
    if (found != extended_by_name_.end()) {
        parse_value(*found->second, std::string(item.substr(at + name_value_separator_.size())));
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
