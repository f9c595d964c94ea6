#include "models/AudioRecorder.h"

#include "models/ZevUtility.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>

#include <spdlog/spdlog.h>

AudioRecorder::AudioRecorder(QObject* aParent)
    : QObject(aParent), mTickTimer(new QTimer(this)), mFirstSamplesTimer(new QTimer(this))
{
    mTickTimer->setInterval(1000);
    connect(mTickTimer, &QTimer::timeout, this, &AudioRecorder::updateTime);
    mFirstSamplesTimer->setSingleShot(true);
    connect(mFirstSamplesTimer, &QTimer::timeout, this, &AudioRecorder::onFirstSamplesOverdue);
}

int AudioRecorder::state()
{
    ensureCaptureChain();
    return mState;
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
}

void AudioRecorder::buildCaptureChain()
{
    mAudioInput->setDevice(mDevice);
    mRecorder = new QMediaRecorder(this);
    mRecorder->setQuality(QMediaRecorder::HighQuality);
    QMediaFormat format;
    format.setFileFormat(QMediaFormat::Wave);
    format.setAudioCodec(QMediaFormat::AudioCodec::Wave);
    mRecorder->setMediaFormat(format);
    mCaptureSession->setAudioInput(mAudioInput);
    mCaptureSession->setRecorder(mRecorder);
    connect(mRecorder, &QMediaRecorder::recorderStateChanged, this,
            [this](QMediaRecorder::RecorderState aState) { onRecorderStateChanged(aState); });
    connect(mRecorder, &QMediaRecorder::durationChanged, this, &AudioRecorder::onRecordedDurationChanged);
    mChainUsed = false;
    mChainAge.start();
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

AudioRecorder::~AudioRecorder()
{
    if (mRecorder && mRecorder->recorderState() != QMediaRecorder::StoppedState)
        mRecorder->stop();
}

bool AudioRecorder::startRecording(const QString& aFolder, int aChatDBID)
{
    ensureCaptureChain();
    if (mState == -1)
        return false;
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
            mRecorder->stop();
        }
        mStartWhenStopped = true;
        return true;
    }
    beginRecording();
    return true;
}

QString AudioRecorder::newFilePath() const
{
    const QString stamp = ZevUtility::formatDateTimeString(ZevUtility::getCurrentUtcTimestamp(),
                                                           QStringLiteral("yyyy_MM_dd-HH_mm_ss_zzz"));
    return mFolder + QStringLiteral("/Audio_") + stamp + QStringLiteral(".wav");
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
    mRecorder->setOutputLocation(QUrl::fromLocalFile(mFilePath));
    mRecorder->record();
    // Each replacement waits longer: a loaded machine can take more than the first wait to start
    // a capture, and a chain replaced only for being slow would start its wait over.
    mFirstSamplesTimer->start(FirstSamplesWaitMs * (mChainRestarts + 1));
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
    // (seen with a second chain of one recorder, on a busy machine); no error is reported. Such a
    // chain is replaced.
    if (mState != 2 || mStartWhenStopped || mRecordedMs > 0 ||
        mRecorder->recorderState() != QMediaRecorder::RecordingState)
        return;
    if (mChainRestarts >= MaxChainRestarts) {
        spdlog::error("AudioRecorder - No sound arrives from the input, giving up");
        return;
    }
    spdlog::warn("AudioRecorder - No sound after {} ms, restarting the capture ({} of {})",
                 mFirstSamplesTimer->interval(), mChainRestarts + 1, MaxChainRestarts);
    ++mChainRestarts;
    // The silent chain is stopped, not deleted while it writes (its finalisation would write its
    // file again after a later removal), and the new chain writes a file of its own.
    retireCaptureChain(mFilePath);
    mFilePath = newFilePath();
    recordOnFreshChain();
}

void AudioRecorder::retireCaptureChain(const QString& aAbandonedFile)
{
    QMediaRecorder* recorder = mRecorder;
    QMediaCaptureSession* session = mCaptureSession;
    QAudioInput* input = mAudioInput;
    recorder->disconnect(this);
    // Once the chain has let its file go, the file (which holds no sound) and the chain go.
    const auto finish = [recorder, session, input, aAbandonedFile] {
        QFile::remove(aAbandonedFile);
        recorder->deleteLater();
        session->deleteLater();
        input->deleteLater();
    };
    if (recorder->recorderState() == QMediaRecorder::StoppedState) {
        finish();
    } else {
        connect(recorder, &QMediaRecorder::recorderStateChanged, this,
                [finish](QMediaRecorder::RecorderState aState) {
                    if (aState == QMediaRecorder::StoppedState)
                        finish();
                });
        recorder->stop();
    }
    mCaptureSession = new QMediaCaptureSession(this);
    mAudioInput = new QAudioInput(this);
    buildCaptureChain();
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
    mElapsedTicks = 0;
    mState = 1;
    if (dropPendingStart()) {
        // The recorder had not started: no file, nothing to send.
        if (mSendAfterStop)
            spdlog::warn("AudioRecorder::stopRecording - Nothing was recorded, the recording is not sent");
        mSendAfterStop = false;
        return;
    }
    mRecorder->stop();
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
    mElapsedTicks = 0;
    dropPendingStart();
    const bool writing = mRecorder->recorderState() != QMediaRecorder::StoppedState;
    mRecorder->stop();
    mState = 1;
    if (writing && mRecorder->recorderState() != QMediaRecorder::StoppedState) {
        mDiscardPath = mFilePath;
        return;
    }
    if (!mFilePath.isEmpty() && QFile::exists(mFilePath))
        QFile::remove(mFilePath);
}

void AudioRecorder::updateTime()
{
    ++mElapsedTicks;
    emit timeChanged(mElapsedTicks);
}

void AudioRecorder::onRecordedDurationChanged(qint64 aDuration)
{
    // The recorder reports that it records at once, but the first samples reach the file a second
    // or two later (the device and the sound server start up): the seconds shown begin with them.
    mRecordedMs = aDuration;
    if (aDuration > 0)
        mFirstSamplesTimer->stop();
    if (aDuration > 0 && mState == 2 && !mStartWhenStopped && !mTickTimer->isActive())
        mTickTimer->start(1000);
}

void AudioRecorder::onRecorderStateChanged(int aState)
{
    if (aState != QMediaRecorder::StoppedState)
        return;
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
        }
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
