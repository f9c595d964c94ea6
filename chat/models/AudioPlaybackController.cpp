/*
 * Starts, pauses and seeks voice messages on a media player and passes the player's reports on as
 * signals that name the current message. play() picks the start position, makes the message
 * current and sets the file; if the file is still loading, onPlayerMediaStatusChanged() completes
 * the start. The player's reports name no message, so the slots label them with mCurrentTag and
 * mCurrentChatDbid, and the outgoing message has to be saved and reported before these two change.
 * A start position goes through mPendingSeek, then mSeekWhenPlaying, which is checked against the
 * first position reported while playing.
 */
#include "models/AudioPlaybackController.h"

#include "models/AudioUtility.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QUrl>

#include <utility>

AudioPlaybackController::AudioPlaybackController(QObject* aParent) : QObject(aParent) {}

AudioPlaybackController::~AudioPlaybackController()
{
    if (mPlayer && mPlayer->playbackState() == QMediaPlayer::PlayingState)
        mPlayer->stop();
}

QMediaPlayer* AudioPlaybackController::player()
{
    if (mPlayer)
        return mPlayer;
    mPlayer = new QMediaPlayer(this);
    // The output and the device watcher outlive a replaced player, so audioOutputsChanged is
    // connected once, while the player's own signals are connected anew for each player.
    if (!mAudioOutput) {
        mAudioOutput = new QAudioOutput(this);
        mMediaDevices = new QMediaDevices(this);
        mAudioOutput->setVolume(1.0F);
        connect(mMediaDevices, &QMediaDevices::audioOutputsChanged, this,
                &AudioPlaybackController::onAudioOutputsChanged);
    }
    mPlayer->setAudioOutput(mAudioOutput);
    onAudioOutputsChanged();
    connect(mPlayer, &QMediaPlayer::durationChanged, this, &AudioPlaybackController::onPlayerDurationChanged);
    connect(mPlayer, &QMediaPlayer::positionChanged, this, &AudioPlaybackController::onPlayerPositionChanged);
    connect(mPlayer, &QMediaPlayer::playbackStateChanged, this,
            &AudioPlaybackController::onPlayerPlaybackStateChanged);
    connect(mPlayer, &QMediaPlayer::mediaStatusChanged, this,
            &AudioPlaybackController::onPlayerMediaStatusChanged);
    return mPlayer;
}

void AudioPlaybackController::replacePlayer()
{
    // mPlayer is emptied first, or player() below would return the old one.
    if (QMediaPlayer* old = std::exchange(mPlayer, nullptr)) {
        // The old player's last reports would name the new message.
        disconnect(old, nullptr, this, nullptr);
        old->stop();
        old->setAudioOutput(nullptr);
        // Deletion waits for the event loop, since play() may be called by a listener while the
        // old player is still emitting.
        old->deleteLater();
    }
    player();
}

void AudioPlaybackController::onAudioOutputsChanged()
{
    const QAudioDevice device = AudioUtility::getOutputAudioDevice();
    if (!device.isNull())
        mAudioOutput->setDevice(device);
}

bool AudioPlaybackController::messageLoaded() const
{
    // Tells whether a message was ever made current, not whether its file is loaded: play()
    // refuses an empty tag and nothing clears mCurrentTag.
    return !mCurrentTag.isEmpty();
}

void AudioPlaybackController::savePosition(const QString& aTag, int aPosition)
{
    // A player that has just been (re)loaded reports 0; that must not erase where the message
    // was paused.
    if (aPosition <= 0 && mSavedPositions.contains(aTag))
        return;
    // With 4200 saved, a report of 0 leaves 4200. Callers that mean 0, such as seek(), insert into
    // mSavedPositions directly.
    mSavedPositions.insert(aTag, aPosition);
}

void AudioPlaybackController::applyPendingSeek()
{
    if (mPendingSeek < 0 || !mPlayer)
        return;
    if (mPlayer->position() != mPendingSeek)
        mPlayer->setPosition(mPendingSeek);
    // The GStreamer pipeline drops a seek made before it reports its first position while
    // playing; the seek is made again then.
    if (mPlayer->playbackState() != QMediaPlayer::PlayingState)
        mSeekWhenPlaying = mPendingSeek;
    // Cleared so that the seek is made once: a BufferedMedia report after LoadedMedia finds
    // nothing pending and does not throw playback back.
    mPendingSeek = -1;
}

bool AudioPlaybackController::play(int aChatDbid, QString aTag, QString aFilePath, int aStartPosition)
{
    if (aTag.isEmpty() || aFilePath.isEmpty())
        return false;
    player();
    mPlayWhenLoaded = false;

    // With 4200 saved, a start position of 1500 gives 1500 and one of 0 gives 4200. To restart a
    // paused message from its beginning, seek to 0 first.
    int start = 0;
    if (aStartPosition >= 1)
        start = aStartPosition;
    else if (mSavedPositions.value(aTag, 0) > 0)
        start = mSavedPositions.value(aTag);

    if (aTag != mCurrentTag || aChatDbid != mCurrentChatDbid) {
        if (messageLoaded() && mCurrentChatDbid >= 1 && mPlayer->mediaStatus() != QMediaPlayer::InvalidMedia)
            savePosition(mCurrentTag, static_cast<int>(mPlayer->position()));
        if (messageLoaded())
            emit playingChanged(mCurrentChatDbid, mCurrentTag, false);
        mCurrentTag = aTag;
        mCurrentChatDbid = aChatDbid;
    }

    // Set before setSource(), whose status report may already apply it.
    mPendingSeek = start;
    if (aFilePath != mCurrentFilePath) {
        if (!mPlayer->source().isEmpty())
            replacePlayer();
        // A local path, never a guess: "a.wav" read as user input would become a web address.
        mPlayer->setSource(QUrl::fromLocalFile(aFilePath));
        mCurrentFilePath = aFilePath;
        // A load that ended within setSource() reported while mPlayWhenLoaded was still false, so
        // playback has to start below instead of waiting for another report.
        const QMediaPlayer::MediaStatus status = mPlayer->mediaStatus();
        if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia) {
            mPlayWhenLoaded = true;
            // True means the request was accepted; the file can still fail to load.
            return true;
        }
    }
    applyPendingSeek();
    mPlayer->play();
    return true;
}

