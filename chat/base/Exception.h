#pragma once
// The class library's exception: a message text only. Catch it as std::exception and read what().
#include <exception>
#include <string>

class Exception : public std::exception
{
public:
    explicit Exception(const std::string& aMessage) : FMessage(aMessage) {}
    ~Exception() override = default;

    const char* what() const noexcept override { return FMessage.c_str(); }

protected:
    std::string FMessage;
};
