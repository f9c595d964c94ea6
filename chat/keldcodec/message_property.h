#pragma once
// Property objects: read and written like a variable, backed either by a variable (value_ptr) or
// by a getter and a setter. Every field of a KELD message, record, frame and value codec is
// reached through one.
//
// A property is bound to its owner: it is neither copy- nor move-constructible, so that an owner
// that is copied has to bind fresh properties to itself instead of silently sharing the source's.
// Assigning one property to another assigns the value, as a variable would.
//
// Threading: none of its own; a property is used by the thread that uses its owner.
#include <exception>
#include <functional>
#include <utility>

// Read-only view: the getter, or the variable, is all it holds.
template <typename T> class message_readonly_property
{
public:
    T* value_ptr = nullptr;
    std::function<T&()> getter;

    explicit message_readonly_property(T* variable) : value_ptr(variable) {}
    explicit message_readonly_property(std::function<T&()> get_function) : getter(std::move(get_function)) {}
    message_readonly_property(const message_readonly_property&) = delete;
    message_readonly_property& operator=(const message_readonly_property&) = delete;

    T& get() const
    {
        if (getter) {
            return getter();
        }
        if (value_ptr != nullptr) {
            return *value_ptr;
        }
        throw std::exception();
    }

    operator T&() const { return get(); }
};

// Read-write: a read-only view plus a setter (or writes through the variable).
template <typename T> class message_property : public message_readonly_property<T>
{
public:
    std::function<void(T)> setter;

    // Bound to a variable.
    explicit message_property(T* variable) : message_readonly_property<T>(variable) {}
    // Bound to functions: getter first, then setter.
    message_property(std::function<T&()> get_function, std::function<void(T)> set_function)
        : message_readonly_property<T>(std::move(get_function)), setter(std::move(set_function))
    {
    }
    message_property(const message_property&) = delete;

    message_property& set(T value)
    {
        if (setter) {
            setter(std::move(value));
        } else if (this->value_ptr != nullptr) {
            *this->value_ptr = std::move(value);
        } else {
            throw std::exception();
        }
        return *this;
    }

    message_property& operator=(T value) { return set(std::move(value)); }
    message_property& operator=(const message_property& other)
    {
        if (this != &other) {
            set(other.get());
        }
        return *this;
    }
};
