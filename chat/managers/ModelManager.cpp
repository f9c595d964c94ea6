// The model manager's structure: the singleton, construction with its connections to the
// database worker, the reset between sign-ins, the heavy-work pool and the small operations of
// the views and the shell.
#include "managers/ModelManager.h"

#include "managers/DBManager.h"
#include "managers/FileRevealer.h"

#include "models/ModelConverter.h"
#include "models/ZevUtility.h"

#include "storage/ExternalDatabase.h"
#include "storage/ReadBadgeRepository.h"
#include "storage/SessionsRepository.h"
#include "storage/TSQLite_Record.h"
#include "storage/WebMetadataFetcherInterface.h"
#include "storage/WebPreviewRepository.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <atomic>

namespace {

// The function-local static is built on first use, under the language's own guard for statics, so
// the mutex is ready however early init or getInstance is called.
QMutex& instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

// Written by init and read by getInstance, both with instanceMutex held. The mutex covers the
// pointer alone; the object behind it relies on being used from its own thread.
ModelManager* gInstance = nullptr;

// Pool threads may reach the counter at the same moment, so it is atomic. The flag below is per
// thread: a pool thread that expires and is replaced by a new one gets a new number, so numbers
// can exceed the pool's thread limit.
std::atomic<int> gHeavyWorkThreadCounter{0};
thread_local bool tHeavyWorkThreadNamed = false;

} // namespace

void ModelManager::init(DBManager* aDBManager, ChatWindowManagerInterface* aChatWindowManager)
{
    // The mutex stays locked while the constructor runs: nothing it calls may ask for the
    // instance.
    QMutexLocker locker(&instanceMutex());
    // The mutex is not recursive: a getInstance call from inside the constructor, on this same
    // thread, would wait for itself forever.
    if (!gInstance)
        gInstance = new ModelManager(aDBManager, aChatWindowManager);
}

// Before init has run this logs an error and returns null, so callers must either come after init
// or test the result.
ModelManager* ModelManager::getInstance()
{
    QMutexLocker locker(&instanceMutex());
    if (!gInstance)
        spdlog::error("ModelManager::getInstance Intance not ready!!");
    return gInstance;
}

int ModelManager::heavyWorkThreadLimit(int aIdealThreadCount)
{
    // With 12 logical processors the limit is 6. With 3 the integer division gives 1, which the
    // line below raises to 2. A count of 0 or less takes the fallback of 2.
    const int half = aIdealThreadCount > 0 ? aIdealThreadCount / 2 : 2;
    return std::max(half, 2);
}

void ModelManager::nameHeavyWorkThread()
{
    if (tHeavyWorkThreadNamed)
        return;
    QThread* thread = QThread::currentThread();
    if (!thread)
        return;
    // The pre-increment hands out its value atomically, so the first thread is number 1 and two
    // threads never share a number.
    thread->setObjectName(QStringLiteral("ModelManagerHeavyWork-%1").arg(++gHeavyWorkThreadCounter));
    tHeavyWorkThreadNamed = true;
}

