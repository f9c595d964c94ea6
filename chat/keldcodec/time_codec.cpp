#include "keldcodec/time_codec.h"

#include "keldcodec/replace_all.h"

#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>

namespace {

// The seven calendar fields of one conversion.
struct calendar_fields
{
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    std::int16_t second = 0;
    std::int32_t millisecond = 0;
};

constexpr std::int64_t seconds_per_day = 86400;

std::int64_t floor_div(std::int64_t value, std::int64_t divisor)
{
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12), and back. Plain arithmetic,
// so the result never depends on the process's time zone.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

void civil_from_days(std::int64_t days, std::int64_t& year, std::int64_t& month, std::int64_t& day)
{
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * month_index + 2) / 5 + 1;
    month = month_index < 10 ? month_index + 3 : month_index - 9;
    year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

void from_ticks(std::int64_t seconds, std::int32_t millisecond, calendar_fields& fields)
{
    const std::int64_t days = floor_div(seconds, seconds_per_day);
    const std::int64_t second_of_day = seconds - days * seconds_per_day;
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    civil_from_days(days, year, month, day);
    // Years beyond the 16-bit field are outside every time the protocol carries.
    fields.year = static_cast<std::int16_t>(year);
    fields.month = static_cast<std::int16_t>(month);
    fields.day = static_cast<std::int16_t>(day);
    fields.hour = static_cast<std::int16_t>(second_of_day / 3600);
    fields.minute = static_cast<std::int16_t>(second_of_day / 60 % 60);
    fields.second = static_cast<std::int16_t>(second_of_day % 60);
    fields.millisecond = millisecond;
}

// Seconds since 1970 of the fields, normalising out-of-range fields the way timegm does
// (month 13 is January of the next year, minute 60 the next hour).
std::int64_t to_seconds(const calendar_fields& fields)
{
    const std::int64_t month_index = std::int64_t{fields.month} - 1;
    const std::int64_t year = fields.year + floor_div(month_index, 12);
    const std::int64_t month = month_index - floor_div(month_index, 12) * 12 + 1;
    const std::int64_t days = days_from_civil(year, month, 1) + fields.day - 1;
    return days * seconds_per_day + std::int64_t{fields.hour} * 3600 + std::int64_t{fields.minute} * 60 +
           fields.second;
}

// (seconds * 1000 + millisecond) * 10000, held at the limits of the tick count instead of
// overflowing.
std::int64_t to_ticks(std::int64_t seconds, std::int32_t millisecond)
{
    std::int64_t milliseconds = 0;
    std::int64_t ticks = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &milliseconds) ||
        __builtin_add_overflow(milliseconds, std::int64_t{millisecond}, &milliseconds) ||
        __builtin_mul_overflow(milliseconds, std::int64_t{10000}, &ticks)) {
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                           : std::numeric_limits<std::int64_t>::max();
    }
    return ticks;
}

std::string numbers_only(std::string text, bool iso_separators)
{
    replace_all(text, "-", 1, " ", 1);
    if (iso_separators) {
        replace_all(text, ":", 1, " ", 1);
        replace_all(text, ".", 1, " ", 1);
        replace_all(text, "Z", 1, "", 0);
    }
    return text;
}

// Reads numbers with formatted stream input; a number that is missing leaves its field as it was.
class number_reader
{
public:
    explicit number_reader(const std::string& text) : stream_(text) { stream_.imbue(std::locale::classic()); }
    template <typename T> number_reader& operator>>(T& field)
    {
        stream_ >> field;
        return *this;
    }

private:
    std::istringstream stream_;
};

