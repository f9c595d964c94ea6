/*
 * Keeps the account's device sessions in two maps that must agree, one by device id and one by
 * position, with this device's own session held apart. Stored sessions fill them in init; after
 * that setSessions applies the server's reports to the maps and the repository together, and
 * updateSessions raises its notices before handing its list to the same method. Requests to end a
 * session change nothing here. QML reads the result through a list property whose callbacks look
 * items up by position, so positions must run from 0 without gaps.
 */
#include "plugin/SessionsManager.h"

#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"
#include "storage/SessionsRepository.h"

#include <QJSEngine>
#include <QSet>
#include <QStringList>

#include <spdlog/spdlog.h>

SessionsManager* SessionsManager::getInstance()
{
    static SessionsManager* const instance = new SessionsManager();
    return instance;
}

QDateTime SessionsManager::momentFromTicks(KeldTimePoint aTicks)
{
    // One millisecond is 10,000 ticks, so 25,000 ticks become 2 ms.
    return QDateTime::fromMSecsSinceEpoch(aTicks.time_since_epoch().count() / 10000, Qt::UTC);
}

std::shared_ptr<Replica> SessionsManager::replicaFromRecord(msg_device_token& aRecord)
{
    return std::make_shared<Replica>(
        aRecord.user_id.get(), QString::fromStdString(aRecord.device_id.get()),
        momentFromTicks(aRecord.expire.get()), aRecord.ctype.get(), QString::fromStdString(aRecord.os.get()),
        QString::fromStdString(aRecord.last_ip.get()), QString::fromStdString(aRecord.packet.get()),
        momentFromTicks(aRecord.date_start.get()), momentFromTicks(aRecord.last_login.get()),
        aRecord.flag.get());
}

QString SessionsManager::thisDeviceId() const
{
    return SettingsManager::getInstance()->getDeviceId();
}

void SessionsManager::init(SessionsRepository* aRepository, int aOwnerDBID)
{
    spdlog::debug("SessionsManager::init");
    // A repeated init for the same owner leaves the current lists alone and ignores the repository
    // it was given. The initial owner is -1, which clearSessionsManager restores so that the same
    // account can load again.
    if (aOwnerDBID == mOwnerDBID)
        return;
    // Another account's sessions must not stay among this one's.
    emptyLists();
    if (mPersonal) {
        mPersonal.reset();
        emit personalReplicaChanged();
    }
    mRepository = aRepository;
    mOwnerDBID = aOwnerDBID;
    if (mRepository) {
        const QString own = thisDeviceId();
        for (const std::shared_ptr<Replica>& stored : mRepository->getAllSessions(aOwnerDBID)) {
            if (stored->deviceID() == own)
                setPersonal(stored);
            else
                append(stored);
        }
    }
    emit replicasListChanged();
    emit replicasCountChanged();
}

void SessionsManager::append(const std::shared_ptr<Replica>& aReplica)
{
    // A device named twice keeps its one position, with the later record.
    auto known = mByDevice.find(aReplica->deviceID());
    if (known != mByDevice.end()) {
        known->first = aReplica;
        mByPosition[known->second] = aReplica;
        return;
    }
    // The size before the insertion is the next free position: with two devices at 0 and 1 the new
    // one gets 2.
    const int position = int(mByDevice.size());
    mByPosition.insert(position, aReplica);
    mByDevice.insert(aReplica->deviceID(), qMakePair(aReplica, position));
}

void SessionsManager::setPersonal(const std::shared_ptr<Replica>& aReplica)
{
    mPersonal = aReplica;
    emit personalReplicaChanged();
}

void SessionsManager::emptyLists()
{
    // Emits nothing and leaves mPersonal as it is; init and setSessions refill the maps first and
    // signal once afterwards.
    mByDevice.clear();
    mByPosition.clear();
}

void SessionsManager::setSessions(ManageSessionType aOpType, QString aOpResult,
                                  std::shared_ptr<TObjectList<msg_device_token*>> aSessList,
                                  QString aDeviceId)
{
    spdlog::debug("SessionManager::setSessions type : {} | result : {}", aOpType, aOpResult.toStdString());
    if (aOpType == MANAGE_SESSION_LIST) {
        // Taken before the maps are emptied, this starts as every known device and loses each one
        // the report names. With A and B known and B and C reported, only A remains and is deleted
        // from the repository.
        QStringList gone = mByDevice.keys();
        emptyLists();
        // A null list counts as an empty report: all the other devices' sessions go, in the
        // repository too.
        if (aSessList) {
            for (int i = 0; i < aSessList->Count(); ++i) {
                msg_device_token* record = aSessList->Get(i);
                if (!record)
                    continue;
                std::shared_ptr<Replica> replica = replicaFromRecord(*record);
                // This device's own session is stored as well, which lets init find it again by
                // its device id.
                if (mRepository)
                    mRepository->insertSession(replica);
                if (replica->deviceID() == aDeviceId) {
                    setPersonal(replica);
                } else {
                    append(replica);
                    gone.removeAll(replica->deviceID());
                }
            }
        }
        if (mRepository) {
            for (const QString& device : gone)
                mRepository->deleteSession(device, mOwnerDBID);
        }
        emit replicasListChanged();
        emit replicasCountChanged();
        return;
    }
    if (aOpType == MANAGE_SESSION_DEVICE_ENDED) {
        // Done before the lookup, so a stored session goes even when the device is not in the
        // maps.
        if (mRepository)
            mRepository->deleteSession(aDeviceId, mOwnerDBID);
        auto ended = mByDevice.find(aDeviceId);
        if (ended == mByDevice.end())
            return;
        // Copied out first, because the erase invalidates the iterator.
        const int removed = ended->second;
        mByDevice.erase(ended);
        mByPosition.remove(removed);
        // Close the gap: every later session moves up by one.
        for (int position = removed; position < int(mByDevice.size()); ++position) {
            // The map by device is already one shorter here. With A, B, C and D at 0 to 3 and B
            // removed, the loop runs for 1 and 2: C moves from 2 to 1, then D from 3 to 2. Going
            // upwards, each target position is already free.
            std::shared_ptr<Replica> moved = mByPosition.take(position + 1);
            mByPosition.insert(position, moved);
            mByDevice[moved->deviceID()].second = position;
        }
        emit replicasListChanged();
        emit replicasCountChanged();
    }
}

