// The state manager's attachments, transfers, groups and contacts over the real model manager,
// the real database worker on its thread, real chat folders, the transfer service fake on its own
// thread (made through the factory and wired as a sign-in wires it) and, where a connection is
// needed, the engine bridge signed in over TLS to the KELD test server, which keeps every request.
#include "state_attachments_support.h"

#include "KeldServer.h"
#include "TestCertificates.h"

#include "base/TSharedObjectList.h"
#include "host/TlApplication.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/KeldMessageTypes.h"
#include "models/ContactProxyList.h"
#include "models/MessageList.h"
#include "models/ZevUtility.h"
#include "storage/TSQLite_Record.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

using namespace attachtest;

namespace {

// The bridge takes its TLS files once, from "certs" beside the program, and reads them when it
// connects. The cases of this program run side by side in processes of their own, so they share
// one certificate set: made once under a lock (the "complete" mark written last) in a folder of
// this program's own, with the client's three files in "certs".
QString sharedTlsFolder()
{
    // The program's own folder is the same for every process running this program, so they meet at
    // one lock file and one certificate set.
    const QString base = QCoreApplication::applicationDirPath();
    const QString folder = base + QStringLiteral("/shared-tls");
    QLockFile lock(base + QStringLiteral("/shared-tls.lock"));
    // Zero switches off the age limit, 30 seconds by default, after which a waiting process may
    // treat a lock as left over. Otherwise a slow certificate run could lose its lock to a process
    // that waits.
    lock.setStaleLockTime(0);
    // Blocks until the process holding the lock is done. An empty string is this function's sign
    // of failure throughout, and the environment's SetUp() checks for it.
    if (!lock.lock())
        return {};
    // Processes that come after the first successful one leave here, without touching files that
    // others may be reading.
    if (QFileInfo::exists(folder + QStringLiteral("/complete")))
        return folder;
    // The set is made under a temporary name and then renamed. What an interrupted run left behind
    // is removed first: old files in the part folder would mix with new ones, and the rename fails
    // if the target folder still exists.
    const QString part = base + QStringLiteral("/shared-tls.part");
    QDir(part).removeRecursively();
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(part))
        return {};
    transport_test::TestCertificates::Create(part.toStdString());
    if (!QDir().rename(part, folder))
        return {};
    const QString certs = base + QStringLiteral("/certs");
    // QFile::copy() does not overwrite an existing file, so the old folder has to go before the
    // three files are copied.
    QDir(certs).removeRecursively();
    QDir().mkpath(certs);
    for (const char* name : {"ca_cert.pem", "client_cert.pem", "client_key.pem"}) {
        const QString target = certs + '/' + QLatin1String(name);
        // Each copy is limited to reading and writing by its owner, the private key among them. A
        // failed copy or permission change ends the function before the mark is written, so the
        // next process starts over.
        if (!QFile::copy(folder + '/' + QLatin1String(name), target) ||
            !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return {};
    }
    // Written only after the client's files are in place, since the mark is the one thing that the
    // early return above looks at.
    QFile complete(folder + QStringLiteral("/complete"));
    if (!complete.open(QIODevice::WriteOnly))
        return {};
    return folder;
}

// Returns a reference to a function-local static, so the environment can assign it and
// peerOptions() can read it. It is empty until the environment's SetUp() has run.
QString& tlsFolder()
{
    static QString folder;
    return folder;
}

// The server's half of the shared set, read from the shared folder because "certs" holds only the
// client's files. It must be called after SetUp(); before that the paths would start at the root
// folder.
keldpeer::PeerOptions peerOptions()
{
    keldpeer::PeerOptions options;
    options.certificateFile = (tlsFolder() + QStringLiteral("/server_cert.pem")).toStdString();
    options.privateKeyFile = (tlsFolder() + QStringLiteral("/server_key.pem")).toStdString();
    options.caFile = (tlsFolder() + QStringLiteral("/ca_cert.pem")).toStdString();
    return options;
}

// Sets up the shell, the certificates and the shared world once per process. The tests work on
// that one world, so a test that changes its state has to put it back.
class AttachmentsEnvironment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        // The base comes first: the lines below need home(), and applicationDirPath() inside
        // sharedTlsFolder() needs an application object.
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        tlsFolder() = sharedTlsFolder();
        // A fatal assertion returns from SetUp(), so the world is not started without
        // certificates.
        ASSERT_FALSE(tlsFolder().isEmpty());
        world.start(home());
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the world stops while the home folder and the application of the
        // base are still there.
        world.stop();
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }
    World world;
};

// AddGlobalTestEnvironment() returns the pointer as the base class, hence the cast back.
// GoogleTest owns the object, so it must not be deleted here.
AttachmentsEnvironment* const environment =
    static_cast<AttachmentsEnvironment*>(::testing::AddGlobalTestEnvironment(new AttachmentsEnvironment));

// Being functions and not captured variables, world() and state() can be used from lambdas without
// a capture. They are valid only between the environment's SetUp() and TearDown().
World& world()
{
    return environment->world;
}
StateManagerKeld& state()
{
    return *world().state;
}

// Asks ZevUtility for the path instead of spelling it out, so the transfer tests follow its folder
// layout. Owner and login are those of the test's user.
QString chatFolder(int aChat)
{
    return ZevUtility::getChatFolderPath(kOwner, aChat, kOwnerLogin, false);
}

// Returns the path on success and an empty string if the file cannot be opened or was written
// short. The file is closed when the function returns, so the bytes are on disk for the caller.
QString writeFile(const QString& aPath, const QByteArray& aBytes)
{
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(aBytes) != aBytes.size())
        return {};
    return aPath;
}

// A folder of the test's own outside every chat folder.
QString outsideFolder()
{
    const QString folder = environment->home() + QStringLiteral("/outside");
    QDir().mkpath(folder);
    return folder;
}

