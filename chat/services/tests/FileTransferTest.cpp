// The attachment transfer service against the web peer's storage role, which requires our client
// certificate and checks every signature and every upload chain in its own code. Real files in
// each test's folder; downloads compared by SHA-256.
#include "services/FileTransferTask.h"
#include "services/FileTransferWorker.h"
#include "services/StorageFileTransfer.h"

#include "TestCertificates.h"
#include "WebPeer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using transport_test::TempDir;
using transport_test::TestCertificates;
using webpeer::WebPeer;

// googletest finds PrintTo by argument-dependent lookup, so it must sit in the namespace of
// QString. The macros open Qt's namespace when Qt was built with one and expand to nothing
// otherwise. A failed comparison then shows the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& aText, std::ostream* aOut)
{
    *aOut << '"' << aText.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// 8 * 1024 * 1024, the chunk length the service uses. The same number stands written out in the
// download routes of the tests below, so both have to change together.
constexpr qint64 Chunk = 8388608;
// Given both to the peer and to the service, which must agree on it for signatures to match. The
// trace-level test searches the log for exactly this text.
const std::string Secret = "storage-secret-of-this-sign-in";
// A well-formed identifier of 64 hexadecimal digits. Tests cut it with left() or swap its first
// digit to get malformed or unknown ones from it.
const QString Uid = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// One application object for the whole process, made on first use. QCoreApplication keeps
// references to argc and argv, so these are static too and outlive it.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "services_file_transfer_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Repeatable test content: the same size and seed give the same bytes on each run, while another
// seed starts the sequence elsewhere. A size of 0 or below is not expected.
QByteArray pattern(qint64 aSize, int aSeed = 1)
{
    QByteArray bytes(aSize, Qt::Uninitialized);
    // The arithmetic is unsigned 32-bit on purpose: it wraps around by definition, where signed
    // overflow would be undefined.
    quint32 state = quint32(aSeed) * 2654435761u + 1;
    for (qint64 i = 0; i < aSize; ++i) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// Lower-case hexadecimal, the form in which the peer's bodySha256 is compared.
QByteArray sha256(const QByteArray& aBytes)
{
    return QCryptographicHash::hash(aBytes, QCryptographicHash::Sha256).toHex();
}

// A file that cannot be opened gives an empty array, the same as an empty file. The hash
// comparison still catches it, since the sources compared are not empty.
QByteArray readAll(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every result of the service, in the order it arrived.
struct Event
{
    // The endings of these names carry meaning: Recorder::ends() counts by the suffixes "Finished"
    // and "Error". The lambdas in attach() fill this struct by position, so a field added in the
    // middle shifts the values after it.
    QString kind;
    // Set by the two error signals and left at 0 for the rest. Since 0 is also a real error code
    // (a file that cannot be opened), a test has to look at kind as well.
    int code = 0;
    QString text;
    QString uid;
    // The two byte counts are filled by progress events alone; other kinds leave both at 0.
    qlonglong done = 0;
    qlonglong total = 0;
    // An event fills either upload or download, according to its direction, and leaves the other
    // default-constructed with an empty tag.
    UploadIdentifier upload;
    DownloadIdentifier download;
};

// Collects the signals of one or several services in a single list. Counts run on from one
// transfer to the next until a test clears events.
struct Recorder
{
    std::vector<Event> events;

    // The connections have no context object, so each lambda runs in the thread that emits, and
    // events has no lock: the service must emit on the test's thread. They also hold a pointer to
    // this recorder, which therefore has to outlive each service attached to it.
    void attach(FileTransfer* aService)
    {
        // Copied into each connected lambda, since this local is gone once attach() returns. The
        // copies keep only the recorder's address.
        auto add = [this](Event e) { events.push_back(std::move(e)); };
        QObject::connect(aService, &FileTransfer::uploadStarted, [add](UploadIdentifier id) {
            add({QStringLiteral("uploadStarted"), 0, {}, {}, 0, 0, id, {}});
        });
        QObject::connect(aService, &FileTransfer::uploadProgressed,
                         [add](qlonglong d, qlonglong t, UploadIdentifier id) {
                             add({QStringLiteral("uploadProgressed"), 0, {}, {}, d, t, id, {}});
                         });
        QObject::connect(aService, &FileTransfer::uploadFinished, [add](QString uid, UploadIdentifier id) {
            add({QStringLiteral("uploadFinished"), 0, {}, uid, 0, 0, id, {}});
        });
        QObject::connect(aService, &FileTransfer::uploadErrorOccurred,
                         [add](int c, QString m, UploadIdentifier id) {
                             add({QStringLiteral("uploadError"), c, m, {}, 0, 0, id, {}});
                         });
        QObject::connect(aService, &FileTransfer::downloadStarted, [add](DownloadIdentifier id) {
            add({QStringLiteral("downloadStarted"), 0, {}, {}, 0, 0, {}, id});
        });
        QObject::connect(aService, &FileTransfer::downloadProgressed,
                         [add](qlonglong d, qlonglong t, DownloadIdentifier id) {
                             add({QStringLiteral("downloadProgressed"), 0, {}, {}, d, t, {}, id});
                         });
        QObject::connect(aService, &FileTransfer::downloadFinished,
                         [add](QString uid, DownloadIdentifier id) {
                             add({QStringLiteral("downloadFinished"), 0, {}, uid, 0, 0, {}, id});
                         });
        QObject::connect(aService, &FileTransfer::downloadErrorOccurred,
                         [add](int c, QString m, DownloadIdentifier id) {
                             add({QStringLiteral("downloadError"), c, m, {}, 0, 0, {}, id});
                         });
    }

    // Results that end a transfer.
    int ends() const
    {
        // Started and progressed events match neither suffix, so a transfer adds one here however
        // many reports it makes.
        int n = 0;
        for (const Event& e : events)
            n += e.kind.endsWith(QLatin1String("Finished")) || e.kind.endsWith(QLatin1String("Error"));
        return n;
    }
    // Runs the event loop while waiting, which is what delivers results queued from the transfer
    // thread. The count includes endings recorded earlier, so a caller clears events first or
    // passes a running total. More endings than asked for also satisfy it.
    bool waitForEnds(int aCount, int aTimeoutMs = 120000)
    {
        return QTest::qWaitFor([&] { return ends() >= aCount; }, aTimeoutMs);
    }
    // Returns copies in arrival order, so the result stays valid when new events come in.
    std::vector<Event> ofKind(const QString& aKind) const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == aKind)
                out.push_back(e);
        return out;
    }
    // Needs at least one recorded event. The reference holds only until the next event is added or
    // the list is cleared, so a test that goes on copies what it needs.
    const Event& last() const { return events.back(); }
};

// Log lines of spdlog and of Qt's message handler, kept for the test to read.
class LogSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    // Takes the mutex that base_sink holds while it writes, so that the copy does not collide with
    // a line logged from the transfer thread.
    std::string text()
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    // base_sink calls this with mutex_ already held; locking it again here would hang. The payload
    // is the bare message without time or level, and it is not null-terminated, hence the explicit
    // length.
    void sink_it_(const spdlog::details::log_msg& aMessage) override
    {
        text_.append(aMessage.payload.data(), aMessage.payload.size());
        text_ += '\n';
    }
    // Nothing is buffered outside text_, so there is nothing to flush.
    void flush_() override {}

private:
    std::string text_;
};

