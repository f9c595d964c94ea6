// Loading from the database: the data set after sign-in, the pages of a chat, the range towards
// a searched message, the send times for the calendar, drafts and unsent messages.
#include "managers/ModelManager.h"

#include "managers/DBManager.h"
#include "managers/MessageCodes.h"

#include "models/ModelConverter.h"
#include "storage/TSQLite_Record.h"

#include <QFutureWatcher>
#include <QJSEngine>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace {
constexpr int PageSize = 50;
constexpr int FileStateUploading = 3;

int countOf(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    return aList ? aList->Count() : 0;
}

template <typename Record> Record* recordAt(const std::shared_ptr<TObjectList<TObject*>>& aList, int aIndex)
{
    return dynamic_cast<Record*>(aList->Get(aIndex));
}
// The message records of a page or range, oldest first, as the message list takes them. The
// storage reads a chat's pages and ranges newest first; whichever order a list comes in, its ends
// tell it (by send time, then serial number).
std::vector<TSQLite_Msg*> oldestFirst(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    std::vector<TSQLite_Msg*> records;
    const int count = countOf(aList);
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (auto* record = recordAt<TSQLite_Msg>(aList, i))
            records.push_back(record);
    }
    if (records.size() >= 2) {
        const TSQLite_Msg* first = records.front();
        const TSQLite_Msg* last = records.back();
        if (std::tie(first->time_send, first->sn) > std::tie(last->time_send, last->sn))
            std::reverse(records.begin(), records.end());
    }
    return records;
}
} // namespace

QList<MessagePtr> ModelManager::messagesOfPage(int aChatDBID,
                                               const std::shared_ptr<TObjectList<TObject*>>& aRecords)
{
    QList<MessagePtr> messages;
    const std::vector<TSQLite_Msg*> records = oldestFirst(aRecords);
    readPageLookups(aChatDBID, records);
    messages.reserve(static_cast<qsizetype>(records.size()));
    // The light work of the whole page goes to the pool as one task.
    std::vector<HeavyJob> jobs;
    {
        struct Collecting
        {
            std::vector<HeavyJob>*& slot;
            std::vector<HeavyJob>* before;
            ~Collecting() { slot = before; }
        } collecting{pageHeavyJobs, std::exchange(pageHeavyJobs, &jobs)};
        struct Folders
        {
            std::optional<PageFolders>& slot;
            ~Folders() { slot.reset(); }
        } folders{pageFolders};
        pageFolders.emplace();
        for (TSQLite_Msg* record : records) {
            if (auto message =
                    messageFromSqliteMsgForChat(aChatDBID, std::make_shared<TSQLite_Msg>(*record), QString()))
                messages.append(message);
        }
    }
    pageLookups.reset();
    startHeavyJobs(std::move(jobs));
    return messages;
}

void ModelManager::readPageLookups(int aChatDBID, const std::vector<TSQLite_Msg*>& aRecords)
{
    pageLookups.reset();
    if (aRecords.empty() || QThread::currentThread() == dbManager->thread())
        return;
    std::shared_ptr<Contact> chat = chatsByDBID.value(aChatDBID);
    if (!chat)
        chat = getPossibleContactWithDBID(aChatDBID);
    if (!chat)
        return;
    // What getPossibleContactWithDBID answers without the database.
    const int owner = ownerDBID();
    auto held = [&](int aDBID) {
        return aDBID == 0 || aDBID == -1 || aDBID == owner || contactsByDBID.value(aDBID) ||
               chatsByDBID.value(aDBID) || contactCache.value(aDBID);
    };
    std::vector<int> contacts;
    auto askContact = [&](int aDBID) {
        if (!held(aDBID) && std::find(contacts.begin(), contacts.end(), aDBID) == contacts.end())
            contacts.push_back(aDBID);
    };
    std::vector<int> parents;
    const auto list = messageListForChat(aChatDBID);
    for (const TSQLite_Msg* record : aRecords) {
        if (chat->isGroup())
            askContact(record->src_id);
        // The records whose items look their reply parent up (messageFromSqliteMsgForChat).
        if (!list || record->parent_sn == -1 || record->peer_id != aChatDBID ||
            (record->msg_opt & MessageCodes::OptDeletedByAuthor) != 0)
            continue;
        const int row = list->indexOfSN(record->parent_sn);
        if (const auto loaded = row >= 0 ? list->getMessageAt(row) : nullptr) {
            if (chat->isGroup())
                askContact(loaded->src());
        } else if (std::find(parents.begin(), parents.end(), record->parent_sn) == parents.end()) {
            parents.push_back(record->parent_sn);
        }
    }
    if (contacts.empty() && parents.empty())
        return;
    PageReads reads;
    QMetaObject::invokeMethod(
        dbManager, [&]() { return dbManager->loadPageReads(aChatDBID, contacts, parents); },
        Qt::BlockingQueuedConnection, &reads);
    auto lookups = std::make_unique<PageLookups>();
    lookups->chat = aChatDBID;
    for (auto& [id, contact] : reads.contacts)
        lookups->contacts.insert(id, std::move(contact));
    for (auto& [sn, message] : reads.parents)
        lookups->parents.insert(sn, std::move(message));
    pageLookups = std::move(lookups);
}

