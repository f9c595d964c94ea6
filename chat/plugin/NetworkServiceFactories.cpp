#include "plugin/UpdaterRepository.h"

#include "common/RestApiClient.h"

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
    if (updaterFactory())
        return updaterFactory()(aParent);
    // The REST client comes first, then the update client over it.
    auto* client = new RestApiClient(aParent);
    return new UpdaterRepository(client, aParent);
}

} // namespace UpdaterRepositoryFactory

// The writing aids' prompt layer.
#include "plugin/OpenAIRepository.h"
#include "services/ArtificialIntelligenceAPI.h"

namespace OpenAIRepositoryFactory {

namespace {

Factory& promptLayerFactory()
{
    static Factory factory;
    return factory;
}

} // namespace

void install(Factory aFactory)
{
    promptLayerFactory() = std::move(aFactory);
}

OpenAIRepository* make(const QString& aToken, const QString& aEndpoint, QObject* aParent)
{
    if (promptLayerFactory())
        return promptLayerFactory()(aToken, aEndpoint, aParent);
    // The service client comes first, then the prompt layer over it.
    auto* api = new ArtificialIntelligenceAPI(aParent);
    return new OpenAIRepository(api, aToken, aEndpoint, aParent);
}

} // namespace OpenAIRepositoryFactory
