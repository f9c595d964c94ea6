// Stored messages: the message record, hex-coded in the message's Struct_msg field.
#include "catalogue_test_support.h"

#include "keldmessages/TMessageKELD_RECV_MSG.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using M = message_parameter;

// The fourteen defaults joined by "$", hex-coded by hand.
const std::string kDefaultRecordHex =
    "2d31242d312424313937302d30312d30312030302d30302d30302d303030242424242430242d"
    "3124242424";
// "12$34$Ann$2025-08-22 14-05-09-123$ann@example.org$hi__S.S__there$w6k=$t-1$5$77$$$$QW5u", hex-coded.
const std::string kRecordHex =
    "313224333424416e6e24323032352d30382d32322031342d30352d30392d31323324616e6e406578"
    "616d706c652e6f72672468695f5f532e535f5f74686572652477366b3d24742d3124352437372424"
    "242451573575";

// Member order, which is not the order of the positions.
std::vector<AccessorProbe> probes(msg_keld_agent_msg& r)
{
    message_serializer& s = r.FSerializer;
    // Each entry pairs a parameter name with the member expected behind it, so a name bound to the
    // wrong member can be noticed. FromNameUNI stands fourth here but travels last in the record.
    // Indexes into this list follow member order, which is why Msg is number 5 counted from zero.
    return {probe(s, "FromDbId", r.FromDbId),
            probe(s, "ToDbId", r.ToDbId),
            probe(s, "FromName", r.FromName),
            probe(s, "FromNameUNI", r.FromNameUNI),
            probe(s, "FromMail", r.FromMail),
            probe(s, "Msg", r.Msg),
            probe(s, "MsgUNI", r.MsgUNI),
            probe(s, "TimeStamp", r.TimeStamp),
            probe(s, "Tag", r.Tag),
            probe(s, "flag", r.flag),
            probe(s, "sn", r.sn),
            probe(s, "ts", r.ts),
            probe(s, "td", r.td),
            probe(s, "tr", r.tr)};
}

