#include "models/AudioRecorder.h"

#include "base/ProtocolConstantsQt.h"
#include "models/ZevUtility.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The canonical WAV header; a file no longer than it holds no samples.
constexpr qint64 waveHeaderBytes = 44;

// The chains retired or set aside and not yet gone, held for the process (a chain that never
// reports its stop stays to the end of the process, still referred to).
std::vector<QObject*>& chainsSetAside()
{
    static std::vector<QObject*> chains;
    return chains;
}

void forgetChain(const std::vector<QObject*>& aParts)
{
    std::vector<QObject*>& chains = chainsSetAside();
    chains.erase(std::remove_if(chains.begin(), chains.end(),
                                [&](QObject* aObject) {
                                    return std::find(aParts.begin(), aParts.end(), aObject) != aParts.end();
                                }),
                 chains.end());
}

} // namespace

AudioRecorder::AudioRecorder(QObject* aParent)
    : QObject(aParent), mTickTimer(new QTimer(this)), mFirstSamplesTimer(new QTimer(this)),
      mStopTimer(new QTimer(this))
{
    mTickTimer->setInterval(1000);
    connect(mTickTimer, &QTimer::timeout, this, &AudioRecorder::updateTime);
    mFirstSamplesTimer->setSingleShot(true);
    connect(mFirstSamplesTimer, &QTimer::timeout, this, &AudioRecorder::onFirstSamplesOverdue);
    mStopTimer->setSingleShot(true);
    connect(mStopTimer, &QTimer::timeout, this, &AudioRecorder::onStopOverdue);
}

int AudioRecorder::state()
{
    ensureCaptureChain();
    return mState;
}

bool AudioRecorder::inputReady() const
{
    return mDevicesProbed && mState != -1 && mState != 2 && !mChainUsed && !mRecordPending && mRecorder &&
           mRecorder->recorderState() == QMediaRecorder::StoppedState &&
           mChainAge.elapsed() >= WarmChainAgeMs &&
           std::all_of(mSpares.begin(), mSpares.end(),
                       [](const SpareChain& aSpare) { return aSpare.age.elapsed() >= WarmChainAgeMs; });
}

void AudioRecorder::ensureCaptureChain()
{
    if (mDevicesProbed)
        return;
    mDevicesProbed = true;
    mCaptureSession = new QMediaCaptureSession(this);
    mAudioInput = new QAudioInput(this);
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (inputs.isEmpty()) {
        mState = -1;
        return;
    }
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull() || !inputs.contains(device)) {
        device = QAudioDevice();
        for (const QAudioDevice& input : inputs) {
            if (!input.isNull()) {
                device = input;
                break;
            }
        }
    }
    if (device.isNull()) {
        mState = -1;
        return;
    }
    mDevice = device;
    buildCaptureChain();
    buildSpareChains();
}

QMediaRecorder* AudioRecorder::makeRecorder(QMediaCaptureSession* aSession, QAudioInput* aInput)
{
    aInput->setDevice(mDevice);
    auto* recorder = new QMediaRecorder(this);
    recorder->setQuality(QMediaRecorder::HighQuality);
    QMediaFormat format;
    format.setFileFormat(QMediaFormat::Wave);
    format.setAudioCodec(QMediaFormat::AudioCodec::Wave);
    recorder->setMediaFormat(format);
    aSession->setAudioInput(aInput);
    aSession->setRecorder(recorder);
    return recorder;
}

void AudioRecorder::buildCaptureChain()
{
    mRecorder = makeRecorder(mCaptureSession, mAudioInput);
    connectRecorder();
    mChainUsed = false;
    mChainAge.start();
}

void AudioRecorder::buildSpareChains()
{
    if (mDevice.isNull())
        return;
    while (mSpares.size() < SpareChains) {
        SpareChain spare;
        spare.session = new QMediaCaptureSession(this);
        spare.input = new QAudioInput(this);
        spare.recorder = makeRecorder(spare.session, spare.input);
        spare.age.start();
        mSpares.push_back(spare);
    }
}

