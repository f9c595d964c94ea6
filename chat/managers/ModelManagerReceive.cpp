// The receiving road (chat messages, notices, the synchronisation reply, file events, calls),
// opening chats with the read delay and read receipts, and the owner's own messages moving to
// their place on a status report.
#include "managers/MessageCodes.h"
#include "managers/ModelManager.h"

#include "base/TDateTime.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "models/ModelConverter.h"
#include "models/VCardParser.h"
#include "models/ZevUtility.h"
#include "storage/ReadBadgeRepository.h"
#include "storage/TSQLite_Record.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <sstream>
#include <utility>

namespace {

using namespace MessageCodes;

// 24 * 60 * 60, one day. callStillValid accepts a call that began exactly 86400 seconds ago and
// refuses it one second later.
constexpr qint64 CallJoinWindowSeconds = 86400;
// Time between chatActivated and onReadDelayExpired. A chat left sooner has its timer cancelled,
// and its messages stay unread.
constexpr int ReadDelayMs = 800;
constexpr int PersonalCallAnswered = 4;

QString fromUtf8(const std::string& aText)
{
    return QString::fromStdString(aText);
}

} // namespace

// --- Receiving chat traffic ---

void ModelManager::receivedNewMessage(std::shared_ptr<TMessageKELD_CHAT> aMessage)
{
    // Order matters here: contacts are sent to the database first, then the message row, then the
    // download request. Edits and deletions return after that, so they are stored as rows but
    // never become the chat's last message or count as unread.
    spdlog::debug("ModelManager::receivedNewMessage");
    // A real sender of -1 stands for no sender; without one neither the chat nor the author can be
    // worked out.
    if (!aMessage || aMessage->RealSrcID.get() == -1)
        return;

    const int kind = aMessage->Kind.get();
    if (kind == KindContactCard)
        persistIncomingVCard(aMessage);

    auto record = sqliteMsgFromKeldChat(aMessage);
    auto pool = std::make_shared<TKELDAgentPrefPool>();

    const int owner = ownerDBID();
    const int realSrc = aMessage->RealSrcID.get();
    const int dst = aMessage->DstID.get();
    const bool ownMessage = realSrc == owner;
    const bool groupEvent = ModelConverter::isGroupEventKind(kind);

    // A group event only means something for a group: one addressed to the owner or to a known
    // one-to-one contact would otherwise let any sender turn that chat into a group, or change
    // its members and its eliminated mark. It is kept as an ordinary message of its chat.
    bool misaddressedGroupEvent = false;
    if (groupEvent) {
        if (dst == owner) {
            misaddressedGroupEvent = true;
        } else if (auto target = getPossibleContactWithDBID(dst); target && !target->isGroup()) {
            misaddressedGroupEvent = true;
        }
    }

    // With owner 7, a message from 12 to 7 is personal, and one from 12 to 30 is group traffic
    // because neither end is the owner. The owner's own message from 7 to 30 counts as group
    // traffic when it carries a group event.
    const bool groupTraffic = !misaddressedGroupEvent && ((!ownMessage && dst != owner) || groupEvent);
    int chatDBID = -1;
    QString chatName;
    // The event is filed under the other party, like a personal message. The name comes from the
    // side that party stands on: the source name if it sent the message, the destination name if
    // the owner did.
    if (misaddressedGroupEvent) {
        chatDBID = ZevUtility::getChatPeerDBID(realSrc, dst, owner);
        chatName =
            chatDBID == realSrc ? fromUtf8(aMessage->SrcNameUNI.get()) : fromUtf8(aMessage->DstName.get());
    } else if (groupTraffic || ownMessage) {
        chatDBID = dst;
        chatName = fromUtf8(aMessage->DstName.get());
    } else {
        chatDBID = realSrc;
        chatName = fromUtf8(aMessage->SrcNameUNI.get());
    }
    // In a group the source user belongs to the author and not to the chat, so a new group record
    // gets an empty user. The same holds for a chat created by the owner's own message, where the
    // source is the owner.
    const bool incomingPersonal = !groupTraffic && !ownMessage && chatDBID == realSrc;
    const std::string peerUser = incomingPersonal ? aMessage->SrcUser.get() : std::string();

    // An unknown author gets a record of their own, apart from the chat's record, so one message
    // can put two contacts into the pool.
    if (groupTraffic && !ownMessage && !getPossibleContactWithDBID(realSrc)) {
        auto author = std::make_shared<TKELDAgentPref>();
        author->SetDbId(realSrc);
        author->SetUser(aMessage->SrcUser.get());
        author->SetNameUNI(aMessage->SrcNameUNI.get());
        author->SetSurnameUNI(std::string());
        author->SetUserGroup(0);
        pool->Add(author);
    }

    std::shared_ptr<TKELDAgentPref> chatRecord;
    auto chatContact = getPossibleContactWithDBID(chatDBID);
    // A known contact is written again just when it turns out to be a group. Its record is built
    // in either case, because updateChatLastMessageFromKeldChat needs it further down.
    if (chatContact) {
        chatRecord = ModelConverter::contactToAgentPref(chatContact.get());
        if (groupTraffic && !chatContact->isGroup()) {
            // Marking the cached contact keeps the next message of this group from queueing the
            // same change again.
            chatContact->setIsGroup(true);
            if (chatRecord) {
                chatRecord->SetUserGroup(1);
                pool->Add(chatRecord);
            }
        }
    } else {
        chatRecord = std::make_shared<TKELDAgentPref>();
        chatRecord->SetDbId(chatDBID);
        chatRecord->SetUser(peerUser);
        chatRecord->SetNameUNI(chatName.toStdString());
        chatRecord->SetSurnameUNI(std::string());
        chatRecord->SetUserGroup(groupTraffic ? 1 : 0);
        pool->Add(chatRecord);
    }

    // The map and the visible list have to hold the same entry. If it is missing from either one,
    // a new entry is built and put into both.
    if (!chatsByDBID.contains(chatDBID) || !contactChatList->getContactChat(chatDBID)) {
        std::shared_ptr<ContactChat> entry = chatContact ? ModelConverter::contactToContactChat(chatContact)
                                                         : ModelConverter::agentPrefToContactChat(chatRecord);
        if (entry) {
            // A peer who is not among the contacts starts with an eliminated chat; the mark is set
            // before the entry reaches the list.
            if (!chatContact) {
                spdlog::debug("ModelManager::receivedNewMessage - New chat from not-preferred contact");
                entry->setEliminated(true);
            }
            chatsByDBID.insert(entry->DBID(), entry);
            contactChatList->addContactChats({entry});
        }
    }

    // An empty path means there is nothing to download. A file kind lacking a name or a file id
    // stays a plain message.
    std::string downloadPath;
    if (ModelConverter::isFileKind(kind) && !aMessage->File_nameUNI.get().empty() &&
        !aMessage->File_uid.get().empty()) {
        downloadPath = getUniqueFilePath(aMessage);
        // Set before the record is sent to the database below, so the stored row carries the file
        // name.
        record->file_name = aMessage->File_nameUNI.get();
    }
    if (pool->Count() > 0)
        emit insertContactsInDB(pool);
    emit insertMessageInDB(record);

    if (!downloadPath.empty()) {
        const QString tag = fromUtf8(aMessage->Tag.get());
        // The tag and the reserved path are entered before the request goes out, so a slot that
        // runs at once already finds them.
        pendingDownloads.insert(tag);
        reservedFilePaths.insert(fromUtf8(downloadPath), tag);
        emit downloadRequested(realSrc, dst, tag, fromUtf8(downloadPath), fromUtf8(aMessage->File_uid.get()),
                               static_cast<qlonglong>(aMessage->File_size.get()),
                               fromUtf8(aMessage->File_date.get()), aMessage->SN.get());
    }

    // The worker applies an edit or a deletion only to a row that this author wrote.
    if (kind == KindRemoteDeletion) {
        // The target is named by Parent_id; this message's own number belongs to the row that
        // carries the request. Returning here also leaves no entry in arrivalsAwaitingStore, so
        // the later store report changes no count.
        emit markMessageRemotelyDeletedInDB(chatDBID, aMessage->Parent_id.get(), realSrc);
        return;
    }
    if (kind == KindEdit) {
        emit editMessageInDB(chatDBID, aMessage->Parent_id.get(), aMessage->MsgUNI.get(), realSrc);
        return;
    }

    // Runs after the chat entry has been created, because renames and changes of the eliminated
    // mark look it up in chatsByDBID.
    if (groupEvent && !misaddressedGroupEvent)
        applyGroupEvent(aMessage, chatDBID);

    bool readAtOnce = false;
    if (isChatLoaded(chatDBID)) {
        // The author's name is passed just for group messages of others; in a one-to-one chat and
        // on the owner's own messages it stays empty.
        const QString senderName =
            groupTraffic && !ownMessage ? fromUtf8(aMessage->SrcNameUNI.get()) : QString();
        auto message = messageFromSqliteMsgForChat(chatDBID, record, senderName);
        auto list = messageListForChat(chatDBID);
        if (message && list) {
            // A tag already in the list is the same message delivered again, so its row takes the
            // new number and flags and no second row appears.
            if (auto existing = list->getMessageByTag(message->tag())) {
                existing->setSn(message->sn());
                existing->updateFlag(message->flagBits());
            } else if (list->hasNewerMessages()) {
                // The rows show a window away from the newest messages: this one is stored, and
                // the pages towards the newest bring it.
                spdlog::debug("ModelManager::receivedNewMessage - Chat {} shows older messages, {} waits",
                              chatDBID, message->tag().toStdString());
            } else {
                list->addMessage(message);
            }
        }
        if (isChatVisible(chatDBID)) {
            // Set for the owner's own messages too, but the receipt below goes out only for those
            // of others.
            readAtOnce = true;
            if (!ownMessage) {
                // The receipt sent here covers the older messages as well, so a delay still
                // running for this chat has nothing left to do.
                cancelReadDelay(chatDBID);
                emit sendReadMessage(record->peer_id, fromUtf8(record->tag), record->sn, FlagRead);
                emit markMessageAsReadInDB(record->peer_id, record->peer_id, record->sn,
                                           ZevUtility::getCurrentUtcTimestamp().toStdString());
            }
        }
    }

    // With 3 unread messages, an incoming one gives +1 if the chat is out of view and -3 if it is
    // visible, since seeing it reads the whole chat.
    const int delta = updateChatLastMessageFromKeldChat(aMessage, chatRecord, readAtOnce);
    applyReceivedUnreadDelta(delta);
    // Messages that did not raise the count are queued too, so that store reports for the same tag
    // stay paired with their arrivals. The entry is made after insertMessageInDB was emitted, so
    // the pairing relies on the report coming in a later turn.
    if (!ownMessage)
        arrivalsAwaitingStore[fromUtf8(record->tag)].append({record->peer_id, delta > 0});
}