ModelManager::ModelManager(DBManager* aDBManager, ChatWindowManagerInterface* aChatWindowManager)
    : QObject(nullptr)
{
    // qFatal ends the process, so the rest of the class uses dbManager without testing it. The
    // window manager, by contrast, may be null and is tested before each use here.
    if (!aDBManager) {
        spdlog::error("ModelManager::ModelManager DBManager is nullptr!!!");
        qFatal("FATAL: Cannot start the app without a DB manager");
    }
    // Queued signals copy their arguments through the metatype system, so the record and
    // identifier types are registered before the connections that carry them are made.
    registerDBManagerTypes();
    qRegisterMetaType<UploadIdentifier>();
    qRegisterMetaType<DownloadIdentifier>();
    qRegisterMetaType<std::shared_ptr<ContactChat>>();
    qRegisterMetaType<std::shared_ptr<TMessageKELD_CHAT>>();

    dbManager = aDBManager;
    chatWindowManager = aChatWindowManager;

    // Requests, delivered queued on the database thread in the order emitted.
    connect(this, &ModelManager::loadChatFromDB, dbManager, &DBManager::onLoadChatFromDB);
    // No connection type is given, so Qt chooses at each emit by comparing threads. These calls
    // are queued because the worker lives on another thread; with a worker on this thread they
    // would run directly, inside the emit.
    connect(this, &ModelManager::loadMessagesFromDB, dbManager, &DBManager::onLoadMessagesFromDB);
    connect(this, &ModelManager::updateMessageStatusInDB, dbManager, &DBManager::onUpdateMessageStatusInDB);
    connect(this, &ModelManager::updateFileMessageInDB, dbManager, &DBManager::onUpdateFileMessageInDB);
    connect(this, &ModelManager::markMessageAsReadInDB, dbManager, &DBManager::onMarkMessageAsReadInDB);
    connect(this, &ModelManager::markMessageAsDownloadedInDB, dbManager,
            &DBManager::onMarkMessageAsDownloadedInDB);
    connect(this, &ModelManager::clearChatInDB, dbManager, &DBManager::onClearChat);
    connect(this, &ModelManager::saveDraftInDB, dbManager, &DBManager::onSaveDraft);
    connect(this, &ModelManager::loadUnsentMessagesFromDB, dbManager, &DBManager::onLoadUnsentMessagesFromDB);
    connect(this, &ModelManager::updateContactsFlagInDB, dbManager, &DBManager::onUpdateContactsFlagInDB);
    connect(this, &ModelManager::insertCallInDB, dbManager, &DBManager::onInsertCallInDB);
    connect(this, &ModelManager::insertContactsInDB, dbManager, &DBManager::onInsertContactsInDB);
    connect(this, &ModelManager::insertMessageInDB, dbManager, &DBManager::onInsertMessageInDB);
    connect(this, &ModelManager::deleteMessagesFromDB, dbManager, &DBManager::onDeleteMessagesFromDB);
    connect(this, &ModelManager::findMessagesWithKeywordsInDB, dbManager,
            &DBManager::onFindMessagesWithKeywordsInDB);
    connect(this, &ModelManager::loadMessagesInRangeFromDB, dbManager,
            &DBManager::onLoadMessagesInRangeFromDB);
    connect(this, &ModelManager::loadMessagesAroundSNFromDB, dbManager,
            &DBManager::onLoadMessagesAroundSNFromDB);
    connect(this, &ModelManager::loadMessagesDateTimeFromDB, dbManager,
            &DBManager::onLoadMessagesDateTimeFromDB);
    connect(this, &ModelManager::markContactsAsMutedInDB, dbManager, &DBManager::onMarkContactsAsMutedInDB);
    connect(this, &ModelManager::loadReplyMessageParentFromDB, dbManager,
            &DBManager::onLoadReplyMessageParent);
    connect(this, &ModelManager::editMessageInDB, dbManager, &DBManager::onEditMessageInDB);
    connect(this, &ModelManager::markMessageRemotelyDeletedInDB, dbManager,
            &DBManager::onMarkMessageAsRemotelyDeletedInDB);

    // Results, delivered queued on this thread.
    connect(dbManager, &DBManager::callsLoadedFromDB, this, &ModelManager::onCallsLoadedFromDB);
    connect(dbManager, &DBManager::chatsLoadedFromDB, this, &ModelManager::onChatsLoadedFromDB);
    connect(dbManager, &DBManager::contactsLoadedFromDB, this, &ModelManager::onContactsLoadedFromDB);
    connect(dbManager, &DBManager::chatLoadedFromDB, this, &ModelManager::onChatLoadedFromDB);
    connect(dbManager, &DBManager::messagesLoadedFromDB, this, &ModelManager::onMessagesLoadedFromDB);
    connect(dbManager, &DBManager::draftUpdated, this, &ModelManager::onDraftUpdated);
    connect(dbManager, &DBManager::unsentMessagesLoadedFromDB, this,
            &ModelManager::onUnsentMessagesLoadedFromDB);
    connect(dbManager, &DBManager::chatSearchResultsFromDB, this, &ModelManager::onChatSearchResultsFromDB);
    connect(dbManager, &DBManager::messagesInRangeLoadedFromDB, this,
            &ModelManager::onMessagesInRangeLoadedFromDB);
    connect(dbManager, &DBManager::messagesAroundSNLoadedFromDB, this,
            &ModelManager::onMessagesAroundSNLoadedFromDB);
    connect(dbManager, &DBManager::messagesDateTimeLoadedFromDB, this,
            &ModelManager::onMessagesDateTimeLoadedFromDB);
    connect(dbManager, &DBManager::replyMessageParentLoadedFromDB, this,
            &ModelManager::onReplyMessageParentLoadedFromDB);
    connect(dbManager, &DBManager::messageStatusUpdatedInDB, this, &ModelManager::onMessageStatusUpdatedInDB);
    connect(dbManager, &DBManager::messageMarkedAsReadInDB, this, &ModelManager::onMessageMarkedAsReadInDB);
    connect(dbManager, &DBManager::chatUnreadCountLoadedFromDB, this,
            &ModelManager::onChatUnreadCountLoadedFromDB);
    connect(dbManager, &DBManager::messageStoredInDB, this, &ModelManager::onMessageStoredInDB);
    connect(dbManager, &DBManager::messageEditedInDB, this, &ModelManager::onMessageEditedInDB);
    connect(dbManager, &DBManager::messageMarkedAsRemotelyDeletedInDB, this,
            &ModelManager::onMessageMarkedAsRemotelyDeletedInDB);
    // The old-password screen listens on this singleton.
    connect(dbManager, &DBManager::requireOldPassword, this, &ModelManager::requireOldPassword);

    // The cache database and its repositories.
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    // The first standard location is the writable one when Qt can determine it. With no location
    // at all, the cache database goes to the process's working directory.
    const QString dataDir = locations.isEmpty() ? QStringLiteral("./") : locations.first();
    // The three repositories below share this one database object, so it is made before them and
    // must outlive them; the destructor keeps that order.
    externalDatabase = new ExternalDatabase(dataDir, this);
    webPreviewRepository =
        new WebPreviewRepository(externalDatabase, ShellServices::makeWebMetadataFetcher(), this);
    readBadgeRepository = new ReadBadgeRepository(externalDatabase, this);
    sessionsRepository = new SessionsRepository(externalDatabase, this);

    heavyWorkPool.setObjectName(QStringLiteral("ModelManagerHeavyWorkPool"));
    heavyWorkPool.setMaxThreadCount(heavyWorkThreadLimit(QThread::idealThreadCount()));

    // The main window contact starts as an empty object, but clearData leaves a null pointer.
    // Readers must therefore accept both an empty contact and none.
    mainWindowChatContact = std::make_shared<Contact>();

    contactList = std::make_shared<ContactList>(-1, nullptr);
    contactProxyList = std::make_shared<ContactProxyList>(nullptr);
    serverSearchContactList = std::make_shared<ContactList>(-1, nullptr);
    // The proxy keeps a raw pointer to its source. The shared pointer in this class keeps the
    // source alive, so a list may be emptied but must not be swapped for a new one without setting
    // the source and the connections again.
    contactProxyList->setSourceModel(contactList.get());

    contactChatList = std::make_shared<ContactChatList>(nullptr);
    forwardContactChatList = std::make_shared<ContactChatList>(nullptr);

    chatProxyList = std::make_shared<ChatProxyList>(nullptr);
    chatProxyList->setSourceModel(contactChatList.get());
    chatProxyList->setDynamicSortFilter(true);
    chatProxyList->setFilterByText(true);

    forwardChatProxyList = std::make_shared<ForwardChatProxyList>(nullptr);
    forwardChatProxyList->setSourceModel(forwardContactChatList.get());
    forwardChatProxyList->setDynamicSortFilter(true);

    // Both source lists are still empty here, so this adds no targets and gives the proxy an empty
    // chat filter. Later rebuilds come through the connections made below.
    rebuildForwardContactChats();

    openCall = std::make_shared<Call>();
    callList = std::make_shared<CallList>(nullptr);
    callProxyList = std::make_shared<CallProxyList>(nullptr);
    callProxyList->setSourceModel(callList.get());

    connect(contactList.get(), &ContactList::contactsChanged, this, &ModelManager::onContactsChanged);
    connect(serverSearchContactList.get(), &ContactList::contactsChanged, this,
            &ModelManager::onServerSearchContactsChanged);
    connect(contactChatList.get(), &ContactChatList::contactChatsChanged, this,
            &ModelManager::onContactChatsChanged);
    // A contact or a chat added or removed on its own (a contact-list change from the server, a
    // first message of a new peer) changes the forward targets as a whole reload does.
    for (QAbstractItemModel* source : {static_cast<QAbstractItemModel*>(contactList.get()),
                                       static_cast<QAbstractItemModel*>(contactChatList.get())}) {
        // The slot takes no arguments, so Qt drops the row numbers: a single added row rebuilds
        // the whole target list. Code that adds or removes many rows should hold a
        // ForwardRebuildHold to get one rebuild.
        connect(source, &QAbstractItemModel::rowsInserted, this, &ModelManager::rebuildForwardContactChats);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &ModelManager::rebuildForwardContactChats);
    }
    connect(this, &ModelManager::globalUnreadCounterChanged, this, &ModelManager::setGlobalUnreadBadge);
    if (chatWindowManager)
        connect(this, &ModelManager::chatReadyForWindow, chatWindowManager,
                &ChatWindowManagerInterface::onChatReadyForWindow);
}

