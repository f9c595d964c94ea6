/*
 * Keeps read receipts as rows of a cache table and hands them back in one batch, emptying the
 * table once the batch has been read.
 */
#include "storage/ReadBadgeRepository.h"

#include "storage/ExternalDatabase.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

std::shared_ptr<ReadBadge> readBadge(QSqlQuery& aQuery)
{
    // A query not yet on a row is moved to its first; an empty result gives a null pointer.
    if (!aQuery.isValid() && !aQuery.first())
        return {};
    auto badge = std::make_shared<ReadBadge>();
    badge->tag = aQuery.value(QStringLiteral("tag")).toString();
    badge->dstId = aQuery.value(QStringLiteral("dstId")).toInt();
    badge->sn = aQuery.value(QStringLiteral("sn")).toInt();
    return badge;
}

} // namespace

ReadBadgeRepository::ReadBadgeRepository(ExternalDatabase* aDatabase, QObject* aParent)
    : QObject(aParent), mDatabase(aDatabase)
{
}

void ReadBadgeRepository::insertReadBadge(const QString& aTag, int aDstId, int aSn)
{
    mDatabase->insertReadBadge(aTag, aDstId, aSn);
}

QList<std::shared_ptr<ReadBadge>> ReadBadgeRepository::getAllAndDeleteReadBadge()
{
    QList<std::shared_ptr<ReadBadge>> badges =
        mDatabase->select<ReadBadge>(ExternalDatabase::ReadBadgeTable, {}, {}, 0, readBadge);
    // Cleared only after reading: from here on the returned list is the sole holder of the
    // receipts.
    if (!badges.isEmpty())
        mDatabase->clearTable(ExternalDatabase::ReadBadgeTable);
    return badges;
}
