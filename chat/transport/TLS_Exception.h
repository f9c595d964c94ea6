#pragma once
// A failure of the TLS set-up: a code (negative, or the OpenSSL error number of an unusable
// private key) and a text that begins with the name of the function that threw.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

class TLS_Exception : public std::exception
{
public:
    TLS_Exception(std::int32_t aCode, std::string aText) : FCode(aCode), FText(std::move(aText)) {}
    ~TLS_Exception() override = default;
    const char* what() const noexcept override { return FText.c_str(); }
    std::int32_t code() const noexcept { return FCode; }

private:
    std::int32_t FCode;
    std::string FText;
};
