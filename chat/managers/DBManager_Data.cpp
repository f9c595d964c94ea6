// The data requests of the database worker: every read and write of the chat database that the
// model manager and the state manager ask for, for the owner and server the worker holds.
#include "managers/DBManager.h"

#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_Exception.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace {

// Page size for onLoadChatFromDB, which reads at offset 0; onLoadMessagesFromDB makes the same
// read with a size and offset chosen by the requester.
constexpr int kChatPageSize = 50;
// Window given to both windowed reads in onLoadSyncReqData, so the tags and the unread flags it
// sends cover the same days.
constexpr int kSyncDays = 7;
constexpr int kUnsentDays = 5;
// The most inserts one transaction takes: bounds how long one commit holds the database thread.
constexpr std::size_t kInsertGroupLimit = 1000;

// Bits of msg_opt, added with OR so that the bits already set survive: 1 | 16 gives 17, and a
// later 17 | 8 gives 25.
constexpr int kOptDeletedBySender = 8;
constexpr int kOptEdited = 16;

// Null counts as 0 because a failed read leaves its list null, and the log lines after the reads
// still need a number.
int countOf(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    return aList ? aList->Count() : 0;
}

// Runs aCall under aMutex; a storage exception is logged under the method's name and gives false.
template <typename Call> bool runLocked(std::mutex& aMutex, const char* aMethod, Call&& aCall)
{
    // The lock covers the whole call and is released however it ends. aCall must not lock the same
    // mutex or call runLocked with it again: std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(aMutex);
    try {
        aCall();
        return true;
    } catch (const TSQLite_Exception& e) {
        // Only storage exceptions end here; another type passes on to the caller. Callers that
        // answer only on success test the returned bool, the others go on with whatever aCall had
        // filled in.
        spdlog::error("DBManager::{} Exception: {}", aMethod, e.what());
        return false;
    }
}

// Null and empty are treated alike, so a contact update with nothing to write never reaches the
// database.
bool hasItems(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    return aList && aList->Count() > 0;
}

} // namespace

// --- Writes without answer --------------------------------------------------------------------

void DBManager::onInsertMessageInDB(std::shared_ptr<TSQLite_Msg> aMessage)
{
    spdlog::debug("DBManager::onInsertMessageInDB");
    // Asks ready() and not readyForRequest(): the latter flushes, so each arriving insert would
    // write the one before it and no group would ever form.
    if (!ready() || !aMessage)
        return;
    // The row belongs to the signed-in owner on this server whatever the requester filled in;
    // the requester's record is shared with it, so the worker writes a copy.
    auto message = std::make_shared<TSQLite_Msg>(*aMessage);
    // Set on the copy before it is queued, so the group already carries the owner and server when
    // it is written.
    message->server_id = serverDBID;
    message->owner_id = ownerID;
    // Inserts that arrive together (a synchronisation's backlog, a burst of arrivals) are written
    // in one transaction: the commit is what costs. The group is written when the requests queued
    // so far have been taken, before any other request runs, or when it is full.
    pendingInserts.push_back(std::move(message));
    // The 1000th waiting insert writes the group at once. A flush posted earlier may still be on
    // its way; it then finds the list empty and returns, or writes the inserts that came since.
    if (pendingInserts.size() >= kInsertGroupLimit) {
        flushPendingInserts();
        return;
    }
    // One posted flush serves all inserts that arrive before it runs, so a burst of 300 posts one
    // event, not 300.
    if (!insertFlushPosted) {
        insertFlushPosted = true;
        // The queued call goes behind the events already waiting for this object, so inserts among
        // them join the group first. With this as the context object, the call is dropped if the
        // worker is destroyed before it runs.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the flush, so that an insert made from here on, even by a slot
                // the flush's signals call directly, posts a flush of its own.
                insertFlushPosted = false;
                flushPendingInserts();
            },
            Qt::QueuedConnection);
    }
}

