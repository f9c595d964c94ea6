// What every catalogue class shares: reading bodies field by field, and records carried in one
// hex-coded field.
#include "catalogue_test_support.h"

#include "keldmessages/ChatSync.h"
#include "keldmessages/KeldRecords.h"
#include "keldmessages/TMessageKELD_CHAT.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(CatalogueBodies, ValuesReadByTheirKindsAndBadOnesFailTheWholeMessage)
{
    struct Case
    {
        const char* item;
        bool fromMe;
    };
    for (const Case& c : {Case{"FromMe=2", true}, Case{"FromMe=1", true}, Case{"FromMe=0", false},
                          Case{"FromMe=-1", false}}) {
        TMessageKELD_CHAT chat(std::string("FromMe=1?") + c.item);
        EXPECT_EQ(chat.FromMe.get(), c.fromMe) << c.item;
    }

    struct Failure
    {
        const char* body;
        const char* text;
    };
    for (const Failure& f : {Failure{"FromMe=yes", "invalid stoi argument"},
                             Failure{"SN=99999999999", "stoi argument out of range"},
                             Failure{"File_size=abc", "invalid stoll argument"},
                             Failure{"File_size=99999999999999999999", "stoll argument out of range"},
                             Failure{"ContactsDbId=1!!2", "invalid stoi argument"}}) {
        try {
            TMessageKELD_CHAT chat(f.body);
            ADD_FAILURE() << f.body << " was accepted";
        } catch (const std::logic_error& error) { // invalid_argument and out_of_range
            EXPECT_STREQ(error.what(), f.text) << f.body;
        }
    }
}

TEST(CatalogueBodies, UnknownAndEmptyItemsAreSkippedButAnItemWithoutValueFails)
{
    TMessageKELD_CHAT chat("Unknown=5??Tag=t?Zzz=__U.U__?SN=4");
    EXPECT_EQ(chat.Tag.get(), "t");
    EXPECT_EQ(chat.SN.get(), 4);

    for (const char* body : {"Tag", "Tag=1=2", "SN=1?Tag", "Tag==="}) {
        expect_zev([&] { TMessageKELD_CHAT bad(body); }, 4, "Extended parameter wrong format");
    }
}

TEST(CatalogueRecords, LevelsInTheRecordsOwnOrderCarryTheirMarkers)
{
    const keld_record_levels levels = keld_levels_in_order({1, 0, 2, 3});
    EXPECT_EQ(levels.separators, (std::array<std::string, 4>{"\xA7", "$", "~", "\xA3"}));
    EXPECT_EQ(levels.markers, (std::array<std::string, 4>{"__P.P__", "__S.S__", "__Z.Z__", "__E.E__"}));
}

// A message carrying one record hex-coded in its field "Rec".
class HexRecordMessage : public TKeldMessageSpecialized
{
public:
    explicit HexRecordMessage(bool aKeepOnEmptyMark) : TKeldMessageSpecialized(false), FKeep(aKeepOnEmptyMark)
    {
        KELD_DECLARE(Rec, mptString, "");
    }
    std::string Encode() override { return keld_encode_hex_record(FSerializer, "Rec", FRecord); }
    void Decode(const std::string& aBody) override
    {
        TKeldMessageSpecialized::Decode(aBody);
        keld_decode_hex_record(FSerializer, "Rec", FRecord, FKeep);
    }

    msg_keld_chat_sync_small FRecord;

private:
    bool FKeep;
};

TEST(CatalogueRecords, RecordInAHexFieldTravelsHexCodedAndEncodingLeavesTheMessageAlone)
{
    HexRecordMessage message(true);
    message.FRecord.sn = 5;
    message.FRecord.msg_flag = 2;
    // "5%2" is 35 25 32.
    EXPECT_EQ(message.Encode(), "Rec=352532");
    EXPECT_EQ(message.FSerializer.get_string("Rec"), "");

    message.Decode("Rec=35252D33"); // "5%-3", with an upper-case hex digit
    EXPECT_EQ(message.FRecord.msg_flag.get(), -3);
    EXPECT_EQ(message.FRecord.sn.get(), 5);

    // An empty-list mark in the field leaves the record alone where the message says so...
    message.Decode("Rec=3d");
    EXPECT_EQ(message.FRecord.sn.get(), 5);
    // ...and elsewhere is a record text like any other, of one piece.
    HexRecordMessage strict(false);
    expect_zev([&] { strict.Decode("Rec=3d"); }, 4, "The number of parameters is not correct");
}

} // namespace
