/*
 * Builds a private audio and GUI world for a media test, makes sample files with ffmpeg and
 * measures results with ffprobe or from the raw bytes. The environment sets its variables first,
 * then starts the daemon and then the application, because both read them at start; it shuts down
 * in the opposite order. A socket path in the temporary folder ties the two together: the daemon
 * listens there and clients are pointed at it. The command-line helpers block until their process
 * ends or times out, while waitFor keeps Qt events moving.
 */
#include "MediaTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSize>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

namespace mediatest {

namespace {

// QGuiApplication keeps a reference to the count and the pointer to the arguments, so both must
// outlive it and cannot be locals of the constructor.
int gArgc = 1;
char gName[] = "chat_models_media_tests";
char* gArgv[] = {gName, nullptr};

void writeFile(const QString& aPath, const QByteArray& aText)
{
    QFile file(aPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(aText);
}

} // namespace

// An early return leaves mReady false and mError set, so callers must check ready() before they
// rely on the application.
MediaEnvironment::MediaEnvironment(Audio aAudio, const MakeApplication& aMakeApplication)
{
    if (!mDir.isValid()) {
        mError = QStringLiteral("no temporary folder");
        return;
    }
    // Everything of the sound server and of Qt's standard paths stays in this test's folder.
    qputenv("HOME", mDir.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", mDir.path().toUtf8());
    qputenv("PULSE_RUNTIME_PATH", (mDir.path() + "/pulse-runtime").toUtf8());
    qputenv("PULSE_STATE_PATH", (mDir.path() + "/pulse-state").toUtf8());
    // Clients never start a daemon of their own.
    writeFile(mDir.path() + "/client.conf", "autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", (mDir.path() + "/client.conf").toUtf8());
    // This must be the path startPulse gives the daemon as its socket. With Audio::None nothing
    // listens there, so clients find no server instead of reaching the one of the user's session.
    qputenv("PULSE_SERVER", ("unix:" + mDir.path() + "/native").toUtf8());
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No device but the sound server's: GStreamer would otherwise probe ALSA as well.
    qputenv("GST_PLUGIN_FEATURE_RANK", "alsasrc:NONE,alsasink:NONE");
    QStandardPaths::setTestModeEnabled(true);

    if (aAudio == Audio::NullSinkSineSource && !startPulse())
        return;
    // An empty aMakeApplication converts to false and gives a plain QGuiApplication. The object
    // must come after the qputenv calls, because the platform plugin is chosen in its constructor.
    mApp =
        aMakeApplication ? aMakeApplication(gArgc, gArgv) : std::make_unique<QGuiApplication>(gArgc, gArgv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationName(QStringLiteral("chat"));
    mReady = true;
}

MediaEnvironment::~MediaEnvironment()
{
    // The application goes while the daemon still runs, so that its clients can close their
    // connections. Member destruction would be too late for that, since this body already stops
    // the daemon.
    mApp.reset();
    if (mPulse && mPulse->state() != QProcess::NotRunning) {
        mPulse->terminate();
        // The waits also let the daemon finish before mDir, destroyed after this body, removes the
        // folder with its files.
        if (!mPulse->waitForFinished(5000)) {
            mPulse->kill();
            mPulse->waitForFinished(2000);
        }
    }
}

bool MediaEnvironment::startPulse()
{
    const QString socket = mDir.path() + "/native";
    // The sine module plays into the null sink and the remapped source reads that sink's monitor,
    // so whatever a test plays into testsink is heard in the recording too.
    writeFile(
        mDir.path() + "/server.pa",
        QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                       "load-module module-null-sink sink_name=testsink\n"
                       "load-module module-sine sink=testsink frequency=440\n"
                       "load-module module-remap-source source_name=testsource master=testsink.monitor\n"
                       "set-default-sink testsink\n"
                       "set-default-source testsource\n")
            .arg(socket)
            .toUtf8());
    mPulse = std::make_unique<QProcess>();
    // The daemon logs to stderr, so the channels must be merged for the log file to receive it.
    mPulse->setProcessChannelMode(QProcess::MergedChannels);
    mPulse->setStandardOutputFile(mDir.path() + "/pulseaudio.log");
    // The daemon ends with the test process, also when that one crashes.
    mPulse->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -n drops the default start script, so server.pa is the whole set-up. --daemonize=no keeps
    // the daemon a direct child, which terminate() and the parent-death signal rely on, and an
    // idle time of -1 keeps it alive between clients.
    mPulse->start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                   QStringLiteral("-F"), mDir.path() + "/server.pa"});
    if (!mPulse->waitForStarted(5000)) {
        mError = QStringLiteral("pulseaudio did not start");
        return false;
    }
    // The daemon is ready once its socket answers.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // The socket file can exist before the daemon answers, so pactl, which finds the server
        // through PULSE_SERVER, must succeed as well.
        if (QFileInfo::exists(socket)) {
            QProcess info;
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            if (info.waitForFinished(3000) && info.exitCode() == 0)
                return true;
        }
        if (mPulse->state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    mError = QStringLiteral("pulseaudio did not answer");
    return false;
}

bool ffmpeg(const QStringList& aArguments, const QString& aOutput)
{
    QProcess process;
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-y")};
    arguments += aArguments;
    arguments += aOutput;
    process.start(QStringLiteral("ffmpeg"), arguments);
    // QFileInfo gives size 0 for a missing file, so the last test covers both an absent and an
    // empty output.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0 && QFileInfo(aOutput).size() > 0;
}

bool makeWav(const QString& aPath, double aSeconds)
{
    // 16000 samples a second in one channel: 2 s give 32000 samples or, at 16 bits, 64000 bytes of
    // sound.
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=frequency=440:sample_rate=16000:duration=%1").arg(aSeconds),
                   QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
                   QStringLiteral("pcm_s16le")},
                  aPath);
}

