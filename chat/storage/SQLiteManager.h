#pragma once
// The key-store file: a small plain SQLite file (no cipher; every secret in it is already a sealed
// value written as hexadecimal text) with the tables t_db_info and t_keys.
//
// One SQLiteManager lives for one key-store login: the constructor opens the file and creates or
// upgrades its schema, the methods run one statement each, the destructor closes the connection.
// Every failure is a zevException. Not thread-safe; the key store uses it from one thread.
#include "storage/KeyStoreCrypto.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One t_keys row in memory. The salt text is only the hexadecimal salt; the two levels recorded
// beside it in the file are split off into passwordLevel and tokenLevel.
struct KeyRecord
{
    std::string salt;
    std::string check;
    std::string noncedb;
    std::string dbpwd;
    std::string noncepub;
    std::string keypub;
    std::string noncepri;
    std::string keypri;
    std::string noncecert;
    std::string cert;
    std::string tcheck;
    std::string noncee_key;
    std::string e_key;
    std::string noncete_key;
    std::string te_key;
    std::uint8_t passwordLevel = 0;
    std::uint8_t tokenLevel = 0;
    std::int32_t row_ver = 0;
};

class SQLiteManager
{
public:
    explicit SQLiteManager(const std::string& aPath);
    virtual ~SQLiteManager();
    SQLiteManager(const SQLiteManager&) = delete;
    SQLiteManager& operator=(const SQLiteManager&) = delete;

    bool hasInfoTable();
    bool isEmpty();
    void CreateInfo(int aVersion);
    void UpdateInfo(int aVersion);
    int GetVersion();
    bool FindUser(const std::string& aServer, const std::string& aUsername, KeyRecord& aRecord);
    void FindUser(std::vector<KeyRecord>& aRecords);
    void CreateUser(const std::string& aServer, const std::string& aUsername, const KeyRecord& aRecord);
    void UpdateUser(const std::string& aServer, const std::string& aUsername, const KeyRecord& aRecord);

    const std::string& path() const { return FPath; }

private:
    void checkResult(int aCode, const std::string& aContext);
    void exec(const std::string& aSql, const std::string& aContext);
    void createInfoTable();
    void createKeysTable();
    void upgradeToVersion1();
    int countQuery(const char* aSql, const std::string& aMethod, const std::string& aMethodInText);
    void versionStatement(const char* aSql, int aVersion, const std::string& aMethod);
    void writeUser(const std::string& aSql, const std::string& aMethod, const std::string& aServer,
                   const std::string& aUsername, const KeyRecord& aRecord);
    void bindText(sqlite3_stmt* aStmt, const char* aName, const std::string& aValue,
                  const std::string& aMethod);
    void bindInt(sqlite3_stmt* aStmt, const char* aName, int aValue, const std::string& aMethod);
    void finalizeAndRethrow(sqlite3_stmt* aStmt, const std::string& aMethod, const std::string& aFinalizeText,
                            const zevException& aError);

    sqlite3* FDb = nullptr;
    std::string FPath;
};

// Splits a text at white space into its non-empty words.
std::vector<std::string> splitWords(const std::string& aText);
