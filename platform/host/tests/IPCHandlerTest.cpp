// The local IPC transport: a server and a client handler in one process on sockets in the
// test's own folder.
#include "host/IPCHandler.h"
#include "HostTestSupport.h"
#include "host/TlEvent.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs a listening handler and a sending handler against each other and compares what comes out
// with what went in, byte for byte. Tests send through the client handler or, where bytes must be
// joined, cut or damaged, through a raw QLocalSocket. The events the server takes from the stream
// land in mReceived through its dataReceived signal. Delivery is asynchronous, so the tests wait
// with waitUntil before they look at the result. Counts of log messages and pendingBytes() show
// the steps in between.
int gArgc = 1;
char gArgv0[] = "ipc_handler_tests";
char* gArgv[] = {gArgv0, nullptr};

class IPCHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(mFolder.isValid());
        // QCoreApplication keeps a reference to the argument count, which therefore has to outlive
        // it; a variable at namespace scope does. The application comes before the handlers
        // because their sockets depend on it for event delivery.
        mApp = std::make_unique<QCoreApplication>(gArgc, gArgv);
        mServer = std::make_unique<IPCHandler>();
        mServer->setSocketFolder(mFolder.path());
        mClient = std::make_unique<IPCHandler>();
        mClient->setSocketFolder(mFolder.path());
        // The connection belongs to this one server object. A test that replaces mServer has to
        // connect again, or mReceived stays empty.
        QObject::connect(mServer.get(), &IPCHandler::dataReceived,
                         [this](const QByteArray& aData) { mReceived.append(aData); });
    }
    void TearDown() override
    {
        // The handlers go before the application, the reverse of SetUp, so that their sockets are
        // closed while it still exists.
        mClient.reset();
        mServer.reset();
        mApp.reset();
    }

    // A raw client socket on the server's name, for writes the handler would not make.
    std::unique_ptr<QLocalSocket> rawClient(const QString& aName = QStringLiteral("conf"))
    {
        // The check below is an EXPECT because an ASSERT returns without a value, which a function
        // with a result cannot do. After a failed connection the caller still gets a socket, an
        // unconnected one.
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(mServer->socketPath(aName));
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }
    void writeAndFlush(QLocalSocket& aSocket, const QByteArray& aBytes)
    {
        // write() only fills the socket's buffer; flush() pushes it out at once, so the piece
        // leaves before the test goes on to wait for it.
        aSocket.write(aBytes);
        aSocket.flush();
    }

    QTemporaryDir mFolder;
    std::unique_ptr<QCoreApplication> mApp;
    std::unique_ptr<IPCHandler> mServer;
    std::unique_ptr<IPCHandler> mClient;
    QList<QByteArray> mReceived;
};

// The same bytes serve as input and as expectation, so the tests compare whole serialized events
// and need no parser of their own.
QByteArray eventBytes(int aType, QList<QVariant> aArgs)
{
    return Tl::Event(aType, std::move(aArgs)).toByteArray();
}

TEST_F(IPCHandlerTest, TheFirstSendConnectsAndLaterSendsReuseTheSocket)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    QtMessages messages;
    const QByteArray first = eventBytes(Tl::Event::Initialized, {QStringLiteral("chat")});
    const QByteArray second = eventBytes(Tl::Event::Heartbeat, {QStringLiteral("chat"), qint64(77)});
    ASSERT_TRUE(mClient->send(QStringLiteral("conf"), first));
    // The address is kept to be compared after the second send: the same pointer and a count of
    // one mean that no second socket was made.
    QLocalSocket* socket = mClient->connection(QStringLiteral("conf"));
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(mClient->send(QStringLiteral("conf"), second));
    EXPECT_EQ(mClient->connection(QStringLiteral("conf")), socket);
    EXPECT_EQ(mClient->connectionCount(), 1);
    EXPECT_EQ(messages.count(QStringLiteral("Connecting to IPC server")), 1);
    EXPECT_EQ(messages.count(QStringLiteral("Connected to IPC server")), 1);
    // The bytes come out unchanged, one dataReceived per event.
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 2; }));
    EXPECT_EQ(mReceived.at(0), first);
    EXPECT_EQ(mReceived.at(1), second);
    EXPECT_EQ(messages.count(QStringLiteral("New IPC connection established.")), 1);
}

