/*
 * Reads a session file record by record, loads the conference configuration found in it and
 * rebuilds media frames from the RTP packets of its tunnel records. OpenSource checks the file
 * header and leaves the stream at the first record, from where CZEV_SessionRecordWalk hands out
 * one record per Next in a buffer it reuses. The third external packet loads the configuration,
 * and tunnel packets before it are skipped, because the tag of a packet means nothing without the
 * base port and channel count. ReadForConversion then passes each packet to AssembleFrame, which
 * keeps its progress per channel in a ChannelSlot between calls. A damaged record or a refused
 * configuration raises exc_SessionTool, whereas a truncated record or a raised stop flag just ends
 * the walk.
 */
#include "sessiontool/SessionTool.h"

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "net/Rtp.h"
#include "vesk/vesk.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Never returns, which the switches below rely on: the BadVersion case in OpenSource has no break
// and would otherwise run into the default.
[[noreturn]] void Fail(uint32_t line, const char* text)
{
    throw exc_SessionTool(line, text);
}

// atoi's reading: leading blanks, an optional sign, digits up to the first other character.
int64_t LeadingNumber(const std::string& text)
{
    size_t at = 0;
    // The cast matters because isspace and isdigit are undefined for a negative char. Text without
    // digits gives 0.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = value * 10 + (text[at] - '0');
    return negative ? -value : value;
}

constexpr uint32_t kConfigurationSize = 8000;

// One configuration key with its inclusive limits, the text raised when the value lies outside
// them, and the member that receives it. The member pointer lets a single loop check and store all
// the keys.
struct KeyRange
{
    const char* key;
    int32_t lowest;
    int32_t highest;
    const char* refusal;
    int32_t CZEV_SessionTool::*field;
};

// In the order the keys are read back.
const KeyRange kKeyRanges[] = {
    {"conference_channels", 1, 20, "Invalid conference_channels property from conference configuration",
     &CZEV_SessionTool::channels},
    {"conference_audio_channels", 1, 1,
     "Invalid conference_audio_channels property from conference configuration",
     &CZEV_SessionTool::audioChannels},
    {"conference_base_port", 1, 65535, "Invalid conference_base_port property from conference configuration",
     &CZEV_SessionTool::basePort},
    {"audio_codec_idx", 2, 7, "Invalid audio_codec_idx property from conference configuration",
     &CZEV_SessionTool::audioCodecIndex},
    {"audio_bitrate", 1, INT32_MAX, "Invalid audio_bitrate property from conference configuration",
     &CZEV_SessionTool::audioBitrate},
    {"video_codec_idx", 0, 13, "Invalid video_codec_idx property from conference configuration",
     &CZEV_SessionTool::videoCodecIndex},
    {"video_bitrate", 1, INT32_MAX, "Invalid video_bitrate property from conference configuration",
     &CZEV_SessionTool::videoBitrate},
    {"r_image_width", 16, 7680, "Invalid r_image_width property from conference configuration",
     &CZEV_SessionTool::imageWidth},
    {"r_image_height", 16, 4320, "Invalid r_image_height property from conference configuration",
     &CZEV_SessionTool::imageHeight},
    {"r_image_fps", 1, 100, "Invalid r_image_fps property from conference configuration",
     &CZEV_SessionTool::frameRate},
};

} // namespace

// Returns 0, or -1 with `out` untouched. The payload is kept as an offset from `data` rather than
// a pointer, so ZEV_RTPPacketOf needs the same bytes to find it again.
int ParseRTPHeader(const uint8_t* data, int32_t length, RTPHeaderInfo& out)
{
    RTPHeaderData header;
    if (!data || length < 0 || RTPConnection::ParseRTPHeader(data, static_cast<uint32_t>(length), header) < 0)
        return -1;
    out.ssrc = header.ssrc;
    out.timestamp = header.timestamp;
    out.sequenceNumber = header.sequenceNumber;
    out.extendedSequenceNumber = header.extendedSequenceNumber;
    out.payloadType = header.payloadType;
    out.marker = header.marker;
    out.payloadOffset = static_cast<uint32_t>(header.payload - data);
    out.payloadLength = header.paylen;
    return 0;
}

