/*
 * Carries byte messages both ways over local sockets: send writes to client sockets cached by
 * server name, while sockets accepted after listen deliver to readData. Each readData call joins
 * the bytes kept for that socket with the new ones, cuts off the whole events and emits one
 * dataReceived per event, keeping an unfinished tail in mPending. The two directions share no
 * sockets, and nothing here reads from a client socket. shutdown ends the listening and the
 * outgoing side, and the destructor runs it too.
 */
#include "host/IPCHandler.h"

#include "host/TlEvent.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <vector>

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
    // The access option takes effect when the socket is created, so it has to be set before
    // listen.
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(aName);
    if (!mServer->listen(path)) {
        if (mServer->serverError() != QAbstractSocket::AddressInUseError)
            return false;
        // Only an address in use leads here; any other error has already returned, leaving
        // whatever is at the path alone.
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
    // Events to one peer come in runs: the socket of the last send is found without the map.
    QLocalSocket* socket = mLastSocket;
    if (!socket || aServerName != mLastServerName) {
        auto found = mConnections.constFind(aServerName);
        // The new socket enters the map before it is connected, so after a failed attempt the next
        // send finds and reuses it.
        if (found == mConnections.cend())
            found = mConnections.insert(aServerName, new QLocalSocket(this));
        socket = found.value();
        mLastServerName = aServerName;
        mLastSocket = socket;
    }
    if (!socket) {
        qCWarning(lcIpc) << "Null socket for identifier" << aServerName;
        return false;
    }
    if (socket->state() != QLocalSocket::ConnectedState) {
        qCDebug(lcIpc) << "Connecting to IPC server" << aServerName;
        // A socket left half open or closing is reset first, because connectToServer needs the
        // unconnected state.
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
        // By the time destroyed fires the QLocalSocket part is gone, so the pointer serves only as
        // a key. Removing the entry also keeps a later socket at the same address from inheriting
        // old bytes.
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
    // What the socket holds is read in one piece behind the start of an event kept from the
    // last read.
    QByteArray buffer = mPending.take(socket);
    if (const qint64 available = socket->bytesAvailable(); available > 0) {
        const qsizetype kept = buffer.size();
        buffer.resize(kept + available);
        const qint64 read = socket->read(buffer.data() + kept, available);
        // A failed read returns -1, which counts as 0 here, so the buffer shrinks back to the kept
        // bytes.
        buffer.resize(kept + qMax<qint64>(read, 0));
    }
    // One pass over the buffer finds where each whole event ends.
    std::vector<qsizetype> ends;
    // With 120 bytes holding events of 50 and 40 bytes and a part of a third, ends becomes 50, 90
    // and the last 30 bytes go to mPending.
    qsizetype used = 0;
    while (used < buffer.size()) {
        const qsizetype length = Tl::Event::measureOne(QByteArrayView(buffer).sliced(used));
        if (length == 0) {
            // The rest of the event is still on its way.
            mPending.insert(socket, used == 0 ? buffer : buffer.sliced(used));
            break;
        }
        if (length < 0) {
            // Without a length there is no way to find the next event after damaged bytes.
            qCWarning(lcIpc) << "Dropping" << buffer.size() - used << "bytes of damaged IPC data";
            break;
        }
        used += length;
        ends.push_back(used);
    }
    // Emitted last: a receiver may do anything, the pending bytes are already kept.
    qsizetype start = 0;
    for (const qsizetype end : ends) {
        emit dataReceived(start == 0 && end == buffer.size() ? buffer : buffer.sliced(start, end - start));
        start = end;
    }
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
    mLastServerName.clear();
    // Without this reset a send to the same name would pick up a socket already due for deletion.
    mLastSocket = nullptr;
    qCDebug(lcIpc) << "IPC shutdown.";
}
