#pragma once
// The preview picture of a video attachment: the video is played silently up to its first usable
// frame, which is scaled to fit 480 x 480 (a smaller video is scaled up to that box too) and stored as
// "thumb_<file name>.jpg" beside the chat's downloads.
//
// One generation runs per thumbnail path: a second request for a path that is being generated is
// dropped without an answer (its callback is released uncalled); the first answer stands for
// both, and the caller finds the file through thumbnailPath afterwards.
//
// Threading: thumbnailPath may run on any thread. generate runs on a thread with an event loop
// (the main thread), where its player delivers frames and signals. The set of paths being
// generated is process-wide and guarded by one mutex.
#include <QString>

#include <functional>

class QObject;

namespace VideoThumbnailGenerator {

// The existing thumbnail of the video aFileName in the chat's folder, or an empty string.
QString thumbnailPath(int aOwnerDBID, const QString& aOwnerUsername, int aPeerDBID, const QString& aFileName);

// Answers (true, aThumbPath) once the thumbnail exists, (false, empty) on any failure, including
// no usable frame within 5 seconds.
void generate(QObject* aParent, const QString& aVideoPath, const QString& aThumbPath,
              std::function<void(bool aOk, QString aThumbPath)> aCallback);

// How long a generation waits for its first usable frame.
inline constexpr int TimeoutMs = 5000;
// The longest side of a thumbnail.
inline constexpr int MaxSide = 480;

} // namespace VideoThumbnailGenerator
