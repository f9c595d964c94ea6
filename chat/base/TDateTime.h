#pragma once
// A point in time in UTC: whole seconds since 1970-01-01 00:00:00 UTC plus microseconds within
// that second. Seconds are 64-bit, so stamps after 2038 keep their value. Both text forms are
// UTC with milliseconds. A plain value: copy it freely; all operations are safe on any thread.
#include "base/TObject.h"

#include <chrono>
#include <cstdint>
#include <string>

class TDateTime : public TObject
{
public:
    // The current time of the system clock.
    TDateTime();
    // Any system_clock time point (KeldTimePoint included), truncated toward zero to microseconds.
    template <typename Duration>
    explicit TDateTime(const std::chrono::time_point<std::chrono::system_clock, Duration>& aTimePoint)
    {
        SetFromMicroseconds(
            std::chrono::duration_cast<std::chrono::microseconds>(aTimePoint.time_since_epoch()).count());
    }
    TDateTime(const TDateTime&) = default;
    TDateTime& operator=(const TDateTime&) = default;
    ~TDateTime() override = default;

    static TDateTime Now();

    // Copies moved by whole seconds; the microseconds and this stamp are unchanged.
    TDateTime AddSeconds(int aSeconds) const;
    TDateTime SubSeconds(int aSeconds) const;
    // This stamp minus the other, in seconds with a fraction.
    double SecondsBetween(const TDateTime& aOther) const;

    // "2024-05-06 07-08-09-123": usable in file names, the form of incoming message times.
    std::string ToFileStampString() const;
    // "2024-05-06 07:08:09.123": the form kept by the storage and the models.
    std::string ToString() const;
    // Reads the file-stamp form. Never throws: a text that does not match gives FSeconds -1 and
    // FMicroseconds 0; a date before 1970 gives FSeconds 0.
    static TDateTime FromString(const std::string& aText);

    std::int64_t FSeconds = 0;
    std::int32_t FMicroseconds = 0;

private:
    void SetFromMicroseconds(std::int64_t aMicroseconds);
};
