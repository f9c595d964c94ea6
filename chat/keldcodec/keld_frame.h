#pragma once
// One KELD frame: a 6-byte header (version, message type, big-endian body length) in front of
// one message body.
//
// Wire form: byte 0 the low 8 bits of FVersion (only 3 is accepted), byte 1 the low 8 bits of
// FType, bytes 2..5 the body length, then the body.
//
// Threading: a short-lived value used by one thread.
#include "keldcodec/message_property.h"

#include <string>

class TKeldFrame
{
public:
    int FVersion = 3;
    int FType = -1;
    std::string FBody;

    message_property<int> Version{&FVersion};
    message_property<int> Type{&FType};
    message_property<std::string> Body{&FBody};

    TKeldFrame() = default;
    // Reads received bytes; the reader's zev_exception leaves the constructor.
    explicit TKeldFrame(const std::string& received);
    // Copies the fields; the properties stay bound to this frame.
    TKeldFrame(const TKeldFrame& other);
    TKeldFrame& operator=(const TKeldFrame& other);

    // Throws zev_exception code 2 "Bad size message to short", "Bad message version" or
    // "Bad size the message is not correct"; version and type are stored before the last two checks.
    void Decode(const std::string& bytes);
    std::string Encode() const;
};