// Qt's messages come from the transfer thread as well as from the test's: the list is guarded, and
// the test reads a copy.
std::mutex& qtMessagesLock()
{
    // A function-local static is constructed once even when two threads get here together, and it
    // exists before the first message needs it.
    static std::mutex lock;
    return lock;
}

QStringList& qtMessageList()
{
    // Hands out the bare list, so a caller must hold qtMessagesLock() for as long as it uses the
    // reference.
    static QStringList messages;
    return messages;
}

QStringList qtMessages()
{
    // The returned copy is made before the guard is released at the end of the function.
    std::lock_guard guard(qtMessagesLock());
    return qtMessageList();
}

void clearQtMessages()
{
    std::lock_guard guard(qtMessagesLock());
    qtMessageList().clear();
}

// A plain function, because qInstallMessageHandler() takes a function pointer that can carry no
// state. It keeps the text alone, without severity or source, and passes nothing on to the
// console.
void keepQtMessage(QtMsgType, const QMessageLogContext&, const QString& aMessage)
{
    std::lock_guard guard(qtMessagesLock());
    qtMessageList().append(aMessage);
}

// Gives each test its own folder, peer and recorder, while the certificates are made once for the
// suite. A test creates its service with makeService(), sends requests, and waits on the recorder,
// whose event loop runs deliver the results. The peer's list of requests then shows what really
// went over the wire, and the folder shows what was written.
class FileTransferTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The application comes first: waiting for results and queued signals between threads both
        // depend on it.
        app();
        certFolder = std::make_unique<TempDir>();
        certificates = std::make_unique<TestCertificates>(TestCertificates::Create(certFolder->path()));
    }
    static void TearDownTestSuite()
    {
        // The reverse of the order of creation, since the certificate files lie in certFolder.
        certificates.reset();
        certFolder.reset();
    }

    // Both ends use the same certificate authority, secret and key prefix, so a refused request
    // points at the code under test and not at the set-up.
    void SetUp() override
    {
        folder = std::make_unique<TempDir>();
        webpeer::Options options;
        options.certificateFile = certificates->path("server_cert.pem");
        options.keyFile = certificates->path("server_key.pem");
        options.clientCaFile = certificates->path("ca_cert.pem");
        options.storageFolder = folder->path().string();
        // Taken from the signer itself and not repeated here, so that the two sides cannot drift
        // apart.
        options.keyPrefix = StorageRequestSigner::keyPrefix();
        options.secret = Secret;
        options.basePath = "st";
        peer = std::make_unique<WebPeer>(options);
        // The port is known only once the peer runs. The "st" of basePath is part of the address,
        // so it leads each request target, as in "/st/put/...".
        address = QStringLiteral("https://localhost:%1/st").arg(peer->httpsPort()).toStdString();
        // The message list is static and would otherwise still hold the lines of the test before.
        clearQtMessages();
    }

    // The service goes before the peer, so that no transfer sees its server vanish. Passing
    // nullptr brings back Qt's own message handler, so tests that install keepQtMessage need not
    // undo it.
    void TearDown() override
    {
        service.reset();
        peer.reset();
        qInstallMessageHandler(nullptr);
    }

    // Builds a service against the peer unless aAddress names another storage. The size limit is
    // in megabytes and the age limit in days. It uses the encrypted client key with its
    // passphrase, while the worker test below loads a key with an empty one.
    std::unique_ptr<StorageFileTransfer> makeService(int aMaxMB = 128, int aDays = 4,
                                                     std::string aAddress = {})
    {
        auto made = std::make_unique<StorageFileTransfer>(
            aAddress.empty() ? address : aAddress, "alice", Secret, true, false, aMaxMB, aDays,
            certificates->path("ca_cert.pem"), certificates->path("client_cert.pem"),
            certificates->path("client_key_encrypted.pem"), certificates->passphrase());
        // Attached before the service is handed out, so no result can be missed.
        recorder.attach(made.get());
        return made;
    }

    // Builds a name inside the test folder and creates nothing. A trailing slash is kept, so
    // path("in/") + Uid is a file in that subfolder, and an empty name gives the folder itself.
    QString path(const QString& aName) const
    {
        return QString::fromStdString((folder->path() / aName.toStdString()).string());
    }

    // Replaces an existing file but makes no subfolders. The checks are not fatal, so the path is
    // returned even if writing failed.
    QString writeFile(const QString& aName, const QByteArray& aBytes) const
    {
        QFile file(path(aName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(aBytes), aBytes.size()) << "the test folder is full";
        // write() may leave bytes in QFile's own buffer; a full disk can show up only here.
        EXPECT_TRUE(file.flush());
        return path(aName);
    }

    // Copies the matching requests afresh on each call, so a polling loop sees those that arrived
    // since.
    std::vector<webpeer::Request> requestsOf(const std::string& aMethod)
    {
        std::vector<webpeer::Request> out;
        for (const auto& r : peer->requests())
            if (r.method == aMethod)
                out.push_back(r);
        return out;
    }

    // Uploads the bytes and returns the identifier the peer gave them.
    QString upload(const QByteArray& aBytes, const QString& aName = QStringLiteral("source.bin"))
    {
        // Waits for one ending more than there were, so the helper also works after other
        // transfers. Its own ending stays in the recorder: a test that uploads first and then
        // downloads waits for two.
        const int before = recorder.ends();
        service->uploadRequested(7, 12, QStringLiteral("tag-up"), writeFile(aName, aBytes));
        EXPECT_TRUE(recorder.waitForEnds(before + 1));
        EXPECT_EQ(recorder.last().kind, QStringLiteral("uploadFinished"))
            << recorder.last().text.toStdString();
        // Empty after a failed upload, as error events carry no identifier; callers notice by the
        // length of 64 or by the download that follows.
        return recorder.last().uid;
    }

    // Shared by the tests of the suite; inline lets the definitions stand in the class.
    static inline std::unique_ptr<TempDir> certFolder;
    static inline std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<TempDir> folder;
    std::unique_ptr<WebPeer> peer;
    std::string address;
    Recorder recorder;
    // Declared last and so destroyed first, while the recorder its signals write to still exists.
    std::unique_ptr<StorageFileTransfer> service;
};

