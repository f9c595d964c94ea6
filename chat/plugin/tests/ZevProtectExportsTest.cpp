// The two protection exports as the host and other modules reach them: through dlopen and dlsym
// of the built plug-in library, under a key file of the test's own.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ProtectCall = int (*)(const unsigned char*, uint32_t, unsigned char*, uint32_t*);
using Bytes = std::vector<unsigned char>;

// Copies the characters only, with no terminating zero, so bytes("x") is one byte long.
Bytes bytes(const std::string& aText)
{
    return Bytes(aText.begin(), aText.end());
}

// Each test gets a temporary root of its own, and the key file lives in a folder under it that
// XDG_CONFIG_HOME selects. The library and its two entry points are loaded once for the suite and
// shared through the static members.
class ZevProtectExports : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves every undefined function at load, so a missing dependency fails here
        // with a message from dlerror rather than in the middle of a test.
        sLibrary = ::dlopen(CHAT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // A failure here leaves both function pointers null, which the checks in SetUp then report
        // for each test before anything is called through them.
        ASSERT_NE(sLibrary, nullptr) << ::dlerror();
        sEncrypt = reinterpret_cast<ProtectCall>(::dlsym(sLibrary, "zev_protect_encrypt"));
        sDecrypt = reinterpret_cast<ProtectCall>(::dlsym(sLibrary, "zev_protect_decrypt"));
    }

    void SetUp() override
    {
        ASSERT_NE(sEncrypt, nullptr) << "zev_protect_encrypt is not exported";
        ASSERT_NE(sDecrypt, nullptr) << "zev_protect_decrypt is not exported";
        std::string pattern = (fs::temp_directory_path() / "talvoro-zev-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and pattern holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        useKeyFolder("first");
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        // The error_code overload does not throw, so a failed removal cannot raise an exception
        // out of the teardown.
        fs::remove_all(mRoot, ec);
    }

    // Switches the key file in use by changing the environment of the running process; the library
    // is not reloaded. The folder need not exist yet. setenv copies the value, so the temporary
    // path may go away.
    void useKeyFolder(const std::string& aName) { ::setenv("XDG_CONFIG_HOME", (mRoot / aName).c_str(), 1); }

    // The two-call protocol; the result code of the second call in aResult.
    static Bytes run(ProtectCall aCall, const Bytes& aInput, int& aResult)
    {
        uint32_t size = 0;
        aResult = aCall(aInput.data(), uint32_t(aInput.size()), nullptr, &size);
        // Only 2, the answer that reports a needed size, leads to the second call. With any other
        // code the result is empty bytes, and the caller has to look at aResult.
        if (aResult != 2)
            return {};
        Bytes out(size);
        aResult = aCall(aInput.data(), uint32_t(aInput.size()), out.data(), &size);
        // The second call stores the length of its data in size, and the buffer is cut or kept to
        // that.
        out.resize(size);
        return out;
    }
    static Bytes protect(const Bytes& aInput)
    {
        int result = -1;
        Bytes out = run(sEncrypt, aInput, result);
        EXPECT_EQ(result, 0);
        return out;
    }
    // The result of unprotecting, with the output length checked unchanged on failure.
    static int unprotect(const Bytes& aInput, Bytes* aClear = nullptr)
    {
        // An arbitrary non-zero start value, so that a write to the length by a failing call shows
        // up.
        uint32_t size = 12345;
        const int first = sDecrypt(aInput.data(), uint32_t(aInput.size()), nullptr, &size);
        if (first == 0) {
            // Empty clear data: nothing to copy, the size 0 fits any buffer.
            EXPECT_EQ(size, 0u);
            if (aClear)
                aClear->clear();
            return first;
        }
        if (first != 2) {
            EXPECT_EQ(size, 12345u) << "the length is left alone on failure";
            return first;
        }
        Bytes clear(size);
        const int second = sDecrypt(aInput.data(), uint32_t(aInput.size()), clear.data(), &size);
        clear.resize(size);
        if (aClear)
            *aClear = clear;
        return second;
    }

    static inline void* sLibrary = nullptr;
    static inline ProtectCall sEncrypt = nullptr;
    static inline ProtectCall sDecrypt = nullptr;
    fs::path mRoot;
};

