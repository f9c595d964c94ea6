// Search and navigation: the message search of a chat with its debounce and hit stepping, the
// jumps to a message, the scroll-bar dates, the calendar and the contact search delay.
#include "managers/ModelManager.h"

#include "models/ZevUtility.h"

#include "base/TStringList.h"
#include "storage/TSQLite_Record.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMutexLocker>
#include <QTimeZone>
#include <QTimer>
#include <QtDebug>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace {

// The number of messages every jump asks the database for.
constexpr int JumpRange = 20;
// Every call of search() with a long enough text starts this wait anew, so a query runs only once
// typing has paused for half a second.
constexpr int SearchDebounceMs = 500;

// The entry k = int(n * aPosition) - 1 of the chat's positions, limited to the existing entries.
int entryForPosition(int aCount, float aPosition)
{
    // With 200 entries, position 0.5 gives 100 - 1 = 99, 1.0 gives 199, and 0.0 gives -1, which
    // the clamp lifts to 0. aCount must be at least 1, since std::clamp needs an upper limit that
    // is not below the lower one; the callers return early on an empty chat.
    const int k = static_cast<int>(static_cast<double>(aCount) * static_cast<double>(aPosition)) - 1;
    return std::clamp(k, 0, aCount - 1);
}

} // namespace

// Only notes the text and restarts the debounce; the query itself is sent by executeSearch() when
// the timer fires. Texts under three characters are answered at once with 0 of 0.
void ModelManager::search(QString aTextToSearch, int aChatDBID)
{
    qDebug().noquote() << "ModelManager::search - " + aTextToSearch + " for chat " +
                              QString::number(aChatDBID);
    if (aTextToSearch.size() < 3) {
        // A longer text typed just before is no longer what the field holds: it is not searched
        // when the debounce expires.
        {
            QMutexLocker locker(&searchMutex);
            pendingSearchTexts.remove(aChatDBID);
        }
        emit searchNumberChanged(aChatDBID, 0, 0);
        return;
    }
    {
        QMutexLocker locker(&searchMutex);
        // Replaces a text still waiting for the same chat, so only the latest one is searched.
        pendingSearchTexts.insert(aChatDBID, aTextToSearch);
    }
    // Created and connected once; a second connection would run executeSearch() twice per timeout.
    if (!searchTimer) {
        searchTimer = new QTimer(this);
        searchTimer->setSingleShot(true);
        connect(searchTimer, &QTimer::timeout, this, [this]() {
            int chat = -1;
            {
                QMutexLocker locker(&searchMutex);
                for (auto it = pendingSearchTexts.cbegin(); it != pendingSearchTexts.cend(); ++it) {
                    // executeSearch() leaves an empty string in place of a text it has taken, so
                    // such entries have nothing to search.
                    if (!it.value().isEmpty()) {
                        chat = it.key();
                        break;
                    }
                }
            }
            // Called after the lock has ended, because executeSearch() takes searchMutex itself.
            if (chat != -1)
                executeSearch(chat);
        });
    }
    searchTimer->start(SearchDebounceMs);
}

// Allows one running query per chat. While searchInProgress is set, the pending text stays where
// it is, and onChatSearchResultsFromDB() picks it up when the running query is answered.
void ModelManager::executeSearch(int aChatDBID)
{
    QString text;
    {
        QMutexLocker locker(&searchMutex);
        if (searchInProgress.value(aChatDBID, false))
            return;
        text = pendingSearchTexts.value(aChatDBID);
        // Emptying the entry is what lets the result handler tell a newer text from the one now
        // being searched.
        pendingSearchTexts.insert(aChatDBID, QString());
        searchInProgress.insert(aChatDBID, true);
    }
    spdlog::debug("ModelManager::executeSearch: Searching for {} in chat {}", text.toStdString(), aChatDBID);
    if (!text.isEmpty()) {
        // The whole text is one keyword: the database matches it as text.
        auto keywords = std::make_shared<TStringList>();
        keywords->Add(text.toStdString());
        emit findMessagesWithKeywordsInDB(aChatDBID, keywords);
    } else {
        QMutexLocker locker(&searchMutex);
        // No query goes out for an empty text, so no answer would come to clear the flag, and the
        // chat could not be searched again.
        searchInProgress.insert(aChatDBID, false);
    }
}

