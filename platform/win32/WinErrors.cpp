#include "win32/WinErrors.h"

#include <asio/error.hpp>

#include <cerrno>

int WinErrorNumber(const std::error_code& error)
{
    if (!error)
        return 0;
    // Socket errors come in asio's system category, which does not map to the portable
    // conditions; its values, like those of the std system and generic categories, are errno
    // values here, so all three are read by errno meaning.
    const auto& category = error.category();
    if (category != asio::error::get_system_category() && category != std::system_category() &&
        category != std::generic_category())
        return error.value();
    switch (error.value()) {
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
        return WIN_WSAEWOULDBLOCK;
    case ECANCELED:
        return WIN_ERROR_OPERATION_ABORTED;
    case EADDRNOTAVAIL:
        return WIN_WSAEADDRNOTAVAIL;
    case ECONNRESET:
        return WIN_WSAECONNRESET;
    case ENOTCONN:
        return WIN_WSAENOTCONN;
    default:
        return error.value();
    }
}