// The storage address comes from the server's sign-in reply: only https is spoken. A plain http
// address (signature and file in the clear) or a file address (an upload writing local files)
// ends every transfer with a transfer error before anything is sent or written.
TEST_F(FileTransferTest, AStorageAddressOtherThanHttpsEndsEveryTransferUnsent)
{
    const QString source = writeFile("source.bin", pattern(1000));
    for (const std::string& storage :
         {QStringLiteral("http://localhost:%1/st").arg(peer->httpPort()).toStdString(),
          "file://" + path(QStringLiteral("local")).toStdString()}) {
        SCOPED_TRACE(storage);
        recorder.events.clear();
        // A storage address is fixed when the service is constructed, so each address needs a
        // service of its own.
        service = makeService(128, 4, storage);
        service->uploadRequested(7, 12, QStringLiteral("up"), source);
        // Identifier, size and date are all acceptable here, which leaves the address as the only
        // reason to fail.
        service->downloadRequested(7, 12, QStringLiteral("down"), path(QStringLiteral("in/f.bin")), Uid, 10,
                                   QString(), 1);
        ASSERT_TRUE(recorder.waitForEnds(2));
        for (const QString& kind : {QStringLiteral("uploadError"), QStringLiteral("downloadError")}) {
            ASSERT_EQ(recorder.ofKind(kind).size(), 1u) << kind.toStdString();
            // 32 is the code for a transfer that failed in libcurl, the same as for a refused
            // connection further down; the text tells the two apart.
            EXPECT_EQ(recorder.ofKind(kind).front().code, 32);
            EXPECT_TRUE(recorder.ofKind(kind).front().text.contains(QStringLiteral("Unsupported protocol")))
                << recorder.ofKind(kind).front().text.toStdString();
        }
        // Ended inside the loop, so that nothing from this address can land in the recorder after
        // it is cleared for the next.
        service.reset();
    }
    EXPECT_TRUE(peer->requests().empty());
    // The folder that an upload to the file address would have written to.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("local"))));
    // A running download writes to the target's folder under the identifier plus ".part", not
    // under the requested name.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("in/") + Uid + QStringLiteral(".part"))));
}

