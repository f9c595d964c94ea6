// Opening an existing chat database through the key store with the password, as the worker does
// at every sign-in, beside one bare Argon2id derivation at the password level (4 passes over
// 256 MiB) in the same run. The open is dominated by key derivation: one login derives the slot
// key once, opening the slot proves the password, and the database key comes from the same login.
#include "storage/TSQLite_ChatDB.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kServer = "keld.example:5222";
const std::string kUser = "alice";
const std::string kPassword = "correct horse battery staple";

class Folder
{
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "keystore-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() { fs::remove_all(path_); }
    std::string base() const { return (path_ / "user.sqlite").string(); }

private:
    fs::path path_;
};

void BM_OpenThroughKeyStore(benchmark::State& state)
{
    Folder folder;
    {
        // The first open makes the key-store record and the chat file.
        TSQLite_ChatDB db;
        if (db.openWithKeyStore(folder.base(), kServer, kUser, kPassword, false, "", false, true) != 0)
            throw std::runtime_error("first open failed");
    }
    for (auto _ : state) {
        TSQLite_ChatDB db;
        const int code =
            db.openWithKeyStore(folder.base(), kServer, kUser, kPassword, false, "", false, true);
        if (code != 0 || !db.isReady())
            throw std::runtime_error("open failed");
        db.closeDB();
    }
}

void BM_BareArgon2idPasswordLevel(benchmark::State& state)
{
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init failed");
    unsigned char salt[crypto_pwhash_SALTBYTES];
    randombytes_buf(salt, sizeof salt);
    unsigned char key[32];
    for (auto _ : state) {
        if (crypto_pwhash(key, sizeof key, kPassword.data(), kPassword.size(), salt, 4, 268435456u,
                          crypto_pwhash_ALG_ARGON2ID13) != 0)
            throw std::runtime_error("crypto_pwhash failed");
        benchmark::DoNotOptimize(key);
    }
}

// Each iteration takes seconds: the default minimum time gives one per repetition.
BENCHMARK(BM_OpenThroughKeyStore)->Name("keystore_open_existing:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareArgon2idPasswordLevel)
    ->Name("keystore_open_existing:reference")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
