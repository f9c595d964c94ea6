/*
 * Plays the parts around the settings views that a QML case cannot reach itself: the KELD test
 * server, the update client, the settings and autostart files and the protected store. What the
 * server pushes goes to the session of the last message it heard, so a client that has sent
 * nothing yet gets nothing and the call returns false. The update calls emit the recording
 * client's own signals, so the program reacts as it would to a real client. The reading calls take
 * a fresh look each time and keep no state here.
 */
#include "SettingsBench.h"

#include "KeldServer.h"
#include "RecordingUpdater.h"
#include "ServerReceived.h"
#include "desktop/AutoStart.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"
#include "plugin/SecUtility.h"
#include "plugin/SettingsManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>

#include <string>
#include <vector>

namespace {

// Hexadecimal lets a case compare two states of a file as plain strings, whatever bytes it holds:
// the bytes "[G" read as "5b47". An empty file gives an empty string and so stays distinct from
// "missing", which also stands for a file that cannot be opened.
QString fileBytes(const QString& aPath)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing");
    return QString::fromLatin1(file.readAll().toHex());
}

// Made anew at each call from the running program's path and name, so path and bytes are those of
// the entry for the test program itself.
desktop::AutoStartEntry autostartEntry()
{
    return desktop::AutoStartEntry(QCoreApplication::applicationFilePath(),
                                   QCoreApplication::applicationName());
}

} // namespace

QString SettingsBench::settingsFile() const
{
    // A QSettings made without arguments finds its file from the application's organization and
    // name, so these must be set before the first call.
    return QSettings().fileName();
}

QString SettingsBench::settingsFileBytes() const
{
    return fileBytes(settingsFile());
}

QString SettingsBench::autostartEntryFile() const
{
    return autostartEntry().entryPath();
}

QString SettingsBench::autostartEntryBytes() const
{
    return fileBytes(autostartEntryFile());
}

void SettingsBench::setAiFunctionalities(bool aEnabled)
{
    // The root context is shared by the engine's documents, so the value stays for later cases
    // until it is set again.
    mEngine->rootContext()->setContextProperty(QStringLiteral("AI_FUNCTIONALITIES"), aEnabled);
}

bool SettingsBench::serverReportsSessions(int aOthers)
{
    if (!mServer)
        return false;
    // Only the last message counts here: its session is where the report goes. After a second
    // sign-in that is the newer session, once it has sent something.
    const std::vector<keldserver::KeldMessage> heard = mServer->received();
    if (heard.empty())
        return false;
    std::vector<msg_device_token> sessions;
    auto add = [&sessions](const std::string& aDevice, const std::string& aIp) {
        msg_device_token record(false);
        record.device_id = aDevice;
        record.last_ip = aIp;
        record.os = "Linux";
        record.ctype = 2;
        record.packet = "5.1";
        record.flag = 1;
        sessions.push_back(record);
    };
    // This device goes in under the id the settings manager holds, so that the client can find its
    // own session among the others.
    add(SettingsManager::getInstance()->getDeviceId().toStdString(), "127.0.0.1");
    for (int i = 0; i < aOthers; ++i)
        add("device-" + std::to_string(i + 1), "127.0.0." + std::to_string(i + 2));
    TMessageKELD_UPDATE_DUPLICATE report;
    report.TotAgent = aOthers + 1;
    report.SessList = sessions;
    mServer->pushToSession(heard.back().session, MSGT_KELD_UPDATE_DUPLICATE, report.Encode());
    return true;
}

bool SettingsBench::serverReportsDevices(const QVariantList& aOthers, const QString& aOwnOs)
{
    if (!mServer)
        return false;
    const std::vector<keldserver::KeldMessage> heard = mServer->received();
    if (heard.empty())
        return false;
    std::vector<msg_device_token> sessions;
    auto add = [&sessions](const QString& aDevice, const QString& aOs, const QString& aIp) {
        msg_device_token record(false);
        record.device_id = aDevice.toStdString();
        record.last_ip = aIp.toStdString();
        record.os = aOs.toStdString();
        record.ctype = 2;
        record.packet = "5.1";
        record.flag = 1;
        sessions.push_back(record);
    };
    add(SettingsManager::getInstance()->getDeviceId(), aOwnOs, QStringLiteral("127.0.0.1"));
    for (const QVariant& other : aOthers) {
        // A key left out of the map gives an empty string; the device is still reported.
        const QVariantMap entry = other.toMap();
        add(entry.value(QStringLiteral("device")).toString(), entry.value(QStringLiteral("os")).toString(),
            entry.value(QStringLiteral("ip")).toString());
    }
    TMessageKELD_UPDATE_DUPLICATE report;
    // Counted from the list itself, so total and list agree: two entries in aOthers give 3 with
    // this device.
    report.TotAgent = int(sessions.size());
    report.SessList = sessions;
    mServer->pushToSession(heard.back().session, MSGT_KELD_UPDATE_DUPLICATE, report.Encode());
    return true;
}