// Ends the query that executeSearch() began: stores the hits, jumps to the last one and frees the
// chat for the next search. A null list counts as no hits and still clears the flag.
void ModelManager::onChatSearchResultsFromDB(int aChatDBID, std::shared_ptr<TObjectList<TObject*>> aMessages)
{
    spdlog::debug("ModelManager::onChatSearchResultsFromDB for chat {}", aChatDBID);
    QList<int> hits;
    if (aMessages) {
        for (int i = 0; i < aMessages->Count(); ++i)
            if (auto* record = dynamic_cast<TSQLite_Msg*>(aMessages->Get(i)))
                hits.append(record->sn);
    }
    {
        QMutexLocker locker(&searchMutex);
        // Stored even when empty, so that searchUp() and searchDown() stop stepping through the
        // hits of the previous text.
        searchResults.insert(aChatDBID, hits);
    }
    if (hits.isEmpty()) {
        spdlog::debug("Nothing found");
        emit searchNumberChanged(aChatDBID, 0, 0);
    } else {
        const int n = static_cast<int>(hits.size());
        {
            QMutexLocker locker(&searchMutex);
            // The stored index counts from 0, the number in the signal from 1: with 5 hits the
            // index is 4 and the view gets 5 of 5.
            searchHitIndex.insert(aChatDBID, n - 1);
        }
        emit searchNumberChanged(aChatDBID, n, n);
        emit loadMessagesInRangeFromDB(aChatDBID, hits.last(), JumpRange, true);
    }

    QString pending;
    {
        QMutexLocker locker(&searchMutex);
        // Must be cleared before the next search, or executeSearch() would return without sending
        // it.
        searchInProgress.insert(aChatDBID, false);
        pending = pendingSearchTexts.value(aChatDBID);
    }
    if (!pending.isEmpty()) {
        spdlog::debug("ModelManager::executeSearch: Triggering next search for chat {}", aChatDBID);
        // Goes through the debounce again, so typing that is still going on keeps delaying the
        // query.
        search(pending, aChatDBID);
    }
}

// Steps one hit towards the front of the list. With 5 hits and index 4 it reports 4 of 5, stores
// index 3 and loads hits[3].
void ModelManager::searchUp(int aChatDBID)
{
    spdlog::debug("ModelManager::searchUp for chat {}", aChatDBID);
    int i = -1;
    QList<int> hits;
    {
        QMutexLocker locker(&searchMutex);
        i = searchHitIndex.value(aChatDBID, -1);
        hits = searchResults.value(aChatDBID);
    }
    // An index below 1 means either no search yet (-1) or the first hit already shown. The last
    // test keeps hits.at(i - 1) in range if the list has become shorter than the index.
    if (i < 1 || hits.isEmpty() || i > hits.size()) {
        spdlog::debug("No more messages to search");
        return;
    }
    emit searchNumberChanged(aChatDBID, i, static_cast<int>(hits.size()));
    {
        QMutexLocker locker(&searchMutex);
        searchHitIndex.insert(aChatDBID, i - 1);
    }
    emit loadMessagesInRangeFromDB(aChatDBID, hits.at(i - 1), JumpRange, true);
}

