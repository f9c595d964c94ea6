// The incoming-call manager against the KELD test server over TLS: the invitation arrives from
// the server through the real engine and bridge, the answers go back as invitation replies, and
// the call notification lives in the real notification manager. The invitation PIN comes from a
// secrets file of the case's own. One process per case (see notifications_test_support.h).
#include "notifications_test_support.h"
#include "plugin_test_support.h"

#include "KeldServer.h"
#include "TlsFixture.h"

#include "bridge/KeldEngineInterface.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "host/TlEvent.h"
#include "keldcodec/password_mechanism.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/CallRequests.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "models/Call.h"
#include "models/CallProxyList.h"
#include "models/NotificationList.h"
#include "plugin/SettingsManager.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

using notificationstest::World;

// It has the four lower-case letters the manager demands of a PIN. The tests also search the
// captured log for this text and expect no hit, so a replacement must not be a string that turns
// up inside ordinary log lines.
constexpr char kPin[] = "pinq";

// This is a macro because a fatal assertion returns from the function it stands in. Inside a
// helper function it would leave the helper and let the test body run on with a world that is not
// ready.
#define REQUIRE_WORLD(world) ASSERT_TRUE((world).ready()) << (world).error().toStdString()

// The bridge takes its TLS files once, from "certs" beside the program: the test CA's files go
// there (each written whole, then renamed into place) before the state manager is made.
void installTestCertificates()
{
    // The program's folder, before there is an application object to ask.
    const QString folder =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
        QStringLiteral("/certs");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"ca_cert.pem", "client_cert.pem", "client_key.pem"}) {
        const QString target = folder + '/' + QLatin1String(name);
        // The process id keeps the partial files of two processes apart. A leftover under the same
        // name is removed first because QFile::copy refuses to overwrite an existing file.
        const QString partial = target + QStringLiteral(".part.") + QString::number(::getpid());
        QFile::remove(partial);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(tlsfixture::file(name)), partial)) << name;
        // The copy takes over the permissions of its source, so they are narrowed here, while the
        // file still has its partial name. The name the bridge reads therefore never appears with
        // the wider ones.
        ASSERT_TRUE(QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The POSIX rename replaces an existing target in one step, whereas QFile::rename fails
        // when the target exists. Both names lie in the same folder, so the move never crosses a
        // file system.
        ASSERT_EQ(::rename(partial.toLocal8Bit().constData(), target.toLocal8Bit().constData()), 0) << name;
    }
}

// The defaults describe a video invitation from contact 4, and a test names just the fields it
// cares about, as in {.reqId = 12, .video = false}. Designated initializers must follow the
// declaration order, so moving a member here breaks the calls that name several.
struct Invite
{
    int from = 4;
    std::string name = "Ada";
    std::string title = "Weekly";
    std::string room = "room-8";
    int reqId = 8;
    bool video = true;
};

// Builds the message body as "Invite=" followed by the encoded record in hex. The two name fields
// differ on purpose: a test that finds aInvite.name in the notification, and not "plain", shows
// that FromNameUNI is the one displayed.
std::string inviteBody(const Invite& aInvite)
{
    msg_keld_agent_invite record;
    record.FromDbId = aInvite.from;
    record.FromName = "plain";
    record.Title = aInvite.title;
    record.Room = aInvite.room;
    record.Len = 60;
    record.ReqId = aInvite.reqId;
    // The record carries the opposite flag: video = false becomes OnlyAudio = true, and the
    // notification is then expected to be of the audio type.
    record.OnlyAudio = !aInvite.video;
    record.FromNameUNI = aInvite.name;
    return "Invite=" + keld_to_hex(record.Encode());
}

// Makes a record for CallManager::incomingCall directly, so a test can ring without a server
// sending anything. Two records with the same aReqID are separate objects that the manager treats
// as one invitation; an empty aConference gives the record without a conference that a later one
// may replace.
std::shared_ptr<Call> callRecord(int aReqID, const QString& aConference, int aPeer = 4)
{
    auto contact = std::make_shared<Contact>();
    contact->setDBID(aPeer);
    contact->setDisplayName(QStringLiteral("Ada"));
    return std::make_shared<Call>(contact, aReqID, 2, aPeer, aConference, QStringLiteral("Weekly"), false,
                                  false, QString(), QString(), QList<Contact*>{});
}

// One decoded invitation reply. The defaulted comparison lets a test compare whole vectors, so
// order, number and content of the replies are checked together. In the expected values, result 0
// is an acceptance, 1 a refusal and 2 an invitation not answered in time.
struct Reply
{
    int reqId = -1;
    int result = -1;
    bool operator==(const Reply&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Reply. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Reply& aReply, std::ostream* aOut)
{
    *aOut << "{reqId " << aReply.reqId << ", result " << aReply.result << "}";
}

// The case's world, signed in to a test server of its own; the state manager hands each
// invitation the engine reports to the call manager.
// Each process makes a test CA of its own, and the bridge reads its files from the one folder
// beside the program: the cases that install theirs take turns, each holding the folder's lock
// until it ends (the lock goes with the process, also when it crashes).
// Takes the conference application's Start requests before they reach the host, as the fields
// of their conference strings.
struct StartCatcher : QObject
{
    // Holds one entry for each Start event caught. A Start with other arguments adds an empty
    // list, so it still counts in size() and then fails the tests' check for at least 11 fields.
    std::vector<QStringList> conferences;
    // Installed on the application object, the filter sees an event before the object it is
    // addressed to. Returning true ends the delivery, and returning false lets it go on as usual.
    bool eventFilter(QObject*, QEvent* aEvent) override
    {
        auto* event = Tl::Event::isEvent(aEvent) ? dynamic_cast<Tl::Event*>(aEvent) : nullptr;
        if (!event || int(event->type()) != Tl::Event::Start)
            return false;
        const QList<QVariant>& arguments = event->args();
        // The size is tested first so that the indexing stays in range. The third argument is the
        // scrambled conference string; once unscrambled it is split at colons, and the tests read
        // field 0 (role), 3 (room), 4 (PIN) and 9 (audio only). A colon inside a room name would
        // shift the later fields.
        if (arguments.size() == 3 && arguments[0].toString() == QLatin1String("conf") &&
            arguments[1].toString() == QLatin1String("-q"))
            conferences.push_back(QString::fromLatin1(UnscrambleString(arguments[2].toString().toStdString()))
                                      .split(QLatin1Char(':')));
        else
            conferences.push_back({});
        // The event is swallowed here, whatever its arguments, so no conference application is
        // started by a test.
        return true;
    }
};

// A base class of CallWorld, because bases are constructed before members and destroyed after
// them. The files are thus in place before the member world is made, and the lock is held until
// that world is gone.
struct TestCertificates
{
    // Before the state manager: its engine bridge takes the files when it is made.
    TestCertificates()
    {
        const QString lock =
            QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
            "/certs.lock";
        // The lock file lies beside the folder, not in it. O_CLOEXEC keeps the descriptor out of
        // programs started from here; a child that inherited it would go on holding the lock after
        // this process had closed its own copy.
        mLock = ::open(lock.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (mLock >= 0)
            ::flock(mLock, LOCK_EX);
        // The copying comes after the lock is taken. In the other order two processes could mix
        // their files, leaving a client certificate from one CA beside the CA file of another.
        installTestCertificates();
    }
    ~TestCertificates()
    {
        // Closing the descriptor also gives up the flock, so no separate unlock is needed.
        if (mLock >= 0)
            ::close(mLock);
    }
    // A copy would hold the same descriptor number and close it a second time, by which point the
    // number might belong to another file.
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    int mLock = -1;
};

// The usual order in a test is to construct it, check REQUIRE_WORLD, call signIn() when the server
// is needed, push messages, and then compare replies() with what was expected. Tests that drive
// the call manager or its settings directly leave signIn() out, and then server and engine stay
// null.
class CallWorld : private TestCertificates
{
public:
    explicit CallWorld(int aTimeoutSeconds, bool aAutoAnswer = false)
        : world(mediatest::Audio::None, QByteArray("invitation_pin=") + kPin + "\n")
    {
        // A constructor cannot report a fatal assertion, so a world that failed to start just
        // leaves the pointers null. REQUIRE_WORLD must therefore come before the first use of
        // calls or notifications.
        if (!world.ready())
            return;
        // The setting is in seconds, while the manager's ring timer works in milliseconds: 1 here
        // gives an interval of 1000, and 30 gives 30000.
        SettingsManager::getInstance()->setCallsTimeout(aTimeoutSeconds);
        SettingsManager::getInstance()->setAutoAnswerCalls(aAutoAnswer);
        notifications = NotificationManager::getInstance();
        calls = CallManager::getInstance();
        QCoreApplication::instance()->installEventFilter(&starts);
    }
    ~CallWorld()
    {
        // This body runs before the members are destroyed. The filter is taken off while starts
        // still exists, and the engine is disconnected while the server it talks to is still
        // there. The engine is null when signIn() was not called.
        QCoreApplication::instance()->removeEventFilter(&starts);
        if (world.ready()) {
            if (engine)
                engine->Disconnect();
        }
    }

