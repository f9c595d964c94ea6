/*
 * Keeps an unencrypted SQLite cache of link previews, read badges and device sessions. The insert
 * and delete methods take one mutex and hand their SQL to `run`, which gets the calling thread's
 * own connection from `threadConnection`, because Qt allows a connection to be used only in the
 * thread that made it. A connection is opened at its first use, and the first successful open of
 * an object also creates the tables. `run` and `threadConnection` take no lock themselves and rely
 * on the caller holding it. Failures come back as false.
 */
#include "storage/ExternalDatabase.h"

#include "storage/PrivateFiles.h"
#include "storage/Replica.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QThread>

// Shared by all objects of the class. It guards the list of connection names and the tables flag,
// and lets one statement run at a time. It is not recursive, so a method that holds it must not
// call another that takes it.
std::mutex ExternalDatabase::sMutex;

namespace {

const QString kFileName = QStringLiteral("persistent_cache.db");

// Run against existing files too, so a column added here does not reach a table that is already
// there. The primary keys decide what counts as a duplicate in the inserts below.
const char* const kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS web_preview (link TEXT PRIMARY KEY, title TEXT, description TEXT, "
    "image_url TEXT)",
    "CREATE TABLE IF NOT EXISTS reading_badge (tag TEXT PRIMARY KEY, sn INTEGER, dstId INTEGER)",
    "CREATE TABLE IF NOT EXISTS sessions_v2 (userID INTEGER, deviceID TEXT, expire INTEGER, "
    "clientType INTEGER, osType TEXT, lastIP TEXT, packetVersion TEXT, firstLogin INTEGER, "
    "lastLogin INTEGER, flag INTEGER, PRIMARY KEY (userID, deviceID))",
};

} // namespace

// Qt's connection names are global to the process. The object's address in hex keeps two caches
// from sharing a connection.
ExternalDatabase::ExternalDatabase(QString aDataDir, QObject* aParent)
    : QObject(aParent),
      mConnectionPrefix(QStringLiteral("talvoro_cache_%1_").arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    // The cache is not encrypted and holds the links of the chats and the addresses of the
    // user's devices: its folder and file are the user's alone, whatever the umask.
    const QString folder = aDataDir + QStringLiteral("/cache");
    // If the folder can't be made, the file goes directly into the data folder.
    if (private_files::makeFolder(QFile::encodeName(folder).toStdString()))
        mFileName = folder + QLatin1Char('/') + kFileName;
    else
        mFileName = aDataDir + QLatin1Char('/') + kFileName;
    // Made before SQLite opens it, as SQLite would otherwise create the file itself with
    // permissions that follow the umask.
    private_files::makeFile(QFile::encodeName(mFileName).toStdString());
    // The connection (and Qt's SQLite driver with it) and the tables wait for the first use: a
    // start that shows no chat needs none of them.
}

ExternalDatabase::~ExternalDatabase()
{
    std::lock_guard<std::mutex> locker(sMutex);
    const QString ownName = threadConnectionName();
    for (const QString& name : std::as_const(mConnectionNames)) {
        if (name == ownName) {
            // Passing false looks the connection up without opening it. The handle ends with this
            // block, because Qt wants no QSqlDatabase copy left when a connection is removed.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        }
        // A connection another thread left behind is closed as it is removed.
        QSqlDatabase::removeDatabase(name);
    }
    mConnectionNames.clear();
}

QString ExternalDatabase::threadConnectionName() const
{
    // For an object at 0x5f0 and a thread at 0x7a0 the name ends in 5f0_7a0.
    return mConnectionPrefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThread()), 16);
}

QSqlDatabase ExternalDatabase::threadConnection()
{
    const QString name = threadConnectionName();
    if (mConnectionNames.contains(name))
        return QSqlDatabase::database(name, false);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    // Recorded before the open, so a failed open is not tried again: later calls in this thread
    // get the closed connection and `run` returns false, until `releaseThreadConnection` drops the
    // name.
    mConnectionNames.append(name);
    db.setDatabaseName(mFileName);
    // The flag belongs to the object, so connections opened later by other threads skip the
    // creation.
    if (db.open() && !mTablesMade) {
        for (const char* statement : kCreateStatements) {
            QSqlQuery query(db);
            query.exec(QString::fromLatin1(statement)); // a failed creation leaves the cache without that table
        }
        mTablesMade = true;
    }
    return db;
}

