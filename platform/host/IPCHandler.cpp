#include "host/IPCHandler.h"

#include "host/TlEvent.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>

Q_LOGGING_CATEGORY(lcIpc, "desktop.core.ipc", QtDebugMsg)

IPCHandler::IPCHandler(QObject* aParent) : QObject(aParent), mServer(new QLocalServer(this)) {}

IPCHandler::~IPCHandler()
{
    shutdown();
    mName.clear();
    mConnections.clear();
}

QString IPCHandler::socketPath(const QString& aServerName) const
{
    if (mSocketFolder.isEmpty())
        return aServerName;
    return mSocketFolder + QLatin1Char('/') + aServerName;
}

bool IPCHandler::listen(const QString& aName)
{
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(aName);
    if (!mServer->listen(path)) {
        if (mServer->serverError() != QAbstractSocket::AddressInUseError)
            return false;
        QLocalServer::removeServer(path);
        if (!mServer->listen(path)) {
            qCWarning(lcIpc) << "Failed to listen on" << path << ":" << mServer->errorString();
            return false;
        }
    }
    mName = aName;
    connect(mServer, &QLocalServer::newConnection, this, &IPCHandler::handleIncomingConnection,
            Qt::UniqueConnection);
    return true;
}

bool IPCHandler::send(const QString& aServerName, const QByteArray& aData)
{
    if (!mConnections.contains(aServerName))
        mConnections.insert(aServerName, new QLocalSocket(this));
    QLocalSocket* socket = mConnections.value(aServerName);
    if (!socket) {
        qCWarning(lcIpc) << "Null socket for identifier" << aServerName;
        return false;
    }
    if (socket->state() != QLocalSocket::ConnectedState) {
        qCDebug(lcIpc) << "Connecting to IPC server" << aServerName;
        socket->abort();
        socket->connectToServer(socketPath(aServerName), QIODevice::ReadWrite);
        if (!socket->waitForConnected(ConnectTimeoutMs)) {
            qCWarning(lcIpc).noquote()
                << "Failed to connect to IPC" << aServerName + QStringLiteral(": ") << socket->errorString();
            return false;
        }
        qCDebug(lcIpc) << "Connected to IPC server" << aServerName;
    }
    if (socket->write(aData) == -1) {
        qCWarning(lcIpc).noquote() << "Failed to write to IPC" << aServerName + QStringLiteral(": ")
                                   << socket->errorString();
        return false;
    }
    return true;
}

void IPCHandler::handleIncomingConnection()
{
    while (QLocalSocket* socket = mServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, &IPCHandler::readData);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this](QObject* aSocket) { mPending.remove(aSocket); });
        qCDebug(lcIpc) << "New IPC connection established.";
    }
}

void IPCHandler::readData()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket) {
        qCWarning(lcIpc) << "IpcHandler::readData - null socket";
        return;
    }
    QByteArray buffer = mPending.take(socket) + socket->readAll();
    QList<QByteArray> messages;
    // One pass over the buffer; what is used is cut off once at the end.
    QDataStream stream(buffer);
    qsizetype used = 0;
    while (used < buffer.size()) {
        stream.startTransaction();
        Tl::Event::skipOne(stream);
        if (stream.status() == QDataStream::ReadPastEnd) {
            // The rest of the event is still on its way.
            stream.rollbackTransaction();
            break;
        }
        if (!stream.commitTransaction()) {
            // Without a length there is no way to find the next event after damaged bytes.
            qCWarning(lcIpc) << "Dropping" << buffer.size() - used << "bytes of damaged IPC data";
            used = buffer.size();
            break;
        }
        const qsizetype end = stream.device()->pos();
        messages.append(buffer.mid(used, end - used));
        used = end;
    }
    buffer.remove(0, used);
    if (!buffer.isEmpty())
        mPending.insert(socket, buffer);
    // Emitted last: a receiver may do anything, the buffers are already consistent.
    for (const QByteArray& message : std::as_const(messages))
        emit dataReceived(message);
}

qsizetype IPCHandler::pendingBytes() const
{
    qsizetype total = 0;
    for (const QByteArray& bytes : mPending)
        total += bytes.size();
    return total;
}

void IPCHandler::handleConnectionLoss()
{
    qCDebug(lcIpc) << "Connection lost.";
}

void IPCHandler::shutdown()
{
    if (mServer->isListening())
        mServer->close();
    for (QLocalSocket* socket : std::as_const(mConnections)) {
        if (!socket)
            continue;
        // Bytes still buffered leave before the socket goes.
        socket->flush();
        socket->disconnectFromServer();
        socket->deleteLater();
    }
    mConnections.clear();
    qCDebug(lcIpc) << "IPC shutdown.";
}
