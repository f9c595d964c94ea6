#pragma once
// The Windows error numbers the transport tests, and the one mapping from asio's error codes
// to them. The mapping goes by meaning (asio's error conditions), never by raw value: on Linux
// the same meanings have other numbers.
#include <cstdint>
#include <system_error>

constexpr int WIN_ERROR_OPERATION_ABORTED = 995;
constexpr int WIN_WSAEWOULDBLOCK = 10035;
constexpr int WIN_WSAEADDRNOTAVAIL = 10049;
constexpr int WIN_WSAECONNRESET = 10054;
constexpr int WIN_WSAENOTCONN = 10057;

// The Windows number of an error; an error without one keeps its own value (0 for no error).
int WinErrorNumber(const std::error_code& error);
