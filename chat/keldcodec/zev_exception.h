#pragma once
// The error type of the KELD codec. Codes: 0 value codecs, 2 frame and declaration errors,
// 3 missing positional value, 4 malformed body text, 5 a field name the message does not declare.
// Callers catch std::exception and report what().
#include <exception>
#include <string>
#include <utility>

class zev_exception : public std::exception
{
public:
    zev_exception(std::string message, int code) : message_(std::move(message)), code_(code) {}

    const char* what() const noexcept override { return message_.c_str(); }
    int code() const noexcept { return code_; }

private:
    std::string message_;
    int code_;
};
