// TKeldEngine: the chat synchronisation (the request, the hold-back of chats that arrive while it
// runs, the reply) and chat chains.
//
// Held chats are never lost: the reply delivers them, and so do the end of the connection, a
// reset of the session state and a synchronisation that gets no reply within
// FChatSyncTimeoutMs. The timer runs on the session's I/O context and holds nothing but a
// generation number, so a timer of an ended synchronisation finds nothing to do.
//
// Limit: a chain's chat is checked against the chats held back only; one that was delivered
// before (outside a synchronisation) and comes again in a chain is delivered again, and the
// application's store, which keys messages by their tag, has to drop it.
#include "base/Exception.h"
#include "engine/TKeldEngine.h"
#include "engine/TKeldEngineIo.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"

#include <asio/steady_timer.hpp>

#include <exception>
#include <memory>
#include <set>
#include <tuple>

bool TKeldEngine::SendChatSyncReqMessage(std::shared_ptr<TStringList> aTags,
                                         std::shared_ptr<TStringList> aSerialNumbers,
                                         std::shared_ptr<TObjectList<msg_keld_chat_sync_small*>> aFlags,
                                         std::int32_t aHighestSent, std::int32_t aHighestReceived)
{
    std::lock_guard lock(FEngineMutex);
    // The serial numbers travel in the flag records; the list itself is not sent.
    aSerialNumbers.reset();
    try {
        LogTrace("Send a MSGT_KELD_CHAT_SYNC_REQ message");
        TMessageKELD_CHAT_SYNC_REQ request;
        request.DbId = FMyDbId;
        request.Cookie = FCookie;
        std::vector<std::string> tags;
        if (aTags)
            for (int i = 0; i < aTags->Count(); ++i)
                tags.push_back(aTags->Get(i));
        request.TagList = tags;
        request.SNSendMax = aHighestSent;
        request.SNRecvMax = aHighestReceived;
        std::vector<msg_keld_chat_sync_small> flags;
        if (aFlags)
            for (int i = 0; i < aFlags->Count(); ++i)
                if (const msg_keld_chat_sync_small* record = aFlags->Get(i))
                    flags.emplace_back(*record);
        request.SNFlagList = flags;
        if (SendBaseMessage(request.Encode(), MSGT_KELD_CHAT_SYNC_REQ) != 0) {
            // Nothing will answer a request that never left: chats are not held back for it.
            Log("TKeldEngine::SendChatSyncReqMessage => request not handed to the transport, no "
                "synchronisation started",
                5);
            return false;
        }
        LogTrace("Posted to send => TMessageKELD_CHAT_SYNC_REQ: ");
        if (!FSyncInProgress) {
            ++FChatSyncGeneration;
            FChatSyncTimerArmed = false;
        }
        FSyncInProgress = true;
        FChatSyncStarted = std::chrono::steady_clock::now();
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendChatSyncReqMessage => raised: ") + e.what(), 5);
        return false;
    }
}

void TKeldEngine::HoldBackChat(const TMessageKELD_CHAT& aChat)
{
    Log("TKeldEngine::ReceivedChat => SyncInProgress, delaying delivery of chat", 2);
    if (!FDelayedChats)
        FDelayedChats = std::make_unique<TMessageKELD_CHAT_CHAIN>();
    message_serializer copy(aChat.FSerializer);
    FDelayedChats->CCList.get().push_back(copy.encode(std::string(), false));
    ArmChatSyncTimer();
}

void TKeldEngine::ArmChatSyncTimer()
{
    if (FChatSyncTimerArmed || !FIoHolder)
        return;
    const auto now = std::chrono::steady_clock::now();
    // A synchronisation begun by the sign-in has no start of its own: it counts from its first
    // held chat.
    if (FChatSyncStarted == std::chrono::steady_clock::time_point{})
        FChatSyncStarted = now;
    FChatSyncTimerArmed = true;
    // The handler owns the timer; the I/O context destroys both when it is torn down.
    auto timer = std::make_shared<asio::steady_timer>(FIoHolder->ioContext);
    timer->expires_at(FChatSyncStarted + std::chrono::milliseconds(FChatSyncTimeoutMs));
    const std::uint64_t generation = FChatSyncGeneration;
    timer->async_wait([this, timer, generation](const std::error_code& aError) {
        if (aError)
            return;
        OnChatSyncTimeout(generation);
    });
}

