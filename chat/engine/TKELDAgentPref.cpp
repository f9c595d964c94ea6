/*
 * Copies a received contact record into a plain value, then lets callers duplicate it without its
 * list permission or switch its blocked bit.
 */
#include "engine/TKELDAgentPref.h"

#include "keldmessages/ContactList.h"

TKELDAgentPref::TKELDAgentPref(const msg_keld_agent_pref& aRecord)
{
    FDbId = aRecord.DbId.get();
    FUser = aRecord.User.get();
    FMail = aRecord.Mail.get();
    FStatus = aRecord.Status.get();
    FSiglaH323 = aRecord.SiglaH323.get();
    FUserCompany = aRecord.UserCompany.get();
    FUserCompanyRole = aRecord.UserCompanyRole.get();
    // Anything that counts as true is stored as exactly 1, the value that marks a group entry.
    FUserGroup = aRecord.UserGroup.get() ? 1 : 0;
    FPrefPf = aRecord.PrefPf.get();
    FNameUNI = aRecord.NameUNI.get();
    FSurnameUNI = aRecord.SurnameUNI.get();
    FUserDepartmentNameUNI = aRecord.UserDepartmentNameUNI.get();
    FUserTelUff = aRecord.UserTelUff.get();
    FUserTelPer = aRecord.UserTelPer.get();
    FUserDepartmentId = aRecord.UserDepartmentId.get();
    FImageID = aRecord.ImageID.get();
    FLastUpdate = aRecord.LastUpdate.get();
    FGroupPermission = aRecord.GroupPermission.get();
}

std::shared_ptr<TKELDAgentPref> TKELDAgentPref::Clone() const
{
    auto copy = std::make_shared<TKELDAgentPref>(*this);
    copy->FGroupPermission = -1;
    return copy;
}

void TKELDAgentPref::SetBlocked(bool aBlocked)
{
    // With FPrefPf at 1 (group admin), blocking gives 3 and unblocking gives 1 again; repeating
    // either call changes nothing.
    if (aBlocked)
        FPrefPf |= PREF_BLOCKED;
    else
        FPrefPf &= ~PREF_BLOCKED;
}
