#pragma once
// Root of the protocol side's class library. Equality is identity: two objects are equal only
// when they are the same object.
#include <memory>

class TObject
{
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;

    // Taken by value so that a temporary shared pointer can be passed; its reference is
    // released when the call returns.
    virtual bool Equals(std::shared_ptr<TObject> aObject);
    virtual bool Equals(TObject* aObject);
};