// Writes the waiting inserts as one group, falls back to single writes if the group fails, and
// reports the results once the lock is released. Calling it with nothing waiting costs only the
// check.
void DBManager::flushPendingInserts()
{
    if (pendingInserts.empty())
        return;
    std::vector<std::shared_ptr<TSQLite_Msg>> group;
    // Taking the group out first leaves pendingInserts empty, so an insert queued while the
    // signals below run starts a new group and cannot disturb the loops over this one.
    group.swap(pendingInserts);
    // Per message: whether its write went through, and whether it stored a new row.
    std::vector<std::pair<bool, bool>> results(group.size(), {false, false});
    {
        // Held for the writes only. The block ends before the signals are emitted, so a directly
        // connected slot can come back with a request that takes dbMutex.
        std::lock_guard<std::mutex> lock(dbMutex);
        try {
            // One flag per message, in the order of the group; the loop below pairs them by index.
            const std::vector<bool> stored = chatDB->insert_Msgs(group);
            for (std::size_t i = 0; i < group.size(); ++i)
                results[i] = {true, stored[i]};
        } catch (const TSQLite_Exception& e) {
            spdlog::debug("DBManager::flushPendingInserts - group of {} rolled back, each message alone: {}",
                          group.size(), e.what());
            // A failure undid the whole group: each message is written alone again, so that one
            // bad message costs only itself and each failure is reported as its own request's.
            for (std::size_t i = 0; i < group.size(); ++i) {
                // A try for each message keeps the loop going after a failure. With three messages
                // and a bad second one, the first and third are stored, results[1] stays {false,
                // false}, and two signals follow.
                try {
                    results[i] = {true, chatDB->insert_Msg(group[i])};
                } catch (const TSQLite_Exception& single) {
                    spdlog::error("DBManager::onInsertMessageInDB Exception: {}", single.what());
                }
            }
        }
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        // A message that could not be written gives no signal, only the log entry. One that was
        // written without adding a row is still reported, with false as the last argument.
        if (results[i].first)
            emit messageStoredInDB(group[i]->peer_id, group[i]->tag, results[i].second);
    }
}

// The gate for requests other than inserts, used in place of ready(). Without the flush, an update
// queued behind the insert of its message would look for a row that is not there yet, and a read
// would miss it. Callers ask it before they check their arguments, so even a request with a null
// argument writes the waiting inserts.
bool DBManager::readyForRequest()
{
    // Every request sees the inserts queued before it.
    flushPendingInserts();
    return ready();
}

void DBManager::onUpdateFileMessageInDB(std::shared_ptr<TSQLite_Msg> aMsg)
{
    spdlog::trace("DBManager::onUpdateFileMessageInDB");
    if (!readyForRequest() || !aMsg)
        return;
    // The result is ignored: the requester gets no answer, and a failure shows only in the log.
    // The same holds for the other writes in this section.
    runLocked(dbMutex, "onUpdateFileMessageInDB", [&] {
        // The row is addressed by tag within the worker's own server and owner; the ids inside
        // aMsg are not used.
        chatDB->update_Msg_File(serverDBID, ownerID, aMsg->tag, aMsg->msg, aMsg->file_name, aMsg->file_uid,
                                aMsg->file_size, aMsg->file_thumb, aMsg->file_upDate, aMsg->file_downDate);
    });
}

void DBManager::onMarkMessageAsDownloadedInDB(QString aFileUID, QString aDownDateTime)
{
    spdlog::trace("DBManager::onMarkMessageAsDownloadedInDB");
    if (!readyForRequest())
        return;
    // Addressed by the file's uid, not by a message tag as in onUpdateFileMessageInDB, since the
    // request carries nothing else that names the message.
    runLocked(dbMutex, "onMarkMessageAsDownloadedInDB", [&] {
        chatDB->update_Msg_PutFileDown(serverDBID, ownerID, aFileUID.toStdString(),
                                       aDownDateTime.toStdString());
    });
}

void DBManager::onDeleteMessagesFromDB(std::shared_ptr<TStringList> aTags)
{
    spdlog::debug("DBManager::onDeleteMessagesFromDB");
    if (!readyForRequest() || !aTags || aTags->Count() == 0)
        return;
    // The request goes to an update that makes the messages invisible, not to a row delete.
    // onClearChat does the same for a whole chat.
    runLocked(dbMutex, "onDeleteMessagesFromDB",
              [&] { chatDB->update_Msgs_Invisible(serverDBID, ownerID, aTags); });
}

