#pragma once
// What the chat database tests share: a temporary folder of their own, a raw connection that
// opens a file from outside the class (to build fixtures by hand and to check what was written),
// and exception checks.
#include "storage/TSQLite_Exception.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace storage_test {

namespace fs = std::filesystem;

// 64 hexadecimal digits, the form of a key that the key store hands out.
inline const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
inline const std::string kOtherKey = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "chat-storage-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() { fs::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    // The base path that the database worker hands over.
    std::string base() const { return (path_ / "user.sqlite").string(); }

private:
    fs::path path_;
};

inline std::string readBytes(const fs::path& aFile)
{
    std::ifstream in(aFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A connection of its own to a chat file, keyed as the tests say; closes itself.
class RawDb
{
public:
    explicit RawDb(const std::string& aFile)
    {
        if (sqlite3_open(aFile.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("open failed");
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // The raw-key form of a working file.
    RawDb& keyRaw(const std::string& aHexKey, int aCompatibility = 4)
    {
        const std::string text = "x'" + aHexKey + "'";
        key(text, aCompatibility);
        return *this;
    }
    RawDb& key(const std::string& aPassphrase, int aCompatibility)
    {
        if (sqlite3_key(db_, aPassphrase.data(), static_cast<int>(aPassphrase.size())) != SQLITE_OK)
            throw std::runtime_error("key failed");
        exec("PRAGMA cipher_compatibility = " + std::to_string(aCompatibility) + ";");
        return *this;
    }

    void exec(const std::string& aSql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, aSql.c_str(), nullptr, nullptr, &message);
        const std::string error = message ? message : "";
        sqlite3_free(message);
        if (rc != SQLITE_OK)
            throw std::runtime_error("exec failed: " + error);
    }

    // Column 0 of every row, as text ("" for NULL).
    std::vector<std::string> column(const std::string& aSql)
    {
        std::vector<std::string> values;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, aSql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db_));
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            values.emplace_back(text ? text : "");
        }
        sqlite3_finalize(stmt);
        return values;
    }
    std::string value(const std::string& aSql)
    {
        const auto values = column(aSql);
        return values.empty() ? std::string("<no row>") : values.front();
    }

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Runs aAction and returns the message of the TSQLite_Exception it throws ("<none>" otherwise).
inline std::string messageOf(const std::function<void()>& aAction)
{
    try {
        aAction();
    } catch (const TSQLite_Exception& error) {
        return error.what();
    }
    return "<none>";
}

} // namespace storage_test
