#pragma once
// One field of a KELD message or record: its name, its text form (MessageParameterType), whether
// it is positional or extended (a named item), its position, the item separator of a list and its
// current value.
//
// A typed constructor registers the new parameter with its serializer, which owns it from then on
// and deletes it; so a parameter is always created with `new` and the pointer is not kept:
//     new message_parameter(FSerializer, message_parameter::mptInt, "DbId", -1);
// The default value picks the value alternative, so it must have the type of the kind: an
// std::int64_t for mptInt64 (a plain -1 would store an int), a KeldTimePoint for the time kinds,
// an std::vector<int> or std::vector<std::string> for the lists.
//
// Once registered, a parameter is a view of its field: the serializer keeps the field's value
// (objects of one class share one field table and keep only their values), and the parameter's
// value accessors read and write it there. A serializer also makes such a view on demand, for
// find_parameter. An unregistered parameter (the default constructor) keeps its own value.
//
// Threading: none of its own; used by the thread that uses the owning message or record.
#include "base/TimePoint.h"
#include "keldcodec/message_property.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class message_serializer;

class message_parameter
{
public:
    enum MessageParameterType : std::int32_t
    {
        mptInt = 0,
        mptInt64 = 1,
        mptBool = 2,
        mptString = 3,
        mptBase64String = 4,
        mptTimeDashed = 5,
        mptTimeIso = 6,
        mptTimeMinutes = 7,
        mptIntList = 8,
        mptHexItemIntList = 9,
        mptHexItemStringList = 10,
        mptStringList = 11,
        mptHexIntList = 12,
    };

    using value_type = std::variant<int, std::int64_t, bool, std::string, KeldTimePoint, std::vector<int>,
                                    std::vector<std::string>>;

    // Positional parameters (fields of a record).
    message_parameter(message_serializer& serializer, MessageParameterType type, unsigned position,
                      std::string name, int default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, unsigned position,
                      std::string name, std::int64_t default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, unsigned position,
                      std::string name, bool default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, unsigned position,
                      std::string name, const std::string& default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, unsigned position,
                      std::string name, KeldTimePoint default_value);
    // Extended parameters (named items of a message).
    message_parameter(message_serializer& serializer, MessageParameterType type, std::string name,
                      int default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, std::string name,
                      std::int64_t default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, std::string name,
                      bool default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, std::string name,
                      const std::string& default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, std::string name,
                      KeldTimePoint default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, std::string name,
                      std::string separator, const std::vector<int>& default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, std::string name,
                      std::string separator, const std::vector<std::string>& default_value);
    // A string literal default would otherwise pick the bool constructors (pointer to bool is a
    // standard conversion, to std::string a user-defined one); these forward to the text ones.
    message_parameter(message_serializer& serializer, MessageParameterType type, unsigned position,
                      std::string name, const char* default_value);
    message_parameter(message_serializer& serializer, MessageParameterType type, std::string name,
                      const char* default_value);
    // Unregistered parameter of type 0, used only for cloning.
    message_parameter();

    message_parameter(const message_parameter&) = delete;
    // Copies the data (type, separator, mask text, positional flag, position, name, masked flag,
    // value); the accessors stay bound to this parameter.
    message_parameter& operator=(const message_parameter& other);
    ~message_parameter() = default;

private:
    MessageParameterType type_ = mptInt;
    std::string separator_;
    std::string mask_text_;
    bool positional_ = false;
    unsigned position_ = 0;
    std::string name_;
    bool masked_ = false;
    value_type value_;
    // The serializer holding the value, and the field's place there; null while unregistered.
    message_serializer* owner_ = nullptr;
    std::size_t index_ = 0;

    friend class message_serializer;
    value_type& stored_value();
    const value_type& stored_value() const;

    template <typename T>
    message_parameter(message_serializer& serializer, MessageParameterType type,
                      std::optional<unsigned> position, std::string name, std::string separator,
                      T default_value);

    template <typename T> T& get_value();
    template <typename T> void set_value(T value);
    void bind_accessors();
    void register_with(message_serializer& serializer);

public:
    message_readonly_property<MessageParameterType> type{&type_};
    message_readonly_property<bool> positional{&positional_};
    message_property<unsigned> position{&position_};
    message_readonly_property<std::string> name{&name_};
    message_readonly_property<std::string> separator{&separator_};
    message_property<int> int_value{nullptr};
    message_property<std::int64_t> int64_value{nullptr};
    message_property<bool> bool_value{nullptr};
    message_property<std::string> string_value{nullptr};
    message_property<KeldTimePoint> time_value{nullptr};
    message_property<std::vector<int>> int_list_value{nullptr};
    message_property<std::vector<std::string>> string_list_value{nullptr};
    message_property<bool> masked{&masked_};
};
