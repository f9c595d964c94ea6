// The device sessions: the two lists kept in step with the server's reports, the copy in a real
// cache database (read back with the sqlite3 tool), the notice of a new device, the list as QML
// reads it, and the end-session requests through the state manager's engine to the KELD test
// server, which answers them.
#include "plugin_test_support.h"

#include "KeldServer.h"
#include "TlsFixture.h"
#include "cache_test_support.h"

#include "bridge/KeldEngineInterface.h"
#include "host/TlApplication.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/KeldMessageTypes.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "plugin/SecUtility.h"
#include "plugin/SessionsManager.h"
#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"
#include "storage/ExternalDatabase.h"
#include "storage/SessionsRepository.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Hands out the state manager's mEngine, which the sign-in case needs to point the engine at the
// test server's ports.
class StateManagerKeldTestAccess
{
public:
    static KeldEngineInterface* engine(StateManagerKeld& aState) { return aState.mEngine; }
};

namespace {

// The account the cases sign in as. kOwner + 1 serves as a second account that has no stored rows.
constexpr int kOwner = 7;

// The bridge takes its TLS files once, from "certs" beside the program: they are put in place
// before the state manager makes it. This program has a folder of its own, and only the case
// that signs in writes there (each case runs in a process of its own).
void installTestCertificates()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/certs");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"ca_cert.pem", "client_cert.pem", "client_key.pem"}) {
        const QString target = folder + '/' + QLatin1String(name);
        // Each test process writes its own partial file: the cases run in parallel.
        const QString partial = target + QStringLiteral(".part%1").arg(QCoreApplication::applicationPid());
        // QFile::copy refuses to overwrite, so a partial file left by an earlier process with the
        // same id has to go first.
        QFile::remove(partial);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(tlsfixture::file(name)), partial)) << name;
        ASSERT_TRUE(QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The rename replaces the target in one step within the same folder, so a case running in
        // parallel reads either the old file or the complete new one. QFile::rename would refuse
        // an existing target. The modes are set beforehand, so the file appears under its final
        // name with them in place.
        ASSERT_EQ(::rename(partial.toLocal8Bit().constData(), target.toLocal8Bit().constData()), 0) << name;
    }
}

// Builds what the sessions manager needs around it: the database worker on its own thread, the
// model manager, the shell's reference to the manager, and a real cache database with its
// repository. The cases share these objects and reset only their contents.
class SessionsEnvironment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        thread = std::make_unique<QThread>();
        worker = new DBManager(std::make_shared<SecUtility>());
        // The worker moves before the thread starts, so its slots run on that thread. When the
        // thread finishes, deleteLater removes the worker there.
        worker->moveToThread(thread.get());
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        ModelManager::init(worker, nullptr);
        ShellServices::setSessionsManager(SessionsManager::getInstance());
        cache = std::make_unique<ExternalDatabase>(home() + QStringLiteral("/sessions-cache"));
        repository = std::make_unique<SessionsRepository>(cache.get());
    }
    // The manager lets go first, because it was given the repository as a raw pointer. Then the
    // repository goes before the cache it points into, and this thread's connection is released
    // while the cache still exists. The thread is stopped and waited for before the base class
    // takes the application down.
    void TearDown() override
    {
        SessionsManager::getInstance()->clearSessionsManager();
        repository.reset();
        cache->releaseThreadConnection();
        cache.reset();
        ShellServices::setSessionsManager(nullptr);
        thread->quit();
        thread->wait();
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }

    std::unique_ptr<QThread> thread;
    // A plain pointer, because the connection to the thread's finished signal deletes the worker.
    // An owning pointer would delete it a second time.
    DBManager* worker = nullptr;
    std::unique_ptr<ExternalDatabase> cache;
    std::unique_ptr<SessionsRepository> repository;
};

SessionsEnvironment* const environment =
    static_cast<SessionsEnvironment*>(::testing::AddGlobalTestEnvironment(new SessionsEnvironment));

// The id comes from the settings and is not known in advance, so the cases ask for it instead of
// writing it out.
QString ownDevice()
{
    return SettingsManager::getInstance()->getDeviceId();
}

