#pragma once
// A loopback UDP relay with seeded faults (see README.md). One thread; the switches are set
// before Start.

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

class UdpRelay
{
public:
    struct Faults
    {
        double drop = 0.0;      // probability that a datagram is dropped
        double duplicate = 0.0; // probability that it is sent twice
        double reorder = 0.0;   // probability that it is held back behind the next one
        int delayMs = 0;        // every datagram waits this long
        uint32_t seed = 1;
        uint32_t dropEvery = 0; // every n-th datagram received is dropped (0: none)
    };

    // Forwards to 127.0.0.1:destinationPort.
    UdpRelay(uint16_t destinationPort, Faults faults);
    // The same, listening on a chosen port of 127.0.0.1 (0: an ephemeral one); throws when the
    // port is taken.
    UdpRelay(uint16_t destinationPort, Faults faults, uint16_t listenPort);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    uint16_t Port() const { return m_port; }
    void Start();
    void Stop();

    // While not 0, every n-th datagram received is dropped as well: a fault switched on and off
    // while the relay runs.
    void SetDropEvery(uint32_t n) { m_dropEveryNow.store(n); }
    // A stall of the path: what is received in the next `ms` milliseconds is held, and released at
    // once (in order) when they are over.
    void HoldFor(int ms);

    uint64_t Received() const { return m_received.load(); }
    uint64_t Forwarded() const { return m_forwarded.load(); }
    uint64_t Dropped() const { return m_dropped.load(); }
    uint64_t Duplicated() const { return m_duplicated.load(); }
    // Datagrams received whose RTP payload type (second byte, low 7 bits) was `payloadType`.
    uint64_t PayloadTypeCount(uint8_t payloadType) const { return m_payloadTypes[payloadType & 0x7F].load(); }

private:
    void Run();

    Faults m_faults;
    int m_socket = -1;
    uint16_t m_port = 0;
    uint16_t m_destinationPort;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_dropEveryNow{0};
    std::atomic<int64_t> m_holdUntilNs{0}; // steady clock
    std::thread m_thread;
    std::atomic<uint64_t> m_received{0};
    std::atomic<uint64_t> m_forwarded{0};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_duplicated{0};
    std::array<std::atomic<uint64_t>, 128> m_payloadTypes{};
};
