/*
 * Serves one chat's messages to the view newest first: row 0 is the newest and the last row the
 * oldest, while pages come in oldest first and are reversed. Each row's message carries a stable
 * number, and that number minus mFrontNumber is its row, so a message or a tag leads to its row
 * without a search. Older pages are loaded one ahead through needsUpdate, setExtraMessages and
 * fetchMore; a window into older history grows towards the present through fetchNewer and
 * appendNewerMessages. Changes reported by the messages are collected as role bits and announced
 * together from a zero timer, whereas updateMultipleFlags announces its batch at once.
 */
#include "models/MessageList.h"

#include "storage/WebPreviewRepository.h"

#include <QJSEngine>
#include <QTimer>

#include <algorithm>

#include <spdlog/spdlog.h>

MessageList::MessageList(int aChatDBID, QObject* aParent, WebPreviewRepository* aWebPreviewRepository)
    : QAbstractListModel(aParent), mChatDBID(aChatDBID), mWebPreviewRepository(aWebPreviewRepository),
      mFlushTimer(new QTimer(this))
{
    // Without a repository the list still works; previews then come in through direct calls alone.
    if (mWebPreviewRepository) {
        connect(mWebPreviewRepository, &WebPreviewRepository::webPreviewResult, this,
                &MessageList::updateWebPreview, Qt::UniqueConnection);
    }
    // With interval 0 the timer fires once control is back in the event loop, so several changes
    // made in one go end in a single dataChanged per row.
    mFlushTimer->setSingleShot(true);
    mFlushTimer->setInterval(0);
    connect(mFlushTimer, &QTimer::timeout, this, &MessageList::flushPendingDataChanged);
}

MessageList::~MessageList()
{
    // The messages are shared and may outlive the list. Without this they would keep an observer
    // pointer to a destroyed object and call it at their next change.
    for (const MessagePtr& message : mRows)
        detachMessage(message.get());
}

int MessageList::rowCount(const QModelIndex& aParent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return aParent.isValid() ? 0 : static_cast<int>(mRows.size());
}

QHash<int, QByteArray> MessageList::roleNames() const
{
    // Built once and shared by all lists. The delegates bind by these strings, so a changed name
    // breaks them at run time and not at compile time.
    static const QHash<int, QByteArray> names{
        {MessageObjectRole, "messageObject"},
        {MsgRole, "msg"},
        {MsgConvertedRole, "msgConverted"},
        {SnRole, "sn"},
        {KindRole, "kind"},
        {SrcRole, "src"},
        {RoleRole, "role"},
        {PeerRole, "peer"},
        {TimeRole, "time"},
        {DateRole, "date"},
        {TagRole, "tag"},
        {FlagRole, "flag"},
        {IsEditedRole, "isEdited"},
        {IsDeletedRole, "isDeleted"},
        {IsGroupRole, "is_group"},
        {UsernameRole, "username"},
        {AvatarColorRole, "avatarColor"},
        {AvatarUIDRole, "avatarUID"},
        {FileNameRole, "fileName"},
        {FileSizeRole, "fileSize"},
        {FilePathRole, "filePath"},
        {FilePathUrlRole, "filePathUrl"},
        {FileThumbRole, "fileThumb"},
        {FileThumbExistsRole, "fileThumbExists"},
        {FileStateRole, "fileState"},
        {FileDateRole, "fileDate"},
        {TransferProgressRole, "transferProgress"},
        {OutgoingRole, "outgoing"},
        {ParentSnRole, "parent_sn"},
        {ParentMsgRole, "parent_msg"},
        {ParentPathRole, "parent_path"},
        {ParentUserRole, "parent_user"},
        {ParentKindRole, "parent_kind"},
        {VcfNameRole, "vcfName"},
        {VcfNumberRole, "vcfNumber"},
        {VcfImageRole, "vcfImage"},
        {DurationRole, "duration"},
        {PositionRole, "position"},
        {AudioStateRole, "audioState"},
        {WaveformRole, "waveform"},
        {LatitudeRole, "latitude"},
        {LongitudeRole, "longitude"},
        {TitleWebPreviewRole, "titleWebPreview"},
        {DescriptionWebPreviewRole, "descriptionWebPreview"},
        {ImageUrlWebPreviewRole, "imageUrlWebPreview"},
        {LinkWebPreviewRole, "linkWebPreview"},
        {ContentLoadingRole, "contentLoading"},
        {FailedRole, "failed"},
        {SeparatorRole, "separator"},
        {PreviousMessageIsMineRole, "previousMessageIsMine"},
        {ShowGroupInfoRole, "showGroupInfo"},
    };
    return names;
}

