// The bridge without a server: its meta-object, what the constructor gives the engine, the
// listener overrides called from a thread of their own with temporary texts, the log filter,
// the setters and getters, and the invitation ids.
#include "bridge_test_support.h"
#include "engine/tests/engine_test_access.h"

#include "common/RestApiClient.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "models/Contact.h"
#include "models/ZevUtility.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <thread>

namespace {

using bridgetest::app;
using bridgetest::LogCapture;
using bridgetest::SignalRecorder;
using bridgetest::TestBridge;

// The fixture has no state of its own. Each test builds its bridge, recorder and log capture as
// locals, so nothing but the application object and the process-wide statics carries over from one
// test to the next.
class BridgeTest : public ::testing::Test
{
protected:
    // The application object must exist before a bridge is made: the queued signals are delivered
    // through its event processing, and app() also sets the version text that the constructor test
    // expects. The first call creates it and later calls return the same one, so the tests can run
    // in any order.
    void SetUp() override { app(); }
    // Runs aCall on a thread of its own, as the engine's I/O thread would, and waits for it.
    static void onOtherThread(const std::function<void()>& aCall)
    {
        // The callers' lambdas capture test locals by reference, so the thread has to end before
        // this returns. The join also makes whatever the thread wrote, such as a stored pointer,
        // visible to the test. Queued signals are not delivered yet at that point; they wait until
        // the main thread processes its events.
        std::thread thread(aCall);
        thread.join();
    }
};

TEST_F(BridgeTest, TheMetaObjectHasItsSignalsInOrderWithRegisteredArgumentTypes)
{
    TestBridge bridge;
    const QMetaObject& meta = KeldEngineInterface::staticMetaObject;
    EXPECT_STREQ(meta.className(), "KeldEngineInterface");
    // The order matters as well as the names: moc numbers signals in the order of their
    // declaration, so moving one in the class changes its index and fails the comparison below.
    const std::vector<std::string> expected = {
        "AuthReplyReceived",       "UpdateContactsReceived",  "UpdateGroupsReceived",
        "InviteReqReceived",       "ChatSyncReplyReceived",   "ChatEventReceived",
        "ChatNotifyEventReceived", "RecvFileEventReceived",   "ForceStatusReceived",
        "StopCallReceived",        "ProfileReplyReceived",    "CallJoinReceived",
        "CallReplyReceived",       "SearchReplyReceived",     "MngGroupChatDetailsReceived",
        "ManageSessionReceived",   "UpdateDuplicateReceived", "DisconnectionErrorReceived",
        "ChatSendFailed"};
    std::vector<std::string> signalNames;
    // Starting at methodOffset() skips the methods inherited from the base classes, so only those
    // the bridge itself declares are looked at.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // A slot or invokable method added to the bridge would stop the test here: the class is
        // held to signals alone.
        ASSERT_EQ(method.methodType(), QMetaMethod::Signal) << method.methodSignature().toStdString();
        signalNames.push_back(method.name().toStdString());
        for (int p = 0; p < method.parameterCount(); ++p) {
            // Known by name too, as a string-based queued connection needs it.
            const QByteArray typeName = method.parameterTypeName(p);
            EXPECT_TRUE(QMetaType::fromName(typeName).isValid()) << typeName.toStdString();
            // moc stores an empty name for a parameter declared without one, so each signal has to
            // name its parameters.
            EXPECT_FALSE(method.parameterNames().at(p).isEmpty());
        }
    }
    EXPECT_EQ(signalNames, expected);
    // The count includes inherited entries and the offset is the number inherited, so equal values
    // mean the class adds none of its own.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
    EXPECT_EQ(meta.enumeratorCount(), meta.enumeratorOffset());

    // The listener part answers its own name.
    EXPECT_EQ(bridge.qt_metacast("KeldEngineInterface"), static_cast<void*>(&bridge));
    // Only a non-null answer is asked for, because the listener part may lie at another address
    // inside the object than the bridge itself.
    EXPECT_NE(bridge.qt_metacast("TKeldEngineInterface"), nullptr);
    // The inner cast moves the pointer to the QObject part before its type is lost; comparing void
    // pointers makes no such adjustment.
    EXPECT_EQ(bridge.qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(&bridge)));
    EXPECT_EQ(bridge.qt_metacast("Unknown"), nullptr);
}

