// The built plug-in library as the host sees it: its metadata, its exports, the one plug-in
// object, and a start and an orderly end through the host stand-in.
#include "host/TLPluginInterface.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QPluginLoader>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <signal.h>

namespace {

// QCoreApplication takes argc by reference and refers to both values for as long as it lives, so
// they stand at namespace scope and outlast the application object that each case makes. The name
// is a writable array because Qt may edit the argument list.
int gArgc = 1;
char gArgv0[] = "plugin_entry_tests";
char* gArgv[] = {gArgv0, nullptr};

// The loader reads the metadata from the library file without loading it, so no plug-in code runs
// here. The last check keeps the embedded JSON object empty.
TEST(PluginEntry, TheMetadataNamesTheInterfaceAndTheClassOnly)
{
    QCoreApplication app(gArgc, gArgv);
    QPluginLoader loader(QStringLiteral(CHAT_LIBRARY));
    const QJsonObject metaData = loader.metaData();
    EXPECT_EQ(metaData.value(QStringLiteral("IID")).toString(), QStringLiteral("TLPlugin"));
    EXPECT_EQ(metaData.value(QStringLiteral("className")).toString(), QStringLiteral("TalvoroChat"));
    EXPECT_TRUE(metaData.value(QStringLiteral("MetaData")).toObject().isEmpty());
}

// RTLD_NOW resolves the library's undefined functions during dlopen, so a missing one fails there
// with dlerror's text and not later at its first call.
TEST(PluginEntry, TheExportsAndTheOnePluginObject)
{
    QCoreApplication app(gArgc, gArgv);
    void* library = ::dlopen(CHAT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // The last two names are mangled C++ symbols in which a number gives the length of the name
    // after it: 11 for TalvoroChat, 16 for staticMetaObject. Renaming the class or either member
    // breaks this lookup.
    for (const char* name : {"qt_plugin_instance", "qt_plugin_query_metadata_v2", "qml_register_types_chat",
                             "qml_register_types_im_pavo_EmojiPicker", "_ZN11TalvoroChat16staticMetaObjectE",
                             "_ZN11TalvoroChat10initializeEv"})
        EXPECT_NE(::dlsym(library, name), nullptr) << name;

    using Instance = QObject* (*)();
    auto instance = reinterpret_cast<Instance>(::dlsym(library, "qt_plugin_instance"));
    ASSERT_NE(instance, nullptr);
    // A QPointer turns null when its object is destroyed, which is how the deletion below becomes
    // visible.
    QPointer<QObject> first = instance();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(instance(), first.data());
    EXPECT_EQ(first->parent(), nullptr);

    // The interface part for the interface's name and id, the object for its class and bases.
    void* interface = first->qt_metacast("TLPlugin");
    // qt_metacast returns a plain void pointer, so the checks compare addresses: both interface
    // names must lead to the interface part, the class names to the object itself, and an unknown
    // name to null.
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(first->qt_metacast("TLPluginInterface"), interface);
    EXPECT_EQ(qobject_cast<TLPluginInterface*>(first.data()), interface);
    EXPECT_EQ(first->qt_metacast("TalvoroChat"), first.data());
    EXPECT_EQ(first->qt_metacast("Tl::EventDispatcher"), first.data());
    EXPECT_EQ(first->qt_metacast("QObject"), first.data());
    EXPECT_EQ(first->qt_metacast("NoSuchClass"), nullptr);
    EXPECT_STREQ(first->metaObject()->className(), "TalvoroChat");
    EXPECT_STREQ(first->metaObject()->superClass()->className(), "Tl::EventDispatcher");

    // After the object is gone the next call makes a new one.
    delete first.data();
    EXPECT_TRUE(first.isNull());
    QPointer<QObject> second = instance();
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(instance(), second.data());
    delete second.data();
}

// The host runs as a separate process. The case waits for the logger's line, sends SIGTERM, and
// then checks the exit code and the order of the output.
TEST(PluginEntry, TheHostStandInStartsThePluginAndEndsItInOrder)
{
    QCoreApplication app(gArgc, gArgv);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess host;
    // HOME and the XDG folders point into the temporary folder, so the run leaves the user's own
    // settings and data alone. The offscreen platform needs no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    // Both output channels go into one stream, because the order check below searches a single
    // text.
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(TLHOST_PATH),
               {QStringLiteral("--plugin-dir"), QStringLiteral(CHAT_LIBRARY_DIR),
                QStringLiteral("--lock-folder"), home.filePath(QStringLiteral("locks"))});
    QByteArray output;
    QDeadlineTimer deadline(60000);
    // The wait ends on the logger's line, an early exit of the host or 60 seconds. The assertion
    // after the loop tells success from the other two and prints what was collected.
    while (!output.contains("Logger initialized with level: ") && host.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        host.waitForReadyRead(200);
        output += host.readAll();
    }
    ASSERT_TRUE(output.contains("Logger initialized with level: ")) << output.toStdString();
    ::kill(static_cast<pid_t>(host.processId()), SIGTERM);
    ASSERT_TRUE(host.waitForFinished(60000));
    output += host.readAll();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.toStdString();

    const std::vector<QByteArray> inOrder = {
        "tlhost: loaded " CHAT_LIBRARY,
        "Run Sendaro",
        "DependencyFactory: Creating all managers and components...",
        "DependencyFactory: Initialization complete",
        "Logger initialized with level: Info",
        "Received Custom Event: QEvent(1003",
        "Destroy TalvoroChat",
        "DependencyFactory: Shutting down...",
        "DependencyFactory: Stopping thread for DBManager...",
        "DependencyFactory: Thread stopped",
        "DependencyFactory: Shutdown complete",
        "tlhost: ended with 0",
    };
    // Each search starts behind the previous match, so other lines may stand between the markers
    // but the markers may not swap. A missing marker is reported and leaves the start where it
    // was, so the later ones are still checked.
    qsizetype from = 0;
    for (const QByteArray& line : inOrder) {
        const qsizetype at = output.indexOf(line, from);
        EXPECT_GE(at, 0) << line.toStdString() << "\n" << output.toStdString();
        if (at >= 0)
            from = at + line.size();
    }
    // The main log was opened in the application's own data folder.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("data/Talvoro/Sendaro/log"))).exists())
        << output.toStdString();
}

} // namespace
