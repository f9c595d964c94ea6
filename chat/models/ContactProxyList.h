#pragma once
// The sorted and filtered view of a ContactList that the contact lists and pickers show:
// group administrators first, then by name (locale-aware); filtered by the search text (every
// word in the display name), by presence status and by the picker's selection, which it keeps.
// The selected mark (role 269 "selected") is served here, not by the source list.
//
// The order is worked out when a view first asks for a row (an index, a mapping, a row count
// under a filter), not when the source is set or reset: the model manager keeps a member list
// for every group, and most of them are never shown. From then on it follows the source: a
// row whose texts, administrator mark or filtered values change moves, enters or leaves, as
// a sorting proxy of the item views would announce it (rows inserted and removed in ranges,
// a move as a vertical layout change followed by the row's dataChanged, a source reset as a
// reset).
//
// Threading: main thread only, with its source list and the views.
#include "models/ContactList.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ContactProxyList : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString selectedContactsStr READ selectedContactsStr NOTIFY selectedContactsStrChanged FINAL)

public:
    explicit ContactProxyList(QObject* aParent = nullptr);
    ~ContactProxyList() override;

    // The list shown: a ContactList (or a list derived from it); any other model shows no rows.
    void setSourceModel(QAbstractItemModel* aSourceModel);
    QAbstractItemModel* sourceModel() const;
    QModelIndex mapToSource(const QModelIndex& aProxyIndex) const;
    QModelIndex mapFromSource(const QModelIndex& aSourceIndex) const;

    QString selectedContactsStr() const { return mSelectedContactsStr; }

    // The contact of a proxy row, owned by the source list (native ownership, so that QML never
    // deletes it); null for a row outside the proxy.
    Q_INVOKABLE Contact* get(int aIndex) const;
    // The search text: a row stays when its display name holds every word of it, in any order
    // and case (a text of blanks only: when the display name holds the text itself).
    Q_INVOKABLE void setFilterFixedString(const QString& aText);
    QString filterText() const { return mFilterText; }
    Q_INVOKABLE void setSelectionFilter(bool aSelected);
    Q_INVOKABLE void setStatusFilter(int aStatus);
    Q_INVOKABLE void clearStatusFilter();
    // The selection in ascending DBID order, without the contacts the source no longer holds
    // (they leave the selection too).
    Q_INVOKABLE ContactsListPtr selectedContacts();
    Q_INVOKABLE void selectItemAtRow(int aRow, bool aSelect);
    Q_INVOKABLE void clearSelection();
    // Filters and sorts every row again (the default locale is followed then).
    Q_INVOKABLE void invalidate();

    int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
    QModelIndex index(int aRow, int aColumn = 0, const QModelIndex& aParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& aIndex, const QVariant& aValue, int aRole = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;
    // Column 0 sorts as above, a negative column keeps the source's order.
    void sort(int aColumn, Qt::SortOrder aOrder = Qt::AscendingOrder) override;

signals:
    void selectedContactsStrChanged();

private:
    // What the sort compares of a source row, kept while the row holds the same contact in the
    // same state (its sort stamp) for the same collator. Only the collation keys are kept (none
    // for an empty text, which is never compared); the lowered texts are made again in the rare
    // comparison whose keys tie.
    struct RowKey
    {
        const Contact* contact = nullptr;
        quint64 stamp = 0;
        quint64 collator = 0;
        bool admin = false;
        std::optional<QCollatorSortKey> name;
        std::optional<QCollatorSortKey> surname;
        std::optional<QCollatorSortKey> displayName;
    };

    std::shared_ptr<Contact> sourceContact(int aSourceRow) const;
    ContactsListPtr selectionAsList() const;
    bool filterActive() const { return mSelectionFilterOn || mStatusFilterOn || !mFilterText.isEmpty(); }
    bool acceptsRow(int aSourceRow) const;

    // Works out the order and the rows shown, announcing nothing (nobody has seen a row yet).
    void ensureBuilt() const;
    // Drops the order, the keys and the rows shown: worked out again when a view next asks.
    void forgetOrder();
    // A new collator when the default locale changed since the last one was made; true then
    // (every key is stale).
    bool followDefaultLocale() const;
    // Brings the row's key up to its contact; true when it changed.
    bool refreshKey(int aSourceRow) const;
    // The sort's order of two source rows (the source's order where they compare alike).
    bool before(int aLeft, int aRight) const;
    bool lessThan(int aLeft, int aRight) const;
    // Every row sorted again from its current key.
    void sortAll() const;
    std::vector<int> visibleRows() const;
    // Takes the rows shown to aRows (the order's subsequence of accepted rows), announcing rows
    // that leave, a new order of the rows that stay, and rows that enter.
    void showRows(const std::vector<int>& aRows);
    void relayout(std::vector<int> aRows);
    // Filters and sorts everything again, announcing the difference.
    void refreshAll();
    void refilter();

    void onSourceAboutToBeReset();
    void onSourceReset();
    void onSourceRowsAboutToBeInserted();
    void onSourceRowsInserted(const QModelIndex& aParent, int aFirst, int aLast);
    void onSourceRowsAboutToBeRemoved(const QModelIndex& aParent, int aFirst, int aLast);
    void onSourceRowsRemoved(const QModelIndex& aParent, int aFirst, int aLast);
    void onSourceDataChanged(const QModelIndex& aTopLeft, const QModelIndex& aBottomRight,
                             const QList<int>& aRoles);

    QPointer<ContactList> mSource;
    std::vector<QMetaObject::Connection> mSourceConnections;

    // Built on first use (see above); all of it by source row or proxy row.
    mutable bool mBuilt = false;
    mutable std::vector<RowKey> mKeys;  // source row -> key
    mutable std::vector<int> mOrder;    // every source row, sorted
    mutable std::vector<int> mRows;     // proxy row -> source row: the accepted rows of mOrder
    mutable std::vector<int> mProxyRow; // source row -> proxy row or -1, made again when stale
    mutable bool mProxyRowStale = true;
    const std::vector<int>& proxyRows() const;

    int mSortColumn = 0;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    QString mFilterText;
    QStringList mFilterWords;
    int mStatusFilterValue = -1;
    bool mStatusFilterOn = false;
    bool mSelectionFilterOn = false;
    std::map<int, std::shared_ptr<Contact>> mSelection; // DBID -> contact
    ContactsListPtr mSelectedList;
    QString mSelectedContactsStr;
    // The collator of the locale the keys were made for.
    mutable std::optional<QCollator> mCollator;
    mutable QLocale mCollatorLocale;
    mutable quint64 mCollatorGeneration = 0;
};
