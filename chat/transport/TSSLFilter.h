#pragma once
// The verification callback installed on every transport context. Besides the library's own
// chain verification it refuses a peer whose end certificate is this side's own certificate.
//
// Threading: runs on the thread that drives the handshake; touches only what OpenSSL hands it.
#include <openssl/x509_vfy.h>

class TSSLFilter
{
public:
    // OpenSSL's callback: aPreverify is the library's verdict so far; returns the verdict to keep.
    static int verify_callback(int aPreverify, X509_STORE_CTX* aStoreContext);
};
