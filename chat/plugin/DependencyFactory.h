#pragma once
// Creates and holds what the managers depend on: the separate chat windows' manager, the voice
// message player and the database thread with the database worker living on it. Destroying the
// factory lets the worker take every request queued to it (bounded in time), then ends the
// database thread and waits for it; the worker is deleted on that thread as it finishes.
//
// Threading: created and destroyed on the main thread; the worker is reached only through
// queued signals.
#include <QObject>

class AudioPlaybackController;
class ChatWindowManager;
class DBManager;
class DatabaseQueueDrain;
class QQmlEngine;
class QThread;

class DependencyFactory : public QObject
{
    Q_OBJECT

public:
    explicit DependencyFactory(QObject* aParent = nullptr);
    ~DependencyFactory() override;

    ChatWindowManager* chatWindowManager() const { return mChatWindowManager; }
    AudioPlaybackController* audioPlaybackController() const { return mAudioPlaybackController; }
    DBManager* dbManager() const { return mDbManager; }
    QThread* dbThread() const { return mDbThread; }

    // Also hands the engine to the chat window manager, which makes windows with it.
    void setEngine(QQmlEngine* aEngine);

private:
    QQmlEngine* mEngine = nullptr;
    ChatWindowManager* mChatWindowManager = nullptr;
    AudioPlaybackController* mAudioPlaybackController = nullptr;
    QThread* mDbThread = nullptr;
    DBManager* mDbManager = nullptr;
    DatabaseQueueDrain* mDrain = nullptr;
};
