// The message list of a chat beside a plain list model over a vector of the same items, in the
// same run:
// - paging in 100000 rows as 2000 pages of 50 (the first page by setMessages, the others through
//   setExtraMessages and fetchMore), against a reference that appends each page with one insertion;
// - one new newest message at row 0 of 100000 rows, against a vector insert at its front;
// - 10000 item changes over 1000 rows flushed in one pass, against a reference that answers each
//   item change with its own dataChanged.
// Both sides hold the same Message items, created once outside the timed part; every dataChanged
// reaches one connected receiver. Tearing a list down is not timed.
#include "models/MessageList.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QHash>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kPage = 50;
constexpr int kChangedRows = 1000;
constexpr int kChanges = 10000;
constexpr int kAdds = 20000;

MessagePtr makeMessage(int aNumber)
{
    const QString tag = QStringLiteral("tag-%1").arg(aNumber);
    return std::make_shared<Message>(
        aNumber, 0, QStringLiteral("message %1").arg(aNumber), tag, -1, 2, 2, 1, 1, false, QString(), 0,
        QString(), QString(), QString(), QStringLiteral("owner"), QStringLiteral("2024-05-01T10:00:00.000Z"),
        false, false, QStringLiteral("Bob"), QString(), QString(), QString(), QString(), QString(), 0, -1);
}

// Messages 0 (oldest) .. aCount-1, made once per process.
const std::vector<MessagePtr>& messages(int aCount)
{
    static std::vector<MessagePtr> all;
    while (static_cast<int>(all.size()) < aCount)
        all.push_back(makeMessage(static_cast<int>(all.size())));
    return all;
}

QList<MessagePtr> ascending(int aFirst, int aLast)
{
    const std::vector<MessagePtr>& all = messages(aLast + 1);
    return QList<MessagePtr>(all.begin() + aFirst, all.begin() + aLast + 1);
}

// The reference: rows in a vector, row 0 the newest; each item change is one dataChanged.
class PlainList : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& aParent = QModelIndex()) const override
    {
        return aParent.isValid() ? 0 : static_cast<int>(mRows.size());
    }
    QVariant data(const QModelIndex& aIndex, int aRole) const override
    {
        if (!aIndex.isValid() || aIndex.row() >= rowCount() || aRole != Qt::UserRole + 1)
            return QVariant();
        return mRows[static_cast<size_t>(aIndex.row())]->msg();
    }
    void appendNewestFirst(const QList<MessagePtr>& aAscending)
    {
        const int n = rowCount();
        beginInsertRows(QModelIndex(), n, n + static_cast<int>(aAscending.size()) - 1);
        for (auto it = aAscending.crbegin(); it != aAscending.crend(); ++it)
            mRows.push_back(*it);
        endInsertRows();
    }
    void addAtFront(const MessagePtr& aMessage)
    {
        beginInsertRows(QModelIndex(), 0, 0);
        mRows.insert(mRows.begin(), aMessage);
        endInsertRows();
    }
    void removeFront(int aCount)
    {
        beginRemoveRows(QModelIndex(), 0, aCount - 1);
        mRows.erase(mRows.begin(), mRows.begin() + aCount);
        endRemoveRows();
    }
    // Each change of a row's item is announced at once.
    void watchChanges()
    {
        for (size_t row = 0; row < mRows.size(); ++row) {
            Message* message = mRows[row].get();
            const int r = static_cast<int>(row);
            const auto notify = [this, r](int aRole) { emit dataChanged(index(r), index(r), {aRole}); };
            mConnections.push_back(QObject::connect(message, &Message::transferProgressChanged, this,
                                                    [notify] { notify(282); }));
            mConnections.push_back(
                QObject::connect(message, &Message::audioPositionChanged, this, [notify] { notify(293); }));
        }
    }
    ~PlainList() override
    {
        for (const QMetaObject::Connection& connection : mConnections)
            QObject::disconnect(connection);
    }

private:
    std::vector<MessagePtr> mRows;
    std::vector<QMetaObject::Connection> mConnections;
};

template <typename Model> void countNotifications(Model& aModel, long& aCount)
{
    QObject::connect(&aModel, &QAbstractItemModel::dataChanged, &aModel, [&aCount] { ++aCount; });
}

