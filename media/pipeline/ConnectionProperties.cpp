// The connection's property routing and its packet-loss readings.
#include "core/Results.h"
#include "pipeline/CZEV_TLConnection.h"
#include <algorithm>
#include <string_view>

// The configuration stores the value first. Two outcomes then need the running tunnel as well: a
// changed external port and a completed crypto context. ZEV_CRYPTO_CONTEXT_SET is an internal
// signal and goes back to the caller as ZEV_S_OK; other results pass through unchanged.
int32_t CZEV_TLConnection::SetProperty(const char* text)
{
    const int32_t result = m_configuration.SetValue(text);
    // A substring test, so one branch serves each property with _ext_port in its name. The tunnel
    // gets the whole port list again, not just the changed entry.
    if (result == ZEV_S_OK && text && std::string_view(text).find("_ext_port") != std::string_view::npos) {
        if (const auto tunnel = GetTunnel())
            tunnel->SetExternalPorts(m_configuration.GetExtraPorts());
    }
    if (result != ZEV_CRYPTO_CONTEXT_SET)
        return result;
    // A running tunnel takes the new context at once; a later tunnel takes it when it starts.
    const ZEV_ConfigCryptoContext context = m_configuration.GetCryptoContext();
    const auto tunnel = GetTunnel();
    // A context without a key or without a salt stays in the configuration and is not handed to
    // the tunnel.
    if (tunnel && context.masterKeyLength > 0 && context.masterSaltLength > 0)
        tunnel->SetCryptoContext(static_cast<uint32_t>(context.contextId), context.masterKey.data(),
                                 static_cast<uint32_t>(context.masterKeyLength), context.masterSalt.data(),
                                 static_cast<uint32_t>(context.masterSaltLength),
                                 static_cast<uint32_t>(context.fourthNumber));
    return ZEV_S_OK;
}

std::string CZEV_TLConnection::HostChosenAddress(zev::cfg::Key key, const char* name, zev::cfg::Key nic)
{
    const std::string address = m_configuration.GetText(key);
    if (!CZEV_NetworkSocket::IsMulticastAddress(address.c_str()) || m_configuration.IsTextSet(key) ||
        m_configuration.IsTextSet(nic))
        return address;
    // One bit per key. fetch_or returns the old bits, so when two threads arrive together just one
    // of them sees the bit clear and logs.
    const uint64_t bit = uint64_t{1} << (static_cast<unsigned>(key) % 64);
    if ((m_defaultGroupsLogged.fetch_or(bit) & bit) == 0)
        m_message.PostLog(("Default multicast address " + address + " of " + name +
                           " not used: nothing is joined or sent there until the host sets it.")
                              .c_str(),
                          1);
    return {};
}

int32_t CZEV_TLConnection::GetPropertyValue(const std::string& key) const
{
    return m_configuration.GetIntValue(key);
}

float CZEV_TLConnection::GetPropertyFloat(const std::string& key) const
{
    using namespace zev::cfg;
    switch (m_configuration.GetPropertyId(key)) {
    case speaker_gain:
    case speaker_volume:
    case mic_gain:
    case mic_volume:
    case ss_scale_factor:
        return m_configuration.GetFloat(static_cast<Key>(m_configuration.GetPropertyId(key)));
    default:
        // The query path compares with exactly this value to tell that the key is not a float.
        return static_cast<float>(ZEV_E_INVALIDARG);
    }
}

void CZEV_TLConnection::TakeAudioPacketLoss(int channel, uint32_t& lost, uint32_t& total)
{
    lost = 0;
    total = 0;
    if (channel < 0 || channel > kMaxChannels)
        return;
    // Channel 3 gives first = last = 2. Channel 0 sums the configured channels instead; with none
    // configured last becomes -1 and the loop does not run.
    int first = channel - 1;
    int last = channel - 1;
    if (channel == 0) {
        first = 0;
        last = std::min(m_configuration.GetInt(zev::cfg::conference_channels), kMaxChannels) - 1;
    }
    CZEV_AutoLock lock(m_audioReceiversLock);
    for (int c = first; c <= last; ++c) {
        CZEV_TLAudioReceiverThread* receiver = m_audioReceiverThreads[static_cast<size_t>(c)].get();
        if (!receiver)
            continue;
        for (int j = 0; j < CZEV_AudioReceiver::kChannels; ++j) {
            // The lost count is read once and kept because it enters both sums: 2 lost and 98
            // received add 2 to lost and 100 to total.
            const uint32_t l = receiver->Channel(j).TakePacketsLost();
            lost += l;
            total += receiver->Channel(j).TakePacketsReceived() + l;
        }
    }
}