TEST_F(BridgeTest, TheConstructorGivesTheEngineTheClientsIdentityAndItselfAsListener)
{
    // The accented letter tells encodings apart: U+00E9 is the two bytes C3 A9 in UTF-8, as
    // expected below, but the single byte E9 in Latin-1.
    TestBridge bridge(QStringLiteral("device-\u00e9"));
    TKeldEngine& engine = *bridge.engine();
    EXPECT_EQ(engine.FLogLevel, 1);
    EXPECT_EQ(engine.FOsDescription, RestApiClient::getUserAgent());
    EXPECT_EQ(engine.FClientKind, 1);
    EXPECT_EQ(engine.FBuildDate, ZevUtility::buildDate().toStdString());
    // The comparison above would also hold if both texts were empty; the fixed length rules that
    // out.
    EXPECT_EQ(engine.FBuildDate.size(), 8u);
    EXPECT_EQ(engine.FClientType, "SDD");
    EXPECT_EQ(engine.FDeviceId, "device-\xc3\xa9");
    EXPECT_EQ(engine.FAppVersion, "4.5.6");
    EXPECT_EQ(engine.FListener, bridge.listener());
    // No certificate folder in this test's world: the defaults for an empty folder.
    const TwspSSLConfig tls = bridge.GetTlsOptions();
    // The expected values come from the same defaults function, given an empty folder, so the test
    // does not repeat the default names itself.
    TwspSSLConfig empty;
    keldDefaultTlsSettings(empty, std::string());
    EXPECT_EQ(tls.baseDirectory, empty.baseDirectory);
    EXPECT_EQ(tls.caFile, empty.caFile);
    // Proxy settings are never given.
    TKeldProxySettings proxy;
    EXPECT_FALSE(bridge.listener()->OnGetProxySettings(&proxy));
}

