// Command texts given to the media library's configuration: any text is applied or refused
// without a crash, a hang or a leak, leaves the limits the configuration keeps, and can be read
// and reported afterwards.
#include "core/Configuration.h"
#include "core/Results.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CZEV_Configuration config;
    const int result = config.SetValue(text.c_str());
    check(result == ZEV_S_OK || result == ZEV_CRYPTO_CONTEXT_SET || result == ZEV_E_INVALIDARG);
    check(config.GetInt(zev::cfg::conference_channels) <= 20);
    const int32_t lightChannels = config.GetInt(zev::cfg::rl_channels);
    check(lightChannels >= 0 && lightChannels <= 20);
    if (result == ZEV_CRYPTO_CONTEXT_SET) {
        const ZEV_ConfigCryptoContext context = config.GetCryptoContext();
        check(context.masterKeyLength <= 128 && context.masterSaltLength <= 128);
    }
    // The same text as key names of the readers.
    (void)config.GetIntValue(text);
    (void)config.GetStringValue(text);
    std::ostringstream report;
    config.Dump(report);
    check(!report.str().empty());

    CZEV_Properties reader;
    reader.SetValue(text.c_str());
    std::string word;
    std::string value;
    size_t items = 0;
    while (reader.ParseCommand(word, value))
        check(++items <= size);
    return 0;
}