// A backlog changes the total with every message of a turn: each announcement redraws the
// counters that show it. The announcement after the turn carries the total of that moment.
void ModelManager::applyReceivedUnreadDelta(int aDelta)
{
    if (aDelta == 0)
        return;
    // Later changes in the same turn just move the total. With 50 unread messages in one turn, the
    // first goes through applyGlobalUnreadDelta, the other 49 add up silently, and one signal
    // follows. The total is held at zero or above.
    if (unreadAnnouncedInTurn) {
        globalUnreadCounter = std::max(0, globalUnreadCounter + aDelta);
        unreadAnnouncementPending = true;
        return;
    }
    unreadAnnouncedInTurn = true;
    // The queued call runs once control is back in the event loop, which ends the turn. Qt drops
    // it if this object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a change caused by a slot starts a new turn and is not
            // held back without an announcement to follow.
            unreadAnnouncedInTurn = false;
            if (std::exchange(unreadAnnouncementPending, false))
                emit globalUnreadCounterChanged(globalUnreadCounter);
        },
        Qt::QueuedConnection);
    applyGlobalUnreadDelta(aDelta);
}

// Pairs a store report with the oldest waiting arrival of its tag. If a message comes twice before
// the database answers, two arrivals wait: the first report is new and keeps its count, the second
// is not new and takes one off.
void ModelManager::onMessageStoredInDB(int aChatDBID, std::string aTag, bool aNew)
{
    const auto found = arrivalsAwaitingStore.find(fromUtf8(aTag));
    if (found == arrivalsAwaitingStore.end() || found->isEmpty())
        return;
    // Taken by value, because erasing the emptied list below would leave a reference dangling.
    const ArrivalAwaitingStore arrival = found->takeFirst();
    if (found->isEmpty())
        arrivalsAwaitingStore.erase(found);
    // A message delivered again (after a reconnect, or once more by the server) is one row and
    // one unread message.
    if (!aNew && arrival.countedUnread) {
        spdlog::debug("ModelManager::onMessageStoredInDB - Repeated delivery in chat {} not counted",
                      aChatDBID);
        // The chat may have been read since the message arrived, so its count can already be zero;
        // the lower bound keeps it from going negative.
        std::shared_ptr<ContactChat> chat = chatsByDBID.value(arrival.chatDBID);
        if (chat)
            setChatUnread(arrival.chatDBID, std::max(0, chat->unread() - 1));
    }
}