TEST_F(BridgeTest, EverySignalArrivesQueuedOnTheMainThreadWithOwnedArguments)
{
    TestBridge bridge;
    SignalRecorder recorder(bridge);
    TKeldEngineInterface* listener = bridge.listener();

    // These objects are compared by pointer further down, which shows that the receiver gets the
    // very object the listener was given and not a copy of it.
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    auto groups = std::make_shared<TKELDAgentPrefPool>();
    auto syncList = std::make_shared<const std::vector<msg_keld_chat_sync>>();
    auto chat = std::make_shared<TMessageKELD_CHAT>();
    auto notice = std::make_shared<TMessageKELD_CHAT_NOTIFY>();
    auto profiles = std::make_shared<TStringList>();
    auto members = std::make_shared<TSharedObjectList>();
    auto sessions = std::make_shared<TObjectList<msg_device_token*>>();
    QThread* emitter = nullptr;

    onOtherThread([&] {
        emitter = QThread::currentThread();
        // Every text is a temporary that dies when the listener operation returns.
        auto t = [](const char* s) { return std::string(s) + std::string(40, '.'); };
        // The forty dots make "welcome" 47 characters long, past the short-string buffer of the
        // common standard libraries, so the text lies on the heap and is freed with the temporary.
        // A signal that carried only a reference to it would read freed memory.
        listener->OnAuthReplyEvent(0, t("welcome"), 7, 3, true);
        listener->OnUpdateContactsEvent(pool);
        listener->OnUpdateGroupsEvent(groups);
        listener->OnInviteReqEvent(12, t("Ann"), t("Standup"), t("conf-1"), true, 30, 99);
        listener->OnChatSyncReplyEvent(syncList);
        listener->OnChatEvent(chat);
        listener->OnChatNotifyEvent(notice);
        listener->OnRecvFileEvent(12, 7, t("Ann"), t("uid-1"), t("a.pdf"));
        listener->OnForceStatusEvent(3, true);
        listener->OnStopCallEvent(12, 4, 99);
        listener->OnProfileReplyEvent(profiles, t("standard"));
        listener->OnCallJoinEvent(1, 99, t("conf-1"), t("Standup"), false);
        listener->OnCallReplyEvent(2, 98, t("conf-2"), 1);
        listener->OnSearchReplyEvent(pool, 5);
        listener->OnMngGroupChatDetailsEvent(50, members, 1700000000123LL);
        listener->OnManageSessionEvent(MANAGE_SESSION_LIST, t("done"), sessions, t("device-2"));
        listener->OnUpdateDuplicateEvent(4, t("10.0.0.1"), sessions);
        listener->OnDisconnectionErrorEvent(DISCONNECTING_BY_SERVER, t("bye"));
        listener->OnChatSendFailedEvent(t("tag-9"), 12);
        // These two emit nothing.
        listener->OnMngGroupEvent(1, 50, t("group"), 0, profiles);
        listener->OnAuthReplyApiEvent(0, t("api-token"), t("https://apps"));
    });
    // The QThread object Qt makes for a std::thread goes away with that thread, so the pointer is
    // only compared here and never followed.
    ASSERT_NE(emitter, QThread::currentThread());
    // The thread makes 21 listener calls, two of which emit nothing, which leaves 19 signals.
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.all().size() >= 19; }));
    // The wait ends as soon as the nineteenth signal is in. One more pass lets a surplus one
    // arrive, so that the exact count after it can fail.
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.all().size(), 19u);
    for (const auto& r : recorder.all())
        EXPECT_EQ(r.thread, QCoreApplication::instance()->thread()) << r.name;

    const std::string dots(40, '.');
    auto q = [&](const char* s) { return QString::fromStdString(s + dots); };
    // at(0) throws when no signal of that name came, which GoogleTest reports as a failure of this
    // test, where plain indexing would read past the end.
    auto args = [&](const char* aName) { return recorder.named(aName).at(0).args; };

    EXPECT_EQ(args("AuthReplyReceived"), (std::vector<QVariant>{0, q("welcome"), 7, 3, true}));
    // value() gives a null pointer when the variant holds another type, so equality with a
    // non-null pointer checks the argument's type and its identity together.
    EXPECT_EQ(args("UpdateContactsReceived")[0].value<std::shared_ptr<TKELDAgentPrefPool>>(), pool);
    EXPECT_EQ(args("UpdateGroupsReceived")[0].value<std::shared_ptr<TKELDAgentPrefPool>>(), groups);
    EXPECT_EQ(args("InviteReqReceived"),
              (std::vector<QVariant>{12, q("Ann"), q("Standup"), q("conf-1"), true, 30, 99}));
    EXPECT_EQ(
        args("ChatSyncReplyReceived")[0].value<std::shared_ptr<const std::vector<msg_keld_chat_sync>>>(),
        syncList);
    EXPECT_EQ(args("ChatEventReceived")[0].value<std::shared_ptr<TMessageKELD_CHAT>>(), chat);
    EXPECT_EQ(args("ChatNotifyEventReceived")[0].value<std::shared_ptr<TMessageKELD_CHAT_NOTIFY>>(), notice);
    EXPECT_EQ(args("RecvFileEventReceived"),
              (std::vector<QVariant>{12, 7, q("Ann"), q("uid-1"), q("a.pdf")}));
    EXPECT_EQ(args("ForceStatusReceived"), (std::vector<QVariant>{3, true}));
    EXPECT_EQ(args("StopCallReceived"), (std::vector<QVariant>{12, 4, 99}));
    EXPECT_EQ(args("ProfileReplyReceived")[0].value<std::shared_ptr<TStringList>>(), profiles);
    EXPECT_EQ(args("ProfileReplyReceived")[1], QVariant(q("standard")));
    EXPECT_EQ(args("CallJoinReceived"), (std::vector<QVariant>{1, 99, q("conf-1"), q("Standup"), false}));
    EXPECT_EQ(args("CallReplyReceived"), (std::vector<QVariant>{2, 98, q("conf-2"), 1}));
    EXPECT_EQ(args("SearchReplyReceived")[0].value<std::shared_ptr<TKELDAgentPrefPool>>(), pool);
    EXPECT_EQ(args("SearchReplyReceived")[1], QVariant(5));
    const auto details = args("MngGroupChatDetailsReceived");
    EXPECT_EQ(details[0], QVariant(50));
    EXPECT_EQ(details[1].value<std::shared_ptr<TSharedObjectList>>(), members);
    // The number is far above 2147483647, so a step that narrowed it to 32 bits would change it.
    EXPECT_EQ(details[2].value<int64_t>(), 1700000000123LL);
    // The operation's result and the device id keep their places.
    const auto session = args("ManageSessionReceived");
    EXPECT_EQ(session[0], QVariant(MANAGE_SESSION_LIST));
    EXPECT_EQ(session[1], QVariant(q("done")));
    EXPECT_EQ(session[2].value<std::shared_ptr<TObjectList<msg_device_token*>>>(), sessions);
    EXPECT_EQ(session[3], QVariant(q("device-2")));
    // The leading count is dropped.
    const auto duplicate = args("UpdateDuplicateReceived");
    ASSERT_EQ(duplicate.size(), 2u);
    EXPECT_EQ(duplicate[0], QVariant(q("10.0.0.1")));
    EXPECT_EQ(duplicate[1].value<std::shared_ptr<TObjectList<msg_device_token*>>>(), sessions);
    const auto disconnection = args("DisconnectionErrorReceived");
    EXPECT_EQ(disconnection[0].value<DisconnectionReason>(), DISCONNECTING_BY_SERVER);
    EXPECT_EQ(disconnection[1], QVariant(q("bye")));
    EXPECT_EQ(args("ChatSendFailed"), (std::vector<QVariant>{q("tag-9"), 12}));
}