    // Signs in over TLS as the user of DBID 3, online.
    bool signIn()
    {
        server = std::make_unique<keldserver::KeldServer>(tlsfixture::peerOptions());
        // The answer is registered before the request goes out, so the server has it ready when
        // the request arrives. It grants the sign-in (0) with DBID 3, and the same 3 is given to
        // the state manager further down; the two must agree.
        server->onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{
                {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, 3, "cookie-3", "Me")}};
        });
        engine = StateManagerKeldTestAccess::engine(world.state());
        StateManagerKeldTestAccess::detachSignIn(world.state());
        engine->SetCommMode(0);
        engine->SetUseProxy(false);
        // The ports are asked from the running server, so no port number has to be agreed on in
        // advance. This must happen before SendAuthReqMessage, which opens the connection.
        engine->SetTcpPort(server->plainPort());
        engine->SetTunnelPort(server->tunnelPort());
        engine->SetTlsPort(server->tlsPort());
        if (!engine->SendAuthReqMessage("tls://127.0.0.1", "Me", "pass-word", "")) {
            // ASSERT macros work only in functions that return void. This one records the failure
            // and returns false, and the caller's ASSERT_TRUE(signIn()) then ends the test.
            ADD_FAILURE() << "the sign-in request was refused";
            return false;
        }
        const auto request = server->waitFor(MSGT_KELD_AUTH_REQ, std::chrono::seconds(20));
        if (!request) {
            ADD_FAILURE() << "no sign-in request reached the server";
            return false;
        }
        // Remembers which connection belongs to this client; each message pushed later is
        // addressed to it.
        session = request->session;
        // The server having seen the request does not mean that the client has handled the reply.
        // Waiting for the client's own view keeps a test from pushing an invitation to an engine
        // that is still signing in.
        if (!mediatest::waitFor([&] { return world.state().isEngineConnected(); }, 20000)) {
            ADD_FAILURE() << "the engine did not report the connection";
            return false;
        }
        StateManagerKeldTestAccess::signIn(world.state(), 3);
        // Status 1 matters to the invitation tests: with it an invitation rings, while statuses
        // such as 2 or 3 have it answered at once, as the table in AnsweredByThePresenceOrRung
        // shows.
        world.state().currentUser()->setStatus(1);
        return true;
    }

    void pushInvite(const Invite& aInvite)
    {
        server->pushToSession(session, MSGT_KELD_INVITE_REQ, inviteBody(aInvite));
    }

    // The invitation replies the server received, in order.
    std::vector<Reply> replies() const
    {
        // The list is built anew from the whole message history on each call, so it grows during a
        // test and never restarts. A second answer is expected as {first, second}, not as the
        // second alone.
        std::vector<Reply> result;
        for (const keldserver::KeldMessage& message : server->received()) {
            if (message.code != MSGT_KELD_INVITE_REPLY)
                continue;
            TMessageKELD_INVITE_REPLY reply;
            reply.Decode(message.body);
            result.push_back({reply.ReqId.get(), reply.Result.get()});
        }
        return result;
    }
    bool waitForReplies(size_t aCount)
    {
        // Waits for at least aCount, not exactly aCount. If one reply too many arrives, the wait
        // still ends and the comparison of the vectors that follows reports the extra one.
        return mediatest::waitFor([&] { return replies().size() >= aCount; }, 20000);
    }

    bool hasNotification(int aReqID) const
    {
        // Notifications of incoming calls are filed under the request id written in decimal, so
        // request 8 is looked up as "8".
        return notifications->notificationList()->getNotification(QString::number(aReqID)) != nullptr;
    }

    // Members are destroyed in reverse order, so world, declared first, outlives the server and
    // the event filter.
    World world;
    NotificationManager* notifications = nullptr;
    CallManager* calls = nullptr;
    KeldEngineInterface* engine = nullptr;
    std::unique_ptr<keldserver::KeldServer> server;
    std::size_t session = 0;
    StartCatcher starts;
};

TEST(CallManagerInterface, MetaObjectInOrderWithoutProperties)
{
    const QMetaObject& meta = CallManager::staticMetaObject;
    std::vector<std::pair<std::string, QMetaMethod::MethodType>> methods;
    // Starting at methodOffset() skips what is inherited from QObject. The list is compared in
    // order and with the kind of each method, so adding, renaming or moving a signal, slot or
    // invokable in CallManager requires a change to the expected list too.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods.emplace_back(meta.method(i).methodSignature().toStdString(), meta.method(i).methodType());
    const std::vector<std::pair<std::string, QMetaMethod::MethodType>> expected = {
        {"receivingCall(std::shared_ptr<Call>)", QMetaMethod::Signal},
        {"incomingCallTimeout()", QMetaMethod::Slot},
        {"callsTimeoutChanged(int)", QMetaMethod::Slot},
        {"acceptIncomingCall()", QMetaMethod::Method},
        {"refuseIncomingCall()", QMetaMethod::Method}};
    EXPECT_EQ(methods, expected);
    // The offset is the number of inherited properties, so equality means that the class adds none
    // of its own.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
}