void AudioRecorder::connectRecorder()
{
    connect(mRecorder, &QMediaRecorder::recorderStateChanged, this,
            [this](QMediaRecorder::RecorderState aState) { onRecorderStateChanged(aState); });
    connect(mRecorder, &QMediaRecorder::durationChanged, this, &AudioRecorder::onRecordedDurationChanged);
}

void AudioRecorder::renewCaptureChain()
{
    // Qt Multimedia 6.4 on GStreamer records once per capture session: a second record() on the
    // same session writes an empty file and stops at once. Each recording after the first gets a
    // fresh session, input and recorder; the old ones go first.
    // Never called from one of the old recorder's own signals (see onRecorderStateChanged).
    mRecorder->disconnect(this);
    mCaptureSession->setRecorder(nullptr);
    mCaptureSession->setAudioInput(nullptr);
    delete mRecorder;
    delete mCaptureSession;
    delete mAudioInput;
    mCaptureSession = new QMediaCaptureSession(this);
    mAudioInput = new QAudioInput(this);
    buildCaptureChain();
}

void AudioRecorder::prepare()
{
    ensureCaptureChain();
    if (mState == -1)
        return;
    if (!mChainUsed) {
        buildSpareChains();
        return;
    }
    if (mState == 2 || mRecordPending || mStartWhenStopped || mStopPending ||
        mRecorder->recorderState() != QMediaRecorder::StoppedState) {
        mPrepareWhenStopped = true;
        return;
    }
    mPrepareWhenStopped = false;
    renewCaptureChain();
    buildSpareChains();
}

AudioRecorder::~AudioRecorder()
{
    retireLateChains();
    if (mRecorder && (mRecorder->recorderState() != QMediaRecorder::StoppedState || mStopPending)) {
        // Deleting a recorder that is still writing waits inside the media framework for its end
        // of stream, for ever when that end is lost (a chain whose file header failed): the chain
        // is retired instead, and goes once it has stopped or is set aside.
        mRecorder->disconnect(this);
        retireChain(mRecorder, mCaptureSession, mAudioInput, mDiscardPath, mStopWaitMs);
        mRecorder = nullptr;
    }
}

bool AudioRecorder::startRecording(const QString& aFolder, int aChatDBID)
{
    ensureCaptureChain();
    if (mState == -1)
        return false;
    // Chains kept for a late first sample belong to the recording before.
    retireLateChains();
    mChatDBID = aChatDBID;
    const QString previous = mFilePath;
    const bool wasRecording = mState == 2;
    mFolder = aFolder;
    mFilePath = newFilePath();
    mState = 2;
    if (mRecorder->recorderState() != QMediaRecorder::StoppedState || mStartWhenStopped) {
        // The recorder still holds the previous file. An unfinished recording is abandoned; one
        // stopped for sending is finished and sent first. The new one starts once it is let go.
        if (wasRecording && !mSendAfterStop) {
            mDiscardPath = previous;
            stopRecorder();
        }
        mStartWhenStopped = true;
        return true;
    }
    beginRecording();
    return true;
}

