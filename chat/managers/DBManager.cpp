#include "managers/DBManager.h"

#include "models/ZevUtility.h"
#include "storage/KeyStore.h"
#include "storage/KeyStoreSession.h"
#include "storage/PrivateFiles.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_Exception.h"

#include <QThread>

#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const std::string kTokenKey = "token";
const std::string kCipherTokenKey = "cipher_token";

bool fileExists(const std::string& aPath)
{
    std::error_code error;
    return fs::exists(aPath, error);
}

} // namespace

void registerDBManagerTypes()
{
    qRegisterMetaType<std::string>();
    qRegisterMetaType<std::shared_ptr<TObjectList<TObject*>>>();
    qRegisterMetaType<std::shared_ptr<TStringList>>();
    qRegisterMetaType<std::shared_ptr<TSQLite_Msg>>();
    qRegisterMetaType<std::shared_ptr<TSQLite_Call>>();
    qRegisterMetaType<std::shared_ptr<TSQLite_Contact>>();
    qRegisterMetaType<std::shared_ptr<TKELDAgentPref>>();
    qRegisterMetaType<std::shared_ptr<TKELDAgentPrefPool>>();
    qRegisterMetaType<ChatDbSec::OpenResult>();
}

DBManager::DBManager(std::shared_ptr<SecretStore> aSecrets) : DBManager(std::move(aSecrets), std::string()) {}

DBManager::DBManager(std::shared_ptr<SecretStore> aSecrets, std::string aDatabaseBasePath)
    : QObject(nullptr), chatDB(std::make_unique<TSQLite_ChatDB>()), secrets(std::move(aSecrets)),
      basePath(std::move(aDatabaseBasePath))
{
    registerDBManagerTypes();
}

// Inserts still queued are written first; deleting the chat database object closes the file.
DBManager::~DBManager()
{
    flushPendingInserts();
    completeFirstRecord();
    keyStoreDropPreparedRecord();
}

// --- Lifecycle --------------------------------------------------------------------------------

std::string DBManager::databaseBasePath() const
{
    const std::string base = basePath.empty() ? ZevUtility::getDatabasePath().toStdString() : basePath;
    // The folder of the chat files is the user's alone, whatever the umask it was made under.
    private_files::makeFolder(fs::path(base).parent_path().string());
    return base;
}

bool DBManager::ready()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!chatDB) {
        spdlog::error("DBManager::ready No DB instance!");
        return false;
    }
    if (serverDBID == -1) {
        spdlog::error("DBManager::ready No server DBID!");
        return false;
    }
    if (ownerID == -1) {
        spdlog::error("DBManager::ready No owner id!");
        return false;
    }
    if (ownerUsername.empty()) {
        spdlog::error("DBManager::ready No owner username!");
        return false;
    }
    if (!isOpen) {
        spdlog::error("DBManager::ready DB is not open!");
        return false;
    }
    return true;
}

std::string DBManager::storedCredential() const
{
    if (!secrets)
        return {};
    if (secrets->containsSecret(kCipherTokenKey))
        return secrets->loadSecret(kCipherTokenKey);
    return secrets->loadSecret(kTokenKey);
}

int DBManager::openDBInternally(const std::string& aNewCredential, const std::string& aCurrentCredential,
                                bool aNewIsToken, bool aAllowWrite, bool aCurrentIsToken)
{
    spdlog::debug("DBManager::openDBInternally");
    flushPendingInserts();
    std::lock_guard<std::mutex> lock(dbMutex);
    int code = ChatDbSec::Failure;
    try {
        const int opened =
            chatDB->openWithKeyStore(databaseBasePath(), serverAddress, ownerUsername, aNewCredential,
                                     aNewIsToken, aCurrentCredential, aCurrentIsToken, aAllowWrite);
        code = opened;
        if (opened == ChatDbSec::SchemaUpdateNeeded ||
            opened == ChatDbSec::SchemaUpdateAndFormatUpgradeNeeded)
            code = chatDB->tryUpdateVersion();
        // A failed schema update is not turned into success by the format upgrade that follows.
        if ((opened == ChatDbSec::FormatUpgradeNeeded ||
             opened == ChatDbSec::SchemaUpdateAndFormatUpgradeNeeded) &&
            code != ChatDbSec::Failure)
            code = chatDB->upgradeWithKeyStore() ? ChatDbSec::Opened : ChatDbSec::Failure;
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::openDBInternally TSQLite_Exception: {}", e.what());
        code = ChatDbSec::Failure;
    }
    if (code != ChatDbSec::Opened) {
        // A failed open may keep its connection, and the next attempt would find it "already
        // open". Whatever was open is closed now, so the worker no longer counts itself open.
        try {
            chatDB->closeDB();
        } catch (const TSQLite_Exception& e) {
            spdlog::error("DBManager::openDBInternally Exception: {}", e.what());
        }
        isOpen = false;
    }
    return code;
}

