#pragma once
// Read receipts that could not be sent when the user read a message, kept in the cache
// database until the next connection sends them.
//
// Threading: called on the main thread; the cache database serialises.
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ExternalDatabase;

struct ReadBadge
{
    QString tag;
    int dstId = 0;
    int sn = 0;
};

class ReadBadgeRepository : public QObject
{
    Q_OBJECT

public:
    ReadBadgeRepository(ExternalDatabase* aDatabase, QObject* aParent = nullptr);

    // The first receipt stored for a tag wins.
    void insertReadBadge(const QString& aTag, int aDstId, int aSn);
    // Every stored receipt; the table is emptied when there was at least one.
    QList<std::shared_ptr<ReadBadge>> getAllAndDeleteReadBadge();

private:
    ExternalDatabase* mDatabase;
};