void DBManager::onClearChat(int aChatDBID)
{
    spdlog::debug("DBManager::onClearChat");
    if (!readyForRequest())
        return;
    runLocked(dbMutex, "onClearChat", [&] { chatDB->update_AllInvisible(serverDBID, ownerID, aChatDBID); });
}

void DBManager::onMarkContactsAsMutedInDB(std::shared_ptr<TObjectList<TObject*>> aContacts)
{
    spdlog::trace("DBManager::onMarkContactsAsMutedInDB");
    if (!readyForRequest() || !hasItems(aContacts))
        return;
    // The same storage call as in onUpdateContactsFlagInDB; the two requests differ only in the
    // name they log, so a change to update_Contacts_Flags touches both.
    runLocked(dbMutex, "onMarkContactsAsMutedInDB",
              [&] { chatDB->update_Contacts_Flags(serverDBID, ownerID, aContacts); });
}

void DBManager::onUpdateContactsFlagInDB(std::shared_ptr<TObjectList<TObject*>> aContacts)
{
    spdlog::trace("DBManager::onUpdateContactsFlagInDB");
    if (!readyForRequest() || !hasItems(aContacts))
        return;
    runLocked(dbMutex, "onUpdateContactsFlagInDB",
              [&] { chatDB->update_Contacts_Flags(serverDBID, ownerID, aContacts); });
}

void DBManager::onInsertContactsInDB(std::shared_ptr<TKELDAgentPrefPool> aContacts)
{
    spdlog::debug("DBManager::onInsertContactsInDB");
    // Only null is turned away here; an empty pool still goes to insert_Contacts.
    if (!readyForRequest() || !aContacts)
        return;
    runLocked(dbMutex, "onInsertContactsInDB",
              [&] { chatDB->insert_Contacts(serverDBID, ownerID, aContacts); });
}

void DBManager::onInsertCallInDB(std::shared_ptr<TSQLite_Call> aCall)
{
    spdlog::debug("DBManager::onInsertCallInDB");
    if (!readyForRequest() || !aCall)
        return;
    // Copied for the same reason as a message: the requester may still hold the record, so the ids
    // are set on the worker's own copy. Calls are written one by one and are not grouped.
    auto call = std::make_shared<TSQLite_Call>(*aCall);
    call->server_id = serverDBID;
    call->owner_id = ownerID;
    runLocked(dbMutex, "onInsertCallInDB", [&] { chatDB->insert_Call(serverDBID, ownerID, call); });
}

// --- Writes with answer -----------------------------------------------------------------------

void DBManager::onSaveDraft(int aChatDBID, std::string aDraft)
{
    spdlog::trace("DBManager::onSaveDraft");
    if (!readyForRequest())
        return;
    runLocked(dbMutex, "onSaveDraft",
              [&] { chatDB->update_Msg_Draft(serverDBID, ownerID, aChatDBID, aDraft); });
    // Answered also after a failure (logged above): the chat list shows the draft it sent.
    emit draftUpdated(aChatDBID, aDraft);
}

