#pragma once
// Building the OpenSSL context of the transport from its settings record, and the checks of the
// system's own certificate.
//
// Threading: no state between calls. A context is built on the thread that constructs its socket
// holder; ReloadDHFile holds the lock it is given for the whole reload.
#include "base/TwspSSLConfig.h"
#include "transport/LibHTCriticalSection.h"
#include "transport/TLS_Exception.h"

#include <asio/ssl/context.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>

namespace wspTips {

// The cipher list of the client role (the record's serverCipherList serves the server role).
inline constexpr const char* ClientCipherList =
    "HIGH:!aNULL:!eNULL:!LOW:!CAMELLIA:!RC4:!3DES:!MD5:!EXP:!PSK:!SRP:!DSS:!aDH:!aECDH:!ECDSA:@STRENGTH";
// Oldest OpenSSL run-time accepted (1.0.2g).
inline constexpr unsigned long OldestOpenSslVersion = 0x1000207FUL;

// A ready context for the record; the caller owns it. Throws TLS_Exception with the code and
// text of the failing step. aDHLock (may be null) guards the DH reload of the server role.
// An empty baseDirectory is refused (-3): the files would otherwise be looked up relative to the
// working directory. The key passphrase is handed to OpenSSL only while the key is loaded.
asio::ssl::context* wspCreateSSLCTX(const TwspSSLConfig& aConfig, LibHTCriticalSection* aDHLock);

// Installs one of the numbered DH parameter files aBaseDirectory + "dhparam/dh_<bits>_<n>.pem",
// n drawn at random from 1 to aFileCount. Throws TLS_Exception -18 when the file cannot be read
// or installed (also for a file count below 1). A null context does nothing.
void ReloadDHFile(SSL_CTX* aContext, int aDHBits, int aFileCount, LibHTCriticalSection* aLock,
                  const std::string& aBaseDirectory);

// A trust store from a CA file, a hashed CA folder, a CRL file and a hashed CRL folder (each
// skipped when empty), read as PEM (0) or DER (1). Null with aCode and aText set on failure.
X509_STORE* CreateCertStore(const std::string& aCAFile, const std::string& aCADirectory,
                            const std::string& aCRLFile, const std::string& aCRLDirectory, int aFileFormat,
                            int& aCode, std::string& aText);

// Whether now lies in the validity window of the certificate in the file: -1 ended, 1 not yet
// begun, 0 inside (both ends included). Failures set aCode and aText and give 0.
int cert_check_validity(const std::string& aPath, int aFileFormat, int& aCode, std::string& aText);

// Calendar fields of a certificate time, for comparing two times: tm_mon counts from 1 and
// tm_year is the full year; tm_wday, tm_yday and tm_isdst are 0. Unparsed fields stay 0.
std::tm asn1_time_to_tm(const ASN1_TIME* aTime);

// The decision of cert_check_validity for given calendar fields.
int validity_at(const std::tm& aNotBefore, const std::tm& aNotAfter, const std::tm& aNow);

} // namespace wspTips
