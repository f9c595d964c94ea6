#pragma once
// The two tunnel packet forms, shared by the UDP and the TCP transport.
//
// Form A (crypto types 0 to 7): 00, kind + 2, 00 00, source tag (low 32 bits, LE), port (BE),
// payload length (LE), then the payload or (types 1 to 7) the legacy encipherment with its
// 16-bit length prefix. Form B (type 8): 02, kind + 2, context id (LE 16), source tag (LE 64),
// packet index (LE 64), the GCM ciphertext of port (BE) and payload with its tag, and an
// HMAC-SHA256 of everything before it.
//
// Threading: the caller serialises writers (its send lock); the crypto lock is taken inside.

#include "core/Packet.h"
#include "net/TunnelCrypto.h"
#include "net/TunnelStack.h"

#include <cstdint>
#include <string>

inline constexpr uint32_t kZEV_FormAHeader = 12;
inline constexpr uint32_t kZEV_FormBHeader = 20;
inline constexpr uint32_t kZEV_FormBHmac = 32;
// Header, port, GCM tag and HMAC.
inline constexpr uint32_t kZEV_FormBOverhead =
    kZEV_FormBHeader + 2 + CZEV_TunnelCrypto::kTagSize + kZEV_FormBHmac;

// Builds one packet into `out` at `offset` (the buffer is reserved to fit): the packet's byte count,
// 0 when refused (`error` says why where there is a reason to tell), -2 when encipherment gave
// nothing, -3 without an authentication key or a failed digest.
int ZEV_WriteTunnelPacket(CZEV_TunnelCrypto& crypto, CZEV_DynamicBuffer& out, uint32_t offset,
                          CZEV_DynamicBuffer& plain, const uint8_t* payload, uint32_t length, uint32_t port,
                          uint8_t kind, std::string* error);

// Reads one whole packet: its payload length (0 and more) stored in `packet`, or -1 for anything
// that is no valid packet. Every length is checked against the bytes present. With `dropOwnTag`
// a packet carrying our own source tag is refused (multicast loops our packets back).
int ZEV_ReadTunnelPacket(CZEV_TunnelCrypto& crypto, const uint8_t* data, uint32_t length,
                         CZEV_TunnelPacket& packet, bool dropOwnTag);