// The database count replaces the chat's count instead of adding to it. If the database reports 4
// and two counted messages are still waiting to be stored, the chat shows 6.
void ModelManager::onChatUnreadCountLoadedFromDB(int aChatDBID, int aUnread)
{
    // Received messages still on their way into the database are not in its count yet.
    int underWay = 0;
    // The const view keeps the loop from detaching the container, which would copy it if its data
    // were shared.
    for (const auto& arrivals : std::as_const(arrivalsAwaitingStore)) {
        for (const ArrivalAwaitingStore& arrival : arrivals)
            underWay += arrival.chatDBID == aChatDBID && arrival.countedUnread ? 1 : 0;
    }
    setChatUnread(aChatDBID, aUnread + underWay);
}

// Moves the global total by the same difference as the chat, so the two stay in step: a chat going
// from 5 to 2 takes a total of 9 to 6.
void ModelManager::setChatUnread(int aChatDBID, int aUnread)
{
    std::shared_ptr<ContactChat> chat = chatsByDBID.value(aChatDBID);
    if (!chat && contactChatList)
        chat = contactChatList->getContactChat(aChatDBID);
    // An unchanged count sends no signal, so repeated database counts cause no redraw.
    if (!chat || chat->unread() == aUnread)
        return;
    // Read before setUnread overwrites it; the difference for the total depends on the old value.
    const int former = chat->unread();
    chat->setUnread(aUnread);
    globalUnreadCounter = std::max(0, globalUnreadCounter + aUnread - former);
    emit globalUnreadCounterChanged(globalUnreadCounter);
}

