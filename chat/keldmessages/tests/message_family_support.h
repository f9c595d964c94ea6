#pragma once
// A table of message classes behind one interface, for the tests that every class of the
// catalogue passes alike: its fresh body, its declared fields, its defaults from an empty body
// and the round trip of awkward values.
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

struct MessageSubject
{
    virtual ~MessageSubject() = default;
    virtual message_serializer& serializer() = 0;
    virtual std::vector<AccessorProbe> accessors() = 0;
    virtual std::string encode() = 0;
    virtual void decode(const std::string& aBody) = 0;
};

// A class built only for sending has no constructor from a body: it is decoded after
// construction. One built only from a body is "fresh" when built from the empty body.
template <typename T> struct MessageSubjectOf : MessageSubject
{
    std::unique_ptr<T> message;

    static std::unique_ptr<T> fresh()
    {
        if constexpr (std::is_default_constructible_v<T>) {
            return std::make_unique<T>();
        } else {
            return std::make_unique<T>(std::string());
        }
    }
    static std::unique_ptr<T> decoded(const std::string& aBody)
    {
        if constexpr (std::is_constructible_v<T, const std::string&>) {
            return std::make_unique<T>(aBody);
        } else {
            std::unique_ptr<T> m = fresh();
            m->Decode(aBody);
            return m;
        }
    }

    explicit MessageSubjectOf(std::unique_ptr<T> aMessage) : message(std::move(aMessage)) {}
    message_serializer& serializer() override { return message->FSerializer; }
    std::vector<AccessorProbe> accessors() override { return probes(*message); }
    std::string encode() override { return message->Encode(); }
    void decode(const std::string& aBody) override { message->Decode(aBody); }
};

struct MessageCase
{
    const char* name;
    std::string freshBody; // written by hand from the class's field table
    std::vector<DeclaredField> fields;
    std::function<std::unique_ptr<MessageSubject>()> fresh;
    std::function<std::unique_ptr<MessageSubject>(const std::string&)> decoded;
};

template <typename T>
MessageCase messageCase(const char* name, std::string freshBody, std::vector<DeclaredField> fields)
{
    return {name, std::move(freshBody), std::move(fields),
            [] { return std::make_unique<MessageSubjectOf<T>>(MessageSubjectOf<T>::fresh()); },
            [](const std::string& body) {
                return std::make_unique<MessageSubjectOf<T>>(MessageSubjectOf<T>::decoded(body));
            }};
}

// A fresh message writes its table's defaults, declares its fields in table order, and an empty
// body or "--" reads as those defaults; the accessors stand in member order, each bound to its
// own field.
inline void expectFreshBodiesAndDeclarations(const std::vector<MessageCase>& cases)
{
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = c.fresh();
        EXPECT_EQ(fresh->encode(), c.freshBody);
        expectDeclaredInOrder(fresh->serializer(), c.fields);
        for (const char* empty : {"", "--"}) {
            auto decoded = c.decoded(empty);
            expectAllSame(fresh->accessors(), decoded->accessors());
        }
        expectAccessorsInOrderAndBound(fresh->accessors());
    }
}

// Awkward values survive encoding and decoding, and the fresh body read over them gives every
// default back.
inline void expectAwkwardRoundTrips(const std::vector<MessageCase>& cases)
{
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sent = c.fresh();
        setAllAwkward(sent->accessors());
        auto received = c.decoded(sent->encode());
        expectAllSame(sent->accessors(), received->accessors());

        auto fresh = c.fresh();
        sent->decode(c.freshBody);
        expectAllSame(fresh->accessors(), sent->accessors());
    }
}
