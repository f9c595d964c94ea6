/*
 * Gives the key-store tests their fixtures. A test makes a folder that vanishes with its object,
 * builds a request field by field, and has reference() pass it to a child process whose printed
 * lines come back as a map to compare with. RawFile then opens the file under test directly
 * through SQLite, past the key store's own code, so that stored rows and columns can be checked or
 * altered. Failures of the set-up itself are thrown as std::runtime_error, which ends the test
 * instead of giving it an empty answer.
 */
#pragma once
// Helpers of the key-store tests: a private temporary folder, the independent reference
// (keystore_reference.py, run with the system interpreter; credentials go through its standard
// input only) and a raw look into a key-store file.
//
// Secrets are compared with EXPECT_TRUE(a == b), so that a failing test never prints them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace keystore_test {

namespace fs = std::filesystem;

class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string of the test's own and holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "keystore-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TempFolder() { fs::remove_all(FPath); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return FPath; }
    std::string file(const std::string& aName) const { return (FPath / aName).string(); }

private:
    fs::path FPath;
};

// A JSON object of strings, integers and booleans, built by hand (the values are the tests' own).
class Request
{
public:
    explicit Request(const std::string& aOp) { add("op", aOp); }
    // Puts a backslash before each quote and backslash, so the value a"b is sent as "a\"b". Other
    // characters pass unchanged, so a value must not contain control characters, which JSON does
    // not allow inside a string.
    Request& add(const std::string& aName, const std::string& aValue)
    {
        std::string escaped;
        for (char c : aValue) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        return raw(aName, "\"" + escaped + "\"");
    }
    // Needed for string literals: without this overload a const char* would convert to bool rather
    // than to std::string, and the field would be sent as true.
    Request& add(const std::string& aName, const char* aValue) { return add(aName, std::string(aValue)); }
    Request& add(const std::string& aName, int aValue) { return raw(aName, std::to_string(aValue)); }
    Request& add(const std::string& aName, bool aValue) { return raw(aName, aValue ? "true" : "false"); }
    // The value goes in as it stands and must already be valid JSON; the other overloads end here.
    // A name added twice appears twice in the text.
    Request& raw(const std::string& aName, const std::string& aJson)
    {
        FFields.push_back("\"" + aName + "\": " + aJson);
        return *this;
    }
    std::string text() const
    {
        std::string out = "{";
        for (std::size_t i = 0; i < FFields.size(); ++i)
            out += (i ? ", " : "") + FFields[i];
        return out + "}";
    }

private:
    std::vector<std::string> FFields;
};

// Runs the reference with one request; the answer's "name=value" lines as a map.
inline std::map<std::string, std::string> reference(const Request& aRequest)
{
    const char* python = KEYSTORE_TEST_PYTHON;
    const char* script = KEYSTORE_TEST_REFERENCE;
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard input and output become the two pipes; standard error stays shared,
        // so the script's own message reaches the test log.
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        execl(python, python, script, static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the parent's copied stdio buffers and exit
        // handlers alone, and the status 127 makes the parent throw below.
        _exit(127);
    }
    // The parent gives up its copies of the child's ends. While it still held the write end of
    // fromChild, the read loop would never see the end of the output.
    close(toChild[0]);
    close(fromChild[1]);
    const std::string input = aRequest.text();
    if (write(toChild[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("writing to the reference failed");
    // Closing the pipe is what tells the script that the request is complete.
    close(toChild[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fromChild[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    close(fromChild[0]);
    int status = 0;
    // The child is waited for after its output has been drained; waiting first could block both
    // sides once the pipe is full.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the reference failed (its error is on standard error)");
    std::map<std::string, std::string> answer;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        // Splits at the first equals sign, so "a=b=c" gives the name a and the value b=c. Lines
        // without one are skipped, and a repeated name keeps its last value.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            answer[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return answer;
}

// A read-only look at a key-store file with the plain sqlite3 interface.
class RawFile
{
public:
    explicit RawFile(const std::string& aPath)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error here instead of a new, empty
        // database.
        if (sqlite3_open_v2(aPath.c_str(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + aPath);
    }
    ~RawFile() { sqlite3_close_v2(FDb); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // Every row of a query, each column as text ("NULL" for null).
    std::vector<std::vector<std::string>> rows(const std::string& aSql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(FDb, aSql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(FDb));
        std::vector<std::vector<std::string>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // The length comes from SQLite, so text with an embedded zero byte is kept whole.
                // A stored text "NULL" looks the same as a null.
                row.push_back(text
                                  ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))
                                  : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }
    // The first column of the first row; "<no row>" keeps an empty result apart from an empty
    // text.
    std::string value(const std::string& aSql)
    {
        const auto all = rows(aSql);
        return all.empty() || all[0].empty() ? std::string("<no row>") : all[0][0];
    }
    void exec(const std::string& aSql)
    {
        if (sqlite3_exec(FDb, aSql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("exec failed: ") + sqlite3_errmsg(FDb));
    }

private:
    sqlite3* FDb = nullptr;
};

// Column 1 of table_info is the column's name. An unknown table yields no rows and therefore an
// empty list; the table name is pasted into the statement, so it must be valid SQL as given.
inline std::vector<std::string> columnsOf(RawFile& aFile, const std::string& aTable)
{
    std::vector<std::string> names;
    for (const auto& row : aFile.rows("PRAGMA table_info(" + aTable + ")"))
        names.push_back(row[1]);
    return names;
}

} // namespace keystore_test
