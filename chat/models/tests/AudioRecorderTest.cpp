// The voice recorder on a real GStreamer pipeline from a PulseAudio sine source, and with no
// sound server at all: the file it writes, its ticks against the length of that file, sending,
// stopping for another chat, cancelling and a second start; a capture that delivers late or never,
// held at the sound server.
#include "MediaTestSupport.h"

#include "models/AudioRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaRecorder>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using mediatest::Audio;
using mediatest::MediaEnvironment;
using mediatest::waitFor;

// Reaches into the recorder for the cases of a stop whose report never comes.
class AudioRecorderTestAccess
{
public:
    // The present recorder's reports of its state no longer reach the recorder, as when the media
    // framework loses the end of its stream.
    static void loseStopReports(AudioRecorder& aRecorder)
    {
        QObject::disconnect(aRecorder.mRecorder, &QMediaRecorder::recorderStateChanged, &aRecorder, nullptr);
    }
    static void setStopWait(AudioRecorder& aRecorder, int aMs) { aRecorder.mStopWaitMs = aMs; }
    // The file the stop will send, as if the recorder had written there.
    static void setSendPath(AudioRecorder& aRecorder, const QString& aPath) { aRecorder.mSendPath = aPath; }
    static int overdueRounds(const AudioRecorder& aRecorder) { return aRecorder.mOverdueRounds; }
    static QMediaRecorder* mediaRecorder(const AudioRecorder& aRecorder) { return aRecorder.mRecorder; }
    // The spare chains count as made now, as when a busy machine made them well after the present one.
    static void restartSpareAge(AudioRecorder& aRecorder)
    {
        for (auto& spare : aRecorder.mSpares)
            spare.age.restart();
    }
    // The present chain and the spares beside it.
    static QList<QMediaRecorder*> warmRecorders(const AudioRecorder& aRecorder)
    {
        QList<QMediaRecorder*> recorders{aRecorder.mRecorder};
        for (const auto& spare : aRecorder.mSpares)
            recorders.append(spare.recorder);
        return recorders;
    }
    // The file the recorder watches, no longer the one the media framework writes.
    static void setFilePath(AudioRecorder& aRecorder, const QString& aPath) { aRecorder.mFilePath = aPath; }
    static constexpr int maxOverdueRounds = AudioRecorder::maxOverdueRounds;
};

namespace {

// Generous: on a loaded machine the recorder may replace a capture chain that never delivers,
// waiting longer for each (4 s for the first, then 8, 12 and 16 s).
constexpr int kWaitMs = 60000;
// The file may hold a little more than the ticks (the part of a second after the last tick until
// the stop) and a little less (the first buffers). Counting from the request instead of from
// the recorder's start lost 1.5 to 2 seconds here.
constexpr double kToleranceSeconds = 0.6;

// The sound server's side of a capture chain that delivers late or never: the chain's stream is
// moved to a source that delivers nothing (the monitor of a suspended null sink) and, to let it
// deliver, to a second source that hears the same tone as the test source, so that the test
// source can be silenced for the other chains.
class StreamHold
{
public:
    StreamHold()
    {
        mReady = pactl({"load-module", "module-null-sink", "sink_name=holdsink"}) &&
                 pactl({"suspend-sink", "holdsink", "1"}) &&
                 pactl({"load-module", "module-remap-source", "source_name=latesource",
                        "master=testsink.monitor"});
    }
    bool ready() const { return mReady; }

