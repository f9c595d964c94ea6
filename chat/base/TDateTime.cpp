#include "base/TDateTime.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {
constexpr std::int64_t kMicrosPerSecond = 1'000'000;

// Date and time of day in UTC, then the separator and three digits of milliseconds.
std::string FormatStamp(std::int64_t aSeconds, std::int32_t aMicroseconds, const char* aLayout,
                        char aSeparator)
{
    // A stamp before 1970 may carry negative microseconds; borrow a second so that the
    // calendar and the milliseconds both come out right.
    if (aMicroseconds < 0) {
        aSeconds -= 1;
        aMicroseconds += static_cast<std::int32_t>(kMicrosPerSecond);
    }
    const std::time_t seconds = static_cast<std::time_t>(aSeconds);
    std::tm calendar{};
    if (gmtime_r(&seconds, &calendar) == nullptr)
        return {};
    char dateTime[80];
    if (std::strftime(dateTime, sizeof dateTime, aLayout, &calendar) == 0)
        return {};
    char millis[16];
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(aMicroseconds / 1000));
    return std::string(dateTime) + aSeparator + millis;
}
} // namespace

TDateTime::TDateTime() : TDateTime(std::chrono::system_clock::now()) {}

TDateTime TDateTime::Now()
{
    return TDateTime();
}

void TDateTime::SetFromMicroseconds(std::int64_t aMicroseconds)
{
    FSeconds = aMicroseconds / kMicrosPerSecond;
    FMicroseconds = static_cast<std::int32_t>(aMicroseconds - FSeconds * kMicrosPerSecond);
}

TDateTime TDateTime::AddSeconds(int aSeconds) const
{
    TDateTime moved(*this);
    // Wraps instead of overflowing; no real stamp comes near the 64-bit limits.
    moved.FSeconds =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(FSeconds) +
                                  static_cast<std::uint64_t>(static_cast<std::int64_t>(aSeconds)));
    return moved;
}

TDateTime TDateTime::SubSeconds(int aSeconds) const
{
    TDateTime moved(*this);
    moved.FSeconds =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(FSeconds) -
                                  static_cast<std::uint64_t>(static_cast<std::int64_t>(aSeconds)));
    return moved;
}

double TDateTime::SecondsBetween(const TDateTime& aOther) const
{
    std::int64_t micros = static_cast<std::int64_t>(FMicroseconds) - aOther.FMicroseconds;
    std::int64_t borrow = 0;
    if (micros < 0) {
        micros += kMicrosPerSecond;
        borrow = 1;
    }
    const std::int64_t seconds = FSeconds - aOther.FSeconds - borrow;
    return static_cast<double>(micros) / static_cast<double>(kMicrosPerSecond) + static_cast<double>(seconds);
}

std::string TDateTime::ToFileStampString() const
{
    return FormatStamp(FSeconds, FMicroseconds, "%Y-%m-%d %H-%M-%S", '-');
}

std::string TDateTime::ToString() const
{
    return FormatStamp(FSeconds, FMicroseconds, "%Y-%m-%d %H:%M:%S", '.');
}

TDateTime TDateTime::FromString(const std::string& aText)
{
    TDateTime stamp;
    stamp.FSeconds = -1;
    stamp.FMicroseconds = 0;
    try {
        std::tm calendar{};
        // The reader of libstdc++ 12 takes a text that ends between two fields as a match
        // ("2024-05" reads as 2024-04-30). A trailing byte that no field and no literal of the
        // format accepts makes such a text fail, as the standard reader must; a complete text
        // never reaches it.
        std::istringstream stream(aText + '|');
        stream.imbue(std::locale::classic());
        stream >> std::get_time(&calendar, "%Y-%m-%d %H-%M-%S");
        if (stream.fail())
            return stamp;

        // Milliseconds sit at positions 20 to 22 after either separator at 19.
        if (aText.size() >= 23) {
            const std::string millis = aText.substr(20, 3);
            int value = 0;
            if (std::sscanf(millis.c_str(), "%d", &value) == 1)
                stamp.FMicroseconds = value * 1000;
        }

        // timegm takes the calendar as UTC whatever the local zone. Dates before 1970 (and
        // its -1 error) give 0.
        const std::time_t seconds = timegm(&calendar);
        stamp.FSeconds = seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
    } catch (const std::exception&) {
        stamp.FSeconds = -1;
        stamp.FMicroseconds = 0;
    }
    return stamp;
}
