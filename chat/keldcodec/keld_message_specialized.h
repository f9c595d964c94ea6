#pragma once
// Base of every KELD protocol message class: owns the message's serializer, configured with one
// of the two alphabets, and encodes and decodes the body text.
//
// Standard alphabet (false): items "?" / "__A.A__", name and value "=" / "__U.U__", level
// separators escaped inside values. Alternate alphabet (true): "!" / "__B.B__", "%" / "__R.R__",
// level separators left as they are.
//
// There is no virtual destructor: a message is always destroyed through its own class, so the
// destructor is protected here to keep deletion through a base pointer from compiling.
//
// Threading: one thread at a time (the engine's while it sends or receives).
#include "keldcodec/message_serializer.h"

#include <string>

class TKeldMessageSpecialized
{
public:
    explicit TKeldMessageSpecialized(bool alternate_alphabet);
    TKeldMessageSpecialized(const TKeldMessageSpecialized&) = default;
    TKeldMessageSpecialized& operator=(const TKeldMessageSpecialized&) = delete;

    // The body text: extended items in byte order of their names.
    virtual std::string Encode();
    virtual void Decode(const std::string& body);

    message_serializer FSerializer;

protected:
    ~TKeldMessageSpecialized() = default;
};