QVariant MessageList::data(const QModelIndex& aIndex, int aRole) const
{
    if (!aIndex.isValid() || aIndex.parent().isValid() || aIndex.column() != 0 || !validRow(aIndex.row()))
        return QVariant();
    const Message* m = mRows[static_cast<size_t>(aIndex.row())].get();
    switch (aRole) {
    case MessageObjectRole:
        // The view must never take the item over: the list and the model manager share it.
        QJSEngine::setObjectOwnership(const_cast<Message*>(m), QJSEngine::CppOwnership);
        return QVariant::fromValue(const_cast<Message*>(m));
    case MsgRole:
        return m->msg();
    case MsgConvertedRole:
        return m->msgConverted();
    case SnRole:
        return m->sn();
    case KindRole:
        return m->kind();
    case SrcRole:
        return m->src();
    case RoleRole:
        return m->role();
    case PeerRole:
        return m->peer();
    case TimeRole:
        return m->time();
    case DateRole:
        return m->date();
    case TagRole:
        return m->tag();
    case FlagRole:
        return m->flag();
    case IsEditedRole:
        return m->isEdited();
    case IsDeletedRole:
        return m->isDeleted();
    case IsGroupRole:
        return m->isGroup();
    case UsernameRole:
        return m->username();
    case AvatarColorRole:
        return m->avatarColor();
    case AvatarUIDRole:
        return m->avatarUID();
    case FileNameRole:
        return m->fileName();
    case FileSizeRole:
        return m->fileSize();
    case FilePathRole:
        return m->filePath();
    case FilePathUrlRole:
        return m->filePathUrl();
    case FileThumbRole:
        return m->fileThumb();
    case FileThumbExistsRole:
        return m->fileThumbExists();
    case FileStateRole:
        return m->fileState();
    case FileDateRole:
        return m->fileDate();
    case TransferProgressRole:
        return m->transferProgress();
    case OutgoingRole:
        return m->outgoing();
    case ParentSnRole:
        return m->parentSn();
    case ParentMsgRole:
        return m->parentMsg();
    case ParentPathRole:
        return m->parentPath();
    case ParentUserRole:
        return m->parentUser();
    case ParentKindRole:
        return m->parentKind();
    case VcfNameRole:
        return m->vcfName();
    case VcfNumberRole:
        return m->vcfNumber();
    case VcfImageRole:
        return m->vcfImage();
    case DurationRole:
        return m->audioDuration();
    case PositionRole:
        return m->audioPosition();
    case AudioStateRole:
        return m->audioIsPlaying();
    case WaveformRole:
        return m->waveformVariant();
    case LatitudeRole:
        return m->latitude();
    case LongitudeRole:
        return m->longitude();
    case TitleWebPreviewRole:
        return m->titleWebPreview();
    case DescriptionWebPreviewRole:
        return m->descriptionWebPreview();
    case ImageUrlWebPreviewRole:
        return m->imageUrlWebPreview();
    case LinkWebPreviewRole:
        return m->linkWebPreview();
    case ContentLoadingRole:
        return m->contentLoading();
    case FailedRole:
        return m->failed();
    // The last three roles are not stored in the message but computed from the row and its older
    // neighbour, row + 1. Whatever changes that neighbour must call olderNeighbourChanged.
    case SeparatorRole:
        return getSeparator(aIndex.row());
    case PreviousMessageIsMineRole:
        return previousMessageIsMine(aIndex.row());
    case ShowGroupInfoRole:
        return showGroupInfo(aIndex.row());
    default:
        return QVariant();
    }
}

// Rows, numbers and the tag index.

void MessageList::attachRow(int aRow)
{
    // Ties the message to this list under the number mFrontNumber + row; with a front of -2, row 3
    // gets number 1. The row must already be in its place and mFrontNumber up to date.
    mRows[static_cast<size_t>(aRow)]->setObserver(this, mFrontNumber + aRow);
}

void MessageList::detachMessage(Message* aMessage)
{
    // A message that has meanwhile been attached to another list keeps that registration.
    if (aMessage->observer() == this)
        aMessage->setObserver(nullptr, 0);
}

int MessageList::rowOfMessage(const Message* aMessage) const
{
    // The observer test comes first because a number means something just within the list that
    // gave it.
    if (!aMessage || aMessage->observer() != static_cast<const MessageObserver*>(this))
        return -1;
    const int row = rowOfNumber(aMessage->observerNumber());
    // The number gives a candidate row, and comparing the pointer confirms it. A message that sits
    // elsewhere, or nowhere, gives -1.
    return validRow(row) && mRows[static_cast<size_t>(row)].get() == aMessage ? row : -1;
}

void MessageList::indexRow(int aRow)
{
    Message* message = mRows[static_cast<size_t>(aRow)].get();
    // For two rows with the same tag the one indexed last holds the entry, since insert replaces
    // the value.
    mTagIndex.insert(message->tag(), message);
}

void MessageList::unindexRow(int aRow)
{
    Message* message = mRows[static_cast<size_t>(aRow)].get();
    const auto it = mTagIndex.find(message->tag());
    // Another row may carry the same tag and hold the entry; it stays.
    if (it != mTagIndex.end() && it.value() == message)
        mTagIndex.erase(it);
}