void DBManager::onMarkMessageAsReadInDB(int aChatDBID, int aSrcID, int aSN, std::string aTimeStamp)
{
    spdlog::trace("DBManager::onMarkMessageAsReadInDB");
    if (!readyForRequest())
        return;
    // Filled inside the locked call and sent after it, so the signals go out with dbMutex
    // released.
    int unread = 0;
    // Update and count run under one lock, so the count includes this read mark and no other
    // holder of dbMutex gets in between. If either throws, neither signal is sent. In the count, a
    // received unread message with msg_opt 16 is included (16 & 1 is 0), one with 17 is not (17 &
    // 1 is 1).
    if (runLocked(dbMutex, "onMarkMessageAsReadInDB", [&] {
            chatDB->update_Msg_StatusRead(serverDBID, ownerID, aChatDBID, aSrcID, aSN, aTimeStamp);
            // What stays unread is counted as the chat list counts it: visible received messages.
            unread = chatDB->queryInt(
                "SELECT COUNT(*) FROM t_msg WHERE server_id = " + std::to_string(serverDBID) +
                    " AND owner_id = " + std::to_string(ownerID) +
                    " AND peer_id = " + std::to_string(aChatDBID) + " AND flag_read = 0 AND src_id <> " +
                    std::to_string(ownerID) + " AND (msg_opt & 1) = 0",
                "DBManager::onMarkMessageAsReadInDB, unread count");
        })) {
        emit messageMarkedAsReadInDB(aChatDBID, aSN, aTimeStamp);
        emit chatUnreadCountLoadedFromDB(aChatDBID, unread);
    }
}

void DBManager::onUpdateMessageStatusInDB(int aChatDBID, int aSN, std::string aTag, int aFlag,
                                          std::string aTimeSend, std::string aTimeDeliv,
                                          std::string aTimeRead)
{
    spdlog::trace("DBManager::onUpdateMessageStatusInDB");
    if (!readyForRequest())
        return;
    // The update gets aSN and aTag but not the chat; aChatDBID only travels on to the signal, so
    // that the receiver knows which chat to refresh.
    if (runLocked(dbMutex, "onUpdateMessageStatusInDB", [&] {
            chatDB->update_Msg_Status(serverDBID, ownerID, aSN, aTag, aFlag, aTimeSend, aTimeDeliv,
                                      aTimeRead);
        }))
        emit messageStatusUpdatedInDB(aChatDBID, aSN, aTag, aFlag, aTimeSend, aTimeDeliv, aTimeRead);
}

void DBManager::onEditMessageInDB(int aChatDBID, int aSN, std::string aNewMsgText, int aSenderDBID)
{
    spdlog::trace("DBManager::onEditMessageInDB");
    if (!readyForRequest())
        return;
    // Locked by hand because the checks below leave early: a return inside a runLocked call would
    // count as success. One lock over the read and both writes keeps the record from changing
    // between the check and the update.
    std::lock_guard<std::mutex> lock(dbMutex);
    try {
        // The request names the message by chat and SN, while the updates need its tag, so the
        // record is read first. It also supplies the author and the options to keep.
        std::shared_ptr<TSQLite_Msg> record = chatDB->select_Msg_FromSN(serverDBID, ownerID, aChatDBID, aSN);
        if (!record) {
            spdlog::debug("DBManager::onEditMessageInDB - Missing message!");
            return;
        }
        // Only the stored author may change the text. Without this check, anyone who can name a
        // chat and an SN could rewrite another sender's message.
        if (record->src_id != aSenderDBID) {
            spdlog::warn(
                "DBManager::onEditMessageInDB - Sender {} is not the author {} of message {} in chat {}; "
                "edit ignored",
                aSenderDBID, record->src_id, aSN, aChatDBID);
            return;
        }
        // Adds the edited bit to the stored options: 1 becomes 17, and a second edit leaves 17 as
        // it is.
        const int newOpt = record->msg_opt | kOptEdited;
        chatDB->update_Msg_ChatMsg(serverDBID, ownerID, record->tag, aNewMsgText);
        // This call writes kind, flag and options together, so the stored kind and flag are passed
        // back to leave them unchanged.
        chatDB->update_Msg_SupportFields(serverDBID, ownerID, record->tag, record->kind, record->msg_flag,
                                         newOpt);
        emit messageEditedInDB(aChatDBID, record->tag, newOpt, aNewMsgText);
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onEditMessageInDB Exception: {}", e.what());
    }
}