void ModelManager::lowerGlobalUnreadCounter(int aCount)
{
    if (aCount <= 0 || globalUnreadCounter <= 0)
        return;
    globalUnreadCounter = std::max(globalUnreadCounter - aCount, 0);
    emit globalUnreadCounterChanged(globalUnreadCounter);
}

void ModelManager::applyGlobalUnreadDelta(int aDelta)
{
    if (aDelta == 0)
        return;
    globalUnreadCounter = std::max(0, globalUnreadCounter + aDelta);
    emit globalUnreadCounterChanged(globalUnreadCounter);
}

int ModelManager::chatUnread(int aChatDBID) const
{
    std::shared_ptr<ContactChat> chat = chatsByDBID.value(aChatDBID);
    if (!chat && contactChatList)
        chat = contactChatList->getContactChat(aChatDBID);
    return chat ? chat->unread() : 0;
}

void ModelManager::onContactsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aContacts)
{
    const int count = countOf(aContacts);
    spdlog::debug("ModelManager::onContactsLoadedFromDB - DB contacts: {}", count);
    const ForwardRebuildHold hold(*this);
    for (int i = 0; i < count; ++i) {
        auto* record = recordAt<TSQLite_Contact>(aContacts, i);
        if (!record || contactsByDBID.contains(record->db_id))
            continue;
        auto contact = ModelConverter::sqliteContactToContact(std::make_shared<TSQLite_Contact>(*record));
        if (!contact)
            continue;
        contactsByDBID.insert(record->db_id, contact);
        contactList->addContact(contact);
    }
}

void ModelManager::onChatsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aChats)
{
    spdlog::debug("ModelManager::onChatsLoadedFromDB - DB chats: {}", countOf(aChats));
    if (!aChats)
        return;
    globalUnreadCounter = 0;
    QList<std::shared_ptr<ContactChat>> added;
    for (int i = 0; i < aChats->Count(); ++i) {
        auto* record = recordAt<TSQLite_Chat>(aChats, i);
        if (!record)
            continue;
        // Counted for every record, also for a chat already listed.
        globalUnreadCounter += record->unread_cnt;
        auto sender = getPossibleContactWithDBID(record->src_id);
        auto chat = ModelConverter::sqliteChatToContactChat(record, ownerDBID(), sender);
        if (!chat)
            continue;
        if (auto contact = contactsByDBID.value(record->db_id))
            chat->update(contact);
        // The stored chat takes the place of its contact's own search entry.
        if (isContactOnlyChat(record->db_id))
            dropContactOnlyChat(record->db_id);
        if (chatsByDBID.contains(record->db_id))
            continue;
        chatsByDBID.insert(record->db_id, chat);
        added.append(chat);
    }
    // The stored chats come from conversations: every other contact of the list gets its own
    // entry, so that a name search finds every contact to write to.
    for (auto it = contactsByDBID.cbegin(); it != contactsByDBID.cend(); ++it) {
        if (auto entry = makeContactOnlyChat(it.value()))
            added.append(entry);
    }
    if (!added.isEmpty())
        contactChatList->addContactChats(added);
    globalUnreadCounter = std::max(globalUnreadCounter, 0);
    emit globalUnreadCounterChanged(globalUnreadCounter);
}