// The chat opening belongs to the chat topic: the request shows either as the call of the
// state manager's chat opening or, once that opens chats itself, as the model manager's main
// chat.
class ChatOpenings
{
public:
    // The state manager opens a chat by asking the model manager, which asks the database for it.
    ChatOpenings()
    {
        QObject::connect(world().models, &ModelManager::loadChatFromDB, &guard,
                         [this](int aChat) { requested.append(aChat); });
    }
    bool opened(int aChat)
    {
        // Either sign is enough: the recorded load request, or the model manager already showing
        // the chat. The capture by reference is fine because waitUntil() returns before the lambda
        // goes away.
        return waitUntil(
            [&] { return requested.contains(aChat) || world().models->mainWindowChatDBID() == aChat; });
    }
    // The context object of the connection above. The class is no QObject itself, so the member's
    // destruction is what disconnects the lambda, which would otherwise write into a dead list of
    // the long-lived model manager's signal.
    QObject guard;
    QList<int> requested;
};

// The drop signals in the order they came.
struct DropEvents
{
    // Connect before the drop, because signals emitted during the call are not replayed. Both
    // lambdas append to one list, which is how the order of the two signals can be compared.
    DropEvents()
    {
        QObject::connect(&state(), &StateManagerKeld::dropFileEvent, &guard,
                         [this](QString aPath, QString aName, int aSize, int aDbid) {
                             names.push_back("dropFileEvent");
                             single = {aPath, aName, aSize, aDbid};
                         });
        QObject::connect(&state(), &StateManagerKeld::dropFilesEvent, &guard,
                         [this](QVariantList aFiles, qlonglong aTotal, int aDbid) {
                             names.push_back("dropFilesEvent");
                             files = aFiles;
                             total = aTotal;
                             dbid = aDbid;
                         });
    }
    struct Single
    {
        QString path;
        QString name;
        int size = 0;
        int dbid = 0;
    };
    QObject guard;
    std::vector<std::string> names;
    // Stays empty if dropFileEvent does not come, which a default-filled Single could not show.
    std::optional<Single> single;
    QVariantList files;
    // The start values differ from the totals and chat ids the tests expect, so a missing
    // dropFilesEvent cannot pass for a correct one.
    qlonglong total = -1;
    int dbid = -1;
};

} // namespace

// --- Dropped and picked files ---

TEST(StateManagerKeldFiles, OnlyExistingRegularFilesAreDroppableAndUrlsBecomeLocalPaths)
{
    const QString folder = outsideFolder();
    const QString existing = writeFile(folder + QStringLiteral("/photo one.jpg"), "jpeg");
    ASSERT_FALSE(existing.isEmpty());
    // A folder, a missing file, an empty string and a file URL: only the last names a regular
    // file, and it must come back as the plain path, with the space in its name intact.
    const QStringList entries = {folder, folder + QStringLiteral("/missing.txt"), QString(),
                                 QUrl::fromLocalFile(existing).toString()};
    ASSERT_TRUE(entries.last().startsWith(QStringLiteral("file://")));
    EXPECT_EQ(state().getDroppableFiles(entries), QStringList{existing});
    EXPECT_EQ(state().getDroppableFiles({}), QStringList{});
}

TEST(StateManagerKeldFiles, DroppedFilesOpenTheChatAndAreAnnouncedWithNamesSizesAndTheirSum)
{
    const QString folder = outsideFolder();
    const QString big = folder + QStringLiteral("/big.iso");
    // A sparse file of 3 GiB: larger than an int can say.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("3G"), big}), 0);
    // 3 * 1024 * 1024 * 1024 is 3221225472, above the int maximum of 2147483647. The LL suffix
    // makes the whole product 64-bit; with plain ints it would overflow.
    const qlonglong bigSize = 3LL * 1024 * 1024 * 1024;
    ASSERT_EQ(QFileInfo(big).size(), bigSize);
    const QString one = writeFile(folder + QStringLiteral("/one.txt"), QByteArray(5, 'a'));
    const QString a = writeFile(folder + QStringLiteral("/a.bin"), QByteArray(1, 'a'));
    const QString b = writeFile(folder + QStringLiteral("/b.bin"), QByteArray(20, 'b'));
    const QString c = writeFile(folder + QStringLiteral("/c.bin"), QByteArray(300, 'c'));

    struct Row
    {
        const char* what;
        QStringList dropped;
        QStringList announced;
        qlonglong total;
        // The size dropFileEvent should carry, or nothing where that signal must not come. For the
        // 3 GiB file it is the int maximum, since the signal's int parameter is clamped while
        // dropFilesEvent reports the real size.
        std::optional<int> singleSize;
    };
    // The folder among the three files is skipped and adds nothing: 1 + 20 + 300 = 321. The last
    // row passes a URL and expects the local path.
    const std::vector<Row> rows = {
        {"one file", {one}, {one}, 5, 5},
        {"three files", {a, folder, b, c}, {a, b, c}, 321, std::nullopt},
        {"nothing droppable", {folder, folder + QStringLiteral("/gone")}, {}, 0, std::nullopt},
        {"a 3 GiB file", {QUrl::fromLocalFile(big).toString()}, {big}, bigSize, 2147483647},
    };
    // Each row gets a chat of its own, 101 to 104, so a chat left open by an earlier row cannot
    // satisfy the check for the next one.
    int chat = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ++chat;
        // A chat of someone the model manager knows: only such a chat opens.
        world().models->upsertContact(chat, QStringLiteral("Dropper %1").arg(chat), true);
        ChatOpenings openings;
        DropEvents events;
        LogCapture log;
        // A single entry takes the dropFile() route, several take dropFiles(). The row with
        // nothing droppable has two entries and so tests the latter.
        if (row.dropped.size() == 1)
            state().dropFile(row.dropped.first(), chat);
        else
            state().dropFiles(row.dropped, chat);
        EXPECT_TRUE(openings.opened(chat));
        EXPECT_EQ(log.count("debug StateManagerKeld::dropFile"), 1) << log.all();

        // Even a drop with nothing to send opens the chat, as checked above, but it must announce
        // nothing.
        if (row.announced.isEmpty()) {
            EXPECT_TRUE(events.names.empty());
            continue;
        }
        std::vector<std::string> expectedNames;
        if (row.singleSize)
            expectedNames.push_back("dropFileEvent");
        // dropFilesEvent comes for every drop that has files; for a single file it follows
        // dropFileEvent, and the comparison includes that order.
        expectedNames.push_back("dropFilesEvent");
        EXPECT_EQ(events.names, expectedNames);
        if (row.singleSize) {
            ASSERT_TRUE(events.single);
            EXPECT_EQ(events.single->path, row.announced.first());
            EXPECT_EQ(events.single->name, QFileInfo(row.announced.first()).fileName());
            EXPECT_EQ(events.single->size, *row.singleSize);
            EXPECT_EQ(events.single->dbid, chat);
        }
        EXPECT_EQ(events.total, row.total);
        EXPECT_EQ(events.dbid, chat);
        ASSERT_EQ(events.files.size(), row.announced.size());
        for (int i = 0; i < row.announced.size(); ++i) {
            const QVariantMap file = events.files.at(i).toMap();
            EXPECT_EQ(file.value(QStringLiteral("path")).toString(), row.announced.at(i));
            EXPECT_EQ(file.value(QStringLiteral("name")).toString(),
                      QFileInfo(row.announced.at(i)).fileName());
            EXPECT_EQ(file.value(QStringLiteral("size")).toLongLong(), QFileInfo(row.announced.at(i)).size());
            // The type is checked on its own because toLongLong() converts an int silently, and an
            // int could not carry the 3 GiB size.
            EXPECT_EQ(file.value(QStringLiteral("size")).typeId(), QMetaType::LongLong);
        }
    }
}