    // The recording streams of clients, by their number at the server (which only grows).
    static QList<int> streams()
    {
        QString out;
        QList<int> numbers;
        if (!pactl({"list", "short", "source-outputs"}, &out))
            return numbers;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split('\t');
            if (fields.size() > 3 && fields.at(3) == "protocol-native.c")
                numbers.append(fields.at(0).toInt());
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
    // The streams that are not among aBefore, once there are aCount of them (the chains made
    // together reach the sound server in any order); fewer if they did not come.
    static QList<int> newStreams(const QList<int>& aBefore, qsizetype aCount)
    {
        QList<int> found;
        waitFor(
            [&] {
                found.clear();
                for (const int number : streams()) {
                    if (!aBefore.contains(number))
                        found.append(number);
                }
                return found.size() >= aCount;
            },
            kWaitMs);
        return found;
    }
    // The oldest stream that is not among aBefore, once there is one; -1 if none came.
    static int newStream(const QList<int>& aBefore)
    {
        const QList<int> found = newStreams(aBefore, 1);
        return found.isEmpty() ? -1 : found.first();
    }
    static bool hold(int aStream)
    {
        return pactl({"move-source-output", QString::number(aStream), "holdsink.monitor"});
    }
    static bool release(int aStream)
    {
        return pactl({"move-source-output", QString::number(aStream), "latesource"});
    }
    // The test source, which the recorder's chains record from, delivers nothing while suspended.
    static bool suspendTestSource(bool aOn)
    {
        return pactl({"suspend-source", "testsource", aOn ? "1" : "0"});
    }

private:
    static bool pactl(const QStringList& aArguments, QString* aOut = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), aArguments);
        const bool ok = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
                        process.exitCode() == 0;
        if (aOut)
            *aOut = QString::fromUtf8(process.readAllStandardOutput());
        return ok;
    }

    bool mReady = false;
};

class AudioRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mEnv.ready()) << mEnv.error().toStdString();
        mFolder = mEnv.folder() + "/media";
        ASSERT_TRUE(QDir().mkpath(mFolder));
        mRecorder = std::make_unique<AudioRecorder>();
        ASSERT_EQ(mRecorder->state(), 0) << "no input device";
    }

    // A recording started, given a second and sent: it is reported and holds sound.
    void expectTheNextRecordingSent()
    {
        QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
        QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
        ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
        ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
        mRecorder->stopRecording(12, true, 8);
        ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
        EXPECT_GT(mediatest::probeSamples(stopped.first().at(0).toString()), 0);
        QFile::remove(stopped.first().at(0).toString());
    }

    // A recording whose chain's file was faked to hold nothing (aNothing, never written), sent:
    // what is sent is the replacement, with sound. The faked chain was alive all along: its own
    // file (aWritten) is removed here, once it has stopped.
    void expectTheReplacementSent(QSignalSpy& aStopped, const QString& aReplacement, const QString& aNothing,
                                  const QString& aWritten, int aParentSN)
    {
        mRecorder->stopRecording(12, true, aParentSN);
        ASSERT_TRUE(waitFor([&] { return !aStopped.isEmpty(); }, kWaitMs));
        EXPECT_EQ(aStopped.first().at(0).toString().toStdString(), aReplacement.toStdString());
        EXPECT_GT(mediatest::probeSamples(aReplacement), 0);
        EXPECT_FALSE(QFileInfo::exists(aNothing));
        waitFor([&] { return false; }, 500);
        QFile::remove(aWritten);
    }

    QStringList recordings() const
    {
        return QDir(mFolder).entryList({"Audio_*.wav"}, QDir::Files, QDir::Name);
    }

    MediaEnvironment mEnv{Audio::NullSinkSineSource};
    QString mFolder;
    std::unique_ptr<AudioRecorder> mRecorder;
};

} // namespace

TEST_F(AudioRecorderTest, ThreeTicksThenSendGivesOneCompleteFileOfThatLength)
{
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 3; }, kWaitMs));
    mRecorder->stopRecording(12, true, 345);
    ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
    waitFor([] { return false; }, 500);

    ASSERT_EQ(ticks.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ticks.at(i).at(0).toInt(), i + 1);
    ASSERT_EQ(stopped.size(), 1);
    const QString path = stopped.first().at(0).toString();
    EXPECT_EQ(stopped.first().at(1).toInt(), 12);
    EXPECT_EQ(stopped.first().at(2).toInt(), 345);
    const QFileInfo file(path);
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.absolutePath(), QFileInfo(mFolder).absoluteFilePath());
    EXPECT_TRUE(
        file.fileName().contains(QRegularExpression(R"(^Audio_\d{4}_\d\d_\d\d-\d\d_\d\d_\d\d_\d{3}\.wav$)")))
        << file.fileName().toStdString();

    const double seconds = mediatest::probeDuration(path);
    const qint64 samples = mediatest::probeSamples(path);
    std::cout << "recorded " << seconds << " s (" << samples << " samples) for 3 ticks" << std::endl;
    EXPECT_GT(samples, 0);
    EXPECT_NEAR(seconds, 3.0, kToleranceSeconds);
    QString why;
    EXPECT_TRUE(mediatest::wavHeaderMatchesFile(path, &why)) << why.toStdString();
}

