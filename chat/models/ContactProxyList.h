#pragma once
// The sorted and filtered view of a ContactList that the contact lists and pickers show:
// group administrators first, then by name (locale-aware); filtered by the search text (every
// word in the display name), by presence status and by the picker's selection, which it keeps.
// The selected mark (role 269 "selected") is served here, not by the source list.
//
// Threading: main thread only, with its source list and the views.
#include "models/ContactList.h"
#include "models/WordFilter.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ContactProxyList : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString selectedContactsStr READ selectedContactsStr NOTIFY selectedContactsStrChanged FINAL)

public:
    explicit ContactProxyList(QObject* aParent = nullptr);
    ~ContactProxyList() override;

    QString selectedContactsStr() const { return mSelectedContactsStr; }

    // The contact of a proxy row, owned by the source list (native ownership, so that QML never
    // deletes it); null for a row outside the proxy.
    Q_INVOKABLE Contact* get(int aIndex) const;
    Q_INVOKABLE void setSelectionFilter(bool aSelected);
    Q_INVOKABLE void setStatusFilter(int aStatus);
    Q_INVOKABLE void clearStatusFilter();
    // The selection in ascending DBID order, without the contacts the source no longer holds
    // (they leave the selection too).
    Q_INVOKABLE ContactsListPtr selectedContacts();
    Q_INVOKABLE void selectItemAtRow(int aRow, bool aSelect);
    Q_INVOKABLE void clearSelection();

    QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
    void setSourceModel(QAbstractItemModel* aSourceModel) override;
    void sort(int aColumn, Qt::SortOrder aOrder = Qt::AscendingOrder) override;

signals:
    void selectedContactsStrChanged();

protected:
    bool filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const override;
    bool lessThan(const QModelIndex& aLeft, const QModelIndex& aRight) const override;

private:
    std::shared_ptr<Contact> sourceContact(const QModelIndex& aSourceIndex) const;
    ContactsListPtr selectionAsList() const;

    // One text of a contact as the sort compares it: lower-cased, with its collation key (the
    // locale-aware order of the texts is the order of their keys).
    struct SortText
    {
        QString text;    // as the contact gave it, to tell when the cached form is stale
        QString lowered; // null: not made yet; empty: nothing to compare
        std::optional<QCollatorSortKey> key; // none for an empty text, which is never compared
    };
    struct SortTexts
    {
        SortText name;
        SortText surname;
        SortText displayName;
    };
    // Makes the collator again when the default locale changed since it was made: the keys made
    // for another locale no longer hold (a new generation). Once per pass of comparisons: every
    // pass of the base class's (a whole sort, or rows placed again after a change) follows a
    // filter check of the rows concerned, or an explicit sort, which mark the locale unchecked.
    void followDefaultLocale() const;
    mutable bool mLocaleUnchecked = true;
    // Counts the moments after which a row may hold another contact or other texts: a pass of
    // comparisons, a change announced by the source. A row's key checked during the current
    // count is taken without reading its contact again (a sort reads each row many times).
    mutable quint64 mPass = 0;
    void nextPass() const { ++mPass; }
    std::vector<QMetaObject::Connection> mSourceConnections;
    // The cached texts of a contact, made again when a text changed (the caller has followed the
    // default locale). A sort compares each contact many times: deriving the keys once per
    // contact keeps the comparisons cheap.
    const SortTexts& sortTextsOf(const Contact& aContact) const;
    const SortText& refreshed(SortText& aCached, const QString& aText) const;
    // Brings aTexts up to the contact's texts.
    void refreshTexts(SortTexts& aTexts, const Contact& aContact) const;
    // Over a contact list: what the sort compares of a source row, kept while the row holds the
    // same contact in the same state (its sort stamp) for the same group and collator (the
    // caller has followed the default locale). Only the collation keys are kept (none for an
    // empty text); the lowered texts are made again in the rare comparison whose keys tie.
    struct RowKey
    {
        const Contact* contact = nullptr;
        quint64 stamp = 0;
        quint64 collator = 0;
        quint64 pass = 0; // the pass in which the key was last found current
        int group = -1;
        bool admin = false;
        std::optional<QCollatorSortKey> name;
        std::optional<QCollatorSortKey> surname;
        std::optional<QCollatorSortKey> displayName;
    };
    std::optional<QCollatorSortKey> keyOf(const QString& aText) const;
    const RowKey& rowKey(const ContactList& aList, int aRow, const Contact& aContact) const;

    int mSortOrder = Qt::AscendingOrder;
    int mStatusFilterValue = -1;
    bool mStatusFilterOn = false;
    bool mSelectionFilterOn = false;
    std::map<int, std::shared_ptr<Contact>> mSelection; // DBID -> contact
    ContactsListPtr mSelectedList;
    QString mSelectedContactsStr;
    mutable WordFilter::Cache mWords;
    // By DBID; the collator of the locale the keys were made for.
    mutable QHash<int, SortTexts> mSortTexts;
    mutable std::optional<QCollator> mCollator;
    mutable QLocale mCollatorLocale;
    mutable quint64 mCollatorGeneration = 0;
    mutable std::vector<RowKey> mRowKeys;
    // The source when it is a contact list, whose rows a comparison reads directly.
    QPointer<const ContactList> mContactSource;
};