void SessionsManager::updateSessions(QString aListIp,
                                     std::shared_ptr<TObjectList<msg_device_token*>> aSessList)
{
    Q_UNUSED(aListIp)
    if (!aSessList || aSessList->Count() == 0)
        return;
    const QString own = thisDeviceId();
    QSet<QString> noticed;
    for (int i = 0; i < aSessList->Count(); ++i) {
        msg_device_token* record = aSessList->Get(i);
        if (!record)
            continue;
        const QString device = QString::fromStdString(record->device_id.get());
        // The set of noticed devices limits a device listed twice in one report to a single
        // notice.
        if (device == own || mByDevice.contains(device) || noticed.contains(device))
            continue;
        noticed.insert(device);
        // The address and the model come from the server's report and go into rich text: they
        // are shown as text, never read as markup.
        const QString text =
            QStringLiteral("Your account was accessed<br>from a new IP: <b>") +
            QString::fromStdString(record->last_ip.get()).toHtmlEscaped() +
            QStringLiteral("</b><br>model: <b>") + QString::fromStdString(record->os.get()).toHtmlEscaped() +
            QStringLiteral("</b><br>If this looks unfamiliar, secure your account immediately");
        if (mNotifier)
            mNotifier(QStringLiteral("New Device Access Detected"), text);
        else
            spdlog::warn("SessionsManager::updateSessions - New device access detected, no notice shown");
    }
    // Must come after the loop: once the list is replaced, every reported device would count as
    // known and no notice would appear.
    setSessions(MANAGE_SESSION_LIST, QString(), aSessList, own);
}

bool SessionsManager::deleteSession(QString aID)
{
    if (StateManagerKeld* state = StateManagerKeld::getInstance())
        return state->sendManageSessionMessage(MANAGE_SESSION_END_DEVICE, aID);
    return false;
}

void SessionsManager::deleteAllSessions()
{
    // The map holds only other devices, so this device's session is never in the request.
    const QStringList devices = mByDevice.keys();
    for (const QString& device : devices)
        deleteSession(device);
}

void SessionsManager::clearReplicas()
{
    emptyLists();
}

void SessionsManager::clearSessionsManager()
{
    // Only memory is cleared; the stored sessions stay in the repository for a later init.
    emptyLists();
    mPersonal.reset();
    mOwnerDBID = -1;
    emit replicasListChanged();
    emit replicasCountChanged();
    emit personalReplicaChanged();
}

const Replica* SessionsManager::personalReplica() const
{
    // A shared pointer owns the item, so the script engine must not delete it as well.
    if (mPersonal)
        QJSEngine::setObjectOwnership(mPersonal.get(), QJSEngine::CppOwnership);
    return mPersonal.get();
}

Replica* SessionsManager::replicaAt(int aPosition) const
{
    const auto found = mByPosition.constFind(aPosition);
    return found == mByPosition.constEnd() ? nullptr : found->get();
}

QQmlListProperty<Replica> SessionsManager::replica()
{
    // Only count and lookup functions are given, so QML can read the list but not change it. The
    // callbacks get this object back from the property's object pointer.
    return QQmlListProperty<Replica>(this, nullptr, &SessionsManager::countReplicas,
                                     &SessionsManager::replicaAtPosition);
}

qsizetype SessionsManager::countReplicas(QQmlListProperty<Replica>* aList)
{
    return static_cast<SessionsManager*>(aList->object)->replicasCount();
}

Replica* SessionsManager::replicaAtPosition(QQmlListProperty<Replica>* aList, qsizetype aIndex)
{
    Replica* item = static_cast<SessionsManager*>(aList->object)->replicaAt(int(aIndex));
    // The list owns its items: the script engine must never collect one.
    if (item)
        QJSEngine::setObjectOwnership(item, QJSEngine::CppOwnership);
    return item;
}
