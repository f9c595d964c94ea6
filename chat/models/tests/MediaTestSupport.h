#pragma once
// Set-up of the Qt Multimedia tests. Qt Multimedia meets the sound server once per process, so
// every test case runs in a process of its own (ctest runs them one by one) and makes its audio
// world first: a PulseAudio daemon of its own with a null sink and a sine source, or none at all
// for a machine without devices. Then the offscreen QGuiApplication, on the GStreamer backend.
// Fixture files are made with the ffmpeg CLI in the test's temporary folder.
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mediatest {

enum class Audio
{
    // A PulseAudio daemon with a null sink and a sine source of 440 Hz: a sine tone played into the
    // null sink and offered as a microphone. (The daemon's own sine source hands out two-second
    // blocks that overrun GStreamer's capture buffer, so that most of a recording is lost.)
    NullSinkSineSource,
    // No sound server: no input and no output device.
    None,
};

// Makes the application object of a case that needs more than a QGuiApplication (a
// QApplication or a subclass of it).
using MakeApplication = std::function<std::unique_ptr<QGuiApplication>(int& aArgc, char** aArgv)>;

class MediaEnvironment
{
public:
    explicit MediaEnvironment(Audio aAudio, const MakeApplication& aMakeApplication = {});
    ~MediaEnvironment();
    MediaEnvironment(const MediaEnvironment&) = delete;
    MediaEnvironment& operator=(const MediaEnvironment&) = delete;

    bool ready() const { return mReady; }
    QString error() const { return mError; }
    QString folder() const { return mDir.path(); }

private:
    bool startPulse();

    QTemporaryDir mDir;
    std::unique_ptr<QProcess> mPulse;
    std::unique_ptr<QGuiApplication> mApp;
    bool mReady = false;
    QString mError;
};

// Runs ffmpeg with the arguments (quiet, overwriting); true when it succeeded and the file exists.
bool ffmpeg(const QStringList& aArguments, const QString& aOutput);
// A mono sine tone of the given length.
bool makeWav(const QString& aPath, double aSeconds);
// A test-pattern video: H.264 in MP4 or VP8 in WebM, chosen by the extension.
bool makeVideo(const QString& aPath, int aWidth, int aHeight, double aSeconds);
// The duration of a media file in seconds by ffprobe; -1 when it cannot be read.
double probeDuration(const QString& aPath);
// The number of audio samples of a WAV file by ffprobe (decoded); -1 when it cannot be read.
qint64 probeSamples(const QString& aPath);
// Whether the lengths in a WAV file's header (the RIFF size and each chunk's, the data chunk's
// among them) cover exactly the bytes the file holds; read from the format itself, since ffprobe
// takes the header's word for the length. aWhy says what differs.
bool wavHeaderMatchesFile(const QString& aPath, QString* aWhy);
// The width and height of an image file.
QSize imageSize(const QString& aPath);

// Runs the event loop until aDone holds or aTimeoutMs passed; the result is aDone's last value.
bool waitFor(const std::function<bool()>& aDone, int aTimeoutMs);

} // namespace mediatest