// A chat that no view shows gets its view only once it has loaded, after the drop's event: the
// drop waits for that view, once, and a later drop or any take forgets it.
TEST(StateManagerKeldFiles, FilesDroppedOnAChatNotShownWaitOnceForItsView)
{
    const QString folder = outsideFolder();
    const QString a = writeFile(folder + QStringLiteral("/wait-a.txt"), QByteArray(7, 'a'));
    const QString b = writeFile(folder + QStringLiteral("/wait-b.txt"), QByteArray(30, 'b'));
    const int chat = 190;
    const int other = 191;
    world().models->upsertContact(chat, QStringLiteral("Waiting"), true);
    world().models->upsertContact(other, QStringLiteral("Other"), true);

    // Nothing has been dropped yet, so the answer is an empty map, not one with an empty file
    // list.
    EXPECT_TRUE(state().takePendingDrop(chat).isEmpty());
    state().dropFiles({a, folder, b}, chat);
    const QVariantMap pending = state().takePendingDrop(chat);
    // Three entries were dropped and two are kept, since the pending drop goes through the same
    // filter and leaves out the folder.
    ASSERT_EQ(pending.value(QStringLiteral("files")).toList().size(), 2);
    EXPECT_EQ(pending.value(QStringLiteral("files")).toList().at(0).toMap().value(QStringLiteral("path")).toString(),
              a);
    EXPECT_EQ(pending.value(QStringLiteral("files")).toList().at(1).toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("wait-b.txt"));
    // 7 + 30 bytes.
    EXPECT_EQ(pending.value(QStringLiteral("totalSize")).toLongLong(), 37);
    // Given once.
    EXPECT_TRUE(state().takePendingDrop(chat).isEmpty());

    // Another chat's view asking forgets it.
    state().dropFiles({a}, chat);
    // The order of these two calls is the point: asking for the other chat returns nothing and
    // also clears the drop, so the right chat finds nothing afterwards.
    EXPECT_TRUE(state().takePendingDrop(other).isEmpty());
    EXPECT_TRUE(state().takePendingDrop(chat).isEmpty());

    // A later drop replaces it, even one with nothing to send.
    state().dropFiles({a}, chat);
    state().dropFiles({b}, other);
    // 30 and not 37: the second drop takes the place of the first, the two are not merged.
    EXPECT_EQ(state().takePendingDrop(other).value(QStringLiteral("totalSize")).toLongLong(), 30);
    state().dropFiles({a}, chat);
    state().dropFiles({folder}, other);
    // The drop on the other chat held only a folder. It leaves nothing to take, yet it has still
    // cleared the file waiting for the first chat.
    EXPECT_TRUE(state().takePendingDrop(chat).isEmpty());
    EXPECT_TRUE(state().takePendingDrop(other).isEmpty());

    // No chat, nothing kept.
    state().dropFiles({a}, -1);
    EXPECT_TRUE(state().takePendingDrop(-1).isEmpty());
}