bool AudioPlaybackController::pause(QString aTag)
{
    if (aTag.isEmpty() || aTag != mCurrentTag)
        return false;
    mSeekWhenPlaying = -1;
    // Cancels a start still waiting for its file, which would otherwise sound after the pause.
    mPlayWhenLoaded = false;
    if (!mPlayer)
        return true;
    mSavedPositions.insert(aTag, static_cast<int>(mPlayer->position()));
    if (mPlayer->playbackState() == QMediaPlayer::PlayingState)
        mPlayer->pause();
    return true;
}

bool AudioPlaybackController::pauseChat(int aChatDbid)
{
    // Before the first play() the current chat is -1, so the number alone could match.
    if (aChatDbid != mCurrentChatDbid || !messageLoaded())
        return false;
    return pause(mCurrentTag);
}

bool AudioPlaybackController::seek(QString aTag, int aPosition)
{
    if (aTag.isEmpty() || aPosition < 0)
        return false;
    // For a message that is not current this is the whole seek: play() later starts from the
    // stored position.
    mSavedPositions.insert(aTag, aPosition);
    if (aTag == mCurrentTag && mPlayer) {
        mSeekWhenPlaying = -1;
        mPlayer->setPosition(aPosition);
    }
    return true;
}

void AudioPlaybackController::stop()
{
    // mCurrentFilePath stays, so the next play() of the same file does not set the source again.
    mPlayWhenLoaded = false;
    if (mPlayer)
        mPlayer->stop();
}

int AudioPlaybackController::duration(const QString& aTag) const
{
    if (aTag.isEmpty())
        return -1;
    if (aTag == mCurrentTag && mPlayer)
        return static_cast<int>(mPlayer->duration());
    return mDurations.value(aTag, -1);
}

int AudioPlaybackController::position(const QString& aTag) const
{
    if (aTag.isEmpty())
        return -1;
    // The player's live position may differ from the saved one, which ignores a report of 0.
    if (aTag == mCurrentTag && mPlayer)
        return static_cast<int>(mPlayer->position());
    return mSavedPositions.value(aTag, -1);
}

bool AudioPlaybackController::isPlaying(const QString& aTag) const
{
    return !aTag.isEmpty() && aTag == mCurrentTag && mPlayer &&
           mPlayer->playbackState() == QMediaPlayer::PlayingState;
}

void AudioPlaybackController::onPlayerDurationChanged(qint64 aDuration)
{
    if (!messageLoaded())
        return;
    mDurations.insert(mCurrentTag, static_cast<int>(aDuration));
    emit durationChanged(mCurrentChatDbid, mCurrentTag, static_cast<int>(aDuration));
}

void AudioPlaybackController::onPlayerPositionChanged(qint64 aPosition)
{
    if (!messageLoaded())
        return;
    // For a target of 4200, a first report of 40 (below 4150) or 9000 (above 5200) repeats the
    // seek, while 4230 is accepted. A target of 0 is checked too, against the upper limit.
    if (mSeekWhenPlaying >= 0 && aPosition > 0 && mPlayer->playbackState() == QMediaPlayer::PlayingState) {
        const qint64 target = mSeekWhenPlaying;
        // Cleared before setPosition(), so the seek is repeated once at most and its own report
        // passes through.
        mSeekWhenPlaying = -1;
        // A dropped seek shows as playback from before the target (the start) or from far
        // beyond it (where the last message ended); anything else is the seek being honoured.
        if (aPosition < target - SeekToleranceMs || aPosition > target + SeekOvershootMs) {
            // This position is the one the dropped seek left; the seek's own report follows.
            mPlayer->setPosition(target);
            return;
        }
    }
    if (mPlayer->mediaStatus() != QMediaPlayer::InvalidMedia)
        savePosition(mCurrentTag, static_cast<int>(aPosition));
    emit positionChanged(mCurrentChatDbid, mCurrentTag, static_cast<int>(aPosition));
}

void AudioPlaybackController::onPlayerPlaybackStateChanged(QMediaPlayer::PlaybackState aState)
{
    if (!messageLoaded())
        return;
    emit playingChanged(mCurrentChatDbid, mCurrentTag, aState == QMediaPlayer::PlayingState);
}

void AudioPlaybackController::onPlayerMediaStatusChanged(QMediaPlayer::MediaStatus aStatus)
{
    if (!messageLoaded())
        return;
    if (aStatus == QMediaPlayer::LoadedMedia || aStatus == QMediaPlayer::BufferedMedia) {
        // The seek comes before play(), so that playback does not begin at the start of the file.
        applyPendingSeek();
        if (mPlayWhenLoaded) {
            mPlayWhenLoaded = false;
            mPlayer->play();
        }
    } else if (aStatus == QMediaPlayer::EndOfMedia) {
        // The next play() then begins anew. savePosition() would refuse this 0 and keep the last
        // position near the end.
        if (mPlayer->duration() > 0)
            mSavedPositions.insert(mCurrentTag, 0);
        emit finished(mCurrentChatDbid, mCurrentTag);
        emit playingChanged(mCurrentChatDbid, mCurrentTag, false);
    }
}
