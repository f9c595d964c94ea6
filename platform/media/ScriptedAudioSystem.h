#pragma once
// The scripted sound system the tests of other subsystems run the library's microphone and
// speaker on (TALVORO_DEVICES=scripted): the endpoints are the DeviceScript names (the first one
// of each list the default); a microphone delivers the script's tone in 10 ms packets at the
// tone's rate, mono 16-bit; a speaker (48 kHz mono 16-bit, 80 ms of buffer filled 20 ms at a
// time) plays 10 ms every 10 ms and writes what it played to the script's WAV file. A requested
// failure fails the client's initialisation.

#include "capture/AudioSystem.h"

#include <memory>

std::shared_ptr<IZEV_AudioSystem> ZEV_MakeScriptedAudioSystem();