// Each event carries its index i, so no two are equal and a swapped, lost or misdirected one shows
// in the comparison. Indexes 0, 2, 3 and 6 go to "conf" and 1, 4 and 5 to "chat", which makes four
// events for one server and three for the other.
TEST_F(IPCHandlerTest, SendsToTwoPeersInTurnReachEachItsOwnServer)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    IPCHandler chat;
    chat.setSocketFolder(mFolder.path());
    ASSERT_TRUE(chat.listen(QStringLiteral("chat")));
    QList<QByteArray> chatReceived;
    QObject::connect(&chat, &IPCHandler::dataReceived,
                     [&](const QByteArray& aData) { chatReceived.append(aData); });
    // In turn, and twice in a row to each.
    const QStringList order = {QStringLiteral("conf"), QStringLiteral("chat"), QStringLiteral("conf"),
                               QStringLiteral("conf"), QStringLiteral("chat"), QStringLiteral("chat"),
                               QStringLiteral("conf")};
    QList<QByteArray> toConf;
    QList<QByteArray> toChat;
    for (int i = 0; i < order.size(); ++i) {
        const QByteArray bytes = eventBytes(Tl::Event::Heartbeat, {order.at(i), qint64(i)});
        ASSERT_TRUE(mClient->send(order.at(i), bytes));
        (order.at(i) == QStringLiteral("conf") ? toConf : toChat).append(bytes);
    }
    // Both servers are waited for together, since the order in which two separate sockets deliver
    // is not fixed.
    ASSERT_TRUE(
        waitUntil([&] { return mReceived.size() == toConf.size() && chatReceived.size() == toChat.size(); }));
    EXPECT_EQ(mReceived, toConf);
    EXPECT_EQ(chatReceived, toChat);
    EXPECT_EQ(mClient->connectionCount(), 2);
    EXPECT_NE(mClient->connection(QStringLiteral("conf")), mClient->connection(QStringLiteral("chat")));
}

TEST_F(IPCHandlerTest, AMissingServerFailsWithinTheWaitAndALaterSendTriesAgain)
{
    QtMessages messages;
    QElapsedTimer clock;
    clock.start();
    // Nothing listens yet, so this send has to report failure. Its event is not kept for later:
    // after the server appears, the first event received is the one from the second send.
    EXPECT_FALSE(mClient->send(QStringLiteral("conf"), eventBytes(Tl::Event::Finished, {})));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(messages.count(QStringLiteral("Failed to connect to IPC conf: ")), 1)
        << messages.all().join('\n').toStdString();
    // The socket stays for the next attempt.
    EXPECT_EQ(mClient->connectionCount(), 1);

    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    const QByteArray bytes = eventBytes(Tl::Event::Finished, {QStringLiteral("conf")});
    EXPECT_TRUE(mClient->send(QStringLiteral("conf"), bytes));
    // Still one entry: the second attempt went through the entry left by the first and added none.
    EXPECT_EQ(mClient->connectionCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 1; }));
    EXPECT_EQ(mReceived.at(0), bytes);
}

TEST_F(IPCHandlerTest, AServerThatStopsAnsweringIsReconnectedWhenItReturns)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    ASSERT_TRUE(mClient->send(QStringLiteral("conf"), eventBytes(Tl::Event::Started, {})));
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 1; }));
    // The server goes away with its accepted connections; the client notices the loss.
    mServer = std::make_unique<IPCHandler>();
    // The replacement gets the folder and the signal connection that SetUp gave the first server,
    // but it does not listen yet. That leaves a stretch in which the name has no server behind it.
    mServer->setSocketFolder(mFolder.path());
    QObject::connect(mServer.get(), &IPCHandler::dataReceived,
                     [this](const QByteArray& aData) { mReceived.append(aData); });
    QLocalSocket* socket = mClient->connection(QStringLiteral("conf"));
    // The client learns of the loss through its event loop. Without this wait the next send could
    // still find the socket connected and write into it, and the failure expected below would not
    // be certain.
    ASSERT_TRUE(waitUntil([&] { return socket->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_FALSE(mClient->send(QStringLiteral("conf"), eventBytes(Tl::Event::Started, {})));
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    // Another event type than the one that failed, so that the second entry in mReceived can be
    // told from a late delivery of the failed event.
    EXPECT_TRUE(mClient->send(QStringLiteral("conf"), eventBytes(Tl::Event::Duplicated, {})));
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 2; }));
    EXPECT_EQ(mReceived.at(1), eventBytes(Tl::Event::Duplicated, {}));
}