// Sets TZ for the lifetime of the object and puts the previous state back on destruction, also
// when a test leaves its scope early. The environment belongs to the whole process, so no other
// thread may use it meanwhile.
class ScopedZone
{
public:
    explicit ScopedZone(const char* aZone)
    {
        const char* zone = std::getenv("TZ");
        hadZone_ = zone != nullptr;
        if (hadZone_) {
            // The text is copied because the pointer from getenv may no longer be valid once
            // setenv has replaced the variable.
            saved_ = zone;
        }
        setenv("TZ", aZone, 1);
        // Makes the C library take up the new TZ now, as not every time function rereads it by
        // itself.
        tzset();
    }
    ~ScopedZone()
    {
        // An unset TZ and an empty one mean different things, so a variable that was not there is
        // removed again, not set to an empty text.
        if (hadZone_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // A copy would restore the zone a second time, possibly in the middle of another scope.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    bool hadZone_ = false;
    std::string saved_;
};

TEST(StoredMessage, DefaultsTravelAsTheHexFormOfThirteenSeparators)
{
    msg_keld_agent_msg record;
    // The record carries no names, so empty fields keep their separators: four empty texts stand
    // between the time and flag's 0, and four more follow sn's -1.
    EXPECT_EQ(record.Encode(), "-1$-1$$1970-01-01 00-00-00-000$$$$$0$-1$$$$");
    // These are the positions on the wire; moving an entry would change which value each field of
    // a stored record is read into.
    expectDeclaredInOrder(record.FSerializer, {{"FromDbId", M::mptInt},
                                               {"ToDbId", M::mptInt},
                                               {"FromName", M::mptString},
                                               {"TimeStamp", M::mptTimeDashed},
                                               {"FromMail", M::mptString},
                                               {"Msg", M::mptString},
                                               {"MsgUNI", M::mptBase64String},
                                               {"Tag", M::mptString},
                                               {"flag", M::mptInt},
                                               {"sn", M::mptInt},
                                               {"ts", M::mptString},
                                               {"td", M::mptString},
                                               {"tr", M::mptString},
                                               {"FromNameUNI", M::mptBase64String}});
    expectAccessorsInOrderAndBound(probes(record));

    TMessageKELD_RECV_MSG fresh;
    const std::string body = "FromMe=0?Struct_msg=" + kDefaultRecordHex;
    EXPECT_EQ(fresh.Encode(), body);
    expectDeclaredInOrder(fresh.FSerializer, {{"Struct_msg", M::mptString}, {"FromMe", M::mptBool}});
    AccessorProbe fromMe = probe(fresh.FSerializer, "FromMe", fresh.FromMe);
    fromMe.expectBoundToField();
    // Struct_msg is declared first and lies first in the object, although Encode writes FromMe
    // before it.
    EXPECT_LT(static_cast<const void*>(&fresh.Struct_msg), static_cast<const void*>(&fresh.FromMe));
    // Even after Encode the serializer's own text for Struct_msg is empty; the values are held by
    // the record object.
    EXPECT_EQ(fresh.FSerializer.get_string("Struct_msg"), "");

    TMessageKELD_RECV_MSG received(body);
    msg_keld_agent_msg defaults;
    expectAllSame(probes(defaults), probes(received.Struct_msg.get()));
    EXPECT_FALSE(received.FromMe.get());
}

TEST(StoredMessage, AHandWrittenBodyReadsTheSameInAnyZone)
{
    // POSIX zone texts count westwards: XYZ-5 is five hours ahead of UTC, ABC+9:30 nine and a half
    // behind. The last one adds daylight saving from late September to early April.
    for (const char* zone : {"UTC0", "XYZ-5", "ABC+9:30", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        SCOPED_TRACE(zone);
        ScopedZone scoped(zone);
        TMessageKELD_RECV_MSG message("Struct_msg=" + kRecordHex + "?FromMe=1");
        msg_keld_agent_msg& record = message.Struct_msg.get();
        EXPECT_EQ(record.FromDbId.get(), 12);
        EXPECT_EQ(record.ToDbId.get(), 34);
        EXPECT_EQ(record.FromName.get(), "Ann");
        EXPECT_EQ(record.TimeStamp.get(), sampleTime(0));
        EXPECT_EQ(record.FromMail.get(), "ann@example.org");
        // The separator inside a text travels as __S.S__, so hi__S.S__there comes back with its
        // dollar sign without adding a field.
        EXPECT_EQ(record.Msg.get(), "hi$there");
        EXPECT_EQ(record.MsgUNI.get(), "\xC3\xA9");
        EXPECT_EQ(record.Tag.get(), "t-1");
        EXPECT_EQ(record.flag.get(), 5);
        EXPECT_EQ(record.sn.get(), 77);
        EXPECT_EQ(record.FromNameUNI.get(), "Ann");
        EXPECT_TRUE(message.FromMe.get());
        // The body, and so the tag derived from it, is the same in every zone.
        EXPECT_EQ(message.Encode(), "FromMe=1?Struct_msg=" + kRecordHex);
        // Encoding must leave the message unchanged, so a second call gives the same body.
        EXPECT_EQ(message.Encode(), message.Encode());
    }
}

TEST(StoredMessage, AwkwardValuesRoundTripThroughTheHexRecord)
{
    TMessageKELD_RECV_MSG sent;
    setAllAwkward(probes(sent.Struct_msg.get()));
    sent.FromMe = true;
    const std::string body = sent.Encode();
    // The search starts behind the 11 characters of "Struct_msg=" and runs to the end of the body,
    // so no separator or escape of the record may show through the hex form.
    EXPECT_EQ(body.find_first_not_of("0123456789abcdef", body.find("Struct_msg=") + 11), std::string::npos)
        << body;
    TMessageKELD_RECV_MSG received(body);
    expectAllSame(probes(sent.Struct_msg.get()), probes(received.Struct_msg.get()));
    EXPECT_TRUE(received.FromMe.get());

    msg_keld_agent_msg copy(received.Struct_msg.get());
    // The copy must have fields of its own: changing its Msg leaves the received record with the
    // text for probe 5.
    copy.Msg = "changed";
    EXPECT_EQ(received.Struct_msg.get().Msg.get(), awkwardText(5));
}

TEST(StoredMessage, TheEmptyRecordMarkKeepsTheRecordAndAMissingRecordIsRefused)
{
    // "3d" is "=": the record stays as it was, here the values of an earlier decode.
    TMessageKELD_RECV_MSG message("Struct_msg=" + kRecordHex);
    message.Decode("Struct_msg=3d?FromMe=1");
    EXPECT_EQ(message.Struct_msg.get().sn.get(), 77);
    EXPECT_TRUE(message.FromMe.get());
    TMessageKELD_RECV_MSG fresh("Struct_msg=3d");
    EXPECT_EQ(fresh.Struct_msg.get().FromDbId.get(), -1);
    EXPECT_FALSE(fresh.FromMe.get());

    // The first two bodies have no Struct_msg at all and the third has an empty one; 2d31 decodes
    // to "-1", a single field where fourteen are needed.
    for (const char* body : {"", "FromMe=1", "Struct_msg=", "Struct_msg=__U.U__", "Struct_msg=2d31"}) {
        SCOPED_TRACE(body);
        // The braces matter: with parentheses the statement would declare a function taking a
        // parameter named body, and nothing would be decoded.
        expect_zev([&] { TMessageKELD_RECV_MSG refused{std::string(body)}; }, 4,
                   "The number of parameters is not correct");
    }
    // "x$-1$..." : an author id that is no number.
    const std::string badId = "78" + kDefaultRecordHex.substr(4);
    // Dropping the four hex digits of the first "-1" and putting 78 there keeps all fourteen
    // fields, so the count passes and the number conversion is what throws.
    EXPECT_THROW(TMessageKELD_RECV_MSG("Struct_msg=" + badId), std::invalid_argument);
}

} // namespace
