/*
 * Picks an output device from Qt's current list and makes up bar heights for a waveform. The two
 * functions share no state: the first takes a fresh snapshot of the devices on each call, the
 * second draws from Qt's global random generator.
 */
#include "models/AudioUtility.h"

#include <QMediaDevices>
#include <QRandomGenerator64>

#include <algorithm>

#include <spdlog/spdlog.h>

namespace AudioUtility {

QAudioDevice getOutputAudioDevice()
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    for (const QAudioDevice& device : outputs) {
        spdlog::debug("CCLOG - AudioUtility::getOutputAudioDevice - ID: {} Descr: {} IsDefault: {}",
                      device.id().toStdString(), device.description().toStdString(), device.isDefault());
    }
    QAudioDevice chosen = QMediaDevices::defaultAudioOutput();
    // The reported default counts only if the snapshot above lists it too; otherwise the first
    // non-null entry takes its place.
    if (chosen.isNull() || !outputs.contains(chosen)) {
        chosen = QAudioDevice();
        for (const QAudioDevice& device : outputs) {
            if (!device.isNull()) {
                chosen = device;
                break;
            }
        }
    }
    if (chosen.isNull()) {
        spdlog::error("CCLOG - AudioUtility::getOutputAudioDevice - No device available");
        return chosen;
    }
    spdlog::debug("CCLOG - AudioUtility::getOutputAudioDevice - SELECTED ID: {} Descr: {} IsDefault: {}",
                  chosen.id().toStdString(), chosen.description().toStdString(), chosen.isDefault());
    return chosen;
}

QList<float> generateWaveform(const QString& aFilePath, int aCount)
{
    Q_UNUSED(aFilePath);
    QList<float> bars;
    if (aCount < 1)
        return bars;
    bars.reserve(aCount);
    QRandomGenerator64* random = QRandomGenerator64::global();
    auto coin = [random]() { return static_cast<float>(random->bounded(2)); };
    float value = coin();
    bars.append(value);
    for (int i = 1; i < aCount; ++i) {
        // Each bar keeps nine tenths of the one before and moves towards 0 or 1, so neighbours
        // differ by at most about 0.1. Starting at 1 with draws 0, 0, 1 the bars are 1, 0.9, 0.81,
        // 0.829. The clamp holds rounding inside the range.
        value = std::clamp(0.9F * value + 0.1F * coin(), 0.0F, 1.0F);
        bars.append(value);
    }
    return bars;
}

} // namespace AudioUtility
