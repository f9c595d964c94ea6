#pragma once
// Shared pieces of the list and proxy tests: items made with the constructors the converters
// use, a record of a model's change signals, and the rows of a proxy read back as texts.
#include "models/ContactChat.h"
#include "models/ContactList.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Readable texts in the failure messages.
void PrintTo(const QString& aText, std::ostream* aStream);

inline std::shared_ptr<Contact> makeContact(int aDBID, const QString& aName, const QString& aSurname,
                                            int aStatus = 0, bool aIsGroup = false)
{
    return std::make_shared<Contact>(aDBID, aName, aSurname, QStringLiteral("user%1").arg(aDBID), aStatus,
                                     aIsGroup, QStringLiteral("u%1@example.org").arg(aDBID),
                                     QStringLiteral("+39 %1").arg(aDBID), false, false, 0, QString(),
                                     QString(), QString());
}

// A chat entry whose last message is at aDateTime (UTC, "yyyy-MM-dd HH:mm:ss.zzz"); an empty
// text makes a chat without messages.
inline std::shared_ptr<ContactChat> makeChat(int aDBID, const QString& aName, const QString& aSurname,
                                             const QString& aDateTime = QString(), bool aIsGroup = false,
                                             int aUnread = 0, const QString& aLastTag = QString(),
                                             const QString& aLastAltTag = QString())
{
    return std::make_shared<ContactChat>(
        aDBID, aName, aSurname, QStringLiteral("user%1").arg(aDBID), QStringLiteral("Sender"), aLastTag,
        aLastAltTag, 1, aIsGroup, QString(), QString(), false, false, 0, QString(), QString(), QString(),
        QString(), aDateTime.isEmpty() ? QString() : QStringLiteral("hello"), aUnread, aDateTime, 1, false, 0,
        aDBID);
}

// Every change signal of a model, in emission order: "changed r1-r2 [roles]", "inserted r1-r2",
// "removed r1-r2", "reset".
class ModelLog
{
public:
    explicit ModelLog(QAbstractItemModel& aModel)
    {
        QObject::connect(
            &aModel, &QAbstractItemModel::dataChanged, &mContext,
            [this](const QModelIndex& aTop, const QModelIndex& aBottom, const QList<int>& aRoles) {
                QStringList roles;
                for (int role : aRoles)
                    roles << QString::number(role);
                mEntries << QStringLiteral("changed %1-%2 [%3]")
                                .arg(aTop.row())
                                .arg(aBottom.row())
                                .arg(roles.join(QLatin1Char(',')));
            });
        QObject::connect(&aModel, &QAbstractItemModel::rowsInserted, &mContext,
                         [this](const QModelIndex&, int aFirst, int aLast) {
                             mEntries << QStringLiteral("inserted %1-%2").arg(aFirst).arg(aLast);
                         });
        QObject::connect(&aModel, &QAbstractItemModel::rowsRemoved, &mContext,
                         [this](const QModelIndex&, int aFirst, int aLast) {
                             mEntries << QStringLiteral("removed %1-%2").arg(aFirst).arg(aLast);
                         });
        QObject::connect(&aModel, &QAbstractItemModel::modelReset, &mContext,
                         [this] { mEntries << QStringLiteral("reset"); });
    }
    QStringList take() { return std::exchange(mEntries, {}); }

private:
    QObject mContext;
    QStringList mEntries;
};

// The display names of a model's rows, top to bottom.
inline QStringList displayNames(const QAbstractItemModel& aModel)
{
    QStringList names;
    for (int row = 0; row < aModel.rowCount(); ++row)
        names << aModel.index(row, 0).data(ContactList::DisplayNameRole).toString();
    return names;
}
