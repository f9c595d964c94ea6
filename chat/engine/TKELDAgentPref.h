#pragma once
// One contact as the server describes it: the signed-in user's own profile, an entry of the
// contact list, a search result or a member of a group chat. The storage, the models and the
// application state build it with the default constructor and the setters and read it through
// the getters; the engine also builds it from a received contact record.
//
// The plain-form names (Name, Surname, UserDepartmentName) are kept for the record's layout but
// nothing fills them: the server's display forms are the *UNI fields.
//
// Threading: a plain value without a lock of its own. Records are shared between threads by
// std::shared_ptr through the pools, which lock; a record that two threads reach is only read.
#include "base/KeldHelpers.h"
#include "base/TObject.h"

#include <cstdint>
#include <memory>
#include <string>

class msg_keld_agent_pref;

class TKELDAgentPref : public TObject
{
public:
    // PrefPf bits.
    static constexpr std::int32_t PREF_GROUP_ADMIN = 1; // meaningful in group-chat member lists
    static constexpr std::int32_t PREF_BLOCKED = 2;     // blocked by the user

    TKELDAgentPref() = default;
    // From a received contact record. The plain-form names are not taken over. Throws what the
    // record throws for a field without a value.
    explicit TKELDAgentPref(const msg_keld_agent_pref& aRecord);
    TKELDAgentPref(const TKELDAgentPref&) = default;
    TKELDAgentPref& operator=(const TKELDAgentPref&) = default;
    ~TKELDAgentPref() override = default;

    // A new record with every field copied except GroupPermission, which the copy leaves at -1:
    // the permission belongs to the list the entry came in, not to the contact.
    std::shared_ptr<TKELDAgentPref> Clone() const;

    std::int32_t GetDbId() const { return FDbId; }
    void SetDbId(std::int32_t aDbId) { FDbId = aDbId; }
    const std::string& GetUser() const { return FUser; }
    void SetUser(const std::string& aUser) { FUser = aUser; }
    const std::string& GetNameUNI() const { return FNameUNI; }
    void SetNameUNI(const std::string& aNameUNI) { FNameUNI = aNameUNI; }
    const std::string& GetSurnameUNI() const { return FSurnameUNI; }
    void SetSurnameUNI(const std::string& aSurnameUNI) { FSurnameUNI = aSurnameUNI; }
    const std::string& GetMail() const { return FMail; }
    void SetMail(const std::string& aMail) { FMail = aMail; }
    KeldAgentStatus GetStatus() const { return FStatus; }
    void SetStatus(KeldAgentStatus aStatus) { FStatus = aStatus; }
    std::string GetSiglaH323() const { return FSiglaH323; }
    void SetSiglaH323(const std::string& aSiglaH323) { FSiglaH323 = aSiglaH323; }
    // Any non-empty alias counts, a lone blank included.
    bool HasSiglaH323() const { return !FSiglaH323.empty(); }
    std::string GetUserCompany() const { return FUserCompany; }
    std::string GetUserCompanyRole() const { return FUserCompanyRole; }
    std::int32_t GetUserDepartmentId() const { return FUserDepartmentId; }
    std::string GetUserDepartmentNameUNI() const { return FUserDepartmentNameUNI; }
    void SetUserDepartmentNameUNI(const std::string& aName) { FUserDepartmentNameUNI = aName; }
    std::string GetUserTelUff() const { return FUserTelUff; }
    const std::string& GetUserTelPer() const { return FUserTelPer; }
    void SetUserTelPer(const std::string& aUserTelPer) { FUserTelPer = aUserTelPer; }
    std::string GetImageID() const { return FImageID; }
    void SetImageID(const std::string& aImageID) { FImageID = aImageID; }
    std::int64_t GetLastUpdate() const { return FLastUpdate; }
    std::int32_t GetUserGroup() const { return FUserGroup; }
    void SetUserGroup(std::int32_t aUserGroup) { FUserGroup = aUserGroup; }
    std::int32_t GetPrefPf() const { return FPrefPf; }
    void SetPrefPf(std::int32_t aPrefPf) { FPrefPf = aPrefPf; }
    bool IsGroupAdmin() const { return (FPrefPf & PREF_GROUP_ADMIN) != 0; }
    // Sets or clears the blocked bit; the other bits stay.
    void SetBlocked(bool aBlocked);

private:
    std::int32_t FDbId = -1; // -1: no account
    std::string FUser;
    std::string FName; // plain forms: never filled from the server
    std::string FNameUNI;
    std::string FSurname;
    std::string FSurnameUNI;
    std::string FMail;
    KeldAgentStatus FStatus = 1; // Online
    std::string FSiglaH323;
    std::string FUserCompany;
    std::string FUserCompanyRole;
    std::int32_t FUserDepartmentId = -1;
    std::string FUserDepartmentName;
    std::string FUserDepartmentNameUNI;
    std::string FUserTelUff;
    std::string FUserTelPer;
    std::string FImageID;
    std::int64_t FLastUpdate = 0;
    std::int32_t FUserGroup = 0; // 1: the entry stands for a group
    std::int32_t FPrefPf = 0;
    std::int32_t FGroupPermission = -1; // carried from the server's record; nothing reads it yet

    // The fields without accessors are reached by the unit tests only.
    friend struct TKELDAgentPrefTestAccess;
};

using TKELDAgentPrefPtr = std::shared_ptr<TKELDAgentPref>;
