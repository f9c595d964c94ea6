#pragma once
// The chats the engine has accepted and the server has not acknowledged yet, oldest first. A chat
// joins when it is handed to the transport and leaves when its acknowledgement arrives, when it
// is reported failed, or when the transport refused it after all; chats that outlive their
// session are sent again, in this order, after the next sign-in.
//
// Threading: every operation takes the outbox's own lock and nothing else, so it may be called
// from the application's threads (under the engine mutex) and from the I/O thread's delivery
// reports (without it).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct TKeldHeldChat
{
    std::uint64_t id = 0; // the transport packet's id
    std::string tag;
    std::int32_t destination = 0;
    std::int32_t account = -1; // the DbId of the account that sent it
    std::string body;          // the encoded chat as it was first sent
};

class TKeldChatOutbox
{
public:
    // Records a chat about to be handed to the transport; its id (never 0).
    std::uint64_t Add(const std::string& aTag, std::int32_t aDestination, std::int32_t aAccount,
                      std::string aBody)
    {
        std::lock_guard lock(FMutex);
        const std::uint64_t id = FNextId++;
        FChats.emplace(id, TKeldHeldChat{id, aTag, aDestination, aAccount, std::move(aBody)});
        return id;
    }

    // Takes the chat out (acknowledged, refused, or failed); false when it was not held.
    bool Remove(std::uint64_t aId)
    {
        std::lock_guard lock(FMutex);
        auto it = FChats.find(aId);
        if (it == FChats.end())
            return false;
        FChats.erase(it);
        return true;
    }

    // Copies of every held chat, oldest first; they stay held.
    std::vector<TKeldHeldChat> Snapshot() const
    {
        std::lock_guard lock(FMutex);
        std::vector<TKeldHeldChat> chats;
        chats.reserve(FChats.size());
        for (const auto& [id, chat] : FChats)
            chats.push_back(chat);
        return chats;
    }

    // Every held chat, oldest first, leaving the outbox empty.
    std::vector<TKeldHeldChat> TakeAll()
    {
        std::lock_guard lock(FMutex);
        std::vector<TKeldHeldChat> chats;
        chats.reserve(FChats.size());
        for (auto& [id, chat] : FChats)
            chats.push_back(std::move(chat));
        FChats.clear();
        return chats;
    }

    std::size_t Size() const
    {
        std::lock_guard lock(FMutex);
        return FChats.size();
    }

private:
    mutable std::mutex FMutex;
    std::map<std::uint64_t, TKeldHeldChat> FChats;
    std::uint64_t FNextId = 1;
};
