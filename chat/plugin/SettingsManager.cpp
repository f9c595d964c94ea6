/*
 * Turns typed getters and setters into reads and writes of grouped keys in the settings store.
 * Several getters fill a member on first use and answer from it afterwards; their setters write
 * the store, then the member, and emit last, so a slot that reads the setting back gets the new
 * value. Others, such as passiveRole and server, go to the store on each call. The constructor
 * makes the store's file private before it reads or writes a value, then loads the log level and
 * takes port overrides from the environment. The window's place, the reset and the map link rest
 * on the same store.
 */
#include "plugin/SettingsManager.h"

#include "common/Logger.h"
#include "desktop/AutoStart.h"
#include "desktop/TitleBar.h"
#include "storage/PrivateFiles.h"

#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariantMap>

#include <spdlog/spdlog.h>

#include <cmath>

#ifndef TALVORO_DEFAULT_KELD_SERVER
#define TALVORO_DEFAULT_KELD_SERVER ""
#endif

namespace {

// These names are the first part of the stored keys, as in "Preferences/theme". Changing one
// leaves the values already stored under the old name unread, and the getters fall back to their
// defaults.
const QString groupPreferences = QStringLiteral("Preferences");
const QString groupCalls = QStringLiteral("Calls");
// The group's name is misspelt in every store written so far; it stays so.
const QString groupNotifications = QStringLiteral("Notfications");
const QString groupAdvanced = QStringLiteral("Advanced");
const QString groupGeometry = QStringLiteral("Geometry");
const QString groupLoginData = QStringLiteral("LoginData");
const QString groupMigrations = QStringLiteral("Migrations");
const QString groupOther = QStringLiteral("Other");

// The defaults answer for a key that is absent. Reading one does not write it, so a new default
// also reaches users who have never set that key.
const QString defaultTheme = QStringLiteral("dark");
constexpr int defaultTextSize = 14;
constexpr int defaultCallsTimeout = 30;
const QString defaultMsgSound = QStringLiteral("qrc:/sounds/Frog.wav");
const QString defaultCallSound = QStringLiteral("qrc:/sounds/Glass.wav");
const QString defaultCommMode = QStringLiteral("Native");
const QString defaultLogLevel = QStringLiteral("Info");

const QHash<QString, int>& commModes()
{
    static const QHash<QString, int> table{{QStringLiteral("Native"), 0}, {QStringLiteral("Web"), 1}};
    return table;
}

// Returns aDefault when the key is absent. A value that is present but of the wrong kind is
// returned as it is, and the caller's conversion decides: text that is no number becomes 0 in
// toInt, not the default.
QVariant readValue(const QString& aGroup, const QString& aKey, const QVariant& aDefault)
{
    QSettings settings;
    settings.beginGroup(aGroup);
    QVariant value = settings.value(aKey, aDefault);
    settings.endGroup();
    return value;
}

void writeValue(const QString& aGroup, const QString& aKey, const QVariant& aValue)
{
    QSettings settings;
    settings.beginGroup(aGroup);
    settings.setValue(aKey, aValue);
    settings.endGroup();
}

desktop::AutoStartEntry autoStartEntry()
{
    return desktop::AutoStartEntry(QCoreApplication::applicationFilePath(),
                                   QCoreApplication::applicationName());
}

// The store holds the user name, the server and the device id: its file and its folder are the
// user's alone, whatever the umask. A file made here empty keeps its mode, since a write of the
// store replaces the file by one with the old file's mode.
void makeStorePrivate()
{
    // The temporary QSettings serves to learn the path. When the folder cannot be made private,
    // the file is not created here either.
    const QString file = QSettings().fileName();
    if (!private_files::makeFolder(QFileInfo(file).absolutePath().toStdString()))
        return;
    private_files::makeFile(file.toStdString());
}

} // namespace