void DBManager::onMarkMessageAsRemotelyDeletedInDB(int aChatDBID, int aSN, int aSenderDBID)
{
    spdlog::trace("DBManager::onMarkMessageAsRemotelyDeletedInDB");
    if (!readyForRequest())
        return;
    std::lock_guard<std::mutex> lock(dbMutex);
    try {
        std::shared_ptr<TSQLite_Msg> record = chatDB->select_Msg_FromSN(serverDBID, ownerID, aChatDBID, aSN);
        if (!record) {
            spdlog::debug("DBManager::onMarkMessageAsRemotelyDeletedInDB - Missing message!");
            return;
        }
        // The same author rule as for edits: a deletion request from another sender changes
        // nothing.
        if (record->src_id != aSenderDBID) {
            spdlog::warn(
                "DBManager::onMarkMessageAsRemotelyDeletedInDB - Sender {} is not the author {} of message "
                "{} in chat {}; deletion ignored",
                aSenderDBID, record->src_id, aSN, aChatDBID);
            return;
        }
        // A reference into record, which stays alive to the end of the block, so the tag is valid
        // for every update and for the signal.
        const std::string& tag = record->tag;
        // The edited bit survives the deletion: 16 becomes 24.
        const int newOpt = record->msg_opt | kOptDeletedBySender;
        const std::string empty;
        chatDB->update_Msg_ChatMsg(serverDBID, ownerID, tag, empty);
        // The stored kind becomes 0, but record still holds the old one, which the switch below
        // needs to choose the fields to clear.
        chatDB->update_Msg_SupportFields(serverDBID, ownerID, tag, 0, record->msg_flag, newOpt);
        // Text is already emptied; this clears what the old kind kept besides it. Kinds 0 and 7
        // need no further update.
        switch (record->kind) {
        case 0:
        case 7:
            break;
        case 5:
            chatDB->update_Msg_Geopos(serverDBID, ownerID, tag, empty, empty, empty, empty, empty, empty);
            break;
        case 6:
            chatDB->update_Msg_Vcard(serverDBID, ownerID, tag, empty, empty);
            break;
        // Every kind not listed is cleared as a file, with all seven file fields emptied. A new
        // kind that keeps its data elsewhere needs its own case, or that data outlives the
        // deletion.
        default:
            chatDB->update_Msg_File(serverDBID, ownerID, tag, empty, empty, empty, empty, empty, empty,
                                    empty);
            break;
        }
        // The old file name lets the receiver find and remove the local copy.
        emit messageMarkedAsRemotelyDeletedInDB(aChatDBID, tag, newOpt, record->file_name);
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onMarkMessageAsRemotelyDeletedInDB Exception: {}", e.what());
    }
}

// --- Reads answered by signal -----------------------------------------------------------------

void DBManager::onLoadChatFromDB(int aChatDBID)
{
    spdlog::debug("DBManager::onLoadChatFromDB");
    if (!readyForRequest())
        return;
    // Stays null if the read fails, and is sent all the same: the receiver gets an answer for the
    // chat and must accept null. Only a worker that is not ready stays silent.
    std::shared_ptr<TObjectList<TObject*>> list;
    runLocked(dbMutex, "onLoadChatFromDB",
              [&] { list = chatDB->select_Msg_LastNMsgs(serverDBID, ownerID, aChatDBID, kChatPageSize, 0); });
    spdlog::debug("DBManager::onLoadChatFromDB - Loaded: {}", countOf(list));
    emit chatLoadedFromDB(aChatDBID, list);
}

void DBManager::onLoadMessagesFromDB(int aChatDBID, int aMsgsNum, int aOffset)
{
    spdlog::debug("DBManager::onLoadMessagesFromDB");
    if (!readyForRequest())
        return;
    std::shared_ptr<TObjectList<TObject*>> list;
    runLocked(dbMutex, "onLoadMessagesFromDB", [&] {
        // Size and offset come straight from the requester; 50 and 0 would repeat the read of
        // onLoadChatFromDB.
        list = chatDB->select_Msg_LastNMsgs(serverDBID, ownerID, aChatDBID, aMsgsNum, aOffset);
    });
    spdlog::debug("DBManager::onLoadMessagesFromDB - Loaded: {}", countOf(list));
    emit messagesLoadedFromDB(aChatDBID, list);
}

