#include "transport/TSSLFilter.h"

#include <openssl/ssl.h>

#include <exception>

int TSSLFilter::verify_callback(int aPreverify, X509_STORE_CTX* aStoreContext)
{
    int verdict = aPreverify;
    try {
        auto* connection = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(aStoreContext, SSL_get_ex_data_X509_STORE_CTX_idx()));
        X509* current = X509_STORE_CTX_get_current_cert(aStoreContext);
        const int depth = X509_STORE_CTX_get_error_depth(aStoreContext);
        if (depth == 0) {
            X509* own = connection ? SSL_get_certificate(connection) : nullptr;
            // A peer that shows us our own certificate is not the peer we mean to talk to.
            if (!own || !current || X509_cmp(current, own) == 0) {
                X509_STORE_CTX_set_error(aStoreContext, X509_V_ERR_APPLICATION_VERIFICATION);
                verdict = 0;
            }
        }
    } catch (const std::exception&) {
        // Nothing may unwind into the library: keep the verdict reached so far.
    }
    return verdict;
}