SettingsManager::SettingsManager(QObject* parent) : QObject(parent)
{
    // Must come before the first write to the store: the removal further down may already cause
    // one, and the file would then be created with the mode the umask gives.
    makeStorePrivate();
    // The level written from the settings view lies under "Advanced"; older stores have only the
    // top-level key. Either is read back here, so that a chosen level holds from the next start.
    QSettings settings;
    const QString name = settings.contains(QStringLiteral("Advanced/logLevel"))
                             ? settings.value(QStringLiteral("Advanced/logLevel")).toString()
                             : settings.value(QStringLiteral("logLevel"), defaultLogLevel).toString();
    // A name outside the table is replaced by the default, with the logger's warning.
    mLogLevelValue = Logger::levelFromName(name.toStdString());
    mLogLevelName = Logger::findLevel(name.toStdString()) ? name : defaultLogLevel;

    // Drops a key that is no longer kept. When it is absent, remove does nothing, so this can run
    // at each start.
    settings.beginGroup(groupPreferences);
    settings.remove(QStringLiteral("multiWindowMode"));
    settings.endGroup();

    readConnectionPorts();
}

SettingsManager* SettingsManager::getInstance()
{
    // The language makes the first call create the object exactly once, even when threads race for
    // it. It is held by pointer and not deleted, so it can still be used while other static
    // objects are destroyed at exit.
    static SettingsManager* const instance = new SettingsManager;
    return instance;
}

void SettingsManager::readConnectionPorts()
{
    // Tests and the run script reach a test server on ephemeral loopback ports through this.
    const QByteArray given = qgetenv("TALVORO_KELD_PORTS");
    // Null means the variable is not set, which is the normal case and stays silent. A variable
    // set to nothing is not null: it splits into one part, fails the count of three and ends in
    // the warning.
    if (given.isNull())
        return;
    const QList<QByteArray> parts = given.split(',');
    int ports[3] = {0, 0, 0};
    bool valid = parts.size() == 3;
    // Stops at the first bad part. "8014, 443,9014" passes, as blanks around a number are trimmed;
    // "8014,0,9014" ends at the second part. The results wait in a local array, so the members
    // change all three together or not at all.
    for (int i = 0; valid && i < 3; ++i) {
        bool ok = false;
        const int port = parts[i].trimmed().toInt(&ok);
        valid = ok && port >= 1 && port <= 65535;
        ports[i] = port;
    }
    if (!valid) {
        spdlog::warn("SettingsManager - TALVORO_KELD_PORTS ignored: it must name three ports 1 to 65535 as "
                     "tcp,tunnel,tls");
        return;
    }
    mTcpPort = ports[0];
    mTunnelPort = ports[1];
    mTlsPort = ports[2];
}

// An empty mTheme stands for "not read yet". The first call loads it from the store, and later
// calls do not see a change made to the store behind this object, for example through setString.
QString SettingsManager::theme()
{
    if (mTheme.isEmpty())
        mTheme = readValue(groupPreferences, QStringLiteral("theme"), defaultTheme).toString();
    return mTheme;
}

void SettingsManager::setTheme(const QString& aTheme)
{
    // The comparison is with the cached value, not the store. Before the first read the cache is
    // empty, so a setter called that early writes and emits even when the store already holds the
    // same theme.
    if (aTheme == mTheme)
        return;
    writeValue(groupPreferences, QStringLiteral("theme"), aTheme);
    mTheme = aTheme;
    emit themeChanged();
}

int SettingsManager::textSize()
{
    // 0 marks the size as not read yet, so a stored 0, or text that is no number, is read again on
    // each call.
    if (mTextSize == 0)
        mTextSize = readValue(groupPreferences, QStringLiteral("textSize"), defaultTextSize).toInt();
    return mTextSize;
}

void SettingsManager::setTextSize(int aSize)
{
    if (aSize == mTextSize)
        return;
    writeValue(groupPreferences, QStringLiteral("textSize"), aSize);
    mTextSize = aSize;
    emit textSizeChanged();
}

int SettingsManager::callsTimeout()
{
    // -1 is the mark here instead of 0, so a stored timeout of 0 is cached like other values.
    if (mCallsTimeout == -1)
        mCallsTimeout = readValue(groupCalls, QStringLiteral("timeout"), defaultCallsTimeout).toInt();
    return mCallsTimeout;
}