// The singleton lives until the process ends; other instances (tests) are deleted. The
// repositories stop their worker before the cache database they use goes away.
ModelManager::~ModelManager()
{
    // Deleted directly and not with deleteLater, since no event loop need run again after this
    // point to carry out a deferred deletion.
    for (CustomItemSelectionModel* selection : std::as_const(selectionModels))
        delete selection;
    selectionModels.clear();
    // These objects are also children of this one, and QObject would delete them later in its own
    // order. Deleting them here fixes the order, and a deleted child leaves its parent's list, so
    // nothing is deleted twice.
    delete sessionsRepository;
    delete readBadgeRepository;
    delete webPreviewRepository;
    delete externalDatabase;
}

// Asked for on each call and not kept in a member, so there is no stored owner for clearData to
// reset when another user signs in.
int ModelManager::ownerDBID() const
{
    return ShellServices::personalDBID();
}

Contact* ModelManager::ownerContact() const
{
    return ShellServices::currentUser();
}

QString ModelManager::ownerUsername() const
{
    return ShellServices::currentUsername();
}

// Null both when no chat is selected and when the selected chat has no list yet. The pointer is
// borrowed: messageLists owns the list, so it must not be kept across clearData.
MessageList* ModelManager::messages() const
{
    if (messagesChatDBID == -1)
        return nullptr;
    return messageListForChat(messagesChatDBID).get();
}

