#pragma once
// The sorted and filtered view of the chats list: the most recent last message first, then
// one-to-one chats before groups, then by name; filtered by the search text (every word in the
// display name). With filter by text on, the one-to-one chats without any message stay hidden
// until a word is typed.
//
// Threading: main thread only, with its source list and the views.
#include "models/ContactChat.h"
#include "models/WordFilter.h"

#include <QSortFilterProxyModel>

#include <memory>

class ChatProxyList : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ChatProxyList(QObject* aParent = nullptr);
    ~ChatProxyList() override;

    // The chat of a proxy row, owned by the source list (native ownership, so that QML never
    // deletes it); null for a row outside the proxy.
    Q_INVOKABLE ContactChat* get(int aIndex) const;
    void setFilterByText(bool aFilterByText);
    bool filterByText() const { return mFilterByText; }

protected:
    bool filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const override;
    bool lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const override;

    std::shared_ptr<ContactChat> sourceChat(const QModelIndex& aSourceIndex) const;
    // Whether the left display name sorts after the right one, lower-cased and compared by
    // character: with the descending sort, names then read in alphabetical order.
    bool nameSortsAfter(const QModelIndex& aLeft, const QModelIndex& aRight) const;

private:
    bool mFilterByText = false;
    mutable WordFilter::Cache mWords;
};
