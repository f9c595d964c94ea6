#pragma once
// The account's device sessions in the cache database, as Replica items.
//
// Threading: called on the main thread (the sessions manager); the cache database serialises.
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ExternalDatabase;
class Replica;

class SessionsRepository : public QObject
{
    Q_OBJECT

public:
    SessionsRepository(ExternalDatabase* aDatabase, QObject* aParent = nullptr);

    // Every session of the account, in the order the cache returns them.
    QList<std::shared_ptr<Replica>> getAllSessions(int aUserID);
    void deleteSession(const QString& aDeviceID, int aUserID);
    // Stores the session, replacing the one of the same account and device.
    void insertSession(const std::shared_ptr<Replica>& aSession);

private:
    ExternalDatabase* mDatabase;
};
