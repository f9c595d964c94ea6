// The settings manager over a real settings store in a private home, on the offscreen platform.
#include "plugin/SettingsManager.h"
#include "plugin_test_support.h"

#include "desktop/AutoStart.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using plugintest::LogCapture;

namespace {

// The variable exists only so that its initialiser runs before main: googletest must know an
// environment before the tests start, and it takes ownership of the object. A QGuiApplication is
// asked for, not a QCoreApplication, because the geometry test uses QScreen and QQuickWindow.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new plugintest::ShellEnvironment<QGuiApplication>);

// Each test builds its own SettingsManager in its body, not in the fixture, because the manager
// reads or tidies some keys while it is constructed: whatever a test wants found there has to be
// stored first. The static helpers go round the manager and touch the store directly, so a test
// can tell what was written from what the manager merely remembers.
class SettingsManagerTest : public ::testing::Test
{
protected:
    // Cleans before the test as well as after it, so no test relies on its predecessor having
    // finished. The ports variable goes too, since a value inherited from the developer's shell
    // would change the default ports.
    void SetUp() override
    {
        plugintest::clearStore();
        qunsetenv("TALVORO_KELD_PORTS");
        entry().remove();
    }
    void TearDown() override
    {
        entry().remove();
        plugintest::clearStore();
    }

