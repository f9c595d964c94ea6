// The user's key file of the data-protection stand-in: its creation, its modes, the files it
// refuses and two processes racing to create it.
#include "dataprotection/DataProtection.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> bytes(const std::string& aText)
{
    return std::vector<unsigned char>(aText.begin(), aText.end());
}

class DataProtectionKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "talvoro-dp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        ::setenv("XDG_CONFIG_HOME", (mRoot / "config").c_str(), 1);
        mSink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
        spdlog::default_logger()->sinks().push_back(mSink);
    }
    void TearDown() override
    {
        std::erase(spdlog::default_logger()->sinks(), mSink);
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }

    fs::path keyFile() const { return mRoot / "config" / "talvoro" / "dataprotection.key"; }
    std::string log() const
    {
        std::string text;
        for (const auto& line : mSink->last_formatted())
            text += line;
        return text;
    }
    static std::string readFile(const fs::path& aPath)
    {
        std::ifstream in(aPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool roundTrips()
    {
        const auto secret = bytes("a sign-in token");
        std::vector<unsigned char> sealed, clear;
        return dataprotection::protect(secret.data(), secret.size(), dataprotection::userLabel, sealed) &&
               dataprotection::unprotect(sealed.data(), sealed.size(), clear) && clear == secret;
    }

    fs::path mRoot;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> mSink;
};

TEST_F(DataProtectionKeyTest, KeyIsMadeOnFirstUseWithPrivateModes)
{
    ::umask(022); // what most sessions run with
    EXPECT_EQ(dataprotection::keyFilePath(), keyFile().string());
    ASSERT_FALSE(fs::exists(keyFile()));
    ASSERT_TRUE(roundTrips());
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(keyFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    ASSERT_EQ(::stat(keyFile().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary file is left behind, and the key stays the same.
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFile().parent_path()), fs::directory_iterator()), 1);
    const std::string key = readFile(keyFile());
    ASSERT_TRUE(roundTrips());
    EXPECT_TRUE(readFile(keyFile()) == key);
}

TEST_F(DataProtectionKeyTest, FallsBackToTheHomeFolder)
{
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    ::setenv("HOME", mRoot.c_str(), 1);
    EXPECT_EQ(dataprotection::keyFilePath(), (mRoot / ".config" / "talvoro" / "dataprotection.key").string());
    EXPECT_TRUE(roundTrips());
    EXPECT_TRUE(fs::exists(mRoot / ".config" / "talvoro" / "dataprotection.key"));
    ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(DataProtectionKeyTest, UnsafeKeyFilesAreRefused)
{
    ASSERT_TRUE(roundTrips());
    const std::string key = readFile(keyFile());
    const fs::path elsewhere = mRoot / "elsewhere.key";
    fs::copy_file(keyFile(), elsewhere);

    struct Case
    {
        const char* what;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a symbolic link",
         [&] {
             fs::remove(keyFile());
             fs::create_symlink(elsewhere, keyFile());
         },
         "is a symbolic link"},
        {"readable by others", [&] { fs::permissions(keyFile(), fs::perms(0644)); },
         "read or written by others"},
        {"writable by the group", [&] { fs::permissions(keyFile(), fs::perms(0620)); },
         "read or written by others"},
        {"a folder",
         [&] {
             fs::remove(keyFile());
             fs::create_directory(keyFile());
             fs::permissions(keyFile(), fs::perms(0700));
         },
         "is not a regular file"},
        {"too short",
         [&] {
             std::ofstream(keyFile(), std::ios::binary | std::ios::trunc) << "short";
             fs::permissions(keyFile(), fs::perms(0600));
         },
         "does not hold a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(keyFile(), ec);
        fs::copy_file(elsewhere, keyFile());
        fs::permissions(keyFile(), fs::perms(0600));
        c.make();
        mSink->last_formatted(); // drain
        const auto secret = bytes("secret");
        std::vector<unsigned char> sealed;
        EXPECT_FALSE(
            dataprotection::protect(secret.data(), secret.size(), dataprotection::userLabel, sealed));
        EXPECT_TRUE(sealed.empty());
        const std::string text = log();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(text.find(key), std::string::npos);
    }
}

TEST_F(DataProtectionKeyTest, KeyFileOfAnotherOwnerIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    ASSERT_TRUE(roundTrips());
    ASSERT_EQ(::chown(keyFile().c_str(), 65534, 65534), 0);
    const auto secret = bytes("secret");
    std::vector<unsigned char> sealed;
    EXPECT_FALSE(dataprotection::protect(secret.data(), secret.size(), dataprotection::userLabel, sealed));
    EXPECT_NE(log().find("is not the user's own"), std::string::npos) << log();
}

TEST_F(DataProtectionKeyTest, ProcessesRacingToCreateTheKeyShareOne)
{
    constexpr int processes = 8;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char go;
            (void)!::read(gate[0], &go, 1); // returns when the parent closes the gate
            const std::string secret = "secret " + std::to_string(i);
            std::vector<unsigned char> sealed;
            const bool ok = dataprotection::protect(reinterpret_cast<const unsigned char*>(secret.data()),
                                                    secret.size(), dataprotection::userLabel, sealed);
            std::ofstream(mRoot / ("sealed." + std::to_string(i)), std::ios::binary)
                .write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every output opens under the one key that is left.
    for (int i = 0; i < processes; ++i) {
        const std::string sealed = readFile(mRoot / ("sealed." + std::to_string(i)));
        std::vector<unsigned char> clear;
        ASSERT_TRUE(dataprotection::unprotect(reinterpret_cast<const unsigned char*>(sealed.data()),
                                              sealed.size(), clear))
            << i;
        EXPECT_EQ(std::string(clear.begin(), clear.end()), "secret " + std::to_string(i));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFile().parent_path()), fs::directory_iterator()), 1);
}

} // namespace