void DBManager::takeServerRow()
{
    if (std::shared_ptr<TSQLite_Server> server = chatDB->select_Server_bySystemID(serverSystemID))
        serverDBID = server->id;
}

void DBManager::onOpen(bool aAllowWrite)
{
    Q_ASSERT(QThread::currentThread() == thread());
    spdlog::debug("DBManager::onOpen");
    const std::string base = databaseBasePath();
    const std::string file = base + "4";
    const bool exists = fileExists(file);
    if (isOpen && exists) {
        spdlog::debug("DBManager::onOpen | db already opened");
        emit openDBResult(true);
        return;
    }
    std::error_code error;
    if (exists && fs::file_size(file, error) == 0 && !error) {
        spdlog::debug("DBManager::onOpen - ERROR: Empty database; restart required.");
        fs::remove(file, error);
        fs::remove(base + "4_encrypt", error);
        emit openDBResult(false);
        return;
    }

    const int code = openDBInternally(storedCredential(), std::string(), true, aAllowWrite);
    spdlog::debug("DBManager::onOpen | open db result code : {}", code);
    // Without permission to create, "opened" can mean that there was nothing to open.
    isOpen = code == ChatDbSec::Opened && fileExists(file);
    if (code == ChatDbSec::Opened) {
        try {
            takeServerRow();
        } catch (const TSQLite_Exception& e) {
            spdlog::error("DBManager::onOpen Exception: {}", e.what());
            emit openDBResult(false);
            return;
        }
    }
    emit openDBResult(code == ChatDbSec::Opened);
}

void DBManager::onLogin(std::string aServerAddr, std::string aUser, std::string aPassword,
                        std::string aOldCredential, bool aOldIsToken)
{
    Q_ASSERT(QThread::currentThread() == thread());
    spdlog::debug("DBManager::onLogin");
    ownerUsername = aUser;
    serverAddress = aServerAddr;
    // A previous password the user typed is a password to the key store, not a token: its slot
    // was made for a password.
    std::string previous = aOldCredential;
    bool previousIsToken = aOldIsToken;
    if (previous.empty() && secrets && secrets->containsSecret(kCipherTokenKey)) {
        previous = secrets->loadSecret(kCipherTokenKey);
        previousIsToken = true;
    }

    const int code = openDBInternally(aPassword, previous, false, false, previousIsToken);
    spdlog::debug("DBManager::onLogin | login result code : {}", code);
    // The first sign-in on this device makes the key store's record once the server has accepted
    // it (onUpdateCredentialsAfterLogin); the password's derivations, nearly all of that record's
    // cost, are worked out meanwhile, beside the sign-in's network exchange. The record waits for
    // the key alone; its verifier is made after the synchronisation (onSyncStatus).
    if (code == ChatDbSec::Opened && !aPassword.empty() && !fileExists(databaseBasePath() + "4") &&
        !fileExists(databaseBasePath() + "4_encrypt"))
        keyStorePrepareFirstRecord(serverAddress, ownerUsername, aPassword);
    if (code == ChatDbSec::Opened) {
        // Nothing is open when there is no database file yet (first sign-in on this device).
        isOpen = fileExists(databaseBasePath() + "4");
        if (isOpen) {
            try {
                takeServerRow();
            } catch (const TSQLite_Exception& e) {
                spdlog::error("DBManager::onLogin_2 Exception: {}", e.what());
            }
        }
    }
    if (ChatDbSec::needsOldPassword(code))
        emit requireOldPassword();
    emit loginResult(static_cast<ChatDbSec::OpenResult>(code));
}

void DBManager::onSyncStatus(bool aRunning)
{
    // A first record is written without its password's verifier, as the sign-in waits for the key
    // alone; the verifier's derivation, which holds up the process's memory mappings while it
    // takes its memory, is made once the synchronisation that completes the sign-in has ended.
    if (!aRunning)
        startFirstRecordVerifier();
}

void DBManager::startFirstRecordVerifier()
{
    keyStoreStartPreparedVerifier(
        [this] { QMetaObject::invokeMethod(this, &DBManager::completeFirstRecord, Qt::QueuedConnection); });
}