void ModelManager::onCallsLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aCalls)
{
    const int count = countOf(aCalls);
    spdlog::debug("ModelManager::onCallsLoadedFromDB - DB calls: {}", count);
    const int owner = ownerDBID();
    for (int i = 0; i < count; ++i) {
        auto* record = recordAt<TSQLite_Call>(aCalls, i);
        if (!record)
            continue;
        const QStringList parts = QString::fromStdString(record->dst_ids).split(QStringLiteral(", "));
        std::shared_ptr<Contact> contact;
        QList<std::shared_ptr<Contact>> participants;
        if (parts.size() < 2) {
            const int peer = record->src_id == owner ? parts.first().toInt() : record->src_id;
            contact = getPossibleContactWithDBID(peer);
        } else {
            contact = std::make_shared<Contact>();
            contact->setName(QStringLiteral("Conference call"));
            for (const QString& part : parts) {
                if (auto participant = getPossibleContactWithDBID(part.toInt()))
                    participants.append(participant);
            }
        }
        QList<Contact*> participantPointers;
        for (const auto& participant : std::as_const(participants))
            participantPointers.append(participant.get());
        auto call =
            ModelConverter::sqliteCallToCall(record, contact, participantPointers, record->src_id == owner);
        if (!call)
            continue;
        // The constructor keeps the participants without their names' text; the views show it.
        if (!participants.isEmpty())
            call->setContacts(participants);
        callList->addCall(call);
    }
}

void ModelManager::createMessageListForChat(int aChatDBID)
{
    spdlog::debug("ModelManager::createMessageListForChat - {}", aChatDBID);
    if (messageLists.contains(aChatDBID)) {
        spdlog::debug("ModelManager::createMessageListForChat - MessageList already exists for chat {}",
                      aChatDBID);
        return;
    }
    auto list = std::make_shared<MessageList>(aChatDBID, nullptr, webPreviewRepository);
    messageLists.insert(aChatDBID, list);
    if (!selectionModels.contains(aChatDBID)) {
        selectionModels.insert(aChatDBID, new CustomItemSelectionModel(list.get(), this));
        spdlog::debug("ModelManager::createMessageListForChat - Created selection model for chat {}",
                      aChatDBID);
    }
    connect(list.get(), &MessageList::messagesChanged, this, &ModelManager::onMessagesChanged);
    connect(list.get(), &MessageList::messagesUpdated, this, &ModelManager::onMessagesUpdated);
    connect(list.get(), &MessageList::needsUpdate, this, &ModelManager::onMessagesNeedsUpdate);
    connect(list.get(), &MessageList::needsNewer, this, &ModelManager::onMessagesNeedNewer);
    if (audioPlaybackController) {
        connect(list.get(), &MessageList::audioPlaybackPlayRequested, audioPlaybackController.data(),
                &AudioPlaybackController::play, Qt::UniqueConnection);
        connect(list.get(), &MessageList::audioPlaybackPauseRequested, audioPlaybackController.data(),
                &AudioPlaybackController::pause, Qt::UniqueConnection);
        connect(list.get(), &MessageList::audioPlaybackSeekRequested, audioPlaybackController.data(),
                &AudioPlaybackController::seek, Qt::UniqueConnection);
    }
    spdlog::debug("ModelManager::createMessageListForChat - Created MessageList for chat {}", aChatDBID);
}