    // Keyed by the path of the running test binary, the same path the startup test later looks for
    // in the entry's Exec line. Each call builds a new handle, so exists() and remove() work on
    // the entry itself and not on state kept from an earlier call.
    static desktop::AutoStartEntry entry()
    {
        return desktop::AutoStartEntry(QCoreApplication::applicationFilePath());
    }
    // A missing key gives an invalid QVariant, which converts to an empty string, 0 or false. Use
    // isStored() where an absent key must be told from an empty or zero value.
    static QVariant stored(const QString& aKey) { return QSettings().value(aKey); }
    static bool isStored(const QString& aKey) { return QSettings().contains(aKey); }
    // The local QSettings writes its pending changes out when it is destroyed, so the file exists
    // on return; the permission test relies on that when it changes the file's mode straight
    // afterwards.
    static void store(const QString& aKey, const QVariant& aValue)
    {
        QSettings settings;
        settings.setValue(aKey, aValue);
    }
};

TEST_F(SettingsManagerTest, FreshStoreGivesTheDefaults)
{
    SettingsManager settings;
    EXPECT_EQ(settings.theme(), QStringLiteral("dark"));
    EXPECT_EQ(settings.textSize(), 14);
    EXPECT_EQ(settings.callsTimeout(), 30);
    EXPECT_FALSE(settings.autoAnswerCalls());
    EXPECT_EQ(settings.msgNotifSound(), QStringLiteral("qrc:/sounds/Frog.wav"));
    EXPECT_EQ(settings.callNotifSound(), QStringLiteral("qrc:/sounds/Glass.wav"));
    EXPECT_EQ(settings.commMode(), QStringLiteral("Native"));
    EXPECT_EQ(settings.commModeValue(), 0);
    EXPECT_TRUE(settings.autoStartup());
    EXPECT_EQ(settings.logLevel(), QStringLiteral("Info"));
    EXPECT_EQ(settings.logLevelValue(), 2);
    EXPECT_FALSE(settings.passiveRole());
    EXPECT_EQ(settings.server(), QString()); // the build's default server; none in this build
    EXPECT_EQ(settings.restoreChatListGeometry(), 300);
    EXPECT_EQ(settings.stage(), 0);
    EXPECT_FALSE(settings.isCleanupDone());
    EXPECT_FALSE(settings.isEncryptionEnabled());
    EXPECT_EQ(settings.tcpPort(), 8014);
    EXPECT_EQ(settings.tunnelPort(), 443);
    EXPECT_EQ(settings.tlsPort(), 9014);
    EXPECT_FALSE(settings.useProxy());
    // For an absent key getInt() answers -1, not 0, so a stored 0 can still be told from nothing
    // stored. getBool() answers false unless the caller passes its own fallback as third argument.
    EXPECT_EQ(settings.getInt(QStringLiteral("nothing"), QStringLiteral("AI")), -1);
    EXPECT_EQ(settings.getString(QStringLiteral("nothing"), QStringLiteral("AI")), QString());
    EXPECT_FALSE(settings.getBool(QStringLiteral("nothing"), QStringLiteral("AI")));
    EXPECT_TRUE(settings.getBool(QStringLiteral("nothing"), QStringLiteral("AI"), true));
    // Reading wrote nothing but what the constructor tidies.
    EXPECT_TRUE(QSettings().allKeys().isEmpty()) << QSettings().allKeys().join(',').toStdString();
}

TEST_F(SettingsManagerTest, ConstructionRemovesTheObsoleteWindowModeKey)
{
    // Both keys must be in place before the constructor runs. The theme sits in the same group as
    // the obsolete key and has to survive, which shows that one key is removed and not the whole
    // Preferences group.
    store(QStringLiteral("Preferences/multiWindowMode"), true);
    store(QStringLiteral("Preferences/theme"), QStringLiteral("light"));
    SettingsManager settings;
    EXPECT_FALSE(isStored(QStringLiteral("Preferences/multiWindowMode")));
    EXPECT_EQ(settings.theme(), QStringLiteral("light"));
}

// Each property's write rule: the current value written again, a new value, the new value again.
TEST_F(SettingsManagerTest, PropertyWriteRules)
{
    // One row for each property. The two "every write" flags describe writing a value equal to the
    // current one; emitsOnEveryWrite counts only when emits is true.
    struct Case
    {
        const char* property;
        const char* key;
        QVariant newValue;
        bool emitsOnEveryWrite;
        bool emits; // false: the property has no notifying write
        bool storesOnEveryWrite;
    };
    // Reading two rows: writing "dark" to a fresh theme neither signals nor creates the key,
    // because nothing changed. Writing "Info" to a fresh logLevel does create its key, yet signals
    // nothing. The server row stores each time, but its write never raises the property's notify
    // signal.
    const Case cases[] = {
        {"theme", "Preferences/theme", QStringLiteral("light"), false, true, false},
        {"textSize", "Preferences/textSize", 18, false, true, false},
        {"callsTimeout", "Calls/timeout", 45, false, true, false},
        {"autoAnswerCalls", "Calls/autoAnswer", true, false, true, false},
        {"msgNotifSound", "Notfications/msgSound", QStringLiteral("qrc:/sounds/Bell.wav"), false, true,
         false},
        {"callNotifSound", "Notfications/callSound", QStringLiteral("qrc:/sounds/Bell.wav"), true, true,
         true},
        {"commMode", "Advanced/commMode", QStringLiteral("Web"), false, true, false},
        {"autoStartup", "Advanced/autoStartup", false, true, true, true},
        {"logLevel", "Advanced/logLevel", QStringLiteral("Warning"), false, true, true},
        {"passiveRole", "Other/passiveRole", true, true, true, true},
        {"server", "LoginData/server", QStringLiteral("keld.example.org"), true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        plugintest::clearStore();
        // A new manager over an emptied store for each row; a shared one would carry cached values
        // and signals from the row before.
        SettingsManager settings;
        // Goes through the meta-object by name, the way QML bindings reach a property. An unknown
        // name gives index -1 and an invalid property, which the first assertion stops before it
        // is used.
        const QMetaProperty property =
            settings.metaObject()->property(settings.metaObject()->indexOfProperty(c.property));
        ASSERT_TRUE(property.isValid());
        ASSERT_TRUE(property.hasNotifySignal());
        // QSignalSpy's string form expects what the SIGNAL() macro yields, which is the signature
        // with "2" in front; methodSignature() returns it without that prefix. This lets one loop
        // watch a different signal for each row.
        QSignalSpy spy(&settings, QByteArray("2" + property.notifySignal().methodSignature()).constData());
        const QString key = QString::fromLatin1(c.key);

        // On an empty store the value read is the default, so writing it back is the write that
        // changes nothing.
        const QVariant current = property.read(&settings);
        ASSERT_TRUE(property.write(&settings, current));
        EXPECT_EQ(spy.size(), c.emits && c.emitsOnEveryWrite ? 1 : 0);
        // The store was empty a moment ago, so the key can be there only if the setter wrote it,
        // even though the value equals the default.
        EXPECT_EQ(isStored(key), c.storesOnEveryWrite) << "the current value written again";

        spy.clear();
        ASSERT_TRUE(property.write(&settings, c.newValue));
        EXPECT_EQ(spy.size(), c.emits ? 1 : 0);
        // Compared as text because the store's file format keeps text: a bool or number may come
        // back as a string, and true and "true" then still match. The property itself is compared
        // with its real type on the next line.
        EXPECT_EQ(stored(key).toString(), c.newValue.toString());
        EXPECT_EQ(property.read(&settings), c.newValue);
        // Some notify signals may carry no argument, and a row without a signal leaves the spy
        // empty; first() on an empty list is not allowed, so both are checked before the value is.
        if (!spy.isEmpty() && !spy.first().isEmpty()) {
            EXPECT_EQ(spy.first().first(), c.newValue) << "the signal carries the new value";
        }

        // The current value is now the new one and no longer the default, so this repeats the
        // unchanged write in a state where the key is already stored.
        spy.clear();
        ASSERT_TRUE(property.write(&settings, c.newValue));
        EXPECT_EQ(spy.size(), c.emits && c.emitsOnEveryWrite ? 1 : 0) << "the same value again";
    }
}

TEST_F(SettingsManagerTest, CommunicationModeNumbers)
{
    SettingsManager settings;
    // Leaving the default first matters: writing "Native" to a fresh manager would be an unchanged
    // write and store nothing, so the check of the stored "Native" below needs the "Web" before
    // it.
    settings.setCommMode(QStringLiteral("Web"));
    EXPECT_EQ(settings.commMode(), QStringLiteral("Web"));
    EXPECT_EQ(settings.commModeValue(), 1);
    settings.setCommMode(QStringLiteral("Native"));
    EXPECT_EQ(stored(QStringLiteral("Advanced/commMode")).toString(), QStringLiteral("Native"));
    EXPECT_EQ(settings.commModeValue(), 0);
    // Exact and case-sensitive: any other name is mode 0.
    for (const char* name : {"Telepathy", "web", ""}) {
        settings.setCommMode(QString::fromLatin1(name));
        EXPECT_EQ(settings.commModeValue(), 0) << name;
    }
}

TEST_F(SettingsManagerTest, CachedValuesOutliveChangesOfTheStore)
{
    // An empty sound that is stored differs from a missing key: the missing one gives the default
    // Frog.wav, the stored empty one comes back empty.
    store(QStringLiteral("Notfications/msgSound"), QString());
    store(QStringLiteral("Advanced/encryption"), 0);
    SettingsManager settings;
    // These first reads fill the caches and must come before the store is changed below. Without
    // them the manager would pick up the new values on its first read and the test would show
    // nothing.
    EXPECT_EQ(settings.theme(), QStringLiteral("dark"));
    EXPECT_EQ(settings.callNotifSound(), QStringLiteral("qrc:/sounds/Glass.wav"));
    EXPECT_TRUE(settings.isEncryptionEnabled());
    // An empty message sound is not cached: it is read again every time.
    EXPECT_EQ(settings.msgNotifSound(), QString());
    EXPECT_EQ(settings.msgNotifSound(), QString());

    // Written behind the manager's back. Theme, call sound and encryption must keep their old
    // values, while the message sound, empty until now, must show the new one.
    store(QStringLiteral("Preferences/theme"), QStringLiteral("light"));
    store(QStringLiteral("Notfications/callSound"), QStringLiteral("qrc:/sounds/Bell.wav"));
    store(QStringLiteral("Notfications/msgSound"), QStringLiteral("qrc:/sounds/Bell.wav"));
    store(QStringLiteral("Advanced/encryption"), 1);
    EXPECT_EQ(settings.theme(), QStringLiteral("dark"));
    EXPECT_EQ(settings.callNotifSound(), QStringLiteral("qrc:/sounds/Glass.wav"));
    EXPECT_TRUE(settings.isEncryptionEnabled()) << "read once, for the life of the process";
    EXPECT_EQ(settings.msgNotifSound(), QStringLiteral("qrc:/sounds/Bell.wav"));

    // Not cached at all: read on every call.
    store(QStringLiteral("Other/passiveRole"), true);
    EXPECT_TRUE(settings.passiveRole());
    store(QStringLiteral("Advanced/autoStartup"), false);
    EXPECT_FALSE(settings.autoStartup());
}

TEST_F(SettingsManagerTest, EncryptionFlagIsInverted)
{
    // 0 means encryption on, and any other number tried here means off; a missing key also counts
    // as off, as the defaults test shows. Each value needs a new manager because an object keeps
    // the first value it has read.
    for (const auto& [value, enabled] : {std::pair{0, true}, std::pair{1, false}, std::pair{2, false}}) {
        store(QStringLiteral("Advanced/encryption"), value);
        SettingsManager settings;
        EXPECT_EQ(settings.isEncryptionEnabled(), enabled) << value;
    }
}

TEST_F(SettingsManagerTest, GenericAccessorsGoStraightToTheStore)
{
    // The key is stored under its group, so "count" in "Other" becomes "Other/count". Mind the
    // argument order: the setters take the group last, after the value, while getBool() takes its
    // fallback after the group.
    SettingsManager settings;
    QSignalSpy any(&settings, &SettingsManager::themeChanged);
    settings.setBool(QStringLiteral("service_status_ai"), true, QStringLiteral("AI"));
    settings.setInt(QStringLiteral("count"), 7, QStringLiteral("Other"));
    settings.setString(QStringLiteral("endpoint_ai"), QStringLiteral("https://ai.example"),
                       QStringLiteral("AI"));
    EXPECT_EQ(stored(QStringLiteral("AI/service_status_ai")).toBool(), true);
    EXPECT_EQ(stored(QStringLiteral("Other/count")).toInt(), 7);
    EXPECT_EQ(settings.getBool(QStringLiteral("service_status_ai"), QStringLiteral("AI")), true);
    EXPECT_EQ(settings.getInt(QStringLiteral("count"), QStringLiteral("Other")), 7);
    EXPECT_EQ(settings.getString(QStringLiteral("endpoint_ai"), QStringLiteral("AI")),
              QStringLiteral("https://ai.example"));
    // A theme written through the generic accessor is not the cached property.
    EXPECT_EQ(settings.theme(), QStringLiteral("dark"));
    settings.setString(QStringLiteral("theme"), QStringLiteral("light"), QStringLiteral("Preferences"));
    EXPECT_EQ(settings.theme(), QStringLiteral("dark"));
    EXPECT_EQ(any.size(), 0);
    // A change from outside shows at once, 7 becoming 9, because the generic getters keep no copy.
    store(QStringLiteral("Other/count"), 9);
    EXPECT_EQ(settings.getInt(QStringLiteral("count"), QStringLiteral("Other")), 9);
}

TEST_F(SettingsManagerTest, StageFromTheOlderBetaTesterKey)
{
    // The older key wins over a stage already stored: with 5 in place, beta true still gives 2 and
    // beta false gives 0. The older key is removed on the way, so the conversion happens once and
    // later stages are not overwritten by it.
    for (const auto& [beta, stage] : {std::pair{true, 2}, std::pair{false, 0}}) {
        plugintest::clearStore();
        store(QStringLiteral("LoginData/beta_tester"), beta);
        store(QStringLiteral("Preferences/stage"), 5);
        SettingsManager settings;
        EXPECT_EQ(settings.stage(), stage);
        EXPECT_FALSE(isStored(QStringLiteral("LoginData/beta_tester")));
        EXPECT_EQ(stored(QStringLiteral("Preferences/stage")).toInt(), stage);
        EXPECT_EQ(settings.stage(), stage) << "the second call reads the stage";
    }
    // The last pass left stage 0, so going to 2 and back to 0 shows that 0 is written like any
    // other stage and does not leave the old value behind.
    SettingsManager settings;
    settings.setStage(2);
    EXPECT_EQ(settings.stage(), 2);
    settings.setStage(0);
    EXPECT_EQ(settings.stage(), 0);
    settings.setCleanupDone(true);
    EXPECT_TRUE(settings.isCleanupDone());
}

TEST_F(SettingsManagerTest, DeviceIdIsCreatedOnceAndKept)
{
    SettingsManager settings;
    // The id is made by the first call and not by the constructor, which is why the defaults test
    // can still expect an empty store. The pattern wants lowercase hex without braces: 32 digits
    // and 4 hyphens, 36 characters.
    const QString id = settings.getDeviceId();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
            .match(id)
            .hasMatch())
        << id.toStdString();
    EXPECT_EQ(stored(QStringLiteral("LoginData/device_id")).toString(), id);
    EXPECT_EQ(settings.getDeviceId(), id);
    // A second manager shares nothing with the first except the store, so an equal id here proves
    // that it was saved.
    EXPECT_EQ(SettingsManager().getDeviceId(), id);

    // A reset keeps the installation's id; a store without one gets a new one.
    settings.clearSettings();
    EXPECT_EQ(settings.getDeviceId(), id);
    // The same object returns a new id once the stored one is gone, so the id is looked up in the
    // store on each call and not held in the manager.
    plugintest::clearStore();
    const QString next = settings.getDeviceId();
    EXPECT_NE(next, id);
    EXPECT_EQ(next.size(), 36);
}

TEST_F(SettingsManagerTest, ClearSettingsKeepsTheDatabaseKeyTheDeviceAndTheMigrations)
{
    // Nine keys, of which four must survive. LoginData is filtered key by key: the cipher token
    // and device id stay, the token and user go. Everything under Migrations stays, the nested key
    // included, so finished migrations are not run again after a reset.
    store(QStringLiteral("LoginData/cipher_token"), QStringLiteral("protected-key"));
    store(QStringLiteral("LoginData/device_id"), QStringLiteral("0f8e4a42-5d6c-4b1e-9c3e-2a7c1d9e8f10"));
    store(QStringLiteral("LoginData/token"), QStringLiteral("protected-token"));
    store(QStringLiteral("LoginData/user"), QStringLiteral("ada"));
    store(QStringLiteral("Migrations/cleanupDone"), true);
    store(QStringLiteral("Migrations/legacyImport/done"), 3);
    store(QStringLiteral("Preferences/theme"), QStringLiteral("light"));
    store(QStringLiteral("logLevel"), QStringLiteral("Error"));
    store(QStringLiteral("AI/endpoint_ai"), QStringLiteral("https://ai.example"));

    SettingsManager settings;
    // Needed for the check at the end: the theme has to be cached before the reset, or the later
    // read would find an empty store and give the default.
    EXPECT_EQ(settings.theme(), QStringLiteral("light"));
    settings.clearSettings();

    // The whole sorted list is compared, so a key that wrongly survives fails the test just as a
    // lost one does.
    QStringList keys = QSettings().allKeys();
    keys.sort();
    EXPECT_EQ(keys,
              (QStringList{QStringLiteral("LoginData/cipher_token"), QStringLiteral("LoginData/device_id"),
                           QStringLiteral("Migrations/cleanupDone"),
                           QStringLiteral("Migrations/legacyImport/done")}));
    EXPECT_EQ(stored(QStringLiteral("LoginData/cipher_token")).toString(), QStringLiteral("protected-key"));
    EXPECT_EQ(stored(QStringLiteral("Migrations/legacyImport/done")).toInt(), 3);
    EXPECT_TRUE(settings.isCleanupDone());
    // The caches and the held level stay until the restart that follows a reset.
    EXPECT_EQ(settings.theme(), QStringLiteral("light"));
    EXPECT_EQ(settings.logLevel(), QStringLiteral("Error"));
}

TEST_F(SettingsManagerTest, LogLevelAtConstruction)
{
    // The level may be stored under two keys, "logLevel" at the top and "Advanced/logLevel". A
    // null pointer leaves that key out of the store.
    struct Case
    {
        const char* topLevel;
        const char* advanced;
        const char* name;
        int number;
        bool warns;
    };
    // The Advanced key wins when both exist: "Warning" with "Error" gives Error, 4. An invalid
    // winner does not fall back to the other key: "Error" with "Trace" gives Info, 2, and a
    // warning. Names are matched by case, so "warning" is invalid.
    const Case cases[] = {
        {nullptr, nullptr, "Info", 2, false},        {"Warning", nullptr, "Warning", 3, false},
        {"Critical", nullptr, "Critical", 5, false}, {"Debug", nullptr, "Info", 2, true},
        {"warning", nullptr, "Info", 2, true},       {"Warning", "Error", "Error", 4, false},
        {nullptr, "Critical", "Critical", 5, false}, {"Error", "Trace", "Info", 2, true},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, hence the "-" for an absent key.
        SCOPED_TRACE(std::string(c.topLevel ? c.topLevel : "-") + " / " + (c.advanced ? c.advanced : "-"));
        plugintest::clearStore();
        if (c.topLevel)
            store(QStringLiteral("logLevel"), QString::fromLatin1(c.topLevel));
        if (c.advanced)
            store(QStringLiteral("Advanced/logLevel"), QString::fromLatin1(c.advanced));
        // Must be in place before the manager is built, since the level is read and judged during
        // construction.
        LogCapture log;
        SettingsManager settings;
        EXPECT_EQ(settings.logLevel(), QString::fromLatin1(c.name));
        EXPECT_EQ(settings.logLevelValue(), c.number);
        EXPECT_EQ(log.count("Setting to default"), c.warns ? 1 : 0) << log.all();
        if (c.warns) {
            EXPECT_TRUE(log.contains("warning Invalid log level preference (")) << log.all();
        }
    }
}

TEST_F(SettingsManagerTest, WrittenLogLevelIsReadBackAtTheNextStart)
{
    SettingsManager settings;
    QSignalSpy changed(&settings, &SettingsManager::logLevelChanged);
    settings.setLogLevel(QStringLiteral("Error"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().toString(), QStringLiteral("Error"));
    EXPECT_EQ(settings.logLevel(), QStringLiteral("Error"));
    EXPECT_EQ(settings.logLevelValue(), 4);
    EXPECT_EQ(stored(QStringLiteral("Advanced/logLevel")).toString(), QStringLiteral("Error"));
    // A fresh manager has only the store to go by, so 4 shows that the level survives a restart.
    EXPECT_EQ(SettingsManager().logLevelValue(), 4);

    LogCapture log;
    // A refused level changes nothing: no signal, and both the held and the stored value stay at
    // "Error". The only trace is the warning.
    settings.setLogLevel(QStringLiteral("Debug"));
    EXPECT_TRUE(log.contains("warning Invalid log level value: Debug")) << log.all();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(settings.logLevel(), QStringLiteral("Error"));
    EXPECT_EQ(stored(QStringLiteral("Advanced/logLevel")).toString(), QStringLiteral("Error"));
}

TEST_F(SettingsManagerTest, ConnectionPortsFromTheEnvironment)
{
    // The variable holds three ports in the order tcp, tunnel, tls.
    struct Case
    {
        const char* value; // null: unset
        int tcp, tunnel, tls;
        bool warns;
    };
    // All or nothing: "40001,65536,40003" has two usable ports, yet all three fall back to the
    // defaults. The range is 1 to 65535 with both ends allowed, and exactly three numbers are
    // required. A variable that is set but empty counts as wrong and warns, whereas an unset one
    // is silent.
    const Case cases[] = {
        {nullptr, 8014, 443, 9014, false},
        {"40001,40002,40003", 40001, 40002, 40003, false},
        {"1,65535,2", 1, 65535, 2, false},
        {"40001,40002", 8014, 443, 9014, true},
        {"40001,40002,40003,40004", 8014, 443, 9014, true},
        {"a,b,c", 8014, 443, 9014, true},
        {"", 8014, 443, 9014, true},
        {"0,40002,40003", 8014, 443, 9014, true},
        {"40001,65536,40003", 8014, 443, 9014, true},
        {"40001,-5,40003", 8014, 443, 9014, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        // Unset and empty are different cases, so null must remove the variable and not set it to
        // "".
        if (c.value)
            qputenv("TALVORO_KELD_PORTS", c.value);
        else
            qunsetenv("TALVORO_KELD_PORTS");
        LogCapture log;
        SettingsManager settings;
        EXPECT_EQ(settings.tcpPort(), c.tcp);
        EXPECT_EQ(settings.tunnelPort(), c.tunnel);
        EXPECT_EQ(settings.tlsPort(), c.tls);
        EXPECT_EQ(log.count("TALVORO_KELD_PORTS ignored"), c.warns ? 1 : 0) << log.all();
    }
    qunsetenv("TALVORO_KELD_PORTS");
}

TEST_F(SettingsManagerTest, WindowGeometryAgainstTheScreens)
{
    // The expected places are computed from the actual screen, so the test does not depend on the
    // size the platform gives it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    SettingsManager settings;
    QQuickWindow window;

    // Nothing stored: (100, 100) lies on the offscreen screen.
    settings.restoreWindowGeometry(&window);
    EXPECT_EQ(window.geometry(), QRect(100, 100, 800, 480));

    // A stored place on the screen, its corner included.
    for (const QPoint& place : {QPoint(10, 20), screen.bottomRight()}) {
        store(QStringLiteral("Geometry/window/x"), place.x());
        store(QStringLiteral("Geometry/window/y"), place.y());
        store(QStringLiteral("Geometry/window/width"), 640);
        store(QStringLiteral("Geometry/window/height"), 400);
        settings.restoreWindowGeometry(&window);
        EXPECT_EQ(window.position(), place);
        EXPECT_EQ(window.size(), QSize(640, 400));
    }

    // A place on no screen: (60, 60), with the stored size, larger than the screen.
    store(QStringLiteral("Geometry/window/x"), screen.right() + 1);
    store(QStringLiteral("Geometry/window/y"), 20);
    store(QStringLiteral("Geometry/window/width"), screen.width() + 500);
    store(QStringLiteral("Geometry/window/height"), screen.height() + 400);
    settings.restoreWindowGeometry(&window);
    EXPECT_EQ(window.geometry(), QRect(60, 60, screen.width() + 500, screen.height() + 400));

    window.setGeometry(33, 44, 555, 366);
    settings.saveWindowGeometry(&window);
    EXPECT_EQ(stored(QStringLiteral("Geometry/window/x")).toInt(), 33);
    EXPECT_EQ(stored(QStringLiteral("Geometry/window/y")).toInt(), 44);
    EXPECT_EQ(stored(QStringLiteral("Geometry/window/width")).toInt(), 555);
    EXPECT_EQ(stored(QStringLiteral("Geometry/window/height")).toInt(), 366);
    settings.saveChatListGeometry(412);
    EXPECT_EQ(settings.restoreChatListGeometry(), 412);

    // Null windows must be tolerated by both calls; getting past these lines is the check.
    settings.restoreWindowGeometry(nullptr);
    settings.saveWindowGeometry(nullptr);
}

TEST_F(SettingsManagerTest, AutoStartupEntryFollowsTheSetting)
{
    // The working folder must stay clean: no settings file named after a registry path.
    QTemporaryDir work;
    // Kept so that the process can return to its own folder at the end; the current folder is
    // shared by all tests in this program.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    SettingsManager settings;
    QSignalSpy changed(&settings, &SettingsManager::autoStartupChanged);
    // Guards the premise: with an entry already present, the next call would have nothing to write
    // and would not signal.
    ASSERT_FALSE(entry().exists());
    settings.applyAutoStartup(); // on by default: the entry is written
    EXPECT_TRUE(entry().exists());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed.first().first().toBool());
    EXPECT_TRUE(stored(QStringLiteral("Advanced/autoStartup")).toBool());
    QFile file(entry().entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The newlines on both sides make this match a complete line, with the path in double quotes
    // so that one containing spaces stays a single argument.
    EXPECT_TRUE(
        file.readAll().contains(("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n").toUtf8()));
    file.close();

    settings.applyAutoStartup(); // already in step: nothing
    EXPECT_EQ(changed.size(), 1);

    // Changing the store directly raises no signal and leaves the entry alone; the next call
    // notices the difference, removes the entry and signals false.
    store(QStringLiteral("Advanced/autoStartup"), false);
    settings.applyAutoStartup();
    EXPECT_FALSE(entry().exists());
    ASSERT_EQ(changed.size(), 2);
    EXPECT_FALSE(changed.last().first().toBool());

    // The setter brings the entry into step by itself, with no applyAutoStartup() call after it.
    settings.setAutoStartup(true);
    EXPECT_TRUE(entry().exists());
    settings.setAutoStartup(false);
    EXPECT_FALSE(entry().exists());

    // Hidden files are listed too, so a stray file whose name starts with a dot would also be
    // found.
    EXPECT_TRUE(
        QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QDir::setCurrent(before);
}

TEST(SettingsTitleBar, ColoursByTheme)
{
    struct Case
    {
        const char* theme;
        std::uint32_t caption, text;
    };
    // Only the exact name "dark" gives the dark pair; "Dark" and the empty name get the light one.
    // The dark caption colour serves as the light theme's text colour.
    const Case cases[] = {
        {"dark", 0x0025160Au, 0x00F5F5F5u},
        {"light", 0x00F8F3EDu, 0x0025160Au},
        {"Dark", 0x00F8F3EDu, 0x0025160Au},
        {"", 0x00F8F3EDu, 0x0025160Au},
    };
    for (const Case& c : cases) {
        const auto [caption, text] = SettingsManager::titleBarColors(QString::fromLatin1(c.theme));
        EXPECT_EQ(caption, c.caption) << c.theme;
        EXPECT_EQ(text, c.text) << c.theme;
    }
}

// The store names the user, the server and the device: under umask 022 its file is still 0600 and
// its folder 0700, whether the store is new or an older one was left open to others.
TEST_F(SettingsManagerTest, TheStoreIsPrivateToTheUserWhateverTheUmask)
{
    const QString file = QSettings().fileName();
    const QByteArray folder = QFileInfo(file).absolutePath().toLocal8Bit();
    // Returns -1 when the path cannot be read, which matches no expected mode. The mask drops the
    // file-type bits that st_mode also holds, so the result compares directly with 0600 or 0700.
    auto modeOf = [](const QByteArray& aPath) {
        struct stat status
        {
        };
        return ::stat(aPath.constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    // Under this umask, files normally come out as 0644 and folders as 0755, so the tighter modes
    // below cannot be a by-product of the environment. The umask belongs to the whole process and
    // is put back after the loop.
    const mode_t previous = ::umask(022);
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an older store open to others" : "a new store");
        // The folder is opened to 0755 again on each pass, because the first pass leaves it at
        // 0700 and the second would otherwise prove nothing about it.
        QFile::remove(file);
        ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(folder)));
        ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
        if (existing) {
            store(QStringLiteral("LoginData/user"), QStringLiteral("ada"));
            ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0644), 0);
        }
        SettingsManager settings;
        // Two writes, so the modes are checked after the store has really been rewritten and not
        // only after construction. The sync() below brings them to disk before the file is
        // examined.
        settings.getDeviceId();
        settings.setTheme(QStringLiteral("light"));
        QSettings().sync();
        EXPECT_TRUE(isStored(QStringLiteral("LoginData/device_id")));
        EXPECT_EQ(modeOf(file.toLocal8Bit()), 0600);
        EXPECT_EQ(modeOf(folder), 0700);
    }
    ::umask(previous);
}

TEST_F(SettingsManagerTest, SingletonIsOneObject)
{
    // The other tests build managers of their own, so the shared one is a convenience and not the
    // only possible object. It has no parent, so no other QObject deletes it along with its
    // children.
    EXPECT_EQ(SettingsManager::getInstance(), SettingsManager::getInstance());
    EXPECT_EQ(SettingsManager::getInstance()->parent(), nullptr);
}

} // namespace

