/*
 * Holds the process-wide slots through which the shell's objects are found. Each service sits in
 * an atomic pointer that starts as null; setters replace it, getters return it as it is, and
 * nothing here deletes it, so an installed object must outlive its use. The fetcher factory is a
 * std::function, which cannot be swapped atomically, and therefore has a mutex.
 */
#include "managers/ShellServices.h"

#include "storage/WebMetadataFetcherInterface.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<StateManagerKeldInterface*> gStateManager{nullptr};
std::atomic<SessionsManagerInterface*> gSessionsManager{nullptr};
std::atomic<DockBadgeInterface*> gDockBadge{nullptr};
std::atomic<SettingsManagerInterface*> gSettingsManager{nullptr};
std::atomic<CryptoManagerInterface*> gCryptoManager{nullptr};
std::mutex gFactoryMutex;
ShellServices::WebMetadataFetcherFactory gFetcherFactory;

// Answers every fetch at once with no metadata, which the link-preview worker stores as "no
// preview".
class NoWebMetadataFetcher : public WebMetadataFetcherInterface
{
public:
    // The signal goes out before fetch() returns, so the receiver has to be connected beforehand.
    void fetch(QString aLink, QString aTag) override
    {
        emit metadataFetched(aLink, aTag, QString(), QString(), QString());
    }
};
} // namespace

namespace ShellServices {

void setWebMetadataFetcherFactory(WebMetadataFetcherFactory aFactory)
{
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    gFetcherFactory = std::move(aFactory);
}

bool hasWebMetadataFetcherFactory()
{
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    return static_cast<bool>(gFetcherFactory);
}

std::unique_ptr<WebMetadataFetcherInterface> makeWebMetadataFetcher()
{
    // The lock is held while the factory runs; a factory that called back into these three
    // functions would block itself.
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    if (gFetcherFactory) {
        // A factory that returns null falls through to the fallback, so the caller always gets an
        // object.
        if (auto fetcher = gFetcherFactory())
            return fetcher;
    }
    return std::make_unique<NoWebMetadataFetcher>();
}

StateManagerKeldInterface* stateManager()
{
    return gStateManager.load();
}
void setStateManager(StateManagerKeldInterface* aService)
{
    gStateManager.store(aService);
}

SessionsManagerInterface* sessionsManager()
{
    return gSessionsManager.load();
}
void setSessionsManager(SessionsManagerInterface* aService)
{
    gSessionsManager.store(aService);
}

DockBadgeInterface* dockBadge()
{
    return gDockBadge.load();
}
void setDockBadge(DockBadgeInterface* aService)
{
    gDockBadge.store(aService);
}

SettingsManagerInterface* settingsManager()
{
    return gSettingsManager.load();
}
void setSettingsManager(SettingsManagerInterface* aService)
{
    gSettingsManager.store(aService);
}

CryptoManagerInterface* cryptoManager()
{
    return gCryptoManager.load();
}
void setCryptoManager(CryptoManagerInterface* aService)
{
    gCryptoManager.store(aService);
}

int personalDBID()
{
    // Loaded once, so the null test and the call use the same pointer.
    auto* state = stateManager();
    return state ? state->personalDBID() : -1;
}

Contact* currentUser()
{
    auto* state = stateManager();
    return state ? state->currentUser() : nullptr;
}

QString currentUsername()
{
    auto* state = stateManager();
    return state ? state->currentUsername() : QString();
}

} // namespace ShellServices