// Copies no payload: the result points into `data` and is valid only as long as that buffer is.
// For a walk's Data() that means until the next call of Next.
RTPHeaderData ZEV_RTPPacketOf(const RTPHeaderInfo& info, const uint8_t* data)
{
    RTPHeaderData packet;
    packet.ssrc = info.ssrc;
    packet.timestamp = info.timestamp;
    packet.sequenceNumber = static_cast<uint16_t>(info.sequenceNumber);
    packet.extendedSequenceNumber = info.extendedSequenceNumber;
    packet.payloadType = info.payloadType;
    packet.marker = info.marker;
    packet.payload = data + info.payloadOffset;
    packet.paylen = info.payloadLength;
    return packet;
}

CZEV_SessionRecordWalk::CZEV_SessionRecordWalk(std::istream& in, const std::atomic<bool>* stop)
    : m_in(in), m_stop(stop)
{
}

// Once the end is reached m_ended keeps every later call at false, while the stop flag is only
// looked at between records. `header` may have been overwritten even when the result is false.
bool CZEV_SessionRecordWalk::Next(IVCRecordHeader& header)
{
    if (m_ended || (m_stop && m_stop->load()))
        return false;
    uint8_t raw[kZEV_IVCRecordHeaderSize];
    m_in.read(reinterpret_cast<char*>(raw), sizeof raw);
    // An incomplete record header counts as the end of the file, not as damage, so a recording
    // that was cut off can still be read up to its last whole record.
    if (m_in.gcount() != static_cast<std::streamsize>(sizeof raw) || !m_in.good()) {
        m_ended = true;
        return false;
    }
    header = IVCRecordHeader::Decode(raw);
    if (header.type > ZEV_IVC_FILE)
        Fail(__LINE__, "Packet read not valid");
    if (header.type == ZEV_IVC_FILE)
        Fail(__LINE__, "Packet FILE not yet implemented.");
    // A length no recorder writes would have the reader allocate whatever it says.
    if (header.length < 0 || header.length > kZEV_SessionLargestRecord)
        Fail(__LINE__, "Packet read not valid");
    const auto length = static_cast<size_t>(header.length);
    // The buffer only grows, so bytes of an earlier, longer record can remain behind the current
    // one. Callers must go by header.length, and a resize moves the data that an old Data()
    // pointer referred to.
    if (length > m_buffer.size())
        m_buffer.resize(length, 0);
    // The index follows the last media record, so the walk stops here without reading its entries.
    if (header.type == ZEV_IVC_INDEX) {
        m_ended = true;
        return false;
    }
    if (length != 0) {
        m_in.read(reinterpret_cast<char*>(m_buffer.data()), static_cast<std::streamsize>(length));
        if (m_in.gcount() != static_cast<std::streamsize>(length)) {
            m_ended = true;
            return false;
        }
    }
    return true;
}

// The callbacks are borrowed, not copied, and may be null; they must outlive this object.
CZEV_SessionTool::CZEV_SessionTool(const ZEV_SessionToolEvents* callbacks) : m_callbacks(callbacks) {}

CZEV_SessionTool::~CZEV_SessionTool() = default;

// Turns "01:02:03" into milliseconds: (1 * 60 + 2) * 60 + 3 = 3723 seconds, so 3723000.
int64_t CZEV_SessionTool::ParseTimeArgument(const std::string& text)
{
    constexpr const char* kWrong = "time argument format(hh:mm:ss) for this option is wrong.";
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        Fail(__LINE__, kWrong);
    const std::string hh = text.substr(0, first);
    const std::string mm = text.substr(first + 1, 2);
    // A text ending in the second colon yields an empty string here, not an exception, since
    // substr accepts a start equal to the length; the size test then refuses it.
    const std::string ss = text.substr(second + 1, 2);
    if (hh.size() != 2 || mm.size() != 2 || ss.size() != 2)
        Fail(__LINE__, kWrong);
    return ((LeadingNumber(hh) * 60 + LeadingNumber(mm)) * 60 + LeadingNumber(ss)) * 1000;
}

