#pragma once
// Helpers of the voice-message attachments: the choice of the audio output device (the voice
// messages and the notification sounds follow the system default) and the placeholder waveform.
//
// Threading: getOutputAudioDevice reads Qt Multimedia's device list and belongs on the main
// thread; generateWaveform may run on any thread (the heavy-work pool calls it).
#include <QAudioDevice>
#include <QList>
#include <QString>

namespace AudioUtility {

// The system's default output when it is among the available outputs, else the first available
// output; a null device (and an error line) when there is none.
QAudioDevice getOutputAudioDevice();

// aCount bars in 0 .. 1, a smoothed random walk; the file is not read, and the bars differ on
// every call.
QList<float> generateWaveform(const QString& aFilePath, int aCount);

} // namespace AudioUtility
