#include "media/DeviceScript.h"

#include "media/ScriptedAudioSystem.h"
#include "media/ScriptedCamera.h"

#include <algorithm>
#include <cstdlib>

namespace zev::devices {

namespace {

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

} // namespace

std::vector<std::string> Names(const char* kind)
{
    const std::string variable = std::string("TALVORO_DEVICES_") + kind;
    if (const char* value = std::getenv(variable.c_str()))
        return Split(value, '|');
    const std::string name(kind);
    if (name == "MICROPHONES")
        return {"Scripted microphone"};
    if (name == "SPEAKERS")
        return {"Scripted speaker"};
    if (name == "CAMERAS")
        return {"Scripted camera"};
    return {};
}

bool FailRequested(const char* kind)
{
    const char* value = std::getenv("TALVORO_DEVICES_FAIL");
    if (!value)
        return false;
    const std::vector<std::string> kinds = Split(value, ',');
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

void Tone(uint32_t& frequency, uint32_t& rate)
{
    frequency = 440;
    rate = 48000;
    const char* value = std::getenv("TALVORO_DEVICES_TONE");
    if (!value)
        return;
    const std::vector<std::string> fields = Split(value, ' ');
    if (fields.size() != 2)
        return;
    const unsigned long f = std::strtoul(fields[0].c_str(), nullptr, 10);
    const unsigned long r = std::strtoul(fields[1].c_str(), nullptr, 10);
    // A rate the microphone cannot deliver in 20 ms blocks keeps the default.
    if (f > 0 && f < r / 2 && r >= 8000 && r <= 192000 && r % 50 == 0) {
        frequency = static_cast<uint32_t>(f);
        rate = static_cast<uint32_t>(r);
    }
}

std::string SpeakerWavPath()
{
    const char* value = std::getenv("TALVORO_DEVICES_SPEAKER_WAV");
    return value ? value : "";
}

uint32_t FillTable(const std::vector<std::string>& names, std::string* table)
{
    const size_t count = std::min<size_t>(names.size(), 10);
    for (size_t i = 0; i < 10; ++i)
        table[i] = i < count ? names[i] : std::string();
    return static_cast<uint32_t>(count);
}

} // namespace zev::devices

namespace {

// The scripted microphone, speaker and camera for TALVORO_DEVICES=scripted. Registered here,
// beside the script that every scripted device reads, so that whoever links the scripted devices
// has them.
const bool kScriptedAudioRegistered = ZEV_RegisterAudioSystem("scripted", &ZEV_MakeScriptedAudioSystem);
const bool kScriptedCameraRegistered = ZEV_RegisterCameraBackEnd("scripted", &ZEV_MakeScriptedCamera);

} // namespace
