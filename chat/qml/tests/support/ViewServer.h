#pragma once
// The KELD test server of the views: the views' directory (tests/data/keldserver/views-directory.txt)
// with a long chat from bob to alice, on loopback TLS, with the certificates the engine reads from
// "certs" beside the program. TALVORO_KELD_PORTS points the engine at it. With VIEW_STORAGE_PEER=1
// the web peer's storage role runs beside it on loopback (HTTPS with the same certificates, a
// client certificate required), and the directory's storage line names it, so that every sign-in
// makes the real transfer service against it.
//
// Threading: made and destroyed on the main thread, after the application object exists (the
// program's folder is known only then); the server answers on its own thread.
#include "KeldDirectory.h"
#include "KeldServer.h"
#include "WebPeer.h"

#include <QTemporaryDir>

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
    // The storage peer, or null without VIEW_STORAGE_PEER=1.
    webpeer::WebPeer* storage() { return mStorage.get(); }
    // The storage line's address and signing secret ("" without a storage peer).
    const std::string& storageAddress() const { return mStorageAddress; }
    static const std::string& storageSecret();

    // The directory file with aLongChatMessages messages of bob's to alice above its own serials,
    // and the storage line aStorageLine when it is not empty.
    static std::string directoryText(int aLongChatMessages, const std::string& aStorageLine = {});

private:
    QTemporaryDir mStorageFolder;
    std::unique_ptr<webpeer::WebPeer> mStorage;
    std::string mStorageAddress;
    keldserver::KeldDirectory mDirectory;
    std::unique_ptr<keldserver::KeldServer> mServer;
};
