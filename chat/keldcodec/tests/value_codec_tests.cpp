// Value codec (text encodings and the cipher hooks), time texts and replace_all.
#include "codec_test_support.h"

#include "keldcodec/replace_all.h"
#include "keldcodec/time_codec.h"
#include "keldcodec/zev_base_cipher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using zc = zev_base_cipher;

// Converts with a raw clear side and an empty raw key, so the text encoding is the one thing that
// varies; the base class passes the bytes through its cipher step unchanged. With to_ciphered set,
// raw text is encoded, otherwise encoded text is decoded.
std::string convert(std::uint32_t ciphered, const std::string& source, bool to_ciphered)
{
    zc codec(zc::raw, ciphered, zc::raw);
    codec.source = source;
    if (to_ciphered) {
        codec.to_ciphered();
    } else {
        codec.to_clear();
    }
    return codec.result;
}

// One clear text and its expected form in three encodings. The fields are C strings, so a vector
// cannot contain a zero byte.
struct encoding_vector
{
    const char* clear;
    const char* base64;
    const char* base16;
    const char* base64url;
};

// RFC 4648 section 10, with hex in lower case and base64url without padding.
const std::vector<encoding_vector> rfc4648_vectors = {
    {"", "", "", ""},
    {"f", "Zg==", "66", "Zg"},
    {"fo", "Zm8=", "666f", "Zm8"},
    {"foo", "Zm9v", "666f6f", "Zm9v"},
    {"foob", "Zm9vYg==", "666f6f62", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "666f6f6261", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "666f6f626172", "Zm9vYmFy"},
};

// Input lengths 0 to 6 cover every remainder modulo 3, hence no padding, one and two padding
// characters. The base64url column has to decode without them.
TEST(ValueCodec, Rfc4648VectorsInEveryEncodingBothWays)
{
    for (const encoding_vector& v : rfc4648_vectors) {
        SCOPED_TRACE(v.clear);
        EXPECT_EQ(convert(zc::base64, v.clear, true), v.base64);
        EXPECT_EQ(convert(zc::base64, v.base64, false), v.clear);
        EXPECT_EQ(convert(zc::hex, v.clear, true), v.base16);
        EXPECT_EQ(convert(zc::hex, v.base16, false), v.clear);
        EXPECT_EQ(convert(zc::base64url, v.clear, true), v.base64url);
        EXPECT_EQ(convert(zc::base64url, v.base64url, false), v.clear);
    }
}

// Hex is read two characters at a time. "ABC" gives the pair AB and drops C, and "=" has no full
// pair at all. " a" and "a?" are one pair each, in which the single digit a gives the byte 0x0A.
TEST(ValueCodec, HexForms)
{
    EXPECT_EQ(convert(zc::hex, "48656c6c6f", false), "Hello");
    EXPECT_EQ(convert(zc::hex, "48656C6C6F", false), "Hello");
    EXPECT_EQ(convert(zc::hex, "Hello", true), "48656c6c6f");
    // The explicit length is needed because the first byte is zero and would end a C string.
    EXPECT_EQ(convert(zc::hex, std::string("\x00\xFF\x0A", 3), true), "00ff0a");
    EXPECT_EQ(convert(zc::hex, "ABC", false), "\xAB") << "a trailing odd character is ignored";
    EXPECT_EQ(convert(zc::hex, "=", false), "");
    EXPECT_EQ(convert(zc::hex, " a", false), "\x0A") << "leading blanks are skipped";
    EXPECT_EQ(convert(zc::hex, "a?", false), "\x0A") << "reading stops at a non-digit";
}

TEST(ValueCodec, Base64UrlUsesItsOwnAlphabetWithoutPadding)
{
    // FB FF splits into the six-bit groups 62, 63 and 60. The first two are exactly the values on
    // which the alphabets differ, + and / against - and _, while 60 is 8 in both.
    const std::string bytes("\xFB\xFF", 2);
    EXPECT_EQ(convert(zc::base64, bytes, true), "+/8=");
    EXPECT_EQ(convert(zc::base64url, bytes, true), "-_8");
    EXPECT_EQ(convert(zc::base64url, "-_8", false), bytes);
}