void DBManager::onLoadMessagesDateTimeFromDB(int aChatDBID)
{
    spdlog::debug("DBManager::onLoadMessagesDateTimeFromDB");
    if (!readyForRequest())
        return;
    // As for the chat page, a failed read is answered with null; the search below follows the same
    // rule.
    std::shared_ptr<TObjectList<TObject*>> list;
    runLocked(dbMutex, "onLoadMessagesDateTimeFromDB",
              [&] { list = chatDB->select_Msg_Date(serverDBID, ownerID, aChatDBID); });
    emit messagesDateTimeLoadedFromDB(aChatDBID, list);
}

void DBManager::onFindMessagesWithKeywordsInDB(int aChatDBID, std::shared_ptr<TStringList> aKeywordList)
{
    spdlog::trace("DBManager::onFindMessagesWithKeywordsInDB");
    if (!readyForRequest())
        return;
    std::shared_ptr<TObjectList<TObject*>> list;
    runLocked(dbMutex, "onFindMessagesWithKeywordsInDB", [&] {
        list = chatDB->select_Msg_SearchWithPeer(serverDBID, ownerID, aChatDBID, aKeywordList);
    });
    emit chatSearchResultsFromDB(aChatDBID, list);
}

void DBManager::onLoadMessagesInRangeFromDB(int aChatDBID, int aSN, int aRange, bool aHighlight)
{
    spdlog::trace("DBManager::onLoadMessagesInRangeFromDB");
    if (!readyForRequest())
        return;
    std::shared_ptr<TObjectList<TObject*>> list;
    // Here a failed read sends no signal, unlike the page reads. aRange sets how many older
    // messages the window takes, while the number of newer ones is fixed by kJumpNewerMessages.
    if (runLocked(dbMutex, "onLoadMessagesInRangeFromDB", [&] {
            // A bounded window, wherever the message lies in the chat.
            list =
                chatDB->select_Msg_AroundSN(serverDBID, ownerID, aChatDBID, aSN, kJumpNewerMessages, aRange);
        }))
        emit messagesInRangeLoadedFromDB(aChatDBID, aSN, list, aHighlight);
}

void DBManager::onLoadMessagesAroundSNFromDB(int aChatDBID, int aSN, int aNewer, int aOlder)
{
    spdlog::trace("DBManager::onLoadMessagesAroundSNFromDB");
    if (!readyForRequest())
        return;
    std::shared_ptr<TObjectList<TObject*>> list;
    // The same window read with both sides chosen by the requester. The signal repeats SN and both
    // counts, so that the receiver can match the answer to its request.
    runLocked(dbMutex, "onLoadMessagesAroundSNFromDB", [&] {
        list = chatDB->select_Msg_AroundSN(serverDBID, ownerID, aChatDBID, aSN, aNewer, aOlder);
    });
    // The list waits for its page: a failed read answers null.
    emit messagesAroundSNLoadedFromDB(aChatDBID, aSN, aNewer, aOlder, list);
}

void DBManager::onLoadReplyMessageParent(int aChatDBID, int aSN)
{
    spdlog::trace("DBManager::onLoadReplyMessageParent");
    if (!readyForRequest())
        return;
    std::shared_ptr<TSQLite_Msg> record;
    // Two outcomes are kept apart: a parent that is not in the database is answered with a null
    // record, while a failed read gives only a log entry.
    if (runLocked(dbMutex, "onLoadReplyMessageParent",
                  [&] { record = chatDB->select_Msg_FromSN(serverDBID, ownerID, aChatDBID, aSN); }))
        emit replyMessageParentLoadedFromDB(aChatDBID, record);
}

void DBManager::onLoadUnsentMessagesFromDB()
{
    spdlog::trace("DBManager::onLoadUnsentMessagesFromDB");
    if (!readyForRequest())
        return;
    std::shared_ptr<TObjectList<TObject*>> list;
    // The answer is sent only after a successful read, so a list that arrives empty means there
    // was nothing to send, not an error.
    if (runLocked(dbMutex, "onLoadUnsentMessagesFromDB",
                  [&] { list = chatDB->select_Msg_UnsentMsg(serverDBID, ownerID, kUnsentDays); }))
        emit unsentMessagesLoadedFromDB(list);
}

