#pragma once
// The current in-app notifications, in the order they arrived, one row each; the notification
// manager adds and removes them by ID.
//
// Threading: the container is guarded by a mutex in the add, remove, clear and lookup calls, so
// the manager may call those from its own threads' queued slots; rowCount and data read without
// it and run on the main thread with the views. The model's signals are emitted on the calling
// thread, which for the views must be the main thread.
#include "models/Notification.h"

#include <QAbstractListModel>
#include <QList>
#include <QMutex>
#include <QSet>

#include <memory>

class NotificationList : public QAbstractListModel
{
    Q_OBJECT

public:
    enum NotificationRole
    {
        IDRole = Qt::UserRole + 1, // 257
        SrcDBIDRole,
        OpponentDBIDRole,
        OpponentDisplayNameRole,
        SrcDisplayNameRole,
        BodyTextRole,
        DateTimeRole,
        AvatarColorRole,
        AvatarUIDRole,
        IsGroupRole,
        TypeRole,
        NotificationObjectRole, // 268: the item as std::shared_ptr<Notification>
    };

    explicit NotificationList(QObject* aParent = nullptr);
    ~NotificationList() override = default;

    // Appends the notification as the last row; nothing when one with its ID is already held.
    void addNotification(const std::shared_ptr<Notification>& aNotification);
    // Removes the first row with that ID and emits notificationsChanged; a warning when none.
    void removeNotificationWithID(const QString& aID);
    void clearNotifications();
    // The first notification with that ID, or null.
    std::shared_ptr<Notification> getNotification(const QString& aID);

    int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
    // The rows are read-only.
    bool setData(const QModelIndex& aIndex, const QVariant& aValue, int aRole = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void notificationsChanged();

private:
    QMutex mMutex;
    QList<std::shared_ptr<Notification>> mNotifications;
    // The IDs held (each once): a backlog of thousands of messages adds one notification each,
    // and a scan of the rows per add would grow with the square of their count.
    QSet<QString> mIDs;
};
