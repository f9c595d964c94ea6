// Chats against the loopback test server over TLS: what the server receives of the text, file,
// contact-card chats, notices and file acknowledgements; the text limit at its boundary; how
// received chats and the server's four single-purpose messages reach the listener; the chat
// synchronisation with its hold-back (reply, disconnect, timeout) and chat chains.
#include "KeldServer.h"
#include "TlsFixture.h"
#include "engine_fake_session.h"

#include "keldcodec/password_mechanism.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "keldmessages/TMessageKELD_RECV_MSG.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <variant>

namespace {

using namespace std::chrono_literals;

constexpr int kMyDbId = 3;
const std::string kMyName = "Me Myself";

// What the listener got, in the order it got it.
struct ChatEvent
{
    enum Kind
    {
        Chat,
        Notice,
        SyncReply,
        RecvFile
    } kind;
    std::shared_ptr<TMessageKELD_CHAT> chat;
    std::shared_ptr<TMessageKELD_CHAT_NOTIFY> notice;
    std::shared_ptr<const std::vector<msg_keld_chat_sync>> records;
    std::tuple<int, int, std::string, std::string, std::string> file;
};

class ChatListener : public RecordingListener
{
public:
    void OnChatEvent(std::shared_ptr<TMessageKELD_CHAT> aChat) override
    {
        std::lock_guard lock(eventsMutex);
        events.push_back({ChatEvent::Chat, std::move(aChat), {}, {}, {}});
    }
    void OnChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aNotice) override
    {
        std::lock_guard lock(eventsMutex);
        events.push_back({ChatEvent::Notice, {}, std::move(aNotice), {}, {}});
    }
    void OnChatSyncReplyEvent(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aList) override
    {
        std::lock_guard lock(eventsMutex);
        events.push_back({ChatEvent::SyncReply, {}, {}, std::move(aList), {}});
    }
    void OnRecvFileEvent(int aSender, int aDestination, const std::string& aFrom, const std::string& aFileUid,
                         const std::string& aFileName) override
    {
        std::lock_guard lock(eventsMutex);
        events.push_back(
            {ChatEvent::RecvFile, {}, {}, {}, {aSender, aDestination, aFrom, aFileUid, aFileName}});
    }

    std::vector<ChatEvent> Events()
    {
        std::lock_guard lock(eventsMutex);
        return events;
    }
    std::vector<std::shared_ptr<TMessageKELD_CHAT>> Chats()
    {
        std::vector<std::shared_ptr<TMessageKELD_CHAT>> chats;
        for (const auto& e : Events())
            if (e.kind == ChatEvent::Chat)
                chats.push_back(e.chat);
        return chats;
    }
    std::size_t Count(ChatEvent::Kind aKind)
    {
        std::size_t n = 0;
        for (const auto& e : Events())
            n += e.kind == aKind;
        return n;
    }
    void ClearEvents()
    {
        std::lock_guard lock(eventsMutex);
        events.clear();
    }

private:
    std::mutex eventsMutex;
    std::vector<ChatEvent> events;
};

std::string chatBody(const std::function<void(TMessageKELD_CHAT&)>& aFill)
{
    TMessageKELD_CHAT chat;
    aFill(chat);
    return chat.Encode();
}

// A person's text chat to the user.
std::string personChat(int aFrom, int aSN, const std::string& aText)
{
    return chatBody([&](TMessageKELD_CHAT& c) {
        c.DbId = aFrom;
        c.RealSrcID = aFrom;
        c.DstID = kMyDbId;
        c.SN = aSN;
        c.SrcNameUNI = "Person " + std::to_string(aFrom);
        c.MsgUNI = aText;
    });
}

std::string syncReplyBody(const std::vector<std::pair<int, std::string>>& aRecords)
{
    TMessageKELD_CHAT_SYNC_REPLY reply("");
    for (const auto& [sn, tag] : aRecords) {
        msg_keld_chat_sync record;
        record.sn = sn;
        record.tag = tag;
        record.src_id = 12;
        record.dst_id = kMyDbId;
        reply.ChatList.get().push_back(record);
    }
    return reply.Encode();
}

std::string chainBody(const std::vector<std::string>& aItems)
{
    TMessageKELD_CHAT_CHAIN chain;
    chain.CCList = aItems;
    return chain.Encode();
}

struct EngineChats : ::testing::Test
{
    void SetUp() override
    {
        PasswordMechanism::Initialise();
        server.onMessage(MSGT_KELD_AUTH_REQ, [](const keldserver::KeldMessage&) {
            return std::vector<keldserver::Outgoing>{
                {MSGT_KELD_AUTH_REPLY, keldserver::KeldServer::authReplyBody(0, kMyDbId, "cookie-3")}};
        });
        engine = std::make_unique<TKeldEngine>();
        engine->FListener = &listener;
        engine->FLogLevel = 0;
        engine->FTlsSettings = tlsfixture::clientSettings();
        engine->FServerUrl = "127.0.0.1";
        engine->FTlsPort = server.tlsPort();
        engine->FUserName = "me";
        ASSERT_TRUE(engine->SendAuthReqMessage());
        ASSERT_TRUE(waitUntil([&] { return engine->FConnectionStatus.load() == Connected; }));
        auto lock = engine->Lock();
        engine->FMyDisplayName = kMyName;
    }
    void TearDown() override
    {
        engine.reset();
        if (HasFailure() && std::getenv("ENGINE_TEST_LOG"))
            for (const auto& l : listener.Logs())
                std::fprintf(stderr, "[%d/%d] %s\n", l.level, l.tag, l.line.c_str());
    }