void ModelManager::onChatLoadedFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    spdlog::debug("ModelManager::onChatLoadedFromDB - Count: {}", countOf(aMessages));
    const auto pending = pendingChatOpens.find(aChatDBID);
    if (pending == pendingChatOpens.end()) {
        spdlog::debug("ModelManager::onChatLoadedFromDB - Chat {} not pending for any view, ignoring",
                      aChatDBID);
        return;
    }
    const bool forWindow = pending.value();
    pendingChatOpens.erase(pending);
    // The first page replaces the rows: page requests still under way are for the rows before.
    pendingPageOffsets.remove(aChatDBID);

    std::shared_ptr<ContactChat> chat = chatsByDBID.value(aChatDBID);
    if (!chat) {
        auto contact = getPossibleContactWithDBID(aChatDBID);
        if (!contact) {
            spdlog::error("ModelManager::onChatLoadedFromDB - Error: Contact not found!");
            return;
        }
        chat = std::make_shared<ContactChat>(contact);
    }

    if (forWindow) {
        spdlog::debug("ModelManager::onChatLoadedFromDB - Chat ready for window: {}", aChatDBID);
        if (!messageLists.contains(aChatDBID)) {
            spdlog::error("ModelManager::onChatLoadedFromDB - MessageList not found for chat {}", aChatDBID);
            return;
        }
        setMessagesForChat(aChatDBID, aMessages);
        const int unread = chat->unread();
        chat->setUnread(0);
        lowerGlobalUnreadCounter(unread);
        emit chatReadyForWindow(aChatDBID, chat);
        emit loadMessagesDateTimeFromDB(aChatDBID);
        return;
    }

    mainWindowChatContact = chat;
    messagesChatDBID = aChatDBID;
    if (!messageLists.contains(aChatDBID))
        createMessageListForChat(aChatDBID);
    if (!selectionModels.contains(aChatDBID)) {
        if (auto list = messageListForChat(aChatDBID))
            selectionModels.insert(aChatDBID, new CustomItemSelectionModel(list.get(), this));
    }
    const int unread = chat->unread();
    chat->setUnread(0);
    lowerGlobalUnreadCounter(unread);
    if (!setMessagesForChat(aChatDBID, aMessages))
        return;
    QJSEngine::setObjectOwnership(chat.get(), QJSEngine::CppOwnership);
    emit mainWindowChatContactChanged(chat.get());
    const bool readOwed = readOnOpen.remove(aChatDBID);
    if (countOf(aMessages) > 0) {
        emit loadMessagesDateTimeFromDB(aChatDBID);
        if (unread > 0 || readOwed)
            cumulativeReadMessagesInChat(aChatDBID, aMessages);
    }
}

bool ModelManager::setMessagesForChat(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    spdlog::debug("ModelManager::setMessagesForChat");
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::error("ModelManager::setMessagesForChat - MessageList not found for chat {}", aChatDBID);
        return false;
    }
    QList<MessagePtr> page = messagesOfPage(aChatDBID, aMessages);
    // Messages that arrived while the page was read sit above every row the page holds, and are
    // not older than its newest: they stay, above the page.
    QSet<QString> pageTags;
    for (const MessagePtr& message : std::as_const(page))
        pageTags.insert(message->tag());
    const MessagePtr pageNewest = page.isEmpty() ? MessagePtr() : page.last();
    QList<MessagePtr> arrivals;
    for (int row = 0; row < list->rowCount(); ++row) {
        MessagePtr message = list->getMessageAt(row);
        if (!message || pageTags.contains(message->tag()))
            break;
        if (pageNewest && isMessageOlderThan(message, pageNewest))
            break;
        arrivals.prepend(message);
    }
    page += arrivals;
    list->setMessages(page);
    syncAudioState(list);
    for (auto it = uploadProgress.cbegin(); it != uploadProgress.cend(); ++it) {
        if (list->indexOfTag(it.key()) >= 0)
            list->updateMultipleFlagsByTag(it.key(), {{MessageList::FileStateRole, FileStateUploading},
                                                      {MessageList::TransferProgressRole, it.value()}});
    }
    return true;
}

void ModelManager::syncAudioState(std::shared_ptr<MessageList> aList)
{
    if (!audioPlaybackController || !aList)
        return;
    for (const auto& message : aList->messages()) {
        if (!message || message->kind() != 3)
            continue;
        const QString tag = message->tag();
        const int position = audioPlaybackController->position(tag);
        if (position >= 0)
            message->setAudioPosition(position);
        const int duration = audioPlaybackController->duration(tag);
        if (duration >= 0)
            message->setAudioDuration(duration);
        message->setAudioIsPlaying(audioPlaybackController->isPlaying(tag));
    }
}

void ModelManager::showOwnMessage(int aChatDBID, const std::shared_ptr<MessageList>& aList,
                                  const MessagePtr& aItem)
{
    if (aList->hasNewerMessages()) {
        // Older pages then follow by offset from the newest message, as for a chat just opened;
        // the message is stored before that page is read.
        aList->clearMessages();
        aList->addMessage(aItem);
        pendingPageOffsets.remove(aChatDBID);
        onMessagesNeedsUpdate(aChatDBID);
        return;
    }
    aList->addMessage(aItem);
}

