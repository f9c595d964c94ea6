#pragma once
// The KELD test server of the views: the views' directory (tests/data/keldserver/views-directory.txt)
// with a long chat from bob to alice, on loopback TLS, with the certificates the engine reads from
// "certs" beside the program. TALVORO_KELD_PORTS points the engine at it.
//
// Threading: made and destroyed on the main thread, after the application object exists (the
// program's folder is known only then); the server answers on its own thread.
#include "KeldDirectory.h"
#include "KeldServer.h"

#include <memory>
#include <string>

// The long chat of the signed-in profile the fixture builds.
inline constexpr int viewLongChatMessages = 1000;

class ViewServer
{
public:
    // With the transport tests' certificates, installed beside the program.
    explicit ViewServer(int aLongChatMessages);
    // With the certificate files aOptions names, which the caller put in "certs" beside the program.
    ViewServer(int aLongChatMessages, const keldpeer::PeerOptions& aOptions);
    ~ViewServer();

    keldserver::KeldServer& server() { return *mServer; }
    keldserver::KeldDirectory& directory() { return mDirectory; }

    // The directory file with aLongChatMessages messages of bob's to alice above its own serials.
    static std::string directoryText(int aLongChatMessages);

private:
    keldserver::KeldDirectory mDirectory;
    std::unique_ptr<keldserver::KeldServer> mServer;
};
