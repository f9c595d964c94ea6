#pragma once
// Plays the voice messages of every chat through one media player, so that at most one sounds at
// a time. A message is named by its chat DBID and its tag; the controller remembers per tag
// where playback stood and how long the recording is, so that a message paused for another one
// resumes where it was. The saved positions and durations stay for the controller's lifetime.
// The player and its output are made at the first playback: loading the platform's media back end
// costs a large part of a start, and most sessions play no voice message.
//
// Threading: main thread only; the player's signals arrive there. No locks.
#include <QHash>
#include <QMediaPlayer>
#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaDevices;

class AudioPlaybackController : public QObject
{
    Q_OBJECT

public:
    explicit AudioPlaybackController(QObject* aParent = nullptr);
    ~AudioPlaybackController() override;

    // -1 for an empty tag and for a tag never loaded nor sought.
    int duration(const QString& aTag) const;
    int position(const QString& aTag) const;
    bool isPlaying(const QString& aTag) const;

signals:
    void durationChanged(int aChatDbid, QString aTag, int aDurationMs);
    void positionChanged(int aChatDbid, QString aTag, int aPositionMs);
    void playingChanged(int aChatDbid, QString aTag, bool aIsPlaying);
    void finished(int aChatDbid, QString aTag);

public slots:
    // aStartPosition of 1 ms or more wins over the saved position; aFilePath is a local path.
    bool play(int aChatDbid, QString aTag, QString aFilePath, int aStartPosition);
    bool pause(QString aTag);
    bool pauseChat(int aChatDbid);
    bool seek(QString aTag, int aPosition);
    // Stops the player; the current message and the saved positions stay.
    void stop();

private slots:
    void onPlayerDurationChanged(qint64 aDuration);
    void onPlayerPositionChanged(qint64 aPosition);
    void onPlayerPlaybackStateChanged(QMediaPlayer::PlaybackState aState);
    void onPlayerMediaStatusChanged(QMediaPlayer::MediaStatus aStatus);

private:
    void onAudioOutputsChanged();
    bool messageLoaded() const;
    void savePosition(const QString& aTag, int aPosition);
    void applyPendingSeek();
    // The player, made with its output on first use.
    QMediaPlayer* player();
    // Puts a new player in place of the current one, on the same output: each file plays on a
    // player of its own (the media back end, given a new source on a player that has just
    // played, sometimes ended the new file at once with the old stream's end).
    void replacePlayer();

    QMediaPlayer* mPlayer = nullptr;
    QAudioOutput* mAudioOutput = nullptr;
    QMediaDevices* mMediaDevices = nullptr;
    int mCurrentChatDbid = -1;
    QString mCurrentTag;
    QString mCurrentFilePath;
    QHash<QString, int> mSavedPositions;
    QHash<QString, int> mDurations;
    int mPendingSeek = -1;
    bool mPlayWhenLoaded = false;
    // A seek to repeat once the player runs; -1 for none.
    qint64 mSeekWhenPlaying = -1;
    static constexpr qint64 SeekToleranceMs = 50;
    // How far past its target a freshly started player may report its first position.
    static constexpr qint64 SeekOvershootMs = 1000;
};
