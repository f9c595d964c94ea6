/*
 * Lends tests a way into a state manager's private members through static functions that hold no
 * state of their own. Some read or replace a single member, while the others change Qt
 * connections, so that a test can cut the replies that would drive a sign-in or attach a transfer
 * service by hand. The caller supplies each object and keeps it alive.
 */
#pragma once
// The state manager's private parts that tests reach: its engine, its voice recorder, the signed-in
// user, the observer of its "not yet" answers, and the connections a sign-in makes.
#include "bridge/KeldEngineInterface.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/AudioRecorder.h"
#include "models/Contact.h"
#include "plugin/StateManagerKeld.h"
#include "services/FileTransfer.h"

#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>

// Private access is granted by class name, so renaming it breaks the access. A source that
// includes this header cannot also define its own class of this name.
class StateManagerKeldTestAccess
{
public:
    // The pointer is lent: the caller must not delete the engine.
    static KeldEngineInterface* engine(StateManagerKeld& aState) { return aState.mEngine; }
    static AudioRecorder* recorder(StateManagerKeld& aState) { return aState.mRecorder; }
    // Only the member is replaced; no signal is emitted here, so nothing connected learns of the
    // new user from this call.
    static void setCurrentUser(StateManagerKeld& aState, std::shared_ptr<Contact> aUser)
    {
        aState.mCurrentUser = std::move(aUser);
    }
    // The observer replaces the previous one and stays in the state manager until replaced, so
    // whatever it captures by reference must live that long.
    static void observe(StateManagerKeld& aState,
                        std::function<void(const char*, const QVariantList&)> aObserver)
    {
        aState.mNotYetObserver = std::move(aObserver);
    }
    static void detachSignIn(StateManagerKeld& aState, DBManager* aWorker)
    {
        // A null slot matches every connection from this signal to the state manager, lambdas with
        // it as context included. Other engine signals stay connected.
        QObject::disconnect(aState.mEngine, &KeldEngineInterface::AuthReplyReceived, &aState, nullptr);
        QObject::disconnect(aState.mEngine, &KeldEngineInterface::DisconnectionErrorReceived, &aState,
                            nullptr);
        // Here the signal is null too, so all of the worker's signals stop reaching the state
        // manager, while connections from it to the worker remain.
        QObject::disconnect(aWorker, nullptr, &aState, nullptr);
    }
    // The connections a successful sign-in makes to a new transfer service.
    static void wireTransfer(StateManagerKeld& aState, ModelManager* aModels, FileTransfer* aTransfer)
    {
        StateManagerKeld* s = &aState;
        QObject::connect(aTransfer, &FileTransfer::uploadStarted, s,
                         &StateManagerKeld::onFileTransferUploadStarted);
        QObject::connect(aTransfer, &FileTransfer::uploadProgressed, s,
                         &StateManagerKeld::onFileTransferUploadProgressed);
        QObject::connect(aTransfer, &FileTransfer::uploadFinished, s,
                         &StateManagerKeld::onFileTransferUploadFinished);
        QObject::connect(aTransfer, &FileTransfer::uploadErrorOccurred, s,
                         &StateManagerKeld::onFileTransferUploadErrorOccurred);
        QObject::connect(aTransfer, &FileTransfer::downloadStarted, s,
                         &StateManagerKeld::onFileTransferDownloadStarted);
        QObject::connect(aTransfer, &FileTransfer::downloadProgressed, s,
                         &StateManagerKeld::onFileTransferDownloadProgressed);
        QObject::connect(aTransfer, &FileTransfer::downloadFinished, s,
                         &StateManagerKeld::onFileTransferDownloadFinished);
        QObject::connect(aTransfer, &FileTransfer::downloadErrorOccurred, s,
                         &StateManagerKeld::onFileTransferDownloadErrorOccurred);
        // Connected after the state manager's slots, so with direct connections the state manager
        // handles a shared signal first. The model manager gets no progress signals and no
        // download start.
        QObject::connect(aTransfer, &FileTransfer::uploadStarted, aModels,
                         &ModelManager::onFileTransferUploadStarted);
        QObject::connect(aTransfer, &FileTransfer::uploadFinished, aModels,
                         &ModelManager::onFileTransferUploadFinished);
        QObject::connect(aTransfer, &FileTransfer::uploadErrorOccurred, aModels,
                         &ModelManager::onFileTransferUploadErrorOccurred);
        QObject::connect(aTransfer, &FileTransfer::downloadFinished, aModels,
                         &ModelManager::onFileTransferDownloadFinished);
        QObject::connect(aTransfer, &FileTransfer::downloadErrorOccurred, aModels,
                         &ModelManager::onFileTransferDownloadErrorOccurred);
        // The opposite direction: the model manager's requests go to the service.
        QObject::connect(aModels, &ModelManager::uploadRequested, aTransfer, &FileTransfer::uploadRequested);
        QObject::connect(aModels, &ModelManager::downloadRequested, aTransfer,
                         &FileTransfer::downloadRequested);
    }
};