    // The sign-in starts a synchronisation; a reply without records ends it.
    void endSignInSync()
    {
        server.push(0, MSGT_KELD_CHAT_SYNC_REPLY, syncReplyBody({}));
        ASSERT_TRUE(waitUntil([&] { return listener.Count(ChatEvent::SyncReply) == 1; }));
        listener.ClearEvents();
    }
    bool waitForHeld(std::size_t aCount)
    {
        return waitUntil(
            [&] { return listener.Find("SyncInProgress, delaying delivery of chat").size() == aCount; });
    }
    bool waitForChats(std::size_t aCount, std::chrono::milliseconds aTimeout = 20s)
    {
        return waitUntil([&] { return listener.Count(ChatEvent::Chat) >= aCount; }, aTimeout);
    }
    // The last message of that type the server received, decoded.
    template <typename Message> std::unique_ptr<Message> lastSeen(int aCode)
    {
        const auto m = server.waitFor(aCode, 5s, 0);
        EXPECT_TRUE(m) << "no message of type " << aCode << " reached the server";
        auto message = std::make_unique<Message>();
        const auto all = server.received();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->code == aCode) {
                message->Decode(it->body);
                break;
            }
        return message;
    }

    keldserver::KeldServer server{tlsfixture::peerOptions()};
    ChatListener listener;
    std::unique_ptr<TKeldEngine> engine;
};

TEST_F(EngineChats, SentChatsCarryTheSenderBlockKindFieldsAndTheReplyToRule)
{
    struct Case
    {
        const char* name;
        std::function<std::int32_t(TKeldEngine&, int)> send;
        int kind;
    };
    const Case cases[] = {
        {"text", [](TKeldEngine& e, int r) { return e.SendChatNormMessage(40, "tag-t", "hello", r, 7); }, 0},
        {"file",
         [](TKeldEngine& e, int r) {
             return e.SendChatFileMessage(40, "tag-f", "a file", "uid-1", "report.pdf", 5000000000LL,
                                          "2024-01-02 10:20:30", "thumb", r, 7);
         },
         1},
        {"card",
         [](TKeldEngine& e, int r) {
             return e.SendChatVCardMessage(40, "tag-c", "a card", "BEGIN:VCARD", r, 7);
         },
         3},
    };
    for (const Case& c : cases) {
        for (const auto& [replyTo, onWire] : {std::pair{-1, -1}, {-5, -1}, {0, 0}, {9, 9}}) {
            SCOPED_TRACE(std::string(c.name) + " reply-to " + std::to_string(replyTo));
            const std::size_t before = server.count(MSGT_KELD_CHAT);
            ASSERT_EQ(c.send(*engine, replyTo), 0);
            ASSERT_TRUE(waitUntil([&] { return server.count(MSGT_KELD_CHAT) == before + 1; }));
            const auto chat = lastSeen<TMessageKELD_CHAT>(MSGT_KELD_CHAT);
            EXPECT_EQ(chat->DbId.get(), kMyDbId);
            EXPECT_EQ(chat->Cookie.get(), "cookie-3");
            EXPECT_EQ(chat->SrcNameUNI.get(), kMyName);
            EXPECT_EQ(chat->SrcUser.get(), "me");
            EXPECT_EQ(chat->DstID.get(), 40);
            EXPECT_EQ(chat->Kind.get(), c.kind);
            EXPECT_EQ(chat->Msg_opt.get(), 7);
            EXPECT_EQ(chat->Parent_id.get(), onWire);
            EXPECT_EQ(chat->RealSrcID.get(), -1);
            EXPECT_FALSE(chat->FromMe.get());
            EXPECT_EQ(chat->File_uid.get(), c.kind == 1 ? "uid-1" : "");
            EXPECT_EQ(chat->File_nameUNI.get(), c.kind == 1 ? "report.pdf" : "");
            EXPECT_EQ(chat->File_name.get(), "");
            EXPECT_EQ(chat->File_size.get(), c.kind == 1 ? 5000000000LL : 0);
            EXPECT_EQ(chat->File_date.get(), c.kind == 1 ? "2024-01-02 10:20:30" : "");
            EXPECT_EQ(chat->File_thumb.get(), c.kind == 1 ? "thumb" : "");
            EXPECT_EQ(chat->VCard_body.get(), c.kind == 3 ? "BEGIN:VCARD" : "");
        }
    }
    EXPECT_EQ(listener.Find("Posted to send => TMessageKELD_CHAT: ").size(), 12u);
}

