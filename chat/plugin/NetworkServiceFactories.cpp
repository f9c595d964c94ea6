#include "plugin/UpdaterRepository.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {

UpdaterRepositoryFactory::Factory& updaterFactory()
{
    static UpdaterRepositoryFactory::Factory factory;
    return factory;
}

} // namespace

namespace UpdaterRepositoryFactory {

void install(Factory aFactory)
{
    updaterFactory() = std::move(aFactory);
}

UpdaterRepository* make(QObject* aParent)
{
    if (!updaterFactory()) {
        spdlog::info("No update client in this build: in-app updates are off");
        return nullptr;
    }
    return updaterFactory()(aParent);
}

} // namespace UpdaterRepositoryFactory