void TKeldEngine::OnChatSyncTimeout(std::uint64_t aGeneration)
{
    CallbackLock lock(*this);
    if (!lock)
        return;
    try {
        if (aGeneration != FChatSyncGeneration || !FSyncInProgress)
            return;
        FChatSyncTimerArmed = false;
        EndOverdueChatSync();
        // A repeated request moved the start on: wait for the new deadline.
        if (FSyncInProgress && FDelayedChats)
            ArmChatSyncTimer();
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::OnChatSyncTimeout => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::EndOverdueChatSync()
{
    if (FChatSyncStarted == std::chrono::steady_clock::time_point{} ||
        std::chrono::steady_clock::now() - FChatSyncStarted < std::chrono::milliseconds(FChatSyncTimeoutMs))
        return;
    Log("TKeldEngine::OnChatSyncTimeout => no synchronisation reply within " +
            std::to_string(FChatSyncTimeoutMs) + " ms",
        5);
    DeliverDelayedChats("the synchronisation got no reply");
}

void TKeldEngine::DeliverDelayedChats(const std::string& aWhy)
{
    std::lock_guard lock(FEngineMutex);
    FSyncInProgress = false;
    FChatSyncStarted = {};
    FChatSyncTimerArmed = false;
    ++FChatSyncGeneration;
    if (!FDelayedChats)
        return;
    std::unique_ptr<TMessageKELD_CHAT_CHAIN> held = std::move(FDelayedChats);
    const auto& items = held->CCList.get();
    Log("TKeldEngine::DeliverDelayedChats => " + aWhy + ": delivering " + std::to_string(items.size()) +
            " held chats",
        2);
    for (const std::string& item : items) {
        if (item.empty())
            continue;
        try {
            const TMessageKELD_CHAT chat(item);
            DeliverChat(chat);
        } catch (const std::exception& e) {
            Log(std::string("TKeldEngine::DeliverDelayedChats => raised: ") + e.what(), 6);
        }
    }
}

void TKeldEngine::ReceivedChatSyncReply(const TMessageKELD_CHAT_SYNC_REPLY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedChatSyncReply", "TMessageKELD_CHAT_SYNC_REPLY");
        if (!HandlerMayRun("ReceivedChatSyncReply"))
            return;
        auto list = std::make_shared<const std::vector<msg_keld_chat_sync>>(aMessage.ChatList.get());
        FSyncInProgress = false;
        FChatSyncStarted = {};
        FChatSyncTimerArmed = false;
        ++FChatSyncGeneration;
        if (FListener)
            FListener->OnChatSyncReplyEvent(list);
        if (FDelayedChats) {
            Log("TKeldEngine::ReceivedChatSyncReply => Now delivering delayed chats using ReceivedChatChain",
                2);
            Log("TKeldEngine::ReceivedChatSyncReply => " +
                    std::to_string(FDelayedChats->CCList.get().size()) + " chats were held back",
                2);
            const TMessageKELD_CHAT_CHAIN held(*FDelayedChats);
            FDelayedChats.reset();
            ReceivedChatChain(held);
        }
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedChatSyncReply => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedChatChain(const TMessageKELD_CHAT_CHAIN& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedChatChain", "TMessageKELD_CHAT_CHAIN");
        if (!HandlerMayRun("ReceivedChatChain"))
            return;
        // A chat the chain carries twice is delivered once: same serial number, same sender.
        std::set<std::tuple<int, int, int>> seen;
        const auto& items = aMessage.CCList.get();
        const std::size_t count = items.size();
        for (std::size_t i = 0; i < count; ++i) {
            try {
                const std::string& item = items[i];
                if (item.empty())
                    continue;
                const TMessageKELD_CHAT chat(item);
                Log("TKeldEngine::ReceivedChatChain => TMessageKELD_CHAT_CHAIN: messaggio da: " +
                        std::to_string(chat.DbId.get()) + "\t a: " + std::to_string(chat.DstID.get()),
                    0);
                if (chat.SN.get() >= 0 &&
                    !seen.emplace(chat.SN.get(), chat.DbId.get(), chat.RealSrcID.get()).second) {
                    Log("TKeldEngine::ReceivedChatChain => chat " + std::to_string(chat.SN.get()) +
                            " appears twice in the chain, delivered once",
                        2);
                    continue;
                }
                ReceivedChat(chat, true);
            } catch (const std::exception& e) {
                Log(std::string("TKeldEngine::ReceivedChatChain => keldChat = new TMessageKELD_CHAT or "
                                "this->ReceivedChat() raised: ") +
                        e.what(),
                    6);
            }
        }
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedChatChain => raised: ") + e.what(), 6);
    }
}