TEST_F(BridgeTest, ListenerEventsWriteTheirPluginLogLinesAndANullMemberListCountsZero)
{
    // The capture is declared first so that it is destroyed last: the previous default logger
    // comes back only after the recorder and the bridge are gone.
    LogCapture log;
    TestBridge bridge;
    SignalRecorder recorder(bridge);
    TKeldEngineInterface* listener = bridge.listener();
    // Drops what constructing the bridge may have logged, so the lines checked below come from the
    // events alone.
    log.clear();
    onOtherThread([&] {
        listener->OnMngGroupChatDetailsEvent(50, nullptr, 123);
        auto members = std::make_shared<TSharedObjectList>();
        // Only the number of entries counts here, so empty string lists serve as members.
        members->Add(std::make_shared<TStringList>());
        members->Add(std::make_shared<TStringList>());
        listener->OnMngGroupChatDetailsEvent(51, members, 456);
        listener->OnForceStatusEvent(1, false);
        listener->OnManageSessionEvent(3, "", nullptr, "");
        listener->OnUpdateDuplicateEvent(1, "", nullptr);
        listener->OnAuthReplyApiEvent(0, "secret-api-token", "https://apps");
    });
    // Six calls are made but five signals are awaited, since the API reply emits none.
    ASSERT_TRUE(recorder.waitUntil([&] { return recorder.all().size() >= 5; }));
    // The numbers in the line are the first argument, the member count and the last argument: the
    // null list gives "50 0 123" and the list of two gives "51 2 456".
    EXPECT_TRUE(log.contains("KeldEngineInterface::OnMngGroupChatDetailsEvent 50 0 123"));
    EXPECT_TRUE(log.contains("KeldEngineInterface::OnMngGroupChatDetailsEvent 51 2 456"));
    EXPECT_TRUE(log.contains("KeldEngineInterface::OnForceStatusEvent"));
    EXPECT_TRUE(log.contains("KeldEngineInterface::OnManageSessionEvent"));
    EXPECT_TRUE(log.contains("KeldEngineInterface::OnUpdateDuplicateEvent"));
    // contains() compares whole lines, so this also shows that nothing is added after the
    // operation's name.
    EXPECT_TRUE(log.contains("KeldEngineInterface::OnAuthReplyApiEvent"));
    // Here the token is searched for as a part of every captured line, so it would be found in the
    // middle of a longer text too.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("secret-api-token"), std::string::npos);
    // The null member list still travels, as a null pointer.
    const auto details = recorder.named("MngGroupChatDetailsReceived");
    // Queued signals arrive in the order they were emitted, so the first entry is the call with
    // the null list.
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].args[1].value<std::shared_ptr<TSharedObjectList>>(), nullptr);
    EXPECT_EQ(recorder.named("ManageSessionReceived")
                  .at(0)
                  .args[2]
                  .value<std::shared_ptr<TObjectList<msg_device_token*>>>(),
              nullptr);
}

TEST_F(BridgeTest, TheLogFilterDropsChannelLinesByExactCaseOnly)
{
    LogCapture log;
    TestBridge bridge;
    const struct
    {
        // The filter looks for "TwspChan" anywhere in the line, at its start, middle or end.
        // "TwspCha" is one letter short and passes, and an empty text is written as an empty line.
        std::string line;
        bool written;
    } cases[] = {
        {"TwspChan::OnRead() => Error occurred [reset, 104]", false},
        {"relayed: TwspChan::Send() => queued", false},
        {"ends with TwspChan", false},
        {"twspchan in small letters", true},
        {"TWSPCHAN in capitals", true},
        {"TwspTalk::OnConnect() => connected", true},
        {"TwspCha", true},
        {"Twsp", true},
        {"", true},
    };
    for (const auto& c : cases) {
        log.clear();
        // The call runs on the test's own thread and the log is written before it returns, so the
        // lines can be read at once without waiting.
        bridge.listener()->OnLogEvent(c.line, 5, 117);
        const auto lines = log.lines();
        if (c.written) {
            ASSERT_EQ(lines.size(), 1u) << c.line;
            // The capture's pattern is the bare message and its sink strips the line end, so the
            // text must come back unchanged.
            EXPECT_EQ(lines[0], c.line);
        } else {
            EXPECT_TRUE(lines.empty()) << c.line;
        }
    }
}