TEST_F(ZevProtectExports, SizeProtocol)
{
    const Bytes secret = bytes("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    for (ProtectCall call : {sEncrypt, sDecrypt}) {
        const bool encrypting = call == sEncrypt;
        SCOPED_TRACE(encrypting ? "encrypt" : "decrypt");
        const Bytes input = encrypting ? secret : protect(secret);
        // Encryption has no fixed expected output, because the result differs from call to call;
        // only the decrypted bytes are compared further down.
        const Bytes expected = encrypting ? Bytes() : secret;

        uint32_t size = 0;
        ASSERT_EQ(call(input.data(), uint32_t(input.size()), nullptr, &size), 2);
        ASSERT_GT(size, 0u);

        // One byte short: nothing copied, the size needed reported.
        Bytes small(size - 1, 0xA5);
        // For the 64-byte secret on the decrypt pass, 63 is offered: the call must return 2, set
        // the length to 64 and leave all 63 filler bytes as they were.
        uint32_t smallSize = size - 1;
        EXPECT_EQ(call(input.data(), uint32_t(input.size()), small.data(), &smallSize), 2);
        EXPECT_EQ(smallSize, size);
        EXPECT_EQ(small, Bytes(size - 1, 0xA5));

        Bytes exact(size);
        uint32_t exactSize = size;
        EXPECT_EQ(call(input.data(), uint32_t(input.size()), exact.data(), &exactSize), 0);
        EXPECT_EQ(exactSize, size);
        if (!encrypting) {
            EXPECT_EQ(exact, expected);
        }

        // Room to spare: the size is the data's.
        Bytes large(size + 10);
        // On the decrypt pass 74 bytes are offered and the length must come back as 64.
        uint32_t largeSize = size + 10;
        EXPECT_EQ(call(input.data(), uint32_t(input.size()), large.data(), &largeSize), 0);
        EXPECT_EQ(largeSize, size);

        EXPECT_EQ(call(input.data(), uint32_t(input.size()), exact.data(), nullptr), 1);
        // A null input with a non-zero length is an error, even though the output buffer and its
        // size would do.
        EXPECT_EQ(call(nullptr, 5, exact.data(), &exactSize), 1);
    }
}

TEST_F(ZevProtectExports, OutputIsLabelledAndOpensToTheInput)
{
    // The fixed seed gives the same binary input on every run.
    std::mt19937 random(7);
    Bytes binary(4096);
    for (auto& b : binary)
        b = static_cast<unsigned char>(random());
    const Bytes inputs[] = {Bytes(), bytes("x"), bytes("a sign-in token of the server"), binary};
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        const Bytes sealed = protect(input);
        ASSERT_FALSE(sealed.empty());
        EXPECT_NE(sealed, input);
        // The header as the format fixes it: magic, version, the label's length and the label.
        const std::string label = "zev_user_dpl";
        // Four bytes of magic, one of version, one of label length and the 12 of the label make
        // 18; the output must be longer, as the protected data follows.
        ASSERT_GT(sealed.size(), 6 + label.size());
        EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 4), "TLDP");
        EXPECT_EQ(sealed[4], 1);
        EXPECT_EQ(sealed[5], label.size());
        EXPECT_EQ(std::string(sealed.begin() + 6, sealed.begin() + 6 + long(label.size())), label);
        // An empty input is found in any sequence and a single byte can turn up by chance, so the
        // search is made only for the longer inputs.
        if (input.size() > 4) {
            EXPECT_EQ(std::search(sealed.begin(), sealed.end(), input.begin(), input.end()), sealed.end())
                << "the clear bytes do not appear in the output";
        }
        Bytes clear;
        EXPECT_EQ(unprotect(sealed, &clear), 0);
        EXPECT_EQ(clear, input);
        EXPECT_NE(protect(input), sealed) << "each protection has a nonce of its own";
    }
}

TEST_F(ZevProtectExports, ForeignDataIsRefused)
{
    const Bytes sealed = protect(bytes("the chat database key"));
    std::mt19937 random(11);
    // One of the sizes equals that of a genuine output, so a length check alone would not be
    // enough to refuse the noise.
    for (std::size_t size : {std::size_t(1), std::size_t(16), sealed.size(), std::size_t(300)}) {
        Bytes noise(size);
        for (auto& b : noise)
            b = static_cast<unsigned char>(random());
        EXPECT_EQ(unprotect(noise), 1) << "random bytes of " << size;
    }
    EXPECT_EQ(unprotect(Bytes()), 1);
    // Every proper prefix is tried, from nothing up to one byte short of the whole.
    for (std::size_t size = 0; size < sealed.size(); ++size)
        EXPECT_EQ(unprotect(Bytes(sealed.begin(), sealed.begin() + long(size))), 1)
            << "truncated to " << size;
    // The flip goes through the header as well as the data behind it, so a change to the magic,
    // version or label must be refused too.
    for (std::size_t at = 0; at < sealed.size(); ++at) {
        Bytes tampered = sealed;
        tampered[at] ^= 0x01;
        EXPECT_EQ(unprotect(tampered), 1) << "one bit changed at " << at;
    }
    Bytes extended = sealed;
    extended.push_back(0);
    EXPECT_EQ(unprotect(extended), 1);

    // Made under another user's key file.
    useKeyFolder("second");
    EXPECT_EQ(unprotect(sealed), 1);
    const Bytes other = protect(bytes("the chat database key"));
    useKeyFolder("first");
    EXPECT_EQ(unprotect(other), 1);
    // The untouched original still opens under its first key, which shows that the refusals came
    // from the changed data or the other key.
    EXPECT_EQ(unprotect(sealed), 0);
}

TEST_F(ZevProtectExports, UnusableKeyFileFails)
{
    const Bytes sealed = protect(bytes("secret"));
    const fs::path key = mRoot / "first" / "talvoro" / "dataprotection.key";
    // The fixture never writes this file; it exists because protecting the secret created it.
    ASSERT_TRUE(fs::exists(key));
    // Only the permissions change, to readable by group and others; the key bytes stay the same,
    // yet both directions must now fail.
    fs::permissions(key, fs::perms(0644));
    const Bytes input = bytes("secret");
    uint32_t size = 77;
    EXPECT_EQ(sEncrypt(input.data(), uint32_t(input.size()), nullptr, &size), 1);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(unprotect(sealed), 1);
}

} // namespace
