#pragma once
// An importer for tests of the import's callers: it reports its progress steps, waits until the
// test lets it end, then finishes or fails as the test chose. The shared state outlives the
// importer (the state manager deletes it when its task ends).
//
// Threading: migrateAll runs on the import's pool thread; Shared is guarded by its mutex.
#include "migration/DbMigrator.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class FakeDbMigrator : public DbMigrator
{
public:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = true;
        bool fails = false; // the import ends with a failure instead
        QString failure = QStringLiteral("The previous client's database cannot be opened.");
        QList<int> progress = {10, 50, 100};
        int made = 0;
        int ran = 0;
        std::string oldFolder;
        std::string newFolder;
        QThread* thread = nullptr;
        QStringList events; // what the importer did, in order
        // How many calls the test's process list had when the import ended (for the events).
        std::function<int()> processCalls;

        void hold()
        {
            std::lock_guard lock(mutex);
            released = false;
        }
        void release()
        {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };

    FakeDbMigrator(Shared& aShared, QObject* aParent) : DbMigrator(aParent), mShared(aShared) {}

    void migrateAll(std::string aOldDataFolder, std::string aNewDatabaseFolder) override
    {
        QList<int> progress;
        {
            std::lock_guard lock(mShared.mutex);
            ++mShared.ran;
            mShared.oldFolder = aOldDataFolder;
            mShared.newFolder = aNewDatabaseFolder;
            mShared.thread = QThread::currentThread();
            progress = mShared.progress;
        }
        for (int step : progress)
            emit migrateProgressed(step);
        bool fails = false;
        QString failure;
        {
            std::unique_lock lock(mShared.mutex);
            mShared.changed.wait(lock, [&] { return mShared.released; });
            fails = mShared.fails;
            failure = mShared.failure;
        }
        if (fails)
            emit migrateFailed(failure);
        else
            emit migrateFinished();
        std::lock_guard lock(mShared.mutex);
        mShared.events.append(QStringLiteral("%1 after %2 process calls")
                                  .arg(fails ? QStringLiteral("failed") : QStringLiteral("finished"))
                                  .arg(mShared.processCalls ? mShared.processCalls() : 0));
    }

private:
    Shared& mShared;
};