const Contact* ModelManager::getMainWindowChatContact() const
{
    Contact* contact = mainWindowChatContact.get();
    // The shared pointer owns the contact. Marking it as C++ property keeps the QML garbage
    // collector from deleting it, and this is repeated on each read because the contact object
    // changes with the chat.
    if (contact)
        QJSEngine::setObjectOwnership(contact, QJSEngine::CppOwnership);
    return contact;
}

// Empties the state of one sign-in while the models, proxies and connections stay in place for the
// next. Nothing is disconnected, so database answers already queued still arrive afterwards, and
// their slots must cope with finding no chat, list or timer.
void ModelManager::clearData()
{
    if (audioPlaybackController)
        audioPlaybackController->stop();
    if (chatWindowManager)
        chatWindowManager->closeAllChatWindows();

    // The contact and the chat number are reset before the signal, so a view that reads the
    // properties again in response finds no chat instead of the old one.
    mainWindowChatContact.reset();
    messagesChatDBID = -1;
    failedMessageTags.clear();
    emit mainWindowChatContactChanged(nullptr);

    // The lists are emptied, not replaced, because the proxies hold raw pointers to them and the
    // constructor's connections are bound to these objects.
    contactList->clearContacts();
    serverSearchContactList->clearContacts();
    contactChatList->clearContactChats();
    forwardContactChatList->clearContactChats();
    contactCache.clear();

    // Each list is emptied before the map lets go of it: a holder of another shared pointer to the
    // list then shows no rows of the user who signed out.
    for (const auto& list : std::as_const(messageLists))
        list->setMessages({});
    // Unlike in the destructor, the event loop goes on here, so deletion is deferred until control
    // returns to it and code further up the call stack can still finish with the object.
    for (CustomItemSelectionModel* selection : std::as_const(selectionModels))
        selection->deleteLater();
    selectionModels.clear();
    messageLists.clear();
    pendingPageOffsets.clear();

    // deleteLater leaves the timer alive until the event loop runs, so it is stopped first;
    // otherwise it could still fire for a chat that is gone.
    for (QTimer* timer : std::as_const(readDelayTimers)) {
        timer->stop();
        timer->deleteLater();
    }
    readDelayTimers.clear();

    {
        // The inner block limits the lock to the four search containers, so the mutex is free
        // again before the signals below run other code.
        QMutexLocker locker(&searchMutex);
        searchResults.clear();
        searchHitIndex.clear();
        pendingSearchTexts.clear();
        searchInProgress.clear();
    }
    messagePositions.clear();
    firstMessageOfDay.clear();
    pendingChatOpens.clear();
    readOnOpen.clear();
    groupMembers.clear();
    groupPotentialMembers.clear();

    dateCalendar.clear();
    calendarMonthPrefix.clear();
    emit dateCalendarChanged();

    callList->clearCalls();

    globalUnreadCounter = 0;
    emit globalUnreadCounterChanged(0);
    badgeCount = 0;
    // The signal above reaches setGlobalUnreadBadge, which does nothing when the remembered count
    // is already 0. This direct call writes 0 to the dock in that case too.
    if (auto* badge = ShellServices::dockBadge())
        badge->setBadgeCountImpl(0);

    // The call is a new object, unlike the lists, so views need the signal to drop their pointer
    // to the old one.
    openCall = std::make_shared<Call>();
    emit openCallChanged();

    contactsByDBID.clear();
    chatsByDBID.clear();
    contactOnlyChats.clear();
    pendingDownloads.clear();
    reservedFilePaths.clear();
    arrivalsAwaitingStore.clear();
    pendingUploads.clear();
    uploadProgress.clear();
}

