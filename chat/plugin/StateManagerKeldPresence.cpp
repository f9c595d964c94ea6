// StateManagerKeld: the signed-in user's presence, the conference profiles the server offers and
// the search of the server's directory.
#include "plugin/StateManagerKeld.h"

#include "base/TStringList.h"
#include "bridge/KeldEngineInterface.h"
#include "managers/ModelManager.h"

#include <spdlog/spdlog.h>

namespace {

// The profiles a call prefers when the server's default is not among those it offers.
const QString lowProfile = QStringLiteral("low");
const QString bassoProfile = QStringLiteral("basso");

bool isPreferredProfile(const QString& aProfile)
{
    return aProfile == lowProfile || aProfile == bassoProfile;
}

// The server's default wins when it is offered, and also when it is "low" or "basso" without being
// offered. Otherwise the order of the list decides: with "hd", "basso", "low" offered and the
// default "x", the result is "basso".
QString chooseDefaultProfile(const QStringList& aProfiles, const QString& aDefault)
{
    if (aProfiles.contains(aDefault) || isPreferredProfile(aDefault))
        return aDefault;
    for (const QString& profile : aProfiles) {
        if (isPreferredProfile(profile))
            return profile;
    }
    // An unoffered default still beats the first entry; only an empty default falls through, and
    // with an empty list the result is an empty string.
    if (!aDefault.isEmpty())
        return aDefault;
    return aProfiles.isEmpty() ? QString() : aProfiles.first();
}

bool isConferenceEntry(int aStatus)
{
    return aStatus == 3 || aStatus == 4;
}

} // namespace

// Covers a null engine too, so callers may use mEngine without a check of their own once this
// returned true.
bool StateManagerKeld::isEngineConnected() const
{
    const bool connected = mEngine && mEngine->IsConnected();
    spdlog::debug("StateManagerKeld::isEngineConnected {}", connected);
    return connected;
}

// The local status and its signal come first, so the views follow the change even without a
// connection. Without a current user nothing is changed or sent.
void StateManagerKeld::applyStatus(int aStatus, bool aForced)
{
    if (!mCurrentUser)
        return;
    mCurrentUser->setStatus(aStatus);
    emit statusChanged(aStatus);
    // Offline the change stays local; the next sign-in announces its own presence.
    if (isEngineConnected())
        mEngine->SendChangeStReqMessage(aStatus, aForced);
}

void StateManagerKeld::updateOwnStatus(int aStatus, bool aForced)
{
    // clearAppState resets mSavedStatus to -1, so a conference that ends after it passes -1 here
    // and changes nothing.
    if (!mCurrentUser || aStatus == -1)
        return;
    const int current = mCurrentUser->status();
    if (aStatus == 0) {
        if (mConnectionState == 2 && mEngine)
            mEngine->Disconnect();
        applyStatus(0, aForced);
        mSavedStatus = 1;
        return;
    }
    if (isConferenceEntry(aStatus)) {
        // Moving between 3 and 4 must not save again: current would be 3 or 4 itself, and the
        // status held before the conference would be lost. From status 1, entering 3 saves 1, and
        // a following 4 leaves that 1 in place.
        if (isConferenceEntry(current))
            return;
        // Do not disturb, Not present and Not available come back after the conference; any
        // other status comes back as Online.
        mSavedStatus = keldStatusIsUnavailable(current) ? current : 1;
        applyStatus(aStatus, aForced);
        return;
    }
    // The supervisor role and the conference name are dropped before the new status is announced.
    if (current == 3) {
        if (mConfSupervisor) {
            mConfSupervisor = false;
            emit confSupervisorChanged(false);
        }
        mRunningConfName.clear();
    }
    applyStatus(aStatus, aForced);
}

// Bypasses updateOwnStatus, so mSavedStatus and the conference state stay as they are.
// acceptSignIn calls this with 1 and must set the current user first, or the status is ignored.
void StateManagerKeld::receivedForceStatus(KeldAgentStatus aState, bool aForced)
{
    spdlog::debug("StateManagerKeld::receivedForceStatus");
    if (!mCurrentUser) {
        spdlog::debug("StateManagerKeld::receivedForceStatus currentUser is nullptr!");
        return;
    }
    applyStatus(aState, aForced);
}

void StateManagerKeld::receivedProfileReply(TStringListPtr aProfilesList, QString aDefaultProfile)
{
    spdlog::debug("StateManagerKeld::receivedProfileReply");
    // A null list leaves the earlier profiles, the request flag and the running wait untouched.
    if (!aProfilesList)
        return;
    mConfProfiles.clear();
    for (int i = 0; i < aProfilesList->Count(); ++i)
        mConfProfiles.append(QString::fromStdString(aProfilesList->Get(i)));
    mDefaultProfile = chooseDefaultProfile(mConfProfiles, aDefaultProfile);
    mProfileRequested = false;
    stopProfileReplyWait();

    if (mCalling) {
        spdlog::debug("StateManagerKeld::receivedProfileReply - Send call request if in calling state");
        sendCallReqWithTitle(QString(), aDefaultProfile, mCallContacts, nullptr, mCallVideo);
    } else {
        spdlog::debug("StateManagerKeld::receivedProfileReply - Not in calling state... Won't call!");
    }
}

void StateManagerKeld::sendSearchReqMessage(QString aText, int aMax, int aOffset)
{
    // Offline the search is dropped without a signal to the caller.
    if (!isEngineConnected())
        return;
    mEngine->SendSearchReqMessage(aText.toUtf8().toStdString(), aMax, aOffset);
}

void StateManagerKeld::receivedSearchReply(std::shared_ptr<TKELDAgentPrefPool> aAgentPool, int aCount)
{
    spdlog::debug("StateManagerKeld::receivedSearchReply");
    if (ModelManager* models = ModelManager::getInstance())
        models->updateSearchContacts(aAgentPool, aCount);
}
