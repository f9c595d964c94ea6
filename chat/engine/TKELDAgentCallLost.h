#pragma once
// One entry of the call log: a call the user missed, a conference the user took part in or
// entered directly. The engine's call log fills it; a TKELDAgentCallLostPool owns it.
//
// Threading: a plain value without a lock; the pool that holds it locks.
#include "base/TDateTime.h"
#include "base/TObject.h"

#include <cstdint>
#include <string>

class TKELDAgentCallLost : public TObject
{
public:
    // Created is the moment of construction.
    TKELDAgentCallLost() = default;
    TKELDAgentCallLost(const TKELDAgentCallLost&) = default;
    TKELDAgentCallLost& operator=(const TKELDAgentCallLost&) = default;
    ~TKELDAgentCallLost() override = default;

    void SetDbIdCalling(std::int32_t aDbIdCalling) { FDbIdCalling = aDbIdCalling; }
    void SetNameConf(const std::string& aNameConf) { FNameConf = aNameConf; }
    void SetTitleConf(const std::string& aTitleConf) { FTitleConf = aTitleConf; }
    void SetNameCallingUNI(const std::string& aNameCallingUNI) { FNameCallingUNI = aNameCallingUNI; }
    void SetCallTime(std::int32_t aCallTime) { FCallTime = aCallTime; }
    void SetCallType(std::int32_t aCallType) { FCallType = aCallType; }
    void SetSuperseded(bool aSuperseded) { FSuperseded = aSuperseded; }
    void SetBackDoor(bool aBackDoor) { FBackDoor = aBackDoor; }
    void SetAttended(bool aAttended) { FAttended = aAttended; }
    void SetOnlyAudio(bool aOnlyAudio) { FOnlyAudio = aOnlyAudio; }

    std::int32_t GetDbIdCalling() const { return FDbIdCalling; }
    bool IsSuperseded() const { return FSuperseded; }

private:
    std::int32_t FDbIdCalling = -1; // the other party; -1 = none
    std::string FNameCalling;       // plain form: nothing fills it
    std::string FNameConf;
    std::string FTitleConf;
    TDateTime FCreated;         // never changed
    std::int32_t FCallTime = 0; // seconds since 1970-01-01 UTC
    std::int32_t FCallType = 0;
    bool FSuperseded = false; // a newer entry of the same caller exists
    bool FBackDoor = false;   // a conference entered directly
    bool FAttended = false;   // false for a missed call
    bool FOnlyAudio = false;
    std::string FNameCallingUNI;

    // The fields without getters are reached by the unit tests only.
    friend struct TKELDAgentCallLostTestAccess;
};