QString AudioRecorder::newFilePath() const
{
    // Two chains can start their files within one millisecond (the spare beside the present
    // one): a name already taken by a chain of this recording moves on by a millisecond.
    const auto taken = [this](const QString& aPath) {
        return aPath == mFilePath || QFileInfo::exists(aPath) ||
               std::any_of(mLateChains.begin(), mLateChains.end(),
                           [&aPath](const LateChain& aLate) { return aLate.file == aPath; });
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString path;
    for (int later = 0; path.isEmpty() || taken(path); ++later) {
        const QString stamp = ZevUtility::formatDateTimeString(now.addMSecs(later).toString(DATE_TIME_FORMAT),
                                                               QStringLiteral("yyyy_MM_dd-HH_mm_ss_zzz"));
        path = mFolder + QStringLiteral("/Audio_") + stamp + QStringLiteral(".wav");
    }
    return path;
}

void AudioRecorder::beginRecording()
{
    mChainRestarts = 0;
    recordOnFreshChain();
}

void AudioRecorder::recordOnFreshChain()
{
    if (mChainUsed)
        renewCaptureChain();
    mRecordedMs = 0;
    mDeliveringSince.invalidate();
    const quint64 generation = ++mStartGeneration;
    const qint64 wait = qint64(WarmUpMs) * (mChainRestarts + 1) - mChainAge.elapsed();
    if (wait <= 0) {
        startRecorder();
        return;
    }
    mRecordPending = true;
    QTimer::singleShot(int(wait), this, [this, generation] {
        if (generation != mStartGeneration || !mRecordPending)
            return;
        startRecorder();
    });
}

void AudioRecorder::startRecorder()
{
    mRecordPending = false;
    mChainUsed = true;
    const bool warm = mChainRestarts == 0 && mChainAge.elapsed() >= WarmChainAgeMs;
    mRecorder->setOutputLocation(QUrl::fromLocalFile(mFilePath));
    mRecorder->record();
    if (warm)
        recordOnSpareChains();
    // Each replacement waits longer: a loaded machine can take more than the first wait to start
    // a capture, and a chain replaced only for being slow would start its wait over.
    mFirstSamplesTimer->start(warm ? WarmFirstSamplesWaitMs : FirstSamplesWaitMs * (mChainRestarts + 1));
}

void AudioRecorder::recordOnSpareChains()
{
    // Every warm chain records from the click; the ones before wait as late chains, and the first
    // of them to deliver into its file is the recording (see onLateChainDelivered). A spare not yet
    // past its start-up stays for the next recording.
    for (auto spare = mSpares.begin(); spare != mSpares.end();) {
        if (spare->age.elapsed() < WarmChainAgeMs) {
            ++spare;
            continue;
        }
        keepPresentChainLate(false);
        mRecorder = spare->recorder;
        mCaptureSession = spare->session;
        mAudioInput = spare->input;
        mChainAge = spare->age;
        spare = mSpares.erase(spare);
        connectRecorder();
        mChainUsed = true;
        mFilePath = newFilePath();
        mRecorder->setOutputLocation(QUrl::fromLocalFile(mFilePath));
        mRecorder->record();
    }
}

bool AudioRecorder::dropPendingStart()
{
    ++mStartGeneration;
    const bool pending = mRecordPending;
    mRecordPending = false;
    return pending;
}

void AudioRecorder::onFirstSamplesOverdue()
{
    // A fresh capture chain now and then reports that it records and never delivers a sample
    // (seen with a second chain of one recorder, on a busy machine); no error is reported. On a
    // busy machine a chain's first samples can also come only after this wait. So the silent chain
    // is not stopped: a fresh one is started beside it, and the first of them to deliver records
    // (a replacement needs its own start-up, in which a late chain would have delivered).
    if (mState != 2 || mStartWhenStopped || mRecordedMs > 0 ||
        mRecorder->recorderState() != QMediaRecorder::RecordingState)
        return;
    if (mChainRestarts >= MaxChainRestarts) {
        spdlog::error("AudioRecorder - No sound arrives from the input, giving up");
        return;
    }
    spdlog::warn("AudioRecorder - No sound after {} ms, starting another capture beside it ({} of {})",
                 mFirstSamplesTimer->interval(), mChainRestarts + 1, MaxChainRestarts);
    joinCaptureChain();
}

void AudioRecorder::joinCaptureChain()
{
    ++mChainRestarts;
    keepPresentChainLate(true);
    mCaptureSession = new QMediaCaptureSession(this);
    mAudioInput = new QAudioInput(this);
    buildCaptureChain();
    mFilePath = newFilePath();
    recordOnFreshChain();
}

void AudioRecorder::keepPresentChainLate(bool aOverdue)
{
    QMediaRecorder* recorder = mRecorder;
    mLateChains.push_back({recorder, mCaptureSession, mAudioInput, mFilePath, aOverdue});
    recorder->disconnect(this);
    connect(recorder, &QMediaRecorder::durationChanged, this,
            [this, recorder](qint64 aDuration) { onLateChainDelivered(recorder, aDuration); });
    connect(recorder, &QMediaRecorder::recorderStateChanged, this,
            [this, recorder](QMediaRecorder::RecorderState aState) {
                if (aState == QMediaRecorder::StoppedState)
                    onLateChainStopped(recorder);
            });
}

std::vector<AudioRecorder::LateChain>::iterator AudioRecorder::findLateChain(QMediaRecorder* aRecorder)
{
    return std::find_if(mLateChains.begin(), mLateChains.end(),
                        [aRecorder](const LateChain& aLate) { return aLate.recorder == aRecorder; });
}

bool AudioRecorder::takeLateChain(QMediaRecorder* aRecorder, LateChain& aChain)
{
    const auto late = findLateChain(aRecorder);
    if (late == mLateChains.end())
        return false;
    aChain = *late;
    mLateChains.erase(late);
    return true;
}

void AudioRecorder::onLateChainDelivered(QMediaRecorder* aRecorder, qint64 aDuration)
{
    if (aDuration <= 0)
        return;
    const auto late = findLateChain(aRecorder);
    if (late == mLateChains.end())
        return;
    // The present chain delivered first: this one stays in reserve while the present one's samples
    // have not reached its file, and takes over when its own have (the present chain may be one whose
    // samples never reach its file, see updateTime).
    const bool presentDelivers = mRecordedMs > 0;
    if (mState == 2 && !mStartWhenStopped && presentDelivers && !fileHoldsSamples(mFilePath) &&
        !fileHoldsSamples(late->file))
        return;
    LateChain chain{};
    takeLateChain(aRecorder, chain);
    if (mState != 2 || mStartWhenStopped || (presentDelivers && fileHoldsSamples(mFilePath))) {
        // The present chain delivers into its file, or the recording is over.
        chain.recorder->disconnect(this);
        retireChain(chain.recorder, chain.session, chain.input, chain.file, mStopWaitMs);
        return;
    }
    if (presentDelivers)
        spdlog::warn(
            "AudioRecorder - The samples of the capture reach no file, the capture beside it records on");
    else if (chain.overdue)
        spdlog::info("AudioRecorder - The capture that was silent delivers after all, it records on ({} ms)",
                     aDuration);
    // Once the samples of the chain that takes over are in its file, the others go; until then the
    // present chain, if it records, stays in reserve beside it.
    mFirstSamplesTimer->stop();
    const bool holdsSamples = fileHoldsSamples(chain.file);
    if (holdsSamples)
        retireLateChains();
    const bool presentStarted = !dropPendingStart();
    if (presentStarted && !holdsSamples && mRecorder->recorderState() != QMediaRecorder::StoppedState) {
        keepPresentChainLate(false);
    } else {
        mRecorder->disconnect(this);
        retireChain(mRecorder, mCaptureSession, mAudioInput, mFilePath, mStopWaitMs);
    }
    mRecorder = chain.recorder;
    mCaptureSession = chain.session;
    mAudioInput = chain.input;
    mFilePath = chain.file;
    mRecorder->disconnect(this);
    connectRecorder();
    mChainUsed = true;
    onRecordedDurationChanged(aDuration);
}

void AudioRecorder::onLateChainStopped(QMediaRecorder* aRecorder)
{
    LateChain chain{};
    if (!takeLateChain(aRecorder, chain))
        return;
    chain.recorder->disconnect(this);
    retireChain(chain.recorder, chain.session, chain.input, chain.file, mStopWaitMs);
}

void AudioRecorder::retireLateChains()
{
    std::vector<LateChain> chains;
    chains.swap(mLateChains);
    for (const LateChain& chain : chains) {
        chain.recorder->disconnect(this);
        retireChain(chain.recorder, chain.session, chain.input, chain.file, mStopWaitMs);
    }
}

void AudioRecorder::replaceCaptureChain()
{
    ++mChainRestarts;
    // The silent chain is stopped, not deleted while it writes (its finalisation would write its
    // file again after a later removal), and the new chain writes a file of its own.
    retireCaptureChain(mFilePath);
    mFilePath = newFilePath();
    recordOnFreshChain();
}

void AudioRecorder::retireCaptureChain(const QString& aAbandonedFile)
{
    mRecorder->disconnect(this);
    retireChain(mRecorder, mCaptureSession, mAudioInput, aAbandonedFile, mStopWaitMs);
    mCaptureSession = new QMediaCaptureSession(this);
    mAudioInput = new QAudioInput(this);
    buildCaptureChain();
}

void AudioRecorder::retireChain(QMediaRecorder* aRecorder, QMediaCaptureSession* aSession,
                                QAudioInput* aInput, const QString& aAbandonedFile, int aStopWaitMs)
{
    QMediaRecorder* recorder = aRecorder;
    QMediaCaptureSession* session = aSession;
    QAudioInput* input = aInput;
    // Not ours any more: deleting a chain that is still finishing waits inside the media framework
    // for its stop, for ever when that stop is lost, so a retired chain must not go with us.
    recorder->setParent(nullptr);
    session->setParent(nullptr);
    input->setParent(nullptr);
    chainsSetAside().insert(chainsSetAside().end(), {recorder, session, input});
    // Once the chain has let its file go, the file (which holds no sound) and the chain go.
    const auto finish = [recorder, session, input, aAbandonedFile] {
        forgetChain({recorder, session, input});
        QFile::remove(aAbandonedFile);
        recorder->deleteLater();
        session->deleteLater();
        input->deleteLater();
    };
    if (recorder->recorderState() == QMediaRecorder::StoppedState) {
        finish();
    } else {
        const auto finished = std::make_shared<bool>(false);
        connect(recorder, &QMediaRecorder::recorderStateChanged, recorder,
                [finish, finished](QMediaRecorder::RecorderState aState) {
                    if (aState == QMediaRecorder::StoppedState && !*finished) {
                        *finished = true;
                        finish();
                    }
                });
        // A stop never reported: the file goes all the same, the chain is set aside. This
        // recorder may be gone by then.
        const int stopWaitMs = aStopWaitMs;
        QTimer::singleShot(
            stopWaitMs, recorder, [stopWaitMs, recorder, session, input, aAbandonedFile, finished] {
                if (*finished)
                    return;
                *finished = true;
                spdlog::warn("AudioRecorder - A replaced capture did not report its stop in {} ms",
                             stopWaitMs);
                forgetChain({input});
                setChainAside(recorder, session, input);
                QFile::remove(aAbandonedFile);
            });
        recorder->stop();
    }
}

void AudioRecorder::stopRecording(int aChatDBID, bool aSend, int aParentSN)
{
    ensureCaptureChain();
    if (mState == -1)
        return;
    if (aSend && aChatDBID == mChatDBID) {
        mSendAfterStop = true;
        mParentSN = aParentSN;
        mSendPath = mFilePath;
        mSendChatDBID = mChatDBID;
    } else {
        mSendAfterStop = false;
    }
    mStartWhenStopped = false;
    if (mTickTimer->isActive())
        mTickTimer->stop();
    mFirstSamplesTimer->stop();
    retireLateChains();
    mElapsedTicks = 0;
    mState = 1;
    if (dropPendingStart()) {
        // The recorder had not started: no file, nothing to send.
        if (mSendAfterStop) {
            spdlog::warn("AudioRecorder::stopRecording - Nothing was recorded, the recording is not sent");
            emit recordingDiscarded(mSendChatDBID);
        }
        mSendAfterStop = false;
        return;
    }
    stopRecorder();
}

void AudioRecorder::stopRecorder()
{
    if (mRecorder->recorderState() == QMediaRecorder::StoppedState && !mStopPending)
        return;
    mRecorder->stop();
    if (mRecorder->recorderState() == QMediaRecorder::StoppedState && !mStopPending)
        return;
    if (!mStopPending) {
        mStopPending = true;
        mOverdueRounds = 0;
        mStopTimer->start(mStopWaitMs);
    }
}

void AudioRecorder::onStopOverdue()
{
    if (!mStopPending)
        return;
    // On a busy machine the samples of a short recording may reach its file only with the late
    // stop: sending the file before they are in would send an empty voice message. The wait goes
    // on while the file holds no more than a header, a few rounds at most.
    ++mOverdueRounds;
    const bool holdsSamples = fileHoldsSamples(mSendPath);
    if (mSendAfterStop && !holdsSamples && mOverdueRounds < maxOverdueRounds) {
        mStopTimer->start(mStopWaitMs);
        return;
    }
    spdlog::warn("AudioRecorder - The recorder did not report its stop in {} ms, closing the recording",
                 mStopWaitMs * mOverdueRounds);
    QMediaRecorder* recorder = mRecorder;
    recorder->disconnect(this);
    setChainAside(recorder, mCaptureSession, mAudioInput);
    mCaptureSession = new QMediaCaptureSession(this);
    mAudioInput = new QAudioInput(this);
    buildCaptureChain();
    // The file holds what reached it; its lengths are those of its start. A file without samples
    // is no voice message: it is not sent.
    if (mSendAfterStop && holdsSamples) {
        completeWaveHeader(mSendPath);
    } else if (mSendAfterStop) {
        spdlog::warn("AudioRecorder - Nothing of the recording reached its file, the recording is not sent");
        mSendAfterStop = false;
        QFile::remove(mSendPath);
        emit recordingDiscarded(mSendChatDBID);
    }
    onRecorderStateChanged(QMediaRecorder::StoppedState);
}

void AudioRecorder::setChainAside(QMediaRecorder* aRecorder, QMediaCaptureSession* aSession,
                                  QAudioInput* aInput)
{
    // The microphone is let go at once; the rest waits for a late report of the stop.
    aSession->setAudioInput(nullptr);
    delete aInput;
    const auto release = [aRecorder, aSession] {
        forgetChain({aRecorder, aSession});
        aRecorder->deleteLater();
        aSession->deleteLater();
    };
    if (aRecorder->recorderState() == QMediaRecorder::StoppedState) {
        release();
        return;
    }
    aRecorder->setParent(nullptr);
    aSession->setParent(nullptr);
    chainsSetAside().push_back(aRecorder);
    chainsSetAside().push_back(aSession);
    connect(aRecorder, &QMediaRecorder::recorderStateChanged, aRecorder,
            [release](QMediaRecorder::RecorderState aState) {
                if (aState == QMediaRecorder::StoppedState)
                    release();
            });
}

bool AudioRecorder::fileHoldsSamples(const QString& aPath)
{
    return QFileInfo(aPath).size() > waveHeaderBytes;
}

bool AudioRecorder::completeWaveHeader(const QString& aPath)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    const QByteArray head = file.read(qMin<qint64>(size, 4096));
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE" || size > 0xffffffffLL + 8)
        return false;
    const auto le32 = [&head](qsizetype aAt) {
        const auto* p = reinterpret_cast<const unsigned char*>(head.constData() + aAt);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    };
    const auto put32 = [&file](qint64 aAt, quint32 aValue) {
        const char bytes[4] = {char(aValue & 0xff), char((aValue >> 8) & 0xff), char((aValue >> 16) & 0xff),
                               char((aValue >> 24) & 0xff)};
        return file.seek(aAt) && file.write(bytes, 4) == 4;
    };
    // The chunks before the samples are whole; the data chunk runs to the end of the file.
    qsizetype at = 12;
    while (at + 8 <= head.size()) {
        if (head.mid(at, 4) == "data")
            return put32(4, quint32(size - 8)) && put32(at + 4, quint32(size - at - 8));
        const qint64 length = le32(at + 4);
        at += qsizetype(8 + length + (length & 1));
    }
    return false;
}

