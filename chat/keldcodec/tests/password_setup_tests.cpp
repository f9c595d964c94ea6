// The mechanism's process-wide state: before set-up, after set-up, provider failure and the
// deployment secrets file. The mechanism never becomes not ready again, so every case needs a
// process of its own; ctest runs each case alone, and a second case in the same process skips.
//
// Secrets are compared with EXPECT_TRUE(a == b) so that a failure never prints them.
#include "keldcodec/password_mechanism.h"

#include "base/Exception.h"

#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Counts the fixture's set-ups in this process. SetUp raises it before doing anything else, so the
// first case sees 1 and runs.
int gCasesInThisProcess = 0;

// Gives a case its own temporary folder and points the environment at it before the mechanism
// looks for a secrets file. Cases then write a file if they need one, run the set-up and probe the
// outcome through IsReady or NotReadyError.
class PasswordSetup : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still does
        // and finds folder_ empty.
        if (++gCasesInThisProcess > 1)
            GTEST_SKIP() << "needs a process of its own (run through ctest)";
        // This must be a writable array, as mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/keld-password-setup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Keep the developer's own secrets file out of the way.
        unsetenv("TALVORO_KELD_SECRETS_FILE");
        // The config folder is not created, so by default no secrets file is found and the
        // built-in secrets apply.
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    }

    void TearDown() override
    {
        // The folder is unset after a skip or a failed mkdtemp, and then there is nothing to
        // remove.
        if (!folder_.empty())
            fs::remove_all(folder_);
    }

    // Call this before the set-up that should read the file, since a set-up after a successful one
    // reads nothing. The default mode is one the set-up accepts.
    fs::path WriteSecretsFile(const std::string& aContent, mode_t aMode = 0600)
    {
        const fs::path path = folder_ / "secrets.conf";
        // The temporary stream closes at the end of this statement, so the content is on file
        // before the mode changes and the mechanism reads it.
        std::ofstream(path, std::ios::binary) << aContent;
        // The mode is set explicitly because the one given at creation depends on the umask.
        chmod(path.c_str(), aMode);
        setenv("TALVORO_KELD_SECRETS_FILE", path.c_str(), 1);
        return path;
    }

    // The text of the not-ready error, empty when the mechanism is ready.
    static std::string NotReadyError()
    {
        std::string out;
        try {
            // The clear text must not be empty: empty text returns normally even before the
            // set-up, and the probe would then report ready.
            PasswordMechanism::EncryptToBase64("probe", "probe", out);
            return std::string();
        } catch (const Exception& e) {
            return e.what();
        }
    }

    // Same probe as NotReadyError, reduced to yes or no; any Exception counts as not ready.
    static bool IsReady()
    {
        std::string out;
        try {
            PasswordMechanism::EncryptToBase64("probe", "probe", out);
            return true;
        } catch (const Exception&) {
            return false;
        }
    }

    fs::path folder_;
};

// Stability pins of the built-in secrets: stored values and peers depend on them never changing.
constexpr char kBuiltInMechanismKeyProbe[] = "732d37aa43120963dbbf5b0f7167fd";
// The secret is pinned by its SHA-1, in upper case as SHA1Hex writes it, so the value itself does
// not appear in the test.
constexpr char kBuiltInTransportPassphraseDigest[] = "E44F2FA03CF199AFB8F4C5A2AD7D4D430382835C";
constexpr char kBuiltInLegacyDatabaseKeyDigest[] = "3DCA96072DC83C00EC96A5C25DC17AD4E7DEABC4";

