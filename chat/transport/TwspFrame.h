#pragma once
// The transport frame that carries everything between the client and the KELD server once the
// stream is up: a 16-byte little-endian header (checksum, flags, type, length) and a payload.
//
//   offset 0  uint32 checksum of bytes 4 to the end (frameChecksum; upper two bytes 0)
//   offset 4  uint32 flags: bit 31 zlib-compressed payload, bits 27-30 sequence number of a
//             message frame sent after the session handshake, bits 0-26 the packet's own flags
//   offset 8  int32  type (TwspFrameType)
//   offset 12 int32  payload length as sent (after compression)
//
// The framed channel keeps the state these functions read and advance (compression switch,
// send sequence counter, session token, handshake state, last accepted sequence bits) and
// hands it in explicitly, so that everything here is a plain function of its arguments.
//
// Threading: no shared state; the channel calls these on its I/O thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

enum TwspFrameType : std::int32_t
{
    wspFrameMessage = 0,
    wspFrameAck = -1,
    wspFramePing = -2,
    wspFrameRestart = -4,
    wspFrameDisconnect = -5,
    // Never on the wire: a packet of this type produces no frame.
    wspFrameNone = -6,
};

namespace wspFrame {
constexpr std::size_t HeaderSize = 16;
constexpr std::uint32_t CompressedBit = 0x80000000u;
constexpr std::uint32_t SequenceMask = 0x78000000u;
constexpr int SequenceShift = 27;
constexpr std::uint32_t OwnFlagsMask = 0x07FFFFFFu;
// Sequence bits remembered before any message frame was accepted (sequence 15).
constexpr std::uint32_t InitialReceivedSequence = 0x78000000u;
constexpr std::size_t TokenSize = 32;
// Largest payload length accepted in a received header, and largest inflated payload. The
// server's frames are far smaller; a header above this is as broken as a negative length.
constexpr std::int32_t MaxPayloadLength = 64 * 1024 * 1024;
constexpr std::size_t MaxInflatedSize = 64u * 1024u * 1024u;
// Compression level of outgoing frames.
constexpr int CompressionLevel = 9;

inline const std::string AckText = "WSP_ACK";
inline const std::string DuplicateLogText = "The Message has already been received, skipping";

using Token = std::array<unsigned char, TokenSize>;

// Header fields of a frame of at least HeaderSize bytes (the caller checks the size).
std::uint32_t readChecksum(const std::string& aFrame);
std::uint32_t readFlags(const std::string& aFrame);
std::int32_t readType(const std::string& aFrame);
std::int32_t readLength(const std::string& aFrame);
} // namespace wspFrame

// Checksum of aCount bytes: (sum of the bytes mod 256) * 256 + (xor of the bytes); 0 for none.
std::uint32_t frameChecksum(const unsigned char* aData, std::int32_t aCount);
std::uint32_t frameChecksum(const char* aData, std::int32_t aCount);

// The complete frame for one packet, or an empty string for wspFrameNone. With aCompression on,
// every type but acknowledgements and pings is deflated (level 9) and gets bit 31; when
// deflating fails the frame goes out uncompressed with bit 31 clear, never with a lost payload.
// A message frame built after the handshake carries aSendSeq in bits 27-30, and aSendSeq
// advances modulo 16.
// aCompressionLevel is the zlib level (tests give an invalid one to make deflating fail).
std::string buildFrame(std::int32_t aType, std::int32_t aFlags, const std::string& aPayload,
                       bool aCompression, bool aHandshakeComplete, std::uint8_t& aSendSeq,
                       int aCompressionLevel = wspFrame::CompressionLevel);

// The acknowledgement frame answering aReceivedFrame (at least its 16-byte header): its flags
// word copied unchanged, type -1, aReplyPayload as payload, a fresh checksum.
std::string buildAckReply(const std::string& aReceivedFrame, const std::string& aReplyPayload);

// The token rule: the acknowledgement that answers a received frame of any type but -1. A ping
// with exactly 32 payload bytes is the session handshake: its payload becomes aToken when no
// token is held yet (aHandshakeState 0), it is answered with the stored token, aHandshakeState
// becomes 2 and true is returned through aTokenPing. Every other frame is answered "WSP_ACK".
std::string answerFrame(const std::string& aReceivedFrame, wspFrame::Token& aToken,
                        std::uint32_t& aHandshakeState, bool& aTokenPing);

// The duplicate rule for a received message frame once the handshake is complete: true when its
// sequence bits equal aLastReceivedSequence (drop it); otherwise they are remembered and false
// is returned (deliver it). Only the one previous value is remembered.
bool isDuplicateMessage(std::uint32_t aFlags, std::uint32_t& aLastReceivedSequence);

// The payload that a received message frame hands to its owner, inflated when bit 31 is set.
// False when a compressed payload does not inflate: aPayload is then empty and the caller says so
// in its log.
bool receivedPayload(const std::string& aFrame, std::string& aPayload);

// One zlib stream (RFC 1950) of aData at aLevel; empty on failure.
std::string deflatePayload(const std::string& aData, std::int32_t aLevel);
// The inflated content of one zlib stream; empty on failure (set-up failure, corrupt data, a
// needed dictionary, a stream that ends early, or more than MaxInflatedSize bytes).
std::string inflatePayload(const std::string& aData);
// The same, telling a failure apart from an empty content.
bool inflatePayload(const std::string& aData, std::string& aInflated);

// Cuts the received byte stream into frames. Bytes are appended as they arrive; Next takes the
// oldest complete frame off the front. A frame may span any number of reads and one read may
// carry any number of frames.
class TwspFrameCutter
{
public:
    enum class Result
    {
        Frame,         // aFrame holds one complete frame
        NeedMore,      // no complete frame yet; a partial one stays buffered
        ProtocolError, // the header at the front has a negative or oversized length
    };

    void Append(const char* aData, std::size_t aCount);
    void Append(const std::string& aData) { Append(aData.data(), aData.size()); }
    Result Next(std::string& aFrame);
    void Clear();
    // Bytes received and not yet taken as frames.
    std::size_t PendingSize() const { return FBuffer.size() - FStart; }

private:
    void Compact();

    std::string FBuffer;
    std::size_t FStart = 0; // frames before this offset are already taken
};