void ModelManager::onMessagesNeedsUpdate(int aChatDBID)
{
    auto list = messageListForChat(aChatDBID);
    if (!list)
        return;
    if (list->windowed()) {
        // The page before the oldest row, by its sequence number (the oldest row comes with it, to
        // tell a page still fitting the rows from a stale one).
        const MessagePtr oldest = list->getMessageAt(list->rowCount() - 1);
        if (oldest)
            emit loadMessagesAroundSNFromDB(aChatDBID, oldest->sn(), 1, PageSize);
        return;
    }
    const int offset = list->rowCount();
    pendingPageOffsets[aChatDBID].append(offset);
    emit loadMessagesFromDB(aChatDBID, PageSize, offset);
}

void ModelManager::onMessagesLoadedFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    spdlog::debug("ModelManager::onMessagesLoadedFromDB {}", countOf(aMessages));
    // The worker answers page requests in order: this answer is the oldest request still open.
    // A page asked for at another row count (the chat was reopened or grew since) would put
    // rows in the wrong place, so it is dropped.
    int requestedOffset = -1;
    auto offsets = pendingPageOffsets.find(aChatDBID);
    if (offsets != pendingPageOffsets.end() && !offsets->isEmpty()) {
        requestedOffset = offsets->takeFirst();
        if (offsets->isEmpty())
            pendingPageOffsets.erase(offsets);
    }
    if (!aMessages)
        return;
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::warn("ModelManager::onMessagesLoadedFromDB - MessageList not found for chat {}", aChatDBID);
        return;
    }
    if (list->windowed()) {
        spdlog::debug("ModelManager::onMessagesLoadedFromDB - Chat {} shows a window now, page dropped",
                      aChatDBID);
        return;
    }
    if (requestedOffset != list->rowCount()) {
        spdlog::debug(
            "ModelManager::onMessagesLoadedFromDB - Stale page for chat {} (offset {}, rows {}), dropped",
            aChatDBID, requestedOffset, list->rowCount());
        // A list still waiting for its page (its rows grew meanwhile) asks again from where its
        // rows now end, unless a newer request is already under way.
        if (list->fetchRequested() && !list->extraMessagesPending() &&
            !pendingPageOffsets.contains(aChatDBID))
            onMessagesNeedsUpdate(aChatDBID);
        return;
    }
    list->setExtraMessages(messagesOfPage(aChatDBID, aMessages));
}

void ModelManager::onMessagesInRangeLoadedFromDB(int aChatDBID, int aSN,
                                                 std::shared_ptr<TObjectList<TObject*>> aMessages,
                                                 bool aHighlight)
{
    spdlog::debug("ModelManager::onMessagesInRangeLoadedFromDB");
    if (!aMessages) {
        qWarning("ModelManager::onMessagesInRangeLoadedFromDB - List of messages is nullptr");
        return;
    }
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::error("ModelManager::onMessagesInRangeLoadedFromDB - MessageList not found for chat {}",
                      aChatDBID);
        return;
    }
    // The window read around the message: from it a page of newer ones, and the range of older
    // ones. It extends the rows where it meets them (older ones below the oldest row when it holds
    // that row, newer ones above row 0 while the rows do not reach the newest message); a window
    // apart from them replaces them.
    const QList<MessagePtr> window = messagesOfPage(aChatDBID, aMessages);
    const auto holds = [&window](const MessagePtr& aRow) {
        return aRow && std::any_of(window.cbegin(), window.cend(),
                                   [&](const MessagePtr& message) { return message->tag() == aRow->tag(); });
    };
    const bool meetsRows = std::any_of(window.cbegin(), window.cend(), [&](const MessagePtr& message) {
        return list->indexOfTag(message->tag()) >= 0;
    });
    if (meetsRows) {
        if (holds(list->getMessageAt(list->rowCount() - 1)) && updateNewMessagesForChat(aChatDBID, aMessages))
            spdlog::debug("ModelManager::onMessagesInRangeLoadedFromDB - Older messages added for chat {}",
                          aChatDBID);
        if (list->hasNewerMessages() && list->appendNewerMessages(window))
            syncAudioState(list);
    } else if (!window.isEmpty()) {
        int newer = 0;
        for (const MessagePtr& message : window)
            newer += message->sn() >= aSN ? 1 : 0;
        list->showWindow(window, newer >= kJumpNewerMessages);
        syncAudioState(list);
    }
    const int row = list->indexOfSN(aSN);
    if (row == -1) {
        spdlog::debug("ModelManager::onMessagesInRangeLoadedFromDB - Missing message with given SN");
        return;
    }
    onMessagesNeedsUpdate(aChatDBID);
    emit findMessage(aChatDBID, row, aHighlight);
}

