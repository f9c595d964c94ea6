// The previous client's history on the road a user takes: a generated previous-client folder
// under LOCALAPPDATA, the import offered and run by the state manager with the importer the
// plug-in installs (the secure storage and the unprotect export), then a sign-in of the imported
// user at the KELD test server on loopback TLS; the real database worker opens the imported
// database and the model manager lists the imported chats.
#include "plugin_test_support.h"

#include "HostTestSupport.h"
#include "KeldDirectory.h"
#include "KeldServer.h"
#include "shell_test_certificates.h"

#include "bridge/KeldEngineInterface.h"
#include "host/TlApplication.h"
#include "host/TlEvent.h"
#include "host/TlEventDispatcher.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "migration/WindowsDbMigrator.h"
#include "migration/fixtures/LegacyFolderGenerator.h"
#include "models/ContactChatList.h"
#include "models/ContactList.h"
#include "models/ContactProxyList.h"
#include "models/ZevUtility.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/ZevProtect.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& aState) { return aState.mEngine; }
};

namespace {

using Access = StateManagerKeldTestAccess;

// One server, one host object, one database worker on the plug-in's own database folder, the
// model manager, the state manager and the installed importer, in the plug-in's start-up order.
class ImportEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(home->isValid());
        plugintest::usePrivateHome(home->path());
        qputenv("LOCALAPPDATA", (home->path() + QStringLiteral("/local")).toUtf8());
        static int argc = 1;
        static char name[] = "plugin_legacy_import_sign_in_tests";
        static char* argv[] = {name, nullptr};
        Tl::Application::Options options;
        options.lockFolder = home->filePath(QStringLiteral("locks"));
        options.heartbeatIntervalMs = 100;
        app = std::make_unique<Tl::Application>(argc, argv, options);
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationName(QStringLiteral("Sendaro"));
        directory = keldserver::KeldDirectory::fromFile(KELDSERVER_DIRECTORY);
        server = std::make_unique<keldserver::KeldServer>(shelltest::sharedCertificates());
        directory.serve(*server);
        qputenv("TALVORO_KELD_PORTS", QByteArray::number(server->plainPort()) + ',' +
                                          QByteArray::number(server->tunnelPort()) + ',' +
                                          QByteArray::number(server->tlsPort()));

        installWindowsDbMigrator({[](const std::string& aKey) { return SecUtility().containsSecret(aKey); },
                                  [](const std::string& aKey) { return SecUtility().loadSecret(aKey); },
                                  [](const std::string& aKey, const std::string& aValue) {
                                      return SecUtility().saveSecret(aKey, aValue);
                                  }},
                                 &zev_protect_decrypt);
        thread = std::make_unique<QThread>();
        worker = new DBManager(std::make_shared<SecUtility>());
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        StateManagerKeld::init(worker);

        dispatcher = std::make_unique<Tl::EventDispatcher>();
        for (quint16 type :
             {quint16(Tl::Event::Finished), quint16(Tl::Event::StartFailed), quint16(Tl::Event::RunningConf)})
            dispatcher->registerEventHandler(type, StateManagerKeld::getInstance());
        app->setEventDispatcher(dispatcher.get());
        QString error;
        ASSERT_TRUE(app->startHost(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        DbMigratorFactory::install(nullptr);
        if (server)
            server->stop();
        if (thread) {
            thread->quit();
            thread->wait();
        }
        dispatcher.reset();
        server.reset();
        app.reset();
    }

    std::unique_ptr<QTemporaryDir> home;
    keldserver::KeldDirectory directory;
    std::unique_ptr<keldserver::KeldServer> server;
    std::unique_ptr<Tl::Application> app;
    std::unique_ptr<QThread> thread;
    DBManager* worker = nullptr;
    std::unique_ptr<Tl::EventDispatcher> dispatcher;
};

ImportEnvironment* const environment =
    static_cast<ImportEnvironment*>(::testing::AddGlobalTestEnvironment(new ImportEnvironment));

StateManagerKeld& state()
{
    return *StateManagerKeld::getInstance();
}

std::vector<int> ids(const QAbstractItemModel* aModel)
{
    std::vector<int> out;
    for (int row = 0; aModel && row < aModel->rowCount(); ++row)
        out.push_back(aModel->data(aModel->index(row, 0), ContactList::DBIDRole).toInt());
    return out;
}

TEST(LegacyImportSignIn, TheImportedUserSignsInAtTheServerAndSeesTheImportedChats)
{
    // The previous client's user is the test server's alice (user id 101) on this server.
    legacyfixture::Account account;
    account.server = "127.0.0.1";
    account.systemId = "127.0.0.1";
    account.timeZone = "";
    account.user = "alice";
    account.password = "alice-pw";
    account.ownerDbId = 101;
    legacyfixture::FolderSpec spec;
    spec.messages = 60;
    spec.contacts = 3;
    spec.groups = 1;
    spec.namedSenders = 4;
    spec.unknownSenders = 1;
    spec.attachmentEvery = 10;
    std::string key;
    const std::string folder =
        (environment->home->path() + QStringLiteral("/local/Talvoro/Meetvane")).toStdString();
    ASSERT_NO_THROW(legacyfixture::writeFolder(folder, account, spec, key));

    // Offered while nobody is signed in and no chat database exists; run, it completes and is
    // not offered again.
    ASSERT_TRUE(state().shouldAskUserForMigration());
    QSignalSpy completed(&state(), &StateManagerKeld::dbMigrationCompleted);
    QSignalSpy failed(&state(), &StateManagerKeld::dbMigrationFailed);
    QSignalSpy progress(&state(), &StateManagerKeld::dbMigrationProgressUpdated);
    state().performDBMigration();
    ASSERT_TRUE(waitUntil([&] { return completed.count() + failed.count() > 0; }, 120000));
    ASSERT_EQ(failed.count(), 0) << failed.at(0).at(0).toString().toStdString();
    EXPECT_EQ(completed.count(), 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    EXPECT_FALSE(state().shouldAskUserForMigration());
    EXPECT_TRUE(ZevUtility::databaseFileExists());

    // The sign-in opens the imported database with the password and the stored cipher token.
    QSignalSpy connected(&state(), &StateManagerKeld::connectionStatus);
    state().login(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("alice-pw"),
                  QString());
    ASSERT_TRUE(waitUntil([&] {
        for (const QList<QVariant>& arguments : connected)
            if (arguments.at(0).toBool())
                return true;
        return false;
    }));
    // Each chat by its last message (sn 57 to 60 in the chats' order); the server's contacts
    // without messages have no chat.
    const std::vector<int> expected{legacyfixture::groupDbId(1), legacyfixture::contactDbId(3),
                                    legacyfixture::contactDbId(2), legacyfixture::contactDbId(1)};
    ModelManager& models = *ModelManager::getInstance();
    EXPECT_TRUE(waitUntil([&] { return ids(models.contactChats()) == expected; }, 30000))
        << ::testing::PrintToString(ids(models.contactChats()));
    const QAbstractItemModel* chats = models.contactChats();
    ASSERT_EQ(chats->rowCount(), 4);
    EXPECT_EQ(chats->data(chats->index(1, 0), ContactChatList::LastMessageRole).toString(),
              QStringLiteral("message 59 about the ") + QString::fromStdString(legacyfixture::wordOf(59)));
    // No group sender's placeholder is a contact.
    for (const int id : ids(models.contacts()))
        EXPECT_GT(id, 0);

    state().logout();
    EXPECT_TRUE(waitUntil([] { return !Access::engine(state())->IsConnectionActive(); }));
}

} // namespace