void BM_PageIn(benchmark::State& aState)
{
    const QList<MessagePtr> all = ascending(0, kRows - 1);
    for (auto _ : aState) {
        auto list = std::make_unique<MessageList>(1, nullptr, nullptr);
        // The model manager answers each request with the next older page.
        int nextNewest = kRows - kPage - 1;
        QObject::connect(list.get(), &MessageList::needsUpdate, list.get(), [&] {
            if (nextNewest < 0)
                return;
            list->setExtraMessages(all.mid(nextNewest - kPage + 1, kPage));
            nextNewest -= kPage;
        });
        list->setMessages(all.mid(kRows - kPage, kPage));
        list->fetchMore(QModelIndex()); // the first request
        while (list->rowCount() < kRows)
            list->fetchMore(QModelIndex());
        benchmark::DoNotOptimize(list->rowCount());
        aState.PauseTiming();
        if (list->rowCount() != kRows)
            aState.SkipWithError("rows missing");
        list.reset();
        aState.ResumeTiming();
    }
    aState.counters["rows"] = kRows;
}

void BM_PageInReference(benchmark::State& aState)
{
    const QList<MessagePtr> all = ascending(0, kRows - 1);
    for (auto _ : aState) {
        auto list = std::make_unique<PlainList>();
        for (int newest = kRows - 1; newest >= 0; newest -= kPage)
            list->appendNewestFirst(all.mid(newest - kPage + 1, kPage));
        benchmark::DoNotOptimize(list->rowCount());
        aState.PauseTiming();
        list.reset();
        aState.ResumeTiming();
    }
    aState.counters["rows"] = kRows;
}

void BM_AddAtRowZero(benchmark::State& aState)
{
    const QList<MessagePtr> rows = ascending(0, kRows - 1);
    const std::vector<MessagePtr>& all = messages(kRows + kAdds);
    MessageList list(1, nullptr, nullptr);
    list.setMessages(rows);
    QList<QString> added;
    for (int i = kRows; i < kRows + kAdds; ++i)
        added.append(all[static_cast<size_t>(i)]->tag());
    size_t next = kRows;
    for (auto _ : aState) {
        list.addMessage(all[next++]);
        if (next == all.size()) {
            // Back to 100000 rows, untimed.
            aState.PauseTiming();
            list.removeMessagesWithTags(added);
            next = kRows;
            aState.ResumeTiming();
        }
    }
}

void BM_AddAtRowZeroReference(benchmark::State& aState)
{
    const QList<MessagePtr> rows = ascending(0, kRows - 1);
    const std::vector<MessagePtr>& all = messages(kRows + kAdds);
    PlainList list;
    list.appendNewestFirst(rows);
    size_t next = kRows;
    for (auto _ : aState) {
        list.addAtFront(all[next++]);
        if (next == all.size()) {
            aState.PauseTiming();
            list.removeFront(kAdds);
            next = kRows;
            aState.ResumeTiming();
        }
    }
}

// 10 changes of each of 1000 rows: five progress and five position updates.
void changeItems(const QList<MessagePtr>& aRows, int aRound)
{
    for (int step = 0; step < kChanges / kChangedRows / 2; ++step) {
        for (const MessagePtr& message : aRows) {
            message->setTransferProgress(aRound * 10 + step + 1);
            message->setAudioPosition(aRound * 10 + step + 1);
        }
    }
}

void BM_FlushChanges(benchmark::State& aState)
{
    const QList<MessagePtr> rows = ascending(kRows + kAdds, kRows + kAdds + kChangedRows - 1);
    MessageList list(1, nullptr, nullptr);
    list.setMessages(rows);
    long notifications = 0;
    countNotifications(list, notifications);
    int round = 0;
    for (auto _ : aState) {
        changeItems(rows, ++round);
        QMetaObject::invokeMethod(&list, "flushPendingDataChanged", Qt::DirectConnection);
    }
    aState.counters["dataChanged_per_pass"] =
        benchmark::Counter(static_cast<double>(notifications) / static_cast<double>(aState.iterations()));
}

void BM_FlushChangesReference(benchmark::State& aState)
{
    const QList<MessagePtr> rows = ascending(kRows + kAdds, kRows + kAdds + kChangedRows - 1);
    PlainList list;
    list.appendNewestFirst(rows);
    list.watchChanges();
    long notifications = 0;
    countNotifications(list, notifications);
    int round = 1000000;
    for (auto _ : aState)
        changeItems(rows, ++round);
    aState.counters["dataChanged_per_pass"] =
        benchmark::Counter(static_cast<double>(notifications) / static_cast<double>(aState.iterations()));
}

} // namespace

BENCHMARK(BM_PageIn)->Name("message_list_page_in_100k:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageInReference)->Name("message_list_page_in_100k:reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAtRowZero)->Name("message_list_add_row0_of_100k:ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddAtRowZeroReference)
    ->Name("message_list_add_row0_of_100k:reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlushChanges)->Name("message_list_flush_10k_changes:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushChangesReference)
    ->Name("message_list_flush_10k_changes:reference")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