void CZEV_SessionTool::ReportProgress(const std::string& path, int64_t start, int64_t end, int64_t current)
{
    const int64_t now = zev::MonotonicMs();
    // The first call only starts the clock, so short runs report nothing before their end.
    if (m_lastProgressTime == 0)
        m_lastProgressTime = now;
    if (current < start || current > end)
        return;
    int percentage = 100;
    // Equal ends would divide by zero, hence the preset 100. Otherwise, with start 0 and end 8000,
    // a current of 2000 gives 25.
    if (end != start)
        percentage = static_cast<int>(
            std::floor(static_cast<float>(current - start) / static_cast<float>(end - start) * 100.0f));
    // At least 1001 ms must lie between two reports, except that reaching `end` is reported at
    // once.
    if (now - m_lastProgressTime < 1001 && current != end)
        return;
    // Loaded once into a local, so that the pointer tested is the pointer called even if it is
    // exchanged meanwhile. The strings handed over live only for the duration of the call.
    const ZEV_SessionToolOnProgressFunc onProgress = m_callbacks ? m_callbacks->OnProgress.load() : nullptr;
    if (onProgress) {
        onProgress(path.c_str(), std::to_string(percentage).c_str());
        if (current == end)
            onProgress(path.c_str(), "100");
    }
    m_lastProgressTime = now;
}

void CZEV_SessionTool::ReportStart(const std::string& source) const
{
    if (const auto callback = m_callbacks ? m_callbacks->OnStart.load() : nullptr)
        callback(source.c_str());
}

void CZEV_SessionTool::ReportEnd(const std::string& source, const std::string& destination) const
{
    if (const auto callback = m_callbacks ? m_callbacks->OnEnd.load() : nullptr)
        callback(source.c_str(), destination.c_str());
}

void CZEV_SessionTool::ReportError(const std::string& source, const std::string& text) const
{
    if (const auto callback = m_callbacks ? m_callbacks->OnError.load() : nullptr)
        callback(source.c_str(), text.c_str());
}

// On success the stream stands just behind the header, where a record walk can start. Fix passes
// true for `allowUnfinished`, because a duration of 0 is what it is there to repair.
IVCFileHeader CZEV_SessionTool::OpenSource(std::ifstream& in, const std::string& path, bool allowUnfinished)
{
    in.open(path, std::ios::binary);
    if (!in.is_open())
        Fail(__LINE__, "Source file open error.");
    uint8_t raw[kZEV_IVCFileHeaderSize] = {};
    in.read(reinterpret_cast<char*>(raw), sizeof raw);
    IVCFileHeader header;
    // A file shorter than a header does not read as a session file either.
    switch (ZEV_CheckIVCFileHeader(raw, static_cast<size_t>(in.gcount()), &header)) {
    case ZEV_IVCHeaderCheck::Ok:
        break;
    case ZEV_IVCHeaderCheck::BadVersion:
        Fail(__LINE__, "Invalid file version");
    default:
        Fail(__LINE__, "Source file opened isn't a ivc session file.");
    }
    if (!allowUnfinished && header.duration == 0)
        Fail(__LINE__, "Index error. Use Fix command to correct session file and retry.");
    return header;
}

void CZEV_SessionTool::FeedConfiguration(const uint8_t* data, int32_t length)
{
    if (m_configurationLoaded)
        return;
    VeskDecodeConferenceConfiguration(data, static_cast<uint32_t>(length));
    // Testing for equality makes this a single attempt: if loading throws, later packets do not
    // start it again.
    if (++m_externalPackets == 3)
        LoadConferenceConfiguration();
}

