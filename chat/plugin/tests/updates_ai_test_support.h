#pragma once
// The in-app updates and the writing aids in one test process: a private home under umask 022,
// the host's application object, the real database worker on its thread and the real model
// manager, the real state manager over a recording update client, and the writing aids over a
// recording prompt layer (the network services are stand-ins here).
#include "RecordingPromptLayer.h"
#include "RecordingUpdater.h"
#include "plugin_test_support.h"

#include "host/TlApplication.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "plugin/OpenAIRepository.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/UpdaterRepository.h"

#include <QList>
#include <QThread>

#include <memory>
#include <sys/stat.h>

class StateManagerKeldTestAccess
{
public:
    static void setVerifier(StateManagerKeld& aState,
                            std::shared_ptr<const codesign::PackageVerifier> aVerifier)
    {
        aState.mPackageVerifier = std::move(aVerifier);
    }
    // Downloads an earlier case asked for and never ended.
    static void forgetDownloads(StateManagerKeld& aState) { aState.mPackageDownloads.clear(); }
    static std::shared_ptr<const codesign::PackageVerifier> verifier(StateManagerKeld& aState)
    {
        return aState.mPackageVerifier;
    }
    static void setLauncher(StateManagerKeld& aState, StateManagerKeld::PackageLauncher aLauncher)
    {
        aState.mPackageLauncher = std::move(aLauncher);
    }
};

// The main window's chat, as opening a chat leaves it.
class ModelManagerTestAccess
{
public:
    static void setMainWindowChat(ModelManager& aModels, int aDBID)
    {
        if (aDBID < 0) {
            aModels.mainWindowChatContact.reset();
            return;
        }
        aModels.mainWindowChatContact = std::make_shared<Contact>();
        aModels.mainWindowChatContact->setDBID(aDBID);
    }
};

namespace updatestest {

using ::RecordingPromptLayer;
using ::RecordingUpdater;

class Environment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        // What the client writes must be private whatever the umask.
        ::umask(022);
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        QCoreApplication::setApplicationVersion(QStringLiteral("4.1.0"));
        const QString base = home() + QStringLiteral("/database");
        ASSERT_TRUE(QDir().mkpath(base));
        thread = std::make_unique<QThread>();
        worker = new DBManager(std::make_shared<SecUtility>(),
                               (base + QStringLiteral("/user.sqlite")).toStdString());
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);

        UpdaterRepositoryFactory::install([this](QObject* aParent) {
            updater = new RecordingUpdater(aParent);
            return updater;
        });
        OpenAIRepositoryFactory::install(
            [this](const QString& aToken, const QString& aEndpoint, QObject* aParent) {
                promptLayer = new RecordingPromptLayer(aToken, aEndpoint, aParent);
                return promptLayer;
            });
        StateManagerKeld::init(worker);
    }
    void TearDown() override
    {
        thread->quit();
        thread->wait();
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }

    std::unique_ptr<QThread> thread;
    DBManager* worker = nullptr;
    RecordingUpdater* updater = nullptr;
    // The layer of the last manager made.
    RecordingPromptLayer* promptLayer = nullptr;
};

inline Environment* const environment =
    static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

inline StateManagerKeld& state()
{
    return *StateManagerKeld::getInstance();
}

} // namespace updatestest
