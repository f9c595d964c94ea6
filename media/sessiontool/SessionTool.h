#pragma once
// The session tool: one object per command run, holding that run's state (source, stop flag,
// progress clock, the recorded conference configuration and the frame joining of each channel),
// and the reading side that every command shares: the source header check, the record walk, the
// configuration carried by external packets, the RTP header of tunnel records and the joining of
// their fragments into whole frames.
//
// Threading: a tool belongs to its CSessionToolThread and is used on that thread only, except
// Stop and StopRequested (the stop flag is atomic) and SourceName, which is fixed before the
// thread starts. The callback record is shared by every run and read at each call.

#include "core/Configuration.h"
#include "core/Packet.h"
#include "net/IVCFile.h"
#include "net/Network.h" // the frame results 241, 245 and 246
#include "talvoro.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <istream>
#include <list>
#include <memory>
#include <string>
#include <vector>

// The library's one record of session-tool callbacks; a null entry is not called.
struct ZEV_SessionToolEvents
{
    std::atomic<ZEV_SessionToolOnStartFunc> OnStart{nullptr};
    std::atomic<ZEV_SessionToolOnEndFunc> OnEnd{nullptr};
    std::atomic<ZEV_SessionToolOnProgressFunc> OnProgress{nullptr};
    std::atomic<ZEV_SessionToolOnErrorFunc> OnError{nullptr};
};

// The RTP header of a recorded packet. The extended sequence number is the sequence number
// itself: wrap-arounds are not counted.
struct RTPHeaderInfo
{
    uint32_t ssrc = 0;
    uint32_t timestamp = 0;
    uint32_t sequenceNumber = 0;
    uint32_t extendedSequenceNumber = 0;
    uint8_t payloadType = 0;
    uint8_t marker = 0;
    uint32_t payloadOffset = 0;
    int32_t payloadLength = 0;
};

// 0 when the data hold an RTP version-2 packet whose CSRC list, extension and padding fit; -1
// otherwise.
int ParseRTPHeader(const uint8_t* data, int32_t length, RTPHeaderInfo& out);
// The packet of a parsed header, its payload inside `data` (the record the header was read from).
RTPHeaderData ZEV_RTPPacketOf(const RTPHeaderInfo& info, const uint8_t* data);

// The transport's parity packets: no media of any channel.
inline constexpr uint8_t kZEV_SessionParityPayloadType = 127;
// A record longer than this is damage, not data.
inline constexpr int32_t kZEV_SessionLargestRecord = 64 * 1024 * 1024;

// Reads the records of a session file strictly forward, from the record after the file header
// (the stream stands there) to the index record or the end of the file. A truncated record ends
// the walk as the end of the file does; types 4 and above and impossible lengths raise
// exc_SessionTool.
class CZEV_SessionRecordWalk
{
public:
    // `stop` (may be null) is looked at before each record: when set, the walk ends.
    CZEV_SessionRecordWalk(std::istream& in, const std::atomic<bool>* stop);

    // The next record's header with its data in Data(); false at the end of the walk.
    bool Next(IVCRecordHeader& header);
    const uint8_t* Data() const { return m_buffer.data(); }
    uint8_t* Data() { return m_buffer.data(); }

private:
    std::istream& m_in;
    const std::atomic<bool>* m_stop;
    std::vector<uint8_t> m_buffer; // grows to the largest record met, never shrinks
    bool m_ended = false;
};

struct AVFormatContext;
struct OutputStream;
struct ZEV_SessionDecoding;

// The end argument of a conversion command given no end time.
inline constexpr int64_t kZEV_SessionNoEnd = INT64_MAX;

class CZEV_SessionDestination;

class CZEV_SessionTool
{
public:
    static constexpr size_t kSlots = 21; // meeting channels 0 to 19, the shared screen 20
    static constexpr uint32_t kNoChannel = 0xFFFFFFFFu;

    // One channel's frame joining state.
    struct ChannelSlot
    {
        bool waitingForStart = true;
        uint32_t expectedSequence = 0; // not wrapped at 65536
        uint32_t frameLength = 0;
        uint32_t ssrc = 0;
        uint32_t frameTimestamp = 0;                  // RTP timestamp of the last whole frame
        std::list<std::unique_ptr<ZEV_RTPData>> held; // ascending by sequence number
    };

    explicit CZEV_SessionTool(const ZEV_SessionToolEvents* callbacks);
    virtual ~CZEV_SessionTool();
    CZEV_SessionTool(const CZEV_SessionTool&) = delete;
    CZEV_SessionTool& operator=(const CZEV_SessionTool&) = delete;

    // Source name: set once by the creator before the run's thread starts.
    void SetSourceName(const std::string& source) { m_sourceName = source; }
    const std::string& SourceName() const { return m_sourceName; }
    void Stop() { m_stop.store(true); }
    bool StopRequested() const { return m_stop.load(); }
    const std::atomic<bool>* StopFlag() const { return &m_stop; }

    // "hh:mm:ss" in milliseconds; exc_SessionTool when the text does not have that form.
    static int64_t ParseTimeArgument(const std::string& text);
    // Reports the percentage of current within [start, end] at most once a second, and "100" twice
    // when current is end.
    void ReportProgress(const std::string& path, int64_t start, int64_t end, int64_t current);

    // The callbacks, skipped when not set.
    void ReportStart(const std::string& source) const;
    void ReportEnd(const std::string& source, const std::string& destination) const;
    void ReportError(const std::string& source, const std::string& text) const;

    // Opens the source and checks its file header (the stream then stands at the first record);
    // the duration must not be 0 unless `allowUnfinished`. Returns the header.
    static IVCFileHeader OpenSource(std::ifstream& in, const std::string& path, bool allowUnfinished);