void ModelManager::applyGroupEvent(const std::shared_ptr<TMessageKELD_CHAT>& aMessage, int aChatDBID)
{
    const int kind = aMessage->Kind.get();
    const int owner = ownerDBID();
    // A group without member lists gives a pair of null pointers here, hence the checks below. The
    // chat's own marks are changed even then.
    const auto members = groupMembers.value(aChatDBID);
    const auto potential = groupPotentialMembers.value(aChatDBID);
    // A lambda, so the message text is searched for contacts only in the cases that name members,
    // not for a rename or an enabling.
    const auto affected = [&] {
        return ZevUtility::getContactsAffectedBySignalingMessage(fromUtf8(aMessage->MsgUNI.get()), kind,
                                                                 contactsByDBID);
    };

    switch (kind) {
    case KindMembersAdded:
        for (const auto& contact : affected()) {
            spdlog::debug("KELD_CHAT_TYPE_ADDUSR {}", contact->displayName().toStdString());
            // The owner being added brings the chat back from its eliminated state, whether or not
            // member lists exist.
            if (contact->DBID() == owner) {
                if (auto chat = chatsByDBID.value(aChatDBID))
                    chat->setEliminated(false);
            }
            // The member list and the list of potential members complement each other: whoever
            // enters one leaves the other.
            if (members.first) {
                members.first->addContact(contact);
                if (potential.first)
                    potential.first->removeContact(contact->DBID());
            }
        }
        break;
    case KindMembersRemoved:
        for (const auto& contact : affected()) {
            if (contact->DBID() == owner)
                markChatAsEliminated(aChatDBID);
            if (members.first) {
                members.first->removeContact(contact->DBID());
                // The removed member becomes a candidate again if the contact cache knows them;
                // otherwise they just leave the member list.
                if (potential.first && contactsByDBID.contains(contact->DBID()))
                    potential.first->addContact(contactsByDBID.value(contact->DBID()));
            }
        }
        break;
    case KindAdminsAdded:
    case KindAdminsRemoved:
        for (const auto& contact : affected()) {
            if (!members.first)
                break;
            // Admin rights are kept per group on the contact, so a change here leaves the same
            // person's rights in other groups alone. Someone missing from the member list is
            // passed over.
            if (auto member = members.first->getContact(contact->DBID()))
                member->setGroupAdmin(aChatDBID, kind == KindAdminsAdded);
        }
        break;
    case KindGroupEnabled:
        if (auto chat = chatsByDBID.value(aChatDBID))
            chat->setEliminated(false);
        break;
    case KindGroupRenamed: {
        // A rename keeps the chat's eliminated mark: a group the owner has left stays left.
        bool eliminated = false;
        if (auto chat = chatsByDBID.value(aChatDBID))
            eliminated = chat->isEliminated();
        else if (auto contact = getPossibleContactWithDBID(aChatDBID))
            eliminated = contact->isEliminated();
        // Going through upsertContact gives the new name to the cached contact, the chat entry and
        // the stored record together.
        upsertContact(aChatDBID, fromUtf8(aMessage->DstName.get()), eliminated);
        break;
    }
    default:
        break;
    }
}

// Writes the message into the chat list entry and returns the change for the global unread total.
// The caller applies it; the total is not touched here.
int ModelManager::updateChatLastMessageFromKeldChat(std::shared_ptr<TMessageKELD_CHAT> aMessage,
                                                    std::shared_ptr<TKELDAgentPref> aPeer, bool aMarkRead)
{
    spdlog::debug("ModelManager::updateChatLastMessageFromKeldChat");
    if (!aMessage)
        return 0;
    const int owner = ownerDBID();
    const int realSrc = aMessage->RealSrcID.get();
    const int chatDBID = ZevUtility::getChatPeerDBID(realSrc, aMessage->DstID.get(), owner);
    if (chatDBID == -1)
        return 0;

    std::shared_ptr<ContactChat> entry = chatsByDBID.value(chatDBID);
    if (!entry)
        entry = contactChatList->getContactChat(chatDBID);
    // A chat without an entry gets one built from the peer record and the message, placed in both
    // the map and the list. The total stays as it was.
    if (!entry) {
        auto built = ModelConverter::agentPrefAndContactToContactChat(aPeer, aMessage, owner,
                                                                      getPossibleContactWithDBID(chatDBID));
        if (built) {
            chatsByDBID.insert(chatDBID, built);
            contactChatList->addContactChats({built});
        } else {
            spdlog::error("ModelManager::updateChatLastMessageFromKeldChat - Something went wrong");
        }
        return 0;
    }

    const bool own = realSrc == owner;
    // An own message counts as reading the chat: whoever answers has seen what came before.
    const bool read = own || (aMessage->Flag.get() & FlagRead) != 0 || aMarkRead;
    // Taken before setLastMessageInfo receives the read state, so it rests on the count as it
    // stood before this message. With 4 unread, a read message gives -4 and an unread one +1.
    const int delta = read ? -entry->unread() : 1;

    QString senderName;
    if (auto sender = getPossibleContactWithDBID(aMessage->DbId.get()))
        senderName = sender->name();

    const int kind = aMessage->Kind.get();
    QString text = fromUtf8(aMessage->MsgUNI.get());
    // Kind 0 shows its text as it is; other kinds get a preview line worded for the sender and the
    // owner.
    if (kind != 0)
        text = ZevUtility::getMessagePreview(kind, own, senderName, realSrc, owner, text);

    entry->setLastMessageInfo(senderName, text, fromUtf8(aMessage->TimeSend.get()),
                              fromUtf8(aMessage->Tag.get()), read, aMessage->Flag.get(), own, kind);
    // The file event of a peer that fetched the attachment finds the entry by its file id.
    if (ModelConverter::isFileKind(kind) && !aMessage->File_uid.get().empty())
        contactChatList->updateLastMessageFileUID(chatDBID, fromUtf8(aMessage->Tag.get()),
                                                  fromUtf8(aMessage->File_uid.get()));
    return delta;
}