std::string print(const char* format, const calendar_fields& f)
{
    char text[96];
    const int length = std::snprintf(text, sizeof text, format, int{f.year}, int{f.month}, int{f.day},
                                     int{f.hour}, int{f.minute}, int{f.second}, int{f.millisecond});
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string utc_time_text(const calendar_fields& f)
{
    char text[48];
    const int length = std::snprintf(text, sizeof text, " %02d:%02d (UTC)", int{f.hour}, int{f.minute});
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

} // namespace

void time_codec::convert(std::uint32_t source_code, std::uint32_t target_code)
{
    calendar_fields fields;
    switch (source_code) {
    case 0:
    case 1: {
        std::int64_t seconds = 0;
        std::int64_t millisecond = 0;
        if (source_code == 0) {
            const std::int64_t ticks = time.time_since_epoch().count();
            seconds = ticks / 10'000'000;
            millisecond = ticks / 10'000 % 1000;
        } else {
            // The same truncations as on the tick count, without multiplying into an overflow.
            seconds = epoch_ms / 1000;
            millisecond = epoch_ms % 1000;
        }
        from_ticks(seconds, static_cast<std::int32_t>(millisecond), fields);
        break;
    }
    case 2:
        number_reader(numbers_only(dashed_text, false)) >> fields.year >> fields.month >> fields.day >>
            fields.hour >> fields.minute >> fields.second >> fields.millisecond;
        break;
    case 3:
        number_reader(numbers_only(iso_text, true)) >> fields.year >> fields.month >> fields.day >>
            fields.hour >> fields.minute >> fields.second >> fields.millisecond;
        break;
    case 4:
        number_reader(numbers_only(minute_text, false)) >> fields.year >> fields.month >> fields.day >>
            fields.hour >> fields.minute;
        break;
    case 5:
        number_reader(numbers_only(date_text, true)) >> fields.year >> fields.month >> fields.day;
        number_reader(numbers_only(utc_text, true)) >> fields.hour >> fields.minute;
        break;
    default:
        break;
    }

    switch (target_code) {
    case 0:
        time = KeldTimePoint(KeldTicks(to_ticks(to_seconds(fields), fields.millisecond)));
        break;
    case 1:
        epoch_ms = to_ticks(to_seconds(fields), fields.millisecond) / 10'000;
        break;
    case 2:
        dashed_text = print("%04d-%02d-%02d %02d-%02d-%02d-%03d", fields);
        break;
    case 3:
        iso_text = print("%04d-%02d-%02d %02d:%02d:%02d.%03dZ", fields);
        break;
    case 4:
        minute_text = print("%04d-%02d-%02d %02d-%02d", fields);
        break;
    case 5:
        date_text = print("%04d-%02d-%02d", fields);
        // Only the time goes into utc_text, so that reading it back finds hour and minute first.
        utc_text = utc_time_text(fields);
        break;
    default:
        break;
    }
}

namespace {
// The number of count digits at at; a byte that is not a digit sets bad. Every byte is looked
// at, so one test of bad after all the numbers of a form tells whether the form matched.
int digits(std::string_view text, std::size_t at, std::size_t count, unsigned& bad)
{
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[at + i])) - '0';
        bad |= digit > 9 ? 1U : 0U;
        value = value * 10 + static_cast<int>(digit);
    }
    return value;
}
} // namespace

bool time_codec::read_exact_form(std::string_view text, std::uint32_t source_code, KeldTimePoint& time)
{
    // In these forms every number is a run of digits between separators that the stream reading
    // of convert() turns into blanks, so reading the digits in place gives the same fields:
    // "DDDD-DD-DD DD-DD-DD-DDD" (2), "DDDD-DD-DD DD:DD:DD.DDDZ" (3), "DDDD-DD-DD DD-DD" (4).
    const bool with_seconds = source_code == 2 || source_code == 3;
    if ((!with_seconds && source_code != 4) || text.size() != (source_code == 2   ? 23U
                                                               : source_code == 3 ? 24U
                                                                                  : 16U)) {
        return false;
    }
    const char time_separator = source_code == 3 ? ':' : '-';
    unsigned bad = 0;
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != time_separator) {
        return false;
    }
    calendar_fields fields;
    if (with_seconds) {
        if (text[16] != time_separator || text[19] != (source_code == 3 ? '.' : '-') ||
            (source_code == 3 && text[23] != 'Z')) {
            return false;
        }
        fields.second = static_cast<std::int16_t>(digits(text, 17, 2, bad));
        fields.millisecond = digits(text, 20, 3, bad);
    }
    fields.year = static_cast<std::int16_t>(digits(text, 0, 4, bad));
    fields.month = static_cast<std::int16_t>(digits(text, 5, 2, bad));
    fields.day = static_cast<std::int16_t>(digits(text, 8, 2, bad));
    fields.hour = static_cast<std::int16_t>(digits(text, 11, 2, bad));
    fields.minute = static_cast<std::int16_t>(digits(text, 14, 2, bad));
    if (bad != 0) {
        return false;
    }
    time = KeldTimePoint(KeldTicks(to_ticks(to_seconds(fields), fields.millisecond)));
    return true;
}
