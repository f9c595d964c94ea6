#include "ViewServer.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

std::string ViewServer::directoryText(int aLongChatMessages)
{
    QFile file(QStringLiteral(VIEWS_DIRECTORY));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the views' directory");
    std::string text = file.readAll().toStdString();
    for (int i = 0; i < aLongChatMessages; ++i)
        text += "message " + std::to_string(1000 + i) + " 102 101 Message " + std::to_string(i + 1) +
                " of the long chat\n";
    // VIEW_FILE_STORAGE=1: the sign-in replies name a file storage service, so that the state
    // makes its transfer service (a test's stand-in, as nothing listens there).
    if (qEnvironmentVariable("VIEW_FILE_STORAGE") == QLatin1String("1"))
        text += "storage https://127.0.0.1:1/storage views-storage-secret 0 100 30\n";
    return text;
}

ViewServer::ViewServer(int aLongChatMessages, const keldpeer::PeerOptions& aOptions)
    : mDirectory(keldserver::KeldDirectory::fromText(directoryText(aLongChatMessages)))
{
    mServer = std::make_unique<keldserver::KeldServer>(aOptions);
    mDirectory.serve(*mServer);
    qputenv("TALVORO_KELD_PORTS", QByteArray::number(mServer->plainPort()) + ',' +
                                      QByteArray::number(mServer->tunnelPort()) + ',' +
                                      QByteArray::number(mServer->tlsPort()));
}

ViewServer::~ViewServer()
{
    mServer->stop();
}
