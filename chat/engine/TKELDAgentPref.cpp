#include "engine/TKELDAgentPref.h"

std::shared_ptr<TKELDAgentPref> TKELDAgentPref::Clone() const
{
    auto copy = std::make_shared<TKELDAgentPref>(*this);
    copy->FGroupPermission = -1;
    return copy;
}

void TKELDAgentPref::SetBlocked(bool aBlocked)
{
    if (aBlocked)
        FPrefPf |= PREF_BLOCKED;
    else
        FPrefPf &= ~PREF_BLOCKED;
}
