#pragma once
// The notification window's order of the notifications: the higher kind first (service
// notices, outgoing calls, video calls, audio calls, then messages), and within one kind the
// newest first. The owner sets the source model, a NotificationList.
//
// Threading: main thread only, like its source's views.
#include <QSortFilterProxyModel>

class Notification;

class NotificationProxyList : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit NotificationProxyList(QObject* aParent = nullptr);
    ~NotificationProxyList() override = default;

    // The notification of a proxy row, null outside the rows. The list keeps owning it; it is
    // marked as owned by the native side so that a QML caller never deletes it.
    Q_INVOKABLE Notification* get(int aRow) const;

protected:
    bool lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const override;
};

// The same order with the incoming and outgoing call notifications alone: the main window's
// in-app rows, so that a view of the calls holds no item for each of the thousands of messages
// a backlog may notify.
class CallNotificationProxyList : public NotificationProxyList
{
    Q_OBJECT

public:
    using NotificationProxyList::NotificationProxyList;

protected:
    bool filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const override;
};
