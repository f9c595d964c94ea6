// TKeldEngine: chat messages between users. Sending text, file and contact-card chats, chat
// notices and file acknowledgements; receiving chats (with the id reversal of the user's own
// chats, the presence checks and the trimmed time texts), notices and acknowledgements; and the
// four single-purpose messages of the server that become ordinary chats.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/TDateTime.h"
#include "engine/TKeldEngine.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "keldmessages/TMessageKELD_RECV_MSG.h"

#include <exception>
#include <memory>

namespace {

// The server's time texts end in a "Z" that the application does not expect: one is removed.
std::string withoutTrailingZ(const std::string& aText)
{
    if (!aText.empty() && aText.back() == 'Z')
        return aText.substr(0, aText.size() - 1);
    return aText;
}

// A received message's body as it is encoded again; the message itself stays untouched.
template <typename Message> std::string encodedAgain(const Message& aMessage)
{
    message_serializer copy(aMessage.FSerializer);
    return copy.encode(std::string(), false);
}

// A chat made from one of the server's single-purpose messages (file offer, position, contact
// card). The sender is its own author: left at -1, the chat would be taken for a group's and
// dropped for want of an author.
template <typename Message>
void fillFromServerMessage(TMessageKELD_CHAT& aChat, const Message& aMessage, std::int32_t aKind)
{
    aChat.DbId = aMessage.DbId.get();
    aChat.DstID = aMessage.ToDbId.get();
    aChat.RealSrcID = aMessage.DbId.get();
    aChat.FromMe = false;
    aChat.SrcNameUNI = aMessage.SrcNameUNI.get();
    aChat.SrcMail = aMessage.SrcMail.get();
    aChat.Cookie = aMessage.Cookie.get();
    aChat.Tag = SHA1Hex(encodedAgain(aMessage));
    aChat.TimeSend = TDateTime().ToFileStampString();
    aChat.Kind = aKind;
}

} // namespace

std::int32_t TKeldEngine::SendChatNormMessage(std::int32_t aDestination, const std::string& aTag,
                                              const std::string& aText, std::int32_t aReplyTo,
                                              std::int32_t aOption)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_CHAT Chat message");
        if (aText.size() > KELD_CHAT_TEXT_LIMIT) {
            // Refused here and reported to the caller: the text never reaches the wire.
            Log("TKeldEngine::SendChatNormMessage => text of " + std::to_string(aText.size()) +
                    " bytes is over the limit of " + std::to_string(KELD_CHAT_TEXT_LIMIT) +
                    " bytes, not sent",
                5);
            return KELD_CHAT_TEXT_TOO_LONG;
        }
        TMessageKELD_CHAT chat;
        chat.DbId = FMyDbId;
        chat.Cookie = FCookie;
        chat.SrcNameUNI = FMyDisplayName;
        chat.SrcUser = FUserName;
        chat.DstID = aDestination;
        chat.Kind = 0;
        chat.Tag = aTag;
        chat.MsgUNI = aText;
        chat.Msg_opt = aOption;
        if (aReplyTo >= 0)
            chat.Parent_id = aReplyTo;
        const std::int32_t result = SendHeldChat(aTag, aDestination, chat.Encode());
        if (result == 0)
            LogTrace("Posted to send => TMessageKELD_CHAT: ");
        return result;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendChatNormMessage => raised: ") + e.what(), 5);
        return KELD_CHAT_SEND_RAISED;
    }
}

std::int32_t TKeldEngine::SendChatFileMessage(std::int32_t aDestination, const std::string& aTag,
                                              const std::string& aText, const std::string& aFileUid,
                                              const std::string& aFileName, std::int64_t aFileSize,
                                              const std::string& aFileDate, const std::string& aFileThumb,
                                              std::int32_t aReplyTo, std::int32_t aOption)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_CHAT File message");
        TMessageKELD_CHAT chat;
        chat.DbId = FMyDbId;
        chat.Cookie = FCookie;
        chat.SrcNameUNI = FMyDisplayName;
        chat.SrcUser = FUserName;
        chat.DstID = aDestination;
        chat.Kind = 1;
        chat.Tag = aTag;
        chat.MsgUNI = aText;
        chat.File_uid = aFileUid;
        chat.File_nameUNI = aFileName;
        chat.File_size = aFileSize;
        chat.File_date = aFileDate;
        chat.File_thumb = aFileThumb;
        chat.Msg_opt = aOption;
        if (aReplyTo >= 0)
            chat.Parent_id = aReplyTo;
        const std::int32_t result = SendHeldChat(aTag, aDestination, chat.Encode());
        if (result == 0)
            LogTrace("Posted to send => TMessageKELD_CHAT: ");
        return result;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendChatFileMessage => raised: ") + e.what(), 5);
        return KELD_CHAT_SEND_RAISED;
    }
}

