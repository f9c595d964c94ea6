#pragma once
// The settings from which the secure transport builds its TLS context. A plain value: the
// engine bridge fills one (keldDefaultTlsSettings), the engine keeps its own copy and hands
// copies to the transport. keyPassphrase is a secret: never log or show it.
#include <cstdint>
#include <string>

struct TwspSSLConfig
{
    // 1 = client, 0 = server (any nonzero value is the client).
    std::int32_t role = 0;
    // 2 = TLS 1.2 only, 3 = TLS 1.3 only, 4 = TLS 1.2 and 1.3; others are refused.
    std::int32_t protocolLevel = 0;
    std::string serverCipherList; // server role only
    std::int32_t dhKeyBits = 0;   // server role only
    std::int32_t dhFileCount = 0; // server role only
    // Prefix of every file and folder below, joined by plain concatenation: ends in a separator.
    std::string baseDirectory;
    std::string certificateFile;
    std::string privateKeyFile;
    std::int32_t fileFormat = 0; // 0 = PEM, 1 = DER
    std::int32_t caMode = 0;     // 0 = caFile, 1 = caDirectory, other = no CA
    std::string caFile;
    std::string caDirectory;
    std::int32_t crlMode = 0; // 1 = check against crlDirectory
    std::string crlDirectory;
    std::int32_t verifyDepth = 0;
    bool checkHostName = false;
    std::string expectedHostName;
    std::int32_t optionFlags = 0; // bit 0: check the peer certificate's purpose
    bool auxFlag = false;         // carried with the record, not consulted
    std::string keyPassphrase;    // secret
    std::string serverGroups;     // server role, TLS 1.3 allowed
};
