#pragma once
// The list model of the call log: one row per Call, identified by its request id. Each call
// carries the contact it was made with (for a group call, the contact that stands for the
// conference); the list shows that contact's name, avatar and presence beside the call's own
// data and follows the contact's changes. Calls are never removed one by one, only all at once.
//
// Threading: main thread only, no lock.
#include "models/Call.h"
#include "models/ContactList.h"

#include <QAbstractListModel>
#include <QList>

#include <map>
#include <memory>

class CallList : public QAbstractListModel
{
    Q_OBJECT

public:
    // The shared contact roles 257, 261, 262 and 263 answer for the call's contact; the call's
    // own roles follow (other meanings than the chat list's roles of the same numbers).
    enum CallRole
    {
        ReqIDRole = 275,
        CallObjRole,        // 276
        DateRole,           // 277
        TimeRole,           // 278
        DateTimeRole,       // 279
        IsVideoEnabledRole, // 280
        ConfNameRole,       // 281
        ConfTitleRole,      // 282
        IsPersonalRole,     // 283
        IsGroupCallRole,    // 284
    };
    Q_ENUM(CallRole)

    explicit CallList(QObject* aParent = nullptr);
    ~CallList() override;

    // Appends a row; a call already listed (same request id) changes nothing, and a call without
    // a contact is refused with a warning.
    void addCall(const std::shared_ptr<Call>& aCall);
    std::shared_ptr<Call> getCall(int aReqID) const;
    void clearCalls();

    int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
    // Changes nothing: true for a listed row, false otherwise.
    bool setData(const QModelIndex& aIndex, const QVariant& aValue, int aRole = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Announces the changed contact roles the list shows, for every row of that contact, one
    // dataChanged per run of adjacent rows.
    void onContactPropertiesChanged(int aDBID, QList<int> aRoles, int aGroupID = -1);

private:
    struct Entry
    {
        std::shared_ptr<Call> call;
        int row = -1;
    };

    std::shared_ptr<Call> callAtRow(int aRow) const;

    std::map<int, Entry> mCalls;              // reqID -> entry
    std::map<int, int> mRows;                 // row -> reqID
    std::map<int, QList<int>> mRowsByContact; // contact DBID -> rows, in insertion order
};
