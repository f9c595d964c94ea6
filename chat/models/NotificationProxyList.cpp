/*
 * Orders notifications by type and then by time, and offers a variant that lets only calls
 * through. Both classes read rows through the source model's roles. The comparison is written
 * ascending, and the descending sort chosen at construction turns it round.
 */
#include "models/NotificationProxyList.h"

#include "models/Notification.h"
#include "models/NotificationList.h"

#include <QDateTime>
#include <QJSEngine>

#include <memory>

NotificationProxyList::NotificationProxyList(QObject* aParent) : QSortFilterProxyModel(aParent)
{
    // Until sort is called the proxy keeps the source order and never consults lessThan.
    sort(0, Qt::DescendingOrder);
}

Notification* NotificationProxyList::get(int aRow) const
{
    if (aRow < 0 || aRow >= rowCount()) {
        return nullptr;
    }
    const QModelIndex source = mapToSource(index(aRow, 0));
    // This shared pointer ends with the call, so the raw pointer returned stays valid only while
    // something else holds the notification.
    const auto item =
        source.data(NotificationList::NotificationObjectRole).value<std::shared_ptr<Notification>>();
    if (!item) {
        return nullptr;
    }
    QJSEngine::setObjectOwnership(item.get(), QJSEngine::CppOwnership);
    return item.get();
}

bool CallNotificationProxyList::filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const
{
    const QModelIndex source = sourceModel()->index(aSourceRow, 0, aSourceParent);
    switch (static_cast<Notification::NType>(source.data(NotificationList::TypeRole).toInt())) {
    case Notification::AudioCallType:
    case Notification::VideoCallType:
    case Notification::OutgoingCallType:
        return true;
    default:
        return false;
    }
}

bool NotificationProxyList::lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const
{
    const int leftType = aLeft.data(NotificationList::TypeRole).toInt();
    const int rightType = aRight.data(NotificationList::TypeRole).toInt();
    if (leftType != rightType) {
        return leftType < rightType;
    }
    // Moments compare as their ISO texts: the notification manager stamps them all in one zone.
    const QString leftTime =
        aLeft.data(NotificationList::DateTimeRole).toDateTime().toString(Qt::ISODateWithMs);
    const QString rightTime =
        aRight.data(NotificationList::DateTimeRole).toDateTime().toString(Qt::ISODateWithMs);
    // A row without a valid time yields an empty text, which compares lowest and so lands last
    // within its type.
    return QString::compare(leftTime, rightTime, Qt::CaseSensitive) < 0;
}
