#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"

#include "base/Exception.h"

#include <cstddef>
#include <vector>

TMessageKELD_CHAT_CHAIN::TMessageKELD_CHAT_CHAIN() : TKeldMessageSpecialized(true)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_CHAT_CHAIN_FIELDS(KELD_DECLARE); });
}

TMessageKELD_CHAT_CHAIN::TMessageKELD_CHAT_CHAIN(const std::string& aBody) : TMessageKELD_CHAT_CHAIN()
{
    Decode(aBody);
}

TMessageKELD_CHAT_CHAIN::TMessageKELD_CHAT_CHAIN(const TMessageKELD_CHAT_CHAIN& aOther)
    : TKeldMessageSpecialized(aOther)
{
}

void TMessageKELD_CHAT_CHAIN::RemoveCC(int aIndex)
{
    std::vector<std::string>& items = CCList.get();
    if (aIndex < 0 || static_cast<std::size_t>(aIndex) >= items.size()) {
        throw Exception("Index out of bounds");
    }
    items.erase(items.begin() + aIndex);
}