TEST(CallManagerRing, AnUnansweredInvitationRingsAndIsRepliedNotInTimeAfterTheTimeout)
{
    CallWorld w(1);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    // The spy exists before the invitation is pushed, so the signal cannot slip past between the
    // two.
    QSignalSpy rings(w.calls, &CallManager::receivingCall);
    w.pushInvite({});
    ASSERT_TRUE(mediatest::waitFor([&] { return rings.size() == 1; }, 20000));
    // This shared pointer keeps the record alive for the outcome check at the end, when the
    // manager has let go of it and currentCall() is null. The checks up to the next wait do not
    // return to the event loop, so the one-second timer cannot fire among them.
    std::shared_ptr<Call> call = w.calls->currentCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(rings.at(0).at(0).value<std::shared_ptr<Call>>(), call);
    EXPECT_EQ(call->reqID(), 8);
    EXPECT_TRUE(w.calls->isIncomingCallPending());
    EXPECT_TRUE(w.calls->isRinging());
    EXPECT_EQ(w.calls->ringTimer()->interval(), 1000);
    ASSERT_TRUE(w.hasNotification(8));
    EXPECT_EQ(w.notifications->notificationList()->getNotification("8")->type(), Notification::VideoCallType);

    ASSERT_TRUE(w.waitForReplies(1));
    EXPECT_EQ(w.replies(), (std::vector<Reply>{{8, 2}}));
    EXPECT_EQ(call->callOutcome(), 2);
    EXPECT_FALSE(w.hasNotification(8));
    EXPECT_FALSE(w.calls->isIncomingCallPending());
    EXPECT_EQ(w.calls->currentCall(), nullptr);
}

TEST(CallManagerAnswer, AcceptRepliesZeroAndJoinsAsANormalParticipantWithTheConfiguredPin)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    // The capture starts before the invitation, so the check that the PIN is absent covers the
    // road from its arrival through the answer to the join.
    plugintest::LogCapture log;
    w.pushInvite({.title = "Weekly", .room = "room-8", .reqId = 8, .video = true});
    ASSERT_TRUE(mediatest::waitFor([&] { return w.calls->isRinging(); }, 20000));
    std::shared_ptr<Call> call = w.calls->currentCall();
    ASSERT_TRUE(w.hasNotification(8));

    // Accepting stops the ring, removes the notification and sets outcome 0, yet the call stays
    // current and pending. It is a later stop that clears the flag, as the end of this test shows.
    w.calls->acceptIncomingCall();
    EXPECT_FALSE(w.calls->isRinging());
    EXPECT_FALSE(w.hasNotification(8));
    EXPECT_EQ(call->callOutcome(), 0);
    EXPECT_TRUE(w.calls->isIncomingCallPending()) << "accepting keeps the pending flag";
    EXPECT_EQ(w.calls->currentCall(), call);
    // Joined as a normal participant of a KELD conference, with the configured PIN.
    ASSERT_TRUE(mediatest::waitFor([&] { return w.starts.conferences.size() == 1; }, 20000));
    const QStringList fields = w.starts.conferences[0];
    // A fatal check, because the indexing below would be out of range on a shorter list.
    ASSERT_GE(fields.size(), 11);
    // The role field is "1" for someone who joins an invitation; the join of an outgoing call,
    // which makes the user supervisor, is expected to have "2".
    EXPECT_EQ(fields[0], QStringLiteral("1"));
    EXPECT_EQ(fields[3], QStringLiteral("room-8"));
    EXPECT_EQ(fields[4], QString::fromLatin1(kPin));
    EXPECT_EQ(fields[9], QStringLiteral("0")) << "a video call";
    // An accepted call moves the state to status 3, the same value that the outgoing join ends
    // with.
    EXPECT_EQ(w.world.state().status(), 3);
    EXPECT_FALSE(w.world.state().confSupervisor());
    ASSERT_TRUE(w.waitForReplies(1));
    EXPECT_EQ(w.replies(), (std::vector<Reply>{{8, 0}}));
    EXPECT_EQ(log.count(kPin), 0) << "the PIN is never logged";

    // The server withdraws it afterwards: the flag is cleared and, not joined yet, the call let go.
    w.calls->stopIncomingCall(4, 0, 8);
    EXPECT_FALSE(w.calls->isIncomingCallPending());
    EXPECT_EQ(w.calls->currentCall(), nullptr);
}

TEST(CallManagerAnswer, RefuseRepliesOneAndAnswersWithNothingPendingOnlyWarn)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    w.pushInvite({.reqId = 12, .video = false});
    ASSERT_TRUE(mediatest::waitFor([&] { return w.calls->isRinging(); }, 20000));
    std::shared_ptr<Call> call = w.calls->currentCall();
    EXPECT_EQ(w.notifications->notificationList()->getNotification("12")->type(),
              Notification::AudioCallType);
    w.calls->refuseIncomingCall();
    EXPECT_FALSE(w.calls->isRinging());
    EXPECT_FALSE(w.hasNotification(12));
    EXPECT_EQ(call->callOutcome(), 1);
    EXPECT_FALSE(w.calls->isIncomingCallPending());
    EXPECT_EQ(w.calls->currentCall(), nullptr);
    ASSERT_TRUE(w.waitForReplies(1));
    EXPECT_EQ(w.replies(), (std::vector<Reply>{{12, 1}}));

    // Nothing is pending any more, so each of the three calls below must come back after one
    // warning, without a reply or a join. The tests match the wording of the log lines, so
    // rewording one in the manager means changing it here.
    plugintest::LogCapture log;
    w.calls->refuseIncomingCall();
    w.calls->acceptIncomingCall();
    w.calls->incomingCallTimeout();
    EXPECT_EQ(log.count("warning Trying to refuse incoming call, but there's no incoming call."), 1)
        << log.all();
    EXPECT_EQ(log.count("warning Trying to accept incoming call, but there's no incoming call."), 1)
        << log.all();
    EXPECT_EQ(log.count("warning Trying to timeout incoming call, but there's no incoming call."), 1)
        << log.all();
    // A Start request waiting in the event queue would be delivered here and caught by the filter,
    // which gives the emptiness check its meaning.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.starts.conferences.empty());
    // Nothing more went out: the next reply the server sees is the next answer.
    w.pushInvite({.reqId = 13});
    ASSERT_TRUE(mediatest::waitFor([&] { return w.calls->isRinging(); }, 20000));
    w.calls->refuseIncomingCall();
    ASSERT_TRUE(w.waitForReplies(2));
    EXPECT_EQ(w.replies(), (std::vector<Reply>{{12, 1}, {13, 1}}));
}

