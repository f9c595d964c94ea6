/*
 * Checks the engine's single records: their defaults, setters, flag bits, copies and the decoding
 * of a contact from separated text. Contact and call-log tests compare all listed fields as one
 * tuple, so a setter that touches a neighbouring field fails as well. Those tuples follow the
 * order in the test-access structs, and a change of order there must be repeated here. Tables of
 * cases cover the bit operations and the text decoder, with a trace naming the failing input where
 * one is set.
 */
#include "engine_test_support.h"

#include "base/Exception.h"
#include "base/TDateTime.h"
#include "engine/TCallReport.h"
#include "engine/TKELDAgentCallLost.h"
#include "engine/TKELDAgentMsgUNI.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefDiff.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Access = TKELDAgentPrefTestAccess;

// The values follow the order of the access tuple. The three -1 entries are the contact id, the
// department id and the group permission; the lone 1 is the status.
TEST(AgentPref, DefaultRecordHoldsTheDocumentedDefaults)
{
    const TKELDAgentPref pref;
    const std::string e;
    EXPECT_EQ(Access::Fields(pref), std::make_tuple(-1, e, e, e, e, e, e, 1, e, e, e, -1, e, e, e, e, e,
                                                    std::int64_t{0}, 0, 0, -1));
    EXPECT_FALSE(pref.HasSiglaH323());
    EXPECT_FALSE(pref.IsGroupAdmin());
}

TEST(AgentPref, SettersReplaceOnlyTheirOwnField)
{
    // Only the UNI forms of name, surname and department are set. The plain forms next to them
    // must stay empty, which is why the expected tuple has an empty string before each of those
    // values.
    TKELDAgentPref pref;
    pref.SetDbId(7);
    pref.SetUser("ann");
    pref.SetNameUNI("Ann\xC3\xA9");
    pref.SetSurnameUNI("Lee");
    pref.SetMail("ann@example.org");
    pref.SetStatus(102);
    pref.SetSiglaH323("room1");
    pref.SetUserDepartmentNameUNI("Sales");
    pref.SetUserTelPer("+39 555");
    pref.SetImageID("img-9");
    pref.SetUserGroup(1);
    pref.SetPrefPf(2);
    const std::string e;
    EXPECT_EQ(Access::Fields(pref),
              std::make_tuple(7, std::string("ann"), e, std::string("Ann\xC3\xA9"), e, std::string("Lee"),
                              std::string("ann@example.org"), 102, std::string("room1"), e, e, -1, e,
                              std::string("Sales"), e, std::string("+39 555"), std::string("img-9"),
                              std::int64_t{0}, 1, 2, -1));
    EXPECT_EQ(pref.GetDbId(), 7);
    EXPECT_EQ(pref.GetUser(), "ann");
    EXPECT_EQ(pref.GetNameUNI(), "Ann\xC3\xA9");
    EXPECT_EQ(pref.GetSurnameUNI(), "Lee");
    EXPECT_EQ(pref.GetMail(), "ann@example.org");
    EXPECT_EQ(pref.GetStatus(), 102);
    EXPECT_EQ(pref.GetSiglaH323(), "room1");
    EXPECT_EQ(pref.GetUserDepartmentNameUNI(), "Sales");
    EXPECT_EQ(pref.GetUserTelPer(), "+39 555");
    EXPECT_EQ(pref.GetImageID(), "img-9");
    EXPECT_EQ(pref.GetUserGroup(), 1);
    EXPECT_EQ(pref.GetPrefPf(), 2);
}

TEST(AgentPref, GettersWithoutSettersReadTheirFields)
{
    TKELDAgentPref pref;
    // Seed 1 gives department 40 + 1 = 41. The last-update value lies above 32 bits, so a getter
    // that cut it down to an int would return 1 and fail.
    Access::FillAll(pref, 1);
    EXPECT_EQ(pref.GetUserCompany(), "company1");
    EXPECT_EQ(pref.GetUserCompanyRole(), "role1");
    EXPECT_EQ(pref.GetUserDepartmentId(), 41);
    EXPECT_EQ(pref.GetUserTelUff(), "uff1");
    EXPECT_EQ(pref.GetLastUpdate(), 0x100000001LL);
}

TEST(AgentPref, CloneCopiesEveryFieldButResetsGroupPermission)
{
    TKELDAgentPref source;
    Access::FillAll(source, 4);
    // Makes sure the source does not hold -1 already; otherwise the reset in the clone would prove
    // nothing.
    ASSERT_EQ(Access::GroupPermission(source), 5);

    const std::shared_ptr<TKELDAgentPref> copy = source.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &source);
    EXPECT_EQ(Access::GroupPermission(*copy), -1);
    expectSameContactButGroupPermission(*copy, source);

    // A new object: changing it leaves the source alone.
    copy->SetNameUNI("changed");
    EXPECT_EQ(source.GetNameUNI(), "nameUNI4");
    EXPECT_EQ(Access::GroupPermission(source), 5);
}