TEST(ValueCodec, Base64OfEveryByteValueRoundTrips)
{
    std::string all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<char>(value));
    }
    // 4 * 256 + 4 = 1028 bytes encode to 1372 characters, far beyond the 64 or 76 at which some
    // encoders break lines. 1028 leaves a remainder of 2 modulo 3, so padding is covered too.
    const std::string longer = all + all + all + all + "tail";
    const std::string text = convert(zc::base64, longer, true);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "no line breaks";
    EXPECT_EQ(convert(zc::base64, text, false), longer);
}

// Fixes just that bad padding, foreign characters, a line break or bare padding raise no
// exception. What such text decodes to is left open here.
TEST(ValueCodec, MalformedBase64DoesNotThrow)
{
    for (const char* text : {"!!!!", "Zg=", "Z", "Zm9v\nYmFy", "===="}) {
        SCOPED_TRACE(text);
        EXPECT_NO_THROW(convert(zc::base64, text, false));
    }
}

TEST(ValueCodec, LengthBeyondIntIsRefusedNotWrapped)
{
    // Widened before the addition, because INT_MAX + 1 in int arithmetic would overflow. The
    // result, 2147483648, is the smallest length that does not fit an int.
    const std::uint64_t too_long = static_cast<std::uint64_t>(INT_MAX) + 1;
    const unsigned char byte = 0;
    // The length is checked before any byte is read.
    expect_zev([&] { bytes_to_base64(&byte, too_long); }, 0, "Value too long for Base64");
    expect_zev([&] { bytes_to_base64url(&byte, too_long); }, 0, "Value too long for Base64");
    // Decoding has the same limit and the same message as encoding.
    expect_zev([&] { base64_block_to_bytes("", too_long); }, 0, "Value too long for Base64");
    EXPECT_EQ(bytes_to_hex(&byte, 1), "00");
}

// Records every hook call, so that the order of steps and checks can be seen.
class recording_cipher : public zev_base_cipher
{
public:
    using zev_base_cipher::zev_base_cipher;
    std::vector<std::string> calls;

protected:
    // Records the call and then runs the base step, so the conversion still yields its normal
    // result.
    void cipher() override
    {
        calls.push_back("cipher");
        zev_base_cipher::cipher();
    }
    void decipher() override
    {
        calls.push_back("decipher");
        zev_base_cipher::decipher();
    }
    // Records the decoded key bytes, not the key text, which shows that decoding came first. It
    // runs before the cipher step in both directions.
    void prepare_key() override
    {
        calls.push_back("prepare_key:" + bytes_to_raw(key_bytes.data(), key_bytes.length));
    }
};

// The key text 6b6579 is hex for "key". Two conversions must give two prepare_key entries: a key
// cached from the first one would miss a change made to key in between.
TEST(ValueCodec, KeyIsDecodedAndPreparedOnEveryConversion)
{
    recording_cipher codec(zc::raw, zc::hex, zc::hex);
    codec.key = std::string("6b6579");
    codec.source = std::string("ab");
    codec.to_ciphered();
    codec.to_clear();
    EXPECT_EQ(codec.calls,
              (std::vector<std::string>{"prepare_key:key", "cipher", "prepare_key:key", "decipher"}));
}

