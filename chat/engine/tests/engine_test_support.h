#pragma once
// Reach into the records' fields that have no accessors, and fill every field of a contact with
// a value of its own, so that a copy that drops or swaps a field shows.
#include "engine/TKELDAgentCallLost.h"
#include "engine/TKELDAgentPref.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

struct TKELDAgentPrefTestAccess
{
    // Every field in declaration order.
    static auto Fields(const TKELDAgentPref& p)
    {
        return std::make_tuple(p.FDbId, p.FUser, p.FName, p.FNameUNI, p.FSurname, p.FSurnameUNI, p.FMail,
                               p.FStatus, p.FSiglaH323, p.FUserCompany, p.FUserCompanyRole,
                               p.FUserDepartmentId, p.FUserDepartmentName, p.FUserDepartmentNameUNI,
                               p.FUserTelUff, p.FUserTelPer, p.FImageID, p.FLastUpdate, p.FUserGroup,
                               p.FPrefPf, p.FGroupPermission);
    }
    static std::string Name(const TKELDAgentPref& p) { return p.FName; }
    static std::string Surname(const TKELDAgentPref& p) { return p.FSurname; }
    static std::string UserDepartmentName(const TKELDAgentPref& p) { return p.FUserDepartmentName; }
    static std::int32_t GroupPermission(const TKELDAgentPref& p) { return p.FGroupPermission; }

    // Distinct values in every field, plain forms and GroupPermission included; aSeed tells
    // records apart.
    static void FillAll(TKELDAgentPref& p, int aSeed)
    {
        const std::string s = std::to_string(aSeed);
        p.FDbId = 100 + aSeed;
        p.FUser = "user" + s;
        p.FName = "name" + s;
        p.FNameUNI = "nameUNI" + s;
        p.FSurname = "surname" + s;
        p.FSurnameUNI = "surnameUNI" + s;
        p.FMail = "mail" + s;
        p.FStatus = 3;
        p.FSiglaH323 = "sigla" + s;
        p.FUserCompany = "company" + s;
        p.FUserCompanyRole = "role" + s;
        p.FUserDepartmentId = 40 + aSeed;
        p.FUserDepartmentName = "dept" + s;
        p.FUserDepartmentNameUNI = "deptUNI" + s;
        p.FUserTelUff = "uff" + s;
        p.FUserTelPer = "per" + s;
        p.FImageID = "img" + s;
        p.FLastUpdate = 0x100000000LL + aSeed;
        p.FUserGroup = 1;
        p.FPrefPf = 3;
        p.FGroupPermission = 5;
    }
};

struct TKELDAgentCallLostTestAccess
{
    static auto Fields(const TKELDAgentCallLost& e)
    {
        return std::make_tuple(e.FDbIdCalling, e.FNameCalling, e.FNameConf, e.FTitleConf, e.FCallTime,
                               e.FCallType, e.FSuperseded, e.FBackDoor, e.FAttended, e.FOnlyAudio,
                               e.FNameCallingUNI);
    }
    static const TDateTime& Created(const TKELDAgentCallLost& e) { return e.FCreated; }
};

// Every field but GroupPermission equal.
inline void expectSameContactButGroupPermission(const TKELDAgentPref& aCopy, const TKELDAgentPref& aSource)
{
    auto copy = TKELDAgentPrefTestAccess::Fields(aCopy);
    auto source = TKELDAgentPrefTestAccess::Fields(aSource);
    std::get<20>(copy) = std::get<20>(source);
    EXPECT_EQ(copy, source);
}