// Brings the tag index up to date. mUnindexedTail counts the rows at the end that were appended
// without indexing: with 50 rows and a tail of 20, rows 30 to 49 are added. It must run before
// mTagIndex is read directly and before rows are inserted or removed elsewhere than at the end,
// because the count describes the tail of the present order.
void MessageList::ensureIndexed() const
{
    if (mUnindexedTail == 0)
        return;
    const int count = static_cast<int>(mRows.size());
    for (int row = count - mUnindexedTail; row < count; ++row) {
        Message* message = mRows[static_cast<size_t>(row)].get();
        mTagIndex.insert(message->tag(), message);
    }
    mUnindexedTail = 0;
}

// An empty range such as 0 to -1 does nothing, which placeAt and the removal rely on at the ends
// of the list.
void MessageList::renumber(int aFirstRow, int aLastRow, qint64 aShift)
{
    // Rows aFirstRow..aLastRow keep their place among themselves; their numbers move by aShift.
    for (int row = aFirstRow; row <= aLastRow; ++row) {
        Message* message = mRows[static_cast<size_t>(row)].get();
        message->setObserverNumber(message->observerNumber() + aShift);
    }
}

// Inserts one row and keeps "number = mFrontNumber + row" true by renumbering the shorter side.
// With numbers 0 to 4, inserting at row 1 moves row 0 to -1 and the front to -1, so the new
// message gets 0 and the rest stay. Inserting at row 4 instead moves the old row 4 from number 4
// to 5. At row 0 of a filled list nothing is renumbered. The caller announces the insertion with
// beginInsertRows and endInsertRows.
void MessageList::placeAt(int aRow, const MessagePtr& aMessage)
{
    ensureIndexed();
    const int count = static_cast<int>(mRows.size());
    if (aRow < count - aRow) {
        // Fewer rows above: they take the numbers below row 0's.
        renumber(0, aRow - 1, -1);
        --mFrontNumber;
    } else {
        renumber(aRow, count - 1, +1);
    }
    // The insertion follows the renumbering, which addresses the rows by their old positions;
    // indexing and attaching follow the insertion, since they read the new one.
    mRows.insert(mRows.begin() + aRow, aMessage);
    indexRow(aRow);
    attachRow(aRow);
}

void MessageList::appendRow(MessagePtr aMessage)
{
    // Indexed by tag only when a tag is looked up: a page costs no hashing.
    mRows.push_back(std::move(aMessage));
    // The new last row takes the next number, so no other row is renumbered. As with placeAt,
    // announcing the insertion is the caller's part.
    attachRow(static_cast<int>(mRows.size()) - 1);
    ++mUnindexedTail;
}

// Operations of the model manager.

void MessageList::clearMessages()
{
    // The paging state is reset inside the model reset, so a view that asks canFetchMore when the
    // reset ends already gets the new answer.
    beginResetModel();
    for (const MessagePtr& message : mRows)
        detachMessage(message.get());
    mRows.clear();
    mTagIndex.clear();
    mUnindexedTail = 0;
    mFrontNumber = 0;
    mExtraMessages.clear();
    // A cleared or reopened chat pages from its newest messages again: an earlier empty page, a
    // request still outstanding or changes of rows now gone must not carry over.
    mCanFetchMore = true;
    mFetchRequested = false;
    mViewWaiting = false;
    mWindowed = false;
    mNewerRequested = false;
    const bool hadNewer = std::exchange(mHasNewer, false);
    // The keys are raw pointers that the flush dereferences, so no entry may outlive the list's
    // share in its message.
    mPendingChanges.clear();
    mFlushTimer->stop();
    endResetModel();
    // Signalled after the reset has ended, so that a handler finds a consistent, empty model.
    if (hadNewer)
        emit hasNewerMessagesChanged();
}

// Takes the messages oldest first and replaces everything, paging state included. Null entries are
// left out before the count goes to beginInsertRows, which must match the rows really added.
// messagesChanged is emitted for an empty list too.
void MessageList::setMessages(const QList<MessagePtr>& aMessages)
{
    clearMessages();
    QList<MessagePtr> newestFirst;
    newestFirst.reserve(aMessages.size());
    for (auto it = aMessages.crbegin(); it != aMessages.crend(); ++it) {
        if (*it)
            newestFirst.append(*it);
    }
    if (!newestFirst.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, static_cast<int>(newestFirst.size()) - 1);
        for (MessagePtr& message : newestFirst)
            appendRow(std::move(message));
        endInsertRows();
    }
    emit messagesChanged(mChatDBID);
}

// Puts the message in as the newest. No other row needs a refresh: the computed roles look at the
// older neighbour, and the former row 0 keeps its own.
void MessageList::addMessage(const MessagePtr& aMessage)
{
    if (!aMessage)
        return;
    beginInsertRows(QModelIndex(), 0, 0);
    placeAt(0, aMessage);
    endInsertRows();
}

