#include "plugin/AIManager.h"

#include "managers/ModelManager.h"
#include "plugin/OpenAIRepository.h"
#include "plugin/SecUtility.h"
#include "plugin/SettingsManager.h"

#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <spdlog/spdlog.h>

#ifndef TALVORO_DEFAULT_AI_ENDPOINT
#define TALVORO_DEFAULT_AI_ENDPOINT ""
#endif

namespace {

const QString groupAI = QStringLiteral("AI");
const QString keyStatus = QStringLiteral("service_status_ai");
const QString keyToken = QStringLiteral("token_open_ai");
const QString keyEndpoint = QStringLiteral("endpoint_ai");
const QString keyInputLanguage = QStringLiteral("input_language_ai");
const QString keyMessageLanguage = QStringLiteral("message_language_ai");
const QString defaultLanguage = QStringLiteral("English");

// A stored empty text counts as absent.
QString stringOrDefault(const QString& aKey, const QString& aDefault)
{
    const QString value = SettingsManager::getInstance()->getString(aKey, groupAI);
    return value.isEmpty() ? aDefault : value;
}

int mainWindowChat()
{
    ModelManager* models = ModelManager::getInstance();
    return models ? models->mainWindowChatDBID() : -1;
}

} // namespace

AIManager* AIManager::getInstance()
{
    static AIManager* const instance = new AIManager;
    return instance;
}

// The token goes with every request, so only an https address with a host may receive one.
bool AIManager::isEndpointAllowed(const QString& aEndpoint) const
{
    const QUrl url(aEndpoint, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

QString AIManager::defaultEndpoint()
{
    return QStringLiteral(TALVORO_DEFAULT_AI_ENDPOINT);
}

AIManager::AIManager(QObject* aParent) : QObject(aParent)
{
    mStatus = SettingsManager::getInstance()->getBool(keyStatus, groupAI, false);
    mEndpoint = stringOrDefault(keyEndpoint, defaultEndpoint());
    mInputLanguage = stringOrDefault(keyInputLanguage, defaultLanguage);
    mMessageLanguage = stringOrDefault(keyMessageLanguage, defaultLanguage);
    mToken = loadToken();

    mRepository = OpenAIRepositoryFactory::make(mToken, mEndpoint, this);
    if (mRepository) {
        connect(mRepository, &OpenAIRepository::openAIResult, this, &AIManager::onModelResult);
        connect(mRepository, &OpenAIRepository::openAIError, this, &AIManager::onModelError);
    }
}

QString AIManager::loadToken()
{
    SecUtility secrets;
    const auto removePlain = [] {
        QSettings settings;
        settings.remove(groupAI + QStringLiteral("/") + keyToken);
    };
    const std::string stored = secrets.loadSecret(keyToken.toStdString());
    if (!stored.empty()) {
        // A copy in the clear left beside the protected token goes too.
        removePlain();
        return QString::fromStdString(stored);
    }
    // Older versions kept the token in the clear: it moves into the protected store.
    const QString plain = SettingsManager::getInstance()->getString(keyToken, groupAI);
    if (plain.isEmpty())
        return {};
    if (secrets.saveSecret(keyToken.toStdString(), plain.toStdString())) {
        removePlain();
    } else {
        spdlog::error("AIManager::AIManager | The token could not be protected; it stays where it was");
    }
    return plain;
}

void AIManager::storeToken(const QString& aToken)
{
    SecUtility secrets;
    if (aToken.isEmpty())
        secrets.removeSecret(keyToken.toStdString());
    else if (!secrets.saveSecret(keyToken.toStdString(), aToken.toStdString()))
        spdlog::error("AIManager::saveToken | The token could not be protected and is not stored");
}

void AIManager::setAvailable(bool aAvailable)
{
    mModelAIAvailable = aAvailable;
    emit modelAIAvailabilityChanged();
}

template <typename Ask> void AIManager::sendRequest(const char* aName, int aChatDBID, Ask aAsk)
{
    setAvailable(false);
    if (!isEndpointAllowed(mEndpoint)) {
        spdlog::error("AIManager::{} | The endpoint is not an https address: nothing is sent", aName);
        setAvailable(true);
        return;
    }
    if (!mRepository) {
        spdlog::error("AIManager::{} | No chat-completion client in this build", aName);
        setAvailable(true);
        return;
    }
    if (!aAsk(aChatDBID == -1 ? mainWindowChat() : aChatDBID)) {
        // No token: the view asks the user for one.
        setAvailable(true);
        emit requestToken();
        return;
    }
    // Each request blocks the button for the interval, whether or not its answer has come (a precise
    // timer: a coarse one may free it up to 5 % early).
    QTimer::singleShot(busyIntervalMs, Qt::PreciseTimer, this, [this] { setAvailable(true); });
}

void AIManager::correction(QString aRequest, int aChatDBID)
{
    sendRequest("correction", aChatDBID, [&](int aChat) { return mRepository->requestCorrection(aRequest, aChat); });
}

void AIManager::translation(QString aRequest, int aChatDBID)
{
    sendRequest("translation", aChatDBID,
                [&](int aChat) { return mRepository->requestTranslation(mInputLanguage, aRequest, aChat); });
}

void AIManager::onModelResult(QString aResult, int aDbid)
{
    spdlog::debug("AIManager::onModelResult");
    // Kept with its chat, whichever window asked: each view shows only its own chat's answer.
    mModelAIResponse = aResult;
    mModelAIResponseChatDBID = aDbid;
    emit modelAIResponseChanged();
}

void AIManager::onModelError(QString aError)
{
    spdlog::error("AIManager::onModelError | {}", aError.toStdString());
    cleanModelResponse();
}

void AIManager::cleanModelResponse()
{
    spdlog::debug("AIManager::cleanModelResponse");
    if (mModelAIResponse.isEmpty())
        return;
    mModelAIResponse.clear();
    mModelAIResponseChatDBID = -1;
    emit modelAIResponseChanged();
}

void AIManager::setStatus(bool aEnabled)
{
    SettingsManager::getInstance()->setBool(keyStatus, aEnabled, groupAI);
    mStatus = aEnabled;
    emit statusChanged();
}

void AIManager::saveToken(QString aToken)
{
    storeToken(aToken);
    if (mRepository)
        mRepository->setToken(aToken);
    mToken = aToken;
    emit tokenChanged();
}

void AIManager::saveEndpoint(QString aEndpoint)
{
    // Stored as given, even empty: the default takes its place at the next start.
    SettingsManager::getInstance()->setString(keyEndpoint, aEndpoint, groupAI);
    if (mRepository)
        mRepository->setEndpoint(aEndpoint);
    mEndpoint = aEndpoint;
    emit endpointChanged();
}

void AIManager::saveInputLanguage(QString aLanguage)
{
    SettingsManager::getInstance()->setString(keyInputLanguage, aLanguage, groupAI);
    mInputLanguage = aLanguage;
    emit inputLanguageChanged();
}

void AIManager::saveMessageLanguage(QString aLanguage)
{
    SettingsManager::getInstance()->setString(keyMessageLanguage, aLanguage, groupAI);
    mMessageLanguage = aLanguage;
    emit messageLanguageChanged();
}

void AIManager::resetData()
{
    // In this order; the switch stays as it is.
    saveMessageLanguage(defaultLanguage);
    saveInputLanguage(defaultLanguage);
    saveEndpoint(defaultEndpoint());
    saveToken(QString());
}