void ModelManager::searchDown(int aChatDBID)
{
    spdlog::debug("ModelManager::searchDown for chat {}", aChatDBID);
    int i = -1;
    QList<int> hits;
    {
        QMutexLocker locker(&searchMutex);
        i = searchHitIndex.value(aChatDBID, -1);
        hits = searchResults.value(aChatDBID);
    }
    const int n = static_cast<int>(hits.size());
    if (n == 0 || i >= n - 1) {
        spdlog::debug("No more messages to search");
        return;
    }
    // The new index is i + 1, shown counted from 1: from index 2 of 5 hits the view gets 4 of 5.
    emit searchNumberChanged(aChatDBID, i + 2, n);
    const int sn = hits.at(i + 1);
    {
        QMutexLocker locker(&searchMutex);
        searchHitIndex.insert(aChatDBID, i + 1);
    }
    // A newer hit is loaded unless the rows show a window that ends below it.
    if (auto list = messageListForChat(aChatDBID)) {
        const int row = list->indexOfSN(sn);
        // A hit already among the rows is addressed by its row, without a database request.
        if (row >= 0)
            emit findMessage(aChatDBID, row, true);
        else if (list->hasNewerMessages())
            emit loadMessagesInRangeFromDB(aChatDBID, sn, JumpRange, true);
    }
}

// The jumps by position and by date end here too. Chat -1 stands for the main window's chat; the
// rows always come through a range request, even if the message is already loaded.
void ModelManager::moveToSelectedMessageBySN(int aSN, bool aSelect, int aChatDBID)
{
    spdlog::trace("ModelManager::moveToSelectedMessageBySN sn:{} chatDBID:{}", aSN, aChatDBID);
    int chat = aChatDBID;
    if (chat == -1)
        chat = mainWindowChatDBID();
    if (chat == -1) {
        spdlog::warn("ModelManager::moveToSelectedMessageBySN - No chat DBID available");
        return;
    }
    emit loadMessagesInRangeFromDB(chat, aSN, JumpRange, aSelect);
}

// Turns a row into a fraction of the chat: with 200 entries and a stored position of 50 the result
// is (200 - 50) / 200 = 0.75. Unknown chats and messages give 0; n cannot be 0 once an entry was
// found.
float ModelManager::getDatePositionFromIndex(int aIndex, int aChatDBID)
{
    auto list = messageListForChat(aChatDBID);
    auto positions = messagePositions.constFind(aChatDBID);
    if (!list || positions == messagePositions.cend())
        return 0.0f;
    const int sn = list->getSN(aIndex);
    auto entry = positions->constFind(sn);
    if (entry == positions->cend())
        return 0.0f;
    const auto n = static_cast<float>(positions->size());
    return (n - static_cast<float>(entry->position)) / n;
}

QString ModelManager::getDateFromPosition(float aPosition, int aChatDBID)
{
    auto positions = messagePositions.constFind(aChatDBID);
    if (positions == messagePositions.cend() || positions->isEmpty())
        return QString();
    const int k = entryForPosition(static_cast<int>(positions->size()), aPosition);
    return ZevUtility::getDateFromString(std::next(positions->cbegin(), k)->timeSend);
}

void ModelManager::moveToSelectedMessageByPosition(float aPosition, int aChatDBID)
{
    auto positions = messagePositions.constFind(aChatDBID);
    if (positions == messagePositions.cend() || positions->isEmpty())
        return;
    if (auto list = messageListForChat(aChatDBID))
        list->setExtraMessages({});
    const int k = entryForPosition(static_cast<int>(positions->size()), aPosition);
    // The entries are keyed by serial number, so the key is the jump's target; the message is not
    // selected.
    moveToSelectedMessageBySN(std::next(positions->cbegin(), k).key(), false, aChatDBID);
}