// Handles a change of state of a message already sent or received. It updates the chat list entry
// if that shows this message, notes the message's number and day, and leaves the rest to the
// database.
void ModelManager::receivedNewNotifyMessage(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aMessage)
{
    spdlog::debug("ModelManager::receivedNewNotifyMessage");
    if (!aMessage)
        return;
    const int owner = ownerDBID();
    const int chatDBID = ZevUtility::getChatPeerDBID(aMessage->DbId.get(), aMessage->DstID.get(), owner);
    const int flag = aMessage->Flag.get();
    const int sn = aMessage->SN.get();
    const QString tag = fromUtf8(aMessage->Tag.get());
    const QString timeSend = fromUtf8(aMessage->TimeSend.get());

    std::shared_ptr<ContactChat> entry = chatsByDBID.value(chatDBID);
    if (!entry)
        entry = contactChatList->getContactChat(chatDBID);
    // The entry shows just the newest message. A notice about an older one must not overwrite its
    // state, so the tags have to match.
    if (!entry || entry->lastTag() != tag) {
        spdlog::debug("ModelManager::receivedNewNotifyMessage - No chat to update last message in chatsList");
    } else {
        // The notice changes the last message's state; what stays unread is counted by the
        // database once the read mark below is stored (the peer reading the owner's message, or a
        // mark on an older message, leaves the newer received ones unread).
        entry->setLastFlag(flag, false);
    }

    if (chatDBID != -1 && sn != 0) {
        auto& positions = messagePositions[chatDBID];
        // The position is the number of entries known so far: with 5 in the map, a new number gets
        // position 5. A repeated notice keeps the position given first.
        if (!positions.contains(sn))
            positions.insert(sn, MessagePosition{static_cast<int>(positions.size()), timeSend});
        auto& days = firstMessageOfDay[chatDBID];
        // The first ten characters of the send time serve as the key for the day. The first number
        // seen for a day stays, even if a smaller one is reported later.
        const QString day = timeSend.left(10);
        if (!days.contains(day))
            days.insert(day, sn);
    }

    // A read notice takes its own road, since reading covers the earlier messages too; any other
    // state concerns the one message named by number and tag.
    if (flag & FlagRead)
        emit markMessageAsReadInDB(chatDBID, aMessage->DbId.get(), sn, aMessage->TimeRead.get());
    else
        emit updateMessageStatusInDB(chatDBID, sn, aMessage->Tag.get(), flag, aMessage->TimeSend.get(),
                                     aMessage->TimeDeliv.get(), aMessage->TimeRead.get());
}

// Brings stored states up to date from the server's reply, one status update per entry, with the
// numeric times turned into text. The chat list is told as well and finds its message by tag;
// unread counts are not changed here.
void ModelManager::receivedChatSync(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aSyncList)
{
    spdlog::debug("ModelManager::receivedChatSync");
    if (!aSyncList)
        return;
    const int owner = ownerDBID();
    for (const msg_keld_chat_sync& sync : *aSyncList) {
        const int sn = sync.sn.get();
        const std::string& tag = sync.tag.get();
        const int flag = sync.msg_flag.get();
        const int chatDBID = ZevUtility::getChatPeerDBID(sync.src_id.get(), sync.dst_id.get(), owner);
        emit updateMessageStatusInDB(chatDBID, sn, tag, flag, TDateTime(sync.time_send.get()).ToString(),
                                     TDateTime(sync.time_deliv.get()).ToString(),
                                     TDateTime(sync.time_read.get()).ToString());
        if (contactChatList)
            contactChatList->updateLastMessageFlag(chatDBID, flag, fromUtf8(tag));
    }
}