// What is said from the click on belongs to the message. The input is opened ahead (as the state
// manager does when a conversation is shown, and after each recording), and the user clicks a
// while later: the file then holds the whole span from the start to the stop, for the first
// recording and for a later one of the same recorder. A chain made at the click lost its first one
// and a half to two seconds.
// A warm chain now and then dies as its recorder is linked to it (its input delivers nothing from
// the click on). The input is opened three times ahead and every chain records from the click: with
// the present chain dead, a spare's file is the recording, whole from the click on, and the dead
// chain's file goes. (One chain alone lost the wait for its first samples and a fresh
// chain's start-up: 1.5 s and more.) The first chain to deliver may be one whose samples never
// reach its file: the others stay in reserve until they do, and one takes over.
TEST_F(AudioRecorderTest, WithTheInputOpenedAheadTheFileHoldsTheWholeSpanFromTheStartOn)
{
    StreamHold hold;
    ASSERT_TRUE(hold.ready());
    const struct
    {
        const char* name;
        bool presentChainDead;
        // The first of the chains to deliver is one whose samples never reach its file.
        bool firstFileLost;
    } rounds[] = {{"the first recording", false, false},
                  {"a later recording", false, false},
                  {"a recording whose present chain dies at the click, its spare made later", true, false},
                  {"a recording whose first chain to deliver writes nothing", false, true}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        QObject roundContext;
        QString lostFile;
        const QList<int> before = StreamHold::streams();
        mRecorder->prepare();
        // The input is ready once all its chains are past their start-up: a click in between
        // recorded on the present chain alone, and lost the span when that one died.
        if (round.presentChainDead)
            AudioRecorderTestAccess::restartSpareAge(*mRecorder);
        // The user clicks once the input opened ahead is past its start-up.
        ASSERT_TRUE(waitFor([&] { return mRecorder->inputReady(); }, kWaitMs));
        if (round.presentChainDead) {
            // The present chain is the first of those opened ahead: from the click on it hears
            // nothing.
            const int present = StreamHold::newStream(before);
            ASSERT_NE(present, -1);
            ASSERT_TRUE(StreamHold::hold(present));
        }
        if (round.firstFileLost) {
            // Its file is taken away as its first samples are reported: what it writes reaches
            // no file at that name, as with a chain whose file header failed.
            const QList<QMediaRecorder*> chains = AudioRecorderTestAccess::warmRecorders(*mRecorder);
            ASSERT_GE(chains.size(), 2);
            for (QMediaRecorder* chain : chains) {
                QObject::connect(chain, &QMediaRecorder::durationChanged, &roundContext,
                                 [&lostFile, chain](qint64 aDuration) {
                                     if (aDuration > 0 && lostFile.isEmpty()) {
                                         lostFile = chain->outputLocation().toLocalFile();
                                         QFile::remove(lostFile);
                                     }
                                 });
            }
        }
        QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
        QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
        QElapsedTimer span;
        span.start();
        ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
        ASSERT_TRUE(waitFor([&] { return ticks.size() >= 2; }, kWaitMs));
        if (round.firstFileLost) {
            ASSERT_FALSE(lostFile.isEmpty());
        }
        const qint64 secondTickMs = span.elapsed();
        mRecorder->stopRecording(12, true, -1);
        const double spanSeconds = span.elapsed() / 1000.0;
        ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
        const QString path = stopped.first().at(0).toString();
        const double seconds = mediatest::probeDuration(path);
        std::cout << "recorded " << seconds << " s of a " << spanSeconds << " s span, second tick after "
                  << secondTickMs << " ms" << std::endl;
        EXPECT_NEAR(seconds, spanSeconds, kToleranceSeconds);
        EXPECT_NE(path.toStdString(), lostFile.toStdString());
        QString why;
        EXPECT_TRUE(mediatest::wavHeaderMatchesFile(path, &why)) << why.toStdString();
        EXPECT_TRUE(waitFor([&] { return recordings() == QStringList{QFileInfo(path).fileName()}; }, kWaitMs))
            << recordings().join(' ').toStdString();
        QFile::remove(path);
    }
}