void DBManager::onLoadUndeliveredMessagesTags(int aTimeWindow)
{
    spdlog::trace("DBManager::onLoadUndeliveredMessagesTags");
    if (!readyForRequest())
        return;
    std::shared_ptr<TStringList> tags;
    // The window is the requester's; onLoadSyncReqData makes the same read with its fixed 7 days.
    if (runLocked(dbMutex, "onLoadUndeliveredMessagesTags",
                  [&] { tags = chatDB->select_Msg_Tag(serverDBID, ownerID, aTimeWindow); }))
        emit undeliveredMessagesTagsLoadedFromDB(tags);
}

void DBManager::onLoadUnreadSnFlags(int aTimeWindow)
{
    spdlog::trace("DBManager::onLoadUnreadSnFlags");
    if (!readyForRequest())
        return;
    std::shared_ptr<TObjectList<TObject*>> list;
    if (runLocked(dbMutex, "onLoadUnreadSnFlags",
                  [&] { list = chatDB->select_Msg_UnreadSNFlags(serverDBID, ownerID, aTimeWindow); }))
        emit unreadSnFlagsLoadedFromDB(list);
}

void DBManager::onLoadSyncReqData()
{
    spdlog::trace("DBManager::onLoadSyncReqData");
    if (!readyForRequest())
        return;
    // All four reads share one lock, so no other holder of dbMutex can write between them and the
    // highest SNs fit the tags and flags. The signal is the last step in the try: if one read
    // throws, nothing is sent, not even the parts already read.
    std::lock_guard<std::mutex> lock(dbMutex);
    try {
        std::shared_ptr<TStringList> tags = chatDB->select_Msg_Tag(serverDBID, ownerID, kSyncDays);
        std::shared_ptr<TObjectList<TObject*>> flags =
            chatDB->select_Msg_UnreadSNFlags(serverDBID, ownerID, kSyncDays);
        const int maxSent = chatDB->select_Msg_SentMaxSn(serverDBID, ownerID);
        const int maxReceived = chatDB->select_Msg_RecvMaxSn(serverDBID, ownerID);
        emit syncReqDataLoadedFromDB(maxSent, maxReceived, tags, flags);
    } catch (const TSQLite_Exception& e) {
        spdlog::error("DBManager::onLoadSyncReqData Exception: {}", e.what());
    }
}

// --- The whole data set -----------------------------------------------------------------------

void DBManager::onLoadDataFromDB()
{
    spdlog::debug("DBManager::onLoadDataFromDB");
    if (!readyForRequest())
        return;
    // The three loaders run in turn and each emits its own signal, so contacts go out before
    // chats, chats before calls, and dataLoadedFromDB closes the sequence.
    loadContactsFromDB();
    loadChatsFromDB();
    loadCallsFromDB();
    // True even when a loader failed (its list is null, its failure logged): the state manager
    // goes on with what arrived.
    emit dataLoadedFromDB(true);
}

void DBManager::loadContactsFromDB()
{
    spdlog::debug("DBManager::loadContactsFromDB");
    std::shared_ptr<TObjectList<TObject*>> list;
    // Plain ready() is enough, as onLoadDataFromDB has just flushed the inserts. A worker that is
    // not ready still emits, with a null list, so the sequence of signals stays complete; the chat
    // and call loaders work the same way.
    if (ready())
        runLocked(dbMutex, "loadContactsFromDB",
                  [&] { list = chatDB->select_Contacts(serverDBID, ownerID); });
    spdlog::debug("DBManager::loadContactsFromDB - Loaded: {}", countOf(list));
    emit contactsLoadedFromDB(list);
}

void DBManager::loadChatsFromDB()
{
    spdlog::debug("DBManager::loadChatsFromDB");
    std::shared_ptr<TObjectList<TObject*>> list;
    if (ready())
        runLocked(dbMutex, "loadChatsFromDB", [&] { list = chatDB->select_Chats(serverDBID, ownerID, 0); });
    spdlog::debug("DBManager::loadChatsFromDB - Loaded: {}", countOf(list));
    emit chatsLoadedFromDB(list);
}

