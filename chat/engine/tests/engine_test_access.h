#pragma once
// Sets the engine's private sign-in values directly, for tests that start from a given account
// state without a sign-in.
#include "engine/TKeldEngine.h"

#include <string>

struct TKeldEngineTestAccess
{
    static void SetHasProfile(TKeldEngine& e, bool aValue) { e.FHasProfile = aValue; }
    static void SetIISRun(TKeldEngine& e, bool aValue) { e.FIISRun = aValue; }
    static void SetServerTZ(TKeldEngine& e, const std::string& aValue) { e.FServerTZ = aValue; }
    static void SetStorTmpPass(TKeldEngine& e, const std::string& aValue) { e.FStorTmpPass = aValue; }
    static void SetWebStorage(TKeldEngine& e, const std::string& aValue) { e.FWebStorage = aValue; }
    static void SetSystemId(TKeldEngine& e, const std::string& aValue) { e.FSystemId = aValue; }
    static void SetMaxFileSize(TKeldEngine& e, std::int32_t aValue) { e.FMaxFileSize = aValue; }
    static void SetAgentFileThreshold(TKeldEngine& e, std::int32_t aValue) { e.FAgentFileThreshold = aValue; }
};
