// Received transport bytes cut into frames, answered and, for messages, inflated, as the channel
// does. Any byte stream must be cut without a crash, hang or leak; every frame taken is exactly
// its header's length; every answer is a well-formed acknowledgement.
#include "transport/TwspFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    if (aSize == 0)
        return 0;
    // The first byte sets the size of the reads the stream arrives in.
    const std::size_t piece = std::size_t(aData[0] % 32) + 1;
    const char* stream = reinterpret_cast<const char*>(aData + 1);
    const std::size_t size = aSize - 1;

    TwspFrameCutter cutter;
    wspFrame::Token token{};
    std::uint32_t handshakeState = 0;
    std::uint32_t lastSequence = wspFrame::InitialReceivedSequence;
    bool stop = false;
    for (std::size_t at = 0; at < size && !stop; at += piece) {
        cutter.Append(stream + at, std::min(piece, size - at));
        std::string frame;
        TwspFrameCutter::Result result;
        while ((result = cutter.Next(frame)) == TwspFrameCutter::Result::Frame) {
            if (frame.size() != wspFrame::HeaderSize + std::size_t(wspFrame::readLength(frame)))
                std::abort();
            const std::int32_t type = wspFrame::readType(frame);
            if (type == wspFrameAck)
                continue;
            bool tokenPing = false;
            const std::string ack = answerFrame(frame, token, handshakeState, tokenPing);
            if (wspFrame::readType(ack) != wspFrameAck ||
                wspFrame::readFlags(ack) != wspFrame::readFlags(frame) ||
                wspFrame::readChecksum(ack) != frameChecksum(ack.data() + 4, std::int32_t(ack.size() - 4)))
                std::abort();
            if (type == wspFramePing || type == wspFrameRestart || type == wspFrameDisconnect)
                continue;
            if (handshakeState == 2 && isDuplicateMessage(wspFrame::readFlags(frame), lastSequence))
                continue;
            std::string payload;
            if (!receivedPayload(frame, payload) && !payload.empty())
                std::abort();
        }
        if (result == TwspFrameCutter::Result::ProtocolError)
            stop = true;
    }

    // The whole input as one zlib stream; what inflates deflates and inflates back unchanged.
    std::string inflated;
    if (inflatePayload(std::string(stream, size), inflated) &&
        inflatePayload(deflatePayload(inflated, wspFrame::CompressionLevel)) != inflated)
        std::abort();
    return 0;
}