void ModelManager::receivedFileEvent(int aSenderID, int aDestinationID, QString /*aFrom*/, QString aFileUID)
{
    // Messages without an attachment carry an empty file id: an empty id names no file.
    if (aFileUID.isEmpty())
        return;
    // The chat is the side that is not the owner. With owner 7, an event from 7 to 12 and one from
    // 12 to 7 both belong to chat 12.
    const int peer = aSenderID == ownerDBID() ? aDestinationID : aSenderID;
    contactChatList->updateLastMessageFlagByAltTag(peer, FlagDownloaded, aFileUID);
    if (isChatLoaded(peer)) {
        if (auto list = messageListForChat(peer))
            list->updateMultipleFlagsByFileUID(aFileUID, {{MessageList::FlagRole, FlagDownloaded}});
    }
    // Sent whether or not the chat is loaded, so a chat opened later reads the downloaded state
    // from the database.
    emit markMessageAsDownloadedInDB(aFileUID, ZevUtility::getCurrentUtcTimestamp());
}

void ModelManager::receivedNewCall(std::shared_ptr<Call> aCall)
{
    if (!aCall)
        return;
    // A call that cannot be converted is not stored but still appears in the list.
    if (auto record = ModelConverter::callToSqliteCall(aCall))
        emit insertCallInDB(record);
    callList->addCall(aCall);
}

// --- Opening chats and read state ---

void ModelManager::openChat(int aDbid)
{
    // Opening takes two steps: the present chat is put away and the load requested here, and the
    // chat is shown once the database has answered. Meanwhile pendingChatOpens remembers where it
    // is to appear.
    spdlog::debug("ModelManager::openChat - {}", aDbid);
    // A chat with a window of its own is brought forward instead of being shown twice.
    if (chatWindowManager && chatWindowManager->hasChatWindow(aDbid)) {
        spdlog::debug("ModelManager::openChat - Chat {} already open in separate window, bringing to front",
                      aDbid);
        if (messagesChatDBID != -1)
            closeMainChat();
        chatWindowManager->activateChatWindow(aDbid);
        return;
    }

    // The state is cleared before the signal, so slots already see no open chat. The old DBID is
    // -1 if none was open, and the signal is sent all the same.
    const int old = messagesChatDBID;
    mainWindowChatContact.reset();
    messagesChatDBID = -1;
    emit mainChatClosed(old);

    // False asks for the main window; openChatInWindow stores true for a separate one.
    pendingChatOpens[aDbid] = false;
    if (!chatsByDBID.contains(aDbid) && !getPossibleContactWithDBID(aDbid)) {
        spdlog::error("ModelManager::openChat - Error: Contact not found!");
        // A leftover entry would make openChatInWindow take this chat for pending and refuse it.
        pendingChatOpens.remove(aDbid);
        return;
    }
    // An existing list is kept and reused, but the load is requested either way.
    if (!messageLists.contains(aDbid))
        createMessageListForChat(aDbid);
    emit loadChatFromDB(aDbid);
}

void ModelManager::openChatInWindow(int aDBID)
{
    spdlog::debug("ModelManager::openChatInWindow - {}", aDBID);
    // A second request while the first is under way would load the chat twice, so it is ignored.
    if (pendingChatOpens.contains(aDBID)) {
        spdlog::debug("ModelManager::openChatInWindow - Chat {} already pending or open", aDBID);
        return;
    }
    if (messagesChatDBID != -1)
        closeMainChat();

    if (messageLists.contains(aDBID)) {
        spdlog::debug("ModelManager::openChatInWindow - Chat {} already loaded, just show it", aDBID);
        if (mainWindowChatContact && mainWindowChatContact->DBID() == aDBID) {
            mainWindowChatContact.reset();
            messagesChatDBID = -1;
            emit mainWindowChatContactChanged(nullptr);
        }
        // The message list already exists, so no load is needed. The entry passed along is null
        // for a contact without a chat.
        emit chatReadyForWindow(aDBID, chatsByDBID.value(aDBID));
        return;
    }

    pendingChatOpens[aDBID] = true;
    if (!chatsByDBID.contains(aDBID) && !getPossibleContactWithDBID(aDBID)) {
        spdlog::error("ModelManager::openChatInWindow - Error: Contact not found!");
        pendingChatOpens.remove(aDBID);
        return;
    }
    // The list is created before the load is requested, so it exists when the rows arrive.
    createMessageListForChat(aDBID);
    emit loadChatFromDB(aDBID);
}

// The read delay is cancelled first, while messagesChatDBID still names the chat. The members are
// then cleared before both signals, so slots find no open chat.
void ModelManager::closeMainChat()
{
    if (messagesChatDBID != -1)
        chatDeactivated(messagesChatDBID);
    mainWindowChatContact.reset();
    const int old = messagesChatDBID;
    messagesChatDBID = -1;
    emit mainChatClosed(old);
    emit mainWindowChatContactChanged(nullptr);
}

void ModelManager::cancelReadDelay(int aChatDBID)
{
    // Taking the timer out of the map makes a late timeout fail the pointer check in
    // chatActivated. It is deleted later and not at once because onReadDelayExpired calls this
    // from within the timer's own signal.
    if (QTimer* timer = readDelayTimers.take(aChatDBID)) {
        timer->stop();
        timer->deleteLater();
    }
}

