// The bridge end to end: a real engine on its I/O thread against the loopback test server over
// TLS, every signal taken on the main thread. The bridge finds its certificates by its own
// lookup, in the folder beside the test executable (made at build time), where the server's
// certificate comes from too. Sign-in, a sent
// chat, received chats held back by the synchronisation and delivered after its reply, the
// user's disconnection and a second sign-in, with no chat lost or doubled across it.
#include "KeldServer.h"
#include "bridge_test_support.h"
#include "engine/tests/engine_test_access.h"

#include "keldcodec/password_mechanism.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using bridgetest::app;
using bridgetest::SignalRecorder;
using bridgetest::TestBridge;

constexpr int kMyDbId = 3;

std::string personChat(int aFrom, int aSN, const std::string& aTag, const std::string& aText)
{
    TMessageKELD_CHAT c;
    c.DbId = aFrom;
    c.RealSrcID = aFrom;
    c.DstID = kMyDbId;
    c.SN = aSN;
    c.Tag = aTag;
    c.SrcNameUNI = "Person " + std::to_string(aFrom);
    c.MsgUNI = aText;
    return c.Encode();
}

std::string syncReply(int aSN, const std::string& aTag)
{
    TMessageKELD_CHAT_SYNC_REPLY reply("");
    msg_keld_chat_sync record;
    record.sn = aSN;
    record.tag = aTag;
    record.src_id = 12;
    record.dst_id = kMyDbId;
    reply.ChatList.get().push_back(record);
    return reply.Encode();
}

// The server's certificate, from the certificate folder beside the test executable.
keldpeer::PeerOptions serverOptions()
{
    app();
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/certs/";
    keldpeer::PeerOptions o;
    o.certificateFile = folder + "server_cert.pem";
    o.privateKeyFile = folder + "server_key.pem";
    o.caFile = folder + "ca_cert.pem";
    return o;
}

class BridgeEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        PasswordMechanism::Initialise();
        acceptSignIns();
        bridge = std::make_unique<TestBridge>();
        recorder = std::make_unique<SignalRecorder>(*bridge);
        // What the application writes before each sign-in.
        bridge->SetCommMode(0);
        bridge->SetUseProxy(false);
        bridge->SetTcpPort(server.plainPort());
        bridge->SetTunnelPort(server.tunnelPort());
        bridge->SetTlsPort(server.tlsPort());
    }
    void TearDown() override
    {
        recorder.reset();
        bridge.reset();
    }

    // Accepts the sign-ins that carry the user's password, and refuses the others.
    void acceptSignIns()
    {
        server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage& aMessage) {
            TMessageKELD_AUTH_REQ request;
            request.Decode(aMessage.body);
            if (request.UserPwd.get() != "pass-word")
                return std::vector<keldserver::Outgoing>{
                    {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(1, -1, std::string())}};
            TMessageKELD_AUTH_REPLY reply;
            reply.Result = 0;
            reply.DbId = kMyDbId;
            reply.Cookie = "cookie-3";
            reply.NameUNI = "Me";
            reply.Version = "22082025";
            reply.WebStorage = "https://storage.test/";
            reply.StorTmpPass = "storage-secret";
            reply.MaxFileSize = 77;
            return std::vector<keldserver::Outgoing>{{MSGT_KELD_AUTH_REPLY, reply.Encode()}};
        });
    }
    // Signs in and waits for the accepted reply on the main thread.
    void signIn(std::size_t aReplies)
    {
        ASSERT_TRUE(bridge->SendAuthReqMessage("TLS://LocalHost", "Me", "pass-word", ""));
        ASSERT_TRUE(
            recorder->waitUntil([&] { return recorder->named("AuthReplyReceived").size() == aReplies; }));
        EXPECT_EQ(recorder->named("AuthReplyReceived").back().args[0], QVariant(0));
        ASSERT_TRUE(recorder->waitUntil([&] { return bridge->IsConnected(); }));
    }
    // The SNs of the chats the application got, in order.
    std::vector<int> receivedChats() const
    {
        std::vector<int> sns;
        for (const auto& r : recorder->named("ChatEventReceived"))
            sns.push_back(r.args[0].value<std::shared_ptr<TMessageKELD_CHAT>>()->SN.get());
        return sns;
    }
    std::size_t sentWithTag(const std::string& aTag) const
    {
        std::size_t n = 0;
        for (const auto& m : server.received()) {
            if (m.code != MSGT_KELD_CHAT)
                continue;
            TMessageKELD_CHAT chat;
            chat.Decode(m.body);
            n += chat.Tag.get() == aTag;
        }
        return n;
    }

    keldserver::KeldServer server{serverOptions()};
    std::unique_ptr<TestBridge> bridge;
    std::unique_ptr<SignalRecorder> recorder;
};