// Each block makes one or more type codes unknown and reads from the recorded calls how far the
// conversion got. The order is key, source decoding, cipher step, result encoding; the clear and
// ciphered types swap places between the two directions.
TEST(ValueCodec, UnsupportedTypesAreReportedInTheOrderOfTheSteps)
{
    {
        SCOPED_TRACE("clear type checked after the cipher step on to_clear");
        recording_cipher codec(5, zc::hex, zc::raw);
        codec.source = std::string("4142");
        // The failure comes when the result text is to be written, so the old text has to survive
        // although both byte buffers are already filled with the decoded 4142, "AB".
        codec.result = std::string("old");
        expect_zev([&] { codec.to_clear(); }, 0, "Unsupported clear type");
        EXPECT_EQ(codec.calls, (std::vector<std::string>{"prepare_key:", "decipher"}));
        EXPECT_EQ(bytes_to_raw(codec.source_bytes.data(), codec.source_bytes.length), "AB");
        EXPECT_EQ(bytes_to_raw(codec.result_bytes.data(), codec.result_bytes.length), "AB");
        EXPECT_EQ(codec.result.get(), "old");
    }
    {
        SCOPED_TRACE("clear type checked before the cipher step on to_ciphered");
        // Here the clear type describes the source, so it fails after the key is prepared and
        // before cipher is reached.
        recording_cipher codec(5, zc::hex, zc::raw);
        expect_zev([&] { codec.to_ciphered(); }, 0, "Unsupported clear type");
        EXPECT_EQ(codec.calls, (std::vector<std::string>{"prepare_key:"}));
    }
    {
        SCOPED_TRACE("ciphered type: before the step on to_clear, after it on to_ciphered");
        recording_cipher codec(zc::raw, 9, zc::raw);
        codec.source = std::string("x");
        expect_zev([&] { codec.to_clear(); }, 0, "Unsupported ciphered type");
        EXPECT_EQ(codec.calls, (std::vector<std::string>{"prepare_key:"}));
        // Emptied so that the second list shows the steps of to_ciphered alone.
        codec.calls.clear();
        expect_zev([&] { codec.to_ciphered(); }, 0, "Unsupported ciphered type");
        EXPECT_EQ(codec.calls, (std::vector<std::string>{"prepare_key:", "cipher"}));
    }
    {
        SCOPED_TRACE("key type first: base64url and unknown codes are refused");
        for (std::uint32_t key_type : {std::uint32_t{zc::base64url}, std::uint32_t{7}}) {
            // All three types are unsupported, so the message tells which is checked first. The
            // calls stay empty because prepare_key needs a decoded key.
            recording_cipher codec(5, 9, key_type);
            codec.source = std::string("abc");
            expect_zev([&] { codec.to_clear(); }, 0, "Unsupported key type");
            expect_zev([&] { codec.to_ciphered(); }, 0, "Unsupported key type");
            EXPECT_TRUE(codec.calls.empty());
            EXPECT_EQ(codec.source_bytes.length, 0u) << "the source is not decoded";
        }
    }
}

TEST(ValueCodec, NoneLeavesTheTextAndKeepsTheBytes)
{
    // With none as the clear type the decoded bytes, 48 69 or "Hi", stay in result_bytes and
    // result is not written. This lets a caller take the bytes without a text form.
    zc codec(zc::none, zc::hex, zc::none);
    codec.source = std::string("4869");
    codec.result = std::string("untouched");
    codec.to_clear();
    EXPECT_EQ(codec.result.get(), "untouched");
    EXPECT_EQ(bytes_to_raw(codec.result_bytes.data(), codec.result_bytes.length), "Hi");

    // A none source takes the bytes left in the buffer.
    zc reuse(zc::raw, zc::none, zc::raw);
    // The bytes are placed in the buffer directly; source stays empty and must not clear them.
    reuse.source_bytes = raw_to_bytes("xyz");
    reuse.to_clear();
    EXPECT_EQ(reuse.result.get(), "xyz");
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning)
{
    struct replace_case
    {
        std::string text;
        std::string searched;
        std::string replacement;
        std::string expected;
    };
    // The cases fix the scanning rules. Inserted text is not searched again, or "a" to "aa" would
    // never end; "aaa" with "aa" matches at the left and leaves the last a; an empty search text
    // changes nothing; an empty replacement deletes.
    const std::vector<replace_case> cases = {
        {"aa", "a", "aa", "aaaa"},
        {"aa", "", "x", "aa"},
        {"abcabc", "bc", "X", "aXaX"},
        {"aaa", "aa", "b", "ba"},
        {"$x$", "$", "__S.S__", "__S.S__x__S.S__"},
        {"abc", "abcd", "z", "abc"},
        {"xyx", "x", "", "y"},
    };
    for (const replace_case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.searched);
        std::string text = c.text;
        replace_all(text, c.searched.data(), c.searched.size(), c.replacement.data(), c.replacement.size());
        EXPECT_EQ(text, c.expected);
    }
}