// One chunk at exactly 8 MiB, two (the second of one byte) just above; the peer checks the chain
// of the second chunk and the download comes back byte for byte.
TEST_F(FileTransferTest, FilesTravelInChainedChunksAndComeBackIdentical)
{
    service = makeService();
    // Sizes on either side of the chunk border: 8388608 bytes fill one chunk, 8388609 need a
    // second one of a single byte.
    const struct
    {
        qint64 size;
        std::vector<qint64> chunkLengths;
    } rows[] = {{Chunk, {Chunk}}, {Chunk + 1, {Chunk, 1}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        // Both records start empty for each row, so the counts of PUT, GET and progress below
        // belong to this size alone.
        peer->clear();
        recorder.events.clear();
        // The seed differs per row: 8388608 % 97 is 48 and 8388609 % 97 is 49. Content left over
        // from the first row could not pass for that of the second.
        const QByteArray bytes = pattern(row.size, int(row.size % 97));
        const QString uid = upload(bytes);
        ASSERT_EQ(uid.size(), 64);

        const auto puts = requestsOf("PUT");
        ASSERT_EQ(puts.size(), row.chunkLengths.size());
        for (size_t i = 0; i < puts.size(); ++i) {
            EXPECT_EQ(puts[i].bodyLength, row.chunkLengths[i]);
            // The first chunk has no identifier to refer to yet. Later ones carry the header,
            // which ties them to the chunks already stored.
            EXPECT_EQ(puts[i].headers.count("x-zev-fileuid"), i > 0 ? 1u : 0u);
            EXPECT_NE(puts[i].headers.at("authentication").find("ZEV-DYN-HMAC-SHA256"), std::string::npos);
        }
        // Upload progress rises and stays within the file; there is no final report.
        qlonglong previous = 0;
        for (const Event& e : recorder.ofKind(QStringLiteral("uploadProgressed"))) {
            // Strictly rising across the chunk border too: the counts are for the whole file and
            // do not start again with the second chunk.
            EXPECT_GT(e.done, previous);
            EXPECT_LE(e.done, row.size);
            EXPECT_EQ(e.total, row.size);
            EXPECT_EQ(e.upload.tag, QStringLiteral("tag-up"));
            previous = e.done;
        }
        // previous started at 0, so this fails if no progress was reported at all.
        EXPECT_GT(previous, 0);

        recorder.events.clear();
        const QString target = path(QStringLiteral("incoming/received.bin"));
        // Dated now, to stay clear of the age limit. The 55 is the message number expected back in
        // the identifier.
        service->downloadRequested(7, 12, QStringLiteral("tag-down"), target, uid, row.size,
                                   QDateTime::currentDateTime().toString(Qt::ISODateWithMs), 55);
        ASSERT_TRUE(recorder.waitForEnds(1));
        ASSERT_EQ(recorder.last().kind, QStringLiteral("downloadFinished"))
            << recorder.last().text.toStdString();
        // A copy, since last() refers into a list that may still change.
        const DownloadIdentifier id = recorder.last().download;
        EXPECT_EQ(recorder.last().uid, uid);
        EXPECT_EQ(id.tag, QStringLiteral("tag-down"));
        EXPECT_EQ(id.sn, 55);
        EXPECT_EQ(id.fileName, QStringLiteral("received.bin"));
        // The finished file keeps the identifier as its name within the target's folder; the
        // requested name comes back separately in fileName.
        EXPECT_EQ(id.tempFilePath, path(QStringLiteral("incoming/")) + uid);
        EXPECT_EQ(sha256(readAll(id.tempFilePath)), sha256(bytes));
        EXPECT_FALSE(QFileInfo::exists(id.tempFilePath + QStringLiteral(".part")));
        // Received files must not be readable by the group or by others.
        EXPECT_EQ(QFile(id.tempFilePath).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        // One request per chunk: 1 for the first row, 2 for the second.
        EXPECT_EQ(requestsOf("GET").size(), row.chunkLengths.size());

        // Progress rises below the size; the whole file is reported once, just before finished.
        const auto& events = recorder.events;
        // Started, the whole-size report and finished are the least a download gives; the index
        // size() - 2 below relies on it.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().kind, QStringLiteral("downloadStarted"));
        const Event& whole = events[events.size() - 2];
        EXPECT_EQ(whole.kind, QStringLiteral("downloadProgressed"));
        EXPECT_EQ(whole.done, row.size);
        int wholeReports = 0;
        previous = 0;
        for (const Event& e : recorder.ofKind(QStringLiteral("downloadProgressed"))) {
            // Strict comparison also rules out a second report of the same count.
            EXPECT_GT(e.done, previous);
            EXPECT_EQ(e.total, row.size);
            wholeReports += e.done == row.size;
            previous = e.done;
        }
        EXPECT_EQ(wholeReports, 1);
    }
}

TEST_F(FileTransferTest, AnUploadFromMemoryTakesItsNameFromThePath)
{
    service = makeService();
    const QByteArray bytes = pattern(5000);
    // No file is written at this path. The bytes travel in the last argument, and the path serves
    // only to name them.
    service->uploadRequested(3, 4, QStringLiteral("mem"), path(QStringLiteral("not on disk.txt")),
                             QVariant::fromValue(bytes));
    ASSERT_TRUE(recorder.waitForEnds(1));
    ASSERT_EQ(recorder.last().kind, QStringLiteral("uploadFinished")) << recorder.last().text.toStdString();
    EXPECT_EQ(recorder.last().upload.srcId, 3);
    EXPECT_EQ(recorder.last().upload.dstId, 4);
    const auto puts = requestsOf("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // Source 3, destination 4, chunk 1, 5000 bytes, then the file name with its spaces
    // percent-encoded as %20.
    EXPECT_EQ(puts[0].target, "/st/put/3/4/1/5000/not%20on%20disk.txt");
    EXPECT_EQ(puts[0].bodySha256, sha256(bytes).toStdString());
}

// Each failure of the table once; every download failure leaves no file in the target folder.
TEST_F(FileTransferTest, EachFailureEndsItsTaskWithItsCodeAndText)
{
    service = makeService(1);
    const QString incoming = path(QStringLiteral("in"));
    // Made beforehand so that the listing at the end looks into a real folder; a missing one would
    // list as empty as well.
    QDir().mkpath(incoming);
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    writeFile(QStringLiteral("empty.bin"), {});
    // A regular file at this name makes it impossible to open anything below it as if it were a
    // folder.
    writeFile(QStringLiteral("blocker"), "a file where a folder should be");
    const QString route = QStringLiteral("/st/put/7/12/1/10/answer.bin");
    peer->route(QStringLiteral("PUT"), route, QJsonObject{{"body", "not an identifier"}});
    // A proper 10-byte answer for Uid, so that rows asking for it fail by their own check and not
    // because the peer has no such file.
    peer->route(QStringLiteral("GET"), QStringLiteral("/st/get/12/1/8388608/") + Uid,
                QJsonObject{{"body_size", 10}});
    // Still 64 hexadecimal digits, so it passes the identifier check and reaches the peer, which
    // has nothing under it and answers 404.
    const QString unknownUid = QString(Uid).replace(0, 1, "e");
    // Answers with 99 bytes where the last row asks for a file of 100.
    peer->route(QStringLiteral("GET"),
                QStringLiteral("/st/get/12/1/8388608/") + QString(Uid).replace(0, 1, "f"),
                QJsonObject{{"body_size", 99}});

    // The rows run in order on one service, so each also shows that the failures before it left
    // the service working.
    const struct
    {
        std::function<void()> request;
        QString kind;
        int code;
        QString text;
    } rows[] = {
        {[&] {
             // With the size stated as 10, the missing file is noticed only when it is opened,
             // which gives code 0. The later row for the same file states no size and ends with 11
             // instead.
             service->uploadRequested(7, 12, "t", path("absent.bin"), QVariant::fromValue<qlonglong>(10));
         },
         "uploadError", 0, "Open file error on 'absent.bin'"},
        {[&] { service->downloadRequested(7, 12, "t", path("blocker/x.bin"), Uid, 10, now, 1); },
         "downloadError", 0, "Open file error on: '" + path("blocker/") + Uid + ".part'"},
        {[&] { service->downloadRequested(7, 12, "t", incoming + "/x.bin", unknownUid, 10, now, 1); },
         "downloadError", 33, "HTTP Error: 404 - 'HTTP error'"},
        {[&] { service->uploadRequested(7, 12, "t", writeFile("big.bin", pattern(1048577))); }, "uploadError",
         10, "File is greater than max file permitted"},
        {[&] { service->uploadRequested(7, 12, "t", path("absent.bin")); }, "uploadError", 11,
         "File is empty"},
        {[&] { service->uploadRequested(7, 12, "t", path("empty.bin"), QVariant::fromValue<qlonglong>(10)); },
         "uploadError", 11, "Uploading empty size error"},
        {[&] {
             // Far beyond the default limit of 4 days.
             service->downloadRequested(7, 12, "t", incoming + "/x.bin", Uid, 10, "2001-01-01T00:00:00.000",
                                        1);
         },
         "downloadError", 21, "This file is too old and is no longer available for download"},
        {[&] { service->uploadRequested(7, 12, "t", writeFile("answer.bin", pattern(10))); }, "uploadError",
         30, "Malformed Server Response: 'not an identifier'"},
        {[&] { service->downloadRequested(7, 12, "t", incoming + "/x.bin", QString(), 10, now, 1); },
         "downloadError", 34, "Unexpected Error: empty temp filename"},
        {[&] {
             // 6 characters of "../../" and 58 digits make 64: the length is right, so only the
             // check of the characters can refuse it.
             service->downloadRequested(7, 12, "t", incoming + "/x.bin", "../../" + Uid.left(58), 10, now, 1);
         },
         "downloadError", 34, "Unexpected Error: invalid file identifier"},
        {[&] { service->downloadRequested(7, 12, "t", incoming + "/x.bin", Uid, 0, now, 1); },
         "downloadError", 34, "Unexpected Error: invalid file size"},
        {[&] {
             // 100 bytes are expected in the single chunk and the peer sends 99, so the download
             // must not count as finished.
             service->downloadRequested(7, 12, "t", incoming + "/x.bin", QString(Uid).replace(0, 1, "f"), 100,
                                        now, 1);
         },
         "downloadError", 34, "Unexpected Error: wrong chunk length"},
    };
    // A running total: the events are not cleared between rows, and each request adds one ending.
    int expectedEnds = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        row.request();
        ASSERT_TRUE(recorder.waitForEnds(++expectedEnds));
        EXPECT_EQ(recorder.last().kind, row.kind);
        EXPECT_EQ(recorder.last().code, row.code);
        EXPECT_EQ(recorder.last().text, row.text);
        // Each row sends the tag "t", which has to come back in one of the two identifiers so that
        // the failure can be matched to its request.
        EXPECT_EQ(recorder.last().upload.tag.isEmpty() && recorder.last().download.tag.isEmpty(), false);
    }
    // The folder is shared by the download rows, so one part left behind by any of them shows
    // here.
    EXPECT_EQ(QDir(incoming).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(path("")).entryList({"*.part"}, QDir::Files), QStringList());

    // A connection refused is a transfer error.
    recorder.events.clear();
    // Closes the port while the service keeps its address, so the next connection is refused.
    // libcurl's code for that is 7, and the text shows it negated.
    peer.reset();
    service->uploadRequested(7, 12, "t", writeFile("small.bin", pattern(10)));
    ASSERT_TRUE(recorder.waitForEnds(1));
    EXPECT_EQ(recorder.last().code, 32);
    EXPECT_TRUE(recorder.last().text.startsWith(QStringLiteral("CURL Error: -7 - '")))
        << recorder.last().text.toStdString();
}

// A chunk that cannot be written (the process may write files of at most 50 bytes here) ends the
// download with 2, and the part is removed.
TEST_F(FileTransferTest, AChunkThatCannotBeWrittenEndsWith2AndLeavesNoPart)
{
    service = makeService();
    // The peer sends 100 bytes as announced; the failure comes only from the file size limit of
    // 50.
    peer->route(QStringLiteral("GET"), QStringLiteral("/st/get/12/1/8388608/") + Uid,
                QJsonObject{{"body_size", 100}});
    const QString part = path(QStringLiteral("full/")) + Uid + QStringLiteral(".part");
    struct rlimit previous
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing beyond RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error that the service can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered. The hard one stays, so an ordinary user can raise the limit
    // again afterwards.
    small.rlim_cur = 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    service->downloadRequested(7, 12, "t", path("full/f.bin"), Uid, 100, QString(), 1);
    // Kept in a variable and asserted only after the limit and the signal handler are restored.
    // The limit holds for the whole process, and a fatal check here would leave it in force for
    // the tests that follow.
    const bool ended = recorder.waitForEnds(1);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(ended);
    EXPECT_EQ(recorder.last().code, 2);
    EXPECT_EQ(recorder.last().text, QStringLiteral("Write file error on: '%1'").arg(part));
    EXPECT_FALSE(QFileInfo::exists(part));
}

// The mended identifier check: nothing is signed, requested or written for an identifier that is
// not 64 hexadecimal digits, wherever it would have pointed.
TEST_F(FileTransferTest, PeerIdentifiersOtherThan64HexDigitsAreRefusedBeforeAnyRequest)
{
    service = makeService();
    const QString target = path(QStringLiteral("chat/file.txt"));
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    // Most rows have the right length and fail by their characters: "/tmp/" with 59 digits, 32 + 5
    // + 27 around a query, and 63 digits with a "g" each make 64. The two rows of digits alone are
    // one too short and one too long.
    const QString rows[] = {QStringLiteral("../escape"),
                            QStringLiteral("/tmp/") + Uid.left(59),
                            Uid.left(32) + QStringLiteral("?p=/x") + Uid.left(27),
                            Uid.left(63),
                            Uid.left(63) + QStringLiteral("g"),
                            Uid + QStringLiteral("0")};
    int ends = 0;
    for (const QString& uid : rows) {
        SCOPED_TRACE(uid.toStdString());
        service->downloadRequested(1, 2, QStringLiteral("t"), target, uid, 10, now, 1);
        ASSERT_TRUE(recorder.waitForEnds(++ends));
        EXPECT_EQ(recorder.last().code, 34);
        EXPECT_EQ(recorder.last().text, QStringLiteral("Unexpected Error: invalid file identifier"));
    }
    EXPECT_TRUE(peer->requests().empty());
    // Not even the target's folder is created, so the refusal comes before any work on disk.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("chat"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escape"))));
}

TEST_F(FileTransferTest, TheSizeLimitHoldsToTheByteAndAbove2GiB)
{
    // 1 MB exactly is accepted, one byte more is refused.
    service = makeService(1);
    // 1 MB counts as 1048576 bytes here. This upload leaves one ending in the recorder, hence the
    // wait for two below.
    EXPECT_EQ(upload(pattern(1048576)).size(), 64);
    service->uploadRequested(7, 12, "t", writeFile("over.bin", pattern(1048577)));
    ASSERT_TRUE(recorder.waitForEnds(2));
    EXPECT_EQ(recorder.last().code, 10);

    // A limit of 2048 MB and more no longer overflows: small files pass, a 3 GiB sparse file is
    // refused without a request, since the signed numbers cannot carry it.
    for (int limit : {2048, 4096}) {
        SCOPED_TRACE(limit);
        service = makeService(limit);
        // Cleared after the assignment above, which attaches the new service first and then
        // destroys the old one; a late result of the old one would otherwise be counted.
        recorder.events.clear();
        peer->clear();
        EXPECT_EQ(upload(pattern(1000)).size(), 64);
        const QString sparse = path(QStringLiteral("sparse.bin"));
        // The file reports 3221225472 bytes but takes up hardly any disk space. That is above a
        // limit of 2048 MB yet below 4096 MB, so in the second round the configured limit alone
        // would let it through.
        ASSERT_EQ(QProcess::execute(QStringLiteral("truncate"),
                                    {QStringLiteral("-s"), QStringLiteral("3G"), sparse}),
                  0);
        // Drops the request of the small upload, so that the check for no requests covers the
        // sparse file alone.
        peer->clear();
        service->uploadRequested(7, 12, "t", sparse);
        ASSERT_TRUE(recorder.waitForEnds(2));
        EXPECT_EQ(recorder.last().kind, QStringLiteral("uploadError"));
        EXPECT_EQ(recorder.last().code, 10);
        EXPECT_TRUE(peer->requests().empty());
    }
}

// Answers to an upload chunk: 64 hexadecimal digits, quoted or not, upper case kept; anything
// else is 30, quoting at most 200 characters of the body.
TEST_F(FileTransferTest, UploadAnswersMustBeAFileIdentifier)
{
    service = makeService();
    const QString upper = Uid.toUpper();
    const QString longBody(1000, QLatin1Char('x'));
    // The quoted row must come back without its quotes. The refused ones are a digit short, not
    // hexadecimal in the last place, empty, and far too long.
    const struct
    {
        QString body;
        bool accepted;
        QString uid;
    } rows[] = {
        {"\"" + Uid + "\"", true, Uid},  {upper, true, upper}, {Uid.left(63), false, {}},
        {Uid.left(63) + "z", false, {}}, {{}, false, {}},      {longBody, false, {}},
    };
    const QString route = QStringLiteral("/st/put/7/12/1/10/answer.bin");
    int ends = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.left(70).toStdString());
        peer->route(QStringLiteral("PUT"), route, QJsonObject{{"body", row.body}});
        service->uploadRequested(7, 12, "t", writeFile("answer.bin", pattern(10)));
        ASSERT_TRUE(recorder.waitForEnds(++ends));
        if (row.accepted) {
            EXPECT_EQ(recorder.last().kind, QStringLiteral("uploadFinished"));
            EXPECT_EQ(recorder.last().uid, row.uid);
        } else {
            EXPECT_EQ(recorder.last().code, 30);
            // left(200) leaves the short bodies whole and cuts the 1000 characters of longBody to
            // 200.
            EXPECT_EQ(recorder.last().text,
                      QStringLiteral("Malformed Server Response: '%1'").arg(row.body.left(200)));
        }
    }
}