TEST(CallManagerAnswer, WithAutoAnswerTheInvitationIsAcceptedAtOnceWithoutRinging)
{
    CallWorld w(30, true);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    QSignalSpy rings(w.calls, &CallManager::receivingCall);
    w.pushInvite({.room = "room-20", .reqId = 20, .video = false});
    // With automatic answers receivingCall is not emitted, so the test waits for the reply at the
    // server rather than for a ring.
    ASSERT_TRUE(w.waitForReplies(1));
    EXPECT_EQ(w.replies(), (std::vector<Reply>{{20, 0}}));
    EXPECT_EQ(rings.size(), 0);
    EXPECT_FALSE(w.calls->isRinging());
    EXPECT_FALSE(w.hasNotification(20));
    ASSERT_TRUE(mediatest::waitFor([&] { return w.starts.conferences.size() == 1; }, 20000));
    const QStringList fields = w.starts.conferences[0];
    ASSERT_GE(fields.size(), 11);
    EXPECT_EQ(fields[0], QStringLiteral("1"));
    EXPECT_EQ(fields[3], QStringLiteral("room-20"));
    EXPECT_EQ(fields[4], QString::fromLatin1(kPin));
    EXPECT_EQ(fields[9], QStringLiteral("1")) << "an audio call";
    EXPECT_EQ(w.world.state().status(), 3);
    EXPECT_EQ(w.calls->currentCall()->callOutcome(), 0);
}

TEST(CallManagerInvitations, TheSameRequestIdAgainAndAReplacingInvitation)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    QSignalSpy rings(w.calls, &CallManager::receivingCall);

    // The same request id: a record without a conference is replaced, one with a conference kept;
    // each time the ring starts again and the kept record is announced.
    auto first = callRecord(8, QString());
    auto second = callRecord(8, QStringLiteral("room-8"));
    auto third = callRecord(8, QStringLiteral("another"));
    // Traced through: first has no conference, so second takes its place; second has one, so third
    // is dropped and second is announced again. The null record is ignored, which leaves three
    // signals for four calls and a single notification for request 8.
    w.calls->incomingCall(first);
    w.calls->incomingCall(second);
    w.calls->incomingCall(third);
    w.calls->incomingCall(nullptr);
    ASSERT_EQ(rings.size(), 3);
    EXPECT_EQ(rings.at(0).at(0).value<std::shared_ptr<Call>>(), first);
    EXPECT_EQ(rings.at(1).at(0).value<std::shared_ptr<Call>>(), second);
    EXPECT_EQ(rings.at(2).at(0).value<std::shared_ptr<Call>>(), second);
    EXPECT_EQ(w.calls->currentCall(), second);
    EXPECT_TRUE(w.calls->isRinging());
    EXPECT_EQ(w.notifications->notificationList()->rowCount(), 1);

    // Another request id while it rings: the earlier caller is told it was not answered in time
    // and its notification leaves, so that the buttons answer the new caller only.
    auto other = callRecord(9, QStringLiteral("room-9"), 5);
    // Request 9 replaces request 8 while that is ringing. The replies come out as {8, 2} for the
    // displaced caller and, after the refusal, {9, 1} for the new one.
    w.calls->incomingCall(other);
    EXPECT_EQ(w.calls->currentCall(), other);
    EXPECT_EQ(second->callOutcome(), 2);
    EXPECT_FALSE(w.hasNotification(8));
    EXPECT_TRUE(w.hasNotification(9));
    EXPECT_TRUE(w.calls->isRinging());
    w.calls->refuseIncomingCall();
    ASSERT_TRUE(w.waitForReplies(2));
    EXPECT_EQ(w.replies(), (std::vector<Reply>{{8, 2}, {9, 1}}));
    EXPECT_EQ(other->callOutcome(), 1);
    EXPECT_EQ(w.notifications->notificationList()->rowCount(), 0);
}

TEST(CallManagerStop, TheServersStopRules)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    CallManager* calls = w.calls;
    plugintest::LogCapture log;

    // The server is not needed here: the stop is called directly, as the state manager would on
    // receiving it. Without a pending call it leaves one log line and returns.
    calls->stopIncomingCall(4, 0, 8);
    EXPECT_EQ(log.count("CallManager::stopIncomingCall: not incomingCall"), 1) << log.all();

    // Another request id: the call keeps ringing.
    auto call = callRecord(8, QStringLiteral("room-8"));
    calls->incomingCall(call);
    // The pending request is 8, so a stop for 7 must be ignored. A late stop for an earlier
    // invitation then cannot silence the one now ringing.
    calls->stopIncomingCall(4, 0, 7);
    EXPECT_EQ(log.count("CallManager::stopIncomingCall: aCall.reqID mismatch"), 1) << log.all();
    EXPECT_TRUE(calls->isRinging());
    EXPECT_TRUE(w.hasNotification(8));

    // -1 stands for the pending call: the ring stops, its notification leaves, the call goes.
    calls->stopIncomingCall(4, 0, -1);
    EXPECT_FALSE(calls->isRinging());
    EXPECT_FALSE(calls->isIncomingCallPending());
    EXPECT_EQ(calls->currentCall(), nullptr);
    EXPECT_FALSE(w.hasNotification(8));
    EXPECT_EQ(call->callOutcome(), 2) << "no answer is written";

    // A call already joined (outcome 4) stays current after the stop.
    auto joined = callRecord(10, QStringLiteral("room-10"));
    calls->incomingCall(joined);
    // The outcome is set by hand in place of a real join. The stop then clears the pending flag,
    // the ring and the notification but keeps the call, since the user is already in its
    // conference.
    joined->setCallOutcome(4);
    calls->stopIncomingCall(4, 0, 10);
    EXPECT_EQ(log.count("CallManager::stopIncomingCall: currCall.outcome == Accepted"), 1) << log.all();
    EXPECT_FALSE(calls->isIncomingCallPending());
    EXPECT_FALSE(calls->isRinging());
    EXPECT_EQ(calls->currentCall(), joined);
    EXPECT_FALSE(w.hasNotification(10));
    // With the flag clear a further stop changes nothing.
    calls->stopIncomingCall(4, 0, 10);
    // The count is 2 because the stop at the start of this test wrote the same line once already.
    EXPECT_EQ(log.count("CallManager::stopIncomingCall: not incomingCall"), 2) << log.all();
    EXPECT_EQ(calls->currentCall(), joined);
}

TEST(CallManagerSettings, ANewTimeoutAppliesToTheNextRing)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    CallManager* calls = w.calls;
    EXPECT_EQ(calls->ringTimeoutMs(), 30000);
    calls->incomingCall(callRecord(8, QStringLiteral("room-8")));
    EXPECT_EQ(calls->ringTimer()->interval(), 30000);
    // ringTimeoutMs() follows the setting at once, from 30000 to 5000, but the running timer is
    // left alone. The remaining time is checked as well as the interval, since it shows that the
    // time actually left was not cut.
    SettingsManager::getInstance()->setCallsTimeout(5);
    EXPECT_EQ(calls->ringTimeoutMs(), 5000);
    EXPECT_EQ(calls->ringTimer()->interval(), 30000) << "the ring under way keeps its time";
    EXPECT_GT(calls->ringTimer()->remainingTime(), 5000);
    // The first ring is ended before the next begins, so that the second starts from a manager
    // with nothing pending and not as a replacement.
    calls->refuseIncomingCall();
    calls->incomingCall(callRecord(9, QStringLiteral("room-9")));
    EXPECT_EQ(calls->ringTimer()->interval(), 5000);
    calls->refuseIncomingCall();
}

