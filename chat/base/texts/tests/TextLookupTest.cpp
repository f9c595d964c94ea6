// The lookup rules: rows out of range, languages out of range, the question marks of the
// group-event lookup, independent copies, and concurrent readers.
#include "base/texts/Texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lookup = std::string (*)(std::int32_t, std::int32_t);

// One case of the table: the lookup to call, its two arguments and the exact text it must return.
// The lookup is a plain function pointer, so cases for different tables share one test body.
struct LookupCase
{
    // Ends up in the generated test name, so gtest needs it unique within the table and made of
    // letters, digits and underscores alone.
    const char* name;
    Lookup lookup;
    std::int32_t row;
    std::int32_t language;
    const char* expected;
};

// The row is judged before the language: row -1 with language -1 gives "_Undefined_", while a
// valid row with a bad language gives the English words. So general row 406 is Arabic for language
// 4 but "Server" for language 6, and security row 11 loses its "(TBT)" when language 5 becomes 6.
// The group-event lookup puts its question marks around fallback texts too, but not around
// "_Undefined_".
const LookupCase kLookupCases[] = {
    {"general_row0_english", generalText, 0, 0, "_empty_"},
    {"general_row0_german", generalText, 0, 5, "_empty_"},
    {"general_row1", generalText, 1, 0, "Do you want to leave the session?"},
    {"general_row1_german", generalText, 1, 5, "Do you want to leave the session?(TBT)"},
    {"general_mark_alone", generalText, 12, 5, "(TBT)"},
    {"general_server_405_marked", generalText, 405, 5, "Server(TBT)"},
    {"general_server_17_unmarked", generalText, 17, 5, "Server"},
    {"general_server_406_unmarked", generalText, 406, 5, "Server"},
    {"general_server_406_arabic", generalText, 406, 4, "الخادم"},
    {"general_crlf", generalText, 250, 0, "Do you wish to add \"%s\"\r\nto your contact list?"},
    {"general_last_row", generalText, 817, 0, "Forwarded"},
    {"general_row_after_last", generalText, 818, 0, "_Undefined_"},
    {"general_negative_row", generalText, -1, 2, "_Undefined_"},
    {"general_language_after_last", generalText, 406, 6, "Server"},
    {"general_negative_language", generalText, 405, -3, "Server"},
    {"connection_row0_french", connectionText, 0, 3, "_empty_"},
    {"connection_last_row", connectionText, 50, 0,
     "To use video calls, __APP__ needs to access your device's camera. Tap Settings and turn on Camera."},
    {"connection_row_after_last", connectionText, 51, 0, "_Undefined_"},
    {"connection_negative_row", connectionText, -1, 0, "_Undefined_"},
    {"connection_lowest_row", connectionText, INT32_MIN, 3, "_Undefined_"},
    {"connection_highest_row", connectionText, INT32_MAX, 5, "_Undefined_"},
    {"connection_row3", connectionText, 3, 0, "Wrong user or password"},
    {"connection_row4_same_words", connectionText, 4, 0, "Wrong user or password"},
    {"connection_row29_arabic", connectionText, 29, 4, "الخادم غير قابل للوصول"},
    {"connection_language_after_last", connectionText, 5, 6,
     "This user is already logged on from another host"},
    {"security_language_after_last", securityText, 11, 6, "TLS connection problem"},
    {"security_negative_language", securityText, 11, -1, "TLS connection problem"},
    {"security_lowest_language", securityText, 11, INT32_MIN, "TLS connection problem"},
    {"security_highest_language", securityText, 11, INT32_MAX, "TLS connection problem"},
    {"security_german", securityText, 11, 5, "TLS connection problem(TBT)"},
    {"security_row_after_last", securityText, 30, 2, "_Undefined_"},
    {"security_row0", securityText, 0, 5, "_empty_"},
    {"security_last_row", securityText, 29, 0,
     "The application is not able to achieve a secure connection. The problem may be due to wrong "
     "configuration "
     "or someone tries to intercept the connection."},
    {"group_row1_between_marks", groupEventText, 1, 0, "?You created the group?"},
    {"group_last_row_token_kept", groupEventText, 22, 3, "?__SRC_CRS__ a changé l'image du groupe?"},
    {"group_row0_arabic", groupEventText, 0, 4, "?test?"},
    {"group_language_after_last", groupEventText, 3, 7, "?You added __DST_TSD__?"},
    {"group_row_after_last_no_marks", groupEventText, 23, 0, "_Undefined_"},
    {"group_negative_row_no_marks", groupEventText, -5, 2, "_Undefined_"},
    {"group_negative_row_bad_language", groupEventText, -1, -1, "_Undefined_"},
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// LookupCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const LookupCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

class LookupRules : public testing::TestWithParam<LookupCase>
{
};

TEST_P(LookupRules, GiveTheCellTheFallbackOrUndefined)
{
    const LookupCase& c = GetParam();
    // The left side is a std::string, so the comparison is by content and not by pointer.
    EXPECT_EQ(c.lookup(c.row, c.language), c.expected);
}

// The generator turns the case name into the test's suffix, so a single case can be picked with a
// filter such as Texts/LookupRules.GiveTheCellTheFallbackOrUndefined/general_row1.
INSTANTIATE_TEST_SUITE_P(Texts, LookupRules, testing::ValuesIn(kLookupCases),
                         [](const testing::TestParamInfo<LookupCase>& aInfo) {
                             return std::string(aInfo.param.name);
                         });

// Both readers must see the whole text on every read; the longest cells give a torn or shared
// copy the most room to show.
TEST(TextLookups, TwoThreadsReadingTheSameCellBothGetTheWholeText)
{
    struct Read
    {
        Lookup lookup;
        std::int32_t row;
        std::int32_t language;
    };
    // One cell from each of the four lookups, so both threads also move between tables on every
    // round.
    const std::vector<Read> reads = {
        {generalText, 695, 3}, {securityText, 25, 4}, {connectionText, 20, 3}, {groupEventText, 18, 0}};
    // The reference texts are read on this thread before the readers exist. Afterwards the vector
    // is only read, so the threads can share it without a lock.
    std::vector<std::string> expected;
    for (const Read& read : reads) {
        expected.push_back(read.lookup(read.row, read.language));
    }
    // With four cells a round, each thread makes 80000 lookups.
    constexpr int kRounds = 20000;
    // The count must equal the number of readers: each arrival takes one off and waits for zero,
    // so neither thread finishes its rounds before the other has started. A higher count would
    // block both for good.
    std::latch start(2);
    // One slot per thread, so the counters need no atomics; they are read only after the joins.
    int mismatches[2] = {0, 0};
    auto reader = [&](int aIndex) {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            for (std::size_t k = 0; k < reads.size(); ++k) {
                if (reads[k].lookup(reads[k].row, reads[k].language) != expected[k]) {
                    ++mismatches[aIndex];
                }
            }
        }
    };
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
    // Pins the reference itself: a lookup that returned the same wrong text every time would show
    // no mismatches above.
    EXPECT_EQ(expected[3], "?__SRC_CRS__ removed __DST_TSD__ from his role as administrator?");
}

} // namespace
