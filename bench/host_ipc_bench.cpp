// 10,000 events written back to back through the IPC handler (client send to the server's
// last dataReceived, each event cut out of the byte stream), beside the same events over a bare
// local socket pair, where the reader cuts each event out of the bytes at the length it was
// written with and hands it to its receiver: the same work done by the plainest means.
#include "host/IPCHandler.h"
#include "host/TlEvent.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

constexpr int kEvents = 10000;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "host_ipc_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The events the applications exchange most: heartbeats with a name and a process id.
QList<QByteArray> events()
{
    QList<QByteArray> all;
    for (int i = 0; i < kEvents; ++i)
        all.append(
            Tl::Event(Tl::Event::Heartbeat, {QStringLiteral("conf"), qint64(100000 + i)}).toByteArray());
    return all;
}

void BM_ThroughIpcHandler(benchmark::State& aState)
{
    (void)application();
    QTemporaryDir folder;
    IPCHandler server;
    server.setSocketFolder(folder.path());
    if (!server.listen(QStringLiteral("chat"))) {
        aState.SkipWithError("listen failed");
        return;
    }
    IPCHandler client;
    client.setSocketFolder(folder.path());
    int received = 0;
    QObject::connect(&server, &IPCHandler::dataReceived, [&](const QByteArray&) { ++received; });
    const QList<QByteArray> all = events();
    for (auto _ : aState) {
        received = 0;
        for (const QByteArray& bytes : all)
            client.send(QStringLiteral("chat"), bytes);
        while (received < kEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    aState.SetItemsProcessed(aState.iterations() * kEvents);
}

void BM_BareLocalSockets(benchmark::State& aState)
{
    (void)application();
    QTemporaryDir folder;
    QLocalServer server;
    if (!server.listen(folder.filePath(QStringLiteral("chat")))) {
        aState.SkipWithError("listen failed");
        return;
    }
    QLocalSocket client;
    client.connectToServer(folder.filePath(QStringLiteral("chat")));
    client.waitForConnected(1000);
    server.waitForNewConnection(1000);
    std::unique_ptr<QLocalSocket> accepted(server.nextPendingConnection());
    const QList<QByteArray> all = events();
    // The receiver, as the handler's is: it takes each event as a byte array of its own.
    int received = 0;
    const std::function<void(const QByteArray&)> receiver = [&](const QByteArray&) { ++received; };
    QByteArray pending;
    QObject::connect(accepted.get(), &QLocalSocket::readyRead, [&] {
        pending += accepted->readAll();
        qsizetype offset = 0;
        while (received < kEvents && pending.size() - offset >= all[received].size()) {
            const qsizetype length = all[received].size();
            receiver(pending.mid(offset, length));
            offset += length;
        }
        pending.remove(0, offset);
    });
    for (auto _ : aState) {
        received = 0;
        pending.clear();
        for (const QByteArray& bytes : all)
            client.write(bytes);
        while (received < kEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    aState.SetItemsProcessed(aState.iterations() * kEvents);
}

} // namespace

BENCHMARK(BM_ThroughIpcHandler)->Name("ipc_10000_events:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLocalSockets)->Name("ipc_10000_events:reference")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
