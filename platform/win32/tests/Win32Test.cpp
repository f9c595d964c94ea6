#include "win32/WinErrors.h"
#include "win32/WinTick.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

TEST(WinErrorNumber, MapsByMeaning)
{
    const struct
    {
        std::error_code error;
        int expected;
    } cases[] = {
        {{}, 0},
        {asio::error::would_block, WIN_WSAEWOULDBLOCK},
        {asio::error::try_again, WIN_WSAEWOULDBLOCK},
        {asio::error::operation_aborted, WIN_ERROR_OPERATION_ABORTED},
        {asio::error::make_error_code(asio::error::basic_errors(EADDRNOTAVAIL)), WIN_WSAEADDRNOTAVAIL},
        {asio::error::connection_reset, WIN_WSAECONNRESET},
        {asio::error::not_connected, WIN_WSAENOTCONN},
        // The same meanings reported through the generic category.
        {std::make_error_code(std::errc::connection_reset), WIN_WSAECONNRESET},
        {std::make_error_code(std::errc::operation_canceled), WIN_ERROR_OPERATION_ABORTED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinErrorNumber(c.error), c.expected) << c.error.message();
    EXPECT_EQ(WIN_WSAEWOULDBLOCK, 10035);
    EXPECT_EQ(WIN_ERROR_OPERATION_ABORTED, 995);
    EXPECT_EQ(WIN_WSAEADDRNOTAVAIL, 10049);
    EXPECT_EQ(WIN_WSAECONNRESET, 10054);
    EXPECT_EQ(WIN_WSAENOTCONN, 10057);
}

TEST(WinErrorNumber, OtherErrorsKeepTheirValue)
{
    const auto refused = asio::error::make_error_code(asio::error::connection_refused);
    EXPECT_EQ(WinErrorNumber(refused), refused.value());
    EXPECT_EQ(WinErrorNumber(asio::error::make_error_code(asio::error::eof)), asio::error::eof);
}

TEST(GetTickCount, CountsMillisecondsAndWrapsPast32Bits)
{
    SetTickCountOffset(0);
    const std::uint32_t before = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 5000u);

    // Put the tick 10 ms before the wrap: it passes 2^32 and the difference stays small.
    SetTickCountOffset(0);
    const std::uint32_t raw = GetTickCount();
    SetTickCountOffset(0xFFFFFFF6u - raw);
    const std::uint32_t nearWrap = GetTickCount();
    EXPECT_GE(nearWrap, 0xFFFFFFF0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint32_t afterWrap = GetTickCount();
    EXPECT_LT(afterWrap, 0x1000u);
    EXPECT_GE(static_cast<std::uint32_t>(afterWrap - nearWrap), 30u);
    SetTickCountOffset(0);
}

} // namespace
