// Body text: value forms, escaping, the two alphabets, records, errors and copies.
#include "codec_test_support.h"

#include "keldcodec/message_parameter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using mp = message_parameter;

namespace {

// The five fields of the reference body, declared in a deliberately unsorted order.
void declare_reference_fields(message_serializer& s)
{
    new mp(s, mp::mptInt, "DbId", -1);
    new mp(s, mp::mptString, "File_uid", "");
    new mp(s, mp::mptIntList, "ContactsDbId", "!", std::vector<int>{});
    new mp(s, mp::mptBool, "IsGroupMessage", false);
    new mp(s, mp::mptInt, "Msg_opt", -1);
}

void fill_reference_values(message_serializer& s)
{
    s.set_int("DbId", 1234);
    s.set_string("File_uid", "a?b=c$d");
    s.set_int_list("ContactsDbId", {12, 34});
    s.set_bool("IsGroupMessage", true);
    s.set_int("Msg_opt", 0);
}

void expect_reference_values(message_serializer& s)
{
    EXPECT_EQ(s.get_int("DbId"), 1234);
    EXPECT_EQ(s.get_string("File_uid"), "a?b=c$d");
    EXPECT_EQ(s.get_int_list("ContactsDbId"), (std::vector<int>{12, 34}));
    EXPECT_TRUE(s.get_bool("IsGroupMessage"));
    EXPECT_EQ(s.get_int("Msg_opt"), 0);
}

struct alphabet_case
{
    bool alternate;
    const char* body;
    const char* empty_list_item;
};

void PrintTo(const alphabet_case& c, std::ostream* out)
{
    *out << (c.alternate ? "alternate alphabet" : "standard alphabet");
}

class ReferenceBody : public ::testing::TestWithParam<alphabet_case>
{
};

TEST_P(ReferenceBody, IsWrittenByteForByteAndReadBack)
{
    const alphabet_case& c = GetParam();
    test_message sent(c.alternate);
    declare_reference_fields(sent.FSerializer);
    fill_reference_values(sent.FSerializer);
    EXPECT_EQ(sent.Encode(), c.body);

    test_message received(c.alternate);
    declare_reference_fields(received.FSerializer);
    received.Decode(c.body);
    expect_reference_values(received.FSerializer);
}

TEST_P(ReferenceBody, EmptyListIsWrittenAsEscapedEqualsSign)
{
    const alphabet_case& c = GetParam();
    test_message message(c.alternate);
    declare_reference_fields(message.FSerializer);
    fill_reference_values(message.FSerializer);
    message.FSerializer.set_int_list("ContactsDbId", {});
    const std::string body = message.Encode();
    EXPECT_EQ(body.substr(0, body.find(c.alternate ? '!' : '?')), c.empty_list_item);

    test_message received(c.alternate);
    declare_reference_fields(received.FSerializer);
    received.FSerializer.set_int_list("ContactsDbId", {5});
    received.Decode(body);
    EXPECT_TRUE(received.FSerializer.get_int_list("ContactsDbId").empty());
}

INSTANTIATE_TEST_SUITE_P(
    BodyAlphabets, ReferenceBody,
    ::testing::Values(
        alphabet_case{
            false,
            "ContactsDbId=12!34?DbId=1234?File_uid=a__A.A__b__U.U__c__S.S__d?IsGroupMessage=1?Msg_opt=0",
            "ContactsDbId=__U.U__"},
        alphabet_case{true, "ContactsDbId%12__B.B__34!DbId%1234!File_uid%a?b=c$d!IsGroupMessage%1!Msg_opt%0",
                      "ContactsDbId%="}));

TEST(RecordText, ThreeValuesWithEscapedSeparatorAndEmptyLast)
{
    message_serializer record = make_record_serializer(3);
    new mp(record, mp::mptInt, 0, "Number", 0);
    new mp(record, mp::mptString, 1, "Text", "");
    new mp(record, mp::mptString, 2, "Last", "unset");
    record.set_int("Number", 7);
    record.set_string("Text", "x$y");
    record.set_string("Last", "");
    EXPECT_EQ(record.encode(), "7$x__S.S__y$");

    message_serializer read = make_record_serializer(3);
    new mp(read, mp::mptInt, 0, "Number", 0);
    new mp(read, mp::mptString, 1, "Text", "");
    new mp(read, mp::mptString, 2, "Last", "unset");
    read.decode("7$x__S.S__y$");
    EXPECT_EQ(read.get_int("Number"), 7);
    EXPECT_EQ(read.get_string("Text"), "x$y");
    EXPECT_EQ(read.get_string("Last"), "");
}

TEST(RecordText, CustomSeparatorJoinsAndSplitsPositionalValues)
{
    message_serializer record = make_record_serializer(2);
    new mp(record, mp::mptInt, 0, "A", 1);
    new mp(record, mp::mptString, 1, "B", "p?q=r");
    EXPECT_EQ(record.encode("#", false), "1#p?q=r") << "positional values escape only the levels";
    record.decode("5#z$", "#");
    EXPECT_EQ(record.get_int("A"), 5);
    EXPECT_EQ(record.get_string("B"), "z$");
}

TEST(RecordText, WrongNumberOfPiecesIsRejected)
{
    message_serializer record = make_record_serializer(3);
    new mp(record, mp::mptInt, 0, "A", 0);
    new mp(record, mp::mptInt, 1, "B", 0);
    new mp(record, mp::mptInt, 2, "C", 0);
    for (const char* text : {"1$2", "1$2$3$4", ""}) {
        SCOPED_TRACE(text);
        expect_zev([&] { record.decode(text); }, 4, "The number of parameters is not correct");
    }
}

TEST(SerializerErrors, DeclarationErrorsAreCode2AndLeaveTheSerializerUnchanged)
{
    message_serializer record = make_record_serializer(1);
    new mp(record, mp::mptInt, 0, "Only", 3);
    expect_zev([&] { new mp(record, mp::mptInt, "Named", 0); }, 2, "Extended parameters not allowed");
    expect_zev([&] { new mp(record, mp::mptInt, 1, "Beyond", 0); }, 2, "Bad positional parameter [Beyond]");
    expect_zev([&] { new mp(record, mp::mptInt, 0, "Only", 0); }, 2,
               "Bad parameter declaration: duplicated [Only]");
    EXPECT_EQ(record.find_parameter("Named"), nullptr);
    EXPECT_EQ(record.find_parameter("Beyond"), nullptr);
    EXPECT_EQ(record.encode(), "3");
}

TEST(SerializerErrors, MissingPositionalParameterIsCode3OnEncodeAndDecode)
{
    message_serializer record = make_record_serializer(3);
    new mp(record, mp::mptInt, 0, "A", 1);
    new mp(record, mp::mptInt, 2, "C", 3);
    expect_zev([&] { record.encode(); }, 3, "Some positional parameter is missing");
    expect_zev([&] { record.decode("7$8$9"); }, 3, "Some positional parameter is missing");
    EXPECT_EQ(record.get_int("A"), 7) << "values read before the gap keep their new values";
    EXPECT_EQ(record.get_int("C"), 3);
}

TEST(SerializerErrors, CustomSeparatorWithoutPositionalValuesIsCode4)
{
    test_message message(false);
    expect_zev([&] { message.FSerializer.decode("A=1", "$"); }, 4,
               "Custom positional separator with 0 positional parameters");
}

TEST(SerializerErrors, NoPositionalAndNoExtendedRejectsEveryText)
{
    message_serializer nothing = make_record_serializer(0);
    for (const char* text : {"", "--", "A=1"}) {
        SCOPED_TRACE(text);
        expect_zev([&] { nothing.decode(text); }, 4, "The number of parameters is not correct");
    }
}

// Decoding one item into a fresh standard-alphabet message with a text, an int and a list.
class ExtendedItem : public ::testing::Test
{
protected:
    ExtendedItem()
    {
        new mp(message.FSerializer, mp::mptString, "Text", "default");
        new mp(message.FSerializer, mp::mptInt, "Num", 99);
        new mp(message.FSerializer, mp::mptStringList, "List", "$", std::vector<std::string>{"old"});
        new mp(message.FSerializer, mp::mptBool, "Flag", false);
    }
    test_message message{false};
    message_serializer& s = message.FSerializer;
};

TEST_F(ExtendedItem, EmptyBodyAndDoubleDashAssignNothing)
{
    for (const char* body : {"", "--"}) {
        message.Decode(body);
        EXPECT_EQ(s.get_string("Text"), "default");
        EXPECT_EQ(s.get_int("Num"), 99);
    }
}

TEST_F(ExtendedItem, MalformedItemsAreFormatErrors)
{
    for (const char* body : {"Num=1=2", "Text===", "Text", "Num=1?Bare"}) {
        SCOPED_TRACE(body);
        expect_zev([&] { message.Decode(body); }, 4, "Extended parameter wrong format");
    }
    test_message alternate(true);
    new mp(alternate.FSerializer, mp::mptString, "Name", "");
    expect_zev([&] { alternate.Decode("Name%%"); }, 4, "Extended parameter wrong format");
}

TEST_F(ExtendedItem, DoubleEqualsCarriesTheValueEqualsSign)
{
    message.Decode("Text==?List==junk");
    EXPECT_EQ(s.get_string("Text"), "=");
    EXPECT_TRUE(s.get_string_list("List").empty());
    expect_error<std::invalid_argument>([&] { message.Decode("Num=="); }, "invalid stoi argument");
}

TEST_F(ExtendedItem, UndeclaredNamesAndEmptyItemsAreSkipped)
{
    message.Decode("Unknown=5??Num=3?");
    EXPECT_EQ(s.get_int("Num"), 3);
}

TEST_F(ExtendedItem, EmptyValueIsEmptyTextButNotANumber)
{
    message.Decode("Text=");
    EXPECT_EQ(s.get_string("Text"), "");
    expect_error<std::invalid_argument>([&] { message.Decode("Num="); }, "invalid stoi argument");
}

TEST_F(ExtendedItem, DecodingStopsAtTheFirstErrorAndKeepsEarlierValues)
{
    expect_error<std::invalid_argument>([&] { message.Decode("Text=new?Num=x?Flag=1"); },
                                        "invalid stoi argument");
    EXPECT_EQ(s.get_string("Text"), "new");
    EXPECT_EQ(s.get_int("Num"), 99);
    EXPECT_FALSE(s.get_bool("Flag"));
}

TEST_F(ExtendedItem, LastOccurrenceOfANameWins)
{
    message.Decode("Num=1?Num=2");
    EXPECT_EQ(s.get_int("Num"), 2);
}

TEST_F(ExtendedItem, ValuesNotInTheBodyKeepWhatTheyHeld)
{
    s.set_string("Text", "set before");
    message.Decode("Num=4");
    EXPECT_EQ(s.get_string("Text"), "set before");
    EXPECT_EQ(s.get_string_list("List"), (std::vector<std::string>{"old"}));
}

struct number_case
{
    mp::MessageParameterType type;
    const char* text;
    long long expected; // meaningful when error is empty
    const char* error;  // "" when the text reads
    bool out_of_range;
};

void PrintTo(const number_case& c, std::ostream* out)
{
    *out << "kind " << c.type << " text \"" << c.text << "\"";
}

class NumberText : public ::testing::TestWithParam<number_case>
{
};

TEST_P(NumberText, IsReadLikeStrtol)
{
    const number_case& c = GetParam();
    test_message message(false);
    message_serializer& s = message.FSerializer;
    if (c.type == mp::mptInt64) {
        new mp(s, c.type, "V", std::int64_t{0});
    } else if (c.type == mp::mptBool) {
        new mp(s, c.type, "V", false);
    } else {
        new mp(s, c.type, "V", 0);
    }
    const std::string body = std::string("V=") + c.text;
    if (*c.error == '\0') {
        message.Decode(body);
        if (c.type == mp::mptInt64) {
            EXPECT_EQ(s.get_int64("V"), c.expected);
        } else if (c.type == mp::mptBool) {
            EXPECT_EQ(s.get_bool("V"), c.expected != 0);
        } else {
            EXPECT_EQ(s.get_int("V"), c.expected);
        }
    } else if (c.out_of_range) {
        expect_error<std::out_of_range>([&] { message.Decode(body); }, c.error);
    } else {
        expect_error<std::invalid_argument>([&] { message.Decode(body); }, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    NumberKinds, NumberText,
    ::testing::Values(
        number_case{mp::mptInt, "12abc", 12, "", false}, number_case{mp::mptInt, " 7", 7, "", false},
        number_case{mp::mptInt, "-2147483648", -2147483648LL, "", false},
        number_case{mp::mptInt, "2147483648", 0, "stoi argument out of range", true},
        number_case{mp::mptInt, "abc", 0, "invalid stoi argument", false},
        number_case{mp::mptBool, "2", 1, "", false}, number_case{mp::mptBool, "-1", 0, "", false},
        number_case{mp::mptBool, "0", 0, "", false},
        number_case{mp::mptBool, "true", 0, "invalid stoi argument", false},
        number_case{mp::mptInt64, "-9223372036854775808", INT64_MIN, "", false},
        number_case{mp::mptInt64, "9223372036854775808", 0, "stoll argument out of range", true},
        number_case{mp::mptInt64, "x1", 0, "invalid stoll argument", false}));

TEST(ValueText, EveryKindIsWrittenInItsForm)
{
    test_message message(false);
    message_serializer& s = message.FSerializer;
    new mp(s, mp::mptInt64, "A_int64", std::int64_t{-9000000000});
    new mp(s, mp::mptBool, "B_bool", false);
    new mp(s, mp::mptBase64String, "C_b64", "Hello");
    // 2024-02-29 23:59:58.123 UTC
    const KeldTimePoint when(KeldTicks(17092511981230000));
    new mp(s, mp::mptTimeDashed, "D_dashed", when);
    new mp(s, mp::mptTimeIso, "E_iso", when);
    new mp(s, mp::mptTimeMinutes, "F_minutes", when);
    new mp(s, mp::mptHexItemIntList, "G_hexitems", "$", std::vector<int>{10, -1});
    new mp(s, mp::mptHexItemStringList, "H_hexstrings", "~", std::vector<std::string>{"ab", "$"});
    new mp(s, mp::mptHexIntList, "I_hexlist", "$", std::vector<int>{1, 2});
    new mp(s, mp::mptStringList, "J_list", "$", std::vector<std::string>{"x", "y"});
    new mp(s, static_cast<mp::MessageParameterType>(13), "K_unknown", 5);
    EXPECT_EQ(message.Encode(), "A_int64=-9000000000"
                                "?B_bool=0"
                                "?C_b64=SGVsbG8__U.U__"
                                "?D_dashed=2024-02-29 23-59-58-123"
                                "?E_iso=2024-02-29 23:59:58.123Z"
                                "?F_minutes=2024-02-29 23-59"
                                "?G_hexitems=3130__S.S__2d31"
                                "?H_hexstrings=6162__Z.Z__24"
                                "?I_hexlist=312432"
                                "?J_list=x__S.S__y"
                                "?K_unknown=");
}

TEST(ValueText, EveryKindIsReadFromItsForm)
{
    test_message message(false);
    message_serializer& s = message.FSerializer;
    new mp(s, mp::mptBase64String, "B64", "");
    new mp(s, mp::mptTimeDashed, "Dashed", KeldTimePoint{});
    new mp(s, mp::mptTimeIso, "Iso", KeldTimePoint{});
    new mp(s, mp::mptTimeMinutes, "Minutes", KeldTimePoint{});
    new mp(s, mp::mptHexItemIntList, "HexItems", "$", std::vector<int>{});
    new mp(s, mp::mptHexItemStringList, "HexStrings", "~", std::vector<std::string>{});
    new mp(s, mp::mptHexIntList, "HexList", "$", std::vector<int>{});
    new mp(s, static_cast<mp::MessageParameterType>(13), "Unknown", 5);
    message.Decode("B64=SGVsbG8__U.U__?Dashed=2024-02-29 23-59-58-123?Iso=2024-02-29 23:59:58.123Z"
                   "?Minutes=2024-02-29 23-59?HexItems=3130__S.S__2d31?HexStrings=6162__Z.Z__24"
                   "?HexList=312432?Unknown=77");
    EXPECT_EQ(s.get_string("B64"), "Hello");
    EXPECT_EQ(s.get_time("Dashed").time_since_epoch().count(), 17092511981230000);
    EXPECT_EQ(s.get_time("Iso").time_since_epoch().count(), 17092511981230000);
    EXPECT_EQ(s.get_time("Minutes").time_since_epoch().count(), 17092511400000000);
    EXPECT_EQ(s.get_int_list("HexItems"), (std::vector<int>{10, -1}));
    EXPECT_EQ(s.get_string_list("HexStrings"), (std::vector<std::string>{"ab", "$"}));
    EXPECT_EQ(s.get_int_list("HexList"), (std::vector<int>{1, 2}));
    EXPECT_EQ(s.get_int("Unknown"), 5);
}

TEST(ValueText, ListEdgeCases)
{
    test_message message(false);
    message_serializer& s = message.FSerializer;
    new mp(s, mp::mptStringList, "Strings", "$", std::vector<std::string>{""});
    new mp(s, mp::mptIntList, "Ints", "$", std::vector<int>{});
    EXPECT_EQ(message.Encode(), "Ints=__U.U__?Strings=");
    s.set_int_list("Ints", {9});
    message.Decode("Ints=__U.U__?Strings=");
    EXPECT_TRUE(s.get_int_list("Ints").empty());
    EXPECT_TRUE(s.get_string_list("Strings").empty());

    s.set_string_list("Strings", {"="});
    message.Decode(message.Encode());
    EXPECT_TRUE(s.get_string_list("Strings").empty());

    s.set_int_list("Ints", {3});
    expect_error<std::invalid_argument>([&] { message.Decode("Ints=1__S.S____S.S__2"); },
                                        "invalid stoi argument");
    EXPECT_EQ(s.get_int_list("Ints"), (std::vector<int>{3})) << "a list that fails to read stays as it was";
}

TEST(ValueText, SeparatorsInsideATextRoundTripInTheStandardAlphabet)
{
    test_message message(false);
    new mp(message.FSerializer, mp::mptString, "T", "");
    const std::string awkward = "?=$\xA7~\xA3 and \xC3\xA7";
    message.FSerializer.set_string("T", awkward);
    const std::string body = message.Encode();
    EXPECT_EQ(body, "T=__A.A____U.U____S.S____P.P____Z.Z____E.E__ and \xC3__P.P__");
    message.FSerializer.set_string("T", "");
    message.Decode(body);
    EXPECT_EQ(message.FSerializer.get_string("T"), awkward);

    message.Decode("T=a__S.S__b");
    EXPECT_EQ(message.FSerializer.get_string("T"), "a$b") << "markers are not protected";
}

TEST(ValueText, SeparatorsAroundMarkerLikeTextRoundTrip)
{
    // Escaped neighbours put marker ends on both sides of the text between them; where that
    // makes a whole marker, it overlaps one put in before it, which its pass finds first.
    const std::string values[] = {"\xC2\xA3S.S\xC2\xA3", "=A.A$", "$$S.S$$", "__A.A$A.A__", "!R.R!"};
    for (const bool alternate : {false, true}) {
        for (const std::string& value : values) {
            test_message message(alternate);
            new mp(message.FSerializer, mp::mptString, "T", "");
            message.FSerializer.set_string("T", value);
            const std::string body = message.Encode();
            message.FSerializer.set_string("T", "");
            message.Decode(body);
            EXPECT_EQ(message.FSerializer.get_string("T"), value) << body;
        }
    }
}

TEST(ValueText, TextsThatEscapeAlikeReadBackAsThePassesInOrderGive)
{
    // Escaping is not one-to-one. Values are read one pass per kind, levels 0 to 3 and then the
    // item and name/value separators, as peers read them; so each pair below is written alike
    // and both read back as the second.
    struct Case
    {
        bool alternate;
        const char* first;
        const char* second;
        const char* body;
    };
    const Case cases[] = {
        {false, "\xA3S.S\xA3", "__E.E$E.E__", "T=__E.E__S.S__E.E__"},
        {false, "?S.S?", "__A.A$A.A__", "T=__A.A__S.S__A.A__"},
        {false, "=A.A=", "__U.U?U.U__", "T=__U.U__A.A__U.U__"},
        {true, "%B.B%", "__R.R!R.R__", "T%__R.R__B.B__R.R__"},
    };
    for (const Case& c : cases) {
        for (const char* value : {c.first, c.second}) {
            test_message message(c.alternate);
            new mp(message.FSerializer, mp::mptString, "T", "");
            message.FSerializer.set_string("T", value);
            const std::string body = message.Encode();
            EXPECT_EQ(body, c.body) << value;
            message.FSerializer.set_string("T", "");
            message.Decode(body);
            EXPECT_EQ(message.FSerializer.get_string("T"), c.second) << value;
        }
    }

    // Three kinds in one value: the level pass puts "~" back first and the name/value marker
    // left of it is never whole again.
    test_message message(false);
    new mp(message.FSerializer, mp::mptString, "T", "");
    message.Decode("T=__Z.Z__U.U__A.A__Z.Z__Z.Z__");
    EXPECT_EQ(message.FSerializer.get_string("T"), "~U.U__A.A~Z.Z__");
}

TEST(ValueText, ExtendedItemsAreInByteOrderOfNames)
{
    test_message message(false);
    new mp(message.FSerializer, mp::mptInt, "alpha", 1);
    new mp(message.FSerializer, mp::mptInt, "Zeta", 2);
    EXPECT_EQ(message.Encode(), "Zeta=2?alpha=1");
}

TEST(SerializerNesting, RecordTextInsideAMessageField)
{
    message_serializer record = make_record_serializer(2);
    new mp(record, mp::mptString, 0, "A", "p$q");
    new mp(record, mp::mptString, 1, "B", "r");
    const std::string record_text = record.encode();
    ASSERT_EQ(record_text, "p__S.S__q$r");

    test_message standard(false);
    new mp(standard.FSerializer, mp::mptString, "Rec", "");
    standard.FSerializer.set_string("Rec", record_text);
    EXPECT_EQ(standard.Encode(), "Rec=p__S.S__q__S.S__r");
    standard.Decode("Rec=p__S.S__q__S.S__r");
    // Markers do not nest: the record's own marker comes back as "$" too.
    EXPECT_EQ(standard.FSerializer.get_string("Rec"), "p$q$r");

    test_message alternate(true);
    new mp(alternate.FSerializer, mp::mptString, "Rec", "");
    alternate.FSerializer.set_string("Rec", record_text);
    EXPECT_EQ(alternate.Encode(), "Rec%p__S.S__q$r");
    alternate.Decode("Rec%p__S.S__q$r");
    EXPECT_EQ(alternate.FSerializer.get_string("Rec"), record_text);
}

TEST(SerializerCopy, CopiedSerializerEncodesTheSameAndIsIndependent)
{
    test_message message(false);
    declare_reference_fields(message.FSerializer);
    fill_reference_values(message.FSerializer);
    message_serializer copy(message.FSerializer);
    EXPECT_EQ(copy.encode(), message.Encode());
    copy.set_int("DbId", 1);
    EXPECT_EQ(message.FSerializer.get_int("DbId"), 1234);

    test_message copied_message(message);
    EXPECT_EQ(copied_message.Encode(), message.Encode());
}

TEST(SerializerCopy, CopiedRecordKeepsPositions)
{
    message_serializer record = make_record_serializer(2);
    new mp(record, mp::mptString, 1, "Alpha", "second");
    new mp(record, mp::mptString, 0, "Zulu", "first");
    message_serializer copy(record);
    EXPECT_EQ(copy.encode(), "first$second");
}

struct split_case
{
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
};

TEST(SplitJoin, SplitStringPieces)
{
    const std::vector<split_case> cases = {
        {"a$b", "$", {"a", "b"}},      {"a$", "$", {"a", ""}},
        {"$", "$", {"", ""}},          {"", "$", {}},
        {"a$$b", "$", {"a", "", "b"}}, {"abc", "$", {"abc"}},
        {"abc", "", {"a", "b", "c"}},  {"a==b", "==", {"a", "b"}},
        {"a===b", "==", {"a", "=b"}},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " by " + c.separator);
        std::vector<std::string> pieces{"kept"};
        split_string(pieces, c.text, c.separator);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected);
    }
}

TEST(SplitJoin, JoinStrings)
{
    EXPECT_EQ(join_strings({}, "$"), "");
    EXPECT_EQ(join_strings({"one"}, "$"), "one");
    EXPECT_EQ(join_strings({"a", "", "c"}, "~~"), "a~~~~c");
}

} // namespace