void MessageList::insertMessage(const MessagePtr& aMessage, const InsertPredicate& aPredicate)
{
    if (!aMessage)
        return;
    int row = 0;
    const int count = static_cast<int>(mRows.size());
    // Walks from the newest row to the first one for which the predicate, called with the existing
    // message and then the new one, says true; the new message goes in above it. If no row
    // qualifies, or there is no predicate, it becomes the oldest row.
    while (row < count && !(aPredicate && aPredicate(mRows[static_cast<size_t>(row)], aMessage)))
        ++row;
    beginInsertRows(QModelIndex(), row, row);
    placeAt(row, aMessage);
    endInsertRows();
    // The row above now has the new message as its older neighbour. For an insertion at row 0 this
    // is -1, which is ignored.
    olderNeighbourChanged(row - 1);
}

// Adds the older part of a range, given oldest first, behind the last row; "prepend" refers to
// time, not to rows. Say the range is m1 to m6 and the rows are m7, m6, m5: m5 is found at
// position 4, so m4 to m1 are appended as rows 3 to 6. Counting alone would give 6 - 3 = 3 and
// lose m4. Returns false when nothing was added.
bool MessageList::prependMessages(const QList<MessagePtr>& aMessages)
{
    // The range runs from some older message to the newest the database held when it was read;
    // the rows may hold newer ones that arrived since, so the rows' oldest message, not their
    // count, says where the range's older part ends.
    const int s = static_cast<int>(aMessages.size());
    if (s == 0)
        return false;
    ensureIndexed();
    // The fallback when the oldest row is not in the range. It can be negative, in which case the
    // loop below does not run and nothing is added.
    int olderEnd = s - static_cast<int>(mRows.size());
    if (!mRows.empty()) {
        const QString oldestTag = mRows.back()->tag();
        for (int position = s - 1; position >= 0; --position) {
            if (aMessages.at(position) && aMessages.at(position)->tag() == oldestTag) {
                olderEnd = position;
                break;
            }
        }
    }
    QList<MessagePtr> newestFirst;
    newestFirst.reserve(std::max(olderEnd, 0));
    for (int position = olderEnd - 1; position >= 0; --position) {
        const MessagePtr& message = aMessages.at(position);
        // A message already shown is recognised by its tag and skipped. This reads mTagIndex
        // directly, hence ensureIndexed above.
        if (message && !mTagIndex.contains(message->tag()))
            newestFirst.append(message);
    }
    if (newestFirst.isEmpty())
        return false;
    // The page loaded ahead was the one after the former last row: the range covers it now, and
    // the next page is asked for behind the range.
    mExtraMessages.clear();
    const int c = static_cast<int>(mRows.size());
    beginInsertRows(QModelIndex(), c, c + static_cast<int>(newestFirst.size()) - 1);
    for (MessagePtr& message : newestFirst)
        appendRow(std::move(message));
    endInsertRows();
    // The former last row, which had no older neighbour, has one now: its date separator may have
    // to go. For a list that was empty this is -1 and ignored.
    olderNeighbourChanged(c - 1);
    emit messagesUpdated(mChatDBID);
    return true;
}

void MessageList::showWindow(const QList<MessagePtr>& aMessages, bool aHasNewer)
{
    // Must come first: setMessages clears the list and with it both window settings made below.
    setMessages(aMessages);
    mWindowed = true;
    setHasNewerMessages(aHasNewer);
}

// Joins newer messages to the top of a window. The range is oldest first and must contain the
// present newest row: with m5 on top and m3 to m8 given, m5 is at position 2, so m6, m7 and m8 are
// added and m8 becomes row 0. Returns false when nothing was added.
bool MessageList::appendNewerMessages(const QList<MessagePtr>& aMessages)
{
    // Cleared before any early return, so that an answer without use does not block the next
    // fetchNewer.
    mNewerRequested = false;
    if (mRows.empty())
        return false;
    ensureIndexed();
    const QString newestTag = mRows.front()->tag();
    qsizetype first = -1;
    for (qsizetype position = 0; position < aMessages.size(); ++position) {
        if (aMessages.at(position) && aMessages.at(position)->tag() == newestTag) {
            first = position + 1;
            break;
        }
    }
    // Without the overlap there is no telling whether messages are missing between the range and
    // the rows, so nothing is added.
    if (first < 0)
        return false;
    QList<MessagePtr> newer;
    for (qsizetype position = first; position < aMessages.size(); ++position) {
        const MessagePtr& message = aMessages.at(position);
        if (message && !mTagIndex.contains(message->tag()))
            newer.append(message);
    }
    if (newer.isEmpty())
        return false;
    beginInsertRows(QModelIndex(), 0, static_cast<int>(newer.size()) - 1);
    // Oldest first, each above the one before.
    for (const MessagePtr& message : std::as_const(newer))
        placeAt(0, message);
    endInsertRows();
    emit messagesUpdated(mChatDBID);
    return true;
}

void MessageList::setHasNewerMessages(bool aHasNewer)
{
    if (mHasNewer == aHasNewer)
        return;
    mHasNewer = aHasNewer;
    // With nothing newer left, a request still marked as outstanding would block fetchNewer after
    // the value turns true again.
    if (!aHasNewer)
        mNewerRequested = false;
    emit hasNewerMessagesChanged();
}

