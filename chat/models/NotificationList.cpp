/*
 * Keeps notifications in a list for the views, with a set of their IDs beside it that answers
 * membership without a scan. Adding, removing and clearing change both containers under the mutex
 * and between the model's begin and end calls, so list, set and views stay in step. The row
 * signals go out while the mutex is held, so a directly connected slot must not call back into a
 * method that locks it.
 */
#include "models/NotificationList.h"

#include <QMutexLocker>

#include <spdlog/spdlog.h>

NotificationList::NotificationList(QObject* aParent) : QAbstractListModel(aParent) {}

void NotificationList::addNotification(const std::shared_ptr<Notification>& aNotification)
{
    if (!aNotification) {
        return;
    }
    spdlog::trace("NotificationList::addNotification - ID: {}", aNotification->ID().toStdString());
    QMutexLocker locker(&mMutex);
    if (mIDs.contains(aNotification->ID())) {
        return;
    }
    // The new row's index is the old size: with three rows held, row 3 is announced before the
    // append makes it real.
    const int row = static_cast<int>(mNotifications.size());
    beginInsertRows(QModelIndex(), row, row);
    mNotifications.append(aNotification);
    mIDs.insert(aNotification->ID());
    endInsertRows();
}

void NotificationList::removeNotificationWithID(const QString& aID)
{
    spdlog::trace("NotificationList::removeNotificationWithID {}", aID.toStdString());
    {
        QMutexLocker locker(&mMutex);
        // An unknown ID ends the loop before its first step and leads to the warning below; the
        // rows are scanned only when the set says there is a match.
        for (int row = 0; mIDs.contains(aID) && row < mNotifications.size(); ++row) {
            const std::shared_ptr<Notification>& held = mNotifications.at(row);
            if (held && held->ID() == aID) {
                beginRemoveRows(QModelIndex(), row, row);
                mNotifications.removeAt(row);
                mIDs.remove(aID);
                endRemoveRows();
                // Unlocked before the signal, so a directly connected slot may call
                // getNotification or add another notification without blocking on this mutex. The
                // reference held is no longer valid after removeAt, so only aID is used from there
                // on.
                locker.unlock();
                emit notificationsChanged();
                return;
            }
        }
    }
    spdlog::warn("NotificationList::removeNotificationWithID - Missing notification with ID: {}",
                 aID.toStdString());
}

void NotificationList::clearNotifications()
{
    QMutexLocker locker(&mMutex);
    // A reset makes the views drop all their rows at once; clearing the set as well lets the same
    // IDs be added again later.
    beginResetModel();
    mNotifications.clear();
    mIDs.clear();
    endResetModel();
}

std::shared_ptr<Notification> NotificationList::getNotification(const QString& aID)
{
    QMutexLocker locker(&mMutex);
    if (!mIDs.contains(aID)) {
        return nullptr;
    }
    for (const std::shared_ptr<Notification>& held : mNotifications) {
        if (held && held->ID() == aID) {
            // Returns a shared pointer, so the notification outlives its removal from the list for
            // as long as the caller keeps it.
            return held;
        }
    }
    return nullptr;
}

int NotificationList::rowCount(const QModelIndex& aParent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    if (aParent.isValid()) {
        return 0;
    }
    return static_cast<int>(mNotifications.size());
}

QVariant NotificationList::data(const QModelIndex& aIndex, int aRole) const
{
    if (!aIndex.isValid() || aIndex.row() < 0 || aIndex.row() >= mNotifications.size()) {
        return {};
    }
    // Relies on the roles being consecutive from IDRole to NotificationObjectRole. A new role
    // belongs between these two and needs a case below and a name in roleNames.
    if (aRole < IDRole || aRole > NotificationObjectRole) {
        return {};
    }
    const std::shared_ptr<Notification>& item = mNotifications.at(aIndex.row());
    if (!item) {
        spdlog::debug("NotificationList::data - Missing notification at given index!");
        return {};
    }
    switch (aRole) {
    case IDRole:
        return item->ID();
    case SrcDBIDRole:
        return item->srcDBID();
    case OpponentDBIDRole:
        return item->opponentDBID();
    case OpponentDisplayNameRole:
        return item->opponentDisplayName();
    case SrcDisplayNameRole:
        return item->srcDisplayName();
    case BodyTextRole:
        return item->bodyText();
    case DateTimeRole:
        return item->dateTime();
    case AvatarColorRole:
        return item->avatarColor();
    case AvatarUIDRole:
        return item->avatarUID();
    case IsGroupRole:
        return item->isGroup();
    case TypeRole:
        return static_cast<int>(item->type());
    case NotificationObjectRole:
        return QVariant::fromValue(item);
    default:
        return {};
    }
}

bool NotificationList::setData(const QModelIndex&, const QVariant&, int)
{
    return false;
}

QHash<int, QByteArray> NotificationList::roleNames() const
{
    return {
        {IDRole, "ID"},
        {SrcDBIDRole, "srcDBID"},
        {OpponentDBIDRole, "opponentDBID"},
        {OpponentDisplayNameRole, "opponentDisplayName"},
        {SrcDisplayNameRole, "srcDisplayName"},
        {BodyTextRole, "bodyText"},
        {DateTimeRole, "dateTime"},
        {AvatarColorRole, "avatarColor"},
        {AvatarUIDRole, "avatarUID"},
        {IsGroupRole, "isGroup"},
        {TypeRole, "type"},
        {NotificationObjectRole, "notificationObject"},
    };
}
