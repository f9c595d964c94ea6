// Attachments end to end: a sign-in at the KELD test server whose reply names the web peer's
// storage role makes the real transfer service; a file sent in the chat goes up in signed chunks
// and is announced with the storage server's identifier, and a file message received from the
// server comes down, is renamed by the model manager and becomes available. Real engine over
// loopback TLS, real database worker and model manager, real files.
#include "plugin_test_support.h"
#include "shell_test_certificates.h"

#include "KeldDirectory.h"
#include "KeldServer.h"
#include "WebPeer.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "host/TlApplication.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/MessageList.h"
#include "models/ZevUtility.h"
#include "plugin/SecUtility.h"
#include "plugin/StateManagerKeld.h"
#include "services/StorageFileTransfer.h"
#include "services/StorageRequestSigner.h"
#include "storage/TSQLite_Record.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLockFile>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

class StateManagerKeldTestAccess
{
public:
    static FileTransfer* transfer(StateManagerKeld& aState) { return aState.mFileTransfer.data(); }
};

namespace {

const std::string StorageSecret = "end-to-end-storage-secret";

bool waitUntil(const std::function<bool()>& aDone, int aTimeoutMs = 60000)
{
    QDeadlineTimer deadline(aTimeoutMs);
    while (!aDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return aDone();
}

QByteArray sha256(const QByteArray& aBytes)
{
    return QCryptographicHash::hash(aBytes, QCryptographicHash::Sha256).toHex();
}

std::string fixture(const char* aPath)
{
    std::ifstream in(aPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the key file again under AES-256-CBC with aPassphrase, as a deployment ships the client
// key, whole and then renamed into place. The file may be clear or already under aPassphrase (a
// folder kept from an earlier run).
bool encipherKey(const std::string& aFile, const std::string& aPassphrase)
{
    BIO* in = BIO_new_file(aFile.c_str(), "r");
    EVP_PKEY* key =
        in ? PEM_read_bio_PrivateKey(in, nullptr, nullptr, const_cast<char*>(aPassphrase.c_str())) : nullptr;
    BIO_free(in);
    if (!key)
        return false;
    const std::string partial = aFile + "." + std::to_string(QCoreApplication::applicationPid()) + ".part";
    BIO* out = BIO_new_file(partial.c_str(), "w");
    const bool written = out && PEM_write_bio_PKCS8PrivateKey(out, key, EVP_aes_256_cbc(), aPassphrase.data(),
                                                              int(aPassphrase.size()), nullptr, nullptr) == 1;
    BIO_free(out);
    EVP_PKEY_free(key);
    return written &&
           QFile::setPermissions(QString::fromStdString(partial),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           std::rename(partial.c_str(), aFile.c_str()) == 0;
}

class EndToEndEnvironment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        const keldpeer::PeerOptions tls = shelltest::sharedCertificates();
        const std::string folder = shelltest::certificateFolder().toStdString();
        // The client key enciphered under the deployment's transport passphrase, which both the
        // KELD connection and the storage requests must use (this program's certificate folder
        // is its own).
        PasswordMechanism::Initialise();
        ASSERT_FALSE(PasswordMechanism::transportKeyPassphrase().empty());
        {
            // The cases of this program run in processes of their own, side by side: the same
            // lock as the installation of the set.
            QLockFile lock(QString::fromStdString(folder + "/.install.lock"));
            ASSERT_TRUE(lock.lock());
            ASSERT_TRUE(encipherKey(folder + "/client_key.pem", PasswordMechanism::transportKeyPassphrase()));
        }

        webpeer::Options storage;
        storage.certificateFile = folder + "/server_cert.pem";
        storage.keyFile = folder + "/server_key.pem";
        storage.clientCaFile = folder + "/ca_cert.pem";
        storage.storageFolder = home().toStdString();
        storage.keyPrefix = StorageRequestSigner::keyPrefix();
        storage.secret = StorageSecret;
        storage.basePath = "st";
        web = std::make_unique<webpeer::WebPeer>(storage);

        const std::string address = "https://127.0.0.1:" + std::to_string(web->httpsPort()) + "/st";
        directory = keldserver::KeldDirectory::fromText(fixture(KELDSERVER_DIRECTORY) + "storage " + address +
                                                        " " + StorageSecret + " 0 128 4\n");
        server = std::make_unique<keldserver::KeldServer>(tls);
        directory.serve(*server);
        qputenv("TALVORO_KELD_PORTS", QByteArray::number(server->plainPort()) + ',' +
                                          QByteArray::number(server->tunnelPort()) + ',' +
                                          QByteArray::number(server->tlsPort()));

        ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/database")));
        thread = std::make_unique<QThread>();
        worker = new DBManager(std::make_shared<SecUtility>(),
                               (home() + QStringLiteral("/database/user.sqlite")).toStdString());
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        StateManagerKeld::init(worker);
    }
    void TearDown() override
    {
        if (server)
            server->stop();
        if (thread) {
            thread->quit();
            thread->wait();
        }
        server.reset();
        web.reset();
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }

    keldserver::KeldDirectory directory;
    std::unique_ptr<keldserver::KeldServer> server;
    std::unique_ptr<webpeer::WebPeer> web;
    std::unique_ptr<QThread> thread;
    DBManager* worker = nullptr;
};

EndToEndEnvironment* const environment =
    static_cast<EndToEndEnvironment*>(::testing::AddGlobalTestEnvironment(new EndToEndEnvironment));

// The file states and progress values one message row shows, in order.
struct RowWatch
{
    QList<int> states;
    QList<double> progress;

    void watch(MessageList* aList, const QString& aTag)
    {
        QObject::connect(
            aList, &QAbstractItemModel::dataChanged, aList,
            [this, aTag](const QModelIndex& aFrom, const QModelIndex& aTo, const QList<int>& aRoles) {
                for (int row = aFrom.row(); row <= aTo.row(); ++row) {
                    const QModelIndex index = aFrom.sibling(row, 0);
                    if (index.data(MessageList::TagRole).toString() != aTag)
                        continue;
                    if (aRoles.contains(MessageList::FileStateRole))
                        states.append(index.data(MessageList::FileStateRole).toInt());
                    if (aRoles.contains(MessageList::TransferProgressRole))
                        progress.append(index.data(MessageList::TransferProgressRole).toDouble());
                }
            });
    }
};

// Signs alice in at the test server, hands the model manager the contact bob and the stored chats
// as the synchronisation will, and waits for the transfer service the sign-in makes.
QPointer<FileTransfer> signInWithBob(bool& aConnected)
{
    StateManagerKeld& state = *StateManagerKeld::getInstance();
    ModelManager* models = ModelManager::getInstance();
    QObject::connect(&state, &StateManagerKeld::connectionStatus, &state,
                     [&aConnected](bool aUp) { aConnected = aUp; });
    state.login(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("alice-pw"), QString());
    if (!waitUntil([&] { return aConnected && StateManagerKeldTestAccess::transfer(state) != nullptr; }))
        return {};
    QPointer<FileTransfer> transfer = StateManagerKeldTestAccess::transfer(state);

    // The contacts and the stored chats reach the model manager by the synchronisation after the
    // sign-in, which is not part of this build's state manager yet: hand them over as it will.
    auto people = std::make_shared<TKELDAgentPrefPool>();
    auto bob = std::make_shared<TKELDAgentPref>();
    bob->SetDbId(102);
    bob->SetUser("bob");
    bob->SetNameUNI("Bob");
    bob->SetSurnameUNI("Baker");
    people->Add(bob);
    models->updateContacts(people);
    DBManager* worker = environment->worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->onLoadDataFromDB(); }, Qt::QueuedConnection);
    return transfer;
}

// A file message from bob as the server sends it.
std::string fileMessage(int aSN, const std::string& aTag, const QString& aUid, qint64 aSize,
                        const std::string& aName)
{
    TMessageKELD_CHAT incoming;
    incoming.DbId = 102;
    incoming.SrcUser = "bob";
    incoming.RealSrcID = 102;
    incoming.DstID = 101;
    incoming.SN = aSN;
    incoming.Tag = aTag;
    incoming.Kind = 1; // a file, as the wire names it
    incoming.File_uid = aUid.toStdString();
    incoming.File_name = aName;
    incoming.File_nameUNI = aName;
    incoming.File_size = aSize;
    incoming.File_date = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString();
    return incoming.Encode();
}

// The client's transport session and connection at the server, from its last sign-in.
std::pair<std::size_t, std::size_t> lastSignIn(keldserver::KeldServer& aServer)
{
    std::pair<std::size_t, std::size_t> at{0, 0};
    for (const keldserver::KeldMessage& m : aServer.received())
        if (m.code == MSGT_KELD_AUTH_REQ)
            at = {m.session, m.connection};
    return at;
}

TEST(StateManagerKeldTransferEndToEnd, ASignedInUserSendsAndReceivesFilesThroughTheStorageServer)
{
    StateManagerKeld& state = *StateManagerKeld::getInstance();
    ModelManager* models = ModelManager::getInstance();
    keldserver::KeldServer& server = *environment->server;
    bool connected = false;
    QPointer<FileTransfer> transfer = signInWithBob(connected);
    ASSERT_NE(qobject_cast<StorageFileTransfer*>(transfer.data()), nullptr);
    std::vector<std::shared_ptr<TSQLite_Msg>> announcements;
    QObject::connect(models, &ModelManager::sendMessage, models,
                     [&](std::shared_ptr<TSQLite_Msg> aRecord) { announcements.push_back(aRecord); });

    // --- Sending: Uploading, progress rising, then available with the server's identifier ---
    models->openChat(102);
    ASSERT_TRUE(waitUntil([&] { return models->isChatLoaded(102); }));
    MessageList* list = models->messagesForChat(102);
    ASSERT_NE(list, nullptr);
    QString sentTag;
    QString sentUid;
    QObject::connect(transfer, &FileTransfer::uploadStarted, list,
                     [&](UploadIdentifier aId) { sentTag = aId.tag; });
    QObject::connect(transfer, &FileTransfer::uploadFinished, list,
                     [&](QString aUid, UploadIdentifier) { sentUid = aUid; });
    QList<double> percentages;
    QObject::connect(transfer, &FileTransfer::uploadProgressed, list,
                     [&](qlonglong aSent, qlonglong aTotal, UploadIdentifier) {
                         percentages.append(double(aSent) / double(aTotal) * 100.0);
                     });
    RowWatch sent;
    QObject::connect(list, &QAbstractItemModel::rowsInserted, list, [&](const QModelIndex&, int aFirst, int) {
        if (sentTag.isEmpty())
            sent.watch(list, list->index(aFirst, 0).data(MessageList::TagRole).toString());
    });

    QByteArray bytes(9 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 5);
    const QString outside =
        plugintest::ShellEnvironment<Tl::Application>::home() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    QFile source(outside + QStringLiteral("/holiday.bin"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    ASSERT_EQ(source.write(bytes), bytes.size());
    source.close();

    state.uploadFile({source.fileName()}, 102);
    ASSERT_TRUE(waitUntil([&] { return !sentUid.isEmpty() && !announcements.empty(); }));
    EXPECT_EQ(sentUid.size(), 64);
    // The announcement names the identifier the storage server gave.
    EXPECT_EQ(announcements.back()->file_uid, sentUid.toStdString());
    EXPECT_EQ(announcements.back()->tag, sentTag.toStdString());
    ASSERT_FALSE(percentages.isEmpty());
    for (qsizetype i = 1; i < percentages.size(); ++i)
        EXPECT_GT(percentages[i], percentages[i - 1]);
    auto sentRow = list->getMessageByTag(sentTag);
    ASSERT_TRUE(sentRow);
    ASSERT_TRUE(waitUntil([&] { return sentRow->fileState() == Message::Available; }));
    EXPECT_EQ(sentRow->fileUID(), sentUid);
    ASSERT_FALSE(sent.states.isEmpty());
    EXPECT_EQ(sent.states.first(), int(Message::Uploading));
    EXPECT_EQ(sent.states.last(), int(Message::Available));
    int puts = 0;
    for (const auto& r : environment->web->requests())
        puts += r.method == "PUT";
    EXPECT_EQ(puts, 2);

    // --- Receiving: the server brings a file message; it comes down and is renamed ---
    QString receivedTag;
    QObject::connect(transfer, &FileTransfer::downloadFinished, list,
                     [&](QString, DownloadIdentifier aId) { receivedTag = aId.tag; });
    server.pushToSession(lastSignIn(server).first, MSGT_KELD_CHAT,
                         fileMessage(900, "incoming-file-1", sentUid, bytes.size(), "from bob.bin"));

    const QString folder = ZevUtility::getChatFolderPath(101, 102, QStringLiteral("alice"), false);
    ASSERT_TRUE(waitUntil([&] {
        auto row = list->getMessageByTag(QStringLiteral("incoming-file-1"));
        return row && row->fileState() == Message::Available;
    }));
    EXPECT_EQ(receivedTag, QStringLiteral("incoming-file-1"));
    QFile received(folder + QStringLiteral("/from bob.bin"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(sha256(received.readAll()), sha256(bytes));
    // Only the renamed file is left: no identifier-named file, no part.
    EXPECT_FALSE(QFileInfo::exists(folder + '/' + sentUid));
    EXPECT_FALSE(QFileInfo::exists(folder + '/' + sentUid + QStringLiteral(".part")));
}

// A connection loss during transfers: the service made for the lost sign-in goes, and the running
// download and the one queued behind it each end in a final state that can be asked for again;
// no row is left downloading, and the automatic sign-in makes a new service.
TEST(StateManagerKeldTransferEndToEnd, ALossDuringTransfersEndsEveryRowInAFinalState)
{
    ModelManager* models = ModelManager::getInstance();
    keldserver::KeldServer& server = *environment->server;
    bool connected = false;
    QPointer<FileTransfer> transfer = signInWithBob(connected);
    ASSERT_NE(qobject_cast<StorageFileTransfer*>(transfer.data()), nullptr);
    models->openChat(102);
    ASSERT_TRUE(waitUntil([&] { return models->isChatLoaded(102); }));
    MessageList* list = models->messagesForChat(102);
    ASSERT_NE(list, nullptr);

    // The storage server stalls the first chunk of the file: the first download hangs, the
    // second waits behind it.
    const QString uid = QStringLiteral("ab").repeated(32);
    environment->web->route(QStringLiteral("GET"), QStringLiteral("/st/get/101/1/8388608/") + uid,
                            QJsonObject{{"stall", true}, {"body_size", 1000}});
    const auto [session, connection] = lastSignIn(server);
    server.pushToSession(session, MSGT_KELD_CHAT, fileMessage(910, "stalled-1", uid, 1000, "one.bin"));
    server.pushToSession(session, MSGT_KELD_CHAT, fileMessage(911, "stalled-2", uid, 1000, "two.bin"));
    auto stateOf = [&](const char* aTag) {
        auto row = list->getMessageByTag(QString::fromLatin1(aTag));
        return row ? int(row->fileState()) : -1;
    };
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : environment->web->requests())
            if (r.target.find("/st/get/101/1/") != std::string::npos)
                return stateOf("stalled-2") == int(Message::Downloading);
        return false;
    })) << stateOf("stalled-1")
        << " " << stateOf("stalled-2");
    EXPECT_EQ(stateOf("stalled-1"), int(Message::Downloading));

    // The client sees the loss once its transport gives up on the connection.
    server.reset(connection);
    ASSERT_TRUE(waitUntil([&] { return transfer.isNull(); }, 180000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return stateOf("stalled-1") == int(Message::Missing) &&
                   stateOf("stalled-2") == int(Message::Missing);
        },
        60000))
        << stateOf("stalled-1") << " " << stateOf("stalled-2");
    ASSERT_TRUE(waitUntil(
        [&] {
            return connected &&
                   StateManagerKeldTestAccess::transfer(*StateManagerKeld::getInstance()) != nullptr;
        },
        180000));
}

} // namespace