TEST_F(IPCHandlerTest, ShutdownEmptiesTheMapAndTheNextSendMakesANewSocket)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    // The client listens as well, so that shutdown() has both a server and an outgoing connection
    // to close.
    ASSERT_TRUE(mClient->listen(QStringLiteral("chat")));
    ASSERT_TRUE(mClient->send(QStringLiteral("conf"), eventBytes(Tl::Event::Started, {})));
    // Created after the first send, so the single "Connecting" message counted below belongs to
    // the send after the shutdown.
    QtMessages messages;
    mClient->shutdown();
    EXPECT_EQ(mClient->connectionCount(), 0);
    EXPECT_FALSE(mClient->server()->isListening());
    EXPECT_EQ(messages.count(QStringLiteral("IPC shutdown.")), 1);
    EXPECT_TRUE(mClient->send(QStringLiteral("conf"), eventBytes(Tl::Event::Started, {})));
    EXPECT_EQ(mClient->connectionCount(), 1);
    EXPECT_EQ(messages.count(QStringLiteral("Connecting to IPC server")), 1);
    // One event was sent before the shutdown and one after it. The first was not waited for, so
    // the count of two also shows that closing the connection did not lose it.
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 2; }));
}

TEST_F(IPCHandlerTest, BackToBackEventsArriveOneByOne)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    const QList<QByteArray> events = {
        eventBytes(Tl::Event::Finished, {QStringLiteral("conf")}),
        eventBytes(Tl::Event::RunningConf, {QStringLiteral("0a1b2c")}),
        eventBytes(Tl::Event::Started, {}),
    };
    auto socket = rawClient();
    // All three events go out in one write, so the server has to find the borders between them
    // from the bytes themselves.
    writeAndFlush(*socket, events.at(0) + events.at(1) + events.at(2));
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 3; }));
    EXPECT_EQ(mReceived, events);
    EXPECT_EQ(mServer->pendingBytes(), 0);
}

TEST_F(IPCHandlerTest, ASplitEventArrivesWhole)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    const QByteArray event = eventBytes(Tl::Event::RunningConf, {QStringLiteral("conference"), qint64(5)});
    const QByteArray next = eventBytes(Tl::Event::Finished, {});
    // Inside the type, inside the count, inside a variant's header and inside its text.
    for (int cut : {2, 6, 10, 20, static_cast<int>(event.size()) - 1}) {
        SCOPED_TRACE(cut);
        mReceived.clear();
        auto socket = rawClient();
        writeAndFlush(*socket, event.left(cut));
        // Waiting until the server holds exactly the first piece makes sure that it was read on
        // its own. Otherwise both pieces could arrive in one read and the split would go untested.
        ASSERT_TRUE(waitUntil([&] { return mServer->pendingBytes() == cut; }));
        EXPECT_TRUE(mReceived.isEmpty());
        // The rest of the event together with the start of the next one.
        writeAndFlush(*socket, event.mid(cut) + next.left(3));
        // The first event comes out although three bytes of the next one follow it; those three
        // have to be kept until the rest arrives.
        ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 1; }));
        EXPECT_EQ(mReceived.at(0), event);
        writeAndFlush(*socket, next.mid(3));
        ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 2; }));
        EXPECT_EQ(mReceived.at(1), next);
        socket->disconnectFromServer();
    }
}

TEST_F(IPCHandlerTest, EventsSplitAtEveryByteArriveWholeAndInOrder)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    // Numbers, texts and bytes, and an event without arguments between them.
    const QList<QByteArray> events = {
        eventBytes(Tl::Event::Heartbeat, {QStringLiteral("conf"), qint64(100001)}),
        eventBytes(Tl::Event::Stopped, {}),
        eventBytes(Tl::Event::Start, {QByteArray("-q"), QStringLiteral("token"), true}),
    };
    const QByteArray stream = events.at(0) + events.at(1) + events.at(2);
    // The cut runs from 1 to one less than the length, so neither piece is empty.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        mReceived.clear();
        // The events wholly inside the first piece come out with it; the rest waits.
        int whole = 0;
        qsizetype end = 0;
        // An event that ends exactly at the cut counts as whole. If the first two events had 38
        // and 8 bytes, a cut at 40 would give whole = 1 and end = 38, with 2 bytes pending; a cut
        // at 46 would give whole = 2 and nothing pending.
        while (whole < events.size() && end + events.at(whole).size() <= cut)
            end += events.at(whole++).size();
        auto socket = rawClient();
        writeAndFlush(*socket, stream.left(cut));
        ASSERT_TRUE(
            waitUntil([&] { return mReceived.size() == whole && mServer->pendingBytes() == cut - end; }));
        writeAndFlush(*socket, stream.mid(cut));
        ASSERT_TRUE(waitUntil([&] { return mReceived.size() == events.size(); }));
        EXPECT_EQ(mReceived, events);
        EXPECT_EQ(mServer->pendingBytes(), 0);
        socket->disconnectFromServer();
    }
}