TEST_F(BridgeTest, SettersWriteTheEngineAndGettersReadIt)
{
    TestBridge bridge;
    TKeldEngine& engine = *bridge.engine();
    // Each port has its own value, so a setter that wrote a neighbouring field would show.
    bridge.SetCommMode(2);
    bridge.SetTcpPort(1111);
    bridge.SetTunnelPort(2222);
    bridge.SetTlsPort(3333);
    bridge.SetUseProxy(true);
    EXPECT_EQ(engine.FCommMode, 2);
    EXPECT_EQ(engine.FTcpPort, 1111);
    EXPECT_EQ(engine.FTunnelPort, 2222);
    EXPECT_EQ(engine.FTlsPort, 3333);
    EXPECT_TRUE(engine.FUseProxy);

    EXPECT_FALSE(bridge.HasProfile());
    EXPECT_FALSE(bridge.IsConnected());
    EXPECT_FALSE(bridge.IsConnectionActive());
    {
        // The block ends the lock before the getters are called, so none of them runs while the
        // test still holds it.
        auto lock = engine.Lock();
        engine.FMyAgentPref = std::make_shared<TKELDAgentPref>();
        TKeldEngineTestAccess::SetAgentFileThreshold(engine, 9);
        TKeldEngineTestAccess::SetIISRun(engine, true);
        TKeldEngineTestAccess::SetMaxFileSize(engine, 25);
        TKeldEngineTestAccess::SetServerTZ(engine, "+01:00");
        TKeldEngineTestAccess::SetSystemId(engine, "sys");
        TKeldEngineTestAccess::SetWebStorage(engine, "https://storage");
        TKeldEngineTestAccess::SetStorTmpPass(engine, "tmp-pass");
        engine.FToken = "tok";
        engine.FUserName = "me";
        engine.FConnectionStatus = Connecting;
        // During a call the saved presence is the user's.
        engine.FCurrentStatus = 6;
        engine.FStatusBeforeCall = 2;
    }
    EXPECT_EQ(bridge.GetMyAgentPref(), engine.FMyAgentPref);
    EXPECT_EQ(bridge.GetAgentFileThreshold(), 9);
    EXPECT_TRUE(bridge.GetIISRun());
    EXPECT_EQ(bridge.GetMaxFileSize(), 25);
    EXPECT_EQ(bridge.GetServerTZ(), "+01:00");
    EXPECT_EQ(bridge.GetSystemId(), "sys");
    EXPECT_EQ(bridge.GetWebStorage(), "https://storage");
    EXPECT_EQ(bridge.GetStorTmpPass(), "tmp-pass");
    EXPECT_EQ(bridge.GetToken(), "tok");
    EXPECT_EQ(bridge.GetUserName(), "me");
    // The current status is 6 and the one saved before the call is 2; the getter answers 2.
    EXPECT_EQ(bridge.GetMyStatus(), 2);
    EXPECT_FALSE(bridge.IsConnected());
    // Connecting counts as active but not yet as connected, so the two getters must differ in this
    // state.
    EXPECT_TRUE(bridge.IsConnectionActive());
    engine.FConnectionStatus = Connected;
    EXPECT_TRUE(bridge.IsConnected());
    engine.FConnectionStatus = NotConnected;
    engine.FCurrentStatus = 1;
    // The saved 2 is still in the engine, yet the current status 1 is returned: the saved value
    // does not count outside a call.
    EXPECT_EQ(bridge.GetMyStatus(), 1);
}

TEST_F(BridgeTest, ContactIdsKeepOrderSignAndRepeats)
{
    auto contactWith = [](int aDbId) {
        auto c = std::make_shared<Contact>(nullptr);
        c->setDBID(aDbId);
        return c;
    };
    auto list = std::make_shared<QList<std::shared_ptr<Contact>>>();
    list->append(contactWith(12));
    list->append(contactWith(-1));
    list->append(contactWith(12));
    list->append(nullptr); // names nobody: left out
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type. This is the smallest id an int can hold.
    list->append(contactWith(-2147483647 - 1));
    const auto ids = contactIdsToStringList(list);
    ASSERT_TRUE(ids);
    // Five entries went in and the null one is skipped, which leaves four; the repeated 12 is kept
    // twice.
    ASSERT_EQ(ids->Count(), 4);
    EXPECT_EQ(ids->Get(0), "12");
    EXPECT_EQ(ids->Get(1), "-1");
    EXPECT_EQ(ids->Get(2), "12");
    EXPECT_EQ(ids->Get(3), "-2147483648");

    // A null list gives an empty result and not a null pointer, so the caller can use it without a
    // check.
    const auto none = contactIdsToStringList(nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Count(), 0);
    EXPECT_EQ(contactIdsToStringList(std::make_shared<QList<std::shared_ptr<Contact>>>())->Count(), 0);
}

} // namespace
