/*
 * Assembles the views' test server from a directory text and publishes its ports through the
 * environment. The steps run in a fixed order: the optional storage peer starts first because its
 * port goes into the storage line, that line becomes part of the directory text, and the parsed
 * directory is then attached to the server. The engine can be pointed at the server only after
 * that, when the ports are known.
 */
#include "ViewServer.h"

#include "services/StorageRequestSigner.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

const std::string& ViewServer::storageSecret()
{
    // The storage peer and the directory's storage line both take the secret from here, so the two
    // agree.
    static const std::string secret = "views-storage-secret";
    return secret;
}

std::string ViewServer::directoryText(int aLongChatMessages, const std::string& aStorageLine)
{
    QFile file(QStringLiteral(VIEWS_DIRECTORY));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the views' directory");
    std::string text = file.readAll().toStdString();
    // Each pass adds one line, the first being "message 1000 102 101 Message 1 of the long chat".
    for (int i = 0; i < aLongChatMessages; ++i)
        text += "message " + std::to_string(1000 + i) + " 102 101 Message " + std::to_string(i + 1) +
                " of the long chat\n";
    // VIEW_FILE_STORAGE=1: the sign-in replies name a file storage service, so that the state
    // makes its transfer service (a test's stand-in, as nothing listens there).
    if (!aStorageLine.empty())
        text += aStorageLine;
    else if (qEnvironmentVariable("VIEW_FILE_STORAGE") == QLatin1String("1"))
        text += "storage https://127.0.0.1:1/storage " + storageSecret() + " 0 100 30\n";
    return text;
}

ViewServer::ViewServer(int aLongChatMessages, const keldpeer::PeerOptions& aOptions)
{
    std::string storageLine;
    if (qEnvironmentVariable("VIEW_STORAGE_PEER") == QLatin1String("1")) {
        if (!mStorageFolder.isValid())
            throw std::runtime_error("no folder for the storage peer's settings");
        webpeer::Options storage;
        storage.certificateFile = aOptions.certificateFile;
        storage.keyFile = aOptions.privateKeyFile;
        storage.clientCaFile = aOptions.caFile;
        storage.storageFolder = mStorageFolder.path().toStdString();
        storage.keyPrefix = StorageRequestSigner::keyPrefix();
        storage.secret = storageSecret();
        storage.basePath = "st";
        mStorage = std::make_unique<webpeer::WebPeer>(storage);
        // The path repeats basePath, so the two have to change together.
        mStorageAddress = "https://127.0.0.1:" + std::to_string(mStorage->httpsPort()) + "/st";
        storageLine = "storage " + mStorageAddress + " " + storageSecret() + " 0 100 30\n";
    }
    mDirectory = keldserver::KeldDirectory::fromText(directoryText(aLongChatMessages, storageLine));
    mServer = std::make_unique<keldserver::KeldServer>(aOptions);
    mDirectory.serve(*mServer);
    // The order is plain, tunnel, TLS, separated by commas.
    qputenv("TALVORO_KELD_PORTS", QByteArray::number(mServer->plainPort()) + ',' +
                                      QByteArray::number(mServer->tunnelPort()) + ',' +
                                      QByteArray::number(mServer->tlsPort()));
}

ViewServer::~ViewServer()
{
    // Stopped while the directory it serves still exists. The members then go in reverse order of
    // declaration, so the storage peer is gone before its temporary folder is removed.
    mServer->stop();
}
