// The host stand-in loading a test plug-in by interface id from a folder that holds other
// libraries too, delivering a peer's event to it and destroying it at the end.
#include "HostTestSupport.h"
#include "host/IPCHandler.h"
#include "host/TlEvent.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>

namespace {

int gArgc = 1;
char gArgv0[] = "tlhost_tests";
char* gArgv[] = {gArgv0, nullptr};

QList<QByteArray> lines(const QString& aPath)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> all = file.readAll().split('\n');
    all.removeAll(QByteArray());
    return all;
}

TEST(TlHost, ThePluginFoundByItsInterfaceIdIsInitializedOnceServedAndDestroyed)
{
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plugins = QStringLiteral(TEST_PLUGIN_DIR);
    // The folder holds the test plug-in, a plug-in of another interface and a plain library.
    const QStringList present = QDir(plugins).entryList(QDir::Files);
    ASSERT_GE(present.size(), 3) << present.join(' ').toStdString();

    QPluginLoader probe(QStringLiteral(TEST_PLUGIN_FILE));
    const QJsonObject metaData = probe.metaData();
    EXPECT_EQ(metaData.value(QStringLiteral("IID")).toString(), QStringLiteral("TLPlugin"));
    EXPECT_EQ(metaData.value(QStringLiteral("className")).toString(), QStringLiteral("RecordingPlugin"));

    const QString record = folder.filePath(QStringLiteral("plugin.record"));
    const QString locks = folder.filePath(QStringLiteral("locks"));
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TL_TEST_PLUGIN_RECORD"), record);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(TLHOST_PATH),
               {QStringLiteral("--plugin-dir"), plugins, QStringLiteral("--lock-folder"), locks});
    ASSERT_TRUE(waitUntil([&] {
        return lines(record).contains("initialize 1") || host.state() == QProcess::NotRunning;
    })) << host.readAllStandardError().toStdString();
    ASSERT_EQ(host.state(), QProcess::Running) << host.readAllStandardError().toStdString();

    // A peer tells the host that the conference ended; the plug-in's receiver gets it.
    IPCHandler peer;
    peer.setSocketFolder(locks);
    ASSERT_TRUE(peer.send(QStringLiteral("chat"),
                          Tl::Event(Tl::Event::Finished, {QStringLiteral("conf")}).toByteArray()));
    ASSERT_TRUE(waitUntil([&] { return host.state() == QProcess::NotRunning; }));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_TRUE(host.readAllStandardError().contains("tlhost: loaded " + QByteArray(TEST_PLUGIN_FILE)));

    const QList<QByteArray> expected = {
        "constructed",
        "initialize 1",
        "application Tl::Application",
        "version " TLHOST_VERSION " organisation Talvoro",
        "event 2003 conf",
        "event 1003 ",
        "destroyed",
    };
    EXPECT_EQ(lines(record), expected);
}

TEST(TlHost, AFolderWithoutThePluginEndsWithAnError)
{
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir folder;
    QProcess host;
    host.start(QStringLiteral(TLHOST_PATH),
               {QStringLiteral("--plugin-dir"), folder.path(), QStringLiteral("--lock-folder"),
                folder.filePath(QStringLiteral("locks"))});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 3);
    EXPECT_TRUE(host.readAllStandardError().contains("no plug-in with interface id TLPlugin"));
}

} // namespace