void MessageList::fetchNewer()
{
    // A view may call this repeatedly while it scrolls; one request is out at a time. An empty
    // list has no newest row to continue from.
    if (!mHasNewer || mNewerRequested || mRows.empty())
        return;
    mNewerRequested = true;
    emit needsNewer(mChatDBID);
}

// Takes the answer to needsUpdate, oldest first, and keeps it ahead of the view instead of showing
// it. It replaces any page still held.
void MessageList::setExtraMessages(const QList<MessagePtr>& aMessages)
{
    mFetchRequested = false;
    mExtraMessages.clear();
    for (const MessagePtr& message : aMessages) {
        if (message)
            mExtraMessages.append(message);
    }
    // An empty page means that the history has ended: canFetchMore turns false and stays so until
    // the list is cleared or a page with messages arrives.
    mCanFetchMore = !aMessages.isEmpty();
    // The view has already asked and will not ask again by itself, so its page goes straight into
    // the rows.
    if (mViewWaiting && !mExtraMessages.isEmpty())
        fetchMore(QModelIndex());
}

bool MessageList::canFetchMore(const QModelIndex& aParent) const
{
    // Stays true while a request is outstanding, so that the view's call still reaches fetchMore
    // and is remembered in mViewWaiting.
    return !aParent.isValid() && mCanFetchMore;
}

// Works in two stages. With no page at hand it notes that the view waits and requests one; with a
// page at hand it appends the rows and requests the next, so that the next end is usually reached
// with its page loaded.
void MessageList::fetchMore(const QModelIndex& aParent)
{
    if (aParent.isValid())
        return;
    spdlog::debug("MessageList::fetchMore");
    if (mExtraMessages.isEmpty()) {
        // A view asks once per end it reaches (when it makes the last row's delegate): the page
        // it waits for is moved in as soon as it arrives.
        mViewWaiting = true;
        if (mFetchRequested)
            return;
        mFetchRequested = true;
        emit needsUpdate(mChatDBID);
        return;
    }
    mViewWaiting = false;
    const int n = static_cast<int>(mRows.size());
    const int k = static_cast<int>(mExtraMessages.size());
    // The page is taken out before the insertion is announced. A view that calls fetchMore again
    // from within endInsertRows then finds no page and cannot add the same rows twice.
    QList<MessagePtr> page = std::exchange(mExtraMessages, {});
    // The following page is asked for once the rows are in, so that its offset counts them; a view
    // that asks again while they are announced finds the request already made.
    const bool requestNext = !mFetchRequested;
    mFetchRequested = true;
    // With 50 rows and a page of 50 this announces rows 50 to 99.
    beginInsertRows(QModelIndex(), n, n + k - 1);
    // The page is oldest first; the rows go newest first.
    for (auto it = page.rbegin(); it != page.rend(); ++it)
        appendRow(std::move(*it));
    endInsertRows();
    olderNeighbourChanged(n - 1);
    emit messagesUpdated(mChatDBID);
    if (requestNext)
        emit needsUpdate(mChatDBID);
}

// Removes the rows with these tags and returns the newest message left, or null if none is. Tags
// that are not shown are skipped.
MessagePtr MessageList::removeMessagesWithTags(const QList<QString>& aTags)
{
    ensureIndexed();
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(aTags.size()));
    for (const QString& tag : aTags) {
        const int row = indexOfTag(tag);
        if (row >= 0)
            rows.push_back(row);
    }
    // Sorted from the highest row down, and freed of repeats, since one tag given twice finds the
    // same row twice. Tags at rows 3, 7 and 4 give 7, 4, 3 and so two removals: row 7, then rows 3
    // to 4.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    // Consecutive rows form one removal; the highest range goes first so that lower rows keep
    // their numbers.
    size_t i = 0;
    while (i < rows.size()) {
        const int last = rows[i];
        int first = last;
        while (i + 1 < rows.size() && rows[i + 1] == first - 1) {
            ++i;
            --first;
        }
        ++i;
        const int size = last - first + 1;
        const int count = static_cast<int>(mRows.size());
        beginRemoveRows(QModelIndex(), first, last);
        for (int row = first; row <= last; ++row) {
            Message* message = mRows[static_cast<size_t>(row)].get();
            // All ties are cut while the row still holds the message, because the erase below may
            // destroy it. An index entry or pending change left behind would be a dangling
            // pointer.
            unindexRow(row);
            mPendingChanges.remove(message);
            detachMessage(message);
        }
        // The shorter side is renumbered, as in placeAt. Removing rows 2 and 3 of ten from front 0
        // shifts rows 0 and 1 to numbers 2 and 3 and the front to 2; the old row 4 becomes row 2
        // and keeps number 4. This happens before the erase, as the row numbers used are the old
        // ones.
        if (first < count - 1 - last) {
            renumber(0, first - 1, size);
            mFrontNumber += size;
        } else {
            renumber(last + 1, count - 1, -size);
        }
        mRows.erase(mRows.begin() + first, mRows.begin() + last + 1);
        endRemoveRows();
        // Told between the removals, while its number is still the one the view knows.
        olderNeighbourChanged(first - 1);
    }
    return mRows.empty() ? MessagePtr() : mRows.front();
}

