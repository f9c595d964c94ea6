#pragma once
// One moment in six representations, converted from any one into any other. Codes: 0 time,
// 1 epoch_ms, 2 dashed_text "YYYY-MM-DD hh-mm-ss-mmm", 3 iso_text "YYYY-MM-DD hh:mm:ss.mmmZ",
// 4 minute_text "YYYY-MM-DD hh-mm", 5 date_text "YYYY-MM-DD" with utc_text. Every form is UTC,
// whatever the process's time zone.
//
// Threading: none; each use creates, uses and destroys its own object on one thread.
#include "base/TimePoint.h"
#include "keldcodec/message_property.h"

#include <cstdint>
#include <string>
#include <string_view>

struct time_codec
{
    KeldTimePoint time{};
    std::string dashed_text;
    std::string iso_text;
    std::string minute_text;
    std::int64_t epoch_ms = 0;
    std::string date_text;
    std::string utc_text;

    message_property<KeldTimePoint> time_property{&time};
    message_property<std::string> dashed_text_property{&dashed_text};
    message_property<std::string> iso_text_property{&iso_text};
    message_property<std::string> minute_text_property{&minute_text};
    message_property<std::int64_t> epoch_ms_property{&epoch_ms};
    message_property<std::string> date_text_property{&date_text};
    message_property<std::string> utc_text_property{&utc_text};

    time_codec() = default;
    time_codec(const time_codec&) = delete;
    time_codec& operator=(const time_codec&) = delete;

    // Reads the source representation and writes the target one; nothing else changes.
    void convert(std::uint32_t source_code, std::uint32_t target_code);

    // The time of a text of source code 2, 3 or 4 in exactly its written form (every digit in
    // place, nothing around it), read without a stream; the same time convert() gives. False for
    // any other text, which convert() then reads.
    static bool read_exact_form(std::string_view text, std::uint32_t source_code, KeldTimePoint& time);
};
