// The voice-message player's wiring and the relays of its state into the message items.
#include "managers/ModelManager.h"

// Joins one playback controller to the message lists and to this manager. Play, pause and seek
// requests go from the lists straight to the controller, while its duration, position, playing and
// finished signals come back to the relays here, which find the message by chat id and tag and set
// the new state on it. Setting another controller cuts the former one's connections in both
// directions first; a null one leaves the lists with none. The lists wired here are those in
// messageLists at the time of the call.
void ModelManager::setAudioPlaybackController(QPointer<AudioPlaybackController> aController)
{
    if (aController == audioPlaybackController)
        return;
    QPointer<AudioPlaybackController> previous = audioPlaybackController;
    // A QPointer reads null once its object is destroyed, and Qt has then dropped that object's
    // connections itself, so nothing is left to cut.
    if (previous)
        disconnect(previous, nullptr, this, nullptr);
    audioPlaybackController = aController;

    for (const auto& list : std::as_const(messageLists)) {
        if (previous) {
            disconnect(list.get(), nullptr, previous, nullptr);
            disconnect(previous, nullptr, list.get(), nullptr);
        }
        if (aController) {
            connect(list.get(), &MessageList::audioPlaybackPlayRequested, aController.data(),
                    &AudioPlaybackController::play, Qt::UniqueConnection);
            connect(list.get(), &MessageList::audioPlaybackPauseRequested, aController.data(),
                    &AudioPlaybackController::pause, Qt::UniqueConnection);
            connect(list.get(), &MessageList::audioPlaybackSeekRequested, aController.data(),
                    &AudioPlaybackController::seek, Qt::UniqueConnection);
        }
    }

    if (aController) {
        connect(aController.data(), &AudioPlaybackController::durationChanged, this,
                &ModelManager::onAudioPlaybackDurationChanged, Qt::UniqueConnection);
        connect(aController.data(), &AudioPlaybackController::positionChanged, this,
                &ModelManager::onAudioPlaybackPositionChanged, Qt::UniqueConnection);
        connect(aController.data(), &AudioPlaybackController::playingChanged, this,
                &ModelManager::onAudioPlaybackPlayingChanged, Qt::UniqueConnection);
        connect(aController.data(), &AudioPlaybackController::finished, this,
                &ModelManager::onAudioPlaybackFinished, Qt::UniqueConnection);
    }
}

namespace {
MessagePtr messageOfChat(const std::shared_ptr<MessageList>& aList, const QString& aTag)
{
    // A chat without a list and a null message end alike: the relay gets null and drops the
    // update.
    return aList ? aList->getMessageByTag(aTag) : nullptr;
}
} // namespace

void ModelManager::onAudioPlaybackDurationChanged(int aChatDbid, QString aTag, int aDuration)
{
    if (auto message = messageOfChat(messageListForChat(aChatDbid), aTag))
        message->setAudioDuration(aDuration);
}

void ModelManager::onAudioPlaybackPositionChanged(int aChatDbid, QString aTag, int aPosition)
{
    if (auto message = messageOfChat(messageListForChat(aChatDbid), aTag))
        message->setAudioPosition(aPosition);
}

void ModelManager::onAudioPlaybackPlayingChanged(int aChatDbid, QString aTag, bool aIsPlaying)
{
    if (auto message = messageOfChat(messageListForChat(aChatDbid), aTag))
        message->setAudioIsPlaying(aIsPlaying);
}

void ModelManager::onAudioPlaybackFinished(int aChatDbid, QString aTag)
{
    // The position stays where playback ended.
    if (auto message = messageOfChat(messageListForChat(aChatDbid), aTag))
        message->setAudioIsPlaying(false);
}
