/*
 * Keeps the calls in three maps that must change together: request id to call and row, row to
 * request id, and contact id to rows. addCall fills all three and subscribes to the contact; data
 * goes from row to request id to call and answers by role. When a contact reports changed roles,
 * the third map gives the rows to announce. Rows are only appended or cleared together, so row
 * numbers stay dense and never shift.
 */
#include "models/CallList.h"

#include <QSet>

#include <spdlog/spdlog.h>

#include <algorithm>

CallList::CallList(QObject* aParent) : QAbstractListModel(aParent) {}

CallList::~CallList() = default;

void CallList::addCall(const std::shared_ptr<Call>& aCall)
{
    if (!aCall)
        return;
    // The request id is the key of mCalls; a second entry under it would leave two rows pointing
    // to one call.
    if (mCalls.count(aCall->reqID()))
        return;
    const std::shared_ptr<Contact> contact = aCall->sharedContact();
    // Every row shows its contact and follows its changes: a call without one has no place here.
    if (!contact) {
        spdlog::warn("CallList::addCall - Call {} has no contact, not listed", aCall->reqID());
        return;
    }
    // With rows 0 to n - 1 in use, the map's size is the next free row.
    const int row = static_cast<int>(mRows.size());
    // Qt requires the announcement before the data changes, so all three maps are filled between
    // begin and end.
    beginInsertRows(QModelIndex(), row, row);
    mCalls[aCall->reqID()] = Entry{aCall, row};
    mRows[row] = aCall->reqID();
    mRowsByContact[contact->DBID()].append(row);
    endInsertRows();
    // A contact may stand behind several calls. The unique connection keeps one change from
    // running the slot once per call.
    connect(contact.get(), &Contact::propertiesChanged, this, &CallList::onContactPropertiesChanged,
            Qt::UniqueConnection);
}

std::shared_ptr<Call> CallList::getCall(int aReqID) const
{
    const auto found = mCalls.find(aReqID);
    return found == mCalls.end() ? nullptr : found->second.call;
}

void CallList::clearCalls()
{
    // The contacts stay connected; their later signals find no rows in the emptied map and end
    // there.
    beginResetModel();
    mCalls.clear();
    mRows.clear();
    mRowsByContact.clear();
    endResetModel();
}

int CallList::rowCount(const QModelIndex& aParent) const
{
    return aParent.isValid() ? 0 : static_cast<int>(mCalls.size());
}

std::shared_ptr<Call> CallList::callAtRow(int aRow) const
{
    if (aRow < 0 || aRow >= static_cast<int>(mRows.size()))
        return nullptr;
    const auto row = mRows.find(aRow);
    return row == mRows.end() ? nullptr : getCall(row->second);
}

QVariant CallList::data(const QModelIndex& aIndex, int aRole) const
{
    // An invalid index has row -1, for which callAtRow returns null, so the answer is an empty
    // variant.
    const std::shared_ptr<Call> call = callAtRow(aIndex.row());
    if (!call)
        return {};
    // addCall demands a contact, but Call::setContact can replace it with null later, hence the
    // checks below.
    const std::shared_ptr<Contact> contact = call->sharedContact();
    switch (aRole) {
    case ContactList::DBIDRole:
        return contact ? QVariant(contact->DBID()) : QVariant();
    case ContactList::StatusRole:
        return contact ? QVariant(contact->status()) : QVariant();
    case ContactList::DisplayNameRole:
        return contact ? QVariant(contact->displayName()) : QVariant();
    case ContactList::AvatarUIDRole:
        return contact ? QVariant(contact->avatarUID()) : QVariant();
    case ReqIDRole:
        return call->reqID();
    case CallObjRole:
        // Hands out the shared pointer itself; CallProxyList::get reads the call back through this
        // role.
        return QVariant::fromValue(call);
    case DateRole:
        return call->dateStart();
    case TimeRole:
        return call->timeStart();
    case DateTimeRole:
        return call->startDateTime();
    case IsVideoEnabledRole:
        return call->isVideoEnabled();
    case ConfNameRole:
        return call->confName();
    case ConfTitleRole:
        return call->confTitle();
    case IsPersonalRole:
        return call->isPersonal();
    case IsGroupCallRole:
        return call->isGroupCall();
    default:
        return {};
    }
}

bool CallList::setData(const QModelIndex& aIndex, const QVariant& /*aValue*/, int /*aRole*/)
{
    return callAtRow(aIndex.row()) != nullptr;
}

QHash<int, QByteArray> CallList::roleNames() const
{
    QHash<int, QByteArray> names = contactRoleNames;
    names.insert(ReqIDRole, "reqID");
    names.insert(DateRole, "date");
    names.insert(TimeRole, "time");
    names.insert(IsVideoEnabledRole, "isVideoEnabled");
    names.insert(IsPersonalRole, "isPersonal");
    names.insert(ConfNameRole, "confName");
    names.insert(ConfTitleRole, "confTitle");
    names.insert(CallObjRole, "callObj");
    names.insert(IsGroupCallRole, "isGroupCall");
    names.insert(DateTimeRole, "dateTime");
    return names;
}

void CallList::onContactPropertiesChanged(int aDBID, QList<int> aRoles, int /*aGroupID*/)
{
    const auto found = mRowsByContact.find(aDBID);
    if (found == mRowsByContact.end() || found->second.isEmpty())
        return;
    static const QSet<int> shown = {ContactList::DisplayNameRole, ContactList::DBIDRole,
                                    ContactList::AvatarUIDRole, ContactList::StatusRole};
    QList<int> roles;
    for (int role : std::as_const(aRoles))
        if (shown.contains(role))
            roles.append(role);
    // A change in roles this list does not show, such as a draft, ends here without a repaint.
    if (roles.isEmpty())
        return;
    // Sorting a copy leaves the stored insertion order alone.
    QList<int> rows = found->second;
    std::sort(rows.begin(), rows.end());
    qsizetype first = 0;
    // Runs one step past the last row so that the final run is sent too. Rows 2, 3, 5 give a
    // signal for 2 to 3 when 5 breaks the run, then one for 5 alone at the end.
    for (qsizetype i = 1; i <= rows.size(); ++i) {
        if (i < rows.size() && rows[i] - rows[i - 1] <= 1)
            continue;
        emit dataChanged(index(rows[first]), index(rows[i - 1]), roles);
        first = i;
    }
}
