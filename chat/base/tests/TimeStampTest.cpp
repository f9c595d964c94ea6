// Run with TZ set to a zone away from UTC (see CMakeLists.txt): every form here must stay UTC.
#include "base/TDateTime.h"
#include "base/TimePoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {
using namespace std::chrono;

// Computes the expected seconds with chrono calendar types, which ignore TZ; mktime() would apply
// the local zone and spoil the comparison. 2024-05-06 07:08:09 gives 1714979289.
std::int64_t UtcSeconds(int aYear, unsigned aMonth, unsigned aDay, int aHour, int aMinute, int aSecond)
{
    const sys_seconds point = sys_days{year{aYear} / month{aMonth} / day{aDay}} + hours{aHour} +
                              minutes{aMinute} + seconds{aSecond};
    return point.time_since_epoch().count();
}

// A default-constructed TDateTime holds the current time, so both fields are overwritten to get a
// fixed value. They are stored as given, without carrying excess microseconds into the seconds.
TDateTime Stamp(std::int64_t aSeconds, std::int32_t aMicroseconds)
{
    TDateTime stamp;
    stamp.FSeconds = aSeconds;
    stamp.FMicroseconds = aMicroseconds;
    return stamp;
}

// Guards the rest of the tests: in a zone equal to UTC, code that used local time by mistake would
// still pass them. The null check must be an ASSERT because the last line streams the value of TZ.
TEST(BaseTimeStamp, TestRunsInAZoneAwayFromUtc)
{
    ASSERT_NE(std::getenv("TZ"), nullptr);
    // localtime_r() is not required to read TZ itself, so the zone is loaded explicitly first.
    tzset();
    std::time_t noon = 1'700'000'000;
    std::tm local{};
    localtime_r(&noon, &local);
    // tm_gmtoff is the offset from UTC in seconds at that instant, which falls in mid-November. A
    // zone that sits on UTC in winter, such as Europe/London, therefore fails even though its
    // summer time differs.
    EXPECT_NE(local.tm_gmtoff, 0) << "TZ=" << std::getenv("TZ");
}

TEST(BaseTimeStamp, TextFormsAreUtcWithMilliseconds)
{
    struct Case
    {
        std::int64_t seconds;
        std::int32_t micros;
        const char* stamp;
        const char* display;
    };
    // Microseconds are cut to milliseconds, not rounded: 999999 prints as 999 and does not carry
    // into the next second.
    const Case cases[] = {
        {0, 5000, "1970-01-01 00-00-00-005", "1970-01-01 00:00:00.005"},
        {0, 999999, "1970-01-01 00-00-00-999", "1970-01-01 00:00:00.999"},
        {UtcSeconds(2024, 5, 6, 7, 8, 9), 123000, "2024-05-06 07-08-09-123", "2024-05-06 07:08:09.123"},
        {2147483647, 0, "2038-01-19 03-14-07-000", "2038-01-19 03:14:07.000"},
        // Past the 32-bit limit the stamp keeps its value.
        {2147483648, 1000, "2038-01-19 03-14-08-001", "2038-01-19 03:14:08.001"},
        {UtcSeconds(2100, 2, 28, 23, 59, 59), 500000, "2100-02-28 23-59-59-500", "2100-02-28 23:59:59.500"},
    };
    for (const Case& c : cases) {
        const TDateTime stamp = Stamp(c.seconds, c.micros);
        EXPECT_EQ(stamp.ToFileStampString(), c.stamp);
        EXPECT_EQ(stamp.ToString(), c.display);
    }
}

TEST(BaseTimeStamp, FromStringReadsTheFileStampForm)
{
    struct Case
    {
        const char* text;
        std::int64_t seconds;
        std::int32_t micros;
    };
    const std::int64_t may6 = UtcSeconds(2024, 5, 6, 7, 8, 9);
    // Seconds of -1 mark a text that does not match the form. A well-formed date before 1970 gives
    // 0 instead, so it cannot be mistaken for that marker. The character at position 19 may be '-'
    // or '.', and digits that cannot be read leave the milliseconds at 0. The display form with
    // colons is rejected, so ToString() output cannot be read back by FromString().
    const Case cases[] = {
        {"2024-05-06 07-08-09-123", may6, 123000},
        {"2024-05-06 07-08-09", may6, 0},
        // Positions 20 to 22 are read as a whole number of milliseconds.
        {"2024-05-06 07-08-09.45x", may6, 45000},
        {"2024-05-06 07-08-09-abc", may6, 0},
        {"2040-01-01 00-00-00-000", UtcSeconds(2040, 1, 1, 0, 0, 0), 0},
        {"1970-01-01 00-00-00-000", 0, 0},
        {"1969-12-31 23-59-59-000", 0, 0},
        {"hello", -1, 0},
        {"", -1, 0},
        {"2024-05-06 07:08:09.123", -1, 0},
        // A text that ends between two fields does not match either.
        {"2024", -1, 0},
        {"2024-05", -1, 0},
        {"2024-05-06", -1, 0},
        {"2024-05-06 07", -1, 0},
        {"2024-05-06 07-08", -1, 0},
    };
    for (const Case& c : cases) {
        const TDateTime stamp = TDateTime::FromString(c.text);
        EXPECT_EQ(stamp.FSeconds, c.seconds) << c.text;
        EXPECT_EQ(stamp.FMicroseconds, c.micros) << c.text;
    }
}