// The age limit with a fixed clock: a file dated at the limit downloads, one a millisecond older is
// refused before any request, an unparsable date downloads anyway with a warning.
TEST_F(FileTransferTest, TheAgeLimitAllowsTheLimitItselfAndAnUnparsableDate)
{
    qInstallMessageHandler(keepQtMessage);
    service = makeService(128, 4);
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-15T12:00:00.000"), Qt::ISODateWithMs);
    // Set before the first request, so the transfer thread has no task that could be reading the
    // clock. now is captured by value, as the worker may outlast this scope.
    service->worker()->setClock([now] { return now; });
    const QByteArray bytes = pattern(300);
    const QString uid = upload(bytes);
    // Exactly four days before the fixed clock, matching the limit given to makeService().
    const QDateTime limit = now.addDays(-4);
    const struct
    {
        QString date;
        bool downloads;
    } rows[] = {{limit.toString(Qt::ISODateWithMs), true},
                {limit.addMSecs(-1).toString(Qt::ISODateWithMs), false},
                {QStringLiteral("yesterday"), true}};
    // The upload above has already recorded one ending.
    int ends = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.date.toStdString());
        // Forgets the requests but not the stored file, which the last row still has to download.
        peer->clear();
        // All rows use the same target and identifier, so the last one finds the finished file of
        // the first in its place and must still succeed.
        service->downloadRequested(7, 12, "t", path("age/f.bin"), uid, bytes.size(), row.date, 1);
        ASSERT_TRUE(recorder.waitForEnds(++ends));
        EXPECT_EQ(recorder.last().kind,
                  row.downloads ? QStringLiteral("downloadFinished") : QStringLiteral("downloadError"));
        if (!row.downloads) {
            EXPECT_EQ(recorder.last().code, 21);
            EXPECT_TRUE(peer->requests().empty());
        }
    }
    // contains() on a string list compares whole entries, so the message has to match to the last
    // character.
    EXPECT_TRUE(qtMessages().contains(
        QStringLiteral("WARN: FileTransfer task - date is invalid, trying download anyway.")));
}

