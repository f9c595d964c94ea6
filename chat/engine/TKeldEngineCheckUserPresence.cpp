// TKeldEngine: the check of a chat's sender against the contact list and the chat partners, which
// the chat handlers need.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/StringUtils.h"
#include "base/texts/Texts.h"
#include "engine/TKeldEngine.h"

#include <exception>
#include <memory>

bool TKeldEngine::CheckUserPresence(std::int32_t aDbId, const std::string& aUser, const std::string& aNameUNI,
                                    const std::string& aMail, bool aGroup)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::CheckUserPresence");
        if (aDbId == -1) {
            // Only the server itself writes without an account, under its name in one of the
            // client's languages.
            for (std::int32_t language = 0; language <= 4; ++language)
                if (SameTextNoCase(aNameUNI, generalText(406, language)))
                    return true;
            return false;
        }
        if (Trim(aNameUNI).empty())
            Log("TKeldEngine::CheckUserPresence => Received a message from Agent with dbid=" +
                    std::to_string(aDbId) + " and an empty name",
                4);
        if (FAgentList && FAgentList->FindByDbId(aDbId)) {
            Log("TKeldEngine::CheckUserPresence => Agent \"" + aNameUNI +
                    "\" is present in the preferred list",
                0);
            return true;
        }
        if (auto known = FAgentChatList ? FAgentChatList->FindByDbId(aDbId) : nullptr) {
            Log("TKeldEngine::CheckUserPresence => Agent \"" + aNameUNI + "\" is present in the chat list",
                0);
            if (!aUser.empty() && aUser != known->GetUser())
                known->SetUser(aUser);
            if (!aNameUNI.empty() && aNameUNI != known->GetNameUNI())
                known->SetNameUNI(aNameUNI);
            if (!aMail.empty() && aMail != known->GetMail())
                known->SetMail(aMail);
            return true;
        }
        Log("TKeldEngine::CheckUserPresence => Add Agent \"" + aNameUNI + "\" to the FAgentChatList list", 0);
        try {
            auto partner = std::make_shared<TKELDAgentPref>();
            partner->SetDbId(aDbId);
            partner->SetUser(aUser);
            partner->SetNameUNI(aNameUNI);
            partner->SetMail(aMail);
            partner->SetUserGroup(aGroup ? 1 : 0);
            if (FAgentChatList)
                FAgentChatList->Add(partner);
        } catch (const Exception& e) {
            Log(std::string(
                    "TKeldEngine::CheckUserPresence => AgentPrefTmp=new TKELDAgentPref() => raised: ") +
                    e.what(),
                6);
        }
        return true;
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::CheckUserPresence => raised: ") + e.what(), 6);
        return false;
    }
}
