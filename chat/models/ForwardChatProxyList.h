#pragma once
// The view of the forward picker over its own ContactChatList (every existing chat plus a fresh
// entry for each contact without a chat): the existing chats first (most recent first), then
// the other contacts by name. It keeps the user's multiple selection in the order in which it
// was made and hands the chosen DBIDs to the forward operation; rows that leave the source
// leave the selection too, and after a reset (the source rebuilt) those that did not come back.
//
// Threading: main thread only, with its source list and the views.
#include "models/ChatProxyList.h"

#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <memory>

class ForwardChatProxyList : public ChatProxyList
{
    Q_OBJECT
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(QString selectedContactsStr READ selectedContactsStr NOTIFY selectedContactsStrChanged)

public:
    explicit ForwardChatProxyList(QObject* aParent = nullptr);
    ~ForwardChatProxyList() override;

    int selectedCount() const { return static_cast<int>(mSelection.size()); }
    QString selectedContactsStr() const { return mSelectedContactsStr; }

    Q_INVOKABLE void selectItemAtRow(int aRow, bool aSelect);
    Q_INVOKABLE void clearSelection();
    // The selected DBIDs in selection order, after dropping those the source no longer holds.
    Q_INVOKABLE QList<int> selectedContactDBIDs();
    // The DBIDs of the chats that exist already; they sort before the contacts without a chat.
    void setChatFilter(const QSet<int>& aChatDBIDs);

    QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
    void setSourceModel(QAbstractItemModel* aSourceModel) override;

signals:
    void selectedCountChanged();
    void selectedContactsStrChanged();

protected:
    bool lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const override;

private:
    void rebuildNames();
    void pruneSelection();
    void prunePassAfterReset();

    std::map<int, std::shared_ptr<ContactChat>> mSelection; // DBID -> chat
    QList<int> mSelectionOrder;
    QString mSelectedContactsStr;
    QSet<int> mChatFilter;
    bool mPruneQueued = false;
    QMetaObject::Connection mSourceRowsRemoved;
    QMetaObject::Connection mSourceReset;
};
