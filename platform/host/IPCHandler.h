#pragma once
// Local IPC with the peer applications: a local server under the application's own name and one
// client connection per peer server, opened on the first send and reused while it stays
// connected. A message is exactly one event in its byte form, written in one piece with no
// length prefix; the reader cuts the byte stream of each connection into whole events, so two
// events that arrive together give two dataReceived and a split one arrives whole.
//
// On Linux a server named "conf" is the socket "<socket folder>/conf"; the folder is the
// per-user lock folder (0700) and servers accept only the same user.
//
// Threading: lives on the application object's thread; send blocks it for at most 500 ms while
// a connection is opened.
#include "host/TlExport.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

TL_HOST_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcIpc)

    class TL_HOST_EXPORT IPCHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr int ConnectTimeoutMs = 500;

    explicit IPCHandler(QObject* aParent = nullptr);
    ~IPCHandler() override;

    // True when the bytes were accepted for writing; they leave through the event loop.
    bool send(const QString& aServerName, const QByteArray& aData);
    // Stops listening, disconnects and releases every client connection.
    void shutdown();

    // The folder holding the servers' sockets (empty: Qt's default place for a plain name).
    void setSocketFolder(const QString& aFolder) { mSocketFolder = aFolder; }
    QString socketPath(const QString& aServerName) const;
    // Listens under aName for the same user only, connecting new connections to
    // handleIncomingConnection. A socket left behind by an ended process is replaced: the caller
    // holds the name's lock file, so no live process serves it.
    bool listen(const QString& aName);
    QLocalServer* server() const { return mServer; }
    // The client connection kept for a server name (null when there is none).
    QLocalSocket* connection(const QString& aServerName) const { return mConnections.value(aServerName); }
    int connectionCount() const { return static_cast<int>(mConnections.size()); }
    // Bytes received that do not yet make a whole event, over all accepted connections.
    qsizetype pendingBytes() const;

signals:
    void dataReceived(QByteArray aData);

public slots:
    void handleIncomingConnection();
    void readData();
    void handleConnectionLoss();

private:
    QLocalServer* mServer;
    QMap<QString, QLocalSocket*> mConnections;
    QString mName;
    QString mSocketFolder;
    // The map's entry of the last send, kept until shutdown empties the map.
    QString mLastServerName;
    QLocalSocket* mLastSocket = nullptr;
    // Bytes of an event not yet complete, per accepted connection.
    QHash<QObject*, QByteArray> mPending;
};