std::int32_t TKeldEngine::SendChatVCardMessage(std::int32_t aDestination, const std::string& aTag,
                                               const std::string& aText, const std::string& aVCard,
                                               std::int32_t aReplyTo, std::int32_t aOption)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_CHAT VCard message");
        TMessageKELD_CHAT chat;
        chat.DbId = FMyDbId;
        chat.Cookie = FCookie;
        chat.SrcNameUNI = FMyDisplayName;
        chat.SrcUser = FUserName;
        chat.DstID = aDestination;
        chat.Kind = 3;
        chat.Tag = aTag;
        chat.MsgUNI = aText;
        chat.VCard_body = aVCard;
        chat.Msg_opt = aOption;
        if (aReplyTo >= 0)
            chat.Parent_id = aReplyTo;
        const std::int32_t result = SendHeldChat(aTag, aDestination, chat.Encode());
        if (result == 0)
            LogTrace("Posted to send => TMessageKELD_CHAT: ");
        return result;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendChatVCardMessage => raised: ") + e.what(), 5);
        return KELD_CHAT_SEND_RAISED;
    }
}

std::int32_t TKeldEngine::SendChatNotifyMessage(std::int32_t aDbId, const std::string& aTag, std::int32_t aSN,
                                                const std::string& /*aUnused1*/,
                                                const std::string& /*aUnused2*/,
                                                const std::string& /*aUnused3*/, std::int32_t aFlag)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_CHAT_NOTIFY message");
        TMessageKELD_CHAT_NOTIFY notice;
        notice.DbId = aDbId;
        notice.DstID = FMyDbId;
        notice.Cookie = FCookie;
        notice.SrcNameUNI = FMyDisplayName;
        notice.SrcUser = FUserName;
        notice.Tag = aTag;
        notice.SN = aSN;
        notice.Flag = aFlag;
        const std::int32_t result = SendBaseMessage(notice.Encode(), MSGT_KELD_CHAT_NOTIFY);
        if (result == 0)
            LogTrace("Posted to send => TMessageKELD_CHAT_NOTIFY: ");
        return result;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendChatNotifyMessage => raised: ") + e.what(), 5);
        return KELD_CHAT_SEND_RAISED;
    }
}

std::int32_t TKeldEngine::SendRecvFileMessage(std::int32_t aDestination, const std::string& aFileUid,
                                              const std::string& aFileName)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_RECV_FILE message");
        TMessageKELD_RECV_FILE acknowledgement;
        acknowledgement.DbId = FMyDbId;
        acknowledgement.Cookie = FCookie;
        acknowledgement.ToDbId = aDestination;
        acknowledgement.SrcNameUNI = FMyDisplayName;
        acknowledgement.FileUID = aFileUid;
        acknowledgement.FileNameUNI = aFileName;
        const std::int32_t result = SendBaseMessage(acknowledgement.Encode(), MSGT_KELD_RECV_FILE);
        if (result == 0)
            LogTrace("Posted to send => TMessageKELD_RECV_FILE: ");
        return result;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendRecvFileMessage => raised: ") + e.what(), 5);
        return KELD_CHAT_SEND_RAISED;
    }
}