void DBManager::completeFirstRecord()
{
    std::lock_guard<std::mutex> lock(dbMutex);
    if (keyStoreCompletePreparedRecord())
        spdlog::debug("DBManager::completeFirstRecord - the key store's record has its verifier");
}

void DBManager::onUpdateCredentialsAfterLogin(std::string aToken)
{
    spdlog::debug("DBManager::onUpdateCredentialsAfterLogin");
    flushPendingInserts();
    {
        std::lock_guard<std::mutex> lock(dbMutex);
        try {
            // The first sign-in on this device makes the key store's record here: it is made for
            // the password with the token's slot already in it, so that the token's re-key below
            // needs no second derivation of the password.
            if (!aToken.empty() && !fileExists(databaseBasePath() + "4_encrypt"))
                chatDB->setCredential(aToken, true);
            const int code = chatDB->changeCredential(true);
            if (!keyStoreAccepted(code))
                spdlog::error("DBManager::onUpdateCredentialsAfterLogin - Key store refused the re-key: {}",
                              code);
        } catch (const TSQLite_Exception& e) {
            spdlog::error("DBManager::onUpdateCredentialsAfterLogin Exception: {}", e.what());
        }
    }
    onSaveNewCredentials(aToken, std::string());
}

void DBManager::onSaveNewCredentials(std::string aToken, std::string aOldToken)
{
    spdlog::debug("DBManager::onSaveNewCredentials");
    flushPendingInserts();
    std::lock_guard<std::mutex> lock(dbMutex);
    if (!aOldToken.empty()) {
        try {
            chatDB->setCredential(aOldToken, true);
        } catch (const TSQLite_Exception& e) {
            spdlog::error("DBManager::onSaveNewCredentials Exception: {}", e.what());
        }
    }
    try {
        chatDB->setNewCredential(aToken, true);
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onSaveNewCredentials Exception: {}", e.what());
    }
    try {
        const int code = chatDB->changeCredential(true);
        if (!keyStoreAccepted(code))
            spdlog::error("DBManager::onSaveNewCredentials - Key store refused the re-key: {}", code);
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onSaveNewCredentials Exception: {}", e.what());
    }
}

void DBManager::onOwnerChanged(int aDBID, std::string aUsername)
{
    spdlog::debug("DBManager::onOwnerChanged");
    ownerID = aDBID;
    ownerUsername = aUsername;
}

void DBManager::onServerChanged(QString aSrvID, QString aSrvAddr, QString aSrvTZ)
{
    flushPendingInserts();
    serverSystemID = aSrvID.toStdString();
    serverAddress = aSrvAddr.toStdString();
    if (!isOpen) {
        spdlog::debug("DBManager::onServerChanged - DB not open yet");
        return;
    }
    std::lock_guard<std::mutex> lock(dbMutex);
    try {
        if (auto server = chatDB->ensure_Server(serverSystemID, serverAddress, aSrvTZ.toStdString()))
            serverDBID = server->id;
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onServerChanged Exception: {}", e.what());
    }
}

void DBManager::onUpdateAccount(std::shared_ptr<TKELDAgentPref> aAccount)
{
    spdlog::debug("DBManager::onUpdateAccount");
    if (!readyForRequest() || !aAccount)
        return;
    std::lock_guard<std::mutex> lock(dbMutex);
    try {
        chatDB->insert_Account(serverDBID, aAccount);
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onUpdateAccount Exception: {}", e.what());
    }
}

void DBManager::onMigrationCleanup()
{
    spdlog::debug("DBManager::onMigrationCleanup");
    if (!readyForRequest())
        return;
    std::lock_guard<std::mutex> lock(dbMutex);
    try {
        chatDB->clean_MediaMsgs(serverDBID, ownerID);
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onMigrationCleanup Exception: {}", e.what());
    }
}

void DBManager::onClose()
{
    Q_ASSERT(QThread::currentThread() == thread());
    spdlog::debug("DBManager::onClose");
    flushPendingInserts();
    // A record made at this sign-in gets the verifier it was written without; a sign-in that
    // ended before its record was made makes none: what was worked out for it goes.
    completeFirstRecord();
    keyStoreDropPreparedRecord();
    isOpen = false;
    std::lock_guard<std::mutex> lock(dbMutex);
    try {
        chatDB->closeDB();
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onClose Exception: {}", e.what());
    }
    ownerID = -1;
    ownerUsername.clear();
    serverDBID = -1;
    serverSystemID.clear();
    serverAddress.clear();
}