TEST_F(AudioRecorderTest, StoppingForAnotherChatKeepsTheFileAndSendsNothing)
{
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
    mRecorder->stopRecording(13, true, -1);
    // Bounded wait for a signal that must not come.
    waitFor([&] { return !stopped.isEmpty(); }, 2000);
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_EQ(mRecorder->state(), 1);
    ASSERT_EQ(recordings().size(), 1);
    // The file is kept and, once the recorder has finished it, holds the sound.
    const QString path = mFolder + "/" + recordings().first();
    EXPECT_TRUE(waitFor([&] { return mediatest::probeSamples(path) > 0; }, kWaitMs));
    EXPECT_TRUE(stopped.isEmpty());
}

TEST_F(AudioRecorderTest, CancellingRemovesTheFileOnceTheRecorderLetsGo)
{
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
    ASSERT_EQ(recordings().size(), 1);
    mRecorder->cancelRecording();
    ASSERT_TRUE(waitFor([&] { return recordings().isEmpty(); }, kWaitMs));
    // The recorder's late finalisation does not bring it back.
    waitFor([] { return false; }, 1000);
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_TRUE(stopped.isEmpty());

    const int ticksBefore = static_cast<int>(ticks.size());
    mRecorder->cancelRecording();
    waitFor([] { return false; }, 1200);
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_EQ(ticks.size(), ticksBefore);
    EXPECT_EQ(mRecorder->state(), 1);
}

TEST_F(AudioRecorderTest, ASecondStartReplacesTheUnfinishedFileAndTheTicksGoOn)
{
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
    const QString first = mRecorder->filePath();
    // The stamp has milliseconds; a later start gets another name.
    waitFor([] { return false; }, 20);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_NE(mRecorder->filePath(), first);
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 2; }, kWaitMs));
    EXPECT_EQ(ticks.last().at(0).toInt(), 2);
    // The ticks went on; the new file has sound once it has grown past its header.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(mRecorder->filePath()).size() > 16000; }, kWaitMs));

    mRecorder->stopRecording(12, true, -1);
    ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(recordings(), QStringList{QFileInfo(mRecorder->filePath()).fileName()});
    EXPECT_EQ(stopped.first().at(0).toString(), mRecorder->filePath());
    EXPECT_GT(mediatest::probeSamples(mRecorder->filePath()), 0);
}

// The chain of a second start whose samples never reach its file (the recorder reports a growing
// duration all the same) is replaced while the ticks go on, and the replacement is the recording.
// Before, only a first recording's chain was checked: the second file stayed a header for good, and
// the recorder's end, waiting for a stop that never came, held the process.
TEST_F(AudioRecorderTest, ASecondStartsChainWhoseSamplesNeverReachTheFileIsReplaced)
{
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
    // (Guarded: a chain made later can take the address of one that is gone.)
    const QPointer<QMediaRecorder> firstChain = AudioRecorderTestAccess::mediaRecorder(*mRecorder);
    waitFor([] { return false; }, 20);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));

    // The second start's chain is made once the first has stopped, and records a little later. On a
    // busy machine it can stay silent past the recorder's wait, and another chain is started beside
    // it: the fault goes to whichever chain of this start delivers first while it is the present one.
    // (Hooked from an object of the test's own: the recorder drops its own links to a chain it sets
    // aside.)
    const QString nothing = mFolder + "/nothing.wav";
    QString written;
    QObject faults;
    QList<QPointer<QMediaRecorder>> hooked;
    const auto hook = [&](QMediaRecorder* aChain) {
        hooked.append(aChain);
        QObject::connect(aChain, &QMediaRecorder::durationChanged, &faults, [&, aChain](qint64 aDuration) {
            if (aDuration > 0 && written.isEmpty() &&
                AudioRecorderTestAccess::mediaRecorder(*mRecorder) == aChain) {
                written = mRecorder->filePath();
                AudioRecorderTestAccess::setFilePath(*mRecorder, nothing);
            }
        });
    };
    ASSERT_TRUE(waitFor(
        [&] {
            QMediaRecorder* present = AudioRecorderTestAccess::mediaRecorder(*mRecorder);
            if (present != firstChain && !hooked.contains(present))
                hook(present);
            return !written.isEmpty();
        },
        kWaitMs));
    const qsizetype ticksAtTheFault = ticks.size();

    ASSERT_TRUE(waitFor([&] { return QFileInfo(mRecorder->filePath()).size() > 16000; }, kWaitMs))
        << "the chain whose file holds nothing was kept: " << mRecorder->filePath().toStdString();
    const QString replacement = mRecorder->filePath();
    EXPECT_NE(replacement.toStdString(), written.toStdString());
    EXPECT_GT(ticks.size(), ticksAtTheFault);
    EXPECT_EQ(ticks.last().at(0).toInt(), int(ticks.size())) << "the ticks went on, one a second";

    expectTheReplacementSent(stopped, replacement, nothing, written, -1);
}

