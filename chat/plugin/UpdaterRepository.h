#pragma once
// The in-app update client as the state manager makes it: by default the network services' client
// over a REST client of its own, both children of the state manager. Tests install another.
//
// Threading: made and used on the main thread; its signals arrive there.
#include "services/UpdaterRepository.h"

#include <functional>

class QObject;

namespace UpdaterRepositoryFactory {

// Makes the update client with the given parent.
using Factory = std::function<UpdaterRepository*(QObject* aParent)>;
void install(Factory aFactory);
// The installed factory's client, else the network services' client over a new REST client.
UpdaterRepository* make(QObject* aParent);

} // namespace UpdaterRepositoryFactory