TEST(StateManagerKeldFiles, AnUploadWithoutChatIsRefusedAnyOtherIdGoesToTheModelManagerWhichCopiesAndUploads)
{
    FakeFileTransfer* transfer = world().makeTransfer();
    ASSERT_NE(transfer, nullptr);
    // uploadRequested marks the hand-over to the transfer service, sendMessage the announcement
    // after the upload. Watching both separates a refused upload from one that started.
    QSignalSpy requested(world().models, &ModelManager::uploadRequested);
    QSignalSpy announced(world().models, &ModelManager::sendMessage);
    const QString source = writeFile(outsideFolder() + QStringLiteral("/report.pdf"), "%PDF-1.4 report");

    {
        LogCapture log;
        state().uploadFile({source}, -1);
        // Without a chat argument the call must behave like -1, so the same error is expected
        // twice.
        state().uploadFile({source});
        EXPECT_EQ(log.count("error StateManagerKeld::uploadFile - No DBID provided, cannot upload file"), 2)
            << log.all();
        EXPECT_FALSE(log.contains("ModelManager::uploadFileWithDBID"));
    }
    {
        // Chat 0 is no refusal here: the model manager decides (it knows no chat 0).
        LogCapture log;
        state().uploadFile({source}, kZero);
        EXPECT_EQ(log.count("debug ModelManager::uploadFileWithDBID - DBID: 0"), 1) << log.all();
        EXPECT_FALSE(log.contains("StateManagerKeld::uploadFile"));
    }
    // Lets pending work finish before the check for silence; a request still on its way would
    // otherwise go unnoticed.
    world().settle();
    EXPECT_TRUE(requested.isEmpty());

    // A file URL of a picked file: a copy in the chat's folder goes up, the file stays where it was.
    state().uploadFile({QUrl::fromLocalFile(source).toString()}, kPeer);
    // No wait is needed: the request is emitted inside the uploadFile() call, on this thread.
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.at(0).at(0).toInt(), kOwner);
    EXPECT_EQ(requested.at(0).at(1).toInt(), kPeer);
    const QString uploadedPath = requested.at(0).at(3).toString();
    // The path handed to the transfer lies in the chat's folder and not in the picked file's
    // folder, which shows that a copy goes up.
    EXPECT_EQ(QFileInfo(uploadedPath).absolutePath(), QFileInfo(chatFolder(kPeer)).absoluteFilePath());
    EXPECT_EQ(QFileInfo(uploadedPath).fileName(), QStringLiteral("report.pdf"));
    EXPECT_TRUE(QFileInfo::exists(source));

    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    const auto requests = transfer->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request was handled on the transfer's own thread and not on the thread that asked for
    // it.
    EXPECT_EQ(requests[0].thread, transfer->transferThread());
    EXPECT_EQ(requests[0].filePath, uploadedPath);
    EXPECT_EQ(transfer->uploaded(QStringLiteral("uid-1")), QByteArray("%PDF-1.4 report"));
    // makeTransfer() hands over a raw pointer, which the test deletes at its end.
    delete transfer;
}

// --- Transfers ---

