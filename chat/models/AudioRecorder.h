#pragma once
// Records a voice message from the microphone into a WAV file ("Audio_" and the local start time)
// in the chat's media folder, ticking once a second while it records.
//
// The seconds are counted from the moment the first samples reach the file, not from the request
// nor from the recorder's report that it records: the device and the sound server take one to two
// seconds to deliver, and counting earlier made the shown time run that far ahead of the file. A cancelled
// recording, and an unfinished one replaced by a second start, is removed once the recorder has stopped
// writing it (finalisation is asynchronous; a file removed earlier would be written again). A capture
// chain that delivers no sample within a few seconds is joined by a fresh one (a few times at
// most), each writing a file of its own: the silent chain goes on recording, since on a busy
// machine its samples may only be late, and the first of them to deliver is the recording; the
// others go, their files once they have stopped. A chain whose samples have not reached its file
// by its first second is replaced at once. Three chains are opened ahead; a click on warm chains
// records on all (a warm chain now and then dies as its recorder is linked to it, or its samples
// never reach its file), and the first to deliver into its file is the recording.
// A stop the recorder does not report within a few seconds (on a busy machine its end of stream
// has been seen to go missing, which left the recorder holding its file for good: nothing sent,
// nothing removed, no later recording) is taken as done: the chain is left aside with its input
// released, its file completed from what it holds and then sent or removed as the stop asked.
//
// Threading: main thread only; Qt Multimedia reports its states there.
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <vector>

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;
class QTimer;

class AudioRecorder : public QObject
{
    Q_OBJECT

public:
    explicit AudioRecorder(QObject* aParent = nullptr);
    ~AudioRecorder() override;

    // False when there is no usable input device.
    bool startRecording(const QString& aFolder, int aChatDBID);
    // With aSend for the recording's own chat, recorderStopped follows once the file is complete.
    void stopRecording(int aChatDBID, bool aSend, int aParentSN);
    void cancelRecording();
    // Opens the input ahead of the next recording: the first capture chain, or a fresh one in
    // place of a used one (a chain delivers its first samples only a second or two after it is
    // made, and what is said meanwhile would be lost). While a recording runs or its stop is
    // under way, once that stop is over. The input stays open (three times: the present chain and two
    // spares) until the next recording uses it.
    void prepare();

    // -1 no device, 0 idle, 2 recording, 1 stopped.
    int state();
    // True while the input opened ahead has passed its start-up (WarmChainAgeMs) and waits for a
    // recording: one started now holds what is said from the click on. The spare chains, made just
    // after the present one, must have passed it too: a click between them turning warm records on
    // the present chain alone (a busy machine made a spare that much younger).
    bool inputReady() const;
    QString filePath() const { return mFilePath; }

    // Sets the RIFF and data lengths of a WAV file from its size, as a writer that finished the
    // file would have (one that never did leaves the lengths of its start); false when the file
    // is no RIFF WAVE file with a data chunk.
    static bool completeWaveHeader(const QString& aPath);

signals:
    void timeChanged(int time);
    void recorderStopped(QString filePath, int dbid, int parentSN);
    // A recording stopped for sending held no sound: nothing is sent.
    void recordingDiscarded(int dbid);

public slots:
    void updateTime();

private:
    void onRecorderStateChanged(int aState);
    void onRecordedDurationChanged(qint64 aDuration);
    void beginRecording();
    void recordOnFreshChain();
    // Points the recorder at the file and records.
    void startRecorder();
    // Forgets a start still waiting for its chain; true when there was one.
    bool dropPendingStart();
    void onFirstSamplesOverdue();
    // Keeps the present chain recording aside, as a late chain, and records on a fresh one into
    // a file of its own.
    void joinCaptureChain();
    // Keeps the present chain recording aside, as a late chain (aOverdue: silent past its wait).
    void keepPresentChainLate(bool aOverdue);
    // Records on the warm spare chains too, from the click on (see mSpares).
    void recordOnSpareChains();
    // A late chain delivered before the present one, or into its file while the present one's
    // samples have not reached its own: it becomes the present chain again. The others are retired
    // once its samples are in its file; until then the present one, if it records, stays in
    // reserve as a late chain.
    void onLateChainDelivered(QMediaRecorder* aRecorder, qint64 aDuration);
    // A late chain stopped on its own: it goes, with its file.
    void onLateChainStopped(QMediaRecorder* aRecorder);
    void retireLateChains();
    void connectRecorder();
    // Retires the present chain (see retireCaptureChain) and records on a fresh one, into a file
    // of its own.
    void replaceCaptureChain();
    // A recorder of the chosen input's format, linked into the session with the input.
    QMediaRecorder* makeRecorder(QMediaCaptureSession* aSession, QAudioInput* aInput);
    void buildCaptureChain();
    // Opens the spare chains that are missing.
    void buildSpareChains();
    void renewCaptureChain();
    // Replaces a chain that may still be writing: the old one is stopped and goes, with its
    // file, once it reports that it has stopped (or its stop wait is over).
    void retireCaptureChain(const QString& aAbandonedFile);
    // Stops a chain that is no longer ours and lets it go, with its file, once it has stopped.
    static void retireChain(QMediaRecorder* aRecorder, QMediaCaptureSession* aSession, QAudioInput* aInput,
                            const QString& aAbandonedFile, int aStopWaitMs);
    // Stops the present recorder and waits for its report, at most mStopWaitMs.
    void stopRecorder();
    void onStopOverdue();
    // A chain whose recorder was stopped and never reported it: its input is released and the
    // chain is left aside (deleting a recorder still finishing waits inside the media framework
    // for that end), to go if it reports its stop after all.
    static void setChainAside(QMediaRecorder* aRecorder, QMediaCaptureSession* aSession, QAudioInput* aInput);
    // "Audio_" and the present local time, in the folder of the present recording.
    QString newFilePath() const;
    // Chooses the input and makes the first capture chain, once: at the first recording or the
    // first question for the state, so that the start does not load the platform's media back end.
    void ensureCaptureChain();