// Tasks run one at a time in arrival order; a failing one does not keep the next from running.
TEST_F(FileTransferTest, TasksRunInArrivalOrderAndAFailureDoesNotStopTheNext)
{
    service = makeService();
    const QString a = writeFile("a.bin", pattern(100, 1));
    const QString b = writeFile("b.bin", pattern(200, 2));
    service->uploadRequested(1, 2, "first", a);
    // This file is never written, so the task fails before any request. That is why four tasks
    // lead to only three PUTs below.
    service->uploadRequested(1, 2, "failing", path("gone.bin"));
    service->uploadRequested(1, 2, "second", b);
    service->uploadRequested(1, 2, "third", a);
    ASSERT_TRUE(recorder.waitForEnds(4));
    QStringList order;
    // The kinds are compared with the tags, since the tags alone would not show which task failed.
    for (const Event& e : recorder.events)
        if (e.kind == QLatin1String("uploadFinished") || e.kind == QLatin1String("uploadError"))
            order << e.upload.tag + ":" + e.kind;
    EXPECT_EQ(order, (QStringList{"first:uploadFinished", "failing:uploadError", "second:uploadFinished",
                                  "third:uploadFinished"}));
    const auto puts = requestsOf("PUT");
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_NE(puts[0].target.find("/a.bin"), std::string::npos);
    EXPECT_NE(puts[1].target.find("/b.bin"), std::string::npos);
    EXPECT_NE(puts[2].target.find("/a.bin"), std::string::npos);
}

// Destroying the service while the server stalls a chunk returns at once; the part written so far
// is removed once the transfer thread has ended; the running and the queued task each end with
// 31, so that no row waits for ever.
TEST_F(FileTransferTest, DestroyingTheServiceDuringAStalledChunkEndsEveryTaskAndLeavesNoPart)
{
    service = makeService();
    // Two chunks, so the download can stall in the second one with the first already on disk.
    const QByteArray bytes = pattern(Chunk + 10);
    const QString uid = upload(bytes);
    // Only chunk 2 is routed; chunk 1 comes from storage as usual. The request names the full
    // chunk length although just 10 bytes are left.
    peer->route(QStringLiteral("GET"), QStringLiteral("/st/get/12/2/8388608/") + uid,
                QJsonObject{{"stall", true}});
    // Removes the ending of the upload; from here on any ending means that a task finished too
    // early.
    recorder.events.clear();
    const QString target = path(QStringLiteral("stall/f.bin"));
    service->downloadRequested(7, 12, "t", target, uid, bytes.size(), QString(), 1);
    service->downloadRequested(7, 12, "queued", target, uid, bytes.size(), QString(), 2);
    service->uploadRequested(7, 12, "queued-up", writeFile("up.bin", pattern(10)));
    const QString part = path(QStringLiteral("stall/")) + uid + QStringLiteral(".part");
    // The second chunk is asked for only once the first is written; a task that ends first is
    // named with its code and text.
    const auto secondChunkAsked = [&] {
        for (const auto& r : requestsOf("GET"))
            if (r.target.find("/st/get/12/2/") != std::string::npos)
                return true;
        return false;
    };
    // Also stops at an early ending, which would otherwise show only as a timeout of a minute
    // without a reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondChunkAsked() || recorder.ends() > 0; }, 60000));
    if (recorder.ends() > 0) {
        for (const Event& e : recorder.events)
            ADD_FAILURE() << e.kind.toStdString() << " " << e.code << " " << e.text.toStdString();
        FAIL() << "a task ended before the second chunk was asked for";
    }
    ASSERT_TRUE(QFileInfo::exists(part));
    // The thread may live on after the service, through which it could then no longer be reached.
    // QPointer turns null by itself once the thread object is deleted.
    const QPointer<QThread> thread = service->transferThread();
    const auto started = std::chrono::steady_clock::now();
    service.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Read without running the event loop first: all three endings must have been delivered by the
    // time reset() returned, the running task first and then the queue in arrival order.
    QStringList ended;
    for (const Event& e : recorder.events) {
        if (e.kind == QLatin1String("downloadError"))
            ended << e.download.tag + ":" + QString::number(e.code);
        if (e.kind == QLatin1String("uploadError"))
            ended << e.upload.tag + ":" + QString::number(e.code);
    }
    EXPECT_EQ(ended, (QStringList{"t:31", "queued:31", "queued-up:31"}));
    // Waiting runs the event loop, which the deferred deletion of the thread needs. The part is
    // checked only afterwards, because it is removed on the way to the thread's end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 60000));
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("stall/")) + uid));
    // Delivers whatever is still queued, so that a second ending for one of the tasks would be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.ends(), 3) << "nothing after the end";
    // Chunks 1 and 2 of the running download; the queued one asked for nothing.
    EXPECT_EQ(requestsOf("GET").size(), 2u);
    // Both PUTs belong to the two-chunk upload at the start of the test.
    EXPECT_EQ(requestsOf("PUT").size(), 2u) << "the queued upload never started";
}