// Refreshes the roles computed from row + 1. Callers pass the row above the place they changed
// without testing it, so -1 has to be harmless here.
void MessageList::olderNeighbourChanged(int aRow)
{
    if (validRow(aRow))
        emit dataChanged(index(aRow), index(aRow),
                         {SeparatorRole, PreviousMessageIsMineRole, ShowGroupInfoRole});
}

MessagePtr MessageList::getMessageAt(int aRow) const
{
    return validRow(aRow) ? mRows[static_cast<size_t>(aRow)] : MessagePtr();
}

MessagePtr MessageList::getMessageByTag(const QString& aTag) const
{
    // An unknown tag gives row -1 and therefore a null pointer.
    return getMessageAt(indexOfTag(aTag));
}

// Goes from the tag to the message by hash and from the message to its row by number, so the cost
// does not grow with the list once the appended rows are indexed.
int MessageList::indexOfTag(const QString& aTag) const
{
    ensureIndexed();
    const auto it = mTagIndex.constFind(aTag);
    return it == mTagIndex.cend() ? -1 : rowOfMessage(it.value());
}

// A linear search from the newest row, returning the first match; no index is kept by sn, which
// can change while the message is shown.
int MessageList::indexOfSN(int aSn) const
{
    for (size_t row = 0; row < mRows.size(); ++row) {
        if (mRows[row]->sn() == aSn)
            return static_cast<int>(row);
    }
    return -1;
}

QList<MessagePtr> MessageList::messages() const
{
    // A copy in row order, newest first. setMessages expects the opposite order.
    return QList<MessagePtr>(mRows.cbegin(), mRows.cend());
}

// Applies a batch of values, keyed by role, and announces them in one immediate dataChanged. This
// is also how the silent setters of Message become visible. An invalid row is ignored.
void MessageList::updateMultipleFlags(int aRow, const QMap<int, QVariant>& aValues)
{
    spdlog::debug("MessageList::updateMultipleFlags");
    if (!validRow(aRow))
        return;
    Message* m = mRows[static_cast<size_t>(aRow)].get();
    // The flag value is merged into the existing bits and does not replace them.
    if (aValues.contains(FlagRole))
        m->updateFlag(aValues.value(FlagRole).toInt());
    if (aValues.contains(KindRole)) {
        spdlog::debug("MessageList::updateMultipleFlags UPDATE KIND");
        m->setKind(aValues.value(KindRole).toInt());
    }
    if (aValues.contains(MsgRole))
        m->setMsg(aValues.value(MsgRole).toString());
    if (aValues.contains(ParentSnRole))
        m->setParentSn(aValues.value(ParentSnRole).toInt());
    if (aValues.contains(IsDeletedRole))
        m->setIsDeleted(aValues.value(IsDeletedRole).toBool());
    if (aValues.contains(IsEditedRole))
        m->setIsEdited(aValues.value(IsEditedRole).toBool());
    if (aValues.contains(MsgConvertedRole))
        m->setMsgConverted(aValues.value(MsgConvertedRole).toString());
    if (aValues.contains(FileThumbRole) && aValues.contains(FileThumbExistsRole))
        m->setFileThumb(aValues.value(FileThumbExistsRole).toBool(), aValues.value(FileThumbRole).toString());
    if (aValues.contains(FileStateRole))
        m->setFileState(aValues.value(FileStateRole).toInt());
    if (aValues.contains(FileDateRole))
        m->setFileDate(aValues.value(FileDateRole).toString());
    if (aValues.contains(TransferProgressRole))
        m->setTransferProgress(aValues.value(TransferProgressRole).toDouble());
    // The setter replaces all four values together, so a map with fewer of them is not applied; it
    // would blank the rest.
    if (aValues.contains(TitleWebPreviewRole) && aValues.contains(DescriptionWebPreviewRole) &&
        aValues.contains(ImageUrlWebPreviewRole) && aValues.contains(LinkWebPreviewRole)) {
        m->setWebPreview(aValues.value(LinkWebPreviewRole).toString(),
                         aValues.value(TitleWebPreviewRole).toString(),
                         aValues.value(DescriptionWebPreviewRole).toString(),
                         aValues.value(ImageUrlWebPreviewRole).toString());
    }
    const QList<int> keys = aValues.keys();
    // The setters' own change signals marked these roles for the next flush; this notification
    // already carries them.
    const auto pending = mPendingChanges.find(m);
    // Without this the row would be announced twice. For a file state and a progress value both
    // setters mark their bits; both are cleared here and the entry is dropped, while a bit marked
    // earlier for another role stays and goes out with the flush.
    if (pending != mPendingChanges.end()) {
        for (int key : keys) {
            // Keys outside the list's own roles have no bit in the mask.
            if (key >= FirstRole && key <= LastRole)
                pending.value() &= ~roleBit(key);
        }
        if (pending.value() == 0)
            mPendingChanges.erase(pending);
    }
    emit dataChanged(index(aRow), index(aRow), keys);
}

