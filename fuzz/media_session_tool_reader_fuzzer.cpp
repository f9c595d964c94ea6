// Recordings as the session tool reads them for conversion: the record walk, the recorded
// configuration and the frame joining of every channel. The first byte chooses whether a valid
// configuration comes first (so that the tunnel records reach the frame joining) and whether
// packets are reordered; the rest is the record stream after the file header. A damaged stream
// ends with the tool's own exception or at its last whole record.
#include "core/Exceptions.h"
#include "sessiontool/SessionTool.h"
#include "vesk/vesk.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

void PutLe32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// The three configuration records of a meeting of four channels on base port 60000.
const std::string& ConfigurationRecords()
{
    static const std::string records = [] {
        std::string out;
        for (const auto& packet : ZEV_VeskConfigurationPackets("conference_channels=4?conference_base_port=60000")) {
            PutLe32(out, 1);
            PutLe32(out, 0);
            PutLe32(out, 0);
            PutLe32(out, static_cast<uint32_t>(packet.size()));
            out.append(packet.begin(), packet.end());
        }
        return out;
    }();
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    std::string stream = (data[0] & 1) ? ConfigurationRecords() : std::string();
    stream.append(reinterpret_cast<const char*>(data + 1), size - 1);
    std::istringstream in(stream);
    VeskReset();
    CZEV_SessionTool tool(nullptr);
    tool.reorder = (data[0] & 2) == 0;
    try {
        tool.ReadForConversion(in, "fuzz", 0, 1000);
    } catch (const exc_SessionTool&) {
    }
    for (uint32_t slot = 0; slot < CZEV_SessionTool::kSlots; ++slot)
        if (tool.Slot(slot).held.size() > tool.reorderWindow)
            __builtin_trap(); // the lists are bounded by the window
    return 0;
}