TEST_F(PasswordSetup, BeforeSetUpEveryCipherEntryPointRefuses)
{
    const char* const notReady = "CRITICAL ERROR: password mechanism not ready: the set-up has not run";
    // Starts non-empty to show that a refused call also clears the output.
    std::string out = "stale";
    try {
        PasswordMechanism::EncryptToBase64("key", "clear", out);
        ADD_FAILURE() << "EncryptToBase64 worked before set-up";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), notReady);
    }
    EXPECT_TRUE(out.empty());

    try {
        (void)PasswordMechanism::EncryptToHex("clear");
        ADD_FAILURE() << "EncryptToHex worked before set-up";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), notReady);
    }
    try {
        (void)PasswordMechanism::Decrypt("00112233");
        ADD_FAILURE() << "Decrypt worked before set-up";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), notReady);
    }

    // Empty input is answered before readiness matters, so these calls return instead of throwing.
    EXPECT_EQ(PasswordMechanism::EncryptToHex(""), "");
    EXPECT_EQ(PasswordMechanism::Decrypt(""), "");
    PasswordMechanism::EncryptToBase64("key", "", out);
    EXPECT_TRUE(out.empty());
    // The two getters don't throw before the set-up; they return empty text, which a caller has to
    // check for.
    EXPECT_TRUE(PasswordMechanism::transportKeyPassphrase().empty());
    EXPECT_TRUE(PasswordMechanism::legacyDatabaseKey().empty());
}

TEST_F(PasswordSetup, InitialiseProvidesTheBuiltInSecretsOnce)
{
    PasswordMechanism::Initialise();
    ASSERT_TRUE(IsReady());

    // The probe text has 15 bytes, less than one block, so the result has 30 hex digits and its
    // first byte is kept: "s" is 0x73, and the pinned value starts with 73.
    const std::string probe = PasswordMechanism::EncryptToHex("stability probe");
    EXPECT_TRUE(probe == kBuiltInMechanismKeyProbe);
    EXPECT_TRUE(PasswordMechanism::Decrypt(probe) == "stability probe");
    EXPECT_EQ(PasswordMechanism::transportKeyPassphrase().size(), 21u);
    EXPECT_EQ(PasswordMechanism::legacyDatabaseKey().size(), 51u);
    EXPECT_TRUE(SHA1Hex(PasswordMechanism::transportKeyPassphrase()) == kBuiltInTransportPassphraseDigest);
    EXPECT_TRUE(SHA1Hex(PasswordMechanism::legacyDatabaseKey()) == kBuiltInLegacyDatabaseKeyDigest);

    std::string out;
    PasswordMechanism::EncryptToBase64("key", "clear", out);
    std::string enciphered;
    PasswordMechanism::EncryptWithKey("key", "clear", enciphered);
    // EncryptToBase64 uses the key text it is given, not the mechanism key; the result is plain
    // Base64 of what EncryptWithKey yields.
    EXPECT_TRUE(out == Base64Encode(enciphered));

    // Later set-ups return at once: no provider loading, no re-read of a secrets file.
    const std::string transport = PasswordMechanism::transportKeyPassphrase();
    const std::string legacy = PasswordMechanism::legacyDatabaseKey();
    // Written after the successful set-up, so the replacement must have no effect.
    WriteSecretsFile("transport_key_passphrase=replaced\n");
    testing::internal::CaptureStderr();
    PasswordMechanism::Initialise();
    PasswordMechanism::Setup((folder_ / "no-provider-here").string());
    // A failed provider load writes to stderr, so silence shows that the unusable path was not
    // tried.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(PasswordMechanism::transportKeyPassphrase() == transport);
    EXPECT_TRUE(PasswordMechanism::legacyDatabaseKey() == legacy);
    EXPECT_TRUE(PasswordMechanism::EncryptToHex("stability probe") == probe);
}

// The secrets are filled by whichever thread needs one first: threads that start together
// after the set-up all read the same values, and those of the secrets file.
TEST_F(PasswordSetup, SecretsFirstReadFromManyThreadsAtOnceAgree)
{
    // The file names one secret; the legacy key and the mechanism key must still come out built
    // in.
    WriteSecretsFile("transport_key_passphrase=from the file\n");
    PasswordMechanism::Initialise();
    ASSERT_TRUE(IsReady());

    constexpr int kThreads = 8;
    // Sized beforehand so that each thread writes its own elements and no vector grows while the
    // threads run.
    std::vector<std::string> transport(kThreads), legacy(kThreads), probes(kThreads);
    // A start gate: each thread lowers the count from 8 and spins until it reaches 0, so that the
    // first reads fall close together.
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while threads run.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            // Every second thread comes through the cipher first.
            if (i % 2 == 0)
                probes[i] = PasswordMechanism::EncryptToHex("stability probe");
            transport[i] = PasswordMechanism::transportKeyPassphrase();
            legacy[i] = PasswordMechanism::legacyDatabaseKey();
            if (i % 2 != 0)
                probes[i] = PasswordMechanism::EncryptToHex("stability probe");
        });
    // Joining comes before the checks, since the results are unsynchronised until the threads have
    // ended.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(transport[i] == "from the file") << "thread " << i;
        EXPECT_TRUE(SHA1Hex(legacy[i]) == kBuiltInLegacyDatabaseKeyDigest) << "thread " << i;
        EXPECT_TRUE(probes[i] == kBuiltInMechanismKeyProbe) << "thread " << i;
    }
}