// The main thread waits for the transfer thread only briefly: with the thread held (as by a name
// lookup that hangs), destroying the service returns within its short bound and the held task
// still ends with 31.
TEST_F(FileTransferTest, DestroyingTheServiceDoesNotWaitForAHeldTransferThread)
{
    service = makeService();
    QSemaphore release;
    std::atomic<bool> held{false};
    // A direct connection runs the lambda in the transfer thread, in the middle of the task, and
    // so blocks that thread itself. The wait ends after 30 seconds at the latest, so a failing
    // test does not hang for ever.
    QObject::connect(
        service->worker(), &FileTransferWorker::downloadStarted, service->worker(),
        [&](QVariant) {
            held = true;
            release.tryAcquire(1, 30000);
        },
        Qt::DirectConnection);
    service->downloadRequested(7, 12, "held", path("held/f.bin"), Uid, 10, QString(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 60000));
    const QPointer<QThread> thread = service->transferThread();
    const auto started = std::chrono::steady_clock::now();
    service.reset();
    // Well below the 30 seconds the thread can be held, so a destructor that waited for it would
    // be noticed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Lets the thread run on to its end; the ending checked next must not depend on that.
    release.release();
    ASSERT_EQ(recorder.ofKind(QStringLiteral("downloadError")).size(), 1u);
    EXPECT_EQ(recorder.ofKind(QStringLiteral("downloadError")).front().code, 31);
    // The lambda uses release and held by reference, so the test stays until the thread is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 60000));
}

// The worker on its own: a stop during a stalled chunk ends the task at once with 31, and the
// queued tasks get no signal.
TEST_F(FileTransferTest, StoppingTheWorkerEndsTheRunningTaskWith31AndDropsTheQueue)
{
    // Stalls the first chunk, so the running task cannot finish by itself.
    peer->route(QStringLiteral("GET"), QStringLiteral("/st/get/12/1/8388608/") + Uid,
                QJsonObject{{"stall", true}});
    QThread thread;
    // Created without a parent, as moveToThread() refuses an object that has one. The connection
    // to finished below deletes it in place of an owner.
    auto* worker = new FileTransferWorker(
        address, "alice", Secret, true, false, 1 << 20, 4, certificates->path("ca_cert.pem"),
        certificates->path("client_cert.pem"), certificates->path("client_key.pem"), std::string());
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    // Filled by a direct connection in the worker's thread and not locked, so it is read only
    // after thread.wait() has returned.
    std::vector<std::pair<int, QString>> errors;
    QObject::connect(
        worker, &FileTransferWorker::errorOccurred, worker,
        [&](int code, QString, QVariant id) { errors.emplace_back(code, id.toString()); },
        Qt::DirectConnection);
    thread.start();
    // Queued calls, so the slot runs in the worker's thread and not here. It is looked up by name
    // at run time: the argument types and their order have to match its declaration exactly, which
    // the compiler does not check.
    for (const char* tag : {"running", "queued-1", "queued-2"})
        QMetaObject::invokeMethod(worker, "onFileDownloadEnqueueRequested", Qt::QueuedConnection,
                                  Q_ARG(QVariant, QString::fromLatin1(tag)), Q_ARG(int, 7), Q_ARG(int, 12),
                                  Q_ARG(QString, path("w/f.bin")), Q_ARG(qlonglong, 10), Q_ARG(QString, Uid),
                                  Q_ARG(QString, QString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsOf("GET").empty(); }, 60000));
    // Called straight from the test's thread. A queued call would sit behind the stalled task it
    // is meant to end.
    worker->stop();
    // quit() takes effect once the running slot returns, which stop() brings about. The wait is
    // bounded, so a stop that does not work fails the test instead of blocking it.
    thread.quit();
    ASSERT_TRUE(thread.wait(20000));
    ASSERT_EQ(errors.size(), 1u);
    // The identifier is a plain string here, and the worker hands it back as it got it.
    EXPECT_EQ(errors[0], std::make_pair(31, QStringLiteral("running")));
    EXPECT_EQ(requestsOf("GET").size(), 1u);
}

