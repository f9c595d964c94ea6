// The messages on the road of a chat message: notice, chat, chain, variable-size and generic.
#include "catalogue_test_support.h"

#include "base/Exception.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "keldmessages/TMessageKELD_GENERIC.h"
#include "keldmessages/TMessageKELD_VAR_SIZE.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using M = message_parameter;

std::vector<AccessorProbe> probes(TMessageKELD_CHAT_NOTIFY& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId),         probe(s, "Cookie", m.Cookie),
            probe(s, "DstID", m.DstID),       probe(s, "RealSrcID", m.RealSrcID),
            probe(s, "SrcName", m.SrcName),   probe(s, "SrcNameUNI", m.SrcNameUNI),
            probe(s, "SrcMail", m.SrcMail),   probe(s, "SrcUser", m.SrcUser),
            probe(s, "Tag", m.Tag),           probe(s, "SN", m.SN),
            probe(s, "Flag", m.Flag),         probe(s, "DstName", m.DstName),
            probe(s, "TimeSend", m.TimeSend), probe(s, "TimeDeliv", m.TimeDeliv),
            probe(s, "TimeRead", m.TimeRead)};
}

// The chat's own twenty accessors; its notice part is probed through the notice's table.
std::vector<AccessorProbe> ownProbes(TMessageKELD_CHAT& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "Meth", m.Meth),
            probe(s, "Kind", m.Kind),
            probe(s, "MsgUNI", m.MsgUNI),
            probe(s, "FromMe", m.FromMe),
            probe(s, "Geopos_lat", m.Geopos_lat),
            probe(s, "Geopos_long", m.Geopos_long),
            probe(s, "Geopos_elev", m.Geopos_elev),
            probe(s, "Geopos_poslink", m.Geopos_poslink),
            probe(s, "Geopos_thumb", m.Geopos_thumb),
            probe(s, "VCard_body", m.VCard_body),
            probe(s, "File_uid", m.File_uid),
            probe(s, "File_name", m.File_name),
            probe(s, "File_nameUNI", m.File_nameUNI),
            probe(s, "File_size", m.File_size),
            probe(s, "File_date", m.File_date),
            probe(s, "File_thumb", m.File_thumb),
            probe(s, "Msg_opt", m.Msg_opt),
            probe(s, "ContactsDbId", m.ContactsDbId),
            probe(s, "Parent_id", m.Parent_id),
            probe(s, "IsGroupMessage", m.IsGroupMessage)};
}

std::vector<AccessorProbe> probes(TMessageKELD_CHAT& m)
{
    std::vector<AccessorProbe> all = probes(static_cast<TMessageKELD_CHAT_NOTIFY&>(m));
    for (AccessorProbe& p : ownProbes(m)) {
        all.push_back(std::move(p));
    }
    return all;
}

std::vector<AccessorProbe> probes(TMessageKELD_CHAT_CHAIN& m)
{
    return {probe(m.FSerializer, "CCList", m.CCList), probe(m.FSerializer, "LastChunk", m.LastChunk)};
}

std::vector<AccessorProbe> probes(TMessageKELD_VAR_SIZE& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie), probe(s, "Length", m.Length),
            probe(s, "ToDbId", m.ToDbId)};
}

std::vector<AccessorProbe> probes(TMessageKELD_GENERIC& m)
{
    message_serializer& s = m.FSerializer;
    return {probe(s, "DbId", m.DbId), probe(s, "Cookie", m.Cookie),         probe(s, "ToDbId", m.ToDbId),
            probe(s, "Date", m.Date), probe(s, "IVCVersion", m.IVCVersion), probe(s, "Tipo", m.Tipo),
            probe(s, "Msg", m.Msg)};
}

