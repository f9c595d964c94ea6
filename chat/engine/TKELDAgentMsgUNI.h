#pragma once
// One contact named inside the text of a group-chat event: its account id and its display
// first name and surname. The event text holds one piece per contact; each piece is the id and
// the two names in Base64, joined by "$".
//
// Threading: a plain value, used by one thread at a time.
#include "base/TObject.h"

#include <cstdint>
#include <string>

class TKELDAgentMsgUNI : public TObject
{
public:
    TKELDAgentMsgUNI() = default;
    TKELDAgentMsgUNI(const TKELDAgentMsgUNI&) = default;
    TKELDAgentMsgUNI& operator=(const TKELDAgentMsgUNI&) = default;
    ~TKELDAgentMsgUNI() override = default;

    // Fills the record from one piece: item 0 the id (0 when it is not a number), items 1 and 2
    // the names as escaped Base64; further items are ignored. A piece of fewer than three items
    // throws Exception "Error in TKELDAgentMsgUNI.Decode(): [<piece>]:<count>"; the record may
    // then be partly filled and is to be discarded.
    void Decode(const std::string& aText, char aSeparator);

    std::int32_t GetDbId() const { return FDbId; }
    std::string GetNameUNI() const { return FNameUNI; }
    std::string GetSurnameUNI() const { return FSurnameUNI; }

private:
    std::int32_t FDbId = -1;
    std::string FNameUNI;
    std::string FSurnameUNI;
};
