// The contact and chat proxies beside a plain QSortFilterProxyModel over the same kind of source,
// in the same run: filtering 10,000 contacts for a two-word text (ours: every word anywhere in
// the display name, administrators first then names by the locale; reference: the text as one
// fixed string, sorted by the display-name role), and re-sorting 1,000 chats after one new
// message (ours: moment, kind, then name; reference: the moment role alone).
#include "models/ChatProxyList.h"
#include "models/ContactChatList.h"
#include "models/ContactList.h"
#include "models/ContactProxyList.h"

#include <QDateTime>
#include <QSortFilterProxyModel>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const char* const kNames[] = {"Anna",   "Maria",  "Marco",  "Luca",  "Giulia", "Sara",  "Paolo",  "Elena",
                              "Davide", "Chiara", "Andrea", "Marta", "Simone", "Laura", "Pietro", "Silvia"};
const char* const kSurnames[] = {"Rossi", "Bianchi",  "Romano", "Colombo", "Ricci",   "Marino",
                                 "Greco", "Bruno",    "Gallo",  "Conti",   "De Luca", "Mancini",
                                 "Costa", "Giordano", "Rizzo",  "Lombardi"};
constexpr int kNameCount = 16;
// Alternated, so that every iteration filters the whole list again.
const QString kTexts[] = {QStringLiteral("maria rossi"), QStringLiteral("luca conti")};

std::unique_ptr<ContactList> makeContacts(int aCount)
{
    auto list = std::make_unique<ContactList>();
    QList<std::shared_ptr<Contact>> contacts;
    for (int i = 0; i < aCount; ++i) {
        const QString name = QStringLiteral("%1 %2").arg(kNames[i % kNameCount]).arg(i / 256);
        const QString surname = QString::fromLatin1(kSurnames[(i / kNameCount) % kNameCount]);
        contacts << std::make_shared<Contact>(i + 1, name, surname, QString(), i % 3, false, QString(),
                                              QString(), false, false, 0, QString(), QString(), QString());
    }
    list->setContacts(contacts);
    return list;
}

template <typename Proxy> void filterContacts(benchmark::State& aState, Proxy& aProxy)
{
    auto contacts = makeContacts(10000);
    aProxy.setSourceModel(contacts.get());
    int turn = 0;
    for (auto _ : aState) {
        aProxy.setFilterFixedString(kTexts[turn++ % 2]);
        benchmark::DoNotOptimize(aProxy.rowCount());
    }
    aProxy.setSourceModel(nullptr);
}

void BM_ContactFilter(benchmark::State& aState)
{
    ContactProxyList proxy;
    filterContacts(aState, proxy);
}

void BM_ContactFilterReference(benchmark::State& aState)
{
    QSortFilterProxyModel proxy;
    proxy.setFilterRole(ContactList::DisplayNameRole);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setSortRole(ContactList::DisplayNameRole);
    proxy.sort(0, Qt::AscendingOrder);
    filterContacts(aState, proxy);
}

const QDateTime kStart(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);

QString momentText(int aSeconds)
{
    return kStart.addSecs(aSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void resortChats(benchmark::State& aState, QSortFilterProxyModel& aProxy)
{
    constexpr int kChats = 1000;
    ContactChatList list;
    QList<std::shared_ptr<ContactChat>> chats;
    for (int i = 0; i < kChats; ++i)
        chats << std::make_shared<ContactChat>(
            i + 1, QString::fromLatin1(kNames[i % kNameCount]),
            QString::fromLatin1(kSurnames[i / kNameCount % 16]), QString(), QString(), QString(), QString(),
            1, i % 10 == 0, QString(), QString(), false, false, 0, QString(), QString(), QString(), QString(),
            QStringLiteral("hello"), 0, momentText(i * 60), 1, false, 0, -1);
    list.addContactChats(chats);
    aProxy.setSourceModel(&list);
    aProxy.setDynamicSortFilter(true);
    // Each new message goes to the chat now at the bottom, which moves to the top.
    int seconds = kChats * 60;
    int next = 0;
    for (auto _ : aState) {
        chats[next]->setLastMessageInfo(QStringLiteral("Sender"), QStringLiteral("news"), momentText(seconds),
                                        QString::number(seconds), false, 1, false, 0);
        seconds += 60;
        next = (next + 1) % kChats;
        benchmark::DoNotOptimize(aProxy.index(0, 0).row());
    }
    aProxy.setSourceModel(nullptr);
}

void BM_ChatResort(benchmark::State& aState)
{
    ChatProxyList proxy;
    proxy.setFilterByText(true);
    resortChats(aState, proxy);
}

void BM_ChatResortReference(benchmark::State& aState)
{
    QSortFilterProxyModel proxy;
    proxy.setSortRole(ContactChatList::DateRole);
    proxy.sort(0, Qt::DescendingOrder);
    resortChats(aState, proxy);
}

} // namespace

BENCHMARK(BM_ContactFilter)->Name("contact_filter_two_words_10k:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactFilterReference)
    ->Name("contact_filter_two_words_10k:reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatResort)->Name("chat_resort_one_message_1k:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatResortReference)
    ->Name("chat_resort_one_message_1k:reference")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