// A recorder that goes while its chain is still writing returns at once, and its chain lets the
// microphone go once it has stopped (deleting a writing chain waits for its end of stream).
TEST_F(AudioRecorderTest, ARecorderGoneWhileRecordingReturnsAndItsChainStops)
{
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
    QPointer<QMediaRecorder> chain = AudioRecorderTestAccess::mediaRecorder(*mRecorder);
    ASSERT_EQ(chain->recorderState(), QMediaRecorder::RecordingState);
    AudioRecorderTestAccess::setStopWait(*mRecorder, 2000);
    mRecorder.reset();
    ASSERT_FALSE(chain.isNull()) << "the writing chain was deleted with the recorder";
    EXPECT_TRUE(waitFor([&] { return chain.isNull(); }, kWaitMs)) << "the chain never went";
}

TEST_F(AudioRecorderTest, EveryRecordingOfTheSameRecorderHoldsSound)
{
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    for (int round = 1; round <= 2; ++round) {
        ticks.clear();
        ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
        ASSERT_TRUE(waitFor([&] { return ticks.size() >= 2; }, kWaitMs)) << "round " << round;
        mRecorder->stopRecording(12, true, round);
        ASSERT_TRUE(waitFor([&] { return stopped.size() == round; }, kWaitMs)) << "round " << round;
        const QString path = stopped.last().at(0).toString();
        EXPECT_EQ(stopped.last().at(2).toInt(), round);
        EXPECT_NEAR(mediatest::probeDuration(path), 2.0, kToleranceSeconds) << "round " << round;
        QString why;
        EXPECT_TRUE(mediatest::wavHeaderMatchesFile(path, &why))
            << "round " << round << ": " << why.toStdString();
        // The stamps differ by their milliseconds at least.
        waitFor([] { return false; }, 20);
    }
    // Exactly the two sent files are left: the file of a chain replaced on the way goes once that
    // chain has stopped (or its stop wait is over).
    EXPECT_TRUE(waitFor([&] { return recordings().size() == 2; }, kWaitMs))
        << recordings().join(' ').toStdString();
}

// A chain whose recorder reports a growing duration while nothing reaches its file (its encoder
// met a file writer not yet playing, and its stop would never be reported) is replaced before
// its first second is shown; the recording on the new chain is sent with sound.
TEST_F(AudioRecorderTest, AChainWhoseSamplesNeverReachTheFileIsReplacedBeforeItsFirstSecond)
{
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    const QString nothing = mFolder + "/nothing.wav";
    bool faked = false;
    QObject::connect(AudioRecorderTestAccess::mediaRecorder(*mRecorder), &QMediaRecorder::durationChanged,
                     mRecorder.get(), [&](qint64 aDuration) {
                         if (aDuration > 0 && !faked) {
                             faked = true;
                             AudioRecorderTestAccess::setFilePath(*mRecorder, nothing);
                         }
                     });
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    const QString written = mRecorder->filePath();
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
    ASSERT_TRUE(faked);
    EXPECT_EQ(ticks.first().at(0).toInt(), 1);
    const QString replacement = mRecorder->filePath();
    EXPECT_NE(replacement.toStdString(), nothing.toStdString())
        << "the chain whose file holds nothing was kept";
    EXPECT_NE(replacement.toStdString(), written.toStdString());
    expectTheReplacementSent(stopped, replacement, nothing, written, 4);
}

