#include "plugin/DependencyFactory.h"

#include "managers/DBManager.h"
#include "managers/DatabaseQueueDrain.h"
#include "models/AudioPlaybackController.h"
#include "plugin/ChatWindowManager.h"
#include "plugin/SecUtility.h"

#include <QDebug>
#include <QQmlEngine>
#include <QThread>

#include <chrono>

namespace {

// How long the quit waits for the database worker to write what was asked of it.
constexpr std::chrono::seconds kDrainLimit{30};

} // namespace

DependencyFactory::DependencyFactory(QObject* aParent) : QObject(aParent)
{
    qDebug() << "DependencyFactory: Creating all managers and components...";
    mChatWindowManager = new ChatWindowManager(this);
    mAudioPlaybackController = new AudioPlaybackController(this);
    mDbThread = new QThread(this);
    // The worker reads the sign-in token and the database key from the secure storage.
    mDbManager = new DBManager(std::make_shared<SecUtility>());
    mDbManager->moveToThread(mDbThread);
    mDrain = new DatabaseQueueDrain(mDbManager);
    connect(mDbThread, &QThread::finished, mDbManager, &QObject::deleteLater);
    mDbThread->start(QThread::InheritPriority);
    mDbThread->setPriority(QThread::HighPriority);
    qDebug() << "DependencyFactory: Initialization complete";
}

DependencyFactory::~DependencyFactory()
{
    qDebug() << "DependencyFactory: Shutting down...";
    if (mDbThread && mDbThread->isRunning()) {
        qDebug() << "DependencyFactory: Stopping thread for DBManager...";
        if (mDrain->finish(mDbThread, kDrainLimit)) {
            qDebug() << "DependencyFactory: Thread stopped";
        } else {
            // A thread object destroyed while it runs ends the process: it and the worker are
            // left to the process's end.
            mDbThread->setParent(nullptr);
            mDrain = nullptr;
        }
    }
    delete mDrain;
    qDebug() << "DependencyFactory: Shutdown complete";
}

void DependencyFactory::setEngine(QQmlEngine* aEngine)
{
    mEngine = aEngine;
    if (mChatWindowManager)
        mChatWindowManager->setEngine(aEngine);
}
