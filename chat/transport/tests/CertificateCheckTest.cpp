// The validity check of the own certificate and the calendar fields it compares.
#include "transport/wspTips.h"

#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using transport_test::TempDir;
using transport_test::TestCertificates;

namespace {

std::tm fields(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond)
{
    std::tm t{};
    t.tm_year = aYear;
    t.tm_mon = aMonth;
    t.tm_mday = aDay;
    t.tm_hour = aHour;
    t.tm_min = aMinute;
    t.tm_sec = aSecond;
    return t;
}

std::tm fieldsOf(const char* aAsn1Text)
{
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(ASN1_TIME_new(), &ASN1_TIME_free);
    EXPECT_EQ(1, ASN1_TIME_set_string(time.get(), aAsn1Text)) << aAsn1Text;
    return wspTips::asn1_time_to_tm(time.get());
}

} // namespace

TEST(CertificateTime, CalendarFieldsOfAnAsn1Time)
{
    const std::tm t = fieldsOf("20310102030405Z");
    EXPECT_EQ(2031, t.tm_year);
    EXPECT_EQ(1, t.tm_mon);
    EXPECT_EQ(2, t.tm_mday);
    EXPECT_EQ(3, t.tm_hour);
    EXPECT_EQ(4, t.tm_min);
    EXPECT_EQ(5, t.tm_sec);
    EXPECT_EQ(0, t.tm_wday);
    EXPECT_EQ(0, t.tm_isdst);
    // UTCTime (two-digit year) gives the full year too.
    EXPECT_EQ(1999, fieldsOf("991231235959Z").tm_year);
    EXPECT_EQ(2049, fieldsOf("491231235959Z").tm_year);

    const char* const months[] = {"20240115000000Z", "20240215000000Z", "20240315000000Z", "20240415000000Z",
                                  "20240515000000Z", "20240615000000Z", "20240715000000Z", "20240815000000Z",
                                  "20240915000000Z", "20241015000000Z", "20241115000000Z", "20241215000000Z"};
    for (int m = 0; m < 12; ++m)
        EXPECT_EQ(m + 1, fieldsOf(months[m]).tm_mon) << months[m];

    // A time that cannot be printed reads as an unknown month name: month 12, other fields 0.
    const std::tm none = wspTips::asn1_time_to_tm(nullptr);
    EXPECT_EQ(12, none.tm_mon);
    EXPECT_EQ(0, none.tm_year);
    EXPECT_EQ(0, none.tm_mday);
}

TEST(CertificateTime, ValidityWindowIncludesBothEnds)
{
    const std::tm now = fields(2030, 6, 15, 12, 30, 30);
    struct Case
    {
        std::tm notBefore, notAfter;
        int result;
        const char* what;
    };
    const Case cases[] = {
        {fields(2030, 1, 1, 0, 0, 0), fields(2030, 6, 15, 12, 30, 30), 0, "ends this very second"},
        {fields(2030, 1, 1, 0, 0, 0), fields(2030, 6, 15, 12, 30, 29), -1, "ended one second ago"},
        {fields(2030, 6, 15, 12, 30, 30), fields(2031, 1, 1, 0, 0, 0), 0, "begins this very second"},
        {fields(2030, 6, 15, 12, 30, 31), fields(2031, 1, 1, 0, 0, 0), 1, "begins in one second"},
        {fields(2031, 1, 1, 0, 0, 0), fields(2032, 1, 1, 0, 0, 0), 1, "valid from next year"},
        {fields(2031, 1, 1, 0, 0, 0), fields(2029, 1, 1, 0, 0, 0), -1, "not yet valid and already ended"},
        // The first field that differs decides: a later month outweighs an earlier day.
        {fields(2029, 1, 1, 0, 0, 0), fields(2030, 7, 1, 0, 0, 0), 0, "month decides before day"},
        {fields(2029, 1, 1, 0, 0, 0), fields(2030, 6, 15, 11, 59, 59), -1, "hour decides before minute"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, wspTips::validity_at(c.notBefore, c.notAfter, now)) << c.what;
}

TEST(CertificateValidity, FilesCheckedAgainstNow)
{
    TempDir dir;
    const TestCertificates certs = TestCertificates::Create(dir.path());
    std::ofstream(dir.path() / "garbage.pem") << "garbage\n";
    struct Case
    {
        std::string file;
        int format;
        int result;
        int code;
    };
    const Case cases[] = {
        {"client_cert.pem", 0, 0, 0},        {"client_cert.der", 1, 0, 0},   {"expired_cert.pem", 0, -1, 0},
        {"not_yet_valid_cert.pem", 0, 1, 0}, {"garbage.pem", 0, 0, -6},      {"missing.pem", 0, 0, -6},
        {"client_cert.pem", 1, 0, -6},       {"client_cert.pem", 3, 0, -32},
    };
    for (const auto& c : cases) {
        int code = 99;
        std::string text = "stale";
        EXPECT_EQ(c.result, wspTips::cert_check_validity(certs.path(c.file), c.format, code, text)) << c.file;
        EXPECT_EQ(c.code, code) << c.file << " " << c.format;
        if (c.code == -6)
            EXPECT_EQ(0u, text.find("error:")) << text;
        else if (c.code == -32)
            EXPECT_EQ("wspTips::cert_check_validity(): unknown file format", text);
        else
            EXPECT_EQ("", text);
    }
}
