// Bytes from the server as the engine's receive path takes them: a transport payload on a TLS
// session (the KELD frame itself) and on a plain one (hexadecimal text of the enciphered frame),
// dispatched to the message classes and handlers of a connected engine. Every payload must be
// dropped or handled without a crash, a hang or a leak, and the engine must stay usable.
#include "engine/TKeldEngine.h"
#include "keldcodec/password_mechanism.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Signs in nowhere: the state of a connected session is all the handlers look at.
TKeldEngine& connectedEngine()
{
    static TKeldEngine* engine = [] {
        PasswordMechanism::Initialise();
        auto* e = new TKeldEngine();
        e->FConnectionStatus = Connected;
        return e;
    }();
    return *engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const std::string payload(reinterpret_cast<const char*>(aData), aSize);
    TKeldEngine& engine = connectedEngine();
    engine.FConnectionStatus = Connected;
    engine.FUseTls = true;
    engine.ManageBaseMessage(payload);
    engine.FUseTls = false;
    engine.ManageBaseMessage(payload);
    return 0;
}