bool makeVideo(const QString& aPath, int aWidth, int aHeight, double aSeconds)
{
    // Ten frames a second, so 2 s give 20 frames. With yuv420p, libx264 needs an even width and
    // height.
    QStringList arguments{
        QStringLiteral("-f"),
        QStringLiteral("lavfi"),
        QStringLiteral("-i"),
        QStringLiteral("testsrc=size=%1x%2:rate=10:duration=%3").arg(aWidth).arg(aHeight).arg(aSeconds),
        QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p")};
    if (aPath.endsWith(QStringLiteral(".webm")))
        arguments +=
            {QStringLiteral("-c:v"), QStringLiteral("libvpx"), QStringLiteral("-b:v"), QStringLiteral("1M")};
    else
        arguments += {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("ultrafast")};
    return ffmpeg(arguments, aPath);
}

namespace {

// An empty result means either that ffprobe failed or that it had nothing to print; a caller that
// must tell these apart has to ask again, as probeSamples does.
QString probe(const QStringList& aArguments)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), aArguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

double probeDuration(const QString& aPath)
{
    const QString text =
        probe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
               QStringLiteral("format=duration"), QStringLiteral("-of"),
               QStringLiteral("default=noprint_wrappers=1:nokey=1"), aPath});
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    return ok ? seconds : -1.0;
}

qint64 probeSamples(const QString& aPath)
{
    // Decodes the stream and sums the samples of its frames.
    const QString text =
        probe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
               QStringLiteral("a:0"), QStringLiteral("-show_entries"), QStringLiteral("frame=nb_samples"),
               QStringLiteral("-of"), QStringLiteral("csv=p=0"), aPath});
    // No frame was printed: a file with a readable duration merely lacks audio samples and gives
    // 0, otherwise the result is -1.
    if (text.isEmpty())
        return probeDuration(aPath) < 0 ? -1 : 0;
    qint64 samples = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        samples += line.trimmed().toLongLong();
    return samples;
}

bool wavHeaderMatchesFile(const QString& aPath, QString* aWhy)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *aWhy = QStringLiteral("cannot open ") + aPath;
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Reads four bytes, lowest first, without a range check, so the size must be tested before
    // each call.
    const auto le32 = [&bytes](qsizetype aAt) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + aAt);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        *aWhy = QStringLiteral("no RIFF WAVE header");
        return false;
    }
    // The RIFF size leaves out the id and itself, 8 bytes together: a file of 64044 bytes must say
    // 64036.
    if (qint64(le32(4)) != bytes.size() - 8) {
        *aWhy = QStringLiteral("RIFF size %1 for %2 bytes after it").arg(le32(4)).arg(bytes.size() - 8);
        return false;
    }
    bool data = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 length = le32(at + 4);
        // An odd length is followed by a padding byte it does not count: 5 bytes at offset 12 end
        // at 12 + 8 + 5 + 1 = 26.
        const qint64 end = at + 8 + length + (length & 1);
        if (end > bytes.size() || (id == "data" && at + 8 + length > bytes.size())) {
            *aWhy = QStringLiteral("chunk %1 of %2 bytes at %3 runs past the end (%4 bytes)")
                        .arg(QString::fromLatin1(id))
                        .arg(length)
                        .arg(at)
                        .arg(bytes.size());
            return false;
        }
        data = data || id == "data";
        at = qsizetype(end);
    }
    if (at != bytes.size()) {
        *aWhy = QStringLiteral("%1 bytes after the last chunk").arg(bytes.size() - at);
        return false;
    }
    if (!data) {
        *aWhy = QStringLiteral("no data chunk");
        return false;
    }
    return true;
}

QSize imageSize(const QString& aPath)
{
    return QImageReader(aPath).size();
}

bool waitFor(const std::function<bool()>& aDone, int aTimeoutMs)
{
    // aDone runs before any event is handled and again for the result, so it must bear repeated
    // calls.
    const QDeadlineTimer deadline(aTimeoutMs);
    while (!aDone() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Outside a running loop the players' deleteLater would wait for ever.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // processEvents returns once nothing is pending; the pause keeps the loop from spinning.
        QThread::msleep(5);
    }
    return aDone();
}

} // namespace mediatest
