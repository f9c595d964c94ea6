// Text from the server turned into the engine's records: the contacts named in a group-chat
// event (pieces split at the byte 0xA7, each decoded at "$"), and contact and change pools
// built from received contact lists. A piece or record may be refused with an exception; it
// must never crash, hang or leak.
#include "base/Exception.h"
#include "engine/TKELDAgentMsgUNI.h"
#include "engine/TKELDAgentPrefDiffPool.h"
#include "engine/TKELDAgentPrefPool.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const std::string text(reinterpret_cast<const char*>(aData), aSize);

    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\xA7', start);
        if (end == std::string::npos)
            end = text.size();
        TKELDAgentMsgUNI contact;
        try {
            contact.Decode(text.substr(start, end - start), '$');
        } catch (const Exception&) {
        }
        start = end + 1;
    }

    try {
        TMessageKELD_FORCE_PREF message(text);
        TKELDAgentPrefPool pool(message.PrefList.get());
        (void)pool.Clone();
    } catch (const std::exception&) {
    }
    try {
        TMessageKELD_PREF_REFRESH message(text);
        TKELDAgentPrefDiffPool pool(message.Pref_diff.get());
    } catch (const std::exception&) {
    }
    return 0;
}