void AudioRecorder::cancelRecording()
{
    ensureCaptureChain();
    if (mState == -1)
        return;
    if (mStartWhenStopped) {
        // The new recording has not begun; the previous file goes its own way (sent or removed).
        mStartWhenStopped = false;
        if (mTickTimer->isActive())
            mTickTimer->stop();
        mElapsedTicks = 0;
        mState = 1;
        return;
    }
    mSendAfterStop = false;
    if (mTickTimer->isActive())
        mTickTimer->stop();
    mFirstSamplesTimer->stop();
    retireLateChains();
    mElapsedTicks = 0;
    dropPendingStart();
    const bool writing = mRecorder->recorderState() != QMediaRecorder::StoppedState || mStopPending;
    stopRecorder();
    mState = 1;
    if (writing && (mRecorder->recorderState() != QMediaRecorder::StoppedState || mStopPending)) {
        mDiscardPath = mFilePath;
        return;
    }
    if (!mFilePath.isEmpty() && QFile::exists(mFilePath))
        QFile::remove(mFilePath);
}

void AudioRecorder::updateTime()
{
    // The media framework links its encoder to the running input before the encoder and its file
    // writer play; a first buffer that comes in between fails the file's header, and from then on
    // nothing reaches the file while the recorder still reports a growing duration, and its stop
    // is never reported. A second of samples is several of the writer's blocks: a file that
    // holds no more than a header by the first second is such a chain, replaced before any
    // second of it is shown. A second start records on a fresh chain while the ticks go on: its
    // chain is checked at the first tick a second after it began to deliver.
    if (mState == 2 && !mStartWhenStopped && mChainRestarts < MaxChainRestarts && mRecordedMs > 0 &&
        mDeliveringSince.isValid() && mDeliveringSince.elapsed() >= FileCheckAfterMs &&
        !fileHoldsSamples(mFilePath)) {
        spdlog::warn("AudioRecorder - The recorder reports {} ms but its file holds no sound, restarting the "
                     "capture ({} of {})",
                     mRecordedMs, mChainRestarts + 1, MaxChainRestarts);
        // Before the first second is shown the seconds wait for the new chain; later they go on.
        if (mElapsedTicks == 0)
            mTickTimer->stop();
        mFirstSamplesTimer->stop();
        replaceCaptureChain();
        if (mElapsedTicks == 0)
            return;
    }
    ++mElapsedTicks;
    emit timeChanged(mElapsedTicks);
}

