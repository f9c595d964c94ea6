/*
 * Maps rows of the sessions table to Replica objects and passes lookups, removals and inserts on
 * to the shared cache database. Moments are read from the rows as whole seconds since 1970 and
 * become UTC date-times.
 */
#include "storage/SessionsRepository.h"

#include "storage/ExternalDatabase.h"
#include "storage/Replica.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

namespace {

// A NULL column reads as 0, which is the start of 1970 UTC.
QDateTime momentOf(const QSqlQuery& aQuery, const char* aColumn)
{
    return QDateTime::fromSecsSinceEpoch(aQuery.value(QString::fromLatin1(aColumn)).toLongLong(), Qt::UTC);
}

// A query not yet on a row is moved to its first; an empty result gives a null pointer.
std::shared_ptr<Replica> readSession(QSqlQuery& aQuery)
{
    if (!aQuery.isValid() && !aQuery.first())
        return {};
    // Arguments go by position, and neighbours share types: swapping osType with lastIP, or the
    // two logins, would still compile.
    return std::make_shared<Replica>(
        aQuery.value(QStringLiteral("userID")).toInt(), aQuery.value(QStringLiteral("deviceID")).toString(),
        momentOf(aQuery, "expire"), aQuery.value(QStringLiteral("clientType")).toInt(),
        aQuery.value(QStringLiteral("osType")).toString(), aQuery.value(QStringLiteral("lastIP")).toString(),
        aQuery.value(QStringLiteral("packetVersion")).toString(), momentOf(aQuery, "firstLogin"),
        momentOf(aQuery, "lastLogin"), aQuery.value(QStringLiteral("flag")).toInt());
}

} // namespace

SessionsRepository::SessionsRepository(ExternalDatabase* aDatabase, QObject* aParent)
    : QObject(aParent), mDatabase(aDatabase)
{
}

QList<std::shared_ptr<Replica>> SessionsRepository::getAllSessions(int aUserID)
{
    // The account is passed as a bound value, not pasted into the condition text.
    return mDatabase->select<Replica>(ExternalDatabase::SessionsTable, QStringLiteral("userID = :userID"),
                                      {{QStringLiteral(":userID"), aUserID}}, 0, readSession);
}

void SessionsRepository::deleteSession(const QString& aDeviceID, int aUserID)
{
    // Both columns are needed: one device can have sessions of several accounts, and the others
    // must stay.
    mDatabase->remove(ExternalDatabase::SessionsTable,
                      QStringLiteral("deviceID = :deviceID AND userID = :userID"),
                      {{QStringLiteral(":deviceID"), aDeviceID}, {QStringLiteral(":userID"), aUserID}});
}

void SessionsRepository::insertSession(const std::shared_ptr<Replica>& aSession)
{
    mDatabase->insertSession(aSession);
}