// One starting value, the requested state and the value expected afterwards.
struct BlockCase
{
    int prefPf;
    bool blocked;
    int expected;
};

// Blocking sets the bit worth 2 and unblocking clears it, with the other bits kept: 1 becomes 3,
// and 3 goes back to 1. Blocking 2 again leaves 2, so the call sets a state and does not flip it.
TEST(AgentPref, SetBlockedTogglesBitOneOnly)
{
    // The extremes guard the other bits. Clearing the bit in -1, where all bits are set, gives -3,
    // and setting it in 0x7ffffffd fills the last gap up to 0x7fffffff.
    const BlockCase cases[] = {{1, true, 3},
                               {3, false, 1},
                               {0, true, 2},
                               {2, true, 2},
                               {0, false, 0},
                               {-1, false, -3},
                               {0x7ffffffd, true, 0x7fffffff}};
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.prefPf);
        TKELDAgentPref pref;
        pref.SetPrefPf(c.prefPf);
        pref.SetBlocked(c.blocked);
        EXPECT_EQ(pref.GetPrefPf(), c.expected);
    }
}

TEST(AgentPref, IsGroupAdminFollowsBitZeroOnly)
{
    // Odd values count as admin whatever the higher bits say: 3 does, 4 does not. In -2 bit 0 is
    // the only one clear, so it must give false.
    const std::pair<int, bool> cases[] = {{0, false}, {1, true},  {2, false},
                                          {3, true},  {4, false}, {-2, false}};
    for (const auto& [prefPf, admin] : cases) {
        SCOPED_TRACE(prefPf);
        TKELDAgentPref pref;
        pref.SetPrefPf(prefPf);
        EXPECT_EQ(pref.IsGroupAdmin(), admin);
    }
}

TEST(AgentPref, AnyNonEmptyAliasCountsAsAnAlias)
{
    // The last case is a string of length one holding a zero character. It is built by count
    // because a plain literal would end at that character and come out empty.
    const std::pair<std::string, bool> cases[] = {
        {"", false}, {" ", true}, {"room", true}, {std::string(1, '\0'), true}};
    for (const auto& [alias, has] : cases) {
        TKELDAgentPref pref;
        pref.SetSiglaH323(alias);
        EXPECT_EQ(pref.HasSiglaH323(), has) << '"' << alias << '"';
    }
}

TEST(AgentPrefDiff, EmptyChangeAndItsCloneAreIndependent)
{
    const TKELDAgentPrefDiff empty;
    EXPECT_EQ(empty.GetDbId(), -1);
    EXPECT_EQ(empty.GetStatus(), 1);
    EXPECT_EQ(empty.GetSiglaH323(), "");

    // The unique_ptr owns the clone and deletes it at the end of the test.
    std::unique_ptr<TKELDAgentPrefDiff> copy(empty.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &empty);
    EXPECT_EQ(copy->GetDbId(), -1);
    EXPECT_EQ(copy->GetStatus(), 1);
}

// A piece of text and the three values it must decode to; the names are given in decoded form.
struct DecodeCase
{
    const char* piece;
    int dbId;
    const char* name;
    const char* surname;
};

TEST(AgentMsgUNI, DecodeReadsIdAndBase64Names)
{
    // A piece is an id, a Base64 name and a Base64 surname. In the first case QW5u decodes to Ann
    // and Qm9i to Bob. The case with 99999999999 exceeds a 32-bit int and must give 0, not a
    // clamped or wrapped number, while its name is still read.
    const DecodeCase cases[] = {
        {"12$QW5u$Qm9i", 12, "Ann", "Bob"},
        // Items after the third are ignored, empty ones included.
        {"12$QW5u$Qm9i$Q2Fy$", 12, "Ann", "Bob"},
        // The id is read as a decimal number: text that is not one gives 0.
        {"x$$", 0, "", ""},
        {"-3$$Qm9i", -3, "", "Bob"},
        {"99999999999$QW5u$", 0, "Ann", ""},
        // UTF-8 names survive the Base64 form.
        {"7$SsO8cmdlbg==$TMO4dsOlcw==", 7, "J\xC3\xBCrgen", "L\xC3\xB8v\xC3\xA5s"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.piece);
        TKELDAgentMsgUNI record;
        EXPECT_NO_THROW(record.Decode(c.piece, '$'));
        EXPECT_EQ(record.GetDbId(), c.dbId);
        EXPECT_EQ(record.GetNameUNI(), c.name);
        EXPECT_EQ(record.GetSurnameUNI(), c.surname);
    }
}

