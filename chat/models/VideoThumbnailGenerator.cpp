/*
 * Makes a JPEG preview of a video by playing it until a frame can be converted, and looks up
 * previews already made. A request first claims its thumbnail path in a shared set, then hands
 * over to player, sink and timer signals. Whichever signal finishes first gives the answer,
 * releases the claim and schedules the player for deletion.
 */
#include "models/VideoThumbnailGenerator.h"

#include "models/ZevUtility.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

namespace VideoThumbnailGenerator {

namespace {

QMutex& inFlightMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hold inFlightMutex for as long as the returned set is used.
QSet<QString>& inFlight()
{
    static QSet<QString> paths;
    return paths;
}

void leaveInFlight(const QString& aThumbPath)
{
    QMutexLocker lock(&inFlightMutex());
    inFlight().remove(aThumbPath);
}

} // namespace

QString thumbnailPath(int aOwnerDBID, const QString& aOwnerUsername, int aPeerDBID, const QString& aFileName)
{
    // The suffix follows the full name, so clip.mp4 and clip.mov ask for different thumbnails.
    const QString path = ZevUtility::getThumbnailPath(aOwnerDBID, aPeerDBID, aOwnerUsername,
                                                      aFileName + QStringLiteral(".jpg"), true);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}

void generate(QObject* aParent, const QString& aVideoPath, const QString& aThumbPath,
              std::function<void(bool aOk, QString aThumbPath)> aCallback)
{
    if (aVideoPath.isEmpty() || aThumbPath.isEmpty()) {
        aCallback(false, QString());
        return;
    }
    // Early answers like this one reach the callback before generate returns.
    if (QFileInfo::exists(aThumbPath)) {
        aCallback(true, aThumbPath);
        return;
    }
    {
        // Test and insert share one lock, so two threads cannot both claim a path. The scope ends
        // here because leaveInFlight takes the same non-recursive mutex.
        QMutexLocker lock(&inFlightMutex());
        if (inFlight().contains(aThumbPath))
            return;
        inFlight().insert(aThumbPath);
    }
    const QFileInfo video(aVideoPath);
    if (!video.exists() || !video.isFile()) {
        leaveInFlight(aThumbPath);
        aCallback(false, QString());
        return;
    }
    if (!QDir().mkpath(QFileInfo(aThumbPath).absolutePath())) {
        leaveInFlight(aThumbPath);
        aCallback(false, QString());
        return;
    }

    auto* player = new QMediaPlayer(aParent);
    auto* sink = new QVideoSink(player);
    auto* timer = new QTimer(player);
    timer->setSingleShot(true);
    // No audio output is attached, which keeps playback silent.
    player->setVideoOutput(sink);

    // Shared by the copies of complete held in the three connections, so only the first outcome
    // counts.
    auto done = std::make_shared<bool>(false);
    auto complete = [done, player, aThumbPath, callback = std::move(aCallback)](bool aOk) {
        if (*done)
            return;
        *done = true;
        // Released before the callback runs, so the callback may request the same path again.
        leaveInFlight(aThumbPath);
        callback(aOk, aOk ? aThumbPath : QString());
        // Deletion is deferred because this runs inside a signal of the player or its children.
        player->deleteLater();
    };

    QObject::connect(timer, &QTimer::timeout, player, [complete]() { complete(false); });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                     [complete](QMediaPlayer::Error, const QString&) { complete(false); });
    QObject::connect(sink, &QVideoSink::videoFrameChanged, player,
                     [complete, done, player, aThumbPath](const QVideoFrame& aFrame) {
                         if (*done)
                             return;
                         if (QFileInfo::exists(aThumbPath)) {
                             player->stop();
                             complete(true);
                             return;
                         }
                         // An unusable frame is no failure; a later one may do, until the timer
                         // fires.
                         if (!aFrame.isValid())
                             return;
                         const QImage image = aFrame.toImage();
                         if (image.isNull())
                             return;
                         // For example, 1920 x 1080 becomes 480 x 270.
                         const QImage scaled =
                             image.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                         const bool saved = scaled.save(aThumbPath, "JPG");
                         player->stop();
                         complete(saved);
                     });

    // Started before loading, so the limit covers opening the file too.
    timer->start(TimeoutMs);
    player->setSource(QUrl::fromLocalFile(video.absoluteFilePath()));
    player->play();
}

} // namespace VideoThumbnailGenerator
