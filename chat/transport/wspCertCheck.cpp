// The validity check of the system's own certificate, run while the context is built.
#include "transport/wspTips.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace wspTips {
namespace {

// Takes the oldest queued error, usually the one nearest the cause, and drops the rest so that no
// later step reads them as its own.
std::string lastErrorText()
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

// Negative, zero or positive as a is earlier than, equal to or later than b, field by field.
int compareTimes(const std::tm& a, const std::tm& b)
{
    // Order matters, as the first differing field decides: 1 March against 28 February of the same
    // year gives 1 on the month, and the day is not looked at.
    const int fieldsA[] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
    const int fieldsB[] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
    for (int i = 0; i < 6; ++i) {
        if (fieldsA[i] != fieldsB[i])
            return fieldsA[i] < fieldsB[i] ? -1 : 1;
    }
    return 0;
}

int monthNumber(const char* aName)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov"};
    for (int i = 0; i < 11; ++i) {
        if (std::strcmp(aName, names[i]) == 0)
            return i + 1;
    }
    return 12; // "Dec", and whatever else was printed
}

} // namespace

// Reads the time back from OpenSSL's printed text, so the fields hold what was printed: 2025 and 3
// for March 2025, not 125 and 2. They suit compareTimes, not mktime or strftime.
std::tm asn1_time_to_tm(const ASN1_TIME* aTime)
{
    std::tm fields{};
    std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new(BIO_s_mem()), &BIO_free);
    if (!memory || !aTime || ASN1_TIME_print(memory.get(), aTime) != 1) {
        ERR_clear_error();
        // Year 0 sorts before any real date, so an end date that cannot be read counts as expired.
        fields.tm_mon = 12;
        return fields;
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    const std::string printed(data, static_cast<std::size_t>(size > 0 ? size : 0));
    char month[4] = {0};
    std::sscanf(printed.c_str(), "%3s %2d %d:%d:%d %4d GMT", month, &fields.tm_mday, &fields.tm_hour,
                &fields.tm_min, &fields.tm_sec, &fields.tm_year);
    fields.tm_mon = monthNumber(month);
    fields.tm_wday = 0;
    fields.tm_isdst = 0;
    return fields;
}

// Both ends belong to the valid period: a certificate ending at 12:00:00 still gives 0 at 12:00:00
// and gives -1 one second later.
int validity_at(const std::tm& aNotBefore, const std::tm& aNotAfter, const std::tm& aNow)
{
    if (compareTimes(aNotAfter, aNow) < 0)
        return -1;
    if (compareTimes(aNotBefore, aNow) > 0)
        return 1;
    return 0;
}

// A result of 0 means valid only when aCode is 0 as well; a file that cannot be read also returns
// 0, so callers must look at aCode first, as wspCreateSSLCTX does.
int cert_check_validity(const std::string& aPath, int aFileFormat, int& aCode, std::string& aText)
{
    aCode = 0;
    aText.clear();
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new(BIO_s_file()), &BIO_free);
    if (!file) {
        aCode = -34;
        aText = "cannot create 'bio' struct in BIO_new";
        return 0;
    }
    if (BIO_read_filename(file.get(), aPath.c_str()) <= 0) {
        aCode = -6;
        aText = lastErrorText();
        return 0;
    }
    X509* read = nullptr;
    if (aFileFormat == 0) {
        read = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr);
    } else if (aFileFormat == 1) {
        read = d2i_X509_bio(file.get(), nullptr);
    } else {
        aCode = -32;
        aText = "wspTips::cert_check_validity(): unknown file format";
        return 0;
    }
    std::unique_ptr<X509, decltype(&X509_free)> certificate(read, &X509_free);
    if (!certificate) {
        aCode = -6;
        aText = lastErrorText();
        return 0;
    }
    // The current time takes the same route through ASN1_TIME as the certificate's dates, so all
    // three share UTC and the same field conventions.
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> now(ASN1_TIME_set(nullptr, std::time(nullptr)),
                                                              &ASN1_TIME_free);
    return validity_at(asn1_time_to_tm(X509_getm_notBefore(certificate.get())),
                       asn1_time_to_tm(X509_getm_notAfter(certificate.get())), asn1_time_to_tm(now.get()));
}

} // namespace wspTips