void AudioRecorder::onRecordedDurationChanged(qint64 aDuration)
{
    // The recorder reports that it records at once, but the first samples reach the file a second
    // or two later (the device and the sound server start up): the seconds shown begin with them.
    mRecordedMs = aDuration;
    if (aDuration > 0 && !mDeliveringSince.isValid())
        mDeliveringSince.start();
    if (aDuration > 0) {
        mFirstSamplesTimer->stop();
        // The chains beside it are not needed any more once its samples reach its file (until then
        // they stay in reserve: see onLateChainDelivered).
        if (!mLateChains.empty() && fileHoldsSamples(mFilePath))
            retireLateChains();
    }
    if (aDuration > 0 && mState == 2 && !mStartWhenStopped && !mTickTimer->isActive())
        mTickTimer->start(1000);
}

void AudioRecorder::onRecorderStateChanged(int aState)
{
    if (aState != QMediaRecorder::StoppedState)
        return;
    mStopPending = false;
    mStopTimer->stop();
    if (!mDiscardPath.isEmpty()) {
        if (QFile::exists(mDiscardPath))
            QFile::remove(mDiscardPath);
        mDiscardPath.clear();
    }
    if (mSendAfterStop) {
        mSendAfterStop = false;
        if (mRecordedMs > 0) {
            emit recorderStopped(mSendPath, mSendChatDBID, mParentSN);
        } else {
            // Stopped before the first samples: the file holds no sound (and no valid header), so
            // there is no voice message to send.
            spdlog::warn("AudioRecorder::stopRecording - Nothing was recorded, the recording is not sent");
            QFile::remove(mSendPath);
            emit recordingDiscarded(mSendChatDBID);
        }
    }
    if (mPrepareWhenStopped && !mStartWhenStopped) {
        // Not from the stopped recorder's own report, which the renewal deletes.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (mPrepareWhenStopped)
                    prepare();
            },
            Qt::QueuedConnection);
    }
    if (mStartWhenStopped) {
        // Begun from the event loop: the recorder that reports here is replaced by the start.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!mStartWhenStopped)
                    return;
                mStartWhenStopped = false;
                beginRecording();
            },
            Qt::QueuedConnection);
    }
}
