/*
 * Builds one typed field, hands it to its serializer and afterwards gives typed access to its
 * value. The public constructors funnel into one private template, which stores the default, binds
 * the accessors and registers the object. Registration moves the value into the serializer, so
 * stored_value decides on each access where it lives. The accessors reach it through get_value and
 * set_value: reads insist on the stored type, while writes may change it.
 */
#include "keldcodec/message_parameter.h"

#include "keldcodec/message_serializer.h"

#include <optional>
#include <utility>

// With no owner, stored_value falls back to value_, which starts as the int 0.
message_parameter::message_parameter()
{
    bind_accessors();
}

// Every typed constructor lands here; the default value's type picks the value's alternative.
template <typename T>
message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::optional<unsigned> position, std::string name,
                                     std::string separator, T default_value)
    : type_(type), separator_(std::move(separator)), positional_(position.has_value()),
      position_(position.value_or(0)), name_(std::move(name)),
      value_(std::in_place_type<T>, std::move(default_value))
{
    bind_accessors();
    // The serializer takes ownership as the last step of the declaration. If it refuses the
    // parameter, for example for a duplicate name, the exception leaves the constructor and the
    // new expression frees the memory, so nobody deletes it twice.
    register_with(serializer);
}

// The extra "" is the list separator, unused by single values; with six arguments the call can
// only match the private template. T is deduced from the default, here int.
message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     unsigned position, std::string name, int default_value)
    : message_parameter(serializer, type, position, std::move(name), "", default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     unsigned position, std::string name, std::int64_t default_value)
    : message_parameter(serializer, type, position, std::move(name), "", default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     unsigned position, std::string name, bool default_value)
    : message_parameter(serializer, type, position, std::move(name), "", default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     unsigned position, std::string name, const std::string& default_value)
    : message_parameter(serializer, type, position, std::move(name), "", default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     unsigned position, std::string name, KeldTimePoint default_value)
    : message_parameter(serializer, type, position, std::move(name), "", default_value)
{
}

// std::nullopt marks the parameter as extended. Its position starts at 0 and is replaced during
// registration by its place among the extended ones: 0 for the first declared, 1 for the second.
message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::string name, int default_value)
    : message_parameter(serializer, type, std::nullopt, std::move(name), "", default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::string name, std::int64_t default_value)
    : message_parameter(serializer, type, std::nullopt, std::move(name), "", default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::string name, bool default_value)
    : message_parameter(serializer, type, std::nullopt, std::move(name), "", default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::string name, const std::string& default_value)
    : message_parameter(serializer, type, std::nullopt, std::move(name), "", default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::string name, KeldTimePoint default_value)
    : message_parameter(serializer, type, std::nullopt, std::move(name), "", default_value)
{
}

// The separator is kept because both directions need it: with "," an mptIntList of 4 and 5 is
// written as "4,5" and split at the same text when read.
message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::string name, std::string separator,
                                     const std::vector<int>& default_value)
    : message_parameter(serializer, type, std::nullopt, std::move(name), std::move(separator), default_value)
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::string name, std::string separator,
                                     const std::vector<std::string>& default_value)
    : message_parameter(serializer, type, std::nullopt, std::move(name), std::move(separator), default_value)
{
}

// The pointer must not be null, since a std::string is built from it. That conversion makes the
// call pick the const std::string& overload instead of coming back here.
message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     unsigned position, std::string name, const char* default_value)
    : message_parameter(serializer, type, position, std::move(name), std::string(default_value))
{
}

message_parameter::message_parameter(message_serializer& serializer, MessageParameterType type,
                                     std::string name, const char* default_value)
    : message_parameter(serializer, type, std::move(name), std::string(default_value))
{
}

