#pragma once
// Small builders shared by the codec tests.
#include "keldcodec/keld_message_specialized.h"
#include "keldcodec/message_serializer.h"
#include "keldcodec/zev_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// A message base with nothing declared yet: the tests declare their own fields on FSerializer.
class test_message : public TKeldMessageSpecialized
{
public:
    explicit test_message(bool alternate_alphabet) : TKeldMessageSpecialized(alternate_alphabet) {}
};

// A record serializer: count positional values joined by "$", levels escaped, no named items.
inline message_serializer make_record_serializer(unsigned count)
{
    return message_serializer(count, false, true, keld_level_texts(KELD_LEVEL_SEPARATORS), "", "",
                              keld_level_texts(KELD_LEVEL_MARKERS), "", "");
}

// Runs action and checks that it throws zev_exception with this code and text.
inline void expect_zev(const std::function<void()>& action, int code, const std::string& text)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected \"" << text << "\"";
    } catch (const zev_exception& error) {
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(std::string(error.what()), text);
    }
}

// Runs action and checks that it throws E with this text.
template <typename E> void expect_error(const std::function<void()>& action, const std::string& text)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected \"" << text << "\"";
    } catch (const E& error) {
        EXPECT_EQ(std::string(error.what()), text);
    }
}
