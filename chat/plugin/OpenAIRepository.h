#pragma once
// The shell's seam for the writing aids' prompt layer: the network services' layer by default;
// tests install their own.
#include "services/OpenAIRepository.h"

#include <functional>

namespace OpenAIRepositoryFactory {

// Makes the prompt layer and the service client under it, both children of aParent, with the
// token and the endpoint.
using Factory =
    std::function<OpenAIRepository*(const QString& aToken, const QString& aEndpoint, QObject* aParent)>;
void install(Factory aFactory);
// The network services' layer over its own client while none is installed.
OpenAIRepository* make(const QString& aToken, const QString& aEndpoint, QObject* aParent);

} // namespace OpenAIRepositoryFactory