TEST_F(BridgeEndToEnd, SignInChatSynchroniseDisconnectAndSignInAgainWithoutLossOrDuplicates)
{
    EXPECT_FALSE(bridge->HasProfile());
    signIn(1);
    // The address was stored in small letters, scheme included: the engine understood the TLS
    // scheme (and took it off) and keeps the host in small letters.
    EXPECT_EQ(bridge->GetServerUrl(), "localhost");
    EXPECT_EQ(bridge->GetUserName(), "Me");
    EXPECT_TRUE(bridge->HasProfile());
    EXPECT_EQ(recorder->named("AuthReplyReceived").at(0).args[2], QVariant(kMyDbId));

    // A chat that arrives while the sign-in's synchronisation runs waits for its reply: it
    // comes first on the stream, and is delivered after the reply (the order is checked below).
    server.push(0, MSGT_KELD_CHAT, personChat(12, 1, "in-1", "first"));
    server.push(0, MSGT_KELD_CHAT_SYNC_REPLY, syncReply(1, "in-1"));
    ASSERT_TRUE(recorder->waitUntil([&] { return receivedChats().size() == 1; }));
    ASSERT_EQ(recorder->named("ChatSyncReplyReceived").size(), 1u);
    // The reply comes first, then the held chat.
    std::size_t syncAt = 0, chatAt = 0;
    for (std::size_t i = 0; i < recorder->all().size(); ++i) {
        if (recorder->all()[i].name == "ChatSyncReplyReceived")
            syncAt = i;
        if (recorder->all()[i].name == "ChatEventReceived")
            chatAt = i;
    }
    EXPECT_LT(syncAt, chatAt);
    EXPECT_EQ(recorder->named("ChatSyncReplyReceived")[0]
                  .args[0]
                  .value<std::shared_ptr<const std::vector<msg_keld_chat_sync>>>()
                  ->size(),
              1u);

    // Send and receive while connected.
    bridge->SendChatMessage(12, "out-1", "hello", -1);
    ASSERT_TRUE(recorder->waitUntil([&] { return sentWithTag("out-1") == 1; }));
    server.push(0, MSGT_KELD_CHAT, personChat(12, 2, "in-2", "second"));
    ASSERT_TRUE(recorder->waitUntil([&] { return receivedChats().size() == 2; }));
    const auto chat =
        recorder->named("ChatEventReceived").back().args[0].value<std::shared_ptr<TMessageKELD_CHAT>>();
    EXPECT_EQ(chat->MsgUNI.get(), "second");
    for (const auto& r : recorder->all())
        EXPECT_EQ(r.thread, QCoreApplication::instance()->thread()) << r.name;

    // The user's disconnection.
    bridge->Disconnect();
    ASSERT_TRUE(recorder->waitUntil([&] { return !recorder->named("DisconnectionErrorReceived").empty(); }));
    EXPECT_EQ(recorder->named("DisconnectionErrorReceived")[0].args[0].value<DisconnectionReason>(),
              DISCONNECTING_BY_USER);
    ASSERT_TRUE(recorder->waitUntil([&] { return !bridge->IsConnectionActive(); }));
    EXPECT_FALSE(bridge->HasProfile());

    // The application writes its settings again and signs in on a new connection.
    bridge->SetTlsPort(server.tlsPort());
    signIn(2);
    EXPECT_TRUE(bridge->HasProfile());
    server.push(1, MSGT_KELD_CHAT_SYNC_REPLY, syncReply(2, "in-2"));
    ASSERT_TRUE(recorder->waitUntil([&] { return recorder->named("ChatSyncReplyReceived").size() == 2; }));
    server.push(1, MSGT_KELD_CHAT, personChat(12, 3, "in-3", "third"));
    bridge->SendChatMessage(12, "out-2", "again", -1);
    ASSERT_TRUE(
        recorder->waitUntil([&] { return receivedChats().size() == 3 && sentWithTag("out-2") == 1; }));

    // A last chat each way: anything sent again would come before it. Then nothing lost,
    // nothing doubled, in either direction.
    server.push(1, MSGT_KELD_CHAT, personChat(12, 4, "in-4", "fourth"));
    bridge->SendChatMessage(12, "out-3", "last", -1);
    ASSERT_TRUE(
        recorder->waitUntil([&] { return receivedChats().size() >= 4 && sentWithTag("out-3") == 1; }));
    EXPECT_EQ(receivedChats(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(sentWithTag("out-1"), 1u);
    EXPECT_EQ(sentWithTag("out-2"), 1u);
}

// The values of the sign-in reply are in place by the time the bridge says it is connected,
// and the getters read them under the engine's lock while its I/O thread writes.
TEST_F(BridgeEndToEnd, GettersSeeTheSignInReplyOnceConnected)
{
    ASSERT_TRUE(bridge->SendAuthReqMessage("TLS://LocalHost", "Me", "pass-word", ""));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!bridge->IsConnected() && std::chrono::steady_clock::now() < end) {
        // Read while the reply is being applied: under ThreadSanitizer an unlocked read shows.
        (void)bridge->GetStorTmpPass();
        (void)bridge->GetWebStorage();
    }
    ASSERT_TRUE(bridge->IsConnected());
    EXPECT_EQ(bridge->GetStorTmpPass(), "storage-secret");
    EXPECT_EQ(bridge->GetWebStorage(), "https://storage.test/");
    EXPECT_EQ(bridge->GetMaxFileSize(), 77);
}

// A wrong password is refused by the server, and the bridge stays signed out.
TEST_F(BridgeEndToEnd, AWrongPasswordIsRefused)
{
    ASSERT_TRUE(bridge->SendAuthReqMessage("TLS://LocalHost", "Me", "not-the-password", ""));
    ASSERT_TRUE(recorder->waitUntil([&] { return !recorder->named("AuthReplyReceived").empty(); }));
    EXPECT_EQ(recorder->named("AuthReplyReceived").front().args[0], QVariant(1));
    EXPECT_FALSE(bridge->IsConnected());
}

TEST_F(BridgeEndToEnd, ARefusedSignInReplyClearsTheProfileFlag)
{
    server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
        return std::vector<keldserver::Outgoing>{
            {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(2, -1, "")}};
    });
    {
        // As if an earlier sign-in had been accepted.
        auto lock = bridge->engine()->Lock();
        TKeldEngineTestAccess::SetHasProfile(*bridge->engine(), true);
    }
    ASSERT_TRUE(bridge->SendAuthReqMessage("tls://127.0.0.1", "Me", "wrong", ""));
    ASSERT_TRUE(recorder->waitUntil([&] { return !recorder->named("AuthReplyReceived").empty(); }));
    EXPECT_EQ(recorder->named("AuthReplyReceived")[0].args[0], QVariant(2));
    EXPECT_FALSE(bridge->HasProfile());
}