// True as soon as the chat has a list in the map, even one without rows.
bool ModelManager::isChatLoaded(int aChatDBID) const
{
    return messageLists.contains(aChatDBID);
}

bool ModelManager::isMainWindowChat(int aChatDBID) const
{
    return mainWindowChatContact && mainWindowChatContact->DBID() == aChatDBID;
}

bool ModelManager::hasChatWindow(int aChatDBID) const
{
    return chatWindowManager && chatWindowManager->hasChatWindow(aChatDBID);
}

int ModelManager::mainWindowChatDBID() const
{
    return mainWindowChatContact ? mainWindowChatContact->DBID() : -1;
}

// For the main window's chat the state manager decides alone, and without one the chat counts as
// not visible. For other chats the answer is whether their own window is active, and false without
// a window manager.
bool ModelManager::isChatVisible(int aChatDBID) const
{
    if (mainWindowChatContact && mainWindowChatContact->DBID() == aChatDBID) {
        auto* state = ShellServices::stateManager();
        return state && state->isAppActiveAndChatViewVisible();
    }
    if (chatWindowManager)
        return chatWindowManager->isChatWindowActive(aChatDBID);
    return false;
}

void ModelManager::openCallInfo(int aReqID)
{
    openCall = callList->getCall(aReqID);
    if (openCall)
        emit openCallChanged();
}

// The owner's DBID is read at the moment of the call, so this belongs after the user is known. The
// repository is lent: it stays owned here and is deleted by the destructor.
void ModelManager::initSessionsManager()
{
    if (auto* sessions = ShellServices::sessionsManager())
        sessions->init(sessionsRepository, ownerDBID());
}