TEST(CallManagerPin, TheInvitationPinComesFromTheSecretsFileOnly)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    EXPECT_EQ(w.calls->invitationPin(), QString::fromLatin1(kPin));
    struct Case
    {
        QByteArray content; // empty: no secrets file at all
        QString pin;
        // Part of the one warning expected for this row; null means that the row must log no
        // warning.
        const char* warning;
    };
    // Just the first row is accepted. A space after the equals sign counts as part of the value,
    // so " wxyz" has five characters and fails; a repeated name is refused even when both lines
    // carry the same value. Each rejected row gives an empty PIN.
    const Case cases[] = {
        {"invitation_pin=wxyz\n", "wxyz", nullptr},
        {"", "", "no invitation_pin in the secrets"},
        {"attachment_key=00\n", "", "no invitation_pin in the secrets"},
        {"invitation_pin=WXYZ\n", "", "is not four lower-case letters"},
        {"invitation_pin=wxy\n", "", "is not four lower-case letters"},
        {"invitation_pin=wxyzw\n", "", "is not four lower-case letters"},
        {"invitation_pin= wxyz\n", "", "is not four lower-case letters"},
        {"invitation_pin=wxyz\ninvitation_pin=wxyz\n", "", "line 2 repeats a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        if (c.content.isEmpty()) {
            // Neither named nor in the configuration folder.
            qunsetenv("TALVORO_KELD_SECRETS_FILE");
            ASSERT_FALSE(
                QFile::exists(w.world.folder() + QStringLiteral("/.config/talvoro/keld-secrets.conf")));
        } else {
            notificationstest::writeSecretsFile(w.world.folder(), c.content);
        }
        plugintest::LogCapture log;
        // The static function reads the secrets anew on each call, which lets one process go
        // through the whole table without making another manager.
        EXPECT_EQ(CallManager::invitationPinFromSecrets(), c.pin);
        if (c.warning) {
            EXPECT_EQ(log.count("warning CallManager"), 1) << log.all();
            EXPECT_EQ(log.count(c.warning), 1) << log.all();
        } else {
            EXPECT_EQ(log.count("warning"), 0) << log.all();
        }
        // The letters "wxy" begin each lower-case value in the table, so one search covers the
        // valid PIN as well as those that are too short or too long.
        EXPECT_EQ(log.count("wxy"), 0) << "no value is logged: " << log.all();
    }
}

// The state manager's road of an invitation: the presence decides whether it is answered at once
// or rung by the call manager.
TEST(StateManagerKeldInvitations, AnsweredByThePresenceOrRung)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    struct Row
    {
        int status;
        int answer; // -1: it rings
    };
    // Status 3 is answered with result 3, and 2, 101 and 102 with 1, all without ringing. Statuses
    // 4 and 1 ring.
    const Row table[] = {{3, 3}, {2, 1}, {101, 1}, {102, 1}, {4, -1}, {1, -1}};
    std::vector<Reply> expected;
    int reqId = 30;
    for (const Row& row : table) {
        SCOPED_TRACE(row.status);
        w.world.state().currentUser()->setStatus(row.status);
        QSignalSpy rings(w.calls, &CallManager::receivingCall);
        // The id is raised before use, so the six rows get 31 to 36. A fresh id for each row ties
        // every reply to its own invitation.
        w.pushInvite({.reqId = ++reqId});
        if (row.answer >= 0) {
            expected.push_back({reqId, row.answer});
            ASSERT_TRUE(w.waitForReplies(expected.size()));
            EXPECT_EQ(rings.size(), 0);
            EXPECT_FALSE(w.hasNotification(reqId));
        } else {
            ASSERT_TRUE(mediatest::waitFor([&] { return rings.size() == 1; }, 20000));
            EXPECT_TRUE(w.hasNotification(reqId));
            EXPECT_EQ(w.calls->currentCall()->reqID(), reqId);
            EXPECT_EQ(w.calls->currentCall()->callOutcome(), 2);
            // The ringing call is refused so that the next row starts with nothing pending. The
            // refusal adds {reqId, 1} to the expected list, which keeps growing: {31, 3}, {32, 1}
            // and so on up to {36, 1}.
            w.calls->refuseIncomingCall();
            expected.push_back({reqId, 1});
            ASSERT_TRUE(w.waitForReplies(expected.size()));
        }
        EXPECT_EQ(w.replies(), expected);
    }
}

TEST(StateManagerKeldInvitations, AnUnknownCallerIsKeptAsAPeerAndRungByTheNameItSent)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    ModelManager& models = w.world.models();
    // Establishes that 77 is unknown beforehand; otherwise finding the contact later would not
    // show that the invitation stored it.
    ASSERT_EQ(models.getPossibleContactWithDBID(77), nullptr);
    w.pushInvite({.from = 77, .name = "Zoë Stranger", .reqId = 40, .video = false});
    ASSERT_TRUE(mediatest::waitFor([&] { return w.calls->isRinging(); }, 20000));
    const auto notification = w.notifications->notificationList()->getNotification("40");
    ASSERT_NE(notification, nullptr);
    // The name with its non-ASCII letter must survive the encoding, the hex form and the decoding
    // unchanged.
    EXPECT_EQ(notification->opponentDisplayName(), QStringLiteral("Zoë Stranger"));
    EXPECT_EQ(notification->srcDBID(), 77);
    EXPECT_EQ(notification->type(), Notification::AudioCallType);
    EXPECT_NE(models.getPossibleContactWithDBID(77), nullptr) << "stored as a peer";
    const std::shared_ptr<Call> call = w.calls->currentCall();
    EXPECT_EQ(call->srcID(), 77);
    EXPECT_EQ(call->confName(), QStringLiteral("room-8"));
    EXPECT_EQ(call->confTitle(), QStringLiteral("Weekly"));
    EXPECT_TRUE(call->startDateTime().isValid());
    EXPECT_GE(models.calls()->rowCount(), 1) << "the call log has it";
}

TEST(StateManagerKeldInvitations, TheServersStopReachesTheCallManager)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    w.pushInvite({.reqId = 50});
    ASSERT_TRUE(mediatest::waitFor([&] { return w.calls->isRinging(); }, 20000));
    TMessageKELD_STOP_CALL stop;
    stop.DbId = 4;
    stop.InvRes = 0;
    stop.RequestID = 50;
    // Unlike an invitation, this message is sent as its own encoded body, without a "name=" prefix
    // and hex text around it.
    w.server->pushToSession(w.session, MSGT_KELD_STOP_CALL, stop.Encode());
    ASSERT_TRUE(mediatest::waitFor([&] { return !w.calls->isRinging(); }, 20000));
    EXPECT_FALSE(w.calls->isIncomingCallPending());
    EXPECT_EQ(w.calls->currentCall(), nullptr);
    EXPECT_FALSE(w.hasNotification(50));
    // Compare the timeout, which does write a reply: here the server ended the invitation itself,
    // so the client sends neither a refusal nor a timeout result.
    EXPECT_TRUE(w.replies().empty()) << "a withdrawn invitation gets no answer";
}

