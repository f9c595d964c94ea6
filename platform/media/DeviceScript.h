#pragma once
// What the scripted capture devices read from the environment, on every use, so that a test can
// change its devices between two commands:
//   TALVORO_DEVICES_MICROPHONES, _SPEAKERS, _CAMERAS: names separated by "|"
//     (unset: one device of each kind; empty: none);
//   TALVORO_DEVICES_FAIL: the kinds whose start fails, separated by ","
//     ("microphone", "speaker", "camera");
//   TALVORO_DEVICES_TONE: the microphone's tone, "frequency rate" (default "440 48000");
//   TALVORO_DEVICES_SPEAKER_WAV: a file the speaker writes what it rendered to (16-bit mono WAV).
#include <cstdint>
#include <string>
#include <vector>

namespace zev::devices {

std::vector<std::string> Names(const char* kind);
bool FailRequested(const char* kind);
void Tone(uint32_t& frequency, uint32_t& rate);
std::string SpeakerWavPath();
// Copies up to 10 names into the caller's table; the count of names (at most 10).
uint32_t FillTable(const std::vector<std::string>& names, std::string* table);

} // namespace zev::devices