TEST(StateManagerKeldTransfers, UploadProgressReachesTheModelManagerInPercentWithOneDecimalInTheLog)
{
    FakeFileTransfer* transfer = world().makeTransfer();
    ASSERT_NE(transfer, nullptr);
    // Three steps make each report a third of the file, giving 33.3, 66.7 and 100 percent.
    transfer->setProgressSteps(3);
    world().models->openChat(kPeer);
    // The chat's list exists as soon as it is opened; its first page comes from the database
    // worker later and, if it came after the upload began, would show the upload's progress once
    // more as the rows are set. The upload starts once the page is in.
    ASSERT_TRUE(waitUntil([] { return world().models->mainWindowChatDBID() == kPeer; }));
    MessageList* list = world().models->messagesForChat(kPeer);
    ASSERT_NE(list, nullptr);
    QList<double> progress;
    // The list outlives the test; the connection goes with the test's own receiver.
    QObject receiver;
    QObject::connect(list, &QAbstractItemModel::dataChanged, &receiver,
                     [&](const QModelIndex& aFrom, const QModelIndex&, const QList<int>& aRoles) {
                         // dataChanged also reports other roles; without this filter such changes
                         // would add extra values and shift the positions checked below.
                         if (aRoles.contains(MessageList::TransferProgressRole))
                             progress.append(aFrom.data(MessageList::TransferProgressRole).toDouble());
                     });
    QSignalSpy announced(world().models, &ModelManager::sendMessage);

    LogCapture log;
    const QString file = writeFile(outsideFolder() + QStringLiteral("/three.bin"), QByteArray(3000, 'x'));
    state().uploadFile({file}, kPeer);
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    ASSERT_GE(progress.size(), 3) << log.all();
    // The model receives the unrounded value, 33.333..., and only the log line rounds it to 33.3.
    // The tolerance allows for the division in floating point.
    EXPECT_NEAR(progress.at(0), 100.0 / 3, 1e-9);
    EXPECT_NEAR(progress.at(1), 200.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(progress.at(2), 100.0);
    // The upload makes up its own tag, so the test reads it from the announced message in order to
    // find the matching log lines.
    const QString tag =
        QString::fromStdString(announced.at(0).at(0).value<std::shared_ptr<TSQLite_Msg>>()->tag);
    EXPECT_EQ(
        log.count("trace StateManagerKeld::onFileTransferUploadProgressed - " + tag.toStdString() + ": 33.3"),
        1)
        << log.all();
    EXPECT_EQ(
        log.count("StateManagerKeld::onFileTransferUploadProgressed - " + tag.toStdString() + ": 100.0"), 1);

    // An empty file announces no size: its progress is 0, never a division by zero.
    progress.clear();
    // Emptied so that the next wait is for the second upload and does not end at once on the first
    // one's announcement.
    announced.clear();
    state().uploadFile({writeFile(outsideFolder() + QStringLiteral("/empty.txt"), QByteArray())}, kPeer);
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    // The loop below would pass on an empty list, so at least one progress value is required
    // first.
    ASSERT_FALSE(progress.isEmpty());
    for (double value : progress)
        EXPECT_EQ(value, 0.0);
    EXPECT_GE(log.count(": 0.0"), 1);
    delete transfer;
}

TEST(StateManagerKeldTransfers, DownloadProgressReachesTheModelManagerInPercentWithOneDecimalInTheLog)
{
    FakeFileTransfer* transfer = world().makeTransfer();
    ASSERT_NE(transfer, nullptr);
    transfer->setProgressSteps(3);
    transfer->serve(QStringLiteral("uid-down"), QByteArray(30, 'd'));
    // Puts a received file message into the database. Its UID and size match the 30 bytes the fake
    // serves, and its tag is what the download is asked for by.
    world().storeReceivedFile(kPeer, 5, "t-down", "notes.txt", "uid-down", 30);
    world().models->openChat(kPeer);
    // The chat's page is loaded asynchronously, so the test waits for the message itself and not
    // just for the list; downloadFile() is given nothing but the tag.
    ASSERT_TRUE(waitUntil([] {
        MessageList* shown = world().models->messagesForChat(kPeer);
        return shown && shown->getMessageByTag(QStringLiteral("t-down"));
    }));
    MessageList* list = world().models->messagesForChat(kPeer);
    QList<double> progress;
    // The list outlives the test; the connection goes with the test's own receiver.
    QObject receiver;
    QObject::connect(list, &QAbstractItemModel::dataChanged, &receiver,
                     [&](const QModelIndex& aFrom, const QModelIndex&, const QList<int>& aRoles) {
                         if (aRoles.contains(MessageList::TransferProgressRole))
                             progress.append(aFrom.data(MessageList::TransferProgressRole).toDouble());
                     });

    LogCapture log;
    // The user asks for the file in the chat.
    world().models->downloadFile(QStringLiteral("t-down"));
    ASSERT_TRUE(
        waitUntil([] { return QFileInfo::exists(chatFolder(kPeer) + QStringLiteral("/notes.txt")); }));
    // The file's appearance is the sign that the download ended, so the progress values are
    // examined only after it.
    ASSERT_GE(progress.size(), 3) << log.all();
    EXPECT_NEAR(progress.at(0), 100.0 / 3, 1e-9);
    EXPECT_NEAR(progress.at(1), 200.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(progress.at(2), 100.0);
    EXPECT_EQ(log.count("trace StateManagerKeld::onFileTransferDownloadProgressed - t-down: 33.3"), 1)
        << log.all();
    // 20 of 30 bytes are 66.666... percent, which the log rounds up to 66.7.
    EXPECT_EQ(log.count("trace StateManagerKeld::onFileTransferDownloadProgressed - t-down: 66.7"), 1);
    EXPECT_EQ(log.count("trace StateManagerKeld::onFileTransferDownloadProgressed - t-down: 100.0"), 1);
    QFile downloaded(chatFolder(kPeer) + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), QByteArray(30, 'd'));
    delete transfer;
}

TEST(StateManagerKeldTransfers, TransferErrorsAreShownInTheChatOfThePeer)
{
    FakeFileTransfer* transfer = world().makeTransfer();
    ASSERT_NE(transfer, nullptr);
    QSignalSpy shown(&state(), &StateManagerKeld::showInfoMessageInChat);

    // start provokes the error; chat and message are what the user must see; logLine is a fragment
    // that must occur exactly once. The chat is the other side of the transfer: the receiver of
    // the user's own file, the sender of a received one, or the group.
    struct Row
    {
        const char* what;
        std::function<void()> start;
        std::string logLine;
        int chat;
        QString message;
    };
    const QString file = writeFile(outsideFolder() + QStringLiteral("/refused.bin"), "data");
    const std::vector<Row> rows = {
        {"an upload to peer 42",
         [&] {
             // The failure is armed before the request, since the transfer works on its own thread
             // and may begin at once.
             transfer->failNextUpload(413, QStringLiteral("Too large"));
             transfer->uploadRequested(kOwner, kPeer, QStringLiteral("t-up"), file, QVariant());
         },
         "error StateManagerKeld::onFileTransferErrorOccurred | t-up | error 413: Too large", kPeer,
         QStringLiteral("Too large")},
        {"an upload whose client certificate cannot be used: said in words, the HTTP client's in the log",
         [&] {
             // This row and the one with the unreachable storage use the same code, 32, yet expect
             // different words in the chat. The raw HTTP client text stays in the log line.
             transfer->failNextUpload(
                 32, QStringLiteral("CURL Error: -58 - 'Problem with the local SSL certificate'"));
             transfer->uploadRequested(kOwner, kPeer, QStringLiteral("t-cert"), file, QVariant());
         },
         "error StateManagerKeld::onFileTransferErrorOccurred | t-cert | error 32: CURL Error: -58 - "
         "'Problem with "
         "the local SSL certificate'",
         kPeer,
         QStringLiteral(
             "The transfer could not start: this computer's certificate for the file storage could not "
             "be read. Check the certificate files, then retry.")},
        {"a download from a storage that cannot be reached",
         [&] {
             transfer->failNextDownload(32, QStringLiteral("CURL Error: -7 - 'Couldn't connect to server'"));
             transfer->downloadRequested(kPeer, kOwner, QStringLiteral("t-away"), QStringLiteral("a.txt"),
                                         QStringLiteral("uid-x"), 4, QString(), 12);
         },
         "error StateManagerKeld::onFileTransferDownloadErrorOccurred | t-away | error 32", kPeer,
         QStringLiteral("The transfer stopped: the file storage cannot be reached. Retry later.")},
        {"a download from peer 42",
         [&] {
             transfer->failNextDownload(500, QStringLiteral("Storage down"));
             transfer->downloadRequested(kPeer, kOwner, QStringLiteral("t-down"), QStringLiteral("a.txt"),
                                         QStringLiteral("uid-x"), 4, QString(), 9);
         },
         "error StateManagerKeld::onFileTransferDownloadErrorOccurred | t-down | error 500: Storage down",
         kPeer, QStringLiteral("Storage down")},
        {"a download of an unknown file the user sent to peer 42",
         [&] {
             // No failure is armed here: the fake has no file under this UID and answers 404. The
             // user is the sender, so the error belongs to the receiver's chat.
             transfer->downloadRequested(kOwner, kPeer, QStringLiteral("t-mine"), QStringLiteral("b.txt"),
                                         QStringLiteral("uid-none"), 4, QString(), 10);
         },
         "error StateManagerKeld::onFileTransferDownloadErrorOccurred | t-mine | error 404: File not found",
         kPeer, QStringLiteral("File not found")},
        {"a download in group 900",
         [&] {
             // Peer 42 sent the file, but the receiver is a group, so the error must show in chat
             // 900 and not in the peer's.
             transfer->downloadRequested(kPeer, kGroup, QStringLiteral("t-group"), QStringLiteral("c.txt"),
                                         QStringLiteral("uid-none"), 4, QString(), 11);
         },
         "error StateManagerKeld::onFileTransferDownloadErrorOccurred | t-group | error 404", kGroup,
         QStringLiteral("File not found")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The spy is shared by the rows and is emptied before each start, so the wait cannot end
        // on the previous row's message. The log capture is new for each row.
        shown.clear();
        LogCapture log;
        row.start();
        ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
        EXPECT_EQ(shown.at(0).at(0).toInt(), row.chat);
        EXPECT_EQ(shown.at(0).at(1).toString(), row.message);
        EXPECT_EQ(log.count(row.logLine), 1) << log.all();
    }
    delete transfer;
}

TEST(StateManagerKeldTransfers, ADownloadIsAcknowledgedOnlyWhileConnectedAndNotKeptForLater)
{
    FakeFileTransfer* transfer = world().makeTransfer();
    ASSERT_NE(transfer, nullptr);
    transfer->serve(QStringLiteral("uid-early"), "early");
    transfer->serve(QStringLiteral("uid-late"), "late");
    QSignalSpy finished(transfer, &FileTransfer::downloadFinished);

    // Disconnected: the download completes, nothing is acknowledged.
    ASSERT_FALSE(state().isEngineConnected());
    transfer->downloadRequested(kPeer, kOwner, QStringLiteral("t-early"), QStringLiteral("early.txt"),
                                QStringLiteral("uid-early"), 5, QString(), 1);
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    // Runs handlers queued to this thread while the engine is still disconnected. If the first
    // result were handled after the sign-in, it could be acknowledged and spoil the count at the
    // end.
    QCoreApplication::processEvents();

    keldserver::KeldServer server{peerOptions()};
    // The reply is set up before the sign-in request goes out. It reports the owner's id, so the
    // acknowledgement below can be compared with it.
    server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
        return std::vector<keldserver::Outgoing>{
            {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, kOwner, "cookie-3", "Me")}};
    });
    KeldEngineInterface* engine = StateManagerKeldTestAccess::engine(state());
    engine->SetCommMode(0);
    engine->SetUseProxy(false);
    // The engine learns the ports of this very server, so they have to be set before the sign-in
    // request.
    engine->SetTcpPort(server.plainPort());
    engine->SetTunnelPort(server.tunnelPort());
    engine->SetTlsPort(server.tlsPort());
    ASSERT_TRUE(engine->SendAuthReqMessage("tls://127.0.0.1", kOwnerLogin, "pass-word", ""));
    // A true result of the request says only that it was accepted; the connection is up once the
    // reply has been handled in this thread's event loop.
    ASSERT_TRUE(waitUntil([] { return state().isEngineConnected(); }));

    // Connected: a file received from peer 42 is acknowledged to peer 42, and only that one.
    transfer->downloadRequested(kPeer, kOwner, QStringLiteral("t-late"), QStringLiteral("late.txt"),
                                QStringLiteral("uid-late"), 4, QString(), 2);
    // The result comes back queued to this thread: the loop runs while the server is watched.
    ASSERT_TRUE(waitUntil([&] { return server.count(MSGT_KELD_RECV_FILE) >= 1; }));
    // The wait above has already seen the message arrive, so this call fetches it and the one
    // second is only an upper limit.
    const auto acknowledgement = server.waitFor(MSGT_KELD_RECV_FILE, std::chrono::seconds(1));
    ASSERT_TRUE(acknowledgement);
    TMessageKELD_RECV_FILE received(acknowledgement->body);
    // ToDbId names the file's sender, who is to learn of the download, and DbId the user who
    // fetched it.
    EXPECT_EQ(received.ToDbId.get(), kPeer);
    EXPECT_EQ(received.FileUID.get(), "uid-late");
    EXPECT_EQ(received.FileNameUNI.get(), "late.txt");
    EXPECT_EQ(received.DbId.get(), kOwner);
    // One message in all: the early download was neither sent at the time nor caught up on after
    // the sign-in.
    EXPECT_EQ(server.count(MSGT_KELD_RECV_FILE), 1u);

    // The downloaded files reached the chat's folder under the names sent.
    EXPECT_TRUE(waitUntil([] { return QFileInfo::exists(chatFolder(kPeer) + QStringLiteral("/late.txt")); }));
    EXPECT_TRUE(QFileInfo::exists(chatFolder(kPeer) + QStringLiteral("/early.txt")));
    // The state manager is shared, so the connection is closed before the local server goes out of
    // scope; otherwise it would carry over into whatever uses the engine next.
    engine->Disconnect();
    delete transfer;
}