    QMediaCaptureSession* mCaptureSession = nullptr;
    QMediaRecorder* mRecorder = nullptr;
    QAudioInput* mAudioInput = nullptr;
    bool mDevicesProbed = false;
    QTimer* mTickTimer;
    // Started with each capture chain, for the first wait times the chain's number; a chain
    // without samples when it fires is joined by a fresh one.
    QTimer* mFirstSamplesTimer;
    static constexpr int FirstSamplesWaitMs = 4000;
    // A chain opened ahead and older than WarmChainAgeMs at the click has (almost always) passed
    // its start-up and delivers at once; on a busy machine such a chain was seen to die as the
    // recorder was linked to it (its input delivered nothing from that moment on). Its first
    // wait is WarmFirstSamplesWaitMs: a fresh chain joins it early, and if it was only late it
    // still records (see joinCaptureChain).
    static constexpr int WarmChainAgeMs = 2500;
    static constexpr int WarmFirstSamplesWaitMs = 1000;
    // Chains opened ahead beside the present one. A warm chain that dies as its recorder is linked
    // to it, or whose samples never reach its file, costs the recording its first second and more
    // (the wait above, then a fresh chain's start-up); with warm chains beside it all record from
    // the click, the first to deliver into its file is the recording and the others go with their
    // files, as late chains do. With one spare, a CI run saw both fail together (one held dead by
    // its test, the spare's file never written); with two, all three must. The input is then open
    // three times while a conversation is shown.
    struct SpareChain
    {
        QMediaRecorder* recorder = nullptr;
        QMediaCaptureSession* session = nullptr;
        QAudioInput* input = nullptr;
        QElapsedTimer age;
    };
    static constexpr std::size_t SpareChains = 2;
    std::vector<SpareChain> mSpares;
    static constexpr int MaxChainRestarts = 3;
    int mChainRestarts = 0;
    // The chains of the present recording that record beside the present one, oldest first: silent
    // past their first wait, warm ones started at the click, or in reserve until the present one's
    // samples reach its file. Each writes a file of its own.
    struct LateChain
    {
        QMediaRecorder* recorder;
        QMediaCaptureSession* session;
        QAudioInput* input;
        QString file;
        // Kept for having been silent past its wait, not for recording beside the spare chain.
        bool overdue;
    };
    std::vector<LateChain> mLateChains;
    std::vector<LateChain>::iterator findLateChain(QMediaRecorder* aRecorder);
    // Takes the late chain of the recorder out of mLateChains; false when it is not one.
    bool takeLateChain(QMediaRecorder* aRecorder, LateChain& aChain);
    // More than a WAV header.
    static bool fileHoldsSamples(const QString& aPath);
    // A capture chain's input starts on its own threads when the chain is made; a recorder linked
    // to it in that moment now and then finds it dead for good (it never delivers a sample). The
    // recorder of a chain younger than this (times the chain's number) waits for the rest.
    static constexpr int WarmUpMs = 300;
    QElapsedTimer mChainAge;
    // Counts the starts, so that a deferred start that a stop, a cancel or another start overtook
    // does nothing.
    quint64 mStartGeneration = 0;
    bool mRecordPending = false;
    // The input chosen with the first capture chain, kept for the capture chains of later recordings.
    QAudioDevice mDevice;
    bool mChainUsed = false;
    // prepare() asked while the present chain was still busy.
    bool mPrepareWhenStopped = false;
    // What the current recording holds so far, as the recorder reports it.
    qint64 mRecordedMs = 0;
    // Since the present chain reported its first samples; its file is checked for them at the first
    // tick FileCheckAfterMs later (the tick timer is coarse: a second's tick may come a little early).
    QElapsedTimer mDeliveringSince;
    static constexpr int FileCheckAfterMs = 900;
    QString mFolder;
    QString mFilePath;
    int mElapsedTicks = 0;
    int mChatDBID = -1;
    int mParentSN = -1;
    bool mSendAfterStop = false;
    int mState = 0;
    // The file of a recording stopped for sending.
    QString mSendPath;
    int mSendChatDBID = -1;
    // A file to remove once the recorder has stopped writing it.
    QString mDiscardPath;
    // A start that waits for the previous recording to stop.
    bool mStartWhenStopped = false;
    // The present recorder was asked to stop and has not reported it yet.
    bool mStopPending = false;
    QTimer* mStopTimer;
    int mStopWaitMs = 10000;
    // Waits of mStopWaitMs made for the present stop (more than one only while the file to be sent
    // held no samples).
    int mOverdueRounds = 0;
    static constexpr int maxOverdueRounds = 6;

    friend class AudioRecorderTestAccess;
};