// Builds a record of the owner with fixed values, so that cases spell out only the device and,
// where it matters, the address and system. It returns a raw pointer that the caller must place in
// a list or a smart pointer.
msg_device_token* record(const std::string& aDevice, const std::string& aIp = "10.1.1.1",
                         const std::string& aOs = "Linux")
{
    auto* token = new msg_device_token(false);
    token->user_id = kOwner;
    token->device_id = aDevice;
    token->last_ip = aIp;
    token->os = aOs;
    token->ctype = 2;
    token->packet = "5.1";
    token->flag = 1;
    // Times are counts of 100-nanosecond ticks, 10,000 to a millisecond. The expiry of
    // 17,100,000,000,000,000 ticks is therefore 1,710,000,000,000 milliseconds since the epoch.
    token->expire = KeldTimePoint(KeldTicks(17'100'000'000'000'000LL));
    token->date_start = KeldTimePoint(KeldTicks(17'000'000'000'000'000LL));
    token->last_login = KeldTimePoint(KeldTicks(17'050'000'000'000'000LL));
    return token;
}

// The record is destroyed when this returns, so the replica has to hold its own copy of every
// value.
std::shared_ptr<Replica> replicaOf(const std::string& aDevice)
{
    std::unique_ptr<msg_device_token> token(record(aDevice));
    return SessionsManager::replicaFromRecord(*token);
}

std::shared_ptr<TObjectList<msg_device_token*>> listOf(std::vector<msg_device_token*> aRecords)
{
    auto list = std::make_shared<TObjectList<msg_device_token*>>();
    for (msg_device_token* token : aRecords)
        list->Add(token);
    return list;
}

// Keeps the given order, since the manager's positions follow the order of the report. All the
// records carry the default address and system.
std::shared_ptr<TObjectList<msg_device_token*>> devices(const std::vector<std::string>& aDevices)
{
    std::vector<msg_device_token*> records;
    for (const std::string& device : aDevices)
        records.push_back(record(device));
    return listOf(records);
}

// The stored device ids of the owner as the sqlite3 tool reads them, sorted.
QStringList storedDevices(int aOwner = kOwner)
{
    // A separate program reads the file, so the answer shows what was really committed and not
    // what the manager or the repository holds in memory.
    const QString out = cache_test::sqlite3(
        environment->cache->fileName(),
        QStringLiteral("SELECT deviceID FROM sessions_v2 WHERE userID = %1 ORDER BY deviceID;").arg(aOwner));
    // Splitting an empty text would give a list with one empty string, so no rows is turned into
    // an empty list here.
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

// The device ids, this device's own for "own", sorted as the table sorts them.
QStringList ids(std::initializer_list<const char*> aDevices)
{
    QStringList list;
    // The word "own" stands for this device's id. That id can sort anywhere among the others, so
    // the list is sorted afterwards to match the query's ORDER BY.
    for (const char* device : aDevices)
        list.append(QLatin1String(device) == QLatin1String("own")
                        ? SettingsManager::getInstance()->getDeviceId()
                        : QString::fromLatin1(device));
    list.sort();
    return list;
}

// The other devices in position order.
std::vector<std::string> positions()
{
    std::vector<std::string> ids;
    SessionsManager* sessions = SessionsManager::getInstance();
    for (int i = 0; i < sessions->replicasCount(); ++i) {
        Replica* replica = sessions->replicaAt(i);
        ids.push_back(replica ? replica->deviceID().toStdString() : std::string("<none>"));
    }
    return ids;
}

// Engine and connection results reach the manager through the event loop, so waiting must process
// events and not just sleep. After 20 seconds the condition is asked once more, so a change made
// by the last round still counts.
bool waitUntil(const std::function<bool()>& aDone)
{
    QDeadlineTimer deadline(20000);
    while (!aDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return aDone();
}

// Every case starts signed out, with an empty table and a recording notice service.
class Sessions : public ::testing::Test
{
protected:
    // The manager outlives every case, so whatever the previous one left is cleared first.
    // Clearing also forgets the owner, without which load() would take the same owner as already
    // loaded and read nothing.
    void SetUp() override
    {
        manager()->clearSessionsManager();
        manager()->setServiceNotifier([this](QString aTitle, QString aText) {
            notices.push_back({aTitle, aText});
        });
        ASSERT_TRUE(environment->cache->clearTable(ExternalDatabase::SessionsTable));
    }
    // The notifier captures this fixture, which is destroyed after each case while the manager
    // lives on. Removing it here keeps a later notice from calling into a dead object.
    void TearDown() override { manager()->setServiceNotifier(nullptr); }

    static SessionsManager* manager() { return SessionsManager::getInstance(); }
    static void load() { manager()->init(environment->repository.get(), kOwner); }
    // Delivers a complete list the way the server does, with this device's id as the last
    // argument. That argument tells the manager which entry is the personal one.
    static void setList(const std::vector<std::string>& aDevices)
    {
        manager()->setSessions(MANAGE_SESSION_LIST, QString(), devices(aDevices), ownDevice());
    }
    // Reports one ended session: the list is empty and the device id alone says which one. Ids are
    // plain text here, so "own" has no special meaning.
    static void ended(const char* aDevice)
    {
        manager()->setSessions(MANAGE_SESSION_DEVICE_ENDED, QStringLiteral("ok"), listOf({}),
                               QString::fromLatin1(aDevice));
    }

    std::vector<std::pair<QString, QString>> notices;
};

TEST_F(Sessions, MetaObjectInTheOrderTheViewsUse)
{
    const QMetaObject& meta = SessionsManager::staticMetaObject;
    std::vector<std::string> methods;
    // Starting at methodOffset leaves out the methods inherited from QObject. The moc tool lists
    // signals, slots and invokables in that order, each in the order of declaration, so moving a
    // declaration changes the comparison.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const char* kind = method.methodType() == QMetaMethod::Signal ? "signal"
                           : method.methodType() == QMetaMethod::Slot ? "slot"
                                                                      : "invokable";
        methods.push_back(std::string(kind) + " " + method.methodSignature().toStdString());
    }
    const std::vector<std::string> expected = {
        "signal personalReplicaChanged()",
        "signal replicasListChanged()",
        "signal replicasCountChanged()",
        "slot updateSessions(QString,std::shared_ptr<TObjectList<msg_device_token*>>)",
        "slot setSessions(ManageSessionType,QString,std::shared_ptr<TObjectList<msg_device_token*>>,QString)",
        "slot clearReplicas()",
        "slot clearSessionsManager()",
        "invokable deleteAllSessions()",
        "invokable deleteSession(QString)"};
    EXPECT_EQ(methods, expected);
    EXPECT_STREQ(meta.classInfo(meta.indexOfClassInfo("QML.Singleton")).value(), "true");
    EXPECT_STREQ(meta.classInfo(meta.indexOfClassInfo("QML.ListPropertyAssignBehavior")).value(),
                 "ReplaceIfNotDefault");
    // The views may read these three properties but not set them, and each has a notify signal,
    // without which a QML binding would not follow a change.
    for (const char* name : {"replica", "replicasCount", "personalReplica"}) {
        const QMetaProperty property = meta.property(meta.indexOfProperty(name));
        ASSERT_TRUE(property.isValid()) << name;
        EXPECT_FALSE(property.isWritable()) << name;
        EXPECT_TRUE(property.hasNotifySignal()) << name;
    }
    EXPECT_EQ(manager()->parent(), nullptr);
    EXPECT_EQ(ShellServices::sessionsManager(), manager());
}

// This device's entry becomes the personal replica and is left out of the positions, so the count
// stays 0. The count signal is still expected once, because a full list announces itself even when
// the number is the same.
TEST_F(Sessions, AFullListOfThisDeviceOnlySetsThePersonalReplicaAndNoOtherDevice)
{
    load();
    QSignalSpy personal(manager(), &SessionsManager::personalReplicaChanged);
    QSignalSpy count(manager(), &SessionsManager::replicasCountChanged);
    manager()->setSessions(MANAGE_SESSION_LIST, QStringLiteral("ok"), devices({ownDevice().toStdString()}),
                           ownDevice());
    EXPECT_EQ(manager()->replicasCount(), 0);
    ASSERT_NE(manager()->personalReplica(), nullptr);
    EXPECT_EQ(manager()->personalReplica()->deviceID(), ownDevice());
    // The manager holds these objects. Without C++ ownership the QML engine could collect one it
    // had seen while the manager still pointed to it. The const_cast is needed because
    // objectOwnership takes a non-const pointer.
    EXPECT_EQ(QJSEngine::objectOwnership(const_cast<Replica*>(manager()->personalReplica())),
              QJSEngine::CppOwnership);
    EXPECT_EQ(personal.size(), 1);
    EXPECT_EQ(count.size(), 1);
    // This device's own session is stored too.
    EXPECT_EQ(storedDevices(), ids({"own"}));

    // A later list that does not name this device keeps the personal replica.
    setList({"tablet"});
    ASSERT_NE(manager()->personalReplica(), nullptr);
    EXPECT_EQ(positions(), std::vector<std::string>{"tablet"});
}

TEST_F(Sessions, AFullListWithoutADeviceHeldBeforeDeletesThatDevicesRow)
{
    load();
    setList({"laptop", ownDevice().toStdString(), "phone"});
    EXPECT_EQ(positions(), (std::vector<std::string>{"laptop", "phone"}));
    EXPECT_EQ(storedDevices(), ids({"laptop", "phone", "own"}));

    // A full list is the whole truth: "laptop" is missing from it, so both its position and its
    // stored row go, while the two devices it names stay.
    setList({"phone", ownDevice().toStdString()});
    EXPECT_EQ(positions(), std::vector<std::string>{"phone"});
    EXPECT_EQ(storedDevices(), ids({"phone", "own"}));
}

TEST_F(Sessions, EndingTheDeviceAtPositionZeroOfThreeMovesTheOthersUp)
{
    load();
    setList({"a", "b", "c"});
    QSignalSpy list(manager(), &SessionsManager::replicasListChanged);
    QSignalSpy count(manager(), &SessionsManager::replicasCountChanged);
    // With "a" gone from position 0, "b" moves from 1 to 0 and "c" from 2 to 1. Position 2 is then
    // past the end, for which replicaAt returns null.
    ended("a");
    EXPECT_EQ(positions(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(manager()->replicaAt(2), nullptr);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(count.size(), 1);
    EXPECT_EQ(storedDevices(), ids({"b", "c"}));
    // The moved entries know their new places: ending the one now at 1 leaves "b" alone.
    ended("c");
    // Had "c" kept its old position 2, this second removal would have missed its entry or hit
    // another one.
    EXPECT_EQ(positions(), std::vector<std::string>{"b"});
    ended("b");
    EXPECT_EQ(manager()->replicasCount(), 0);
    EXPECT_EQ(manager()->replicaAt(0), nullptr);
}

TEST_F(Sessions, AnEndedDeviceNotHeldStillLosesItsRowAndNothingIsSignalled)
{
    load();
    setList({"a"});
    // A row left from an earlier run that the list no longer holds.
    environment->repository->insertSession(replicaOf("stale"));
    // The row was written through the repository, behind the manager's back, so the table and the
    // held list differ on purpose at this point.
    ASSERT_EQ(storedDevices(), ids({"a", "stale"}));
    QSignalSpy list(manager(), &SessionsManager::replicasListChanged);
    QSignalSpy count(manager(), &SessionsManager::replicasCountChanged);
    // The row is deleted by device id whether or not the manager holds that device. The signals
    // follow only a change of the held list, so here there are none.
    ended("stale");
    EXPECT_EQ(storedDevices(), ids({"a"}));
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(count.size(), 0);
    EXPECT_EQ(positions(), std::vector<std::string>{"a"});

    // The types the manager does not act on change nothing, stored or held.
    for (ManageSessionType other : {0, 2, 3, 5}) {
        manager()->setSessions(other, QString(), devices({"x"}), QStringLiteral("a"));
        EXPECT_EQ(positions(), std::vector<std::string>{"a"}) << other;
    }
    EXPECT_EQ(storedDevices(), ids({"a"}));
    EXPECT_EQ(list.size(), 0);
}

TEST_F(Sessions, ADeviceNamedTwiceInOneListKeepsOnePosition)
{
    load();
    manager()->setSessions(MANAGE_SESSION_LIST, QString(),
                           listOf({record("a", "10.0.0.1"), record("b"), record("a", "10.0.0.9")}),
                           ownDevice());
    EXPECT_EQ(positions(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(manager()->replicaAt(0)->lastIP(), QStringLiteral("10.0.0.9"));
    ended("a");
    EXPECT_EQ(positions(), std::vector<std::string>{"b"});
}

TEST_F(Sessions, ADuplicateSignInReportNoticesEachNewDeviceOnceWithItsTextEscaped)
{
    load();
    setList({"known"});
    QSignalSpy list(manager(), &SessionsManager::replicasListChanged);

    // Known devices only: no notice, but the list is refreshed from the report.
    manager()->updateSessions(QStringLiteral("ignored"),
                              listOf({record(ownDevice().toStdString()), record("known", "10.9.9.9")}));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(list.size(), 1);
    // The address comes from the record and not from the first argument, whose text "ignored"
    // turns up nowhere.
    EXPECT_EQ(manager()->replicaAt(0)->lastIP(), QStringLiteral("10.9.9.9"));
    ASSERT_NE(manager()->personalReplica(), nullptr);

    // Two new devices, one of them named twice, one whose address and model carry markup.
    manager()->updateSessions(
        QString(),
        listOf({record("known"), record("evil", "<img src=\"http://203.0.113.5/x.png\">", "<b>Win</b> & co"),
                record("other", "10.2.2.2", "Mac"), record("evil", "10.3.3.3")}));
    // "known" is held already and "evil" comes twice, so four records give two notices. The first
    // record of "evil" supplies the notice text; the repeated one adds none.
    ASSERT_EQ(notices.size(), 2u);
    for (const auto& notice : notices)
        EXPECT_EQ(notice.first, QStringLiteral("New Device Access Detected"));
    // The notice is rich text with markup of its own, so the address and model from the server are
    // escaped: "<b>Win</b> & co" has to appear as those very characters and not as bold text or a
    // loaded image.
    EXPECT_EQ(
        notices[0].second,
        QStringLiteral("Your account was accessed<br>from a new IP: <b>&lt;img "
                       "src=&quot;http://203.0.113.5/x.png&quot;&gt;</b><br>model: <b>&lt;b&gt;Win&lt;/"
                       "b&gt; &amp; co</b><br>If this looks unfamiliar, secure your account immediately"));
    EXPECT_EQ(notices[1].second,
              QStringLiteral("Your account was accessed<br>from a new IP: <b>10.2.2.2</b><br>model: "
                             "<b>Mac</b><br>If this looks unfamiliar, secure your account "
                             "immediately"));
    // "known" keeps its position and the new devices follow in the order they were first named.
    // This device's row came from the earlier report and stays, although the second report does
    // not name it.
    EXPECT_EQ(positions(), (std::vector<std::string>{"known", "evil", "other"}));
    EXPECT_EQ(storedDevices(), ids({"evil", "known", "other", "own"}));
}

TEST_F(Sessions, AnEmptyDuplicateSignInReportChangesNothing)
{
    load();
    setList({"a", "b"});
    QSignalSpy list(manager(), &SessionsManager::replicasListChanged);
    QSignalSpy count(manager(), &SessionsManager::replicasCountChanged);
    // Neither an empty list nor a null one may be read as "no sessions left", which would empty
    // the positions and delete the stored rows.
    manager()->updateSessions(QStringLiteral("10.0.0.1"), listOf({}));
    manager()->updateSessions(QStringLiteral("10.0.0.1"), nullptr);
    EXPECT_EQ(positions(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(storedDevices(), ids({"a", "b"}));
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(count.size(), 0);
    EXPECT_TRUE(notices.empty());
}

TEST_F(Sessions, InitLoadsOnceForAnOwnerAndAgainAfterTheSignOutClearing)
{
    // The rows are stored before load(), so this case covers filling the lists from the cache
    // alone, without a server report. This device's row becomes the personal replica and takes no
    // position.
    for (const std::string& device : {std::string("desk"), std::string("phone"), ownDevice().toStdString()})
        environment->repository->insertSession(replicaOf(device));

    QSignalSpy personal(manager(), &SessionsManager::personalReplicaChanged);
    load();
    EXPECT_EQ(positions(), (std::vector<std::string>{"desk", "phone"}));
    ASSERT_NE(manager()->personalReplica(), nullptr);
    EXPECT_EQ(manager()->ownerDBID(), kOwner);

    // The same owner again reads nothing: a row stored since does not appear.
    environment->repository->insertSession(replicaOf("tv"));
    QSignalSpy list(manager(), &SessionsManager::replicasListChanged);
    load();
    // The manager remembers its owner, and a second init for the same one returns without reading
    // or signalling. Repeated calls therefore cannot overwrite a list that the server has already
    // refreshed.
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(positions(), (std::vector<std::string>{"desk", "phone"}));

    QSignalSpy count(manager(), &SessionsManager::replicasCountChanged);
    // The personal signal was already emitted during loading, so the clearing is measured as one
    // more than the number seen up to here.
    const qsizetype personalBefore = personal.size();
    manager()->clearSessionsManager();
    EXPECT_EQ(manager()->replicasCount(), 0);
    EXPECT_EQ(manager()->personalReplica(), nullptr);
    // An owner of -1 means none is loaded. This is what lets the next load() for the same account
    // read the table again and find "tv".
    EXPECT_EQ(manager()->ownerDBID(), -1);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(count.size(), 1);
    EXPECT_EQ(personal.size(), personalBefore + 1);

    load();
    EXPECT_EQ(positions(), (std::vector<std::string>{"desk", "phone", "tv"}));

    // Another account's init leaves none of this one's devices behind.
    manager()->init(environment->repository.get(), kOwner + 1);
    // The second account has no rows, so anything still held would have to come from the first
    // one.
    EXPECT_EQ(manager()->replicasCount(), 0);
    EXPECT_EQ(manager()->personalReplica(), nullptr);

    // clearReplicas empties the lists without a signal.
    load();
    QSignalSpy quiet(manager(), &SessionsManager::replicasListChanged);
    manager()->clearReplicas();
    EXPECT_EQ(manager()->replicasCount(), 0);
    // clearReplicas leaves it to its caller to tell the views, unlike clearSessionsManager, which
    // emits all three signals.
    EXPECT_EQ(quiet.size(), 0);
}

TEST_F(Sessions, TicksOf100NanosecondsBecomeWholeMilliseconds)
{
    struct Row
    {
        long long ticks;
        long long milliseconds;
    };
    // Each tick count is divided by 10,000 and the rest is dropped: 9,999 gives 0 and 10,000 gives
    // 1. The negative row shows that the rest is dropped toward zero, since -10,001 gives -1 where
    // rounding down would give -2.
    const Row rows[] = {
        {0, 0}, {9'999, 0}, {10'000, 1}, {17'000'000'001'234'567LL, 1'700'000'000'123LL}, {-10'001, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ticks);
        const QDateTime moment = SessionsManager::momentFromTicks(KeldTimePoint(KeldTicks(row.ticks)));
        EXPECT_EQ(moment.toMSecsSinceEpoch(), row.milliseconds);
    }

    // Every field of a record reaches its item.
    std::unique_ptr<msg_device_token> token(record("dev", "192.0.2.1", "Windows 11"));
    // The extra 4,999 ticks are less than a millisecond, so the expiry below must still be exactly
    // 1,710,000,000,000.
    token->expire = KeldTimePoint(KeldTicks(17'100'000'000'004'999LL));
    const std::shared_ptr<Replica> replica = SessionsManager::replicaFromRecord(*token);
    EXPECT_EQ(replica->userID(), kOwner);
    EXPECT_EQ(replica->deviceID(), QStringLiteral("dev"));
    EXPECT_EQ(replica->expireDateTime().toMSecsSinceEpoch(), 1'710'000'000'000LL);
    EXPECT_EQ(replica->clientType(), 2);
    EXPECT_EQ(replica->osType(), QStringLiteral("Windows 11"));
    EXPECT_EQ(replica->lastIP(), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(replica->packetVersion(), QStringLiteral("5.1"));
    EXPECT_EQ(replica->firstLoginDateTime().toMSecsSinceEpoch(), 1'700'000'000'000LL);
    EXPECT_EQ(replica->lastLoginDateTime().toMSecsSinceEpoch(), 1'705'000'000'000LL);
    EXPECT_EQ(replica->flag(), 1);
}

TEST_F(Sessions, TheViewsReadTheListTheCountAndThePersonalReplica)
{
    load();
    // This device stands in the middle of the report, so "b" at index 1 shows that the QML list
    // skips it and leaves no gap.
    setList({"a", ownDevice().toStdString(), "b"});
    // The module must be registered before the component is created, because the import in its
    // source is resolved then.
    qmlRegisterSingletonInstance("velkora.sessionsManager", 1, 0, "SessionsManager", manager());
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport velkora.sessionsManager 1.0\nQtObject {\n"
                      "  property int count: SessionsManager.replicasCount\n"
                      "  property int length: SessionsManager.replica.length\n"
                      "  property string second: SessionsManager.replica[1].deviceID\n"
                      "  property string personal: SessionsManager.personalReplica.deviceID\n"
                      "  property string ip: SessionsManager.replica[0].lastIP\n"
                      "  function endAll() { SessionsManager.deleteAllSessions() }\n}",
                      QUrl(QStringLiteral("qrc:/sessions-probe.qml")));
    // The probe is declared after the component and the engine, so it is destroyed before them.
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_NE(probe, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(probe->property("count").toInt(), 2);
    EXPECT_EQ(probe->property("length").toInt(), 2);
    EXPECT_EQ(probe->property("second").toString(), QStringLiteral("b"));
    EXPECT_EQ(probe->property("personal").toString(), ownDevice());
    EXPECT_EQ(probe->property("ip").toString(), QStringLiteral("10.1.1.1"));

    // The bindings follow a change.
    ended("a");
    // The probe's properties are bindings, so reading them again shows that the change signals
    // reached QML. Nothing in the case sets them.
    EXPECT_EQ(probe->property("count").toInt(), 1);
    EXPECT_EQ(probe->property("length").toInt(), 1);
    // The items stay the native side's after the engine has seen them.
    EXPECT_EQ(QJSEngine::objectOwnership(manager()->replicaAt(0)), QJSEngine::CppOwnership);
    // Without a connected engine the call from the view sends nothing and breaks nothing.
    QMetaObject::invokeMethod(probe.get(), "endAll");
    // Ending a session is only a request to the server. The entry leaves the list when the server
    // reports the end, so a call that sends nothing leaves the count at 1.
    EXPECT_EQ(manager()->replicasCount(), 1);
}

// The operation and device of each manage-session request the server received, in order.
std::vector<std::pair<int, std::string>> manageRequests(keldserver::KeldServer& aServer)
{
    std::vector<std::pair<int, std::string>> requests;
    for (const keldserver::KeldMessage& message : aServer.received())
        if (message.code == MSGT_KELD_MANAGE_SESSION) {
            // Each body is decoded with the program's own message class, so the comparison sees
            // the fields the server would read and not raw bytes.
            TMessageKELD_MANAGE_SESSION request(message.body);
            requests.emplace_back(request.OpType.get(), request.DeviceID.get());
        }
    return requests;
}

// The server's list arrives through the engine and the state manager's connection; ending all
// other sessions asks the server once per device, in device-id order, and the server's answers
// empty the list. Nothing reaches the server before the sign-in or while disconnected.
TEST_F(Sessions, EndSessionRequestsReachTheTestServerOnlyWhileConnected)
{
    keldserver::KeldServer server{tlsfixture::peerOptions()};
    server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
        return std::vector<keldserver::Outgoing>{
            {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, kOwner, "cookie-7", "Me")}};
    });
    // The server answers an end request with the ended report for the same device. That answer
    // comes back through setSessions, and it, not the request, removes the entry and its row.
    server.onMessage(MSGT_KELD_MANAGE_SESSION, [](const keldserver::KeldMessage& aMessage) {
        TMessageKELD_MANAGE_SESSION request(aMessage.body);
        TMessageKELD_MANAGE_SESSION answer;
        answer.OpType = MANAGE_SESSION_DEVICE_ENDED;
        answer.OpResult = "ok";
        answer.DeviceID = request.DeviceID.get();
        return std::vector<keldserver::Outgoing>{{MSGT_KELD_MANAGE_SESSION, answer.Encode()}};
    });
    load();
    // A device has to be held before the connection exists. With an empty list deleteAllSessions
    // would have nothing to ask for, and its silence would prove nothing.
    setList({"old"});

    installTestCertificates();
    StateManagerKeld::init(environment->worker);
    StateManagerKeld& state = *StateManagerKeld::getInstance();
    // Not connected yet: dropped, not kept for later (the server sees only the two requests
    // made while connected).
    manager()->deleteAllSessions();
    // deleteSession tells its caller by the return value that no request went out.
    EXPECT_FALSE(manager()->deleteSession(QStringLiteral("old")));

    KeldEngineInterface* engine = StateManagerKeldTestAccess::engine(state);
    engine->SetCommMode(0);
    engine->SetUseProxy(false);
    // The server picks its ports at run time, so they are handed to the engine before the sign-in
    // opens the connection.
    engine->SetTcpPort(server.plainPort());
    engine->SetTunnelPort(server.tunnelPort());
    engine->SetTlsPort(server.tlsPort());
    ASSERT_TRUE(engine->SendAuthReqMessage("tls://127.0.0.1", "Me", "pass-word", ""));
    // The received message carries the connection it came in on, which the push below needs to
    // address this client.
    const auto signIn = server.waitFor(MSGT_KELD_AUTH_REQ, std::chrono::seconds(20));
    ASSERT_TRUE(signIn);
    // The server's receipt of the request comes before the client has handled the reply, so the
    // case also waits for the state manager to report the connection.
    ASSERT_TRUE(waitUntil([&] { return state.isEngineConnected(); }));

    // The full list from the server, which names this device's session.
    TMessageKELD_MANAGE_SESSION list;
    list.OpType = MANAGE_SESSION_LIST;
    list.OpResult = "ok";
    list.DeviceID = ownDevice().toStdString();
    std::vector<msg_device_token> sessions;
    for (const std::string& device : {std::string("zeta"), ownDevice().toStdString(), std::string("alpha")}) {
        // The message takes records by value, so each one is copied into the vector and the
        // allocated original is freed at the end of the round.
        std::unique_ptr<msg_device_token> token(record(device));
        sessions.push_back(*token);
    }
    list.SessList = sessions;
    server.push(signIn->connection, MSGT_KELD_MANAGE_SESSION, list.Encode());
    // Three sessions are sent but two are counted, because this device's own becomes the personal
    // replica. The full list also drops "old", which the stored ids below confirm.
    ASSERT_TRUE(waitUntil([&] { return manager()->replicasCount() == 2; }));
    EXPECT_EQ(positions(), (std::vector<std::string>{"zeta", "alpha"}));
    ASSERT_NE(manager()->personalReplica(), nullptr);
    EXPECT_EQ(storedDevices(), ids({"alpha", "zeta", "own"}));

    manager()->deleteAllSessions();
    // The count falls only as the answers arrive, so reaching 0 means that both requests went to
    // the server and both reports came back.
    ASSERT_TRUE(waitUntil([&] { return manager()->replicasCount() == 0; }));
    const std::vector<std::pair<int, std::string>> endRequests = {{MANAGE_SESSION_END_DEVICE, "alpha"},
                                                                  {MANAGE_SESSION_END_DEVICE, "zeta"}};
    // The positions hold "zeta" before "alpha", as the server sent them, while the requests go out
    // by device id with "alpha" first. Comparing the whole list also shows that "old" was never
    // asked for.
    EXPECT_EQ(manageRequests(server), endRequests);
    // Ending all the others spares this device: its row and its personal replica remain.
    EXPECT_EQ(storedDevices(), ids({"own"}));
    ASSERT_NE(manager()->personalReplica(), nullptr);

    engine->Disconnect();
    ASSERT_TRUE(waitUntil([&] { return !state.isEngineConnected(); }));
    EXPECT_FALSE(manager()->deleteSession(QStringLiteral("zeta")));

    QCoreApplication::processEvents();
    // Still two requests after the refused call and one more round of events, so nothing was
    // queued for sending later.
    EXPECT_EQ(server.count(MSGT_KELD_MANAGE_SESSION), 2u);
}

} // namespace
