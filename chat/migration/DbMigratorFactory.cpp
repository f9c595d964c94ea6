#include "migration/DbMigrator.h"

#include <utility>

namespace {

DbMigratorFactory::Factory& migratorFactory()
{
    static DbMigratorFactory::Factory factory;
    return factory;
}

} // namespace

namespace DbMigratorFactory {

void install(Factory aFactory)
{
    migratorFactory() = std::move(aFactory);
}

DbMigrator* make(QObject* aParent)
{
    return migratorFactory() ? migratorFactory()(aParent) : nullptr;
}

} // namespace DbMigratorFactory