void MessageList::updateMultipleFlagsByTag(const QString& aTag, const QMap<int, QVariant>& aValues)
{
    const int row = indexOfTag(aTag);
    if (row >= 0)
        updateMultipleFlags(row, aValues);
}

void MessageList::updateMultipleFlagsByFileUID(const QString& aFileUID, const QMap<int, QVariant>& aValues)
{
    // Searches from the oldest row towards the newest and updates the first match, so of several
    // rows with one file UID the oldest alone changes.
    for (int row = static_cast<int>(mRows.size()) - 1; row >= 0; --row) {
        if (mRows[static_cast<size_t>(row)]->fileUID() == aFileUID) {
            updateMultipleFlags(row, aValues);
            return;
        }
    }
}

void MessageList::applyWebPreview(const QString& aTag, const QString& aLink, const QString& aTitle,
                                  const QString& aDescription, const QString& aImageUrl)
{
    const int row = indexOfTag(aTag);
    if (row >= 0) {
        // All four values are passed, because updateMultipleFlags applies a preview as a whole or
        // not at all.
        updateMultipleFlags(row, {{LinkWebPreviewRole, aLink},
                                  {TitleWebPreviewRole, aTitle},
                                  {DescriptionWebPreviewRole, aDescription},
                                  {ImageUrlWebPreviewRole, aImageUrl}});
        return;
    }
    // Not shown yet: the page loaded ahead carries the preview into its row.
    for (const MessagePtr& message : std::as_const(mExtraMessages)) {
        if (message->tag() == aTag) {
            // Set directly and without a dataChanged, since the message has no row yet; the
            // delegate reads the values when the page is moved in.
            message->setWebPreview(aLink, aTitle, aDescription, aImageUrl);
            return;
        }
    }
}

// The repository's result is matched by tag. A tag found neither in the rows nor in the page held
// ahead changes nothing.
void MessageList::updateWebPreview(std::shared_ptr<WebPreview> webPreview, QString tag)
{
    spdlog::debug("MessageList::updateWebPreview");
    if (!webPreview) {
        spdlog::error("MessageList::updateWebPreview web preview not found");
        return;
    }
    applyWebPreview(tag, webPreview->link, webPreview->title, webPreview->description, webPreview->image_url);
}

// Coalesced change notification.

void MessageList::markPending(const Message* aMessage, std::initializer_list<int> aRoles)
{
    // A message without a row here has nothing to announce.
    if (rowOfMessage(aMessage) < 0)
        return;
    // A first change creates the entry with no bits set; later ones add to it, so ten progress
    // steps before the flush still cost one notification.
    quint64& bits = mPendingChanges[aMessage];
    for (int role : aRoles)
        bits |= roleBit(role);
    // A running timer is not restarted, so a steady stream of changes cannot put the flush off.
    if (!mFlushTimer->isActive())
        mFlushTimer->start(0);
}

void MessageList::messageChanged(Message* aMessage, MessageObserver::Change aChange)
{
    using Change = MessageObserver::Change;
    // Translates a change into the roles that show it. Some changes touch two: the path is also
    // served as a URL, and a thumbnail also has its existence flag. A new kind of change needs a
    // case here, or the delegates bound to the role will not refresh.
    switch (aChange) {
    case Change::Flag:
        return markPending(aMessage, {FlagRole});
    case Change::Sn:
        return markPending(aMessage, {SnRole});
    case Change::ContentLoading:
        return markPending(aMessage, {ContentLoadingRole});
    case Change::Failed:
        return markPending(aMessage, {FailedRole});
    case Change::MsgConverted:
        return markPending(aMessage, {MsgConvertedRole});
    case Change::FileName:
        return markPending(aMessage, {FileNameRole});
    case Change::FilePath:
        return markPending(aMessage, {FilePathRole, FilePathUrlRole});
    case Change::FileState:
        return markPending(aMessage, {FileStateRole});
    case Change::FileDate:
        return markPending(aMessage, {FileDateRole});
    case Change::TransferProgress:
        return markPending(aMessage, {TransferProgressRole});
    case Change::AudioDuration:
        return markPending(aMessage, {DurationRole});
    case Change::AudioPosition:
        return markPending(aMessage, {PositionRole});
    case Change::AudioIsPlaying:
        return markPending(aMessage, {AudioStateRole});
    case Change::Waveform:
        return markPending(aMessage, {WaveformRole});
    case Change::FileThumb:
        return markPending(aMessage, {FileThumbRole, FileThumbExistsRole});
    case Change::Vcf:
        return markPending(aMessage, {VcfNameRole, VcfNumberRole});
    }
}

void MessageList::messageThumbnailGenerated(Message* /*aMessage*/, const QString& aTag,
                                            const QString& aFilePath)
{
    // The row is found by the tag in the signal, not by the message that relayed it.
    onThumbnailGenerated(aTag, aFilePath);
}

