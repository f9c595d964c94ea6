// The 6-byte frame header and the message base.
#include "codec_test_support.h"

#include "keldcodec/keld_frame.h"
#include "keldcodec/message_parameter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values) {
        text.push_back(static_cast<char>(value));
    }
    return text;
}

TEST(KeldFrame, EncodesHeaderAndBody)
{
    TKeldFrame frame;
    frame.Type = 1;
    frame.Body = std::string("0123456789");
    EXPECT_EQ(frame.Encode(), bytes({0x03, 0x01, 0x00, 0x00, 0x00, 0x0A}) + "0123456789");

    TKeldFrame untyped;
    EXPECT_EQ(untyped.Encode(), bytes({0x03, 0xFF, 0x00, 0x00, 0x00, 0x00}));
}

TEST(KeldFrame, LargeBodyLengthIsBigEndian)
{
    TKeldFrame frame;
    frame.Type = 2;
    frame.Body = std::string(70000, 'x');
    const std::string encoded = frame.Encode();
    ASSERT_EQ(encoded.size(), 70006u);
    EXPECT_EQ(encoded.substr(0, 6), bytes({0x03, 0x02, 0x00, 0x01, 0x11, 0x70}));
    TKeldFrame read(encoded);
    EXPECT_EQ(read.FBody.size(), 70000u);
}

TEST(KeldFrame, DecodesHeaderAndBody)
{
    TKeldFrame empty(bytes({0x03, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(empty.Version.get(), 3);
    EXPECT_EQ(empty.Type.get(), 1);
    EXPECT_EQ(empty.Body.get(), "");

    TKeldFrame frame;
    frame.Decode(bytes({0x03, 0xC8, 0x00, 0x00, 0x00, 0x03}) + std::string("a\0b", 3));
    EXPECT_EQ(frame.FType, 200);
    EXPECT_EQ(frame.FBody, std::string("a\0b", 3));
}

TEST(KeldFrame, TypeAbove255KeepsItsLowByte)
{
    TKeldFrame frame;
    frame.Type = 300;
    const std::string encoded = frame.Encode();
    EXPECT_EQ(static_cast<unsigned char>(encoded[1]), 0x2C);
    EXPECT_EQ(TKeldFrame(encoded).FType, 44);
}

struct bad_frame
{
    std::string data;
    const char* error;
    int stored_version; // -1 when nothing is stored
    int stored_type;
};

TEST(KeldFrame, BadFramesAreRejectedWithTheHeaderAlreadyStored)
{
    const std::vector<bad_frame> cases = {
        {bytes({0x03, 0x01, 0x00, 0x00, 0x00}), "Bad size message to short", 3, -1},
        {bytes({0x02, 0x07, 0x00, 0x00, 0x00, 0x00}), "Bad message version", 2, 7},
        {bytes({0x03, 0x05, 0x00, 0x00, 0x00, 0x05}) + "abcd", "Bad size the message is not correct", 3, 5},
        {bytes({0x03, 0x05, 0x00, 0x00, 0x00, 0x05}) + "abcdef", "Bad size the message is not correct", 3, 5},
        {bytes({0x03, 0x06, 0x80, 0x00, 0x00, 0x00}), "Bad size the message is not correct", 3, 6},
        {bytes({0x03, 0x06, 0xFF, 0xFF, 0xFF, 0xFA}), "Bad size the message is not correct", 3, 6},
    };
    for (const bad_frame& c : cases) {
        SCOPED_TRACE(c.error);
        TKeldFrame frame;
        frame.FBody = "previous";
        expect_zev([&] { frame.Decode(c.data); }, 2, c.error);
        EXPECT_EQ(frame.FVersion, c.stored_version);
        EXPECT_EQ(frame.FType, c.stored_type);
        EXPECT_EQ(frame.FBody, "previous");
        expect_zev([&] { TKeldFrame constructed(c.data); }, 2, c.error);
    }
}

TEST(KeldFrame, CopyKeepsItsOwnProperties)
{
    TKeldFrame original;
    original.Type = 9;
    TKeldFrame copy(original);
    copy.Type = 10;
    EXPECT_EQ(original.FType, 9);
    EXPECT_EQ(copy.FType, 10);
    original = copy;
    EXPECT_EQ(original.Type.get(), 10);
    EXPECT_EQ(original.Type.value_ptr, &original.FType);
}

// A message class the way the catalogue writes one: fields declared in the constructor and
// reached through properties bound to the typed accessors.
class sample_message : public TKeldMessageSpecialized
{
public:
    explicit sample_message(bool alternate) : TKeldMessageSpecialized(alternate)
    {
        new message_parameter(FSerializer, message_parameter::mptInt, "DbId", -1);
        new message_parameter(FSerializer, message_parameter::mptString, "Note", "");
    }
    sample_message(bool alternate, const std::string& body) : sample_message(alternate) { Decode(body); }

    message_property<int> DbId{[this]() -> int& { return FSerializer.get_int("DbId"); },
                               [this](int value) { FSerializer.set_int("DbId", value); }};
    message_property<std::string> Note{[this]() -> std::string& { return FSerializer.get_string("Note"); },
                                       [this](std::string value) { FSerializer.set_string("Note", value); }};
};

TEST(KeldMessage, EachAlphabetReadsItsOwnBody)
{
    sample_message standard(false);
    sample_message alternate(true);
    for (sample_message* message : {&standard, &alternate}) {
        message->DbId = 17;
        message->Note = std::string("a!b%c?d=e");
    }
    const std::string standard_body = standard.Encode();
    const std::string alternate_body = alternate.Encode();
    EXPECT_EQ(standard_body, "DbId=17?Note=a!b%c__A.A__d__U.U__e");
    EXPECT_EQ(alternate_body, "DbId%17!Note%a__B.B__b__R.R__c?d=e");

    sample_message standard_read(false, standard_body);
    sample_message alternate_read(true, alternate_body);
    for (sample_message* message : {&standard_read, &alternate_read}) {
        EXPECT_EQ(message->DbId.get(), 17);
        EXPECT_EQ(message->Note.get(), "a!b%c?d=e");
    }
}

TEST(KeldMessage, DecodeErrorsPassThroughAndKeepEarlierFields)
{
    sample_message message(false);
    expect_zev([&] { message.Decode("Note=kept?DbId"); }, 4, "Extended parameter wrong format");
    EXPECT_EQ(message.Note.get(), "kept");
    EXPECT_EQ(message.DbId.get(), -1);
}

} // namespace