void CZEV_SessionTool::LoadConferenceConfiguration()
{
    std::vector<char> text(kConfigurationSize, '\0');
    uint32_t size = kConfigurationSize;
    // `size` goes in as the capacity of the buffer and is read back as the length of the text; 0
    // means there was none.
    VeskGetConferenceConfiguration(text.data(), &size);
    VeskReset();
    if (size == 0)
        Fail(__LINE__, "Invalid property from conference configuration");
    text.back() = '\0'; // whatever the decoder wrote, the text ends inside the buffer
    // 38: the text carried a tunnel crypto context. The run has no tunnel to give it to (nothing
    // it reads is enciphered), so the context stays in the run's own configuration.
    const int applied = m_configuration.SetValue(text.data());
    if (applied != 0 && applied != 38)
        Fail(__LINE__, "Invalid property from conference configuration");
    for (const KeyRange& range : kKeyRanges) {
        const int32_t value = m_configuration.GetIntValue(range.key);
        if (value < range.lowest || value > range.highest)
            Fail(__LINE__, range.refusal);
        // Fields are stored as they pass, so a refusal further down leaves the earlier ones
        // changed. Only m_configurationLoaded tells whether the set is complete.
        this->*range.field = value;
    }
    // Each pair fixes the length of a packet: 640 / 8000, 2560 / 32000 and 3840 / 48000 are 80 ms,
    // 2304 / 32000 is 72 ms and 960 / 48000 is 20 ms.
    switch (audioCodecIndex) {
    case 0:
    case 1:
    case 2:
        samplesPerPacket = 640;
        sampleRate = 8000;
        break;
    case 3:
        samplesPerPacket = 2560;
        sampleRate = 32000;
        break;
    case 4:
        samplesPerPacket = 2304;
        sampleRate = 32000;
        break;
    case 5:
        samplesPerPacket = 3840;
        sampleRate = 48000;
        break;
    case 6:
        samplesPerPacket = 960;
        sampleRate = 48000;
        break;
    default:
        // Index 7 is no codec: a sample rate of 0 would be divided by when audio is decoded.
        Fail(__LINE__, "Invalid audio_codec_idx property from conference configuration");
    }
    // Set last, after every check, since the readers take it as leave to use the fields above.
    m_configurationLoaded = true;
}

// Ten tags belong to each channel, starting at base port + 10. With a base of 5000, tags 5010 to
// 5019 are channel 0 and 5020 is channel 1. Lower tags wrap around to a huge unsigned number,
// which the caller's range check has to reject.
uint32_t CZEV_SessionTool::ChannelOfTag(uint32_t tag) const
{
    return (tag - static_cast<uint32_t>(basePort)) / 10 - 1;
}

// Keeps `held` sorted by extended sequence number. The search runs from the back because packets
// mostly arrive nearly in order; an equal number goes behind the one already held.
void CZEV_SessionTool::InsertRTPPacket(ChannelSlot& slot, const RTPHeaderData& packet)
{
    const uint32_t sequence = packet.extendedSequenceNumber;
    // If the window were 50 and packet 1000 expected, 951 to 999 would be dropped here as late,
    // while 950 would still be held.
    if (reorder && slot.expectedSequence != 0 && sequence < slot.expectedSequence &&
        sequence > slot.expectedSequence - reorderWindow)
        return; // late
    auto copy = std::make_unique<ZEV_RTPData>(packet);
    copy->arrivalTime = zev::MonotonicMs();
    auto at = slot.held.end();
    while (at != slot.held.begin() && (*std::prev(at))->extendedSequenceNumber > sequence)
        --at;
    slot.held.insert(at, std::move(copy));
}