QStringList SettingsBench::serverEndSessionRequests() const
{
    QStringList devices;
    for (const QVariant& device :
         receivedAs<TMessageKELD_MANAGE_SESSION>(mServer, MSGT_KELD_MANAGE_SESSION, [](auto& aRequest) {
             // Every request of this code yields a value, the other operations an invalid one that
             // the loop leaves out. A request with an empty device id is valid and appears as an
             // empty string.
             return aRequest.OpType.get() == MANAGE_SESSION_END_DEVICE
                        ? QVariant(QString::fromStdString(aRequest.DeviceID.get()))
                        : QVariant();
         })) {
        if (device.isValid())
            devices.append(device.toString());
    }
    return devices;
}

bool SettingsBench::serverEndsSession(const QString& aDevice)
{
    if (!mServer)
        return false;
    const std::vector<keldserver::KeldMessage> heard = mServer->received();
    if (heard.empty())
        return false;
    // Sent whether or not the client asked for it, so a case can also end a session unprompted.
    TMessageKELD_MANAGE_SESSION answer;
    answer.OpType = MANAGE_SESSION_DEVICE_ENDED;
    answer.OpResult = "ok";
    answer.DeviceID = aDevice.toStdString();
    mServer->pushToSession(heard.back().session, MSGT_KELD_MANAGE_SESSION, answer.Encode());
    return true;
}

QVariantList SettingsBench::updateChecks() const
{
    QVariantList stages;
    // Two levels: the outer pointer is null when the run records no updates, the inner one while
    // no update client has been made. Reading through it at each call finds a client made after
    // the bench.
    if (mUpdater && *mUpdater) {
        for (const RecordingUpdater::Check& check : (*mUpdater)->checks)
            stages.append(check.stage);
    }
    return stages;
}

bool SettingsBench::serviceAnnounces(const QString& aUrl, const QString& aVersion, const QString& aCreatedAt,
                                     const QString& aNotes)
{
    if (!mUpdater || !*mUpdater)
        return false;
    // Slots connected directly have run by the time this returns; queued ones still need the event
    // loop.
    emit(*mUpdater)->updateAvailable({aUrl, aVersion, QStringLiteral("release"), aCreatedAt, aNotes});
    return true;
}

bool SettingsBench::downloadProgresses(qlonglong aSent, qlonglong aTotal)
{
    if (!mUpdater || !*mUpdater)
        return false;
    emit(*mUpdater)->downloadPackageProgress(aSent, aTotal);
    return true;
}

bool SettingsBench::requestFails(const QString& aError)
{
    if (!mUpdater || !*mUpdater)
        return false;
    emit(*mUpdater)->requestUpdateFailed(aError);
    return true;
}

bool SettingsBench::downloadEnds(int aIndex)
{
    // With two downloads asked for, 0 and 1 are accepted. An ended download stays in the list, so
    // the indexes of the later ones do not move.
    if (!mUpdater || !*mUpdater || aIndex < 0 || aIndex >= (*mUpdater)->downloads.size())
        return false;
    emit(*mUpdater)->downloadPackageSucceeded((*mUpdater)->downloads.at(aIndex).path);
    return true;
}

QStringList SettingsBench::packageDownloads() const
{
    QStringList urls;
    if (mUpdater && *mUpdater) {
        for (const RecordingUpdater::Download& download : (*mUpdater)->downloads)
            urls.append(download.url);
    }
    return urls;
}

bool SettingsBench::protectedSecretIs(const QString& aKey, const QString& aValue) const
{
    // Compared here, as UTF-8 bytes, so that the case gets a yes or no and the stored secret does
    // not pass into QML.
    return SecUtility().loadSecret(aKey.toStdString()) == aValue.toStdString();
}

bool SettingsBench::hasProtectedSecret(const QString& aKey) const
{
    return SecUtility().containsSecret(aKey.toStdString());
}

QVariantList SettingsBench::serverStatusRequests() const
{
    return receivedAs<TMessageKELD_CHANGE_ST_REQ>(mServer, MSGT_KELD_CHANGE_ST_REQ,
                                                  [](const auto& aRequest) { return aRequest.Status.get(); });
}

bool SettingsBench::serverSessionOpen() const
{
    if (!mServer)
        return false;
    const std::vector<keldserver::KeldMessage> heard = mServer->received();
    // False covers both a closed connection and a client never heard from, so a case on signing
    // out should first see true.
    return !heard.empty() && mServer->peer().sessionConnection(heard.back().session) != nullptr;
}