// Returns 42 day numbers, six weeks starting on Monday, for the month aDelta months from that of
// the newest message. Days with messages are negative. It also sets calendarMonthPrefix, which
// moveToSelectedMessageByDate() relies on.
QList<int> ModelManager::getCalendarListOfDays(int aDelta, int aChatDBID)
{
    spdlog::debug("ModelManager::getCalendarListOfDays");
    const int chat = aChatDBID == -1 ? messagesChatDBID : aChatDBID;
    auto positions = messagePositions.constFind(chat);
    if (positions == messagePositions.cend() || positions->isEmpty())
        return {};
    const QString newest = std::prev(positions->cend())->timeSend;
    QDateTime moment = QDateTime::fromString(newest, Qt::ISODateWithMs);
    if (!moment.isValid()) {
        spdlog::debug("ModelManager::getCalendarListOfDays | Invalid date-time string : {}",
                      newest.toStdString());
        return {};
    }
    // Keeps the clock reading and only labels it UTC, so a time without a zone stays on its day
    // whatever the computer's time zone.
    if (moment.timeSpec() != Qt::UTC)
        moment = QDateTime(moment.date(), moment.time(), QTimeZone::utc());

    // Counting from the first of the month avoids day clamping: 2024-01-31 with -1 gives
    // 2023-12-01.
    const QDate month = QDate(moment.date().year(), moment.date().month(), 1).addMonths(aDelta);
    dateCalendar = QLocale::c().toString(month, QStringLiteral("MMMM yyyy"));
    calendarMonthPrefix = QString::number(month.year()) + QLatin1Char('-') +
                          QStringLiteral("%1").arg(month.month(), 2, 10, QLatin1Char('0')) + QLatin1Char('-');
    emit dateCalendarChanged();

    QList<int> days;
    days.reserve(42);
    const int weekday = month.dayOfWeek();
    const int previousDays = month.addMonths(-1).daysInMonth();
    // Qt counts Monday as 1. For a month that starts on Wednesday (3) after one of 31 days, d runs
    // from 31 - 3 + 2 = 30 to 31, two leading days; a Monday start gives none.
    for (int d = previousDays - weekday + 2; d <= previousDays; ++d)
        days.append(d);
    const auto dayIndex = firstMessageOfDay.value(chat);
    for (int d = 1; d <= month.daysInMonth(); ++d) {
        const QString key = calendarMonthPrefix + QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0'));
        // The keys look like "2024-03-05", hence the zero padding; the minus sign marks a day that
        // has a message to jump to.
        days.append(dayIndex.contains(key) ? -d : d);
    }
    // At most 6 leading days and 31 of the month come before this, so there is always room left to
    // fill.
    for (int d = 1; days.size() < 42; ++d)
        days.append(d);
    return days;
}

// Works on the month last built by getCalendarListOfDays(), so that must have run first. aDay is
// the plain day number without the minus sign.
void ModelManager::moveToSelectedMessageByDate(int aDay, int aChatDBID)
{
    const int chat = aChatDBID == -1 ? messagesChatDBID : aChatDBID;
    const QString key = calendarMonthPrefix + QStringLiteral("%1").arg(aDay, 2, 10, QLatin1Char('0'));
    auto days = firstMessageOfDay.constFind(chat);
    if (days == firstMessageOfDay.cend() || !days->contains(key))
        return;
    if (auto list = messageListForChat(chat))
        list->setExtraMessages({});
    moveToSelectedMessageBySN(days->value(key), false, chat);
}

// Filters the local list at once and delays the server search. An empty text stops the waiting
// timer and clears the server's results.
void ModelManager::searchContacts(QString aTextToSearch)
{
    contactProxyList->setFilterFixedString(aTextToSearch);
    if (contactSearchTimer)
        contactSearchTimer->stop();
    contactSearchText = aTextToSearch;
    if (aTextToSearch.isEmpty()) {
        if (serverSearchContactList)
            serverSearchContactList->clearContacts();
        return;
    }
    const double n = static_cast<double>(aTextToSearch.size());
    double delay = 0.2;
    // Short texts wait longer: 1 character gives 1999 ms, 3 give 1792 ms, 6 give 1257 ms, and from
    // 7 on it is 200 ms.
    if (aTextToSearch.size() < 7)
        delay = 0.0074 * n * n * n - 0.0889 * n * n + 0.1558 * n + 1.0 + 0.9251;
    delay = std::max(delay, 0.2);
    const int interval = static_cast<int>(delay * 1000.0);

    // The previous timer is stopped above and goes with its parent's children; a new one per
    // search keeps a late timeout of the old one from firing.
    if (contactSearchTimer)
        contactSearchTimer->deleteLater();
    contactSearchTimer = new QTimer(this);
    contactSearchTimer->setSingleShot(true);
    connect(contactSearchTimer, &QTimer::timeout, this, &ModelManager::onDelayedContactSearchReq);
    contactSearchTimer->start(interval);
}