TEST_F(EngineChats, NoticesAndFileAcknowledgementsReachTheServer)
{
    ASSERT_EQ(engine->SendChatNotifyMessage(12, "tag-n", 77, "", "", "", 4), 0);
    const auto notice = lastSeen<TMessageKELD_CHAT_NOTIFY>(MSGT_KELD_CHAT_NOTIFY);
    EXPECT_EQ(notice->DbId.get(), 12);
    EXPECT_EQ(notice->DstID.get(), kMyDbId);
    EXPECT_EQ(notice->Cookie.get(), "cookie-3");
    EXPECT_EQ(notice->SrcNameUNI.get(), kMyName);
    EXPECT_EQ(notice->SrcUser.get(), "me");
    EXPECT_EQ(notice->Tag.get(), "tag-n");
    EXPECT_EQ(notice->SN.get(), 77);
    EXPECT_EQ(notice->Flag.get(), 4);
    EXPECT_EQ(notice->TimeSend.get() + notice->TimeDeliv.get() + notice->TimeRead.get(), "");

    ASSERT_EQ(engine->SendRecvFileMessage(12, "uid-9", "photo.jpg"), 0);
    const auto ack = lastSeen<TMessageKELD_RECV_FILE>(MSGT_KELD_RECV_FILE);
    EXPECT_EQ(ack->DbId.get(), kMyDbId);
    EXPECT_EQ(ack->Cookie.get(), "cookie-3");
    EXPECT_EQ(ack->ToDbId.get(), 12);
    EXPECT_EQ(ack->SrcNameUNI.get(), kMyName);
    EXPECT_EQ(ack->FileUID.get(), "uid-9");
    EXPECT_EQ(ack->FileNameUNI.get(), "photo.jpg");
    EXPECT_EQ(ack->SrcName.get() + ack->SrcMail.get() + ack->FileName.get(), "");
}

TEST_F(EngineChats, TheTextLimitSendsExactly65536BytesAndRefusesOneMore)
{
    const std::string atLimit(65536, 'a');
    ASSERT_EQ(engine->SendChatNormMessage(40, "at-limit", atLimit, -1), 0);
    EXPECT_EQ(lastSeen<TMessageKELD_CHAT>(MSGT_KELD_CHAT)->MsgUNI.get(), atLimit);

    listener.Clear();
    EXPECT_EQ(engine->SendChatNormMessage(40, "over-limit", atLimit + "b", -1),
              TKeldEngine::KELD_CHAT_TEXT_TOO_LONG);
    EXPECT_EQ(listener.Find("Send a MSGT_KELD_CHAT Chat message").size(), 1u);
    const auto refusal = listener.Find("65537 bytes is over the limit of 65536 bytes, not sent");
    ASSERT_EQ(refusal.size(), 1u);
    EXPECT_EQ(refusal[0].level, 5);
    EXPECT_TRUE(listener.Find("Posted to send").empty());
    EXPECT_TRUE(listener.Find("TKeldEngine::SendBaseMessage").empty());

    // A later chat overtakes nothing: the refused one never reached the wire.
    ASSERT_EQ(engine->SendChatNormMessage(40, "after", "x", -1), 0);
    ASSERT_TRUE(waitUntil([&] { return server.count(MSGT_KELD_CHAT) == 2; }));
    EXPECT_EQ(lastSeen<TMessageKELD_CHAT>(MSGT_KELD_CHAT)->Tag.get(), "after");
}

TEST_F(EngineChats, ReceivedChatsAreRewrittenForTheListener)
{
    endSignInSync();
    struct Case
    {
        const char* name;
        bool fromMe;
        int kind, dbId, dstId, realSrcId;
        int wantDbId, wantDstId;
        bool wantMyName;
    };
    const Case cases[] = {
        {"own chat from another device", true, 0, 7, kMyDbId, -1, kMyDbId, 7, true},
        {"own group event", true, 21, 7, 50, 12, 12, 50, false},
        {"group event", false, 22, 7, 50, 12, 12, 50, false},
        {"person", false, 0, 12, kMyDbId, 12, 12, kMyDbId, false},
        {"person in a group", false, 0, 50, kMyDbId, 12, 12, 50, false},
    };
    for (const Case& c : cases)
        server.push(0, MSGT_KELD_CHAT, chatBody([&](TMessageKELD_CHAT& m) {
                        m.FromMe = c.fromMe;
                        m.Kind = c.kind;
                        m.DbId = c.dbId;
                        m.DstID = c.dstId;
                        m.RealSrcID = c.realSrcId;
                        m.SrcNameUNI = "Author";
                        m.DstName = "Group or partner";
                        m.Tag = c.name;
                    }));
    ASSERT_TRUE(waitForChats(std::size(cases)));
    const auto chats = listener.Chats();
    ASSERT_EQ(chats.size(), std::size(cases));
    for (std::size_t i = 0; i < chats.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(chats[i]->Tag.get(), cases[i].name);
        EXPECT_EQ(chats[i]->DbId.get(), cases[i].wantDbId);
        EXPECT_EQ(chats[i]->DstID.get(), cases[i].wantDstId);
        EXPECT_EQ(chats[i]->SrcNameUNI.get(), cases[i].wantMyName ? kMyName : "Author");
    }
    // The group of a person's message is remembered as a group.
    const auto group = engine->FAgentChatList->FindByDbId(50);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetUserGroup(), 1);
}