TEST(StateManagerKeldCalls, CanCallByThePresenceAndTheSupervisorRole)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    StateManagerKeld& state = world.state();
    EXPECT_TRUE(state.canCall()) << "nobody signed in";
    StateManagerKeldTestAccess::signIn(state, 3);
    struct Row
    {
        int status;
        bool supervisor;
        bool allowed;
    };
    // Statuses 3 and 4 forbid a call unless the user is supervisor. The other statuses listed
    // allow it without that role.
    const Row table[] = {{1, false, true}, {2, false, true}, {3, false, false}, {4, false, false},
                         {3, true, true},  {4, true, true},  {5, false, true},  {101, false, true}};
    for (const Row& row : table) {
        state.currentUser()->setStatus(row.status);
        StateManagerKeldTestAccess::setSupervisor(state, row.supervisor);
        EXPECT_EQ(state.canCall(), row.allowed) << row.status << " supervisor " << row.supervisor;
    }
}

TEST(StateManagerKeldCalls, TheCallInformationPaneOpensOncePerCallAndClosesForTheUser)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    StateManagerKeld& state = world.state();
    QSignalSpy opened(&state, &StateManagerKeld::callInfoOpened);
    QSignalSpy closed(&state, &StateManagerKeld::callInfoClosed);
    state.openCallInfo(5);
    // The same id as the one already open, so no second signal is expected.
    state.openCallInfo(5);
    EXPECT_EQ(opened.size(), 1);
    state.openCallInfo(6);
    EXPECT_EQ(opened.size(), 2);
    // The argument decides only whether callInfoClosed is emitted. With false the open id is still
    // forgotten, which is why opening 6 again just below counts as new.
    state.closeCallInfo(false);
    EXPECT_EQ(closed.size(), 0);
    state.openCallInfo(6);
    EXPECT_EQ(opened.size(), 3) << "closing forgot the open call";
    state.closeCallInfo(true);
    EXPECT_EQ(closed.size(), 1);
}

// Everything the engine sent before this has reached the server once this request has.
void flushRequests(CallWorld& aWorld)
{
    // Sends a marker request and waits until the server has counted it. Taking the count first
    // means that an earlier marker cannot satisfy the wait. Messages of one connection arrive in
    // order, so a test may check for zero requests of some kind after this.
    const std::size_t before = aWorld.server->count(MSGT_KELD_MANAGE_SESSION);
    aWorld.world.state().sendManageSessionMessage(1, QStringLiteral("marker"));
    ASSERT_TRUE(
        mediatest::waitFor([&] { return aWorld.server->count(MSGT_KELD_MANAGE_SESSION) > before; }, 20000));
}

TEST(StateManagerKeldOutgoing, ACallAsksForTheProfilesOnceAndCannotBeHungUpBeforeTheServerAccepts)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    StateManagerKeld& state = w.world.state();
    ModelManagerTestAccess::addChat(w.world.models(), 5, QStringLiteral("Bea"), false);
    QSignalSpy calling(&state, &StateManagerKeld::callingChanged);

    state.callContactWithDBID(999, true);
    EXPECT_FALSE(state.calling()) << "no contact of that DBID";
    state.callContactWithDBID(5, true);
    EXPECT_TRUE(state.calling());
    ASSERT_EQ(calling.size(), 1);
    EXPECT_TRUE(calling.at(0).at(0).toBool());
    ASSERT_TRUE(w.server->waitFor(MSGT_KELD_PROFILE_REQ, std::chrono::seconds(20)));
    // Again while the profiles are on their way: no second request, no second signal.
    state.callContactWithDBID(5, false);
    // Not accepted by the server yet: hanging up does nothing.
    state.callingHangUp();
    EXPECT_TRUE(state.calling());
    // The checks below are about requests that must not have been sent, so they make sense only
    // once the earlier traffic has arrived.
    flushRequests(w);
    // One request for two calls to the same contact: the second call was dropped while the first
    // was waiting for its profiles.
    EXPECT_EQ(w.server->count(MSGT_KELD_PROFILE_REQ), 1u);
    EXPECT_EQ(w.server->count(MSGT_KELD_STOP_CALL), 0u);
    EXPECT_EQ(calling.size(), 1);

    // An invitation ends the calling state.
    w.pushInvite({.reqId = 60});
    ASSERT_TRUE(mediatest::waitFor([&] { return w.calls->isRinging(); }, 20000));
    EXPECT_FALSE(state.calling());
    ASSERT_EQ(calling.size(), 2);
    EXPECT_FALSE(calling.at(1).at(0).toBool());
}

// A server that never answers the profile request does not leave the call buttons disabled: after
// the wait the calling state ends, the chat says why, and the next call asks again.
TEST(StateManagerKeldOutgoing, AProfileRequestLeftUnansweredEndsTheCallAfterTheWaitAndSaysSo)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    StateManagerKeld& state = w.world.state();
    // Shortens the wait so that it runs out well within the 20-second limit of the checks below.
    // The server has no handler for the profile request, so the reply never comes.
    StateManagerKeldTestAccess::setProfileReplyWait(state, 300);
    ModelManagerTestAccess::addChat(w.world.models(), 5, QStringLiteral("Bea"), false);
    QSignalSpy calling(&state, &StateManagerKeld::callingChanged);
    QSignalSpy shown(&state, &StateManagerKeld::showInfoMessageInChat);

    state.callContactWithDBID(5, false);
    ASSERT_TRUE(state.calling());
    ASSERT_TRUE(w.server->waitFor(MSGT_KELD_PROFILE_REQ, std::chrono::seconds(20)));
    ASSERT_TRUE(mediatest::waitFor([&] { return !state.calling(); }, 20000));
    ASSERT_EQ(calling.size(), 2);
    EXPECT_FALSE(calling.at(1).at(0).toBool());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).at(0).toInt(), 5);
    EXPECT_EQ(shown.at(0).at(1).toString(),
              QStringLiteral("The call could not be placed: the server did not answer. Try again later."));

    // The buttons are back: a new call asks for the profiles again.
    state.callContactWithDBID(5, false);
    EXPECT_TRUE(state.calling());
    // The total is 2 because the first call's request is still in the server's history.
    ASSERT_TRUE(mediatest::waitFor([&] { return w.server->count(MSGT_KELD_PROFILE_REQ) == 2u; }, 20000));
    ASSERT_TRUE(mediatest::waitFor([&] { return !state.calling(); }, 20000));
    EXPECT_EQ(shown.size(), 2);
}