TEST(StateManagerKeldTransfers, APeersFetchReportedByTheServerReachesTheModelManager)
{
    KeldEngineInterface* engine = StateManagerKeldTestAccess::engine(state());
    QSignalSpy downloaded(world().models, &ModelManager::markMessageAsDownloadedInDB);
    LogCapture log;
    // The signal is emitted from another thread on purpose, so the test covers the hand-over to
    // the main thread as well as the handling.
    std::unique_ptr<QThread> sender(QThread::create(
        [engine] { emit engine->RecvFileEventReceived(kPeer, kOwner, "peer", "uid-7", "x.txt"); }));
    sender->start();
    // Destroying a QThread that still runs is fatal, so the thread must have ended before the
    // unique_ptr lets go. The queued delivery then happens inside waitUntil(), which runs this
    // thread's loop.
    ASSERT_TRUE(sender->wait(QDeadlineTimer(20000)));
    ASSERT_TRUE(waitUntil([&] { return !downloaded.isEmpty(); }));
    EXPECT_EQ(downloaded.at(0).at(0).toString(), QStringLiteral("uid-7"));
    EXPECT_EQ(log.count("debug Received file event"), 1) << log.all();
}

// --- The chat's folder ---

class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Takes file URLs away from the desktop, so no file manager starts during the test. The
    // handler is found by its name as a string, so the slot must be called "open" and the class
    // needs Q_OBJECT and the .moc include at the end.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The registration is global to the process and holds this object's address, so it must be
    // removed before the object dies.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& aUrl) { urls.append(aUrl); }
};