void TKeldEngine::ReceivedChat(const TMessageKELD_CHAT& aMessage, bool aFromChain)
{
    std::lock_guard lock(FEngineMutex);
    try {
        ReceivedChat(std::make_shared<TMessageKELD_CHAT>(aMessage), aFromChain);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedChat => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedChat(std::shared_ptr<TMessageKELD_CHAT> aChat, bool aFromChain)
{
    std::lock_guard lock(FEngineMutex);
    const TMessageKELD_CHAT& aMessage = *aChat;
    try {
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedChat => Not connected!", 5);
            return;
        }
        // A synchronisation whose reply is overdue holds nothing back any more.
        if (FSyncInProgress && !aFromChain)
            EndOverdueChatSync();
        if (FSyncInProgress) {
            if (!aFromChain) {
                HoldBackChat(aMessage);
                return;
            }
            if (FDelayedChats) {
                // The chain carries a chat that may also wait here: the waiting copy goes, so
                // that the chat is delivered once, from the chain. A chat is the same when its
                // serial number and its sender are; a chat without a serial number (-1) is
                // never taken for another.
                const int sn = aMessage.SN.get();
                const int dbId = aMessage.DbId.get();
                const int realSrcId = aMessage.RealSrcID.get();
                const int count = static_cast<int>(FDelayedChats->CCList.get().size());
                for (int i = count - 1; i >= 0 && sn >= 0; --i) {
                    try {
                        const std::string item = FDelayedChats->CCList.get().at(static_cast<std::size_t>(i));
                        if (item.empty())
                            continue;
                        const TMessageKELD_CHAT held(item);
                        if (held.SN.get() == sn && held.DbId.get() == dbId &&
                            held.RealSrcID.get() == realSrcId)
                            FDelayedChats->RemoveCC(i);
                    } catch (const Exception& e) {
                        Log(std::string("TKeldEngine::ReceivedChat => keldChat = new TMessageKELD_CHAT or "
                                        "FDelayedChats->RemoveCC(i) raised: ") +
                                e.what(),
                            6);
                    }
                }
            }
        }
        DeliverChat(std::move(aChat));
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedChat => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::DeliverChat(const TMessageKELD_CHAT& aMessage)
{
    DeliverChat(std::make_shared<TMessageKELD_CHAT>(aMessage));
}

void TKeldEngine::DeliverChat(std::shared_ptr<TMessageKELD_CHAT> aChat)
{
    // The chat is the listener's from here on: its fields are set to what the listener is told
    // in the object itself, which nobody else holds.
    const TMessageKELD_CHAT& aMessage = *aChat;
    const bool fromMe = aMessage.FromMe.get();
    const bool event = keldIsGroupChatEvent(aMessage.Kind.get());
    const int dbId = aMessage.DbId.get();
    const int dstId = aMessage.DstID.get();
    const int realSrcId = aMessage.RealSrcID.get();
    const std::string& srcUser = aMessage.SrcUser.get();
    const std::string& srcName = aMessage.SrcNameUNI.get();
    const std::string& srcMail = aMessage.SrcMail.get();
    const std::string& dstName = aMessage.DstName.get();
    const std::string none;

    int copyDbId = 0;
    int copyDstId = 0;
    std::string copyName = srcName;
    bool accepted = false;
    if (fromMe && !event) {
        // The user's own chat from another device: the user is its author.
        copyDbId = dstId;
        copyDstId = dbId;
        copyName = FMyDisplayName;
        accepted = CheckUserPresence(dbId, none, dstName, none, aMessage.IsGroupMessage.get());
    } else if (event) {
        copyDbId = realSrcId;
        copyDstId = dstId;
        accepted = CheckUserPresence(dstId, none, dstName, none, true);
        if (!fromMe)
            accepted = CheckUserPresence(realSrcId, srcUser, srcName, srcMail, false);
    } else if (dbId == realSrcId) {
        copyDbId = dbId;
        copyDstId = dstId;
        accepted = CheckUserPresence(dbId, srcUser, srcName, srcMail, false);
    } else {
        // A person's message in a group: the group arrives as DbId, the author as RealSrcID.
        copyDbId = realSrcId;
        copyDstId = dbId;
        CheckUserPresence(dbId, none, dstName, none, true);
        accepted = CheckUserPresence(realSrcId, srcUser, srcName, srcMail, false);
    }
    if (!FListener || !accepted)
        return;
    const std::shared_ptr<TMessageKELD_CHAT>& copy = aChat;
    copy->DbId = copyDbId;
    copy->DstID = copyDstId;
    copy->SrcNameUNI = copyName;
    copy->TimeSend = withoutTrailingZ(copy->TimeSend.get());
    copy->TimeDeliv = withoutTrailingZ(copy->TimeDeliv.get());
    copy->TimeRead = withoutTrailingZ(copy->TimeRead.get());
    copy->File_date = withoutTrailingZ(copy->File_date.get());
    FListener->OnChatEvent(std::move(aChat));
}

void TKeldEngine::ReceivedChatNotify(const TMessageKELD_CHAT_NOTIFY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedChatNotify", "TMessageKELD_CHAT_NOTIFY");
        if (!HandlerMayRun("ReceivedChatNotify"))
            return;
        // Never held back by a synchronisation.
        auto copy = std::make_shared<TMessageKELD_CHAT_NOTIFY>(aMessage);
        copy->TimeSend = withoutTrailingZ(copy->TimeSend.get());
        copy->TimeDeliv = withoutTrailingZ(copy->TimeDeliv.get());
        copy->TimeRead = withoutTrailingZ(copy->TimeRead.get());
        if (FListener)
            FListener->OnChatNotifyEvent(copy);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedChatNotify => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedRecvFile(const TMessageKELD_RECV_FILE& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedRecvFile", "TMessageKELD_RECV_FILE");
        if (!HandlerMayRun("ReceivedRecvFile"))
            return;
        const bool accepted = CheckUserPresence(aMessage.DbId.get(), std::string(), aMessage.SrcNameUNI.get(),
                                                aMessage.SrcMail.get(), false);
        if (FListener && accepted)
            FListener->OnRecvFileEvent(aMessage.DbId.get(), aMessage.ToDbId.get(), aMessage.SrcNameUNI.get(),
                                       aMessage.FileUID.get(), aMessage.FileNameUNI.get());
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedRecvFile => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedRecvMsg(const TMessageKELD_RECV_MSG& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedRecvMsg", "TMessageKELD_RECV_MSG");
        if (!HandlerMayRun("ReceivedRecvMsg"))
            return;
        // The record was decoded with the message; a record that did not decode never gets here.
        const msg_keld_agent_msg& record = aMessage.Struct_msg.get();
        const bool fromMe = aMessage.FromMe.get();
        TMessageKELD_CHAT chat;
        chat.DbId = record.FromDbId.get();
        chat.DstID = record.ToDbId.get();
        chat.RealSrcID = record.FromDbId.get();
        chat.FromMe = fromMe;
        chat.SrcNameUNI = fromMe ? FMyDisplayName : record.FromNameUNI.get();
        chat.SrcMail = record.FromMail.get();
        chat.Cookie = FCookie;
        chat.Tag = SHA1Hex(encodedAgain(aMessage));
        chat.SN = record.sn.get();
        chat.Flag = record.flag.get();
        chat.TimeSend = TDateTime().ToFileStampString();
        chat.Kind = record.FromDbId.get() == -1 ? 4 : 0;
        chat.MsgUNI = record.MsgUNI.get();
        ReceivedChat(chat, false);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedRecvMsg => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedSendFile(const TMessageKELD_SEND_FILE& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedSendFile", "TMessageKELD_SEND_FILE");
        if (!HandlerMayRun("ReceivedSendFile"))
            return;
        TMessageKELD_CHAT chat;
        fillFromServerMessage(chat, aMessage, 1);
        chat.File_uid = aMessage.FileUID.get();
        chat.File_nameUNI = aMessage.FileNameUNI.get();
        chat.File_size = aMessage.FileSize.get();
        // A date that does not read as "yyyy-mm-dd hh-mm-ss" comes out as the second before 1970.
        chat.File_date = TDateTime::FromString(aMessage.FileDate.get()).ToString();
        ReceivedChat(chat, false);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedSendFile => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedSendGeopos(const TMessageKELD_SEND_GEOPOS& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedSendGeopos", "TMessageKELD_SEND_GEOPOS");
        if (!HandlerMayRun("ReceivedSendGeopos"))
            return;
        TMessageKELD_CHAT chat;
        fillFromServerMessage(chat, aMessage, 2);
        chat.Geopos_lat = aMessage.Lat.get();
        chat.Geopos_long = aMessage.Long.get();
        chat.Geopos_elev = aMessage.Elev.get();
        chat.Geopos_poslink = aMessage.PosLink.get();
        chat.Geopos_thumb = aMessage.Thumb.get();
        ReceivedChat(chat, false);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedSendGeopos => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedSendVCard(const TMessageKELD_SEND_VCARD& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedSendVCard", "TMessageKELD_SEND_VCARD");
        if (!HandlerMayRun("ReceivedSendVCard"))
            return;
        TMessageKELD_CHAT chat;
        fillFromServerMessage(chat, aMessage, 3);
        chat.VCard_body = aMessage.Vcf.get();
        ReceivedChat(chat, false);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedSendVCard => raised: ") + e.what(), 6);
    }
}