TEST(StateManagerKeldOutgoing, AGroupCallInvitesItsOnlineMembersButNeverTheUserAndNobodyIsAnError)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    StateManagerKeld& state = world.state();
    StateManagerKeldTestAccess::signIn(state, 3);
    state.currentUser()->setStatus(1);
    ModelManager& models = world.models();
    ModelManagerTestAccess::addChat(models, 600, QStringLiteral("Team"), true);
    auto owner = ModelManagerTestAccess::addChat(models, 3, QStringLiteral("Me"), false);
    auto offline = ModelManagerTestAccess::addChat(models, 5, QStringLiteral("Bea"), false);
    owner->setStatus(1);
    offline->setStatus(0);
    // The user is online and also a member of the group. If the user were not left out, the
    // invitation list would hold one name and the error expected below would not appear.
    ModelManagerTestAccess::setGroupMembers(models, 600, {owner, offline});
    plugintest::LogCapture log;
    state.callGroupWithDBID(600, true);
    EXPECT_EQ(log.count("StateManagerKeld::createConferenceWithContactsIDs Error contacts list"), 1)
        << log.all();
    EXPECT_FALSE(state.calling());

    auto online = ModelManagerTestAccess::addChat(models, 6, QStringLiteral("Cy"), false);
    online->setStatus(1);
    ModelManagerTestAccess::setGroupMembers(models, 600, {owner, offline, online});
    state.callGroupWithDBID(600, true);
    EXPECT_TRUE(state.calling()) << "one member is online";
    state.callGroupWithDBID(601, true);
    // The count stays at the 1 left by the first attempt: an unknown group is dropped before the
    // list of contacts is examined.
    EXPECT_EQ(log.count("Error contacts list"), 1) << "an unknown group is no call at all";
}

TEST(StateManagerKeldOutgoing, InAConferenceOnlyTheSupervisorInvitesAndNothingStartsACall)
{
    World world(mediatest::Audio::None);
    REQUIRE_WORLD(world);
    StateManagerKeld& state = world.state();
    StateManagerKeldTestAccess::signIn(state, 3);
    ModelManagerTestAccess::addChat(world.models(), 5, QStringLiteral("Bea"), false);
    plugintest::LogCapture log;
    // Status 3 puts the user in a conference. Without the supervisor role the call does nothing;
    // with it the contact is invited into the running conference, so neither the calling state nor
    // a profile request follows.
    state.currentUser()->setStatus(3);
    state.callContactWithDBID(5, true);
    EXPECT_EQ(log.count("Post Invite"), 0) << log.all();
    StateManagerKeldTestAccess::setSupervisor(state, true);
    state.callContactWithDBID(5, true);
    EXPECT_EQ(log.count("StateManagerKeld::createConferenceWithContactsIDs - Post Invite"), 1) << log.all();
    EXPECT_EQ(log.count("StateManagerKeld::sendPostIviteToContactNodes:anonymouseEmails:"), 1) << log.all();
    EXPECT_FALSE(state.calling());
    EXPECT_EQ(log.count("StateManagerKeld::sendProfileReqMessage"), 0) << log.all();
}

// The logged call of a request id, null when there is none.
Call* loggedCall(ModelManager& aModels, int aReqID)
{
    // Returns the first match and skips null entries. A test that waits for the server's answer to
    // be logged can call it repeatedly, as null simply means not yet.
    for (int i = 0; i < aModels.calls()->rowCount(); ++i) {
        if (Call* call = aModels.calls()->get(i); call && call->reqID() == aReqID)
            return call;
    }
    return nullptr;
}

// The engine behind a bridge, which the bridge shows only to its own tests.
struct EngineOfBridge : KeldEngineInterface
{
    // Naming the member through the derived class is what permits access to a protected function.
    // The resulting pointer has the type of a KeldEngineInterface member, so it applies to any
    // bridge, and no EngineOfBridge object is ever made.
    static TKeldEngine* of(KeldEngineInterface& aBridge) { return (aBridge.*(&EngineOfBridge::engine))(); }
};

std::string hexText(const std::string& aText)
{
    // For example "std" becomes "737464", the form in which the profile names stand in the profile
    // list.
    return QByteArray::fromStdString(aText).toHex().toStdString();
}

// Places a call to Bea (5) and Cy (6) and answers the profile request; the call request that
// follows, as the server received it.
std::optional<keldserver::KeldMessage> placeCall(CallWorld& aWorld, bool aVideo)
{
    ModelManager& models = aWorld.world.models();
    // The contacts are set up once for each world. A second call placed in the same test would
    // otherwise add them to the models and the engine's list twice.
    if (!models.getPossibleContactWithDBID(5)) {
        ModelManagerTestAccess::addChat(models, 5, QStringLiteral("Bea"), false);
        ModelManagerTestAccess::addChat(models, 6, QStringLiteral("Cy"), false);
        // The engine invites only contacts of its own list that are online, as the server's
        // contact list after a sign-in gives them.
        TKeldEngine* engine = EngineOfBridge::of(*aWorld.engine);
        // The engine's own lock is held while its contact list is filled. It ends with this block,
        // before the call is placed.
        auto lock = engine->Lock();
        for (int id : {5, 6}) {
            auto contact = std::make_shared<TKELDAgentPref>();
            contact->SetDbId(id);
            contact->SetUser("user" + std::to_string(id));
            contact->SetStatus(1);
            engine->FAgentList->Add(contact);
        }
    }
    // Only what the server receives from here on.
    const std::size_t from = aWorld.server->received().size();
    auto contacts = std::make_shared<QList<std::shared_ptr<Contact>>>(QList<std::shared_ptr<Contact>>{
        models.getPossibleContactWithDBID(5), models.getPossibleContactWithDBID(6)});
    aWorld.world.state().createConferenceWithContactsIDs(contacts, aVideo);
    if (!aWorld.server->waitFor(MSGT_KELD_PROFILE_REQ, std::chrono::seconds(20), from)) {
        ADD_FAILURE() << "no profile request";
        return std::nullopt;
    }
    // The profile list carries its names in hex, while the default profile is given in plain text.
    // Both name the one profile "std".
    aWorld.server->pushToSession(aWorld.session, MSGT_KELD_PROFILE_REPLY,
                                 "Profile_list=" + hexText("std") + "?Default_prof=std");
    // The profile reply reaches the state manager through the event loop.
    std::optional<keldserver::KeldMessage> request;
    mediatest::waitFor(
        [&] {
            // Asks with a zero timeout and leaves the waiting to the outer loop. Blocking on the
            // server here would hold up the event loop, and the call request is sent only after
            // the profile reply has passed through it.
            request = aWorld.server->waitFor(MSGT_KELD_CALL_REQ, std::chrono::milliseconds(0), from);
            return request.has_value();
        },
        20000);
    return request;
}

void pushCallReply(CallWorld& aWorld, int aResult, int aReqID, int aIsCallReqResp)
{
    // The server's answer to a call request. The room is derived from the id, so 42 gives
    // "room-42", and the join for the same id must name the same room. aIsCallReqResp is 1 for an
    // answer to a call request and 0 for one to a post invite.
    TMessageKELD_CALL_REPLY reply;
    reply.Result = aResult;
    reply.ReqId = aReqID;
    reply.Room = "room-" + std::to_string(aReqID);
    reply.IsCallReqResp = aIsCallReqResp;
    aWorld.server->pushToSession(aWorld.session, MSGT_KELD_CALL_REPLY, reply.Encode());
}

