/*
 * Checks the storage request signer against canonical requests spelled out as literal text. A test
 * signs with a fixed clock, writes the canonical request it expects, and runs that text through a
 * key chain computed here with OpenSSL; the result must equal the signature in the authentication
 * header. The helpers borrow the hex and SHA-256 functions of the code under test, so those are
 * pinned to known digests first. Signing also writes the URL and replaces the last hash through
 * its reference arguments, and the tests follow both, because the next chunk depends on that hash.
 */
#include "services/StorageRequestSigner.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

namespace {

// Builds a time from local calendar fields, since the signer dates requests by the local day. tm
// counts years from 1900 and months from 0, so March 2026 becomes 126 and 2; tm_isdst = -1 lets
// mktime work out daylight saving time for that date.
std::time_t localTime(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The time is captured by value, so the clock stays valid after this function returns.
StorageRequestSigner::Clock fixedClock(std::time_t at)
{
    return [at] { return at; };
}

// The buffer has the 32 bytes of a SHA-256 digest. The key is passed with its length, so zero
// bytes inside it count; that matters because the date key below is raw binary.
std::string hmacHex(const std::string& key, const std::string& data)
{
    unsigned char out[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &length);
    return bytesToHex(out, length);
}

// Turns each pair of digits into one byte: "0fab" gives 0x0f and 0xab. A single digit left over at
// the end is ignored.
std::string hexToBytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The signature of a canonical request written out by hand, computed here from the scheme's key
// chain with OpenSSL directly.
std::string expectedSignature(const std::string& canonical, const std::string& date,
                              const std::string& secret, const std::string& scheme = "ZEV-HMAC-SHA256")
{
    // Four lines are signed: the scheme, the date with a zero time, the bare date, and the hash of
    // the canonical request. The canonical text thus enters only through its digest.
    const std::string toSign =
        scheme + "\n" + date + "T000000Z\n" + date + "\n" + sha256Hex(canonical.data(), canonical.size());
    // The prefixed secret keys an HMAC over the date, and the raw 32 bytes of that result, not
    // their 64 hex digits, key the final HMAC. The scheme takes no part in this key; it affects
    // the signature only through the signed text.
    const std::string dateKey =
        hexToBytes(hmacHex(std::string(StorageRequestSigner::keyPrefix()) + secret, date));
    return hmacHex(dateKey, toSign);
}

// Returns everything after "Signature=", which is 10 characters long, so the signature has to be
// the last entry of the header. Without the entry the result is empty and cannot equal a 64-digit
// signature.
std::string signatureOf(const std::string& authentication)
{
    const auto at = authentication.find("Signature=");
    return at == std::string::npos ? std::string() : authentication.substr(at + 10);
}

// SHA-256 of zero bytes, expected wherever a request is signed with a null payload.
const std::string EmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

} // namespace

// Letter case and leading zeros matter because these strings become part of signed text: "%3A"
// instead of "%3a" would give another signature. The byte 0x0f has to stay two digits, "0f".
TEST(StorageEncodingTest, HexAndPercentUseLowerCaseDigits)
{
    const unsigned char bytes[] = {0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(bytesToHex(bytes, sizeof bytes), "000fabff");
    EXPECT_EQ(percentEncodeByte(0x3a), "%3a");
    EXPECT_EQ(percentEncodeByte(0xfe), "%fe");
    EXPECT_EQ(sha256Hex(nullptr, 0), EmptyHash);
    EXPECT_EQ(sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The percent sign is itself encoded, so encoding twice is visible: "a b" becomes "a%20b" and then
// "a%2520b". The flag affects only the slash. Text is encoded byte by byte, so é yields two
// escapes and € three.
TEST(StorageEncodingTest, UriEncodeKeepsUnreservedAndEncodesEveryOtherByte)
{
    struct Case
    {
        std::string text;
        bool encodeSlash;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"AZaz09-._~", false, "AZaz09-._~"},
        {"a b", false, "a%20b"},
        {"100%", false, "100%25"},
        {"%20", true, "%2520"},
        {"host:8443", true, "host%3a8443"},
        {"/a/b", false, "/a/b"},
        {"/a/b", true, "%2fa%2fb"},
        {"\xc3\xa9\xe2\x82\xac", false, "%c3%a9%e2%82%ac"}, // é€ in UTF-8
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uriEncode(c.text, c.encodeSlash), c.expected) << c.text << " slash=" << c.encodeSlash;
}

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
TEST(StorageEncodingTest, HmacSha256MatchesRfc4231)
{
    // The function tested here is this file's own helper. Once it agrees with published vectors, a
    // mismatch in the signature tests points to the signer or to the canonical text.
    EXPECT_EQ(hmacHex(std::string(20, '\x0b'), "Hi There"),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hmacHex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmacHex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// Noon keeps the date well away from midnight. Members are initialized in declaration order, so
// noon must stay above the signer, whose clock copies it.
class StorageRequestSignerTest : public ::testing::Test
{
protected:
    std::time_t noon = localTime(2026, 3, 15, 12, 0);
    StorageRequestSigner signer{fixedClock(noon)};
};

TEST_F(StorageRequestSignerTest, ChunkTwoOfAnUploadMatchesTheCanonicalRequestWrittenByHand)
{
    const std::string payload(1500, 'x');
    const std::string payloadHash = sha256Hex(payload.data(), payload.size());
    std::string url;
    // Signing overwrites lastHash, so the incoming value is copied before the call; the canonical
    // request needs the old one.
    std::string lastHash = "1111111111111111111111111111111111111111111111111111111111111111";
    const std::string incomingHash = lastHash;
    // The sizes describe a file of one full chunk plus this one: 8388608 + 1500 = 8390108.
    const auto headers =
        signer.signRequest(false, "https://storage.example/st", "put", url, "alice", 7, 12, 2, 1500, 8390108,
                           8388608, "uid-of-chunk-1", "a b.txt", payload.data(), lastHash, "s3cret", false);

    // The file name is encoded once in the URL and once more in the canonical request, so the
    // space is "%20" here and "%2520" below. The base path "/st" is part of the URL but not of the
    // canonical path.
    EXPECT_EQ(url, "https://storage.example/st/put/7/12/2/1500/a%20b.txt");
    // The empty line after the path is the empty query, and the one after the headers ends their
    // list. The headers are sorted by name, and the payload hash appears twice: as a header and as
    // the last line.
    const std::string canonical =
        "PUT\n"
        "/put/7/12/2/1500/a%2520b.txt\n"
        "\n"
        "host:storage.example\n"
        "x-zev-chksize:8388608\n"
        "x-zev-content-sha256:" +
        payloadHash +
        "\n"
        "x-zev-date:20260315T000000Z\n"
        "x-zev-fileuid:uid-of-chunk-1\n"
        "x-zev-lasthash:" +
        incomingHash +
        "\n"
        "x-zev-totsize:8390108\n"
        "\n"
        "host;x-zev-chksize;x-zev-content-sha256;x-zev-date;x-zev-fileuid;x-zev-lasthash;"
        "x-zev-totsize\n" +
        payloadHash;
    const std::string signature = expectedSignature(canonical, "20260315", "s3cret");
    // Comparing the whole map also proves that nothing extra is returned: host is named among the
    // signed headers but is not an entry.
    const std::map<std::string, std::string> expected = {
        {"authentication",
         "ZEV-HMAC-SHA256 Credential=alice/20260315,SignedHeaders=host;x-zev-chksize;"
         "x-zev-content-sha256;x-zev-date;x-zev-fileuid;x-zev-lasthash;x-zev-totsize,Signature=" +
             signature},
        {"x-zev-chksize", "8388608"},
        {"x-zev-content-sha256", payloadHash},
        {"x-zev-date", "20260315T000000Z"},
        {"x-zev-fileuid", "uid-of-chunk-1"},
        {"x-zev-lasthash", incomingHash},
        {"x-zev-totsize", "8390108"},
    };
    EXPECT_EQ(headers, expected);
    // The outgoing value is what chunk 3 would have to carry as its last hash.
    EXPECT_EQ(lastHash, signature);
}

TEST_F(StorageRequestSignerTest, ScriptEndpointCanonicalRequestWrittenByHand)
{
    // A marker that signing must replace.
    std::string url = "unchanged";
    std::string lastHash;
    const auto headers = signer.signRequest(true, "http://127.0.0.1:8443/base", "get", url, "bob", 5, -1, 3,
                                            0, 10, 8388608, "abc", "f", nullptr, lastHash, "k", true);
    // The operation moves into the query parameter p. Its slashes stay plain in the URL but are
    // "%2f" in the canonical query. Unlike the path style, the canonical URI keeps "/base". The
    // argument -1 appears nowhere, because a get does not use it.
    EXPECT_EQ(url, "http://127.0.0.1:8443/base/ServerMain.js?p=/get/5/3/8388608/abc");
    const std::string canonical = "GET\n"
                                  "/base/ServerMain.js\n"
                                  "p=%2fget%2f5%2f3%2f8388608%2fabc\n"
                                  "host:127.0.0.1%3a8443\n"
                                  "x-zev-chksize:8388608\n"
                                  "x-zev-content-sha256:" +
                                  EmptyHash +
                                  "\n"
                                  "x-zev-date:20260315T000000Z\n"
                                  "x-zev-totsize:10\n"
                                  "\n"
                                  "host;x-zev-chksize;x-zev-content-sha256;x-zev-date;x-zev-totsize\n" +
                                  EmptyHash;
    // The last argument, true, selects the dynamic scheme, whose name is also the first line of
    // the signed text, so the expected signature has to be computed with it.
    EXPECT_EQ(signatureOf(headers.at("authentication")),
              expectedSignature(canonical, "20260315", "k", "ZEV-DYN-HMAC-SHA256"));
    // rfind with position 0 tests for a prefix without searching the rest of the string.
    EXPECT_EQ(headers.at("authentication").rfind("ZEV-DYN-HMAC-SHA256 Credential=bob/20260315,", 0), 0u);
}

TEST_F(StorageRequestSignerTest, OperationsPathsMethodsAndChaining)
{
    struct Case
    {
        std::string operation;
        bool iisMode;
        std::string address;
        int chunkNumber;
        std::string fileName;
        std::string url;
        bool chained; // carries the chaining entries and the long signed-header list
    };
    // Only a put of a chunk after the first is chained. The name "Put" counts as a put for
    // chaining but matches no operation for the URL: in path style the URL keeps its old value, in
    // script style p stays empty. The image operations and list leave out the second number, 2,
    // and a get ends with the chunk size 100 and the identifier.
    const std::vector<Case> cases = {
        {"get", false, "https://h", 3, "", "https://h/get/1/3/100/uid", false},
        {"put", false, "https://h", 1, "n", "https://h/put/1/2/1/4/n", false},
        {"put", false, "https://h", 2, "n", "https://h/put/1/2/2/4/n", true},
        {"put", false, "https://h", 2, "dir/a b", "https://h/put/1/2/2/4/dir/a%20b", true},
        {"put2", false, "https://h", 1, "n", "https://h/put2/1/2/1/4/n", false},
        {"putimage", false, "https://h", 1, "n", "https://h/putimage/1/4", false},
        {"putimagegroup", false, "https://h", 1, "n", "https://h/putimagegroup/1/4", false},
        {"getimage", false, "https://h", 5, "n", "https://h/getimage/1/uid", false},
        {"deleteimage", false, "https://h", 1, "n", "https://h/deleteimage/1", false},
        {"deleteimagegroup", false, "https://h", 1, "n", "https://h/deleteimagegroup/1", false},
        {"list", false, "https://h", 1, "n", "https://h/list/1", false},
        {"Put", false, "https://h", 2, "n", "before", true},
        {"Put", true, "https://h", 1, "n", "https://h/ServerMain.js?p=", false},
        {"put", true, "https://h/b", 1, "n", "https://h/b/ServerMain.js?p=/put/1/2/1/4/n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation + " " + c.url);
        // A recognizable start value shows which operations leave the URL alone.
        std::string url = "before";
        std::string lastHash = "previous";
        const auto headers =
            signer.signRequest(c.iisMode, c.address, c.operation, url, "u", 1, 2, c.chunkNumber, 4, 9, 100,
                               "uid", c.fileName, "abcd", lastHash, "s", false);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(headers.count("x-zev-fileuid"), c.chained ? 1u : 0u);
        EXPECT_EQ(headers.count("x-zev-lasthash"), c.chained ? 1u : 0u);
        EXPECT_EQ(headers.count("host"), 0u);
        const std::string& authentication = headers.at("authentication");
        EXPECT_NE(authentication.find(
                      c.chained ? ",SignedHeaders=host;x-zev-chksize;x-zev-content-sha256;x-zev-date;"
                                  "x-zev-fileuid;x-zev-lasthash;x-zev-totsize,"
                                : ",SignedHeaders=host;x-zev-chksize;x-zev-content-sha256;x-zev-"
                                  "date;x-zev-totsize,"),
                  std::string::npos);
        // Every operation replaces the last hash, even one that does not send it: "previous" is
        // gone after a get as well.
        EXPECT_EQ(lastHash, signatureOf(authentication));
        EXPECT_EQ(lastHash.size(), 64u);
    }
}

// The method and the canonical URI are only visible through the signature: each is checked
// against the canonical request written out for it.
TEST_F(StorageRequestSignerTest, MethodCanonicalUriAndHostOfEachOperation)
{
    struct Case
    {
        std::string operation;
        bool iisMode;
        std::string address;
        std::string method;
        // Holds two lines in one string. In path style the trailing newline stands for the empty
        // query; in script style the query follows the URI.
        std::string uriAndQuery; // canonical URI line and canonical query line
        std::string host;
    };
    // The name "a%2fb/c" shows both encodings: "%2f" becomes "%252f" in the URL and "%25252f" in
    // the canonical request, while the real slash stays in a path and becomes "%2f" in the query.
    // An address may lack a scheme, an unknown operation is signed as GET with an empty URI, and a
    // script address without a path yields a double slash.
    const std::vector<Case> cases = {
        {"put2", false, "https://h:8443/base", "PUT", "/put2/1/2/1/0/a%25252fb/c\n", "h%3a8443"},
        {"putimage", false, "h", "PUT", "/putimage/1/0\n", "h"},
        {"deleteimage", false, "https://h", "DELETE", "/deleteimage/1\n", "h"},
        {"deleteimagegroup", false, "https://h", "DELETE", "/deleteimagegroup/1\n", "h"},
        {"getimage", false, "https://h", "GET", "/getimage/1/u\n", "h"},
        {"list", false, "https://h", "GET", "/list/1\n", "h"},
        {"unknown", false, "https://h", "GET", "\n", "h"},
        {"put", true, "https://h/base", "PUT",
         "/base/ServerMain.js\np=%2fput%2f1%2f2%2f1%2f0%2fa%25252fb%2fc", "h"},
        {"list", true, "http://h", "GET", "//ServerMain.js\np=%2flist%2f1", "h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation + " " + c.address);
        std::string url;
        std::string lastHash = "x";
        // Chunk number 1 keeps all rows unchained, so one header list fits them all. The sizes -5
        // and -1 are signed and sent as they are, without a range check.
        const auto headers = signer.signRequest(c.iisMode, c.address, c.operation, url, "u", 1, 2, 1, 0, -5,
                                                -1, "u", "a%2fb/c", nullptr, lastHash, "s", false);
        const std::string canonical = c.method + "\n" + c.uriAndQuery + "\nhost:" + c.host +
                                      "\nx-zev-chksize:-1\nx-zev-content-sha256:" + EmptyHash +
                                      "\nx-zev-date:20260315T000000Z\nx-zev-totsize:-5\n\n"
                                      "host;x-zev-chksize;x-zev-content-sha256;x-zev-date;x-zev-totsize\n" +
                                      EmptyHash;
        EXPECT_EQ(signatureOf(headers.at("authentication")), expectedSignature(canonical, "20260315", "s"));
        EXPECT_EQ(headers.at("x-zev-totsize"), "-5");
    }
}

// Two minutes across midnight change the date and with it the signature, while the time of day
// leaves no trace: 00:01 and 12:00 give identical headers.
TEST(StorageRequestSignerDateTest, DateChangesAtLocalMidnightOnly)
{
    auto sign = [](std::time_t at) {
        StorageRequestSigner signer(fixedClock(at));
        std::string url;
        std::string lastHash;
        return signer.signRequest(false, "https://h", "list", url, "u", 1, 0, 1, 0, 0, 0, "", "", nullptr,
                                  lastHash, "s", false);
    };
    const auto lateEvening = sign(localTime(2026, 12, 31, 23, 59));
    const auto earlyMorning = sign(localTime(2027, 1, 1, 0, 1));
    const auto sameDayNoon = sign(localTime(2027, 1, 1, 12, 0));
    EXPECT_EQ(lateEvening.at("x-zev-date"), "20261231T000000Z");
    EXPECT_EQ(earlyMorning.at("x-zev-date"), "20270101T000000Z");
    EXPECT_NE(lateEvening.at("authentication"), earlyMorning.at("authentication"));
    EXPECT_EQ(earlyMorning, sameDayNoon);
}

TEST(StorageRequestSignerDateTest, DefaultClockGivesTodaysLocalDate)
{
    // Read before the signer reads its own clock, so today cannot be later than the signer's date.
    // Dates written as eight digits compare as strings in calendar order, which is why a
    // greater-or-equal check works.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16];
    std::strftime(today, sizeof today, "%Y%m%d", &local);
    StorageRequestSigner signer;
    std::string url;
    std::string lastHash;
    const auto headers = signer.signRequest(false, "h", "list", url, "u", 1, 0, 1, 0, 0, 0, "", "", nullptr,
                                            lastHash, "s", false);
    // A run across midnight may see the next day.
    EXPECT_GE(headers.at("x-zev-date"), std::string(today) + "T000000Z");
}

TEST_F(StorageRequestSignerTest, EveryInputChangesTheSignature)
{
    // The signature is read back through lastHash, which starts empty on each call so that no call
    // influences the next.
    auto signature = [this](const std::string& secret, const std::string& payload, bool dynamic) {
        std::string url;
        std::string lastHash;
        signer.signRequest(false, "https://h", "put", url, "u", 1, 2, 1, int(payload.size()), 1, 1, "", "n",
                           payload.data(), lastHash, secret, dynamic);
        return lastHash;
    };
    const std::string base = signature("secret", "body", false);
    EXPECT_NE(signature("secreT", "body", false), base);
    EXPECT_NE(signature("secret", "bodY", false), base);
    EXPECT_NE(signature("secret", "body", true), base);
    // Equal inputs must repeat the signature; otherwise the inequalities above would prove
    // nothing.
    EXPECT_EQ(signature("secret", "body", false), base);
}

// Without a payload nothing is read, whatever length is given: the hash is that of zero bytes.
TEST_F(StorageRequestSignerTest, MissingPayloadHashesAsEmpty)
{
    std::string url;
    std::string lastHash;
    const auto headers = signer.signRequest(false, "https://h", "put", url, "u", 1, 2, 1, 4096, 4096, 4096, "", "n",
                                            nullptr, lastHash, "s", false);
    EXPECT_EQ(headers.at("x-zev-content-sha256"), EmptyHash);
}
