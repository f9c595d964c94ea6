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
//  - in the class body, KELD_ACCESSOR makes one public accessor member per field (a
//    keld_fields::field), named after the wire name and bound by that name to the serializer (it
//    holds no value itself);
//  - in the field-declaring constructor, inside keld_fields::declare_once, KELD_DECLARE
//    (messages: named fields) or KELD_DECLARE_AT (records: positional fields, numbered in list
//    order) creates the message_parameter that the serializer owns from then on. declare_once
//    runs the declarations for the first object only and keeps the field table they build; the
//    later objects of the class share that table and hold only their values.
// So a field's kind, default and accessor stand in one place, and the accessor type follows from
// the kind. A copy constructor only copies the serializer: the members' initialisers bind fresh
// accessors to the copy.
//
// Threading: none; an object is used by one thread at a time.
#include "base/TimePoint.h"
#include "keldcodec/message_parameter.h"
#include "keldcodec/message_property.h"
#include "keldcodec/message_serializer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

// An accessor bound to the field of this wire name in a serializer: read and written like the
// field's variable, as a message_property bound to functions would be, but holding only the
// serializer's address and the name (which must outlive it; the catalogue passes string
// literals). Not copyable, so that a copied object binds fresh accessors to its own serializer.
template <typename T> class field
{
public:
    field(message_serializer& serializer, const char* name) : serializer_(&serializer), name_(name) {}
    field(const field&) = delete;

    T& get() const { return serializer_->value<T>(name_); }
    field& set(T value)
    {
        serializer_->assign<T>(name_, std::move(value));
        return *this;
    }
    operator T&() const { return get(); }
    field& operator=(T value) { return set(std::move(value)); }
    field& operator=(const field& other)
    {
        if (this != &other) {
            set(other.get());
        }
        return *this;
    }

private:
    message_serializer* serializer_;
    const char* name_;
};

// A field's value held by its object itself, read and written as an accessor is (get, set,
// assignment, conversion), copied and moved with the object. For records that arrive by the
// hundred thousand, where a serializer per record would cost a field table reference, a value
// vector and an allocation each.
template <typename T> class held
{
public:
    held() = default;
    explicit held(T value) : value_(std::move(value)) {}

    T& get() { return value_; }
    const T& get() const { return value_; }
    held& set(T value)
    {
        value_ = std::move(value);
        return *this;
    }
    operator T&() { return value_; }
    operator const T&() const { return value_; }
    held& operator=(T value) { return set(std::move(value)); }

private:
    T value_{};
};

// The fields a constructor declares, declared for real once per place in the code: the table
// that the first object's declarations build is kept, and every later object that starts from
// the same table takes it on with the declared defaults, without declaring again. An object that
// starts from another table declares for real (and its result is remembered too, up to a few).
class declared_table
{
public:
    template <typename Declare> void apply(message_serializer& serializer, Declare&& declare)
    {
        // The common case without a lock: the first table remembered is written once, before
        // first_ready_ is set, and never again.
        if (first_ready_.load(std::memory_order_acquire) && serializer.has_layout(first_.first.get()) &&
            serializer.adopt_layout(first_.first, first_.second)) {
            return;
        }
        const std::shared_ptr<const message_serializer::layout> base = serializer.shared_layout();
        if (std::shared_ptr<const message_serializer::layout> known = lookup(base)) {
            if (serializer.adopt_layout(base, known)) {
                return;
            }
        }
        declare();
        remember(base, serializer.shared_layout());
    }

private:
    std::shared_ptr<const message_serializer::layout>
    lookup(const std::shared_ptr<const message_serializer::layout>& base);
    void remember(std::shared_ptr<const message_serializer::layout> base,
                  std::shared_ptr<const message_serializer::layout> extended);

    using entry = std::pair<std::shared_ptr<const message_serializer::layout>,
                            std::shared_ptr<const message_serializer::layout>>;
    std::atomic<bool> first_ready_{false};
    entry first_;
    std::mutex mutex_;
    std::vector<entry> known_;
};

// One declared_table for each place that calls it (each lambda is a type of its own).
template <typename Declare> void declare_once(message_serializer& serializer, Declare&& declare)
{
    static declared_table table;
    table.apply(serializer, std::forward<Declare>(declare));
}

// The same serializer, configured once: a copy shares the prototype's table.
template <typename Make> message_serializer prototype(Make&& make)
{
    static const message_serializer made = make();
    return made;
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
    keld_fields::field<keld_fields::value_t<message_parameter::kind>> name{FSerializer, #name};

#define KELD_DECLARE(name, kind, argument)                                                                   \
    keld_fields::declare<message_parameter::kind>(FSerializer, #name, argument);

// A member that holds its field's value, initialised with its default (see keld_fields::held).
#define KELD_HELD(name, kind, argument)                                                                      \
    keld_fields::held<keld_fields::value_t<message_parameter::kind>> name{argument};

// Used inside a record constructor that has made `keld_fields::positions declared_fields{FSerializer};`.
#define KELD_DECLARE_AT(name, kind, argument)                                                                \
    declared_fields.declare<message_parameter::kind>(#name, argument);
