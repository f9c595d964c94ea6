#pragma once
// The context object "mediaBench" of the views' QML tests: picture files for the picture and
// video rows, written into a folder of the run's own. Small pictures go through Qt's writers;
// the ones that test the reader's limits (an EXIF orientation, a large blank PNG, a PNG of
// nothing but its header, a cut file) are written byte by byte from their formats, so that no
// large picture is ever held in memory to make them.
//
// Threading: GUI thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QTemporaryDir>

class MediaBench : public QObject
{
    Q_OBJECT

public:
    explicit MediaBench(QObject* aParent = nullptr);

    // A aWidth x aHeight picture, a JPEG when its name ends in "jpg" or "jpeg", else a PNG
    // (whatever the name says): four coloured quarters with a white frame; its path, empty when
    // it cannot be written.
    Q_INVOKABLE QString picture(const QString& aName, int aWidth, int aHeight);
    // A JPEG stored aWidth x aHeight whose EXIF block says to turn it by aOrientation (1 to 8);
    // stored with its left half red and its right half blue.
    Q_INVOKABLE QString orientedJpeg(const QString& aName, int aWidth, int aHeight, int aOrientation);
    // A whole PNG of aWidth x aHeight transparent RGBA pixels, streamed row by row.
    Q_INVOKABLE QString blankPng(const QString& aName, int aWidth, int aHeight);
    // A PNG of only its signature, a header chunk for aWidth x aHeight RGBA and its end chunk.
    Q_INVOKABLE QString pngHeader(const QString& aName, int aWidth, int aHeight);
    // The first aBytes of the file aSource, under aName.
    Q_INVOKABLE QString truncated(const QString& aName, const QString& aSource, int aBytes);
    // An SVG drawing aWidth x aHeight: a filled circle.
    Q_INVOKABLE QString svg(const QString& aName, int aWidth, int aHeight);
    // A WAV recording of aMilliseconds: 16 kHz mono 16-bit PCM, a quiet 400 Hz tone.
    Q_INVOKABLE QString wav(const QString& aName, int aMilliseconds);
    // A test-pattern video of aWidth x aHeight and aSeconds, H.264 in MP4, made by the ffmpeg
    // CLI; its path, empty when it cannot be made.
    Q_INVOKABLE QString video(const QString& aName, int aWidth, int aHeight, double aSeconds);
    // The size of the file aPath in bytes, -1 when there is none.
    Q_INVOKABLE qint64 sizeOf(const QString& aPath) const;
    // Removes the file aPath (any path); false when it cannot.
    Q_INVOKABLE bool removeFile(const QString& aPath);
    // Copies the file aSource over aTarget (any path); false when it cannot.
    Q_INVOKABLE bool copyOver(const QString& aSource, const QString& aTarget);
    // The file URL of aPath, as the message model gives it.
    Q_INVOKABLE QString urlOf(const QString& aPath) const;

    // The voice messages (Audio_*.wav, by name) in the media folder of the chat aChat of the
    // signed-in user aOwner (login aLogin), as full paths.
    Q_INVOKABLE QStringList recordings(int aOwner, const QString& aLogin, int aChat) const;
    // What ffprobe reads of a media file: {format, duration (seconds)}; empty when it cannot.
    Q_INVOKABLE QVariantMap probe(const QString& aPath) const;

private:
    QString pathOf(const QString& aName) const;

    QTemporaryDir mFolder;
};
