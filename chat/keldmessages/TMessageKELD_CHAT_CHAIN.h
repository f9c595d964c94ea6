#pragma once
// Chat chain (type 56, server to client): a batch of chat messages, each item of CCList the
// complete body text of one. The engine also keeps one in memory to hold back the chat messages
// that arrive while a synchronisation is under way.
//
// Alphabet B: the "?" and "=" of the chat bodies are plain characters of the chain's items.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define TMESSAGEKELD_CHAT_CHAIN_FIELDS(X)                                                                    \
    X(CCList, mptStringList, "$")                                                                            \
    X(LastChunk, mptBool, false)

class TMessageKELD_CHAT_CHAIN : public TKeldMessageSpecialized
{
public:
    TMessageKELD_CHAT_CHAIN();
    explicit TMessageKELD_CHAT_CHAIN(const std::string& aBody);
    TMessageKELD_CHAT_CHAIN(const TMessageKELD_CHAT_CHAIN& aOther);
    TMessageKELD_CHAT_CHAIN& operator=(const TMessageKELD_CHAT_CHAIN&) = delete;
    ~TMessageKELD_CHAT_CHAIN() = default;

    // Removes the item at aIndex from CCList; an index outside the list throws the class
    // library's Exception "Index out of bounds" and leaves the list as it was.
    void RemoveCC(int aIndex);

    TMESSAGEKELD_CHAT_CHAIN_FIELDS(KELD_ACCESSOR)
};