void ModelManager::showNewestMessages(int aChatDBID)
{
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::warn("ModelManager::showNewestMessages - No MessageList found for chat {}", aChatDBID);
        return;
    }
    if (!list->windowed() && !list->hasNewerMessages())
        return;
    // The window's rows go; the newest page comes in as the first page of a chat just opened, and
    // page answers still under way are for the rows that went.
    list->clearMessages();
    pendingPageOffsets.remove(aChatDBID);
    list->fetchMore(QModelIndex());
}

void ModelManager::onMessagesNeedNewer(int aChatDBID)
{
    auto list = messageListForChat(aChatDBID);
    if (!list || !list->hasNewerMessages() || list->rowCount() == 0)
        return;
    // Row 0 comes with the page, to tell a page still fitting the rows from a stale one.
    emit loadMessagesAroundSNFromDB(aChatDBID, list->getMessageAt(0)->sn(), PageSize + 1, 0);
}

void ModelManager::onMessagesAroundSNLoadedFromDB(int aChatDBID, int aSN, int aNewer, int aOlder,
                                                  std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    auto list = messageListForChat(aChatDBID);
    if (!list || !list->windowed() || list->rowCount() == 0)
        return;
    const bool newerPage = aOlder == 0;
    if (newerPage) {
        const MessagePtr newest = list->getMessageAt(0);
        if (!aMessages || !newest || newest->sn() != aSN) {
            // Failed, or read for a row 0 that has changed since: the view asks again.
            list->appendNewerMessages({});
            return;
        }
        const QList<MessagePtr> page = messagesOfPage(aChatDBID, aMessages);
        if (list->appendNewerMessages(page))
            syncAudioState(list);
        // Fewer than asked for: the page reached the newest message, and later ones are shown as
        // they arrive.
        if (countOf(aMessages) < aNewer)
            list->setHasNewerMessages(false);
        return;
    }
    if (!aMessages)
        return;
    const MessagePtr oldest = list->getMessageAt(list->rowCount() - 1);
    if (!oldest || oldest->sn() != aSN) {
        spdlog::debug("ModelManager::onMessagesAroundSNLoadedFromDB - Stale page for chat {}, dropped",
                      aChatDBID);
        if (list->fetchRequested() && !list->extraMessagesPending())
            onMessagesNeedsUpdate(aChatDBID);
        return;
    }
    QList<MessagePtr> older = messagesOfPage(aChatDBID, aMessages);
    older.erase(std::remove_if(older.begin(), older.end(),
                               [&](const MessagePtr& message) { return message->sn() >= aSN; }),
                older.end());
    list->setExtraMessages(older);
}

bool ModelManager::updateNewMessagesForChat(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    spdlog::debug("ModelManager::updateNewMessagesForChat");
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::error("ModelManager::updateNewMessagesForChat - MessageList not found for chat {}",
                      aChatDBID);
        return false;
    }
    const bool added = list->prependMessages(messagesOfPage(aChatDBID, aMessages));
    if (added)
        syncAudioState(list);
    return added;
}