// Has to be called in the thread whose connection is to go, as the name is built from the current
// thread. A later thread may get the same address and would then find the old connection under its
// name.
void ExternalDatabase::releaseThreadConnection()
{
    std::lock_guard<std::mutex> locker(sMutex);
    const QString name = threadConnectionName();
    // Nothing to do for a thread that has not used the cache or has already released it.
    if (!mConnectionNames.removeOne(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool ExternalDatabase::run(const QString& aSql, const QVariantMap& aValues)
{
    QSqlDatabase db = threadConnection();
    if (!db.isValid() || !db.isOpen())
        return false;
    QSqlQuery query(db);
    if (!query.prepare(aSql))
        return false;
    // The keys include the colon, such as ":tag", to match the placeholders in the SQL.
    for (auto it = aValues.cbegin(); it != aValues.cend(); ++it)
        query.bindValue(it.key(), it.value());
    return query.exec();
}

// Table and condition become part of the SQL text, since names can't be bound, so they must come
// from the program itself; data belongs in `aValues`. With "tag = :tag" as condition, the value is
// bound to :tag. True means the statement ran, even if no row matched.
bool ExternalDatabase::remove(const QString& aTable, const QString& aCondition, const QVariantMap& aValues)
{
    std::lock_guard<std::mutex> locker(sMutex);
    return run(QStringLiteral("DELETE FROM ") + aTable + QStringLiteral(" WHERE ") + aCondition, aValues);
}

bool ExternalDatabase::clearTable(const QString& aTable)
{
    std::lock_guard<std::mutex> locker(sMutex);
    return run(QStringLiteral("DELETE FROM ") + aTable, {});
}

// A tag already stored keeps its first row: after sn 3, a call with sn 9 for the same tag changes
// nothing and still returns true. Note that `aDstId` comes before `aSn` in the parameters.
bool ExternalDatabase::insertReadBadge(const QString& aTag, int aDstId, int aSn)
{
    std::lock_guard<std::mutex> locker(sMutex);
    return run(
        QStringLiteral("INSERT OR IGNORE INTO reading_badge (tag, sn, dstId) VALUES (:tag, :sn, :dstId)"),
        {{QStringLiteral(":tag"), aTag}, {QStringLiteral(":sn"), aSn}, {QStringLiteral(":dstId"), aDstId}});
}

bool ExternalDatabase::insertSession(const std::shared_ptr<Replica>& aSession)
{
    if (!aSession)
        return false;
    // A second session with the same userID and deviceID replaces the whole row. Times are stored
    // in whole seconds since the epoch, so fractions are lost.
    std::lock_guard<std::mutex> locker(sMutex);
    return run(
        QStringLiteral("INSERT OR REPLACE INTO sessions_v2 (userID, deviceID, expire, clientType, osType, "
                       "lastIP, packetVersion, firstLogin, lastLogin, flag) VALUES (:userID, :deviceID, "
                       ":expire, :clientType, :osType, :lastIP, :packetVersion, :firstLogin, :lastLogin, "
                       ":flag)"),
        {
            {QStringLiteral(":userID"), aSession->userID()},
            {QStringLiteral(":deviceID"), aSession->deviceID()},
            {QStringLiteral(":expire"), qint64(aSession->expireDateTime().toSecsSinceEpoch())},
            {QStringLiteral(":clientType"), aSession->clientType()},
            {QStringLiteral(":osType"), aSession->osType()},
            {QStringLiteral(":lastIP"), aSession->lastIP()},
            {QStringLiteral(":packetVersion"), aSession->packetVersion()},
            {QStringLiteral(":firstLogin"), qint64(aSession->firstLoginDateTime().toSecsSinceEpoch())},
            {QStringLiteral(":lastLogin"), qint64(aSession->lastLoginDateTime().toSecsSinceEpoch())},
            {QStringLiteral(":flag"), aSession->flag()},
        });
}

bool ExternalDatabase::insertWebPreview(const QString& aLink, const QString& aTitle,
                                        const QString& aDescription, const QString& aImageUrl)
{
    // The first preview stored for a link stays until it is deleted; a later one for the same link
    // is ignored, and the call still returns true.
    std::lock_guard<std::mutex> locker(sMutex);
    return run(
        QStringLiteral("INSERT OR IGNORE INTO web_preview (link, title, description, image_url) VALUES "
                       "(:link, :title, :description, :image_url)"),
        {{QStringLiteral(":link"), aLink},
         {QStringLiteral(":title"), aTitle},
         {QStringLiteral(":description"), aDescription},
         {QStringLiteral(":image_url"), aImageUrl}});
}