const std::vector<DeclaredField> kNoticeFields = {
    {"DbId", M::mptInt},        {"Cookie", M::mptString},    {"DstID", M::mptInt},
    {"RealSrcID", M::mptInt},   {"SrcName", M::mptString},   {"SrcNameUNI", M::mptBase64String},
    {"SrcMail", M::mptString},  {"SrcUser", M::mptString},   {"Tag", M::mptString},
    {"SN", M::mptInt},          {"Flag", M::mptInt},         {"DstName", M::mptBase64String},
    {"TimeSend", M::mptString}, {"TimeDeliv", M::mptString}, {"TimeRead", M::mptString}};

std::vector<DeclaredField> chatFields()
{
    std::vector<DeclaredField> fields = kNoticeFields;
    const std::vector<DeclaredField> own = {{"Meth", M::mptInt},
                                            {"Kind", M::mptInt},
                                            {"MsgUNI", M::mptBase64String},
                                            {"FromMe", M::mptBool},
                                            {"Geopos_lat", M::mptString},
                                            {"Geopos_long", M::mptString},
                                            {"Geopos_elev", M::mptString},
                                            {"Geopos_poslink", M::mptString},
                                            {"Geopos_thumb", M::mptString},
                                            {"VCard_body", M::mptString},
                                            {"File_uid", M::mptString},
                                            {"File_name", M::mptString},
                                            {"File_nameUNI", M::mptBase64String},
                                            {"File_size", M::mptInt64},
                                            {"File_date", M::mptString},
                                            {"File_thumb", M::mptString},
                                            {"Msg_opt", M::mptInt},
                                            {"ContactsDbId", M::mptIntList, "!"},
                                            {"Parent_id", M::mptInt},
                                            {"IsGroupMessage", M::mptBool}};
    fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

// One message object of any class of the family, behind one interface.
struct Subject
{
    virtual ~Subject() = default;
    virtual message_serializer& serializer() = 0;
    virtual std::vector<AccessorProbe> accessors() = 0;
    virtual std::string encode() = 0;
    virtual void decode(const std::string& aBody) = 0;
};

template <typename T> struct SubjectOf : Subject
{
    T message;
    SubjectOf() = default;
    explicit SubjectOf(const std::string& aBody) : message(aBody) {}
    message_serializer& serializer() override { return message.FSerializer; }
    std::vector<AccessorProbe> accessors() override { return probes(message); }
    std::string encode() override { return message.Encode(); }
    void decode(const std::string& aBody) override { message.Decode(aBody); }
};

// One row per class of the family: its fresh body, written from its field table, and its
// declared fields.
struct FamilyCase
{
    const char* name;
    std::string freshBody;
    std::vector<DeclaredField> fields;
    std::function<std::unique_ptr<Subject>()> fresh;
    std::function<std::unique_ptr<Subject>(const std::string&)> decoded;
};

template <typename T>
FamilyCase familyCase(const char* name, std::string freshBody, std::vector<DeclaredField> fields)
{
    return {name, std::move(freshBody), std::move(fields), [] { return std::make_unique<SubjectOf<T>>(); },
            [](const std::string& body) { return std::make_unique<SubjectOf<T>>(body); }};
}

std::vector<FamilyCase> familyCases()
{
    return {
        familyCase<TMessageKELD_CHAT_NOTIFY>("notice",
                                             "Cookie=?DbId=-1?DstID=-1?DstName=?Flag=0?RealSrcID=-1?SN=-1?"
                                             "SrcMail=?SrcName=?SrcNameUNI=?SrcUser=?"
                                             "Tag=?TimeDeliv=?TimeRead=?TimeSend=",
                                             kNoticeFields),
        familyCase<TMessageKELD_CHAT>(
            "chat",
            "ContactsDbId=__U.U__?Cookie=?DbId=-1?DstID=-1?DstName=?File_date=?File_name=?File_nameUNI=?"
            "File_size=0?File_thumb=?File_uid=?Flag=0?FromMe=0?Geopos_elev=0.0?Geopos_lat=0.0?Geopos_long=0."
            "0?"
            "Geopos_poslink=?Geopos_thumb=?IsGroupMessage=0?Kind=0?Meth=0?MsgUNI=?Msg_opt=0?Parent_id=-1?"
            "RealSrcID=-1?SN=-1?SrcMail=?SrcName=?SrcNameUNI=?SrcUser=?Tag=?TimeDeliv=?TimeRead=?TimeSend=?"
            "VCard_body=",
            chatFields()),
        familyCase<TMessageKELD_CHAT_CHAIN>("chain", "CCList%=!LastChunk%0",
                                            {{"CCList", M::mptStringList, "$"}, {"LastChunk", M::mptBool}}),
        familyCase<TMessageKELD_VAR_SIZE>(
            "variable size", "Cookie=?DbId=-1?Length=10?ToDbId=-1",
            {{"DbId", M::mptInt}, {"Cookie", M::mptString}, {"Length", M::mptInt}, {"ToDbId", M::mptInt}}),
        familyCase<TMessageKELD_GENERIC>(
            "generic",
            "Cookie=?Date=1970-01-01 00-00-00-000?DbId=-1?IVCVersion=22082025?Msg=?Tipo=0?ToDbId=-1",
            {{"DbId", M::mptInt},
             {"Cookie", M::mptString},
             {"ToDbId", M::mptInt},
             {"Date", M::mptTimeDashed},
             {"IVCVersion", M::mptString},
             {"Tipo", M::mptInt},
             {"Msg", M::mptString}}),
    };
}

TEST(ChatRoadMessages, FreshMessagesEncodeTheirTablesDefaultsAndDeclareTheirFieldsInOrder)
{
    for (const FamilyCase& c : familyCases()) {
        SCOPED_TRACE(c.name);
        auto fresh = c.fresh();
        EXPECT_EQ(fresh->encode(), c.freshBody);
        expectDeclaredInOrder(fresh->serializer(), c.fields);
        // An empty body, and "--", read as the defaults.
        for (const char* empty : {"", "--"}) {
            auto decoded = c.decoded(empty);
            expectAllSame(fresh->accessors(), decoded->accessors());
        }
        expectAccessorsInOrderAndBound(fresh->accessors());
    }
}

TEST(ChatRoadMessages, AwkwardValuesRoundTrip)
{
    for (const FamilyCase& c : familyCases()) {
        SCOPED_TRACE(c.name);
        auto sent = c.fresh();
        setAllAwkward(sent->accessors());
        auto received = c.decoded(sent->encode());
        expectAllSame(sent->accessors(), received->accessors());

        // The fresh body read over those values gives every default back, empty lists included.
        auto fresh = c.fresh();
        sent->decode(c.freshBody);
        expectAllSame(fresh->accessors(), sent->accessors());
    }
}

TEST(ChatMessage, ListsSizesAndNamesTravelInTheirKindsForm)
{
    TMessageKELD_CHAT chat;
    chat.ContactsDbId = std::vector<int>{12, 34, 56};
    chat.File_size = std::int64_t{4294967296} + 5;
    chat.SrcName = "Zo\xC3\xAB?=";
    chat.MsgUNI = "\xC3\xA9";
    const std::string body = chat.Encode();
    EXPECT_EQ(body.rfind("ContactsDbId=12!34!56?", 0), 0u) << body;
    EXPECT_NE(body.find("?File_size=4294967301?"), std::string::npos) << body;
    EXPECT_NE(body.find("?SrcName=Zo\xC3\xAB__A.A____U.U__?"), std::string::npos) << body;
    EXPECT_NE(body.find("?MsgUNI=w6k__U.U__?"), std::string::npos) << body;

    TMessageKELD_CHAT received("ContactsDbId==?Tag=t1?MsgUNI=w6k__U.U__");
    EXPECT_TRUE(received.ContactsDbId.get().empty());
    EXPECT_EQ(received.Tag.get(), "t1");
    EXPECT_EQ(received.MsgUNI.get(), "\xC3\xA9");
    EXPECT_EQ(received.Kind.get(), 0);
    EXPECT_EQ(received.Parent_id.get(), -1);
}

TEST(ChatCopies, CopiesAreCompleteAndIndependentOfTheirSource)
{
    auto source = std::make_unique<TMessageKELD_CHAT>();
    setAllAwkward(probes(*source));
    TMessageKELD_CHAT copy(*source);
    // A notice copied from a chat keeps the chat's fields in its serializer.
    TMessageKELD_CHAT_NOTIFY noticeCopy(*source);
    expectAllSame(probes(*source), probes(copy));
    EXPECT_EQ(noticeCopy.FSerializer.get_string("MsgUNI"), source->MsgUNI.get());
    EXPECT_EQ(noticeCopy.Encode(), source->Encode());

    copy.MsgUNI = "changed";
    copy.Tag = "other";
    EXPECT_EQ(source->MsgUNI.get(), awkwardText(17));
    EXPECT_EQ(source->Tag.get(), awkwardText(8));

    source.reset();
    EXPECT_EQ(copy.MsgUNI.get(), "changed");
    copy.SN = 77;
    EXPECT_EQ(copy.FSerializer.get_int("SN"), 77);
    expectAccessorsInOrderAndBound(probes(copy));
    noticeCopy.Tag = "n";
    EXPECT_EQ(noticeCopy.Tag.get(), "n");
}

TEST(ChatChain, TwoChatsRoundTripIntoTwoFullChats)
{
    TMessageKELD_CHAT first;
    TMessageKELD_CHAT second;
    setAllAwkward(probes(first));
    second.Tag = "second$tag!";
    second.ContactsDbId = std::vector<int>{1, 2};

    TMessageKELD_CHAT_CHAIN chain;
    chain.CCList.get().push_back(first.Encode());
    chain.CCList.get().push_back(second.Encode());
    const std::string body = chain.Encode();
    // One "$" between the two items: the chat bodies escape their own.
    EXPECT_EQ(body.rfind("CCList%", 0), 0u);
    EXPECT_EQ(body.find('$'), body.rfind('$'));

    TMessageKELD_CHAT_CHAIN received(body);
    ASSERT_EQ(received.CCList.get().size(), 2u);
    EXPECT_EQ(received.CCList.get()[0], first.Encode());
    TMessageKELD_CHAT firstAgain(received.CCList.get()[0]);
    TMessageKELD_CHAT secondAgain(received.CCList.get()[1]);
    expectAllSame(probes(first), probes(firstAgain));
    expectAllSame(probes(second), probes(secondAgain));
    EXPECT_FALSE(received.LastChunk.get());
}

TEST(ChatChain, RemoveCCTakesOutOneItemAndRefusesIndexesOutsideTheList)
{
    TMessageKELD_CHAT_CHAIN chain;
    chain.CCList = std::vector<std::string>{"a", "b", "c"};
    chain.RemoveCC(1);
    EXPECT_EQ(chain.CCList.get(), (std::vector<std::string>{"a", "c"}));
    chain.RemoveCC(1);
    EXPECT_EQ(chain.CCList.get(), (std::vector<std::string>{"a"}));

    for (int index : {-1, 1, 1000}) {
        try {
            chain.RemoveCC(index);
            ADD_FAILURE() << "index " << index << " accepted";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), "Index out of bounds");
        }
    }
    EXPECT_EQ(chain.CCList.get(), (std::vector<std::string>{"a"}));
}

TEST(ChatChain, CopyIsIndependent)
{
    auto pending = std::make_unique<TMessageKELD_CHAT_CHAIN>();
    pending->CCList.get().push_back("x");
    TMessageKELD_CHAT_CHAIN copy(*pending);
    pending.reset();
    copy.CCList.get().push_back("y");
    EXPECT_EQ(copy.CCList.get(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(copy.Encode(), "CCList%x$y!LastChunk%0");
}

TEST(GenericMessage, DashedDateReadsAsItsTimePoint)
{
    TMessageKELD_GENERIC generic("Date=2025-08-22 14-05-09-123?Tipo=3");
    EXPECT_EQ(generic.Date.get(), sampleTime(0));
    EXPECT_EQ(generic.Tipo.get(), 3);
    EXPECT_EQ(generic.IVCVersion.get(), "22082025");
}

} // namespace
