#pragma once
// The one-time import of the previous client's data (its settings, database and chat archive)
// as the state manager runs it. The legacy import implements it and installs a factory; until
// one is installed no importer is made and the import is not offered to run.
//
// Threading: made on the main thread without parent; migrateAll runs on one thread of the
// global pool and emits its signals there, so receivers on the main thread get them queued.
#include <QObject>

#include <functional>
#include <string>

class DbMigrator : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~DbMigrator() override = default;

    // Runs the whole import on the calling thread: from the previous client's data folder into
    // the new database folder (UTF-8 paths). Emits migrateProgressed while it runs, then exactly
    // one of migrateFinished (everything imported) or migrateFailed (nothing left in the new
    // folder). Never throws.
    virtual void migrateAll(std::string aOldDataFolder, std::string aNewDatabaseFolder) = 0;

signals:
    void migrateProgressed(int aProgress);
    void migrateFinished();
    // A plain sentence for the user; it never carries a secret.
    void migrateFailed(const QString& aReason);
};

// Removes what an import that did not reach its end left in the new database folder (its work
// copy of the previous database and its unfinished new files), whether or not the chat
// database was already in place; the chat database and key store themselves stay. Only while no
// import runs. False when something could not be removed (logged).
bool removeUnfinishedImport(const std::string& aNewDatabaseFolder);

namespace DbMigratorFactory {

// Makes an importer with the given parent.
using Factory = std::function<DbMigrator*(QObject* aParent)>;
void install(Factory aFactory);
// Null while none is installed.
DbMigrator* make(QObject* aParent);

} // namespace DbMigratorFactory
