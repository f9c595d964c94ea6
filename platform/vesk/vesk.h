#pragma once
// The media platform's conference-configuration decoder, as the session tool calls it: it is fed
// the data of a recording's external packets and hands back the configuration text they carry.
// Here it understands the configuration packets this project's hosts write
// (ZEV_VeskConfigurationPackets): "ZCFG", u8 part index 0 to 2, u8 part count 3, u16 piece
// length n (little-endian), n bytes of the text; three parts carry the text in order.
//
// Threading: the decoder's state belongs to the calling thread, so runs on several threads do not
// mix.

#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

// Keeps the piece of a configuration packet; other packets are ignored. 0 when the packet was
// kept, -1 otherwise.
int32_t VeskDecodeConferenceConfiguration(const uint8_t* data, uint32_t length);
// With all three parts kept and the joined text and its NUL within *size bytes (and 8000): copies
// the text with its NUL into buffer and sets *size to its length + 1. Otherwise *size becomes 0.
void VeskGetConferenceConfiguration(char* buffer, uint32_t* size);
// Forgets the kept parts.
void VeskReset(void);

#ifdef __cplusplus
}

// The three configuration packets of a text, cut into three pieces in order; none for a text
// whose piece would not fit its 16-bit length.
std::vector<std::vector<uint8_t>> ZEV_VeskConfigurationPackets(const std::string& text);
#endif