TEST_F(AudioRecorderTest, AStopBeforeTheFirstSamplesSendsNothing)
{
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    QSignalSpy discarded(mRecorder.get(), &AudioRecorder::recordingDiscarded);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    mRecorder->stopRecording(12, true, 5);
    EXPECT_EQ(mRecorder->state(), 1);
    // The user hears of it: the chat's view shows a notice.
    ASSERT_EQ(discarded.size(), 1);
    EXPECT_EQ(discarded.first().at(0).toInt(), 12);
    waitFor([&] { return !stopped.isEmpty(); }, 3000);
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_TRUE(ticks.isEmpty());
    EXPECT_TRUE(waitFor([&] { return recordings().isEmpty(); }, kWaitMs));

    // The recorder records normally afterwards.
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
    mRecorder->stopRecording(12, true, 5);
    ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
    EXPECT_GT(mediatest::probeSamples(stopped.first().at(0).toString()), 0);
}

// A capture chain that reports it records and delivers nothing (its stream held at the sound
// server where nothing comes, with the microphone silent until then) is joined by a fresh chain
// after its wait; the fresh one delivers and records into a file of its own, and the silent
// chain's file goes once that chain has stopped: a cancel leaves no file at all, a send exactly the
// sent one.
TEST_F(AudioRecorderTest, ASilentCaptureIsReplacedAndLeavesNoFileBehind)
{
    StreamHold hold;
    ASSERT_TRUE(hold.ready());
    QList<int> before;
    for (const bool send : {false, true}) {
        SCOPED_TRACE(send ? "sent" : "cancelled");
        QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
        QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
        ASSERT_TRUE(StreamHold::suspendTestSource(true));
        ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
        const QString silent = mRecorder->filePath();
        // The recording's chain (made ahead for the first recording, at the start for the second)
        // never hears a sound: its stream is held while the microphone is still silent. The first
        // recording's chain was made with the spares beside it, whose streams may come first: all
        // are held (the spares do not record here).
        const qsizetype made =
            before.isEmpty() ? AudioRecorderTestAccess::warmRecorders(*mRecorder).size() : 1;
        const QList<int> silentStreams = StreamHold::newStreams(before, made);
        ASSERT_EQ(silentStreams.size(), made);
        for (const int stream : silentStreams)
            ASSERT_TRUE(StreamHold::hold(stream));
        // Joined by a fresh chain after its wait; the microphone speaks from then on.
        ASSERT_TRUE(waitFor([&] { return mRecorder->filePath() != silent; }, kWaitMs));
        ASSERT_TRUE(StreamHold::suspendTestSource(false));
        ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
        const QString replacement = mRecorder->filePath();
        EXPECT_NE(replacement, silent);
        if (send) {
            // The replacement holds its own sound only, as long as its ticks: nothing of the silent
            // chain and nothing twice.
            ASSERT_TRUE(waitFor([&] { return ticks.size() >= 2; }, kWaitMs));
            mRecorder->stopRecording(12, true, 3);
            ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
            EXPECT_EQ(stopped.first().at(0).toString(), replacement);
            EXPECT_GT(mediatest::probeSamples(replacement), 0);
            EXPECT_NEAR(mediatest::probeDuration(replacement), double(ticks.size()), kToleranceSeconds);
            QString why;
            EXPECT_TRUE(mediatest::wavHeaderMatchesFile(replacement, &why)) << why.toStdString();
            EXPECT_TRUE(waitFor(
                [&] { return recordings() == QStringList{QFileInfo(replacement).fileName()}; }, kWaitMs))
                << recordings().join(' ').toStdString();
            QFile::remove(replacement);
        } else {
            mRecorder->cancelRecording();
            EXPECT_TRUE(waitFor([&] { return recordings().isEmpty(); }, kWaitMs))
                << recordings().join(' ').toStdString();
            EXPECT_TRUE(stopped.isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(silent));
        before = StreamHold::streams();
    }
}

// On a busy machine a capture chain's first samples can come after its first wait. That chain is
// not thrown away for a fresh one (which needs a start-up of its own, and a recording as short as
// the wait then held nothing at all): it goes on recording beside the fresh chain, delivers, and
// its file is the recording, holding what it delivered; the fresh chain's file goes.
TEST_F(AudioRecorderTest, ACaptureWhoseFirstSamplesComeAfterItsWaitIsTheRecording)
{
    StreamHold hold;
    ASSERT_TRUE(hold.ready());
    // The chain made ahead delivers nothing until its stream is let go. The spares made beside it,
    // whose streams may come first, are held and let go with it (they do not record here).
    const qsizetype chainsAhead = AudioRecorderTestAccess::warmRecorders(*mRecorder).size();
    const QList<int> lateStreams = StreamHold::newStreams({}, chainsAhead);
    ASSERT_EQ(lateStreams.size(), chainsAhead);
    for (const int stream : lateStreams)
        ASSERT_TRUE(StreamHold::hold(stream));
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    QSignalSpy discarded(mRecorder.get(), &AudioRecorder::recordingDiscarded);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    const QString late = mRecorder->filePath();
    // Past the wait a fresh chain is started; the late chain's samples come then, and the fresh
    // chain hears nothing (it could not deliver so soon anyway: it waits for its input and starts
    // up first).
    ASSERT_TRUE(waitFor([&] { return mRecorder->filePath() != late; }, kWaitMs));
    const QString fresh = mRecorder->filePath();
    ASSERT_TRUE(StreamHold::suspendTestSource(true));
    for (const int stream : lateStreams)
        EXPECT_TRUE(StreamHold::release(stream)) << "the late chain was stopped when the fresh one started";
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 2; }, kWaitMs));
    EXPECT_EQ(mRecorder->filePath().toStdString(), late.toStdString());
    mRecorder->stopRecording(12, true, 6);
    ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty() || !discarded.isEmpty(); }, kWaitMs));
    ASSERT_EQ(stopped.size(), 1) << "the recording was discarded";
    const QString sent = stopped.first().at(0).toString();
    EXPECT_EQ(sent.toStdString(), late.toStdString()) << "the late chain's recording was thrown away";
    EXPECT_NEAR(mediatest::probeDuration(sent), double(ticks.size()), kToleranceSeconds);
    QString why;
    EXPECT_TRUE(mediatest::wavHeaderMatchesFile(sent, &why)) << why.toStdString();
    // The fresh chain's file goes once that chain has stopped.
    EXPECT_TRUE(waitFor([&] { return recordings() == QStringList{QFileInfo(sent).fileName()}; }, kWaitMs))
        << recordings().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