// What the service adds of its own: typed records, an absolute target, and warnings for results
// whose identifier it cannot read back.
TEST_F(FileTransferTest, RequestsBecomeTypedRecordsWithAnAbsoluteTarget)
{
    qInstallMessageHandler(keepQtMessage);
    service = makeService();
    std::vector<QList<QVariant>> downloads;
    QObject::connect(service.get(), &StorageFileTransfer::fileDownloadEnqueueRequested, service.get(),
                     [&](QVariant id, int s, int d, QString p, qlonglong size, QString uid, QString date) {
                         downloads.push_back({id, s, d, p, size, uid, date});
                     });
    const QString previous = QDir::currentPath();
    // The target below is relative and is resolved against the current folder. That folder belongs
    // to the whole process, so it is put back before the first check that could leave the test.
    QDir::setCurrent(path(QString()));
    service->downloadRequested(5, 6, QStringLiteral("rel"), QStringLiteral("sub/name.txt"), Uid, 42,
                               QStringLiteral("d"), 9);
    QDir::setCurrent(previous);
    // Checked without running the event loop: the request is signalled within downloadRequested()
    // itself.
    ASSERT_EQ(downloads.size(), 1u);
    const auto id = downloads[0][0].value<DownloadIdentifier>();
    EXPECT_EQ(downloads[0][3].toString(), path(QStringLiteral("sub/name.txt")));
    EXPECT_EQ(id.tempFilePath, path(QStringLiteral("sub/")) + Uid);
    EXPECT_EQ(id.fileName, QStringLiteral("name.txt"));
    EXPECT_EQ(id.srcId, 5);
    EXPECT_EQ(id.dstId, 6);

    // The slots are called by name and, being in the same thread, run at once. Each gets an
    // identifier of the wrong type: a string here, a number for the error.
    QMetaObject::invokeMethod(service.get(), "onWorkerUploadFinished", Q_ARG(QString, Uid),
                              Q_ARG(QVariant, QVariant(QStringLiteral("not a record"))));
    QMetaObject::invokeMethod(service.get(), "onWorkerErrorOccurred", Q_ARG(int, 5), Q_ARG(QString, "x"),
                              Q_ARG(QVariant, QVariant(3)));
    // The string form of the unreadable identifier is part of the warning, so the log still tells
    // which result was meant.
    EXPECT_TRUE(qtMessages().contains(
        QStringLiteral("FileTransfer was unable to retrieve identifier - not a record")));
    EXPECT_TRUE(qtMessages().contains(
        QStringLiteral("FileTransfer::onWorkerErrorOccurred - Error with unkown operation")));
    // A download result whose record cannot be read names no message: every number is -1, so
    // message 0 of any chat stays untouched.
    QMetaObject::invokeMethod(service.get(), "onWorkerDownloadFinished", Q_ARG(QString, Uid),
                              Q_ARG(QVariant, QVariant(QStringLiteral("not a record"))));
    // Only the two finished slots reached the recorder. The error gave a warning and no signal, as
    // it could not be told whether an upload or a download had failed. Results of the real
    // download above are not delivered, since no event loop has run.
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].kind, QStringLiteral("uploadFinished"));
    EXPECT_EQ(recorder.events[0].upload.srcId, -1);
    EXPECT_EQ(recorder.events[0].upload.dstId, -1);
    EXPECT_EQ(recorder.events[1].kind, QStringLiteral("downloadFinished"));
    EXPECT_EQ(recorder.events[1].download.sn, -1);
    EXPECT_EQ(recorder.events[1].download.srcId, -1);
    EXPECT_EQ(recorder.events[1].download.dstId, -1);
    EXPECT_TRUE(recorder.ofKind(QStringLiteral("uploadError")).empty());
}

// A transfer logged at trace level shows neither the signing secret nor any signature.
TEST_F(FileTransferTest, ATraceLevelRunLogsNoSecretAndNoSignature)
{
    auto sink = std::make_shared<LogSink>();
    auto previousLevel = spdlog::default_logger()->level();
    // Added before the service exists, because the sink list of a logger has no lock against a
    // thread that is logging.
    spdlog::default_logger()->sinks().push_back(sink);
    spdlog::set_level(spdlog::level::trace);
    qInstallMessageHandler(keepQtMessage);
    service = makeService();
    // Two chunks, so that the second request carries the hash of the first, which is searched for
    // below.
    const QString uid = upload(pattern(Chunk + 5));
    service->downloadRequested(7, 12, "t", path("log/f.bin"), uid, Chunk + 5, QString(), 1);
    ASSERT_TRUE(recorder.waitForEnds(2));
    // Ended before the log is read, so that what it logs while closing is included.
    service.reset();
    spdlog::set_level(previousLevel);
    const std::string log = sink->text() + qtMessages().join('\n').toStdString();
    // Shows that the transfer was captured at all; with an empty log the searches below would
    // prove nothing.
    EXPECT_NE(log.find("FileTransferWorker"), std::string::npos);
    EXPECT_EQ(log.find(Secret), std::string::npos);
    EXPECT_EQ(log.find("Signature="), std::string::npos);
    for (const auto& r : peer->requests()) {
        const std::string& auth = r.headers.at("authentication");
        // Searches for the signature value itself, which is what follows the last "=" of the
        // header. It would be found even if logged without its label.
        EXPECT_EQ(log.find(auth.substr(auth.rfind('=') + 1)), std::string::npos);
        // Only chunks after the first have this header, so it is looked up with at() only where
        // count() finds it.
        if (r.headers.count("x-zev-lasthash")) {
            EXPECT_EQ(log.find(r.headers.at("x-zev-lasthash")), std::string::npos);
        }
    }
}

// The throttle: at least a hundredth of the file apart within a chunk, every increase below 100
// bytes, and from zero again after each chunk.
TEST(FileTransferTaskTest, ProgressIsReportedPerHundredthAndAfreshEachChunk)
{
    // 50 / 100 is 0 in whole numbers, so any increase is enough to be reported.
    FileTransferTask small(QVariant(), 1, 2, QStringLiteral("/x/f"), QVariant::fromValue<qlonglong>(50));
    for (qint64 bytes : {1, 2, 3, 49, 50})
        EXPECT_TRUE(small.shouldReportProgress(bytes)) << bytes;
    // The same count again is no increase, and neither is a smaller one.
    EXPECT_FALSE(small.shouldReportProgress(50));
    EXPECT_FALSE(small.shouldReportProgress(0));

    FileTransferTask large(QVariant(), 1, 2, QStringLiteral("/x/f"),
                           QVariant::fromValue<qlonglong>(Chunk + 1000));
    // 8389608 / 100 is 83896, rounded down.
    const qint64 step = (Chunk + 1000) / 100;
    EXPECT_EQ(large.chunkCount(), 2u);
    EXPECT_FALSE(large.shouldReportProgress(step - 1));
    EXPECT_TRUE(large.shouldReportProgress(step));
    // Measured from the last reported count: 167791 is only 83895 above 83896. A refused count
    // does not move that mark, otherwise the step reported just before would have been held back
    // as well.
    EXPECT_FALSE(large.shouldReportProgress(2 * step - 1));
    EXPECT_TRUE(large.shouldReportProgress(2 * step));
    // Starts the throttle again from zero, so the count of 83896 is reported although 167792 was
    // reached before. It also keeps the hash and the identifier that the next chunk has to refer
    // to.
    large.finishChunk(QStringLiteral("hash-1"), QStringLiteral("uid-1"));
    EXPECT_TRUE(large.shouldReportProgress(step));
    EXPECT_EQ(large.previousFileUid(), QStringLiteral("uid-1"));
    EXPECT_EQ(large.previousChunkHash(), QStringLiteral("hash-1"));

    // Sizes a peer made up get no chunk entries: nothing to fill billions of.
    for (qlonglong size : {-1LL, 0LL, 2147483648LL, -4294967296LL}) {
        FileTransferTask download(QVariant(), 1, 2, QStringLiteral("/x/f"), size, Uid, QString());
        EXPECT_EQ(download.chunkCount(), 0u) << size;
    }
}

} // namespace