TEST_F(EngineChats, AGroupIsRegisteredEvenWhenItsAuthorIsRefused)
{
    endSignInSync();
    // No account and not the server's name: the author is refused.
    server.push(0, MSGT_KELD_CHAT, chatBody([](TMessageKELD_CHAT& m) {
                    m.DbId = 60;
                    m.RealSrcID = -1;
                    m.DstID = kMyDbId;
                    m.SrcNameUNI = "Nobody";
                }));
    server.push(0, MSGT_KELD_CHAT, personChat(12, 1, "marker"));
    ASSERT_TRUE(waitForChats(1));
    ASSERT_EQ(listener.Chats().size(), 1u);
    EXPECT_EQ(listener.Chats()[0]->MsgUNI.get(), "marker");
    const auto group = engine->FAgentChatList->FindByDbId(60);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetUserGroup(), 1);
}

TEST_F(EngineChats, OneTrailingZIsTrimmedFromTheTimesOfChatsAndNotices)
{
    endSignInSync();
    const std::pair<const char*, const char*> times[] = {
        {"2024-01-02 10:20:30Z", "2024-01-02 10:20:30"},
        {"2024-01-02 10:20:30ZZ", "2024-01-02 10:20:30Z"},
        {"", ""},
        {"2024-01-02Z10:20:30", "2024-01-02Z10:20:30"},
    };
    for (const auto& [sent, _] : times) {
        server.push(0, MSGT_KELD_CHAT, chatBody([&](TMessageKELD_CHAT& m) {
                        m.DbId = 12;
                        m.RealSrcID = 12;
                        m.SrcNameUNI = "Person";
                        m.TimeSend = sent;
                        m.TimeDeliv = sent;
                        m.TimeRead = sent;
                        m.File_date = sent;
                    }));
        TMessageKELD_CHAT_NOTIFY notice;
        notice.TimeSend = sent;
        notice.TimeDeliv = sent;
        notice.TimeRead = sent;
        server.push(0, MSGT_KELD_CHAT_NOTIFY, notice.Encode());
    }
    ASSERT_TRUE(waitUntil([&] { return listener.Events().size() == 2 * std::size(times); }));
    const auto events = listener.Events();
    for (std::size_t i = 0; i < std::size(times); ++i) {
        SCOPED_TRACE(times[i].first);
        const auto& chat = events[2 * i].chat;
        const auto& notice = events[2 * i + 1].notice;
        ASSERT_TRUE(chat && notice);
        for (const std::string& t :
             {chat->TimeSend.get(), chat->TimeDeliv.get(), chat->TimeRead.get(), chat->File_date.get(),
              notice->TimeSend.get(), notice->TimeDeliv.get(), notice->TimeRead.get()})
            EXPECT_EQ(t, times[i].second);
    }
}