TEST_F(IPCHandlerTest, ABurstLargerThanOneReadArrivesEventByEvent)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    // Texts of changing lengths, so that the reads end inside events at changing places.
    QList<QByteArray> events;
    qsizetype total = 0;
    for (int i = 0; i < 8000; ++i) {
        // The text has 0 to 22 characters, and the index makes each event unique, so a lost,
        // repeated or swapped event cannot go unnoticed.
        events.append(eventBytes(Tl::Event::Heartbeat, {QString(i % 23, QLatin1Char('c')), qint64(i)}));
        total += events.last().size();
    }
    // Guards the test itself: with shorter events the burst might fit into fewer reads and prove
    // less.
    ASSERT_GT(total, 256 * 1024);
    for (const QByteArray& bytes : std::as_const(events))
        ASSERT_TRUE(mClient->send(QStringLiteral("conf"), bytes));
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == events.size(); }));
    EXPECT_EQ(mReceived, events);
    EXPECT_EQ(mServer->pendingBytes(), 0);
}

TEST_F(IPCHandlerTest, DamagedBytesAreDroppedAndTheNextConnectionWorks)
{
    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    QtMessages messages;
    QByteArray damaged = eventBytes(Tl::Event::Finished, {QStringLiteral("conf")});
    // "conf" takes 8 bytes in UTF-16, and byte 16 is the low end of that length. With 7 there the
    // text cannot be made of whole characters.
    damaged[16] = 7; // an odd byte length of a UTF-16 text
    {
        auto socket = rawClient();
        writeAndFlush(*socket, damaged);
        ASSERT_TRUE(waitUntil([&] { return messages.count(QStringLiteral("damaged IPC data")) == 1; }));
        EXPECT_TRUE(mReceived.isEmpty());
        // The bytes are discarded and not held back as the start of an unfinished event, which
        // would leave pendingBytes() above zero.
        EXPECT_EQ(mServer->pendingBytes(), 0);
    }
    const QByteArray good = eventBytes(Tl::Event::Finished, {QStringLiteral("conf")});
    EXPECT_TRUE(mClient->send(QStringLiteral("conf"), good));
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 1; }));
    EXPECT_EQ(mReceived.at(0), good);
}

TEST_F(IPCHandlerTest, ReadDataFromSomethingElseThanASocketIsIgnored)
{
    QtMessages messages;
    QObject stranger;
    // readData is run by a signal whose sender is a plain QObject. Changing the object name emits
    // that signal at once, so no wait is needed before the check.
    QObject::connect(&stranger, &QObject::objectNameChanged, mServer.get(), &IPCHandler::readData);
    stranger.setObjectName(QStringLiteral("x"));
    EXPECT_EQ(messages.count(QStringLiteral("IpcHandler::readData - null socket")), 1);
    EXPECT_TRUE(mReceived.isEmpty());
}

TEST_F(IPCHandlerTest, TheServerAcceptsOnlyItsOwnUserAndReplacesAStaleSocket)
{
    // A socket file left behind by a process that ended without closing its server.
    const QByteArray path = QFile::encodeName(mServer->socketPath(QStringLiteral("conf")));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Strictly less, so that a terminating zero still fits; the zeroed structure supplies it.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // bind() creates the socket file, and closing the descriptor does not remove it. The listen
    // below therefore meets a file that no process serves.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(mServer->socketPath(QStringLiteral("conf"))));

    ASSERT_TRUE(mServer->listen(QStringLiteral("conf")));
    const QFileInfo info(mServer->socketPath(QStringLiteral("conf")));
    // The mask keeps only the read and write bits of group and others; an empty result means that
    // none of them is set.
    EXPECT_EQ(info.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(mClient->send(QStringLiteral("conf"), eventBytes(Tl::Event::Started, {})));
    ASSERT_TRUE(waitUntil([&] { return mReceived.size() == 1; }));
}

} // namespace
