#pragma once
// The one exception type of the chat database: a message text only. Thrown by value, caught by
// reference, also as std::exception.
#include <exception>
#include <string>
#include <utility>

class TSQLite_Exception : public std::exception
{
public:
    explicit TSQLite_Exception(std::string aMessage) : FMessage(std::move(aMessage)) {}
    TSQLite_Exception(const TSQLite_Exception&) = default;
    TSQLite_Exception& operator=(const TSQLite_Exception&) = default;
    ~TSQLite_Exception() override = default;

    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};