void SettingsManager::setCallsTimeout(int aTimeout)
{
    if (aTimeout == mCallsTimeout)
        return;
    writeValue(groupCalls, QStringLiteral("timeout"), aTimeout);
    mCallsTimeout = aTimeout;
    emit callsTimeoutChanged(aTimeout);
}

bool SettingsManager::autoAnswerCalls()
{
    // An int instead of a bool leaves room for a third state: -1 not read, 0 off, 1 on. The setter
    // compares in the same form, so its first call writes for either value while nothing has been
    // read.
    if (mAutoAnswer == -1)
        mAutoAnswer = readValue(groupCalls, QStringLiteral("autoAnswer"), false).toBool() ? 1 : 0;
    return mAutoAnswer != 0;
}

void SettingsManager::setAutoAnswerCalls(bool aAutoAnswer)
{
    const int value = aAutoAnswer ? 1 : 0;
    if (value == mAutoAnswer)
        return;
    writeValue(groupCalls, QStringLiteral("autoAnswer"), aAutoAnswer);
    mAutoAnswer = value;
    emit autoAnswerCallsChanged(aAutoAnswer);
}

QString SettingsManager::msgNotifSound()
{
    // An empty sound (none chosen) is never cached: it is read again on every call.
    if (mMsgSound.isEmpty())
        mMsgSound = readValue(groupNotifications, QStringLiteral("msgSound"), defaultMsgSound).toString();
    return mMsgSound;
}

void SettingsManager::setMsgNotifSound(const QString& aSound)
{
    if (aSound == mMsgSound)
        return;
    writeValue(groupNotifications, QStringLiteral("msgSound"), aSound);
    mMsgSound = aSound;
    emit msgNotifSoundChanged(aSound);
}

QString SettingsManager::callNotifSound()
{
    if (mCallSound.isEmpty())
        mCallSound = readValue(groupNotifications, QStringLiteral("callSound"), defaultCallSound).toString();
    return mCallSound;
}

void SettingsManager::setCallNotifSound(const QString& aSound)
{
    // Every write is announced, the same sound included: the views replay it as a preview.
    writeValue(groupNotifications, QStringLiteral("callSound"), aSound);
    mCallSound = aSound;
    emit callNotifSoundChanged(aSound);
}

QString SettingsManager::commMode()
{
    if (mCommMode.isEmpty())
        mCommMode = readValue(groupAdvanced, QStringLiteral("commMode"), defaultCommMode).toString();
    return mCommMode;
}

void SettingsManager::setCommMode(const QString& aCommMode)
{
    if (aCommMode == mCommMode)
        return;
    writeValue(groupAdvanced, QStringLiteral("commMode"), aCommMode);
    mCommMode = aCommMode;
    emit commModeChanged(aCommMode);
}

// Not cached, and on by default: with an empty store applyAutoStartup will want the entry to
// exist.
bool SettingsManager::autoStartup()
{
    return readValue(groupAdvanced, QStringLiteral("autoStartup"), true).toBool();
}

// The setting records the wish, so it is stored and announced even when the entry cannot be
// written. applyAutoStartup compares the two again later and makes another attempt.
void SettingsManager::setAutoStartup(bool aAutoStartup)
{
    writeValue(groupAdvanced, QStringLiteral("autoStartup"), aAutoStartup);
    writeAutoStartupEntry(aAutoStartup);
    emit autoStartupChanged(aAutoStartup);
}

void SettingsManager::applyAutoStartup()
{
    const bool wanted = autoStartup();
    // Acts just on a difference. Example: with an empty store and no entry, wanted is true and
    // exists is false, so setAutoStartup writes the entry and also stores the default as an
    // explicit true.
    if (autoStartEntry().exists() == wanted)
        return;
    setAutoStartup(wanted);
}

void SettingsManager::writeAutoStartupEntry(bool aEnabled)
{
    // Built afresh from the running program's path and name, so the entry written is for the
    // executable that is running now.
    const desktop::AutoStartEntry entry = autoStartEntry();
    const bool done = aEnabled ? entry.write() : entry.remove();
    if (!done)
        spdlog::warn("SettingsManager::writeAutoStartupEntry - cannot {} the start-with-the-session entry",
                     aEnabled ? "write" : "remove");
}