message_parameter& message_parameter::operator=(const message_parameter& other)
{
    if (this == &other) {
        return *this;
    }
    type_ = other.type_;
    separator_ = other.separator_;
    mask_text_ = other.mask_text_;
    positional_ = other.positional_;
    position_ = other.position_;
    name_ = other.name_;
    masked_ = other.masked_;
    // Goes through stored_value on both sides, so a registered target has the value written into
    // its serializer. owner_ and index_ are left alone: the target remains the same field there,
    // and the serializer's table keeps its own name and type for encoding whatever was copied into
    // this view.
    stored_value() = other.stored_value();
    return *this;
}

// The place is kept as an index, not a pointer, because the serializer's value vector may
// reallocate when more parameters are declared. For the same reason a reference obtained here must
// not be held across a declaration. The owner must still be alive.
message_parameter::value_type& message_parameter::stored_value()
{
    return owner_ != nullptr ? owner_->values_[index_] : value_;
}

const message_parameter::value_type& message_parameter::stored_value() const
{
    return owner_ != nullptr ? owner_->values_[index_] : value_;
}

// No conversion takes place: a field holding the int -1 throws when read through int64_value.
template <typename T> T& message_parameter::get_value()
{
    if (T* stored = std::get_if<T>(&stored_value())) {
        return *stored;
    }
    // Raised by hand so that the text is the same whatever the standard library says.
    throw std::bad_variant_access();
}

// The mask is tested first, so a masked parameter yields mask_text_ whatever type its value has.
// Writing through the returned reference then changes the mask text, not the value. This
// specialization has to stay above bind_accessors, which uses it.
template <> std::string& message_parameter::get_value<std::string>()
{
    if (masked_) {
        return mask_text_;
    }
    if (std::string* stored = std::get_if<std::string>(&stored_value())) {
        return *stored;
    }
    throw std::bad_variant_access();
}

// Replaces the value together with its type, unchecked. Setting int64_value on a field that held
// an int leaves an std::int64_t there, and later int reads, including the encoding of an mptInt,
// throw. A masked parameter gets its real value changed, not its mask text.
template <typename T> void message_parameter::set_value(T value)
{
    stored_value().emplace<T>(std::move(value));
}

// The typed properties start with neither variable nor functions and throw on use until this has
// run, so each constructor path calls it. The captured address ties them to this object, which
// therefore must not be copied or moved bytewise.
void message_parameter::bind_accessors()
{
    // Each function object holds only this parameter's address, small enough for std::function
    // to keep without a heap allocation.
    int_value.getter = [this]() -> int& { return get_value<int>(); };
    int_value.setter = [this](int value) { set_value<int>(value); };
    int64_value.getter = [this]() -> std::int64_t& { return get_value<std::int64_t>(); };
    int64_value.setter = [this](std::int64_t value) { set_value<std::int64_t>(value); };
    bool_value.getter = [this]() -> bool& { return get_value<bool>(); };
    bool_value.setter = [this](bool value) { set_value<bool>(value); };
    string_value.getter = [this]() -> std::string& { return get_value<std::string>(); };
    string_value.setter = [this](std::string value) { set_value<std::string>(std::move(value)); };
    time_value.getter = [this]() -> KeldTimePoint& { return get_value<KeldTimePoint>(); };
    time_value.setter = [this](KeldTimePoint value) { set_value<KeldTimePoint>(value); };
    // The getter returns the live list, so it can be edited in place; the setter replaces it
    // whole.
    int_list_value.getter = [this]() -> std::vector<int>& { return get_value<std::vector<int>>(); };
    int_list_value.setter = [this](std::vector<int> value) { set_value<std::vector<int>>(std::move(value)); };
    string_list_value.getter = [this]() -> std::vector<std::string>& {
        return get_value<std::vector<std::string>>();
    };
    string_list_value.setter = [this](std::vector<std::string> value) {
        set_value<std::vector<std::string>>(std::move(value));
    };
}

void message_parameter::register_with(message_serializer& serializer)
{
    // false means a fresh declaration, not a clone, so the serializer numbers an extended
    // parameter itself. It also sets owner_ and index_, which switches stored_value over to the
    // serializer's copy.
    serializer.declare_parameter(this, false);
}