TEST(StateManagerKeldFolder, TheMediaFolderIsCreatedAndOpenedAndNothingOpensWithoutASignedInUser)
{
    OpenedUrls opened;
    // Written out by hand, unlike in chatFolder(), so this one test pins the layout: data folder,
    // "Downloads", user folder, chat id.
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                             QStringLiteral("/Downloads/me_3/77");
    // If the folder already existed, the later check could not show that openMediaFolder() creates
    // it.
    ASSERT_FALSE(QFileInfo::exists(expected));
    state().openMediaFolder(77);
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.at(0), QUrl::fromLocalFile(expected));
    EXPECT_TRUE(QFileInfo(expected).isDir());

    auto user =
        std::make_shared<Contact>(kOwner, QStringLiteral("Me"), QString(), kOwnerLogin, 1, false, QString(),
                                  QString(), false, false, 0, QString(), QString(), QString());
    StateManagerKeldTestAccess::setCurrentUser(state(), nullptr);
    {
        LogCapture log;
        state().openMediaFolder(78);
        // Recording needs the user's folder too, so it reports failure through its return value as
        // well as in the log.
        EXPECT_FALSE(state().startRecording(78));
        EXPECT_EQ(
            log.count(
                "warning StateManagerKeld::openMediaFolder - Nobody is signed in, no folder for chat 78"),
            1)
            << log.all();
        EXPECT_EQ(log.count("warning StateManagerKeld::startRecording - Nobody is signed in"), 1);
    }
    // Still the one URL from chat 77; the call for chat 78 opened nothing.
    EXPECT_EQ(opened.urls.size(), 1);
    // The state manager outlives this test, and others in the same process rely on a signed-in
    // owner.
    StateManagerKeldTestAccess::setCurrentUser(state(), user);
}

// --- Groups and contacts ---

namespace {

// A test server that accepts the owner's sign-in, with the shared engine pointed at it.
// Construction does not connect: tests can act while disconnected first and call signIn() when
// they are ready.
class SignedInServer
{
public:
    SignedInServer() : server(peerOptions())
    {
        server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{
                {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, kOwner, "cookie-3", "Me")}};
        });
        engine = StateManagerKeldTestAccess::engine(state());
        engine->SetCommMode(0);
        engine->SetUseProxy(false);
        engine->SetTcpPort(server.plainPort());
        engine->SetTunnelPort(server.tunnelPort());
        engine->SetTlsPort(server.tlsPort());
    }
    // The body runs before the members are destroyed, so the engine disconnects while the server
    // still exists. This also covers a test that leaves early through a failed assertion.
    ~SignedInServer()
    {
        if (engine->IsConnectionActive())
            engine->Disconnect();
    }
    bool signIn()
    {
        // If the request itself is refused, the second half is skipped and no time is spent
        // waiting for a connection.
        return engine->SendAuthReqMessage("tls://127.0.0.1", kOwnerLogin, "pass-word", "") &&
               waitUntil([] { return state().isEngineConnected(); });
    }
    struct GroupRequest
    {
        int op = 0;
        int group = 0;
        std::string name;
        std::vector<int> members;
        std::int64_t lastUpdate = -1;
        int sender = -1;
    };
    struct PreferredRequest
    {
        int addSub = -1;
        std::vector<int> users;
        int sender = -1;
    };
    // The group requests the server kept, decoded, once there are at least aCount.
    std::vector<GroupRequest> groupRequests(std::size_t aCount)
    {
        std::vector<GroupRequest> result;
        // The result of the wait is ignored: after a timeout the list is simply shorter, and the
        // caller's size check reports it. The list holds every group request since the server
        // started, not only the new ones.
        waitUntil([&] { return server.count(MSGT_KELD_MNG_GROUP_CHAT) >= aCount; });
        for (const keldserver::KeldMessage& message : server.received()) {
            if (message.code != MSGT_KELD_MNG_GROUP_CHAT)
                continue;
            TMessageKELD_MNG_GROUP_CHAT decoded(message.body);
            // The values are matched to GroupRequest by position, so a change to the order of its
            // fields must be repeated here.
            result.push_back({decoded.Op.get(), decoded.GroupId.get(), decoded.GroupNameUNI.get(),
                              decoded.ContactsDbId.get(), decoded.LastUpdate.get(), decoded.DbId.get()});
        }
        return result;
    }
    // Works like groupRequests(), for changes to the preferred list: addSub is 1 for adding and 0
    // for removing.
    std::vector<PreferredRequest> preferredRequests(std::size_t aCount)
    {
        std::vector<PreferredRequest> result;
        waitUntil([&] { return server.count(MSGT_KELD_SAVE_PREF_DIFF) >= aCount; });
        for (const keldserver::KeldMessage& message : server.received()) {
            if (message.code != MSGT_KELD_SAVE_PREF_DIFF)
                continue;
            TMessageKELD_SAVE_PREF_DIFF decoded(message.body);
            result.push_back({decoded.AddSub.get(), decoded.User_list.get(), decoded.DbId.get()});
        }
        return result;
    }

    keldserver::KeldServer server;
    KeldEngineInterface* engine = nullptr;
};

// Builds a selection as the contact views hand it over, with only the id set. With aWithNull a
// null follows each contact: 42, 7 and 1000 become 42, null, 7, null, 1000, null.
ContactsListPtr selection(std::initializer_list<int> aIds, bool aWithNull = false)
{
    auto list = std::make_shared<QList<std::shared_ptr<Contact>>>();
    for (int id : aIds) {
        auto contact = std::make_shared<Contact>();
        contact->setDBID(id);
        list->append(contact);
        if (aWithNull)
            list->append(nullptr);
    }
    return list;
}

} // namespace