TEST_F(BridgeEndToEnd, WithoutACertificateFolderNoTlsSessionIsSetUp)
{
    // The settings of a world without a certificate folder and without embedded files, as the
    // constructor makes them there.
    TwspSSLConfig none;
    keldDefaultTlsSettings(none, std::string());
    bridge->engine()->FTlsSettings = none;
    bridge->SendAuthReqMessage("tls://127.0.0.1", "Me", "pass-word", "");
    ASSERT_TRUE(recorder->waitUntil([&] { return !recorder->named("DisconnectionErrorReceived").empty(); }));
    EXPECT_EQ(recorder->named("DisconnectionErrorReceived")[0].args[0].value<DisconnectionReason>(),
              DISCONNECTING_BY_TLS_FAILURE);
    EXPECT_TRUE(recorder->named("AuthReplyReceived").empty());
    EXPECT_EQ(server.count(MSGT_KELD_AUTH_REQ), 0u);
    EXPECT_FALSE(bridge->IsConnected());
}

TEST_F(BridgeEndToEnd, WrappersHandTheirArgumentsToTheEngineInItsOrder)
{
    bridgetest::LogCapture log;
    signIn(1);
    // A second sign-in while connected is not handed to the transport.
    EXPECT_FALSE(bridge->SendAuthReqMessage("tls://127.0.0.1", "Me", "pass-word", ""));

    // The file and card chats take the reply-to id in another place than the engine.
    bridge->SendChatFileMessage(40, "tag-f", "a file", 9, "uid-1", "report.pdf", 5000, "2024-01-02 10:20:30",
                                "thumb");
    bridge->SendChatVCardMessage(40, "tag-c", "a card", 8, "BEGIN:VCARD");
    ASSERT_TRUE(recorder->waitUntil([&] { return server.count(MSGT_KELD_CHAT) == 2; }));
    std::vector<TMessageKELD_CHAT> chats;
    for (const auto& m : server.received()) {
        if (m.code == MSGT_KELD_CHAT) {
            chats.emplace_back();
            chats.back().Decode(m.body);
        }
    }
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[0].Tag.get(), "tag-f");
    EXPECT_EQ(chats[0].MsgUNI.get(), "a file");
    EXPECT_EQ(chats[0].Parent_id.get(), 9);
    EXPECT_EQ(chats[0].File_uid.get(), "uid-1");
    EXPECT_EQ(chats[0].File_nameUNI.get(), "report.pdf");
    EXPECT_EQ(chats[0].File_size.get(), 5000);
    EXPECT_EQ(chats[0].File_date.get(), "2024-01-02 10:20:30");
    EXPECT_EQ(chats[0].File_thumb.get(), "thumb");
    EXPECT_EQ(chats[1].Tag.get(), "tag-c");
    EXPECT_EQ(chats[1].Parent_id.get(), 8);
    EXPECT_EQ(chats[1].VCard_body.get(), "BEGIN:VCARD");

    bridge->SendChatNotifyMessage(12, "tag-n", 77, 4);
    const auto noticeMessage = server.waitFor(MSGT_KELD_CHAT_NOTIFY, 5s);
    ASSERT_TRUE(noticeMessage);
    TMessageKELD_CHAT_NOTIFY notice;
    notice.Decode(noticeMessage->body);
    EXPECT_EQ(notice.DbId.get(), 12);
    EXPECT_EQ(notice.Tag.get(), "tag-n");
    EXPECT_EQ(notice.SN.get(), 77);
    EXPECT_EQ(notice.Flag.get(), 4);

    bridge->SendRecvFileMessage(12, "uid-9", "photo.jpg");
    const auto ackMessage = server.waitFor(MSGT_KELD_RECV_FILE, 5s);
    ASSERT_TRUE(ackMessage);
    TMessageKELD_RECV_FILE ack;
    ack.Decode(ackMessage->body);
    EXPECT_EQ(ack.ToDbId.get(), 12);
    EXPECT_EQ(ack.FileUID.get(), "uid-9");
    EXPECT_EQ(ack.FileNameUNI.get(), "photo.jpg");

    bridge->SendChangeStReqMessage(3, false);
    ASSERT_TRUE(server.waitFor(MSGT_KELD_CHANGE_ST_REQ, 5s));
    EXPECT_TRUE(log.contains("KeldEngineInterface::SendChangeStReqMessage"));
    // The sign-in's password reached no log line.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("pass-word"), std::string::npos) << line;
    // The engine's I/O thread writes to the captured log until the bridge is gone.
    recorder.reset();
    bridge.reset();
}

} // namespace