// Adds one packet to the slot's frame. `length` is the buffer's capacity on entry and becomes the
// frame's length only on kZEV_Delivered. Fragments are gathered in `buffer` across calls, so a
// caller that wants the bytes must pass the same buffer for a slot until its frame is complete.
int CZEV_SessionTool::AssembleFrame(uint32_t slotIndex, const RTPHeaderData& packet, uint8_t* buffer,
                                    uint32_t& length)
{
    ChannelSlot& slot = m_slots.at(slotIndex);
    RTPHeaderData work = packet;
    std::unique_ptr<ZEV_RTPData> taken; // keeps a released packet's payload while it is worked on
    // Only a packet out of turn from the current source takes the detour through the held list.
    // Say 5 is expected and 6 arrives: it is held. Then 5 is used directly, and when 7 comes it is
    // inserted and 6 released in its place, so at most one packet is worked on per call.
    if (reorder && slot.expectedSequence != 0 && packet.ssrc == slot.ssrc &&
        packet.extendedSequenceNumber != slot.expectedSequence) {
        InsertRTPPacket(slot, packet);
        if (slot.held.empty())
            return kZEV_FrameStartMissing;
        const ZEV_RTPData& head = *slot.held.front();
        const ZEV_RTPData& newest = *slot.held.back();
        // The oldest held packet goes on when it is the expected one, or when waiting longer is
        // given up because the window is full or the held timestamps span 100 or more.
        const bool release =
            head.extendedSequenceNumber == slot.expectedSequence || slot.held.size() >= reorderWindow ||
            static_cast<int64_t>(newest.timestamp) - static_cast<int64_t>(head.timestamp) >= 100;
        if (!release)
            return kZEV_FrameStartMissing;
        taken = std::move(slot.held.front());
        slot.held.pop_front();
        work.ssrc = taken->ssrc;
        work.timestamp = taken->timestamp;
        work.sequenceNumber = taken->sequenceNumber;
        work.extendedSequenceNumber = taken->extendedSequenceNumber;
        work.payloadType = taken->payloadType;
        work.marker = taken->marker;
        work.payload = taken->payload.get();
        work.paylen = taken->payloadLength;
    }
    // A new source numbers its packets independently, so the old expectation and the held packets
    // are worthless. A packet already moved into `taken` survives the clear.
    if (work.ssrc != slot.ssrc) {
        slot.waitingForStart = true;
        slot.ssrc = work.ssrc;
        slot.held.clear();
    }
    // After a gap or a change of source the partial frame is abandoned and assembly restarts at a
    // packet that can begin a frame: any audio packet, or another with an even timestamp.
    if (slot.waitingForStart || work.extendedSequenceNumber != slot.expectedSequence) {
        slot.waitingForStart = true;
        if (work.payloadType != kZEV_AudioFramePayloadType && (work.timestamp & 1) != 0)
            return kZEV_FrameStartMissing; // not a first fragment: the frame was lost
        slot.waitingForStart = false;
        slot.expectedSequence = work.extendedSequenceNumber;
        slot.frameLength = 0;
    }
    ++slot.expectedSequence;
    const auto payloadLength = static_cast<uint32_t>(std::max(work.paylen, 0));
    // The sum is taken in 64 bits so that it cannot wrap past the test. Waiting for a start again
    // makes the remaining fragments of the oversized frame be skipped.
    if (static_cast<uint64_t>(slot.frameLength) + payloadLength > length) {
        slot.waitingForStart = true;
        return kZEV_FrameTooLarge;
    }
    if (payloadLength)
        std::memcpy(buffer + slot.frameLength, work.payload, payloadLength);
    slot.frameLength += payloadLength;
    // The same code as for a missing start: to the caller it means that no frame is ready yet, not
    // that something failed.
    if (!work.marker)
        return kZEV_FrameStartMissing;
    length = slot.frameLength;
    slot.frameLength = 0;
    slot.frameTimestamp = work.timestamp;
    return kZEV_Delivered;
}

// Returns how many frames were completed. The assembled bytes are not read, which is why one
// buffer can serve all channels.
uint64_t CZEV_SessionTool::ReadForConversion(std::istream& in, const std::string& source, int64_t start,
                                             int64_t end)
{
    constexpr uint32_t kFrameCapacity = 4 * 1024 * 1024;
    std::vector<uint8_t> frame(kFrameCapacity);
    uint64_t frames = 0;
    CZEV_SessionRecordWalk walk(in, StopFlag());
    IVCRecordHeader record;
    while (walk.Next(record)) {
        ReportProgress(source, start, end, record.time);
        if (record.type == ZEV_IVC_EXTERNAL_PACKET) {
            FeedConfiguration(walk.Data(), record.length);
            continue;
        }
        if (record.type != ZEV_IVC_TUNNEL_PACKET || !m_configurationLoaded)
            continue;
        const uint32_t channel = ChannelOfTag(record.tag);
        // Also catches the wrapped values ChannelOfTag gives for tags below the first channel.
        if (channel >= static_cast<uint32_t>(channels) || channel >= kSlots - 1)
            continue;
        RTPHeaderInfo info;
        if (ParseRTPHeader(walk.Data(), record.length, info) != 0 ||
            info.payloadType == kZEV_SessionParityPayloadType)
            continue;
        // Set anew for each packet, because a delivered frame leaves its own length here in place
        // of the capacity.
        uint32_t length = kFrameCapacity;
        if (AssembleFrame(channel, ZEV_RTPPacketOf(info, walk.Data()), frame.data(), length) == kZEV_Delivered)
            ++frames;
    }
    // Passing `end` as the current position gets past the time limit between reports, so the last
    // report is made after a stopped walk too.
    ReportProgress(source, start, end, end);
    return frames;
}