TEST_F(EngineChats, TheServersSingleMessagesBecomeChats)
{
    endSignInSync();
    const std::regex fileStamp(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d-\d{3})");
    const std::regex sha1(R"([0-9A-F]{40})");

    const auto recordMessage = [](int aFrom, const std::string& aName) {
        TMessageKELD_RECV_MSG m;
        msg_keld_agent_msg& r = m.Struct_msg.get();
        r.FromDbId = aFrom;
        r.ToDbId = kMyDbId;
        r.FromMail = "p@example.org";
        r.MsgUNI = "from a record";
        r.flag = 2;
        r.sn = 31;
        r.FromNameUNI = aName;
        return m.Encode();
    };
    const std::string recvMsgBody = recordMessage(12, "Person 12");

    TMessageKELD_SEND_FILE file;
    file.DbId = 12;
    file.ToDbId = kMyDbId;
    file.SrcNameUNI = "Person 12";
    file.SrcMail = "p@example.org";
    file.Cookie = "c";
    file.FileUID = "uid-2";
    file.FileNameUNI = "plan.pdf";
    file.FileSize = 1234;
    file.FileDate = "2024-01-02 10-20-30";
    const std::string fileBody = file.Encode();

    TMessageKELD_SEND_GEOPOS position;
    position.DbId = 12;
    position.ToDbId = kMyDbId;
    position.SrcNameUNI = "Person 12";
    position.Lat = "45.5";
    position.Long = "9.2";
    position.Elev = "120.0";
    position.PosLink = "https://maps.invalid/x";
    position.Thumb = "thumb";

    TMessageKELD_SEND_VCARD card;
    card.DbId = 12;
    card.ToDbId = kMyDbId;
    card.SrcNameUNI = "Person 12";
    card.Vcf = "BEGIN:VCARD\nEND:VCARD";

    server.push(0, MSGT_KELD_RECV_MSG, recvMsgBody);
    server.push(0, MSGT_KELD_RECV_MSG, recordMessage(-1, "SERVER"));
    server.push(0, MSGT_KELD_RECV_MSG, recordMessage(-1, "Not the server"));
    server.push(0, MSGT_KELD_SEND_FILE, fileBody);
    server.push(0, MSGT_KELD_SEND_GEOPOS, position.Encode());
    server.push(0, MSGT_KELD_SEND_VCARD, card.Encode());
    // A last chat: whatever the messages before it give has been delivered once it is.
    server.push(0, MSGT_KELD_CHAT, personChat(12, 1, "marker"));
    ASSERT_TRUE(waitUntil([&] {
        const auto all = listener.Chats();
        return !all.empty() && all.back()->MsgUNI.get() == "marker";
    }));
    auto chats = listener.Chats();
    chats.pop_back();
    ASSERT_EQ(chats.size(), 5u) << "the stranger's notice is dropped";
    for (const auto& c : chats) {
        EXPECT_TRUE(std::regex_match(c->TimeSend.get(), fileStamp)) << c->TimeSend.get();
        EXPECT_TRUE(std::regex_match(c->Tag.get(), sha1)) << c->Tag.get();
        EXPECT_EQ(c->SrcUser.get(), "");
        EXPECT_FALSE(c->FromMe.get());
    }
    const auto& text = *chats[0];
    EXPECT_EQ(text.Kind.get(), 0);
    EXPECT_EQ(text.DbId.get(), 12);
    EXPECT_EQ(text.DstID.get(), kMyDbId);
    EXPECT_EQ(text.SrcNameUNI.get(), "Person 12");
    EXPECT_EQ(text.SrcMail.get(), "p@example.org");
    EXPECT_EQ(text.MsgUNI.get(), "from a record");
    EXPECT_EQ(text.SN.get(), 31);
    EXPECT_EQ(text.Flag.get(), 2);
    EXPECT_EQ(text.Cookie.get(), "cookie-3");
    EXPECT_EQ(text.Tag.get(), SHA1Hex(recvMsgBody));

    const auto& serverText = *chats[1];
    EXPECT_EQ(serverText.Kind.get(), 4);
    EXPECT_EQ(serverText.SrcNameUNI.get(), "SERVER");

    const auto& fileChat = *chats[2];
    EXPECT_EQ(fileChat.Kind.get(), 1);
    EXPECT_EQ(fileChat.File_uid.get(), "uid-2");
    EXPECT_EQ(fileChat.File_nameUNI.get(), "plan.pdf");
    EXPECT_EQ(fileChat.File_size.get(), 1234);
    EXPECT_EQ(fileChat.File_date.get(), "2024-01-02 10:20:30.000");
    EXPECT_EQ(fileChat.Cookie.get(), "c");
    EXPECT_EQ(fileChat.Tag.get(), SHA1Hex(fileBody));
    EXPECT_EQ(fileChat.RealSrcID.get(), 12);

    const auto& positionChat = *chats[3];
    EXPECT_EQ(positionChat.Kind.get(), 2);
    EXPECT_EQ(positionChat.Geopos_lat.get(), "45.5");
    EXPECT_EQ(positionChat.Geopos_long.get(), "9.2");
    EXPECT_EQ(positionChat.Geopos_elev.get(), "120.0");
    EXPECT_EQ(positionChat.Geopos_poslink.get(), "https://maps.invalid/x");
    EXPECT_EQ(positionChat.Geopos_thumb.get(), "thumb");

    const auto& cardChat = *chats[4];
    EXPECT_EQ(cardChat.Kind.get(), 3);
    EXPECT_EQ(cardChat.VCard_body.get(), "BEGIN:VCARD\nEND:VCARD");

    // The senders of the file, the position and the card are people, not groups.
    ASSERT_EQ(engine->FAgentChatList->Count(), 1);
    EXPECT_EQ(engine->FAgentChatList->GetItem(0)->GetDbId(), 12);
    EXPECT_EQ(engine->FAgentChatList->GetItem(0)->GetUserGroup(), 0);
}

TEST_F(EngineChats, AFileDownloadIsReportedForAKnownSenderOnly)
{
    endSignInSync();
    TMessageKELD_RECV_FILE ack;
    ack.DbId = 12;
    ack.ToDbId = kMyDbId;
    ack.SrcNameUNI = "Person 12";
    ack.FileUID = "uid-3";
    ack.FileNameUNI = "a.txt";
    server.push(0, MSGT_KELD_RECV_FILE, ack.Encode());
    ack.DbId = -1;
    ack.SrcNameUNI = "Nobody";
    server.push(0, MSGT_KELD_RECV_FILE, ack.Encode());
    // A chat after them: both notices have been handled once it is delivered.
    server.push(0, MSGT_KELD_CHAT, personChat(12, 1, "marker"));
    ASSERT_TRUE(waitForChats(1));
    EXPECT_EQ(listener.Find("TMessageKELD_RECV_FILE: ").size(), 2u);
    auto events = listener.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, ChatEvent::Chat);
    events.pop_back();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].file, std::make_tuple(12, kMyDbId, std::string("Person 12"), std::string("uid-3"),
                                              std::string("a.txt")));
}