    // Every external packet until the configuration is loaded; the third loads it.
    void FeedConfiguration(const uint8_t* data, int32_t length);
    // Takes the configuration the recording carries and checks the ten keys.
    void LoadConferenceConfiguration();
    bool ConfigurationLoaded() const { return m_configurationLoaded; }
    // The meeting channel of a tunnel record's port; above 20 for ports below the channels'.
    uint32_t ChannelOfTag(uint32_t tag) const;

    // Holds a packet out of order in its slot (late ones are dropped).
    void InsertRTPPacket(ChannelSlot& slot, const RTPHeaderData& packet);
    // Works on one packet of the slot (or on one held before): 241 with a whole frame in buffer
    // (its length in `length`, which holds the capacity on entry), 245 when it does not fit, 246
    // when no frame is ready.
    int AssembleFrame(uint32_t slot, const RTPHeaderData& packet, uint8_t* buffer, uint32_t& length);
    ChannelSlot& Slot(uint32_t slot) { return m_slots.at(slot); }

    // The reading side of the decoding commands alone: walks the records with progress over
    // [start, end], loads the configuration and joins every channel's frames without decoding
    // them. Returns the number of whole frames.
    uint64_t ReadForConversion(std::istream& in, const std::string& source, int64_t start, int64_t end);

    // The repair and edit commands (SessionRepair.cpp): each copies the source record by record
    // into a new session file, reporting its start, progress and end. Cut's end is kCutToTheEnd
    // when none was given (the source's duration).
    static constexpr int64_t kCutToTheEnd = kZEV_SessionNoEnd;
    void Fix(const std::string& source, const std::string& destination);
    void Cut(const std::string& source, int64_t start, int64_t end, const std::string& destination);
    void NoMsg(const std::string& source, const std::string& destination, const std::string& kind);
    void AudioFix(const std::string& source, const std::string& destination);

    // The writing operations the four share. The first record of a destination is always an
    // external header: the source's first one (its time set to 0), or an empty one in its place.
    void WriteFirstRecord(CZEV_SessionDestination& out, IVCRecordHeader& record, const uint8_t* data,
                          uint64_t& writePosition, uint64_t* index);
    void AppendRecord(CZEV_SessionDestination& out, const IVCRecordHeader& record, const uint8_t* data,
                      uint64_t& writePosition);
    // With the header's duration and index offset set: the index record, then the header at 0.
    void WriteIndexAndHeader(CZEV_SessionDestination& out, IVCFileHeader& header, const uint64_t* index);
    // The index entries of the slots up to the one of a tunnel record timed `time`, written next.
    void UpdateIndex(uint32_t time, uint64_t writePosition, uint64_t* index);

    // The conversion commands save and audio, and the audio path they share with convert
    // (SessionToolExport.cpp). An end of kZEV_SessionNoEnd means the source's duration.
    void Save(const std::string& source, const std::string& destination, int32_t channel, int64_t start,
              int64_t end);
    void Audio(const std::string& source, const std::string& format, int64_t start, int64_t end);
    // The composed conversion (SessionToolConvert.cpp): every channel's pictures and the shared
    // screen arranged by `layout` (0 to 5) into one picture, the audio of all channels mixed.
    void Convert(const std::string& source, const std::string& destination, int32_t layout, int64_t start,
                 int64_t end);
    // One tunnel packet of meeting channel `channel` (its payload at `data`): fills a gap with
    // silence, decodes, mixes one packet period (summing every channel with `mix`) and encodes.
    void writeAudioPacket(const IVCRecordHeader& record, const RTPHeaderInfo& rtp, const uint8_t* data,
                          uint32_t channel, AVFormatContext* context, OutputStream& audio, bool mix);
    void CreateAudioDecoders();
    void ReleaseDecoders();
    // Milliseconds of audio encoded so far by the running conversion.
    int64_t AudioTime() const;
    // The furthest a conversion's output may run, in ms: the session's duration, or the end
    // asked for when that is earlier. Silence and repeated pictures that fill a gap stop there,
    // whatever time a damaged record claims.
    void SetMediaLimit(int64_t limit) { m_mediaLimit = limit; }
    int64_t MediaLimit() const { return m_mediaLimit; }

    // The recorded conference configuration, with its values before loading.
    int32_t channels = 2;
    int32_t audioChannels = 1;
    int32_t basePort = 60000;
    int32_t imageWidth = 352;
    int32_t imageHeight = 288;
    int32_t frameRate = 20;
    int32_t videoCodecIndex = 6;
    int32_t audioCodecIndex = 5;
    int32_t videoBitrate = 2000000;
    int32_t audioBitrate = 64000;
    int32_t samplesPerPacket = 3840;
    int32_t sampleRate = 48000;

    // Packet order.
    bool reorder = true;
    uint32_t reorderWindow = 40;

    // State of the writer of repaired files.
    bool headerWritten = false;
    uint32_t lastIndexSlot = 0;

private:
    std::string m_sourceName;
    std::atomic<bool> m_stop{false};
    int64_t m_lastProgressTime = 0;
    int64_t m_mediaLimit = INT64_MAX;
    bool m_configurationLoaded = false;
    uint32_t m_externalPackets = 0;
    // The run's own configuration: a recording never rewrites the meeting's.
    CZEV_Configuration m_configuration;
    std::array<ChannelSlot, kSlots> m_slots;
    const ZEV_SessionToolEvents* m_callbacks;
    // The decoding and mixing state of the conversion commands (SessionToolExport.cpp).
    std::shared_ptr<ZEV_SessionDecoding> m_decoding;
};
