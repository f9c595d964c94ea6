#pragma once
// The one form of the transport's log line for a failed asynchronous step.
#include "win32/WinErrors.h"

#include <string>
#include <system_error>

// "Error occurred [" + the error's message + ", " + its Windows error number + "]".
inline std::string errorLine(const std::error_code& aError)
{
    return "Error occurred [" + aError.message() + ", " + std::to_string(WinErrorNumber(aError)) + "]";
}