TEST(BaseTimeStamp, FileStampTurnsIntoDisplayForm)
{
    EXPECT_EQ(TDateTime::FromString("2024-05-06 07-08-09-123").ToString(), "2024-05-06 07:08:09.123");
    const TDateTime later = Stamp(UtcSeconds(2050, 12, 31, 23, 0, 1), 42000);
    // The file stamp carries whole milliseconds, so the sample uses 42000 microseconds, which
    // survives the round trip as 042.
    EXPECT_EQ(TDateTime::FromString(later.ToFileStampString()).ToString(), later.ToString());
}

TEST(BaseTimeStamp, ConstructedFromTimePointsTruncatedToMicroseconds)
{
    // 1715000000.1234567 s in 100-ns ticks.
    const KeldTimePoint ticks{KeldTicks{17'150'000'001'234'567}};
    // Ten ticks make a microsecond: the fraction 1234567 loses its last digit and leaves 123456.
    const TDateTime fromTicks(ticks);
    EXPECT_EQ(fromTicks.FSeconds, 1'715'000'000);
    EXPECT_EQ(fromTicks.FMicroseconds, 123'456);

    // Needs a system clock that counts in nanoseconds, as in libstdc++; a coarser clock would not
    // accept this value without a cast. The 1999 ns beyond 1000 s become 1 microsecond.
    const system_clock::time_point nanos{nanoseconds{1'000'000'001'999}};
    const TDateTime fromNanos(nanos);
    EXPECT_EQ(fromNanos.FSeconds, 1000);
    EXPECT_EQ(fromNanos.FMicroseconds, 1);

    // Before 1970 both parts come out negative (truncation toward zero).
    const TDateTime before(sys_time<microseconds>{microseconds{-1'500'000}});
    // -1.5 s splits into -1 and -500000, so seconds times 1000000 plus microseconds still gives
    // the original count. Rounding down would give -2 and 500000.
    EXPECT_EQ(before.FSeconds, -1);
    EXPECT_EQ(before.FMicroseconds, -500'000);
}

TEST(BaseTimeStamp, NowFollowsTheSystemClock)
{
    // Both bounds are cut to microseconds just as the stamps are; a bound in nanoseconds could
    // come out later than a stamp taken right after it. The check assumes that the clock is not
    // set back in between.
    const auto before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const TDateTime now = TDateTime::Now();
    const TDateTime constructed;
    const auto after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    for (const TDateTime& stamp : {now, constructed}) {
        const std::int64_t micros = stamp.FSeconds * 1'000'000 + stamp.FMicroseconds;
        EXPECT_GE(micros, before);
        EXPECT_LE(micros, after);
        EXPECT_GE(stamp.FMicroseconds, 0);
        EXPECT_LT(stamp.FMicroseconds, 1'000'000);
    }
}

TEST(BaseTimeStamp, AddAndSubSecondsMoveACopyOnly)
{
    // This start lies 47 s below the signed 32-bit limit of 2147483647, so adding 100 crosses it,
    // while subtracting the same number lands exactly on 0.
    const TDateTime stamp = Stamp(2147483600, 250000);
    const TDateTime later = stamp.AddSeconds(100);
    const TDateTime earlier = stamp.SubSeconds(2147483600);
    EXPECT_EQ(stamp.FSeconds, 2147483600);
    EXPECT_EQ(later.FSeconds, 2147483700); // no wrap at 2038
    EXPECT_EQ(later.FMicroseconds, 250000);
    EXPECT_EQ(earlier.FSeconds, 0);
    EXPECT_EQ(earlier.FMicroseconds, 250000);
    EXPECT_EQ(stamp.AddSeconds(-5).FSeconds, stamp.SubSeconds(5).FSeconds);
}

TEST(BaseTimeStamp, SecondsBetweenBorrowsAcrossTheSecond)
{
    // The result is the object minus the argument, in seconds: 10.2 - 9.9 = 0.3, where one whole
    // second and -700000 microseconds must be combined. Swapping the two flips the sign.
    EXPECT_DOUBLE_EQ(Stamp(10, 200000).SecondsBetween(Stamp(9, 900000)), 0.3);
    EXPECT_DOUBLE_EQ(Stamp(9, 900000).SecondsBetween(Stamp(10, 200000)), -0.3);
    EXPECT_DOUBLE_EQ(Stamp(77, 5).SecondsBetween(Stamp(77, 5)), 0.0);
    // 4102444800 is 2100-01-01 UTC, beyond a signed 32-bit count; the difference must come through
    // whole.
    EXPECT_DOUBLE_EQ(Stamp(4102444800, 0).SecondsBetween(Stamp(0, 0)), 4102444800.0);
}

} // namespace
