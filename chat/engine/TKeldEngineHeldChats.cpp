// TKeldEngine: accepted chats until the server acknowledges them. Each chat handed to the
// transport is held with the packet's id; the transport's delivery report lets it go. What a
// session leaves unacknowledged is sent again after the next accepted sign-in of the account, or
// reported failed when none comes within the resend window.
#include "engine/TKeldEngine.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"

#include <algorithm>
#include <exception>
#include <optional>

std::int32_t TKeldEngine::SendHeldChat(const std::string& aTag, std::int32_t aDestination,
                                       const std::string& aBody)
{
    std::lock_guard lock(FEngineMutex);
    if (FConnectionStatus.load() != Connected)
        return SendBaseMessage(aBody, MSGT_KELD_CHAT); // refused there, with its log line
    const std::uint64_t id = FHeldChats.Add(aTag, aDestination, FMyDbId, aBody);
    const std::int32_t result = SendBaseMessage(aBody, MSGT_KELD_CHAT, id);
    if (result != 0) {
        // Refused: the caller hears it from the result, so it is not held.
        FHeldChats.Remove(id);
        return result;
    }
    StartHeldChatWatch();
    return 0;
}

void TKeldEngine::ResendHeldChats()
{
    std::lock_guard lock(FEngineMutex);
    const std::vector<TKeldHeldChat> held = FHeldChats.Snapshot();
    if (held.empty())
        return;
    Log("TKeldEngine::ResendHeldChats => sending again " + std::to_string(held.size()) +
            " chats that an ended session left unacknowledged",
        2);
    for (const TKeldHeldChat& chat : held) {
        if (chat.account != FMyDbId) {
            if (FHeldChats.Remove(chat.id))
                ReportChatFailed(chat, "another account signed in");
            continue;
        }
        std::int32_t result = -1;
        try {
            // The new session's cookie; everything else as it was first sent.
            TMessageKELD_CHAT message(chat.body);
            message.DbId = FMyDbId;
            message.Cookie = FCookie;
            result = SendBaseMessage(message.Encode(), MSGT_KELD_CHAT, chat.id);
        } catch (const std::exception& e) {
            Log(std::string("TKeldEngine::ResendHeldChats => raised: ") + e.what(), 5);
        }
        if (result != 0 && FHeldChats.Remove(chat.id))
            ReportChatFailed(chat, "the transport refused it");
    }
}

void TKeldEngine::FailHeldChats(const std::string& aWhy)
{
    std::lock_guard lock(FEngineMutex);
    for (const TKeldHeldChat& chat : FHeldChats.TakeAll())
        ReportChatFailed(chat, aWhy);
}

void TKeldEngine::ReportChatFailed(const TKeldHeldChat& aChat, const std::string& aWhy)
{
    Log("TKeldEngine::ReportChatFailed => the chat " + aChat.tag + " to " +
            std::to_string(aChat.destination) + " did not reach the server: " + aWhy,
        5);
    if (FListener)
        FListener->OnChatSendFailedEvent(aChat.tag, aChat.destination);
}

void TKeldEngine::StartHeldChatWatch()
{
    // Under the engine mutex: one watch for the engine's life, started by the first held chat.
    if (FHeldChatWatch.joinable() || FDestroying)
        return;
    FHeldChatWatch = std::thread([this] { WatchHeldChats(); });
}

// Chats whose session ended wait as long as the resend window; the watch counts it from the
// first tick that finds the engine signed out while it holds chats, and any accepted sign-in
// within it has already sent them again.
void TKeldEngine::WatchHeldChats()
{
    std::unique_lock lock(FHeldChatWatchMutex);
    std::optional<std::chrono::steady_clock::time_point> signedOutSince;
    while (!FHeldChatWatchStop) {
        const auto window = std::chrono::milliseconds(std::max(1, FChatResendWindowMs.load()));
        const auto tick = std::clamp<std::chrono::milliseconds>(window / 8, std::chrono::milliseconds(5),
                                                                std::chrono::milliseconds(500));
        FHeldChatWatchWake.wait_for(lock, tick, [this] { return FHeldChatWatchStop; });
        if (FHeldChatWatchStop)
            break;
        if (FConnectionStatus.load() == Connected || FHeldChats.Size() == 0) {
            signedOutSince.reset();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!signedOutSince) {
            signedOutSince = now;
            continue;
        }
        if (now - *signedOutSince < window)
            continue;
        signedOutSince.reset();
        lock.unlock();
        {
            std::lock_guard engine(FEngineMutex);
            if (FConnectionStatus.load() != Connected)
                FailHeldChats("no sign-in within " + std::to_string(window.count()) +
                              " ms of the session's end");
        }
        lock.lock();
    }
}

void TKeldEngine::StopHeldChatWatch()
{
    std::thread watch;
    {
        std::lock_guard engine(FEngineMutex);
        watch = std::move(FHeldChatWatch);
    }
    {
        std::lock_guard lock(FHeldChatWatchMutex);
        FHeldChatWatchStop = true;
    }
    FHeldChatWatchWake.notify_all();
    if (watch.joinable())
        watch.join();
}