// A received body may be megabytes of separators or markers: replacing must stay linear in the
// text's length. A replace-in-place loop moves the tail once per occurrence and takes minutes
// here, so it runs into the test's time limit instead of passing.
TEST(ReplaceAll, MegabytesOfOccurrencesAreReplacedInOnePass)
{
    constexpr std::size_t count = 2 * 1024 * 1024;
    std::string text(count, '$');
    replace_all(text, "$", 1, "__S.S__", 7);
    // 7 * 2097152 = 14680064 characters. Fatal, because the reverse replacement below makes no
    // sense on a text of the wrong size.
    ASSERT_EQ(text.size(), 7 * count);
    EXPECT_EQ(text.compare(0, 14, "__S.S____S.S__"), 0);
    replace_all(text, "__S.S__", 7, "$", 1);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text.
    EXPECT_TRUE(text == std::string(count, '$'));
}

// Time texts are UTC whatever the process's zone: every case runs with a zone half an hour off
// a whole-hour offset, so that any use of local time shows.
class TimeCodec : public ::testing::Test
{
protected:
    // Saves the zone, sets the test zone and proves that it took effect, since otherwise the tests
    // could pass on a UTC machine even if local time were used.
    void SetUp() override
    {
        // Copied into a string below before setenv runs, because changing the environment may
        // invalidate the pointer that getenv returned.
        const char* previous = std::getenv("TZ");
        had_zone_ = previous != nullptr;
        if (had_zone_) {
            previous_zone_ = previous;
        }
        // A POSIX rule (5:30 east of UTC), so that no zone database is needed.
        setenv("TZ", "IST-5:30", 1);
        // localtime_r need not reread TZ by itself, so the change is applied explicitly.
        tzset();
        // 43200 seconds is 12:00 UTC, which is 17:30 in the test zone, or 1050 minutes after
        // midnight.
        std::time_t noon = 43200;
        std::tm local{};
        localtime_r(&noon, &local);
        ASSERT_EQ(local.tm_hour * 60 + local.tm_min, 17 * 60 + 30) << "the test zone is not in effect";
    }
    void TearDown() override
    {
        if (had_zone_) {
            setenv("TZ", previous_zone_.c_str(), 1);
        } else {
            // Removing the variable is not the same as setting it to an empty string, so a zone
            // that was unset has to be unset again.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Kept apart from previous_zone_ because TZ may have been set to an empty string.
    bool had_zone_ = false;
    std::string previous_zone_;
};

// Code 0 is the tick time and 1 the epoch milliseconds; 2 is the dashed text, 3 the ISO text, 4
// the minute text, and 5 the date and UTC texts together. The default time is the epoch, so no
// input is needed.
TEST_F(TimeCodec, EpochInEveryTextForm)
{
    time_codec codec;
    codec.convert(0, 2);
    codec.convert(0, 3);
    codec.convert(0, 4);
    codec.convert(0, 5);
    EXPECT_EQ(codec.dashed_text, "1970-01-01 00-00-00-000");
    EXPECT_EQ(codec.iso_text, "1970-01-01 00:00:00.000Z");
    EXPECT_EQ(codec.minute_text, "1970-01-01 00-00");
    EXPECT_EQ(codec.date_text, "1970-01-01");
    EXPECT_EQ(codec.utc_text, " 00:00 (UTC)");
}

// Ticks are 100 ns, so the tick count is the millisecond count times 10000. The last second but
// one of a leap day would expose an error in the leap-year arithmetic.
TEST_F(TimeCodec, IsoTextToTicksAndMilliseconds)
{
    time_codec codec;
    codec.iso_text_property = std::string("2024-02-29 23:59:58.123Z");
    codec.convert(3, 0);
    codec.convert(3, 1);
    EXPECT_EQ(codec.time.time_since_epoch().count(), 17092511981230000);
    EXPECT_EQ(codec.epoch_ms, 1709251198123);
    // Reads the time that the first conversion stored, so it has to come after it.
    codec.convert(0, 2);
    EXPECT_EQ(codec.dashed_text, "2024-02-29 23-59-58-123");
}

// The in-place reading takes the exact forms only, and gives for them the time the stream
// reading gives; every near form is left to the stream reading.
TEST_F(TimeCodec, InPlaceReadingAgreesWithTheStreamReading)
{
    struct in_place_case
    {
        std::uint32_t code;
        const char* text;
        bool exact;
    };
    // Exact means matching length, separators and digits, not sensible values: month 13 and hour
    // 24 are accepted. The others miss by a letter, a missing Z, a wrong separator or a byte above
    // 127, and code 5 has no exact form. The \xB0 literal is split because the hex escape would
    // otherwise take in the digits after it.
    const in_place_case cases[] = {
        {3, "2024-02-29 23:59:58.123Z", true},
        {2, "2024-02-29 23-59-58-123", true},
        {4, "2024-02-29 23-59", true},
        {3, "2023-13-01 24:00:00.000Z", true},
        {3, "1970-01-01 00:00:00.000Z", true},
        {3, "2024-02-29 23:59:58.12xZ", false},
        {3, "2024-02-29 23:59:58.123", false},
        {3, "2024-02-29 23-59-58-123Z", false},
        {2, "2024-02-29 23:59:58.123", false},
        {2, "2024-02-29 23-59-58.123", false},
        {4, "2024-02-29 23:59", false},
        {4, "2024-02-29 23-5\xB9", false},
        {3,
         "\xB0"
         "24-02-29 23:59:58.123Z",
         false},
        {5, "2024-02-29", false},
    };
    for (const in_place_case& c : cases) {
        SCOPED_TRACE(c.text);
        KeldTimePoint in_place{};
        EXPECT_EQ(time_codec::read_exact_form(c.text, c.code, in_place), c.exact);
        // Agreement is required just for accepted texts; for the rest, the refusal is what counts.
        if (c.exact) {
            time_codec codec;
            (c.code == 2 ? codec.dashed_text : c.code == 3 ? codec.iso_text : codec.minute_text) = c.text;
            codec.convert(c.code, 0);
            EXPECT_EQ(in_place, codec.time);
        }
    }
}

// The minute text has no seconds or milliseconds, so those fields keep their zero defaults and the
// ISO text ends in 00.000Z.
TEST_F(TimeCodec, MinuteTextToIso)
{
    time_codec codec;
    codec.minute_text = "2024-02-29 23-59";
    codec.convert(4, 3);
    EXPECT_EQ(codec.iso_text, "2024-02-29 23:59:00.000Z");
    EXPECT_EQ(codec.time.time_since_epoch().count(), 0) << "only the target changes";
}

TEST_F(TimeCodec, DateAndUtcTextsRoundTripToTheMinute)
{
    time_codec codec;
    codec.epoch_ms = 1756303509123; // 2025-08-27 14:05:09.123
    codec.convert(1, 5);
    EXPECT_EQ(codec.date_text, "2025-08-27");
    EXPECT_EQ(codec.utc_text, " 14:05 (UTC)");
    // Reads the date and the time of day from two separate texts. The 9.123 seconds that neither
    // can hold are lost, so 1756303509123 comes back as 1756303500000.
    codec.convert(5, 1);
    EXPECT_EQ(codec.epoch_ms, 1756303500000);
}

TEST_F(TimeCodec, SubMillisecondTicksAreDropped)
{
    time_codec codec;
    codec.time = KeldTimePoint(KeldTicks(17092511981239999));
    // Source and target are the same field, yet the value passes through whole milliseconds: the
    // last four digits, 9999 ticks, are dropped and not rounded up.
    codec.convert(0, 0);
    EXPECT_EQ(codec.time.time_since_epoch().count(), 17092511981230000);
}

TEST_F(TimeCodec, OutOfRangeFieldsAreNormalised)
{
    time_codec codec;
    codec.dashed_text = "2023-13-01 24-00-00-000";
    codec.convert(2, 3);
    EXPECT_EQ(codec.iso_text, "2023-13-01 24:00:00.000Z") << "text to text keeps the fields";
    // Going through the tick count normalises the fields. Month 13 of 2023 becomes January 2024,
    // and hour 24 adds 86400 seconds, a full day, which gives 2 January.
    codec.convert(2, 0);
    codec.convert(0, 3);
    EXPECT_EQ(codec.iso_text, "2024-01-02 00:00:00.000Z");
}

// An unknown target is ignored without an error, so a caller gets no sign of it beyond the
// unchanged fields.
TEST_F(TimeCodec, UnknownTargetWritesNothing)
{
    time_codec codec;
    codec.iso_text = "kept";
    codec.convert(0, 6);
    EXPECT_EQ(codec.iso_text, "kept");
    EXPECT_EQ(codec.time.time_since_epoch().count(), 0);
}

} // namespace