// A stop whose report never comes is taken as done after its wait: a sent recording is sent with
// a header that matches its file, a cancelled one is removed, and the recorder records again.
TEST_F(AudioRecorderTest, AStopNeverReportedIsTakenAsDoneAfterItsWait)
{
    AudioRecorderTestAccess::setStopWait(*mRecorder, 1500);
    for (const bool send : {true, false}) {
        SCOPED_TRACE(send ? "sent" : "cancelled");
        QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
        QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
        ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
        ASSERT_TRUE(waitFor([&] { return ticks.size() >= 2; }, kWaitMs));
        const QString path = mRecorder->filePath();
        AudioRecorderTestAccess::loseStopReports(*mRecorder);
        if (send) {
            mRecorder->stopRecording(12, true, 7);
            ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
            EXPECT_EQ(stopped.first().at(0).toString(), path);
            EXPECT_EQ(stopped.first().at(2).toInt(), 7);
            EXPECT_GT(mediatest::probeSamples(path), 0);
            QString why;
            EXPECT_TRUE(mediatest::wavHeaderMatchesFile(path, &why)) << why.toStdString();
            QFile::remove(path);
        } else {
            mRecorder->cancelRecording();
            EXPECT_TRUE(waitFor([&] { return recordings().isEmpty(); }, kWaitMs))
                << recordings().join(' ').toStdString();
            EXPECT_TRUE(stopped.isEmpty());
        }

        // A new recording on a fresh chain, reported as usual.
        expectTheNextRecordingSent();
    }
}