TEST_F(PasswordSetup, SetProviderPathRecordsThePath)
{
    PasswordMechanism::SetProviderPath("/opt/talvoro/data");
    EXPECT_EQ(PasswordMechanism::providerPath, "/opt/talvoro/data");
    // Handing the recorded path back in must leave it unchanged.
    PasswordMechanism::SetProviderPath(PasswordMechanism::providerPath);
    EXPECT_EQ(PasswordMechanism::providerPath, "/opt/talvoro/data");
    // Recording a path is not a set-up.
    EXPECT_FALSE(IsReady());
}

TEST_F(PasswordSetup, ProviderThatCannotLoadLeavesNotReadyAndALaterSetUpRetries)
{
    testing::internal::CaptureStderr();
    // The folder is not created, so the provider load has to fail.
    PasswordMechanism::Setup((folder_ / "providers").string());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("OSSL_PROVIDER_load failed\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("load_oqs_provider failed. Dumping OpenSSL error queue.\n"), std::string::npos)
        << errors;
    EXPECT_FALSE(IsReady());
    EXPECT_EQ(NotReadyError(), "CRITICAL ERROR: password mechanism not ready: the OpenSSL provider "
                               "oqsprovider could not be loaded from " +
                                   (folder_ / "providers").string());
    EXPECT_TRUE(PasswordMechanism::transportKeyPassphrase().empty());

    // The failure is not final: this set-up runs in full and makes the secrets available.
    PasswordMechanism::Initialise();
    EXPECT_TRUE(IsReady());
    EXPECT_TRUE(SHA1Hex(PasswordMechanism::transportKeyPassphrase()) == kBuiltInTransportPassphraseDigest);
}

TEST_F(PasswordSetup, SecretsFileReplacesTheSecretsItNames)
{
    // Values are taken byte for byte: blanks and "=" inside them belong to the value.
    WriteSecretsFile("# deployment secrets\n"
                     "\n"
                     "mechanism_key=deployment mechanism key\n"
                     "  transport_key_passphrase = pass = phrase \r\n");
    PasswordMechanism::Initialise();
    ASSERT_TRUE(IsReady());

    // The first "=" ends the name, whose surrounding blanks are dropped. The value starts right
    // after it and keeps its blanks on both sides; the line end, including the carriage return, is
    // not part of it.
    EXPECT_TRUE(PasswordMechanism::transportKeyPassphrase() == " pass = phrase ");
    std::string expected;
    PasswordMechanism::EncryptWithKey("deployment mechanism key", "clear text", expected);
    // The mechanism key has no getter in use here, so it is checked through its effect: the same
    // text enciphered under the key text from the file.
    EXPECT_TRUE(PasswordMechanism::EncryptToHex("clear text") == BytesToHex(expected));
    // Not named in the file: the built-in value stays.
    EXPECT_TRUE(SHA1Hex(PasswordMechanism::legacyDatabaseKey()) == kBuiltInLegacyDatabaseKeyDigest);
}

// One secrets file that the set-up must reject. The name becomes the end of the test's name, so it
// has to be unique and made of letters and digits; reason is a piece of the expected message.
struct UnusableFile
{
    const char* name;
    const char* content;
    mode_t mode;
    const char* reason;
};

// GoogleTest finds this overload through the argument's type and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const UnusableFile& aCase, std::ostream* aStream)
{
    *aStream << aCase.name;
}

class PasswordSetupUnusableFile : public PasswordSetup, public testing::WithParamInterface<UnusableFile>
{
};

TEST_P(PasswordSetupUnusableFile, LeavesNotReadyAndNamesTheProblemButNoValue)
{
    const UnusableFile& c = GetParam();
    const fs::path path = WriteSecretsFile(c.content, c.mode);
    testing::internal::CaptureStderr();
    PasswordMechanism::Initialise();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(IsReady());
    EXPECT_TRUE(PasswordMechanism::transportKeyPassphrase().empty());
    EXPECT_NE(errors.find(path.string()), std::string::npos);
    EXPECT_NE(errors.find(c.reason), std::string::npos);
    // Each case's content holds this marker text, so finding it in the report would mean that a
    // value was printed.
    EXPECT_EQ(errors.find("s3cr3t-value"), std::string::npos) << "the report repeats a secret from the file";

    // The error that callers see says the same.
    const std::string error = NotReadyError();
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(
        error.rfind("CRITICAL ERROR: password mechanism not ready: secrets file " + path.string() + ": ", 0),
        0u);
    EXPECT_NE(error.find(c.reason), std::string::npos);
    EXPECT_EQ(error.find("s3cr3t-value"), std::string::npos) << "the error repeats a secret from the file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordSetupUnusableFile,
    testing::Values(
        UnusableFile{"GroupReadable", "mechanism_key=s3cr3t-value\n", 0640, "readable or writable by others"},
        UnusableFile{"OthersReadable", "mechanism_key=s3cr3t-value\n", 0604,
                     "readable or writable by others"},
        UnusableFile{"UnknownName", "mechanism_kye=s3cr3t-value\n", 0600, "line 1 has an unknown name"},
        UnusableFile{"NoEquals", "# ok\ns3cr3t-value\n", 0600, "line 2 is not name=value"},
        UnusableFile{"RepeatedName", "legacy_database_key=a\nlegacy_database_key=s3cr3t-value\n", 0600,
                     "line 2 repeats a name"}),
    [](const testing::TestParamInfo<UnusableFile>& aInfo) { return std::string(aInfo.param.name); });

TEST_F(PasswordSetup, NamedSecretsFileMustExist)
{
    const fs::path path = folder_ / "missing.conf";
    // A file named through the variable is required, unlike the one in the configuration folder,
    // whose absence leaves the built-in secrets in use.
    setenv("TALVORO_KELD_SECRETS_FILE", path.c_str(), 1);
    testing::internal::CaptureStderr();
    PasswordMechanism::Initialise();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(IsReady());
    EXPECT_NE(errors.find(path.string()), std::string::npos) << errors;
    EXPECT_EQ(NotReadyError(), "CRITICAL ERROR: password mechanism not ready: secrets file " + path.string() +
                                   ": No such file or directory");
}

TEST_F(PasswordSetup, SecretsFileInTheUserConfigurationFolderIsUsed)
{
    // WriteSecretsFile is not used because it would set the variable, and this case is about the
    // location used without it.
    const fs::path folder = folder_ / "config" / "talvoro";
    fs::create_directories(folder);
    const fs::path path = folder / "keld-secrets.conf";
    std::ofstream(path, std::ios::binary) << "legacy_database_key=from the config folder\n";
    // With a common umask the new file would be readable by others and rejected.
    chmod(path.c_str(), 0600);
    PasswordMechanism::Initialise();
    ASSERT_TRUE(IsReady());
    EXPECT_TRUE(PasswordMechanism::legacyDatabaseKey() == "from the config folder");
}

TEST_F(PasswordSetup, DigestFailureIsReportedInsteadOfKeyingWithUndefinedBytes)
{
    // An explicitly loaded provider stops OpenSSL from activating its default one, so SHA-1 is
    // then unavailable; the "null" provider offers no algorithms at all.
    OSSL_PROVIDER* nothing = OSSL_PROVIDER_load(nullptr, "null");
    ASSERT_NE(nothing, nullptr);
    std::uint8_t digest[20];
    EXPECT_THROW(SHA1Digest("abc", digest), Exception);
    std::string out;
    // The cipher key comes from SHA-1, so a failed digest must stop the call before any output is
    // written.
    EXPECT_THROW(PasswordMechanism::EncryptWithKey("key", "data", out), Exception);
    EXPECT_TRUE(out.empty());
    OSSL_PROVIDER_unload(nothing);
}

} // namespace