QString SettingsManager::logLevel() const
{
    return mLogLevelName;
}

void SettingsManager::setLogLevel(const QString& aLogLevel)
{
    const auto level = Logger::findLevel(aLogLevel.toStdString());
    if (!level) {
        spdlog::warn("Invalid log level value: {}", aLogLevel.toStdString());
        return;
    }
    // Written before the check for a change, so choosing the level already in use still stores it.
    // That moves a level read from the old top-level key under "Advanced", which the constructor
    // looks at first.
    writeValue(groupAdvanced, QStringLiteral("logLevel"), aLogLevel);
    const bool changed = aLogLevel != mLogLevelName;
    mLogLevelName = aLogLevel;
    mLogLevelValue = *level;
    // The running logger keeps the level it was started with until the next start.
    if (changed)
        emit logLevelChanged(aLogLevel);
}

int SettingsManager::logLevelValue() const
{
    return mLogLevelValue;
}

bool SettingsManager::passiveRole()
{
    return readValue(groupOther, QStringLiteral("passiveRole"), false).toBool();
}

void SettingsManager::setPassiveRole(bool aPassiveRole)
{
    writeValue(groupOther, QStringLiteral("passiveRole"), aPassiveRole);
    // There is no cached value to compare with, so the signal goes out on each call, the same
    // value included.
    emit passiveRoleChanged();
}

QString SettingsManager::server()
{
    return readValue(groupLoginData, QStringLiteral("server"), QStringLiteral(TALVORO_DEFAULT_KELD_SERVER))
        .toString();
}

void SettingsManager::setServer(const QString& aServer)
{
    writeValue(groupLoginData, QStringLiteral("server"), aServer);
}

bool SettingsManager::getBool(const QString& aKey, const QString& aGroup, bool aDefault)
{
    return readValue(aGroup, aKey, aDefault).toBool();
}

int SettingsManager::getInt(const QString& aKey, const QString& aGroup)
{
    // -1 reports a missing key, so a caller cannot tell it from a stored -1. Text that is no
    // number gives 0.
    return readValue(aGroup, aKey, -1).toInt();
}

QString SettingsManager::getString(const QString& aKey, const QString& aGroup)
{
    return readValue(aGroup, aKey, QString()).toString();
}

void SettingsManager::setBool(const QString& aKey, bool aValue, const QString& aGroup)
{
    writeValue(aGroup, aKey, aValue);
}

void SettingsManager::setInt(const QString& aKey, int aValue, const QString& aGroup)
{
    writeValue(aGroup, aKey, aValue);
}

void SettingsManager::setString(const QString& aKey, const QString& aValue, const QString& aGroup)
{
    writeValue(aGroup, aKey, aValue);
}

// The position is that of the content without the window frame, which is also what setX and setY
// take on restoring. Reading the frame's position here would shift the window by the frame at each
// start.
void SettingsManager::saveWindowGeometry(QWindow* aWindow)
{
    if (!aWindow)
        return;
    QSettings settings;
    settings.beginGroup(groupGeometry);
    settings.setValue(QStringLiteral("window/x"), aWindow->x());
    settings.setValue(QStringLiteral("window/y"), aWindow->y());
    settings.setValue(QStringLiteral("window/width"), aWindow->width());
    settings.setValue(QStringLiteral("window/height"), aWindow->height());
    settings.endGroup();
}