void ModelManager::openFile(QString aFilePath)
{
    // Only an existing local file is handed to the desktop: a bare name would otherwise be read
    // as a web address, and a remote URL would be opened from a message's text.
    const QString trimmed = aFilePath.trimmed();
    QString localPath;
    const QUrl url(trimmed);
    if (url.isValid() && url.isLocalFile())
        localPath = url.toLocalFile();
    else if (QDir::isAbsolutePath(trimmed))
        localPath = trimmed;
    const QFileInfo info(localPath);
    // isFile also turns away directories, which do exist; for a symbolic link it judges the
    // target.
    if (localPath.isEmpty() || !info.exists() || !info.isFile()) {
        spdlog::warn("ModelManager::openFile - Not an existing local file, not opened: {}",
                     trimmed.toStdString());
        return;
    }
    // The sender chose the name and the content of a received file: one that would run (a
    // program, a script, a desktop entry, an installer), judged by its content, is shown in its
    // folder instead of being handed to the desktop's handler.
    if (FileRevealer::isRunnable(info.absoluteFilePath())) {
        spdlog::info("ModelManager::openFile - A runnable file is shown in its folder, not opened");
        FileRevealer::reveal(info.absoluteFilePath());
        return;
    }
    // fromLocalFile encodes the path, so a # or % in a file name stays part of the name and is not
    // read as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void ModelManager::onContactsChanged()
{
    // Rebuilt before the signal goes out, so listeners that read the forward targets find them up
    // to date, except while a ForwardRebuildHold postpones the rebuild.
    rebuildForwardContactChats();
    emit contactsChanged();
}

void ModelManager::onContactChatsChanged()
{
    rebuildForwardContactChats();
    emit contactChatsChanged();
}

void ModelManager::onDelayedContactSearchReq()
{
    auto* state = ShellServices::stateManager();
    // The text is read from the member now, so the request carries the latest text stored. While
    // the engine is not connected the request is dropped, and nothing here repeats it.
    if (state && state->isEngineConnected())
        state->sendSearchReqMessage(contactSearchText, 100, -1);
}

void ModelManager::setGlobalUnreadBadge(int aCount)
{
    // Repeated totals do not reach the dock. badgeCount starts at 0, so a first total of 0 is
    // skipped as well.
    if (aCount == badgeCount)
        return;
    badgeCount = aCount;
    if (auto* badge = ShellServices::dockBadge())
        badge->setBadgeCountImpl(aCount);
}

std::shared_ptr<MessageList> ModelManager::messageListForChat(int aChatDBID) const
{
    // value returns a null pointer for an unknown chat and adds no entry, which matters because
    // isChatLoaded tests for the presence of one.
    return messageLists.value(aChatDBID);
}

std::shared_ptr<MessageList> ModelManager::listShowingTag(int aPreferredChat, const QString& aTag) const
{
    if (auto preferred = messageListForChat(aPreferredChat); preferred && preferred->getMessageByTag(aTag))
        return preferred;
    // A QHash has no defined order, so if several lists show the tag, which one is returned is not
    // predictable. Pass the preferred chat when the choice matters.
    for (auto it = messageLists.cbegin(); it != messageLists.cend(); ++it) {
        if (it.value() && it.value()->getMessageByTag(aTag))
            return it.value();
    }
    return {};
}

void ModelManager::sortMessagesByAge(QList<std::shared_ptr<Message>>& aMessages)
{
    // The stable sort leaves messages that compare as equally old in the order they came in.
    // isMessageOlderThan must be a strict comparison, false for two equal messages, or the result
    // is undefined.
    std::stable_sort(aMessages.begin(), aMessages.end(), &ModelManager::isMessageOlderThan);
}

std::shared_ptr<Contact> ModelManager::getPossibleContactWithDBID(int aDBID)
{
    // 0, -1 and the owner's own DBID yield null at once, without costing a database read.
    if (aDBID == 0 || aDBID == -1 || aDBID == ownerDBID())
        return {};
    // The sources are tried from the live objects to the cache to the database, so a cached copy
    // never hides the object that the contact or chat list works with.
    if (auto contact = contactsByDBID.value(aDBID))
        return contact;
    // A contact's own search entry stands for no record: the contact is looked up as without it.
    if (auto chat = chatsByDBID.value(aDBID); chat && !isContactOnlyChat(aDBID))
        return chat;
    if (auto cached = contactCache.value(aDBID))
        return cached;

    std::shared_ptr<TSQLite_Contact> record;
    // An entry holding a null record is an answer too: the page read has already looked for this
    // DBID in vain. It ends in the null return below without a second read.
    if (pageLookups && pageLookups->contacts.contains(aDBID)) {
        record = pageLookups->contacts.value(aDBID);
    } else {
        // A blocking queued call to the thread it is made from would wait for itself forever, so
        // the database thread is refused before the invocation.
        if (QThread::currentThread() == dbManager->thread()) {
            spdlog::error("ModelManager::getPossibleContactWithDBID - Cannot proceed!");
            return {};
        }
        // The caller stands still until the worker has answered. The invocation queues behind
        // requests this thread has already emitted, so the read sees what those have written.
        QMetaObject::invokeMethod(
            dbManager, [this, aDBID]() { return dbManager->loadContactFromDB(aDBID); },
            Qt::BlockingQueuedConnection, &record);
    }
    // A miss is not cached, so asking again for an unknown DBID outside a page reads the database
    // each time.
    if (!record) {
        spdlog::debug("ModelManager::getPossibleContactWithDBID - Cannot retrieve the contact from DB!");
        return {};
    }
    // The cached object itself is returned, so that a change made through the result is the
    // one every later look-up sees.
    auto contact = ModelConverter::sqliteContactToContact(record);
    if (contact)
        contactCache.insert(aDBID, contact);
    return contact;
}

// Holds may be nested, since they are counted. The object keeps a reference to the manager, so it
// must end before the manager does.
ModelManager::ForwardRebuildHold::ForwardRebuildHold(ModelManager& aModels) : mModels(aModels)
{
    ++mModels.forwardRebuildHolds;
}

ModelManager::ForwardRebuildHold::~ForwardRebuildHold()
{
    // The count is lowered before the rebuild, which would otherwise find a hold and postpone
    // itself again. With two nested holds and 1000 added rows, the inner end changes nothing and
    // the outer end rebuilds once; if no row changed, no rebuild happens.
    if (--mModels.forwardRebuildHolds == 0 && mModels.forwardRebuildPending)
        mModels.rebuildForwardContactChats();
}

// Rebuilds the list from nothing: real chats first, then contacts without one. With chats 5 and 7
// and contacts 7 and 9, the targets are 5, 7 and 9, and the chat filter receives 5 and 7.
void ModelManager::rebuildForwardContactChats()
{
    if (forwardRebuildHolds > 0) {
        forwardRebuildPending = true;
        return;
    }
    forwardRebuildPending = false;
    if (!forwardContactChatList || !contactChatList || !contactList || !forwardChatProxyList)
        return;
    forwardContactChatList->clearContactChats();

    QSet<int> seen;
    QSet<int> chatDBIDs;
    QList<std::shared_ptr<ContactChat>> targets;
    for (int row = 0; row < contactChatList->rowCount(); ++row) {
        const int dbid = contactChatList->data(contactChatList->index(row), ContactList::DBIDRole).toInt();
        auto chat = contactChatList->getContactChat(dbid);
        // A contact's own search entry is no chat: the contact comes with the contacts below.
        if (!chat || seen.contains(chat->DBID()) || isContactOnlyChat(chat->DBID()))
            continue;
        seen.insert(chat->DBID());
        chatDBIDs.insert(chat->DBID());
        targets.append(chat);
    }
    for (int row = 0; row < contactList->rowCount(); ++row) {
        const int dbid = contactList->data(contactList->index(row), ContactList::DBIDRole).toInt();
        auto contact = contactList->getContact(dbid);
        if (!contact || seen.contains(contact->DBID()))
            continue;
        seen.insert(contact->DBID());
        // A contact without a real chat is wrapped in a new ContactChat that goes into the forward
        // list alone. Its DBID stays out of chatDBIDs, which is how the proxy can tell it from a
        // chat.
        targets.append(std::make_shared<ContactChat>(contact));
    }
    // The targets are added in one call, so the model need not be extended contact by contact.
    if (!targets.isEmpty())
        forwardContactChatList->addContactChats(targets);
    forwardChatProxyList->setChatFilter(chatDBIDs);
}