TEST(AgentMsgUNI, DecodeSplitsAtTheGivenSeparatorOnly)
{
    TKELDAgentMsgUNI record;
    record.Decode("5~QW5u~Qm9i", '~');
    EXPECT_EQ(record.GetDbId(), 5);
    EXPECT_EQ(record.GetNameUNI(), "Ann");
    EXPECT_EQ(record.GetSurnameUNI(), "Bob");

    TKELDAgentMsgUNI other;
    // Without a '$' the whole text is one item, fewer than the three required, so decoding throws.
    EXPECT_THROW(other.Decode("5~QW5u~Qm9i", '$'), Exception);
}

TEST(AgentMsgUNI, PiecesOfFewerThanThreeItemsThrowWithPieceAndCount)
{
    // The number after the colon is the count of items found. Empty text counts as 0 items, but a
    // lone separator counts as 2, one empty item on each side.
    const std::pair<std::string, std::string> cases[] = {
        {"12$QW5u", "Error in TKELDAgentMsgUNI.Decode(): [12$QW5u]:2"},
        {"12", "Error in TKELDAgentMsgUNI.Decode(): [12]:1"},
        {"", "Error in TKELDAgentMsgUNI.Decode(): []:0"},
        {"$", "Error in TKELDAgentMsgUNI.Decode(): [$]:2"},
    };
    for (const auto& [piece, message] : cases) {
        SCOPED_TRACE(piece);
        TKELDAgentMsgUNI record;
        try {
            record.Decode(piece, '$');
            // Without this, a piece that was wrongly accepted would skip the message check
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
        // A refused piece leaves the defaults.
        EXPECT_EQ(record.GetDbId(), -1);
        EXPECT_EQ(record.GetNameUNI(), "");
    }
}

TEST(AgentMsgUNI, DecodingAgainReplacesEveryField)
{
    TKELDAgentMsgUNI record;
    record.Decode("12$QW5u$Qm9i", '$');
    // Still three items, the last two empty. Empty items must overwrite the earlier names;
    // skipping them would leave Ann and Bob in the record.
    record.Decode("3$$", '$');
    EXPECT_EQ(record.GetDbId(), 3);
    EXPECT_EQ(record.GetNameUNI(), "");
    EXPECT_EQ(record.GetSurnameUNI(), "");
}

TEST(AgentCallLost, NewEntryHasDefaultsAndItsCreationTime)
{
    // The order of these three declarations matters: the entry is built between the two times, so
    // its creation time must fall within them.
    const TDateTime before;
    const TKELDAgentCallLost entry;
    const TDateTime after;
    const std::string e;
    EXPECT_EQ(TKELDAgentCallLostTestAccess::Fields(entry),
              std::make_tuple(-1, e, e, e, 0, 0, false, false, false, false, e));
    EXPECT_EQ(entry.GetDbIdCalling(), -1);
    EXPECT_FALSE(entry.IsSuperseded());
    const TDateTime& created = TKELDAgentCallLostTestAccess::Created(entry);
    EXPECT_GE(created.SecondsBetween(before), 0.0);
    EXPECT_GE(after.SecondsBetween(created), 0.0);
}

TEST(AgentCallLost, SettersFillTheirFields)
{
    TKELDAgentCallLost entry;
    entry.SetDbIdCalling(5);
    entry.SetNameConf("room-5");
    entry.SetTitleConf("Weekly");
    entry.SetNameCallingUNI("Ann");
    entry.SetCallTime(1700000000);
    entry.SetCallType(6);
    entry.SetSuperseded(true);
    entry.SetBackDoor(true);
    entry.SetAttended(true);
    entry.SetOnlyAudio(true);
    // The second value stays empty because the name setter fills only the UNI form, found last in
    // the tuple. With the four flags all set to true, a setter that wrote to the wrong flag would
    // leave its own at false.
    EXPECT_EQ(TKELDAgentCallLostTestAccess::Fields(entry),
              std::make_tuple(5, std::string(), std::string("room-5"), std::string("Weekly"), 1700000000, 6,
                              true, true, true, true, std::string("Ann")));
    EXPECT_EQ(entry.GetDbIdCalling(), 5);
    EXPECT_TRUE(entry.IsSuperseded());
}

// A new report has null pointers in place of lists, so code that reads one must check for null
// first. The count starts at -1, which keeps "no count" apart from a count of 0.
TEST(CallReport, NewReportHasNoListsAndNoH323Count)
{
    const TCallReport report;
    EXPECT_EQ(report.FReqId, 0);
    EXPECT_EQ(report.FIdInviteOk, nullptr);
    EXPECT_EQ(report.FIdRefusedExpress, nullptr);
    EXPECT_EQ(report.FIdRefusedTimeout, nullptr);
    EXPECT_EQ(report.FIdRefusedBusy, nullptr);
    EXPECT_EQ(report.FIdRefusedNotPresent, nullptr);
    EXPECT_EQ(report.FSentMail, nullptr);
    EXPECT_EQ(report.FH323InvitedCount, -1);
    EXPECT_FALSE(report.FNotAllInvited);
}

} // namespace
