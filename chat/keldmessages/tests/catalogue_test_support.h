#pragma once
// Helpers shared by the catalogue tests: declared-field tables and accessor probes.
#include "base/TimePoint.h"
#include "keldcodec/message_parameter.h"
#include "keldcodec/message_property.h"
#include "keldcodec/message_serializer.h"
#include "keldcodec/zev_exception.h"

#include "codec_test_support.h" // expect_zev, shared with the codec tests

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using Kind = message_parameter::MessageParameterType;

// One declared field as a class's table gives it: wire name and kind, in declaration order.
struct DeclaredField
{
    const char* name;
    Kind kind;
    const char* separator = ""; // item separator of a list field
};

// Every field of the table is declared with its kind, in table order (an extended field's
// position is its place in the declaration order). The default bodies show that there are no others.
inline void expectDeclaredInOrder(message_serializer& serializer, const std::vector<DeclaredField>& fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].name);
        message_parameter* parameter = serializer.find_parameter(fields[i].name);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->type.get(), fields[i].kind);
        EXPECT_EQ(parameter->position.get(), i);
        EXPECT_EQ(parameter->separator.get(), fields[i].separator);
    }
}

// A point with milliseconds, as the time kinds carry them.
inline KeldTimePoint sampleTime(int aOffsetSeconds)
{
    using namespace std::chrono;
    return KeldTimePoint(KeldTicks(1755871509123LL * 10'000 + std::int64_t(aOffsetSeconds) * 10'000'000));
}

// Awkward values: every separator and marker-free byte the alphabets care about, non-ASCII
// letters, negative and 64-bit numbers. List items avoid the list's own "$" and "!" separators,
// which the format cannot carry inside an item.
inline std::string awkwardText(std::size_t i)
{
    return "J\xC3\xBCrgen \xE6\x9D\x8E ?a=b$c\xA7"
           "d~e\xA3"
           "f!g%h #" +
           std::to_string(i);
}

// Writes a value through one accessor and compares it with another object's accessor of the
// same field; also checks that the accessor is bound to the serializer field of its name.
struct AccessorProbe
{
    std::string name;
    const void* address;
    std::function<void(std::size_t)> setAwkward;
    std::function<void(const AccessorProbe&)> expectSameAs;
    std::function<void()> expectBoundToField;
};

template <typename T> T awkwardValue(std::size_t i, const T& current);
template <> inline int awkwardValue(std::size_t i, const int&)
{
    return -1000003 - static_cast<int>(i);
}
template <> inline std::int64_t awkwardValue(std::size_t i, const std::int64_t&)
{
    return 6'000'000'000'123LL + static_cast<std::int64_t>(i);
}
template <> inline bool awkwardValue(std::size_t, const bool& current)
{
    return !current;
}
template <> inline std::string awkwardValue(std::size_t i, const std::string&)
{
    return awkwardText(i);
}
template <> inline KeldTimePoint awkwardValue(std::size_t i, const KeldTimePoint&)
{
    return sampleTime(static_cast<int>(i));
}
template <> inline std::vector<int> awkwardValue(std::size_t i, const std::vector<int>&)
{
    return {12, -34, 2147483647, static_cast<int>(i)};
}
template <> inline std::vector<std::string> awkwardValue(std::size_t i, const std::vector<std::string>&)
{
    return {"x?y=z", "\xC3\xA9t\xC3\xA9~\xA3\xA7%", std::to_string(i)};
}

template <typename T> T& serializerValue(message_serializer& s, const std::string& n);
template <> inline int& serializerValue(message_serializer& s, const std::string& n)
{
    return s.get_int(n);
}
template <> inline std::int64_t& serializerValue(message_serializer& s, const std::string& n)
{
    return s.get_int64(n);
}
template <> inline bool& serializerValue(message_serializer& s, const std::string& n)
{
    return s.get_bool(n);
}
template <> inline std::string& serializerValue(message_serializer& s, const std::string& n)
{
    return s.get_string(n);
}
template <> inline KeldTimePoint& serializerValue(message_serializer& s, const std::string& n)
{
    return s.get_time(n);
}
template <> inline std::vector<int>& serializerValue(message_serializer& s, const std::string& n)
{
    return s.get_int_list(n);
}
template <> inline std::vector<std::string>& serializerValue(message_serializer& s, const std::string& n)
{
    return s.get_string_list(n);
}

// Accessor is a catalogue accessor (keld_fields::field) or any message_property.
template <typename Accessor>
AccessorProbe probe(message_serializer& serializer, const char* name, Accessor& accessor)
{
    using T = std::remove_cvref_t<decltype(accessor.get())>;
    AccessorProbe p;
    p.name = name;
    p.address = &accessor;
    p.setAwkward = [&accessor](std::size_t i) { accessor = awkwardValue<T>(i, accessor.get()); };
    p.expectSameAs = [&accessor, name](const AccessorProbe& other) {
        EXPECT_EQ(other.name, name);
        EXPECT_TRUE(static_cast<const Accessor*>(other.address)->get() == accessor.get()) << name;
    };
    p.expectBoundToField = [&serializer, &accessor, name]() {
        const T written = awkwardValue<T>(7, accessor.get());
        accessor = written;
        EXPECT_TRUE(serializerValue<T>(serializer, name) == written) << name << " writes another field";
        serializerValue<T>(serializer, name) = awkwardValue<T>(8, written);
        EXPECT_TRUE(accessor.get() == serializerValue<T>(serializer, name)) << name << " reads another field";
    };
    return p;
}

// The probes stand in member order: their addresses must rise (members of one class with the
// same access lie in declaration order), and each accessor reaches its own field.
inline void expectAccessorsInOrderAndBound(const std::vector<AccessorProbe>& probes)
{
    for (std::size_t i = 1; i < probes.size(); ++i) {
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(probes[i - 1].address),
                  reinterpret_cast<std::uintptr_t>(probes[i].address))
            << probes[i - 1].name << " should come before " << probes[i].name;
    }
    for (const AccessorProbe& p : probes) {
        p.expectBoundToField();
    }
}

// Sets every probed field of one object to an awkward value, and checks them on another.
inline void setAllAwkward(const std::vector<AccessorProbe>& probes)
{
    for (std::size_t i = 0; i < probes.size(); ++i) {
        probes[i].setAwkward(i);
    }
}

inline void expectAllSame(const std::vector<AccessorProbe>& expected,
                          const std::vector<AccessorProbe>& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        actual[i].expectSameAs(expected[i]);
    }
}