// A stop never reported while the file to be sent holds no samples yet (on a busy machine they
// may come only with the late stop) is waited for longer; samples arriving meanwhile are sent,
// and a file still empty at the end of the longer wait is no voice message: not sent, removed.
TEST_F(AudioRecorderTest, AStopNeverReportedWaitsLongerForAnEmptyFileAndDoesNotSendIt)
{
    AudioRecorderTestAccess::setStopWait(*mRecorder, 300);
    // The samples that reach the file late: a sound file of its own, since the real recording's
    // file may itself still hold no more than its header while its stop is pending.
    const QString sound = mFolder + "/sound.wav";
    ASSERT_TRUE(mediatest::makeWav(sound, 1.0));
    for (const bool samplesArrive : {true, false}) {
        SCOPED_TRACE(samplesArrive ? "samples arrive late" : "nothing arrives");
        QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
        QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
        ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
        ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
        const QString recorded = mRecorder->filePath();
        AudioRecorderTestAccess::loseStopReports(*mRecorder);
        mRecorder->stopRecording(12, true, 7);
        // What the stop sends: a file that holds no samples yet.
        const QString late =
            mFolder + (samplesArrive ? QStringLiteral("/late.wav") : QStringLiteral("/empty.wav"));
        QFile empty(late);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        AudioRecorderTestAccess::setSendPath(*mRecorder, late);
        QElapsedTimer waited;
        waited.start();
        if (samplesArrive) {
            // Two waits in, the recording's bytes reach the file.
            ASSERT_TRUE(
                waitFor([&] { return AudioRecorderTestAccess::overdueRounds(*mRecorder) >= 2; }, kWaitMs));
            EXPECT_TRUE(stopped.isEmpty()) << "sent before its samples";
            QFile source(sound);
            ASSERT_TRUE(source.open(QIODevice::ReadOnly));
            const QByteArray bytes = source.readAll();
            QFile target(late);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            ASSERT_EQ(target.write(bytes), bytes.size());
            target.close();
            ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
            EXPECT_EQ(stopped.first().at(0).toString(), late);
            EXPECT_GT(QFileInfo(late).size(), 44);
            QFile::remove(late);
        } else {
            ASSERT_TRUE(waitFor([&] { return !QFile::exists(late); }, kWaitMs));
            EXPECT_GE(waited.elapsed(), AudioRecorderTestAccess::maxOverdueRounds * 300 - 100)
                << "given up before the longer wait";
            EXPECT_TRUE(stopped.isEmpty());
        }
        QFile::remove(recorded);

        // The next recording, on a fresh chain, is sent as usual.
        expectTheNextRecordingSent();
    }
}

// A file whose writer never finished it keeps the lengths of its start; they are set from its
// size. What is no WAV file is left alone.
TEST_F(AudioRecorderTest, AnUnfinishedWaveHeaderIsCompletedFromTheFileSize)
{
    QSignalSpy stopped(mRecorder.get(), &AudioRecorder::recorderStopped);
    QSignalSpy ticks(mRecorder.get(), &AudioRecorder::timeChanged);
    ASSERT_TRUE(mRecorder->startRecording(mFolder, 12));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 1; }, kWaitMs));
    mRecorder->stopRecording(12, true, 1);
    ASSERT_TRUE(waitFor([&] { return !stopped.isEmpty(); }, kWaitMs));
    const QString path = stopped.first().at(0).toString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype data = bytes.indexOf("data");
    ASSERT_GT(data, 11);
    for (qsizetype at : {qsizetype(4), data + 4})
        bytes.replace(at, 4, QByteArray(4, '\0'));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    QString why;
    ASSERT_FALSE(mediatest::wavHeaderMatchesFile(path, &why));

    EXPECT_TRUE(AudioRecorder::completeWaveHeader(path));
    EXPECT_TRUE(mediatest::wavHeaderMatchesFile(path, &why)) << why.toStdString();
    EXPECT_GT(mediatest::probeSamples(path), 0);

    const QString other = mFolder + "/not-a-wave.txt";
    QFile text(other);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("RIFF and more, but not a wave file at all");
    text.close();
    EXPECT_FALSE(AudioRecorder::completeWaveHeader(other));
    EXPECT_FALSE(AudioRecorder::completeWaveHeader(mFolder + "/missing.wav"));
}

TEST(AudioRecorderNoDeviceTest, WithoutAnInputNothingStartsAndNothingIsWritten)
{
    MediaEnvironment env(Audio::None);
    ASSERT_TRUE(env.ready()) << env.error().toStdString();
    AudioRecorder recorder;
    QSignalSpy ticks(&recorder, &AudioRecorder::timeChanged);
    QSignalSpy stopped(&recorder, &AudioRecorder::recorderStopped);
    EXPECT_EQ(recorder.state(), -1);
    EXPECT_FALSE(recorder.startRecording(env.folder(), 12));
    recorder.stopRecording(12, true, 1);
    recorder.cancelRecording();
    waitFor([] { return false; }, 1500);
    EXPECT_TRUE(ticks.isEmpty());
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_TRUE(QDir(env.folder()).entryList({"Audio_*"}, QDir::Files).isEmpty());
    EXPECT_EQ(recorder.state(), -1);
}