TEST(StateManagerKeldGroups, EachGroupRequestReachesTheServerWithItsCodeGroupNameAndMembers)
{
    SignedInServer peer;
    ASSERT_TRUE(peer.signIn());
    struct Row
    {
        const char* what;
        std::function<void()> call;
        int op;
        int group;
        std::string name;
        std::vector<int> members;
    };
    // A new group has no id yet, so both create rows expect -1. The nulls in the first selection
    // must be skipped, an empty selection still sends a request, and the accented name must
    // survive the encoding to the wire.
    const std::vector<Row> rows = {
        {"create",
         [] {
             state().createGroup(QStringLiteral("Équipe"), selection({42, 7, 1000}, true));
         },
         1,
         -1,
         "Équipe",
         {42, 7, 1000}},
        {"create with nobody selected",
         [] { state().createGroup(QStringLiteral("Solo"), selection({})); },
         1,
         -1,
         "Solo",
         {}},
        {"rename", [] { state().renameGroup(kGroup, QStringLiteral("Team 2")); }, 3, kGroup, "Team 2", {}},
        {"add members",
         [] {
             // Id 0 is a valid member here and must reach the server; only null entries are left
             // out of a request.
             state().addMembersToGroup(selection({42, 0}), kGroup, QStringLiteral("team"));
         },
         4,
         kGroup,
         "team",
         {42, 0}},
        {"remove a member",
         [] { state().removeMemberFromGroup(42, kGroup, QStringLiteral("team")); },
         5,
         kGroup,
         "team",
         {42}},
        {"make an administrator",
         [] { state().makeGroupAdmin(42, kGroup, QStringLiteral("team"), true); },
         6,
         kGroup,
         "team",
         {42}},
        {"take the administrator role",
         [] { state().makeGroupAdmin(42, kGroup, QStringLiteral("team"), false); },
         7,
         kGroup,
         "team",
         {42}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        row.call();
        // The server keeps all requests, so after row i there must be i + 1. Asking for that many
        // waits for the new one, and back() is then the row's own request.
        const auto requests = peer.groupRequests(i + 1);
        // An exact count, so a call that sent two messages would be noticed as well.
        ASSERT_EQ(requests.size(), i + 1);
        const SignedInServer::GroupRequest& request = requests.back();
        EXPECT_EQ(request.op, row.op);
        EXPECT_EQ(request.group, row.group);
        EXPECT_EQ(request.name, row.name);
        EXPECT_EQ(request.members, row.members);
        EXPECT_EQ(request.lastUpdate, 0);
        EXPECT_EQ(request.sender, kOwner);
    }
}

TEST(StateManagerKeldGroups, RequestsWithoutNameOrSelectionOrConnectionSendNothing)
{
    // The constructor has only set the ports, so the rename that follows meets an engine without a
    // connection.
    SignedInServer peer;
    // Disconnected: the request reaches the engine, which sends nothing and keeps nothing.
    state().renameGroup(kGroup, QStringLiteral("Offline name"));
    ASSERT_TRUE(peer.signIn());
    {
        LogCapture log;
        state().createGroup(QString(), selection({42}));
        state().createGroup(QStringLiteral("No selection"), nullptr);
        state().addMembersToGroup(nullptr, kGroup, QStringLiteral("team"));
        // The calls did reach the state manager, so the silence on the wire comes from their
        // arguments and not from a call that was lost.
        EXPECT_EQ(log.count("debug StateManagerKeld::createGroup "), 2) << log.all();
        EXPECT_EQ(log.count("debug StateManagerKeld::addMembersToGroup"), 1);
    }
    // The next request is the first the server sees.
    state().renameGroup(kGroup, QStringLiteral("Marker"));
    // Waiting for something not to arrive would need a delay. The marker avoids that: requests on
    // one connection arrive in order, so anything sent earlier would stand in front of it.
    const auto requests = peer.groupRequests(1);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().name, "Marker");
    EXPECT_EQ(requests.size(), 1u);
}

TEST(StateManagerKeldContacts, PreferredListChangesGoOutOnlyWhileConnected)
{
    SignedInServer peer;
    // Disconnected: dropped, not sent after the connection comes.
    state().addContact(55, QStringLiteral("Early"), QStringLiteral("Bird"));
    // Id 56 is used here and nowhere later, as is 55 above, so a request that was kept for later
    // would show up by its id.
    state().removeContact(56);
    ASSERT_TRUE(peer.signIn());

    state().addContact(42, QStringLiteral("Zoë"), QStringLiteral("Peer"));
    state().removeContact(7);
    const auto requests = peer.preferredRequests(2);
    // Exactly two, and the first is for 42: the two changes made before the sign-in have left no
    // trace.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].addSub, 1);
    EXPECT_EQ(requests[0].users, std::vector<int>{42});
    EXPECT_EQ(requests[0].sender, kOwner);
    EXPECT_EQ(requests[1].addSub, 0);
    EXPECT_EQ(requests[1].users, std::vector<int>{7});
}

TEST(StateManagerKeldGroups, TheServersGroupDetailsRebuildTheGroupsMemberList)
{
    KeldEngineInterface* engine = StateManagerKeldTestAccess::engine(state());
    QSignalSpy changed(world().models, &ModelManager::groupChatMembersChanged);
    // The list is shared with the sending thread through a copied shared_ptr, so it stays alive
    // until the queued delivery has used it. It is filled before the thread starts and not changed
    // afterwards.
    auto members = std::make_shared<TSharedObjectList>();
    members->Add(person(kOwner, "me"));
    members->Add(person(kPeer, "peer"));
    members->Add(person(kZero, "zero"));
    std::unique_ptr<QThread> sender(QThread::create([engine, members] {
        emit engine->MngGroupChatDetailsReceived(kGroup, members, int64_t(1700000000123));
    }));
    sender->start();
    ASSERT_TRUE(sender->wait(QDeadlineTimer(20000)));
    // The worker has only queued the event; it is handled when waitUntil() runs this thread's
    // loop.
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(changed.at(0).at(0).toInt(), kGroup);
    ContactProxyList* list = world().models->groupChatMembers(kGroup);
    ASSERT_NE(list, nullptr);
    // All three count, the owner and the member with id 0 included.
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(world().models->groupMembersDBIDs(kGroup).size(), 3);
}

#include "StateManagerKeldAttachmentsTest.moc"