namespace {
// The date scroller's maps of one chat: each message's place from the newest, and the first
// message of each day.
struct SendTimeMaps
{
    QMap<int, MessagePosition> positions;
    QMap<QString, int> days;
};

SendTimeMaps sendTimeMapsOf(const std::shared_ptr<TObjectList<TObject*>>& aRecords)
{
    SendTimeMaps maps;
    const int count = countOf(aRecords);
    for (int i = 0; i < count; ++i) {
        auto* record = recordAt<TSQLite_Msg>(aRecords, i);
        if (!record)
            continue;
        const QString timeSend = QString::fromStdString(record->time_send);
        maps.positions.insert(record->sn, MessagePosition{count - 1 - i, timeSend});
        // Oldest first: each day keeps its earliest message.
        const QString day = timeSend.left(10);
        if (!maps.days.contains(day))
            maps.days.insert(day, record->sn);
    }
    return maps;
}
} // namespace

void ModelManager::onMessagesDateTimeLoadedFromDB(int aChatDBID,
                                                  std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    spdlog::debug("ModelManager::onMessagesDateTimeLoadedFromDB");
    // Every send time of the chat (100000 and more): the maps are made on the pool, so that an
    // opening never stalls the main thread on them; they replace the former ones whole.
    auto* watcher = new QFutureWatcher<SendTimeMaps>(this);
    connect(watcher, &QFutureWatcher<SendTimeMaps>::finished, this, [this, watcher, aChatDBID]() {
        watcher->deleteLater();
        SendTimeMaps fresh = watcher->result();
        auto& positions = messagePositions[aChatDBID];
        auto& days = firstMessageOfDay[aChatDBID];
        // Notices that came meanwhile numbered messages newer than those read: they stay.
        const int newestRead =
            fresh.positions.isEmpty() ? std::numeric_limits<int>::min() : fresh.positions.lastKey();
        for (auto it = positions.cend(); it != positions.cbegin();) {
            --it;
            if (it.key() <= newestRead)
                break;
            fresh.positions.insert(
                it.key(), MessagePosition{static_cast<int>(fresh.positions.size()), it.value().timeSend});
        }
        const QString lastDayRead = fresh.days.isEmpty() ? QString() : fresh.days.lastKey();
        for (auto it = days.cend(); it != days.cbegin();) {
            --it;
            if (it.key() <= lastDayRead)
                break;
            fresh.days.insert(it.key(), it.value());
        }
        // The former maps are let go on the pool: freeing 100000 entries takes a while too.
        heavyWorkPool.start([former = std::exchange(positions, std::move(fresh.positions)),
                             formerDays = std::exchange(days, std::move(fresh.days))]() {});
    });
    watcher->setFuture(QtConcurrent::run(&heavyWorkPool, [aMessages]() {
        ModelManager::nameHeavyWorkThread();
        return sendTimeMapsOf(aMessages);
    }));
}

void ModelManager::onDraftUpdated(int aChatDBID, std::string aDraft)
{
    if (contactChatList)
        contactChatList->setDraft(aChatDBID, QString::fromStdString(aDraft));
}

void ModelManager::sendUnsentMessages()
{
    emit loadUnsentMessagesFromDB();
}

void ModelManager::onUnsentMessagesLoadedFromDB(std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    spdlog::debug("ModelManager::onUnsentMessagesLoadedFromDB");
    const int count = countOf(aMessages);
    for (int i = 0; i < count; ++i) {
        if (auto* record = recordAt<TSQLite_Msg>(aMessages, i))
            emit sendMessage(std::make_shared<TSQLite_Msg>(*record));
    }
}

void ModelManager::onMessagesChanged(int aChatDBID)
{
    emit messagesChanged(aChatDBID);
}

void ModelManager::onMessagesUpdated(int aChatDBID)
{
    emit messagesUpdated(aChatDBID);
}

MessageList* ModelManager::messagesForChat(int aChatDBID) const
{
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::warn("ModelManager::messagesForChat - No MessageList found for chat {}", aChatDBID);
        return nullptr;
    }
    QJSEngine::setObjectOwnership(list.get(), QJSEngine::CppOwnership);
    return list.get();
}

CustomItemSelectionModel* ModelManager::messagesSelection(int aChatDBID) const
{
    CustomItemSelectionModel* selection = selectionModels.value(aChatDBID);
    if (!selection) {
        spdlog::warn("ModelManager::messagesSelection - No selection model found for chat {}", aChatDBID);
        return nullptr;
    }
    QJSEngine::setObjectOwnership(selection, QJSEngine::CppOwnership);
    return selection;
}
