#pragma once
// The unencrypted cache database "persistent_cache.db" in the folder "cache" of the data
// folder: device sessions, read receipts not sent yet and link previews. It never throws and
// logs nothing: operations report by a bool result or by what they return. The folder and the
// file are made with the instance; the tables with its first connection, at the first use.
//
// Threading: a Qt SQL connection belongs to the thread that opened it, and the link-preview
// worker reads the cache from a thread of its own. So every thread that uses the cache gets a
// named connection of its own to the same file, opened on its first use; all operations of all
// instances serialise on one class-wide mutex (not recursive: a row reader handed to select
// must not call back into the cache). A thread other than the creator's calls
// releaseThreadConnection before it ends; the destructor removes the remaining connections.
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class Replica;

class ExternalDatabase : public QObject
{
    Q_OBJECT

public:
    static inline const QString WebPreviewTable = QStringLiteral("web_preview");
    static inline const QString ReadBadgeTable = QStringLiteral("reading_badge");
    static inline const QString SessionsTable = QStringLiteral("sessions_v2");

    explicit ExternalDatabase(QString aDataDir, QObject* aParent = nullptr);
    ~ExternalDatabase() override;

    // The file in use: <data>/cache/persistent_cache.db, or <data>/persistent_cache.db when the
    // folder "cache" cannot be made.
    QString fileName() const { return mFileName; }

    // "SELECT * FROM <table> [WHERE <condition>] [LIMIT <limit>]" with aValues bound by
    // placeholder name; every row goes to aReader, and what it returns (unless empty) is kept.
    // A limit of 0 or less means none. An exception while the rows are read ends the reading and
    // returns what was read so far.
    template <typename T>
    QList<std::shared_ptr<T>> select(const QString& aTable, const QString& aCondition,
                                     const QVariantMap& aValues, int aLimit,
                                     const std::function<std::shared_ptr<T>(QSqlQuery&)>& aReader);
    bool remove(const QString& aTable, const QString& aCondition, const QVariantMap& aValues);
    bool clearTable(const QString& aTable);

    bool insertReadBadge(const QString& aTag, int aDstId, int aSn);
    bool insertSession(const std::shared_ptr<Replica>& aSession);
    bool insertWebPreview(const QString& aLink, const QString& aTitle, const QString& aDescription,
                          const QString& aImageUrl);

    // Closes and removes the calling thread's connection (a no-op when it has none).
    void releaseThreadConnection();

private:
    // The calling thread's connection, opened on first use (the first connection of the
    // instance makes the tables that are missing); invalid or closed when the file cannot be
    // opened. The class mutex is held by the caller.
    QSqlDatabase threadConnection();
    QString threadConnectionName() const;
    // Prepares, binds and runs a statement on the calling thread's connection.
    bool run(const QString& aSql, const QVariantMap& aValues);

    // A standard mutex, whose locking ThreadSanitizer sees (Qt's own is not instrumented here).
    static std::mutex sMutex;

    QString mFileName;
    QString mConnectionPrefix;
    QStringList mConnectionNames;
    bool mTablesMade = false;
};

template <typename T>
QList<std::shared_ptr<T>>
ExternalDatabase::select(const QString& aTable, const QString& aCondition, const QVariantMap& aValues,
                         int aLimit, const std::function<std::shared_ptr<T>(QSqlQuery&)>& aReader)
{
    QList<std::shared_ptr<T>> rows;
    std::lock_guard<std::mutex> locker(sMutex);
    QSqlDatabase db = threadConnection();
    if (!db.isValid() || !db.isOpen())
        return rows;
    QString sql = QStringLiteral("SELECT * FROM ") + aTable;
    if (!aCondition.isEmpty())
        sql += QStringLiteral(" WHERE ") + aCondition;
    if (aLimit > 0)
        sql += QStringLiteral(" LIMIT ") + QString::number(aLimit);
    try {
        QSqlQuery query(db);
        if (!query.prepare(sql))
            return rows;
        for (auto it = aValues.cbegin(); it != aValues.cend(); ++it)
            query.bindValue(it.key(), it.value());
        if (!query.exec())
            return rows;
        while (query.next()) {
            if (std::shared_ptr<T> row = aReader(query))
                rows.append(std::move(row));
        }
        query.finish();
    } catch (...) {
        // What was read stays; the cache never lets an exception out.
    }
    return rows;
}
