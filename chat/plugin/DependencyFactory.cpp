#include "plugin/DependencyFactory.h"

#include "managers/DBManager.h"
#include "models/AudioPlaybackController.h"
#include "plugin/ChatWindowManager.h"
#include "plugin/SecUtility.h"

#include <QDebug>
#include <QQmlEngine>
#include <QThread>

DependencyFactory::DependencyFactory(QObject* aParent) : QObject(aParent)
{
    qDebug() << "DependencyFactory: Creating all managers and components...";
    mChatWindowManager = new ChatWindowManager(this);
    mAudioPlaybackController = new AudioPlaybackController(this);
    mDbThread = new QThread(this);
    // The worker reads the sign-in token and the database key from the secure storage.
    mDbManager = new DBManager(std::make_shared<SecUtility>());
    mDbManager->moveToThread(mDbThread);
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
        mDbThread->quit();
        mDbThread->wait();
        qDebug() << "DependencyFactory: Thread stopped";
    }
    qDebug() << "DependencyFactory: Shutdown complete";
}

void DependencyFactory::setEngine(QQmlEngine* aEngine)
{
    mEngine = aEngine;
    if (mChatWindowManager)
        mChatWindowManager->setEngine(aEngine);
}