void DBManager::loadCallsFromDB()
{
    spdlog::debug("DBManager::loadCallsFromDB");
    std::shared_ptr<TObjectList<TObject*>> list;
    if (ready())
        runLocked(dbMutex, "loadCallsFromDB", [&] { list = chatDB->select_Calls(serverDBID, ownerID); });
    spdlog::debug("DBManager::loadCallsFromDB - Loaded: {}", countOf(list));
    emit callsLoadedFromDB(list);
}

// --- Synchronous reads ------------------------------------------------------------------------

std::shared_ptr<TSQLite_Contact> DBManager::loadContactFromDB(int aDBID)
{
    spdlog::debug("DBManager::loadContactFromDB");
    // The reads in this section return their result directly, yet they also flush pendingInserts,
    // which dbMutex does not guard. They must therefore be called on the thread that runs the
    // worker's other requests.
    if (!readyForRequest())
        return nullptr;
    std::shared_ptr<TSQLite_Contact> contact;
    runLocked(dbMutex, "loadContactFromDB",
              [&] { contact = chatDB->select_Contact(serverDBID, ownerID, aDBID); });
    return contact;
}

std::shared_ptr<TSQLite_Msg> DBManager::loadMessageWithSN(int aChatDBID, int aSN)
{
    spdlog::debug("DBManager::loadMessageWithSN");
    if (!readyForRequest())
        return nullptr;
    // Null covers three cases the caller cannot tell apart: the worker is not ready, the read
    // failed, or there is no such message.
    std::shared_ptr<TSQLite_Msg> message;
    runLocked(dbMutex, "loadMessageWithSN",
              [&] { message = chatDB->select_Msg_FromSN(serverDBID, ownerID, aChatDBID, aSN); });
    return message;
}

PageReads DBManager::loadPageReads(int aChatDBID, const std::vector<int>& aContactIDs,
                                   const std::vector<int>& aParentSNs)
{
    spdlog::debug("DBManager::loadPageReads - {} contacts, {} parents", aContactIDs.size(),
                  aParentSNs.size());
    // Collects in one call what a page of messages needs: the parents of its replies first, then
    // the contacts, because the parents' authors may add ids to the contact list.
    PageReads reads;
    // Asked once for the whole page, so the flush runs once; the local name hides the method
    // ready(). If it is false, each requested id still gets its entry, with null.
    const bool ready = readyForRequest();
    reads.parents.reserve(aParentSNs.size());
    // An upper bound, reached when each parent brings an author not yet listed.
    reads.contacts.reserve(aContactIDs.size() + aParentSNs.size());
    std::vector<int> contactIDs = aContactIDs;
    for (const int sn : aParentSNs) {
        std::shared_ptr<TSQLite_Msg> message;
        // Each read takes the lock for itself, so other users of dbMutex can get in between, and a
        // failure costs only its own entry.
        if (ready)
            runLocked(dbMutex, "loadPageReads",
                      [&] { message = chatDB->select_Msg_FromSN(serverDBID, ownerID, aChatDBID, sn); });
        // Adds an author only once. With contacts {4, 9} and two parents written by 9 and 20, the
        // list becomes {4, 9, 20}. Duplicates already in aContactIDs are not removed.
        if (message && std::find(contactIDs.begin(), contactIDs.end(), message->src_id) == contactIDs.end())
            contactIDs.push_back(message->src_id);
        // The message is moved only after its src_id has been used above. A missing parent is kept
        // as null, so the entries follow aParentSNs one to one.
        reads.parents.emplace_back(sn, std::move(message));
    }
    for (const int id : contactIDs) {
        std::shared_ptr<TSQLite_Contact> contact;
        if (ready)
            runLocked(dbMutex, "loadPageReads",
                      [&] { contact = chatDB->select_Contact(serverDBID, ownerID, id); });
        // Null marks a contact that was not found or could not be read, so the caller sees that
        // the id was looked up.
        reads.contacts.emplace_back(id, std::move(contact));
    }
    return reads;
}
