// Contacts and contact changes built from bodies that the catalogue decoded, the bodies written
// by hand from the wire format: contact records of 21 values joined by "~", names in Base64,
// the record texts joined by "$" and hex-coded into one field of the message.
#include "engine_test_support.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefDiff.h"
#include "engine/TKELDAgentPrefDiffPool.h"
#include "engine/TKELDAgentPrefPool.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Access = TKELDAgentPrefTestAccess;

// Two lower-case hex digits a byte, as the record lists travel.
std::string hex(const std::string& aText)
{
    std::string out;
    // Read as unsigned char: where char is signed, a byte such as 0xC3 would widen to a negative
    // int, print as ffffffc3 and be cut to "ff" by the buffer.
    for (unsigned char c : aText) {
        // Two digits and the terminating zero that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        out += digits;
    }
    return out;
}

// A person whose plain first name (Ann) differs from the display one (Anna), with every field
// set and GroupPermission 5.
const std::string kAnnRecord = "12~ann~Ann~Lee~ann@example.org~3~room 1~Acme~Engineer~Sales dept~0~1~"
                               "QW5uYQ==~TGVl~U2FsZXM=~+39 06 1~+39 333~4~img-12~6000000000~5";
// A group: UserGroup 1, a UTF-8 name, blocked (PrefPf 2), most fields empty.
const std::string kGroupRecord = "30~~~~~1~~~~~1~2~R3J1cHBvIMOo~~~~~-1~~0~-1";

// Runs both sample records through the message's own decoder and returns them by value, so they
// outlive the local message.
std::vector<msg_keld_agent_pref> decodedContactList()
{
    TMessageKELD_FORCE_PREF message("Final=1?PrefList=" + hex(kAnnRecord + "$" + kGroupRecord));
    return message.PrefList.get();
}

TEST(DecodedAgentPref, ContactRecordFillsEveryFieldButThePlainForms)
{
    const std::vector<msg_keld_agent_pref> records = decodedContactList();
    // Fatal on a wrong count, because the lines below index both records.
    ASSERT_EQ(records.size(), 2u);

    const TKELDAgentPref ann(records[0]);
    // The third, fifth and thirteenth values are the plain first name, surname and department. The
    // record does carry them, yet the contact leaves them empty and takes Anna, Lee and Sales from
    // the Base64 fields. The value 6000000000 does not fit in 32 bits, so it also shows that this
    // field keeps its full width.
    EXPECT_EQ(Access::Fields(ann),
              std::make_tuple(12, std::string("ann"), std::string(), std::string("Anna"), std::string(),
                              std::string("Lee"), std::string("ann@example.org"), 3, std::string("room 1"),
                              std::string("Acme"), std::string("Engineer"), 4, std::string(),
                              std::string("Sales"), std::string("+39 06 1"), std::string("+39 333"),
                              std::string("img-12"), std::int64_t{6000000000}, 0, 1, 5));
    EXPECT_TRUE(ann.IsGroupAdmin());
    EXPECT_TRUE(ann.HasSiglaH323());

    const TKELDAgentPref group(records[1]);
    EXPECT_EQ(group.GetDbId(), 30);
    EXPECT_EQ(group.GetUserGroup(), 1);
    // The last letter is two bytes in UTF-8, so this also checks that the decoded name is kept
    // byte for byte.
    EXPECT_EQ(group.GetNameUNI(), "Gruppo \xC3\xA8");
    EXPECT_EQ(group.GetStatus(), 1);
    EXPECT_EQ(group.GetPrefPf(), 2);
    EXPECT_FALSE(group.IsGroupAdmin());
    EXPECT_FALSE(group.HasSiglaH323());
    EXPECT_EQ(group.GetUserDepartmentId(), -1);
    EXPECT_EQ(Access::GroupPermission(group), -1);
}

TEST(DecodedAgentPref, CloneOfADecodedContactDropsOnlyGroupPermission)
{
    const TKELDAgentPref ann(decodedContactList().at(0));
    // Shows that the source holds a 5 to lose; without it the -1 of the copy would prove nothing.
    ASSERT_EQ(Access::GroupPermission(ann), 5);
    const auto copy = ann.Clone();
    EXPECT_EQ(Access::GroupPermission(*copy), -1);
    expectSameContactButGroupPermission(*copy, ann);
    EXPECT_EQ(Access::Name(*copy), "");
    EXPECT_EQ(Access::Surname(*copy), "");
    EXPECT_EQ(Access::UserDepartmentName(*copy), "");
}

TEST(DecodedAgentPref, PoolFromTheReceivedListKeepsTheServersOrder)
{
    TKELDAgentPrefPool pool(decodedContactList());
    ASSERT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.GetItem(0)->GetDbId(), 12);
    EXPECT_EQ(pool.GetItem(1)->GetDbId(), 30);
    EXPECT_EQ(pool.FindByDbId(30)->GetNameUNI(), "Gruppo \xC3\xA8");

    const auto copy = pool.Clone();
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_EQ(Access::GroupPermission(*copy->GetItem(0)), -1);
    expectSameContactButGroupPermission(*copy->GetItem(0), *pool.GetItem(0));

    // The temporary message lives until the pool's constructor has returned, so the list it lends
    // stays valid throughout. No records must give no contacts, not a blank one.
    TKELDAgentPrefPool empty(TMessageKELD_FORCE_PREF("Final=1?PrefList==").PrefList.get());
    EXPECT_EQ(empty.Count(), 0);
}

TEST(DecodedAgentPrefDiff, ChangesOfAPresenceRefreshBecomeAnOwnedPool)
{
    // The second change ends in "~", so its third value is present but empty; it is expected back
    // as an empty string.
    TMessageKELD_PREF_REFRESH message("Complete=1?Pref_diff=" + hex("12~102~room 2$30~0~"));
    const std::vector<msg_keld_agent_pref_diff>& records = message.Pref_diff.get();
    ASSERT_EQ(records.size(), 2u);

    TKELDAgentPrefDiffPool pool(records);
    ASSERT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.GetItem(0)->GetDbId(), 12);
    EXPECT_EQ(pool.GetItem(0)->GetStatus(), 102);
    EXPECT_EQ(pool.GetItem(0)->GetSiglaH323(), "room 2");
    EXPECT_EQ(pool.GetItem(1)->GetDbId(), 30);
    EXPECT_EQ(pool.GetItem(1)->GetStatus(), 0);
    EXPECT_EQ(pool.GetItem(1)->GetSiglaH323(), "");

    // The clone is taken before Clear and read after it, so the checks hold only if it owns its
    // data and does not lean on the pool's item.
    std::unique_ptr<TKELDAgentPrefDiff> copy(pool.GetItem(0)->Clone());
    pool.Clear();
    EXPECT_EQ(copy->GetDbId(), 12);
    EXPECT_EQ(copy->GetStatus(), 102);
    EXPECT_EQ(copy->GetSiglaH323(), "room 2");
}

} // namespace