TEST_F(EngineChats, ChatsOfASynchronisationFollowItsReplyInOrderAndNoticesAreNotHeld)
{
    endSignInSync();
    auto tags = std::make_shared<TStringList>(std::vector<std::string>{"t1", "t2"});
    auto sns = std::make_shared<TStringList>(std::vector<std::string>{"5", "6"});
    auto flags = std::make_shared<TObjectList<msg_keld_chat_sync_small*>>();
    for (const auto& [sn, flag] : {std::pair{5, 1}, {6, 4}}) {
        auto* record = new msg_keld_chat_sync_small();
        record->sn = sn;
        record->msg_flag = flag;
        flags->Add(record);
    }
    ASSERT_TRUE(engine->SendChatSyncReqMessage(tags, sns, flags, 80, 90));
    const auto request = lastSeen<TMessageKELD_CHAT_SYNC_REQ>(MSGT_KELD_CHAT_SYNC_REQ);
    EXPECT_EQ(request->DbId.get(), kMyDbId);
    EXPECT_EQ(request->Cookie.get(), "cookie-3");
    EXPECT_EQ(request->SNSendMax.get(), 80);
    EXPECT_EQ(request->SNRecvMax.get(), 90);
    EXPECT_EQ(request->TagList.get(), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_TRUE(request->SNList.get().empty());
    ASSERT_EQ(request->SNFlagList.get().size(), 2u);
    EXPECT_EQ(request->SNFlagList.get()[1].sn.get(), 6);
    EXPECT_EQ(request->SNFlagList.get()[1].msg_flag.get(), 4);

    for (int i = 1; i <= 3; ++i)
        server.push(0, MSGT_KELD_CHAT, personChat(12, i, "held " + std::to_string(i)));
    server.push(0, MSGT_KELD_CHAT_NOTIFY, TMessageKELD_CHAT_NOTIFY().Encode());
    ASSERT_TRUE(waitUntil([&] { return listener.Count(ChatEvent::Notice) == 1; }));
    ASSERT_TRUE(waitForHeld(3));
    EXPECT_EQ(listener.Count(ChatEvent::Chat), 0u);

    server.push(0, MSGT_KELD_CHAT_SYNC_REPLY, syncReplyBody({{5, "t1"}, {6, "t2"}}));
    ASSERT_TRUE(waitForChats(3));
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, ChatEvent::Notice);
    ASSERT_EQ(events[1].kind, ChatEvent::SyncReply);
    ASSERT_EQ(events[1].records->size(), 2u);
    EXPECT_EQ((*events[1].records)[0].tag.get(), "t1");
    EXPECT_EQ((*events[1].records)[1].sn.get(), 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(events[2 + i].chat->MsgUNI.get(), "held " + std::to_string(i + 1));
    EXPECT_EQ(listener.Find("3 chats were held back").size(), 1u);
}

TEST_F(EngineChats, ConvertedMessagesAreHeldBackLikeChats)
{
    // The sign-in's synchronisation is still running.
    TMessageKELD_SEND_VCARD card;
    card.DbId = 12;
    card.ToDbId = kMyDbId;
    card.SrcNameUNI = "Person 12";
    card.Vcf = "BEGIN:VCARD";
    server.push(0, MSGT_KELD_SEND_VCARD, card.Encode());
    TMessageKELD_RECV_MSG text;
    text.Struct_msg.get().FromDbId = 12;
    text.Struct_msg.get().FromNameUNI = "Person 12";
    text.Struct_msg.get().MsgUNI = "text";
    server.push(0, MSGT_KELD_RECV_MSG, text.Encode());
    ASSERT_TRUE(waitForHeld(2));
    EXPECT_EQ(listener.Count(ChatEvent::Chat), 0u);
    server.push(0, MSGT_KELD_CHAT_SYNC_REPLY, syncReplyBody({}));
    ASSERT_TRUE(waitForChats(2));
    const auto chats = listener.Chats();
    EXPECT_EQ(chats[0]->Kind.get(), 3);
    EXPECT_EQ(chats[1]->MsgUNI.get(), "text");
}

TEST_F(EngineChats, HeldChatsSurviveADisconnectDuringTheSynchronisation)
{
    // The sign-in's synchronisation is still running.
    server.push(0, MSGT_KELD_CHAT, personChat(12, 1, "first"));
    server.push(0, MSGT_KELD_CHAT, personChat(13, 1, "second"));
    ASSERT_TRUE(waitForHeld(2));
    server.disconnect(0);
    ASSERT_TRUE(waitForChats(2, 10s));
    const auto chats = listener.Chats();
    EXPECT_EQ(chats[0]->MsgUNI.get(), "first");
    EXPECT_EQ(chats[1]->MsgUNI.get(), "second");
    EXPECT_EQ(listener.Find("the connection ended: delivering 2 held chats").size(), 1u);
    auto lock = engine->Lock();
    EXPECT_FALSE(engine->FSyncInProgress);
    EXPECT_FALSE(engine->FDelayedChats);
}

TEST_F(EngineChats, ASynchronisationWithoutReplyReleasesItsChatsAfterTheTimeout)
{
    {
        auto lock = engine->Lock();
        engine->FChatSyncTimeoutMs = 300;
    }
    const auto start = std::chrono::steady_clock::now();
    server.push(0, MSGT_KELD_CHAT, personChat(12, 1, "first"));
    server.push(0, MSGT_KELD_CHAT, personChat(12, 2, "second"));
    ASSERT_TRUE(waitForHeld(2));
    ASSERT_TRUE(waitForChats(2));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(listener.Chats()[0]->MsgUNI.get(), "first");
    EXPECT_EQ(listener.Chats()[1]->MsgUNI.get(), "second");
    EXPECT_EQ(listener.Find("no synchronisation reply within 300 ms").size(), 1u);
    EXPECT_EQ(listener.Find("the synchronisation got no reply: delivering 2 held chats").size(), 1u);
    // A late reply still reaches the listener, and the chats stay delivered once.
    server.push(0, MSGT_KELD_CHAT_SYNC_REPLY, syncReplyBody({}));
    ASSERT_TRUE(waitUntil([&] { return listener.Count(ChatEvent::SyncReply) == 1; }));
    EXPECT_EQ(listener.Count(ChatEvent::Chat), 2u);
}

TEST_F(EngineChats, AChatAfterAnOverdueSynchronisationIsDeliveredAtOnce)
{
    endSignInSync();
    {
        auto lock = engine->Lock();
        engine->FChatSyncTimeoutMs = 200;
    }
    ASSERT_TRUE(engine->SendChatSyncReqMessage(nullptr, nullptr, nullptr, -1, -1));
    // Past the synchronisation's deadline: the time is what is tested.
    std::this_thread::sleep_for(300ms);
    server.push(0, MSGT_KELD_CHAT, personChat(12, 1, "late"));
    ASSERT_TRUE(waitForChats(1));
    EXPECT_TRUE(listener.Find("delaying delivery of chat").empty());
    EXPECT_EQ(listener.Find("no synchronisation reply within 200 ms").size(), 1u);
}

TEST_F(EngineChats, ARepeatedRequestMovesTheDeadlineOn)
{
    endSignInSync();
    {
        auto lock = engine->Lock();
        engine->FChatSyncTimeoutMs = 3000;
    }
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine->SendChatSyncReqMessage(nullptr, nullptr, nullptr, -1, -1));
    server.push(0, MSGT_KELD_CHAT, personChat(12, 1, "held"));
    ASSERT_TRUE(waitForHeld(1));
    // The second request comes well inside the first one's deadline (a pause far shorter than
    // it, so that a busy machine cannot stretch it past), and the chat waits for the second.
    std::this_thread::sleep_for(1000ms);
    const auto again = std::chrono::steady_clock::now();
    ASSERT_LT(again - first, 3000ms) << "the pause outlasted the first deadline";
    ASSERT_EQ(listener.Count(ChatEvent::Chat), 0u);
    ASSERT_TRUE(engine->SendChatSyncReqMessage(nullptr, nullptr, nullptr, -1, -1));
    ASSERT_TRUE(waitForChats(1, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - again, 3000ms);
}

TEST_F(EngineChats, AChainDeliversAChatOnceBySerialNumberAndSender)
{
    // Held during the sign-in's synchronisation: SN 5 of two senders.
    server.push(0, MSGT_KELD_CHAT, personChat(12, 5, "held 12/5"));
    server.push(0, MSGT_KELD_CHAT, personChat(13, 5, "held 13/5"));
    ASSERT_TRUE(waitForHeld(2));
    // The chain brings 12/5 again (twice), an empty item and 14/5.
    server.push(0, MSGT_KELD_CHAT_CHAIN,
                chainBody({personChat(12, 5, "chain 12/5"), "", personChat(12, 5, "chain 12/5 again"),
                           personChat(14, 5, "chain 14/5")}));
    ASSERT_TRUE(waitForChats(2));
    server.push(0, MSGT_KELD_CHAT_SYNC_REPLY, syncReplyBody({}));
    ASSERT_TRUE(waitUntil([&] { return listener.Count(ChatEvent::SyncReply) == 1; }));
    ASSERT_TRUE(waitForChats(3));
    // A new chat, delivered at once now: nothing of the chain or the held ones comes after it.
    server.push(0, MSGT_KELD_CHAT, personChat(15, 1, "marker"));
    ASSERT_TRUE(waitForChats(4));
    std::vector<std::string> texts;
    for (const auto& c : listener.Chats())
        texts.push_back(c->MsgUNI.get());
    EXPECT_EQ(texts, (std::vector<std::string>{"chain 12/5", "chain 14/5", "held 13/5", "marker"}));
}

TEST_F(EngineChats, ChatsWithoutSerialNumberAreNeverTakenForEachOther)
{
    endSignInSync();
    server.push(0, MSGT_KELD_CHAT_CHAIN,
                chainBody({personChat(12, -1, "one"), personChat(12, -1, "two"), personChat(12, 8, "three"),
                           personChat(13, 8, "four")}));
    ASSERT_TRUE(waitForChats(4));
    EXPECT_EQ(listener.Chats().size(), 4u);
}

// Without a server: the engine's state is set by hand and its handlers are called directly.
struct EngineChatState : ::testing::Test
{
    void SetUp() override
    {
        engine.FListener = &listener;
        engine.FLogLevel = 0;
    }
    TMessageKELD_CHAT chat(int aSN, const std::string& aText)
    {
        return TMessageKELD_CHAT(personChat(12, aSN, aText));
    }

    ChatListener listener;
    TKeldEngine engine;
};

TEST_F(EngineChatState, EveryHandlerDropsWhatArrivesWhileNotConnected)
{
    engine.ReceivedChat(chat(1, "x"), false);
    engine.ReceivedChatNotify(TMessageKELD_CHAT_NOTIFY());
    engine.ReceivedRecvFile(TMessageKELD_RECV_FILE());
    engine.ReceivedRecvMsg(TMessageKELD_RECV_MSG());
    engine.ReceivedSendFile(TMessageKELD_SEND_FILE());
    engine.ReceivedSendGeopos(TMessageKELD_SEND_GEOPOS());
    engine.ReceivedSendVCard(TMessageKELD_SEND_VCARD());
    engine.ReceivedChatChain(TMessageKELD_CHAT_CHAIN(chainBody({personChat(12, 1, "x")})));
    engine.ReceivedChatSyncReply(TMessageKELD_CHAT_SYNC_REPLY(syncReplyBody({})));
    EXPECT_TRUE(listener.Events().empty());
    for (const char* handler :
         {"ReceivedChat", "ReceivedChatNotify", "ReceivedRecvFile", "ReceivedRecvMsg", "ReceivedSendFile",
          "ReceivedSendGeopos", "ReceivedSendVCard", "ReceivedChatChain", "ReceivedChatSyncReply"}) {
        const auto lines = listener.Find(std::string("TKeldEngine::") + handler + " => Not connected!");
        ASSERT_EQ(lines.size(), 1u) << handler;
        EXPECT_EQ(lines[0].level, 5);
    }
}

TEST_F(EngineChatState, AResetDeliversTheHeldChatsBeforeDroppingTheSynchronisation)
{
    engine.FConnectionStatus.exchange(Connected);
    engine.FSyncInProgress = true;
    engine.ReceivedChat(chat(1, "first"), false);
    engine.ReceivedChat(chat(2, "second"), false);
    EXPECT_TRUE(listener.Chats().empty());
    engine.ResetSessionState();
    const auto chats = listener.Chats();
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[0]->MsgUNI.get(), "first");
    EXPECT_EQ(chats[1]->MsgUNI.get(), "second");
    EXPECT_FALSE(engine.FSyncInProgress);
    EXPECT_FALSE(engine.FDelayedChats);
}