void ModelManager::chatDeactivated(int aDbid)
{
    spdlog::debug("ModelManager::chatDeactivated - Cancelling read delay for chat {}", aDbid);
    cancelReadDelay(aDbid);
}

void ModelManager::chatActivated(int aDbid)
{
    spdlog::debug("ModelManager::chatActivated");
    // Activating again restarts the delay: a chat activated at 0 ms and again at 500 ms is read at
    // 1300 ms at the earliest.
    cancelReadDelay(aDbid);

    auto list = messageListForChat(aDbid);
    if (!list || list->rowCount() == 0)
        return;
    // Row 0 is the newest message. If the owner wrote it, there is no incoming message to confirm
    // at the end and no delay is started.
    auto newest = list->getMessageAt(0);
    if (!newest || newest->outgoing() || !isChatVisible(aDbid))
        return;

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(ReadDelayMs);
    // Entered in the map before it starts, because the timeout handler compares itself with this
    // entry.
    readDelayTimers.insert(aDbid, timer);
    connect(timer, &QTimer::timeout, this, [this, aDbid, timer] {
        // A timer replaced in the meantime is not this chat's delay any more.
        if (readDelayTimers.value(aDbid) == timer)
            onReadDelayExpired(aDbid);
    });
    timer->start();
}

// Checks the focus again, as it can be lost during the delay without the chat being deactivated. A
// chat in the main window is judged by the application state, any other by its own window.
void ModelManager::onReadDelayExpired(int aDbid)
{
    bool inFocus = false;
    if (mainWindowChatContact && mainWindowChatContact->DBID() == aDbid) {
        auto* state = ShellServices::stateManager();
        inFocus = state && state->isAppActiveAndChatViewVisible();
    } else {
        inFocus = chatWindowManager && chatWindowManager->isChatWindowActive(aDbid);
    }
    if (!inFocus) {
        spdlog::debug("ModelManager::chatActivated - Window lost focus during delay, not marking as read");
        // The spent timer stays in the map until the next cancelReadDelay for this chat; being
        // single-shot, it does not fire again.
        return;
    }
    spdlog::debug("ModelManager::chatActivated - Delay expired, marking all unread messages as read");

    // The newest row is looked up anew, since messages may have arrived during the delay and the
    // receipt has to name the latest.
    auto list = messageListForChat(aDbid);
    auto newest = list && list->rowCount() > 0 ? list->getMessageAt(0) : nullptr;
    if (!newest || newest->outgoing()) {
        cancelReadDelay(aDbid);
        return;
    }
    // One receipt for the newest message is enough: onMessageMarkedAsReadInDB marks the rows up to
    // that number.
    emit sendReadMessage(aDbid, newest->tag(), newest->sn(), FlagRead);
    emit markMessageAsReadInDB(aDbid, aDbid, newest->sn(),
                               ZevUtility::getCurrentUtcTimestamp().toStdString());
    // resetUnread returns what the chat had unread, and the total drops by that much: 9 in all
    // with 4 in this chat leaves 5.
    const int read = contactChatList->resetUnread(aDbid);
    if (read != 0 && globalUnreadCounter > 0) {
        globalUnreadCounter = std::max(0, globalUnreadCounter - read);
        emit globalUnreadCounterChanged(globalUnreadCounter);
    }
    cancelReadDelay(aDbid);
}

// Marks the loaded incoming rows as read, then sends a single receipt for the newest incoming
// message. The records passed in are used only if no loaded row qualifies; without a message list
// nothing happens at all.
void ModelManager::cumulativeReadMessagesInChat(int aChatDBID,
                                                std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    spdlog::debug("ModelManager::cumulativeReadMessagesInChat {}", aChatDBID);
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::error("ModelManager::cumulativeReadMessagesInChat - MessageList not found for chat {}",
                      aChatDBID);
        return;
    }
    for (int row = 0; row < list->rowCount(); ++row) {
        auto message = list->getMessageAt(row);
        if (message && !message->outgoing() && (message->flagBits() & FlagRead) == 0)
            message->updateFlag(FlagRead);
    }
    const int owner = ownerDBID();
    // The newest incoming row, which may have arrived after the records were read; else the
    // newest incoming record.
    for (int row = 0; row < list->rowCount(); ++row) {
        auto message = list->getMessageAt(row);
        // A number of zero or below was not given by the server, so it cannot say how far the chat
        // has been read.
        if (!message || message->src() == owner || message->sn() <= 0)
            continue;
        emit sendReadMessage(aChatDBID, message->tag(), message->sn(), FlagRead);
        emit markMessageAsReadInDB(aChatDBID, message->src(), message->sn(),
                                   ZevUtility::getCurrentUtcTimestamp().toStdString());
        return;
    }
    if (!aMessages)
        return;
    // Searched from the end, which relies on the records running from oldest to newest. Entries of
    // another type fail the cast and are skipped.
    for (int i = aMessages->Count() - 1; i >= 0; --i) {
        auto* record = dynamic_cast<TSQLite_Msg*>(aMessages->Get(i));
        if (!record || record->src_id == owner)
            continue;
        emit sendReadMessage(aChatDBID, fromUtf8(record->tag), record->sn, FlagRead);
        emit markMessageAsReadInDB(aChatDBID, record->src_id, record->sn,
                                   ZevUtility::getCurrentUtcTimestamp().toStdString());
        break;
    }
}

