#pragma once
// The one-time import of the previous desktop client's data: its ini file, its key file and its
// encrypted database, into a new chat database ("user.sqlite4") and key store
// ("user.sqlite4_encrypt") in the plug-in's database folder.
//
// The previous client's files are only read: the database (with its journals) and the key file
// are copied into a private working folder inside the new folder, and the copies are converted
// and opened. The new files are written under temporary names and renamed into place at the end,
// key store first, so that a killed import leaves no chat database behind and is offered again;
// the next run removes what an earlier one left.
//
// Threading: made on the main thread without parent; migrateAll runs on one pool thread and is the
// only caller of everything else; the key store's process-wide state is used from that thread
// while the plug-in has no chat database open.
#include "migration/DbMigrator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// What the previous client's ini file says of its user.
struct UserInfoStruct
{
    std::string userPass;
    std::string userName;
    std::string password;
    std::string serverAddress;
    bool isToken = false;
};

// The plug-in's secure storage as the import needs it.
struct MigrationSecrets
{
    std::function<bool(const std::string& aKey)> contains;
    std::function<std::string(const std::string& aKey)> load;
    std::function<bool(const std::string& aKey, const std::string& aValue)> save;
};

// The platform's unprotect call, with its two-call size protocol (0 done, 1 failed, 2 the size
// needed is in *aOutputLength).
using UnprotectFunction = int (*)(const unsigned char* aInput, uint32_t aInputLength, unsigned char* aOutput,
                                  uint32_t* aOutputLength);

class WindowsDbMigrator : public DbMigrator
{
    Q_OBJECT

public:
    // A server row of the previous database.
    struct ServerInfoStruct
    {
        int32_t id = -1;
        std::string server_name;
        std::string server_tz;
        std::string system_id;
    };

    // An account row: the client's own user on one server.
    struct AccountInfoStruct
    {
        int32_t id = 0;
        int32_t server_id = 0;
        int32_t db_id = 0;
        int32_t department_id = 0;
        std::string username;
        std::string name;
        std::string surname;
        std::string email;
        std::string sigla_h323;
        std::string company;
        std::string company_role;
        std::string department;
        std::string phone_office;
        std::string phone_personal;
        std::string image_uid;
    };

    // A contact or group chat of one account.
    struct ContactInfoStruct
    {
        int32_t id = -1;
        int32_t owner_id = -1;
        int32_t db_id = -1;
        int32_t server_id = -1;
        int32_t department_id = -1;
        int32_t user_group = 0;
        int32_t archived = 0;
        int32_t blocked = 0;
        int32_t eliminated = 1;
        int32_t pref_pf = 0;
        std::string username;
        std::string name;
        std::string surname;
        std::string email;
        std::string sigla_h323;
        std::string company;
        std::string company_role;
        std::string department;
        std::string phone_office;
        std::string phone_personal;
        std::string image_uid;
        std::string time_until_muted;
        std::string draft;
        std::string time_last_active;
        std::string time_touch;
    };

    WindowsDbMigrator(MigrationSecrets aSecrets, UnprotectFunction aUnprotect, QObject* aParent = nullptr);
    ~WindowsDbMigrator() override;

    void migrateAll(std::string from, std::string to) override;

    // The steps, public so that each can be checked on its own.
    int setUserInfo(const std::string& aIniPath);
    int decryptPass();
    std::string getOldDbPassword(const std::string& aKeyFilePath);
    void addCipherToken(const std::string& aKeyStorePath);
    int updateCipherCompatibilityFrom3To4(const std::string& aKey, const std::string& aPath);
    int open(const std::string& aKey, const std::vector<std::string>& aPaths);
    void create_tables_in_transaction();
    int select_DbVerInfo();
    void migrate(int aStep);
    // The message count that the progress is based on, then the four table steps in order, for
    // the previous client's data folder (attachment paths inside its chat folder keep their
    // stored file name).
    void migrateTables(const std::string& aOldDataFolder);
    // What migrateTables does before the first step: the folder and the message count.
    void beginTables(const std::string& aOldDataFolder);
    int getTotalMsgsCount();
    void checkSqlResult(int aCode, sqlite3_stmt* aStatement, const std::string& aLabel);

    static std::string makeKey(int a, int b);
    static void trim(std::string& aText);
    static std::string trimmed(std::string aText);

    const UserInfoStruct& user() const { return *userInfo; }
    // Told of each phase as the import reaches it ("copies", "step 0" to "step 3" inside each
    // step's transaction, "renames"): where the crash tests end the process.
    void setPhaseObserver(std::function<void(const std::string& aPhase)> aObserver)
    {
        mPhaseObserver = std::move(aObserver);
    }
    // The milliseconds the last migrate call logged, for its timing line.
    long long lastStepMilliseconds() const { return mLastStepMilliseconds; }
    int32_t fakeContacts() const { return fakeContactsCount; }
    const std::map<std::string, ContactInfoStruct>& contactsOfOldOwners() const { return contactsByOldOwner; }
    const std::map<std::string, ContactInfoStruct>& contactsOfNames() const { return contactsByName; }
    const std::map<int32_t, AccountInfoStruct>& accountsOfOldIds() const { return accountsById; }

private:
    // The table steps.
    void migrateServer();
    void migrateAccounts();
    void migrateContacts();
    void migrateMsg();
    void insertFakeContact(int32_t aServerId, int32_t aOwnerId, int32_t aUserId, std::string aUsername,
                           std::string aName, std::string aSurname);

    void createNewDb();
    bool oldDatabaseIsWhole();
    void execChecked(const char* aSql, const std::string& aLabel);
    void closeDatabases();
    void wipePassword();

    std::shared_ptr<UserInfoStruct> userInfo;
    std::string oldDataPath;
    sqlite3* oldDb = nullptr;
    sqlite3* newDb = nullptr;
    int32_t nextFakeContactId = -2;
    int32_t totalMsgsCount = 0;
    int32_t migratedMsgsCount = 0;
    int32_t lastProgress = 0;
    int32_t fakeContactsCount = 0;

    std::map<int32_t, ServerInfoStruct> serversById;
    std::map<std::string, ServerInfoStruct> serversBySystemId;
    std::map<int32_t, AccountInfoStruct> accountsById;
    std::map<std::string, AccountInfoStruct> accountsByKey;
    std::map<std::string, ContactInfoStruct> contactsByKey;
    std::map<std::string, ContactInfoStruct> contactsByOldOwner;
    std::map<std::string, ContactInfoStruct> contactsByName;

    MigrationSecrets mSecrets;
    UnprotectFunction mUnprotect = nullptr;
    bool mUnprotectFailed = false;
    long long mLastStepMilliseconds = 0;
    std::function<void(const std::string&)> mPhaseObserver;

    void reached(const std::string& aPhase)
    {
        if (mPhaseObserver)
            mPhaseObserver(aPhase);
    }
};

// Installs the factory that makes this importer for the plug-in's start-up.
void installWindowsDbMigrator(MigrationSecrets aSecrets, UnprotectFunction aUnprotect);