TEST_F(EngineChatState, TheServerWritesWithoutAccountUnderItsNameInAnyLanguage)
{
    for (const char* name : {"Server", "servidor", "SERVEUR", "الخادم"})
        EXPECT_TRUE(engine.CheckUserPresence(-1, "", name, "", false)) << name;
    EXPECT_FALSE(engine.CheckUserPresence(-1, "", "Someone", "", false));
    EXPECT_EQ(engine.FAgentChatList->Count(), 0);

    // A new partner is added once and refreshed with what is not empty.
    EXPECT_TRUE(engine.CheckUserPresence(12, "user12", "Person", "", false));
    EXPECT_TRUE(engine.CheckUserPresence(12, "", "Person Renamed", "p@example.org", false));
    ASSERT_EQ(engine.FAgentChatList->Count(), 1);
    const auto partner = engine.FAgentChatList->GetItem(0);
    EXPECT_EQ(partner->GetUser(), "user12");
    EXPECT_EQ(partner->GetNameUNI(), "Person Renamed");
    EXPECT_EQ(partner->GetMail(), "p@example.org");
    EXPECT_EQ(partner->GetUserGroup(), 0);
}

TEST_F(EngineChatState, SendsThatTheGateRefusesSayWhyAndStartNoSynchronisation)
{
    EXPECT_EQ(engine.SendChatNormMessage(40, "t", "x", -1), 1);
    EXPECT_EQ(engine.SendChatFileMessage(40, "t", "x", "u", "n", 1, "", "", -1), 1);
    EXPECT_EQ(engine.SendChatVCardMessage(40, "t", "x", "v", -1), 1);
    EXPECT_EQ(engine.SendChatNotifyMessage(40, "t", 1, "", "", "", 1), 1);
    EXPECT_EQ(engine.SendRecvFileMessage(40, "u", "n"), 1);
    EXPECT_TRUE(listener.Find("Posted to send").empty());
    EXPECT_FALSE(engine.SendChatSyncReqMessage(nullptr, nullptr, nullptr, -1, -1));
    EXPECT_FALSE(engine.FSyncInProgress);
}

} // namespace