// Without stored values the window gets position 100,100 and size 800 by 480. The position is used
// when its top left corner lies in the free area of some screen; the rest of the window may reach
// beyond it.
void SettingsManager::restoreWindowGeometry(QQuickWindow* aWindow)
{
    if (!aWindow)
        return;
    QSettings settings;
    settings.beginGroup(groupGeometry);
    const int x = settings.value(QStringLiteral("window/x"), 100).toInt();
    const int y = settings.value(QStringLiteral("window/y"), 100).toInt();
    const int width = settings.value(QStringLiteral("window/width"), 800).toInt();
    const int height = settings.value(QStringLiteral("window/height"), 480).toInt();
    settings.endGroup();

    bool placed = false;
    // Example: a window saved at 2500,200 on a second screen to the right of a 1920 wide one. With
    // that screen unplugged, no area contains the point, placed stays false and the window goes to
    // 60,60.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(QPoint(x, y))) {
            aWindow->setX(x);
            aWindow->setY(y);
            placed = true;
            break;
        }
    }
    // A position on a screen that is gone: a corner of the primary screen instead. The size is
    // kept as it was saved.
    if (!placed)
        aWindow->setPosition(60, 60);
    aWindow->setWidth(width);
    aWindow->setHeight(height);
    setWindowCustomTitleBarColor(aWindow);
}

int SettingsManager::restoreChatListGeometry()
{
    return readValue(groupGeometry, QStringLiteral("chatList/width"), 300).toInt();
}

void SettingsManager::saveChatListGeometry(int aWidth)
{
    writeValue(groupGeometry, QStringLiteral("chatList/width"), aWidth);
}

std::pair<std::uint32_t, std::uint32_t> SettingsManager::titleBarColors(const QString& aTheme)
{
    // A theme name other than "dark" gets the light pair. With red in the lowest byte, the dark
    // caption 0A 16 25 becomes 0x25160A.
    if (aTheme == QLatin1String("dark"))
        return {desktop::colorRef(QColor(0x0A, 0x16, 0x25)), desktop::colorRef(QColor(0xF5, 0xF5, 0xF5))};
    return {desktop::colorRef(QColor(0xED, 0xF3, 0xF8)), desktop::colorRef(QColor(0x0A, 0x16, 0x25))};
}

void SettingsManager::setWindowCustomTitleBarColor(QQuickWindow* aWindow)
{
    if (!aWindow)
        return;
    const auto [caption, text] = titleBarColors(theme());
    // winId creates the native window if there is none yet, so this also works before the window
    // is first shown.
    desktop::applyTitleBarColors(aWindow->winId(), caption, text);
}