// Brings the loaded rows in line with a stored read mark, which covers the numbers up to and
// including aSN: for 40, rows 38 and 40 are marked and 41 stays unread.
void ModelManager::onMessageMarkedAsReadInDB(int aChatDBID, int aSN, std::string /*aTimeRead*/)
{
    spdlog::debug("ModelManager::onMessageMarkedAsReadInDB {}", aChatDBID);
    if (auto list = messageListForChat(aChatDBID)) {
        for (int row = 0; row < list->rowCount(); ++row) {
            auto message = list->getMessageAt(row);
            if (!message || message->sn() > aSN || (message->flagBits() & FlagRead) != 0)
                continue;
            // An own message must have been delivered before it can count as read; incoming ones
            // need no such check.
            if (!message->outgoing() || (message->flagBits() & FlagDelivered) != 0)
                message->updateFlag(FlagRead);
        }
    } else {
        spdlog::debug("ModelManager::onMessageMarkedAsReadInDB - Message not in memory, only counter needs "
                      "to be updated");
    }

    // The chat's unread count follows with the database's own count
    // (onChatUnreadCountLoadedFromDB).
    if (!chatsByDBID.contains(aChatDBID))
        spdlog::debug("ModelManager::onMessageMarkedAsReadInDB - Missing chat");
}

// Applies a stored status to the owner's message and moves it to the place its new number gives
// it. The failure mark is lifted even if the chat is not loaded, because the set of failed tags is
// kept apart from the lists.
void ModelManager::onMessageStatusUpdatedInDB(int aChatDBID, int aSN, std::string aTag, int aFlag,
                                              std::string aTimeSend, std::string aTimeDeliv,
                                              std::string aTimeRead)
{
    const QString tag = fromUtf8(aTag);
    // The server has the message: a failure reported before is over.
    const bool confirmed = aSN != 0;
    if (confirmed)
        failedMessageTags.remove(tag);
    auto list = messageListForChat(aChatDBID);
    if (!list)
        return;
    auto message = list->getMessageByTag(tag);
    if (!message || message->src() != ownerDBID())
        return;
    // Taken out before its number changes, since the order of the list depends on it. The local
    // pointer keeps the message alive until it is inserted again.
    list->removeMessagesWithTags({tag});
    if (confirmed)
        message->setFailed(false);
    message->setSn(aSN);
    message->updateFlag(aFlag);
    // The flags are bits tested one by one, so a report without the read bit leaves the read time
    // alone.
    if (aFlag & FlagSent)
        message->setTimeSend(fromUtf8(aTimeSend));
    if (aFlag & FlagDelivered)
        message->setTimeDeliv(fromUtf8(aTimeDeliv));
    if (aFlag & FlagRead)
        message->setTimeRead(fromUtf8(aTimeRead));
    list->insertMessage(message, &ModelManager::isMessageOlderThan);
}

// Keeps a read receipt that could not be sent until sendUnsentReadBadge takes it up again. Without
// a repository it is not kept.
void ModelManager::putUnsentReadBadge(QString aTag, int aDst, int aSn)
{
    spdlog::debug("ModelManager::putUnsentReadBadge");
    if (readBadgeRepository)
        readBadgeRepository->insertReadBadge(aTag, aDst, aSn);
}

void ModelManager::sendUnsentReadBadge()
{
    spdlog::debug("ModelManager::sendUnsentReadBadge");
    if (!readBadgeRepository)
        return;
    // Reading also empties the store, so a receipt goes out once per stored badge. One that fails
    // again has to come back through putUnsentReadBadge.
    const auto badges = readBadgeRepository->getAllAndDeleteReadBadge();
    for (const auto& badge : badges) {
        if (badge)
            emit sendReadMessage(badge->dstId, badge->tag, badge->sn, FlagRead);
    }
}

// Tells whether a call can still be joined. A personal call must have been answered; a group call
// is judged by its age alone.
bool ModelManager::callStillValid(int aReqID)
{
    auto call = callList->getCall(aReqID);
    if (!call)
        return false;
    if (call->isPersonal() && call->callOutcome() != PersonalCallAnswered)
        return false;
    const QDateTime start = call->startDateTime();
    if (!start.isValid())
        return false;
    // secsTo compares moments in UTC, so the zone of the start time does not matter. A start in
    // the future gives a negative value and is refused.
    const qint64 elapsed = start.secsTo(QDateTime::currentDateTimeUtc());
    return elapsed >= 0 && elapsed <= CallJoinWindowSeconds;
}