// A position message's page: both texts come from a peer, so only numbers in range reach the
// query, and the query is built, never spliced.
TEST_F(SettingsManagerTest, PositionLinkTakesOnlyNumbersInRangeIntoTheServiceQuery)
{
    SettingsManager settings;
    EXPECT_EQ(settings.positionLink(QStringLiteral("45.5"), QStringLiteral("9.2")), QString())
        << "no service is set by default";

    // The address already carries a query, so the position has to be added with "&" and lang=en
    // must be kept.
    store(QStringLiteral("Advanced/mapServiceUrl"), QStringLiteral("https://maps.example/search?lang=en"));
    struct Case
    {
        const char* latitude;
        const char* longitude;
        const char* expected; // empty: nothing opens
    };
    // The limits, 90 and 180, are themselves allowed, and surrounding spaces are dropped. A
    // decimal comma is refused, as it would read as a second coordinate. "nan" and "inf" are
    // listed because number parsers commonly accept them, so a successful conversion alone is not
    // enough.
    const Case cases[] = {
        {"45.5", "9.2", "https://maps.example/search?lang=en&q=45.5,9.2"},
        {" -33.86 ", "151.2", "https://maps.example/search?lang=en&q=-33.86,151.2"},
        {"90", "-180", "https://maps.example/search?lang=en&q=90,-180"},
        {"90.01", "0", ""},
        {"0", "180.5", ""},
        {"1&q=evil", "2", ""},
        {"1", "2#frag", ""},
        {"1,5", "2", ""},
        {"nan", "2", ""},
        {"inf", "2", ""},
        {"", "2", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings.positionLink(QString::fromUtf8(c.latitude), QString::fromUtf8(c.longitude)),
                  QString::fromUtf8(c.expected))
            << c.latitude << " / " << c.longitude;

    // The coordinates are valid here, so an empty answer can come only from the service address: a
    // scheme other than the web's, text that is no address, or one without a host. The same
    // manager sees each new address, so it is not cached.
    for (const char* service : {"javascript:alert(1)", "file:///etc/passwd", "not a url", "https://"}) {
        store(QStringLiteral("Advanced/mapServiceUrl"), QString::fromUtf8(service));
        EXPECT_EQ(settings.positionLink(QStringLiteral("1"), QStringLiteral("2")), QString()) << service;
    }
}