void MessageList::onThumbnailGenerated(QString tag, QString filePath)
{
    const int row = indexOfTag(tag);
    // Both keys are needed: updateMultipleFlags ignores a thumbnail path without the existence
    // value.
    if (row >= 0)
        updateMultipleFlags(row, {{FileThumbRole, filePath}, {FileThumbExistsRole, true}});
}

void MessageList::flushPendingDataChanged()
{
    // Changes that arrive while this batch is notified start the next one.
    const QHash<const Message*, quint64> pending = std::exchange(mPendingChanges, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        // The row is looked up now and not when the change was marked, since insertions may have
        // moved it in the meantime.
        const int row = rowOfMessage(it.key());
        if (row < 0 || it.value() == 0)
            continue;
        QList<int> roles;
        // Turns the bits back into a list of roles, so that the view re-reads just what changed.
        for (int role = FirstRole; role <= LastRole; ++role) {
            if (it.value() & roleBit(role))
                roles.append(role);
        }
        emit dataChanged(index(row), index(row), roles);
    }
}

// What the delegates ask.

bool MessageList::showGroupInfo(int index) const
{
    // Says whether the sender's heading belongs above a row. The oldest row has nothing before it
    // and gets true, as does an index outside the rows. Otherwise, in a group, the heading appears
    // when the older neighbour has another username, another date or is a group event: of three
    // messages in a row from one sender on one day, the oldest alone has it.
    const int last = static_cast<int>(mRows.size()) - 1;
    if (index < 0 || index >= last)
        return true;
    const Message* row = mRows[static_cast<size_t>(index)].get();
    if (!row->isGroup())
        return false;
    const Message* older = mRows[static_cast<size_t>(index) + 1].get();
    return older->username() != row->username() || older->date() != row->date() ||
           (older->kind() >= 20 && older->kind() <= 26);
}

QString MessageList::getDate(int index) const
{
    return validRow(index) ? mRows[static_cast<size_t>(index)]->date() : QString();
}

int MessageList::getSN(int index) const
{
    return validRow(index) ? mRows[static_cast<size_t>(index)]->sn() : -1;
}

QString MessageList::getTag(int index) const
{
    return validRow(index) ? mRows[static_cast<size_t>(index)]->tag() : QString();
}

// Gives the date text for the oldest message of each day and an empty text for the others. Rows
// dated Tue, Tue, Mon from the newest down give an empty text, "Tue" and "Mon".
QString MessageList::getSeparator(int index) const
{
    if (!validRow(index))
        return QString();
    const QString date = mRows[static_cast<size_t>(index)]->date();
    if (index == static_cast<int>(mRows.size()) - 1)
        return date;
    return mRows[static_cast<size_t>(index) + 1]->date() == date ? QString() : date;
}

// Compares the senders of the row and its older neighbour, not the direction: two messages in a
// row from the same peer on one date give true as well. The oldest row gives false.
bool MessageList::previousMessageIsMine(int index) const
{
    if (index < 0 || index >= static_cast<int>(mRows.size()) - 1)
        return false;
    const Message* row = mRows[static_cast<size_t>(index)].get();
    const Message* older = mRows[static_cast<size_t>(index) + 1].get();
    return older->src() == row->src() && older->date() == row->date();
}

void MessageList::playAudio(int index)
{
    const MessagePtr message = getMessageAt(index);
    // Kind 3 is the one that can be played, and its file must be there in full: while it is
    // missing or in transfer the request is dropped.
    if (!message || message->kind() != 3 || message->fileState() != Message::Available)
        return;
    // The stored position goes along, so playback can resume where it was paused or moved to. The
    // playing state is not changed here; it is set through setAudioIsPlaying.
    emit audioPlaybackPlayRequested(mChatDBID, message->tag(), message->filePath(), message->audioPosition());
}

void MessageList::pauseAudio(int index)
{
    const MessagePtr message = getMessageAt(index);
    // The file state is not tested, unlike in playAudio.
    if (!message || message->kind() != 3)
        return;
    emit audioPlaybackPauseRequested(message->tag());
}

void MessageList::moveAudio(int index, int value)
{
    const MessagePtr message = getMessageAt(index);
    if (!message || message->kind() != 3 || value < 0)
        return;
    // The position is stored before the request goes out, so the delegate shows it at the next
    // flush and a later playAudio starts from it even if nothing is playing now. 0 is allowed and
    // means the start.
    message->setAudioPosition(value);
    emit audioPlaybackSeekRequested(message->tag(), value);
}

// What the reply bar needs about the answered row: its own messages are named "You", and the text
// is the plain one, not the form converted for display. An invalid row gives an empty map.
QVariantMap MessageList::getReplyInfo(int index) const
{
    const MessagePtr message = getMessageAt(index);
    if (!message)
        return {};
    return {{QStringLiteral("sn"), message->sn()},
            {QStringLiteral("tag"), message->tag()},
            {QStringLiteral("username"), message->outgoing() ? QStringLiteral("You") : message->username()},
            {QStringLiteral("msg"), message->msg()}};
}