void SettingsManager::clearSettings()
{
    // The reset ends in a new sign-in. The chat database's key has no other copy and the device id
    // names this installation to the server, so both stay, as do the marks of migrations already
    // run; everything else goes, the sign-in token included.
    QSettings settings;
    const QStringList kept{QStringLiteral("LoginData/cipher_token"), QStringLiteral("LoginData/device_id")};
    QVariantMap keep;
    for (const QString& key : kept) {
        // A key that is absent is not collected, otherwise the reset would create it with an
        // invalid value.
        if (settings.contains(key))
            keep.insert(key, settings.value(key));
    }
    settings.beginGroup(groupMigrations);
    const QStringList migrationKeys = settings.allKeys();
    settings.endGroup();
    for (const QString& key : migrationKeys) {
        // Inside the group allKeys gives names without the group, so the prefix is put back:
        // "cleanupDone" becomes "Migrations/cleanupDone". Without it the marks would be written
        // back at the top level and isCleanupDone would not find them.
        const QString fullKey = groupMigrations + QLatin1Char('/') + key;
        keep.insert(fullKey, settings.value(fullKey));
    }
    // All values to keep must be in memory by now, and no group may be open: with one open, clear
    // and setValue would act inside that group.
    settings.clear();
    for (auto it = keep.cbegin(); it != keep.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// The id is created and stored on the first call and read back on later ones, so it stays the same
// across runs. clearSettings keeps this key; losing it would make the next call produce a new id.
QString SettingsManager::getDeviceId()
{
    QString id = readValue(groupLoginData, QStringLiteral("device_id"), QString()).toString();
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeValue(groupLoginData, QStringLiteral("device_id"), id);
    }
    return id;
}

bool SettingsManager::isEncryptionEnabled()
{
    // Read once: the attachment road is chosen for the life of the process. 0 means on.
    if (mEncryption == -1)
        mEncryption = readValue(groupAdvanced, QStringLiteral("encryption"), 1).toInt();
    // An absent key gives 1 and so means off. The test is for 0 alone: a 2 in the store is off as
    // well.
    return mEncryption == 0;
}

int SettingsManager::commModeValue()
{
    // "Native" gives 0 and "Web" gives 1. A stored name outside the table also gives 0 and so
    // counts as "Native".
    return commModes().value(commMode(), 0);
}

// Reading the stage may also write the store: an old flag is turned into the new key on the first
// call. True becomes 2 and false 0, replacing a stage already stored under "Preferences".
int SettingsManager::stage()
{
    QSettings settings;
    settings.beginGroup(groupLoginData);
    if (settings.contains(QStringLiteral("beta_tester"))) {
        // The older form of the stage: converted once, then gone.
        const int stage = settings.value(QStringLiteral("beta_tester"), false).toBool() ? 2 : 0;
        settings.remove(QStringLiteral("beta_tester"));
        // The first group has to be closed before the next one opens, since groups nest: the stage
        // would otherwise be stored as "LoginData/Preferences/stage", where the read below does
        // not look.
        settings.endGroup();
        settings.beginGroup(groupPreferences);
        settings.setValue(QStringLiteral("stage"), stage);
        settings.endGroup();
        return stage;
    }
    settings.endGroup();
    return readValue(groupPreferences, QStringLiteral("stage"), 0).toInt();
}

void SettingsManager::setStage(int aStage)
{
    writeValue(groupPreferences, QStringLiteral("stage"), aStage);
}

bool SettingsManager::isCleanupDone()
{
    // The mark lies in the group that clearSettings carries over, so a reset does not make the
    // cleanup count as not done.
    return readValue(groupMigrations, QStringLiteral("cleanupDone"), false).toBool();
}

void SettingsManager::setCleanupDone(bool aDone)
{
    writeValue(groupMigrations, QStringLiteral("cleanupDone"), aDone);
}

QString SettingsManager::positionLink(const QString& aLatitude, const QString& aLongitude) const
{
    const QString service = readValue(groupAdvanced, QStringLiteral("mapServiceUrl"), QString()).toString().trimmed();
    if (service.isEmpty()) {
        spdlog::info("SettingsManager::positionLink - No map service set, the position is not opened");
        return QString();
    }
    // Strict mode refuses a malformed address, where the tolerant mode would try to repair it.
    QUrl url(service, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A valid URL is not enough: a file path with a scheme or another program's scheme would parse
    // too. Requiring a host and one of two schemes limits the link to web pages.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        spdlog::warn("SettingsManager::positionLink - The map service is not a web address, the position is not opened");
        return QString();
    }
    // Both numbers in their text form as sent, once they are known to be plain numbers in range.
    const QString latitude = aLatitude.trimmed();
    const QString longitude = aLongitude.trimmed();
    bool latitudeOk = false;
    bool longitudeOk = false;
    // The C locale reads a decimal point whatever the user's language is. Rejecting group
    // separators keeps "1,234" from being read as 1234, and a comma in the text would also break
    // the latitude,longitude pair.
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::RejectGroupSeparator);
    const double latitudeValue = numbers.toDouble(latitude, &latitudeOk);
    const double longitudeValue = numbers.toDouble(longitude, &longitudeOk);
    // The finite test is needed beside the range test, because the conversion accepts "nan" and a
    // comparison of NaN with 90 or 180 is false, so it would pass as in range. The limits
    // themselves, 90 and 180, are accepted.
    if (!latitudeOk || !longitudeOk || !std::isfinite(latitudeValue) || !std::isfinite(longitudeValue) ||
        std::fabs(latitudeValue) > 90.0 || std::fabs(longitudeValue) > 180.0) {
        spdlog::warn("SettingsManager::positionLink - Not a position, not opened");
        return QString();
    }
    // Other parameters of the configured address stay and a "q" already there is replaced. With
    // "z=5" in it, " 48.2 " and "16.37" give the parameters z=5 and q=48.2,16.37.
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("q"));
    query.addQueryItem(QStringLiteral("q"), latitude + QLatin1Char(',') + longitude);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}
