#pragma once
// The one way every message and record class of the catalogue declares its fields.
//
// A class lists its fields once, as an X-macro of entries
//     X(WireName, kind, default)
// where kind is a message_parameter::MessageParameterType enumerator without its scope (mptInt,
// mptString, ...) and default is the declared value. For the list kinds (mptIntList to
// mptHexIntList) the third entry is the item separator instead: every list of the catalogue
// starts empty. Time kinds take keld_epoch or another KeldTimePoint.
//
// The list then expands twice:
//  - in the class body, KELD_ACCESSOR makes one public message_property member per field, named
//    after the wire name and bound by that name to the serializer (it holds no value itself);
//  - in the field-declaring constructor, KELD_DECLARE (messages: named fields) or
//    KELD_DECLARE_AT (records: positional fields, numbered in list order) creates the
//    message_parameter that the serializer owns from then on.
// So a field's kind, default and accessor stand in one place, and the accessor type follows from
// the kind. A copy constructor only copies the serializer: the members' initialisers bind fresh
// accessors to the copy.
//
// Threading: none; an object is used by one thread at a time.
#include "base/TimePoint.h"
#include "keldcodec/message_parameter.h"
#include "keldcodec/message_property.h"
#include "keldcodec/message_serializer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The default of a time field that the peer has not filled: a time point of zero ticks.
inline constexpr KeldTimePoint keld_epoch{};

namespace keld_fields {

using Kind = message_parameter::MessageParameterType;

// The accessor type of each kind.
template <Kind K> struct kind_value;
template <> struct kind_value<message_parameter::mptInt>
{
    using type = int;
};
template <> struct kind_value<message_parameter::mptInt64>
{
    using type = std::int64_t;
};
template <> struct kind_value<message_parameter::mptBool>
{
    using type = bool;
};
template <> struct kind_value<message_parameter::mptString>
{
    using type = std::string;
};
template <> struct kind_value<message_parameter::mptBase64String>
{
    using type = std::string;
};
template <> struct kind_value<message_parameter::mptTimeDashed>
{
    using type = KeldTimePoint;
};
template <> struct kind_value<message_parameter::mptTimeIso>
{
    using type = KeldTimePoint;
};
template <> struct kind_value<message_parameter::mptTimeMinutes>
{
    using type = KeldTimePoint;
};
template <> struct kind_value<message_parameter::mptIntList>
{
    using type = std::vector<int>;
};
template <> struct kind_value<message_parameter::mptHexItemIntList>
{
    using type = std::vector<int>;
};
template <> struct kind_value<message_parameter::mptHexItemStringList>
{
    using type = std::vector<std::string>;
};
template <> struct kind_value<message_parameter::mptStringList>
{
    using type = std::vector<std::string>;
};
template <> struct kind_value<message_parameter::mptHexIntList>
{
    using type = std::vector<int>;
};

template <Kind K> using value_t = typename kind_value<K>::type;

template <Kind K>
inline constexpr bool is_list_kind = (K >= message_parameter::mptIntList) &&
                                     (K <= message_parameter::mptHexIntList);

// The serializer's typed by-name access for each accessor type.
template <typename T> struct by_name;
template <> struct by_name<int>
{
    static int& get(message_serializer& s, const std::string& n) { return s.get_int(n); }
    static void set(message_serializer& s, const std::string& n, int v) { s.set_int(n, v); }
};
template <> struct by_name<std::int64_t>
{
    static std::int64_t& get(message_serializer& s, const std::string& n) { return s.get_int64(n); }
    static void set(message_serializer& s, const std::string& n, std::int64_t v) { s.set_int64(n, v); }
};
template <> struct by_name<bool>
{
    static bool& get(message_serializer& s, const std::string& n) { return s.get_bool(n); }
    static void set(message_serializer& s, const std::string& n, bool v) { s.set_bool(n, v); }
};
template <> struct by_name<std::string>
{
    static std::string& get(message_serializer& s, const std::string& n) { return s.get_string(n); }
    static void set(message_serializer& s, const std::string& n, std::string v)
    {
        s.set_string(n, std::move(v));
    }
};
template <> struct by_name<KeldTimePoint>
{
    static KeldTimePoint& get(message_serializer& s, const std::string& n) { return s.get_time(n); }
    static void set(message_serializer& s, const std::string& n, KeldTimePoint v) { s.set_time(n, v); }
};
template <> struct by_name<std::vector<int>>
{
    static std::vector<int>& get(message_serializer& s, const std::string& n) { return s.get_int_list(n); }
    static void set(message_serializer& s, const std::string& n, std::vector<int> v)
    {
        s.set_int_list(n, std::move(v));
    }
};
template <> struct by_name<std::vector<std::string>>
{
    static std::vector<std::string>& get(message_serializer& s, const std::string& n)
    {
        return s.get_string_list(n);
    }
    static void set(message_serializer& s, const std::string& n, std::vector<std::string> v)
    {
        s.set_string_list(n, std::move(v));
    }
};

// An accessor bound to the field of this wire name in serializer. The name must outlive the
// accessor (the catalogue passes string literals); the two function objects hold a pointer each,
// small enough for std::function to keep without allocating.
template <typename T> message_property<T> bind(message_serializer& serializer, const char* name)
{
    message_serializer* owner = &serializer;
    return message_property<T>([owner, name]() -> T& { return by_name<T>::get(*owner, name); },
                               [owner, name](T value) { by_name<T>::set(*owner, name, std::move(value)); });
}

// A named field of a message. For list kinds the argument is the item separator.
template <Kind K, typename A> void declare(message_serializer& serializer, const char* name, A&& argument)
{
    using T = value_t<K>;
    if constexpr (is_list_kind<K>) {
        new message_parameter(serializer, K, name, std::string(std::forward<A>(argument)), T{});
    } else {
        new message_parameter(serializer, K, name, T(std::forward<A>(argument)));
    }
}

// Numbers the positional fields of a record in the order they are declared.
class positions
{
public:
    explicit positions(message_serializer& serializer) : serializer_(serializer) {}

    template <Kind K, typename A> void declare(const char* name, A&& argument)
    {
        static_assert(!is_list_kind<K>, "records have no list fields");
        new message_parameter(serializer_, K, next_++, name, value_t<K>(std::forward<A>(argument)));
    }

private:
    message_serializer& serializer_;
    unsigned next_ = 0;
};

} // namespace keld_fields

#define KELD_ACCESSOR(name, kind, argument)                                                                  \
    message_property<keld_fields::value_t<message_parameter::kind>> name =                                   \
        keld_fields::bind<keld_fields::value_t<message_parameter::kind>>(FSerializer, #name);

#define KELD_DECLARE(name, kind, argument)                                                                   \
    keld_fields::declare<message_parameter::kind>(FSerializer, #name, argument);

// Used inside a record constructor that has made `keld_fields::positions declared_fields{FSerializer};`.
#define KELD_DECLARE_AT(name, kind, argument)                                                                \
    declared_fields.declare<message_parameter::kind>(#name, argument);
