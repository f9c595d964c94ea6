// Field records, property objects and typed access by field name.
#include "codec_test_support.h"

#include "keldcodec/message_parameter.h"
#include "keldcodec/message_property.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

using mp = message_parameter;

namespace {

TEST(MessageProperty, BoundToVariableReadsAndWritesIt)
{
    int variable = 4;
    message_property<int> property(&variable);
    property.get() += 1;
    EXPECT_EQ(variable, 5);
    property = 9;
    EXPECT_EQ(variable, 9);
    int read = property;
    EXPECT_EQ(read, 9);
}

TEST(MessageProperty, BoundToFunctionsUsesGetterOnlyForReadingAndSetterOnlyForWriting)
{
    int stored = 1;
    int reads = 0;
    std::vector<int> written;
    message_property<int> property(
        [&]() -> int& {
            ++reads;
            return stored;
        },
        [&](int value) { written.push_back(value); });
    EXPECT_EQ(property.get(), 1);
    property.set(7).set(8);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(written, (std::vector<int>{7, 8}));
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(property.value_ptr, nullptr);
}

TEST(MessageProperty, UnboundPropertyThrowsOnReadAndWrite)
{
    message_property<std::string> property(nullptr);
    EXPECT_THROW(property.get(), std::exception);
    EXPECT_THROW(property.set("x"), std::exception);
    message_readonly_property<int> readonly(static_cast<int*>(nullptr));
    EXPECT_THROW(readonly.get(), std::exception);
}

TEST(MessageProperty, AssigningAPropertyAssignsItsValueNotItsBinding)
{
    int first = 1;
    int second = 2;
    message_property<int> a(&first);
    message_property<int> b(&second);
    a = b;
    second = 3;
    EXPECT_EQ(first, 2);
    EXPECT_EQ(a.value_ptr, &first);
}

class TypedAccess : public ::testing::Test
{
protected:
    test_message message{false};
    message_serializer& s = message.FSerializer;
};

TEST_F(TypedAccess, DefaultsAreReadBeforeAnythingIsSet)
{
    new mp(s, mp::mptString, "Date", "22082025");
    new mp(s, mp::mptInt64, "Big", std::int64_t{-5});
    new mp(s, mp::mptTimeIso, "When", KeldTimePoint(KeldTicks(123)));
    new mp(s, mp::mptIntList, "Ids", "$", std::vector<int>{1, 2});
    new mp(s, mp::mptStringList, "Names", "$", std::vector<std::string>{"a"});
    new mp(s, mp::mptBool, "Flag", true);
    EXPECT_EQ(s.get_string("Date"), "22082025");
    EXPECT_EQ(s.get_int64("Big"), -5);
    EXPECT_EQ(s.get_time("When").time_since_epoch().count(), 123);
    EXPECT_EQ(s.get_int_list("Ids"), (std::vector<int>{1, 2}));
    EXPECT_EQ(s.get_string_list("Names"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(s.get_bool("Flag"));
}

TEST_F(TypedAccess, GetReturnsAReferenceToTheStoredValue)
{
    new mp(s, mp::mptInt, "Count", 41);
    s.get_int("Count") += 1;
    EXPECT_EQ(s.get_int("Count"), 42);
    new mp(s, mp::mptStringList, "Items", "$", std::vector<std::string>{});
    s.get_string_list("Items").push_back("x");
    EXPECT_EQ(s.get_string_list("Items"), (std::vector<std::string>{"x"}));
}

TEST_F(TypedAccess, SettersStoreEveryValueType)
{
    new mp(s, mp::mptInt, "I", 0);
    new mp(s, mp::mptInt64, "L", std::int64_t{0});
    new mp(s, mp::mptBool, "B", false);
    new mp(s, mp::mptString, "S", "");
    new mp(s, mp::mptTimeDashed, "T", KeldTimePoint{});
    new mp(s, mp::mptIntList, "IL", "$", std::vector<int>{});
    new mp(s, mp::mptStringList, "SL", "$", std::vector<std::string>{});
    s.set_int("I", -3);
    s.set_int64("L", std::int64_t{1} << 40);
    s.set_bool("B", true);
    s.set_string("S", "text");
    s.set_time("T", KeldTimePoint(KeldTicks(77)));
    s.set_int_list("IL", {4, 5});
    s.set_string_list("SL", {"p", "q"});
    EXPECT_EQ(s.get_int("I"), -3);
    EXPECT_EQ(s.get_int64("L"), std::int64_t{1} << 40);
    EXPECT_TRUE(s.get_bool("B"));
    EXPECT_EQ(s.get_string("S"), "text");
    EXPECT_EQ(s.get_time("T").time_since_epoch().count(), 77);
    EXPECT_EQ(s.get_int_list("IL"), (std::vector<int>{4, 5}));
    EXPECT_EQ(s.get_string_list("SL"), (std::vector<std::string>{"p", "q"}));
}

TEST_F(TypedAccess, ReadingAnotherValueTypeThrowsBadVariantAccessAndChangesNothing)
{
    new mp(s, mp::mptInt, "Num", 5);
    expect_error<std::bad_variant_access>([&] { s.get_string("Num"); }, "bad variant access");
    expect_error<std::bad_variant_access>([&] { s.get_int_list("Num"); }, "bad variant access");
    EXPECT_EQ(s.get_int("Num"), 5);
}

TEST_F(TypedAccess, SettingAnotherValueTypeSwitchesTheStoredValue)
{
    new mp(s, mp::mptString, "Text", "abc");
    s.set_int("Text", 12);
    EXPECT_EQ(s.get_int("Text"), 12);
    expect_error<std::bad_variant_access>([&] { s.get_string("Text"); }, "bad variant access");
    expect_error<std::bad_variant_access>([&] { message.Encode(); }, "bad variant access");
    EXPECT_EQ(s.find_parameter("Text")->type.get(), mp::mptString);
}

TEST_F(TypedAccess, UndeclaredNameThrowsCode5ForEveryAccessor)
{
    new mp(s, mp::mptInt, "Known", 1);
    EXPECT_EQ(s.find_parameter("Foo"), nullptr);
    EXPECT_EQ(s.find_parameter("known"), nullptr) << "names are case-sensitive";
    const std::string text = "Wrong parameter [Foo]";
    expect_zev([&] { s.get_bool("Foo"); }, 5, text);
    expect_zev([&] { s.get_int("Foo"); }, 5, text);
    expect_zev([&] { s.get_int64("Foo"); }, 5, text);
    expect_zev([&] { s.get_string("Foo"); }, 5, text);
    expect_zev([&] { s.get_time("Foo"); }, 5, text);
    expect_zev([&] { s.get_int_list("Foo"); }, 5, text);
    expect_zev([&] { s.get_string_list("Foo"); }, 5, text);
    expect_zev([&] { s.set_int("Foo", 1); }, 5, text);
    expect_zev([&] { s.set_int64("Foo", 1); }, 5, text);
    expect_zev([&] { s.set_bool("Foo", true); }, 5, text);
    expect_zev([&] { s.set_string("Foo", "x"); }, 5, text);
    expect_zev([&] { s.set_time("Foo", KeldTimePoint{}); }, 5, text);
    expect_zev([&] { s.set_int_list("Foo", {}); }, 5, text);
    expect_zev([&] { s.set_string_list("Foo", {}); }, 5, text);
}

TEST_F(TypedAccess, MaskedTextReadsEmptyButStillStoresWhatIsSet)
{
    auto* token = new mp(s, mp::mptString, "Token", "secret");
    token->masked = true;
    EXPECT_EQ(s.get_string("Token"), "");
    EXPECT_EQ(message.Encode(), "Token=");
    s.set_string("Token", "other");
    EXPECT_EQ(s.get_string("Token"), "");
    token->masked = false;
    EXPECT_EQ(s.get_string("Token"), "other");
}

TEST_F(TypedAccess, MaskedParameterHoldingAnIntReadsAsEmptyText)
{
    auto* number = new mp(s, mp::mptInt, "Number", 3);
    number->masked = true;
    EXPECT_EQ(s.get_string("Number"), "");
    EXPECT_EQ(s.get_int("Number"), 3);
}

TEST(MessageParameter, DefaultConstructorIsAnUnregisteredInt)
{
    mp parameter;
    EXPECT_EQ(parameter.type.get(), mp::mptInt);
    EXPECT_EQ(parameter.name.get(), "");
    EXPECT_EQ(parameter.int_value.get(), 0);
    EXPECT_EQ(parameter.separator.get(), "");
    EXPECT_FALSE(parameter.masked.get());
    EXPECT_FALSE(parameter.positional.get());
    EXPECT_EQ(parameter.position.get(), 0u);
}

TEST(MessageParameter, ConstructorsSetKindPositionSeparatorAndDefault)
{
    message_serializer record = make_record_serializer(2);
    auto* first = new mp(record, mp::mptString, 1, "Second", "x");
    auto* zero = new mp(record, mp::mptInt64, 0, "First", std::int64_t{9});
    EXPECT_TRUE(first->positional.get());
    EXPECT_EQ(first->position.get(), 1u);
    EXPECT_EQ(first->string_value.get(), "x");
    EXPECT_EQ(zero->int64_value.get(), 9);

    test_message message(false);
    auto* list =
        new mp(message.FSerializer, mp::mptHexItemStringList, "L", "~", std::vector<std::string>{"a"});
    EXPECT_FALSE(list->positional.get());
    EXPECT_EQ(list->separator.get(), "~");
    EXPECT_EQ(list->type.get(), mp::mptHexItemStringList);
    EXPECT_EQ(list->string_list_value.get(), (std::vector<std::string>{"a"}));
}

TEST(MessageParameter, CopyAssignmentCopiesDataButKeepsAccessorsBound)
{
    test_message message(false);
    auto* source = new mp(message.FSerializer, mp::mptStringList, "Src", "$", std::vector<std::string>{"v"});
    source->masked = true;
    mp copy;
    copy = *source;
    EXPECT_EQ(copy.type.get(), mp::mptStringList);
    EXPECT_EQ(copy.name.get(), "Src");
    EXPECT_EQ(copy.separator.get(), "$");
    EXPECT_TRUE(copy.masked.get());
    EXPECT_EQ(copy.string_list_value.get(), (std::vector<std::string>{"v"}));
    copy.string_list_value.get().push_back("w");
    EXPECT_EQ(source->string_list_value.get(), (std::vector<std::string>{"v"}));

    const mp& same = copy;
    copy = same;
    EXPECT_EQ(copy.string_list_value.get(), (std::vector<std::string>{"v", "w"}));
}

TEST(MessageParameter, ExtendedPositionsFollowDeclarationAndClonesKeepThem)
{
    test_message message(false);
    message_serializer& s = message.FSerializer;
    auto* gamma = new mp(s, mp::mptInt, "Gamma", 1);
    auto* alpha = new mp(s, mp::mptInt, "Alpha", 2);
    auto* beta = new mp(s, mp::mptInt, "Beta", 3);
    EXPECT_EQ(gamma->position.get(), 0u);
    EXPECT_EQ(alpha->position.get(), 1u);
    EXPECT_EQ(beta->position.get(), 2u);

    message_serializer copy(s);
    EXPECT_EQ(copy.find_parameter("Gamma")->position.get(), 0u);
    EXPECT_EQ(copy.find_parameter("Alpha")->position.get(), 1u);
    EXPECT_EQ(copy.find_parameter("Beta")->position.get(), 2u);
    // The clones were registered in name order, which declaration order shows.
    EXPECT_EQ(copy.encode("", true), "Alpha=2?Beta=3?Gamma=1");
    EXPECT_EQ(s.encode("", true), "Gamma=1?Alpha=2?Beta=3");
}

TEST(MessageParameter, ClonesAndSourcesAreIndependent)
{
    test_message message(false);
    new mp(message.FSerializer, mp::mptString, "Name", "orig");
    new mp(message.FSerializer, mp::mptIntList, "Ids", "$", std::vector<int>{1});
    message_serializer copy(message.FSerializer);
    EXPECT_NE(copy.find_parameter("Name"), message.FSerializer.find_parameter("Name"));
    copy.set_string("Name", "changed");
    copy.get_int_list("Ids").push_back(2);
    EXPECT_EQ(message.FSerializer.get_string("Name"), "orig");
    EXPECT_EQ(message.FSerializer.get_int_list("Ids"), (std::vector<int>{1}));
    message.FSerializer.set_string("Name", "source");
    EXPECT_EQ(copy.get_string("Name"), "changed");
}

TEST(MessageParameter, RejectedDeclarationLeavesNoParameter)
{
    test_message message(false);
    new mp(message.FSerializer, mp::mptInt, "Dup", 1);
    expect_zev([&] { new mp(message.FSerializer, mp::mptString, "Dup", "x"); }, 2,
               "Bad parameter declaration: duplicated [Dup]");
    EXPECT_EQ(message.FSerializer.get_int("Dup"), 1);
    EXPECT_EQ(message.Encode(), "Dup=1");
}

} // namespace