void pushCallJoin(CallWorld& aWorld, int aResult, int aReqID)
{
    // Sent after the call reply to end the waiting: result 0 takes the caller into the conference,
    // while result 1 logs the call as refused. The record travels as hex behind "CallJoin=", like
    // an invitation.
    msg_keld_agent_call_join join;
    join.JoinResult = aResult;
    join.ReqId = aReqID;
    join.Conference = "room-" + std::to_string(aReqID);
    aWorld.server->pushToSession(aWorld.session, MSGT_KELD_CALL_JOIN,
                                 "CallJoin=" + keld_to_hex(join.Encode()));
}

TEST(StateManagerKeldOutgoing, TheServerAcceptsTheCallRequestAndTheJoinEntersTheConferenceAsItsSupervisor)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    StateManagerKeld& state = w.world.state();
    const auto request = placeCall(w, true);
    ASSERT_TRUE(request);
    TMessageKELD_CALL_REQ sent;
    sent.Decode(request->body);
    EXPECT_EQ(sent.Length.get(), 2880);
    // Both contacts are in the request, which depends on placeCall having put them in the engine's
    // list as online.
    EXPECT_EQ(sent.InvList.get(), (std::vector<int>{5, 6}));
    EXPECT_FALSE(sent.OnlyAudio.get());
    EXPECT_TRUE(state.calling());

    // An answer to a post invite (the engine passes those on in a conference) shows nothing.
    plugintest::LogCapture log;
    // The slot is invoked by name, with a direct connection, so it has finished when this returns
    // and the missing notification can be checked at once. The last argument, 0, is what sets this
    // answer apart from the one pushed next.
    ASSERT_TRUE(QMetaObject::invokeMethod(&state, "receivedCallReply", Qt::DirectConnection, Q_ARG(int, 0),
                                          Q_ARG(int, 41), Q_ARG(QString, QStringLiteral("room-41")),
                                          Q_ARG(int, 0)));
    EXPECT_EQ(w.notifications->notificationList()->getNotification(NotificationManager::outgoingCallID),
              nullptr);

    pushCallReply(w, 0, 42, 1);
    ASSERT_TRUE(mediatest::waitFor(
        [&] {
            return w.notifications->notificationList()->getNotification(
                       NotificationManager::outgoingCallID) != nullptr;
        },
        20000));
    // The server's acceptance alone does not end the calling state; the user is still waiting for
    // the join, which does.
    EXPECT_TRUE(state.calling());

    pushCallJoin(w, 0, 42);
    ASSERT_TRUE(mediatest::waitFor([&] { return w.starts.conferences.size() == 1; }, 20000));
    const QStringList fields = w.starts.conferences[0];
    ASSERT_GE(fields.size(), 11);
    // "2" is the supervisor's role, against "1" for a person who accepted an invitation.
    EXPECT_EQ(fields[0], QStringLiteral("2"));
    EXPECT_EQ(fields[3], QStringLiteral("room-42"));
    EXPECT_EQ(fields[4], QString::fromLatin1(kPin));
    EXPECT_EQ(fields[9], QStringLiteral("0"));
    EXPECT_TRUE(state.confSupervisor());
    EXPECT_EQ(state.status(), 3);
    EXPECT_FALSE(state.calling());
    EXPECT_EQ(w.notifications->notificationList()->getNotification(NotificationManager::outgoingCallID),
              nullptr);
    Call* call = loggedCall(w.world.models(), 42);
    ASSERT_NE(call, nullptr);
    // Outcome 4 is the joined state, the same value for which stopIncomingCall keeps a call.
    EXPECT_EQ(call->callOutcome(), 4);
    EXPECT_EQ(call->confName(), QStringLiteral("room-42"));
    EXPECT_EQ(call->contactList().size(), 2) << "both called contacts took part";
    EXPECT_EQ(log.count(kPin), 0) << "the PIN is never logged";
}

bool outgoingCallShown(CallWorld& aWorld)
{
    // The outgoing call's notification has one fixed id and not the request id, so it can be
    // looked up without knowing the number the server gave.
    return aWorld.notifications->notificationList()->getNotification(NotificationManager::outgoingCallID) !=
           nullptr;
}

TEST(StateManagerKeldOutgoing, ACallTheServerAcceptedCanBeHungUp)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    StateManagerKeld& state = w.world.state();
    ASSERT_TRUE(placeCall(w, false));
    pushCallReply(w, 0, 50, 1);
    // Waiting here is necessary: until the server's acceptance has been handled, hanging up has no
    // effect and no stop message would go out.
    ASSERT_TRUE(mediatest::waitFor([&] { return outgoingCallShown(w); }, 20000));
    state.callingHangUp();
    EXPECT_FALSE(state.calling());
    EXPECT_FALSE(outgoingCallShown(w));
    ASSERT_TRUE(w.server->waitFor(MSGT_KELD_STOP_CALL, std::chrono::seconds(20)));
}

TEST(StateManagerKeldOutgoing, ARefusedRequestEndsTheCallInTheEnginesPresence)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    StateManagerKeld& state = w.world.state();
    QSignalSpy calling(&state, &StateManagerKeld::callingChanged);
    ASSERT_TRUE(placeCall(w, false));
    pushCallReply(w, cjrAllBusy, 51, 1);
    ASSERT_TRUE(mediatest::waitFor([&] { return !state.calling(); }, 20000));
    // Back to 1, the status given at sign-in. The two signals counted below are the start of the
    // calling state and its end.
    EXPECT_EQ(state.status(), 1);
    EXPECT_FALSE(outgoingCallShown(w));
    ASSERT_EQ(calling.size(), 2);
    EXPECT_FALSE(calling.at(1).at(0).toBool());
}

TEST(StateManagerKeldOutgoing, AJoinNobodyAcceptedIsLoggedAsRefusedAndEntersNothing)
{
    CallWorld w(30);
    REQUIRE_WORLD(w.world);
    ASSERT_TRUE(w.signIn());
    StateManagerKeld& state = w.world.state();
    ASSERT_TRUE(placeCall(w, false));
    pushCallReply(w, 0, 52, 1);
    ASSERT_TRUE(mediatest::waitFor([&] { return outgoingCallShown(w); }, 20000));
    // Result 1 for the same request id that was accepted above, so the call ends without a
    // conference.
    pushCallJoin(w, 1, 52);
    ASSERT_TRUE(mediatest::waitFor([&] { return loggedCall(w.world.models(), 52) != nullptr; }, 20000));
    EXPECT_EQ(loggedCall(w.world.models(), 52)->callOutcome(), 1);
    // Lets a queued Start request, if there were one, reach the filter before the list is checked
    // for being empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.starts.conferences.empty());
    EXPECT_FALSE(state.calling());
    EXPECT_FALSE(outgoingCallShown(w));
    EXPECT_FALSE(state.confSupervisor());
    EXPECT_NE(state.status(), 3);
}

} // namespace
