// The KELD layer of the test server, seen from a bare plain-TCP client that writes transport
// frames by hand: replies, drops, delays, pushes, redirects, several instances, and the
// directory's sign-in, presence and chat service.
#include "KeldServer.h"
#include "KeldDirectory.h"
#include "PeerFrame.h"

#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/CallRequests.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

// A client on the plain listener: KELD frames go out as enciphered hex text in message frames.
class PlainClient
{
public:
    // Connects to the loopback port before returning, so a constructed client can send at once; a
    // failed connect throws asio's system error and ends the test.
    explicit PlainClient(std::uint16_t port)
    {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        // The receive timeout is 200000 microseconds, that is 200 ms. Without it recv in next()
        // would block until data came, and the loop there could not look at its deadline. A wait
        // can therefore run over its timeout by up to about 200 ms.
        timeval tv{0, 200000};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    void send(int code, const std::string& body)
    {
        // Three layers from the inside out: the KELD frame built by the server's own frame
        // function, the cipher as hex text, then the transport message frame around it.
        const std::string payload =
            PasswordMechanism::EncryptToHex(keldserver::KeldServer::frame(code, body));
        // asio::write returns only when the whole frame has been written. The string made by
        // encodeFrame lives until the end of this statement, which matters because asio::buffer
        // only points at it.
        asio::write(socket_, asio::buffer(keldpeer::encodeFrame(0, keldpeer::kMessage, payload)));
    }

    // The next KELD frame the server sent, deciphered; nothing within the timeout.
    std::optional<TKeldFrame> next(std::chrono::milliseconds timeout = 3s)
    {
        // The steady clock keeps the deadline right when the system time is changed during a run.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            keldpeer::Frame f;
            // Frames already buffered are used up before the socket is read again. One recv may
            // bring several frames, or half of one; what is left over stays in reader_ for the
            // next pass or the next call.
            while (reader_.next(f) == keldpeer::FrameReader::Result::Frame) {
                // Other transport frames carry no KELD message, so they are passed over without
                // ending the wait.
                if (f.type != keldpeer::kMessage)
                    continue;
                // A copy, because a compressed payload is replaced by its inflated text before it
                // is deciphered. One that does not inflate becomes an empty string.
                std::string payload = f.payload;
                if (f.compressed())
                    payload = keldpeer::zlibInflate(payload).value_or(std::string());
                return TKeldFrame(PasswordMechanism::Decrypt(payload));
            }
            // The plain call: asio would wait past the receive timeout.
            char buffer[4096];
            // A timeout gives a negative count. Any count of 0 or less adds nothing and goes back
            // to the deadline test.
            const ssize_t n = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
            if (n > 0)
                reader_.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        // Running out of time is a normal result, not an error: tests use it to show that the
        // server stayed silent.
        return std::nullopt;
    }

    // Skips frames of other types.
    std::optional<TKeldFrame> nextOfType(int code, std::chrono::milliseconds timeout = 3s)
    {
        // One deadline covers all the frames skipped. With 3 s to wait and a frame of another type
        // after 1 s, next() is given the 2 s that remain. Skipped frames are gone for good, so a
        // test must wait for its frames in the order the server sends them.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // The clock is read twice and may pass the deadline in between; the test against 0 ms
            // keeps a negative wait from being asked for when it has already passed at the first
            // reading.
            auto f = next(end - std::chrono::steady_clock::now() > 0ms
                              ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                              : 0ms);
            if (f && f->FType == code)
                return f;
        }
        return std::nullopt;
    }

private:
    // Declared before socket_, which is built on it and has to be destroyed first. The context is
    // never run, as the calls on the socket are blocking ones.
    asio::io_context io_;
    asio::ip::tcp::socket socket_{io_};
    // Lives as long as the connection, because a frame may be split over several recv calls.
    keldpeer::FrameReader reader_;
};

// Sets the name and the password only and leaves the token fields at their defaults. Tests of
// token sign-in fill in the request themselves.
std::string signInBody(const std::string& user, const std::string& password)
{
    TMessageKELD_AUTH_REQ request;
    request.UserName = user;
    request.UserPwd = password;
    return request.Encode();
}

TEST(KeldServer, AnswersASignInAndKeepsEveryMessage)
{
    keldserver::KeldServer server;
    PlainClient client(server.plainPort());
    client.send(MSGT_KELD_AUTH_REQ, signInBody("someone", "secret"));
    // Waiting for the reply also makes sure that the server has taken in the request before
    // received() is looked at below.
    auto reply = client.nextOfType(MSGT_KELD_AUTH_REPLY);
    ASSERT_TRUE(reply);
    EXPECT_EQ(TMessageKELD_AUTH_REPLY(reply->FBody).Result.get(), 0);

    const auto received = server.received();
    // Fatal, because the checks that follow index the first entry.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].plain);
    EXPECT_EQ(received[0].code, MSGT_KELD_AUTH_REQ);
    EXPECT_EQ(received[0].version, 3);
    // The recorded payload is still the enciphered text, in lower-case hex digits, while body is
    // the deciphered message that Decode reads below.
    EXPECT_EQ(received[0].payload.find_first_not_of("0123456789abcdef"), std::string::npos);
    TMessageKELD_AUTH_REQ decoded;
    decoded.Decode(received[0].body);
    EXPECT_EQ(decoded.UserName.get(), "someone");
}

TEST(KeldServer, ScriptedRepliesDropsAndDelays)
{
    keldserver::KeldServer server;
    // A scripted handler returns the frames to send back as pairs of type and body, here one frame
    // with an empty body.
    server.onMessage(MSGT_KELD_CHANGE_ST_REQ, [](const keldserver::KeldMessage&) {
        return std::vector<keldserver::Outgoing>{{MSGT_KELD_KILL_CLIENTMM, ""}};
    });
    server.dropType(MSGT_KELD_AUTH_REQ);
    PlainClient client(server.plainPort());
    client.send(MSGT_KELD_AUTH_REQ, signInBody("a", "b"));
    // Showing that nothing comes costs the whole wait, so the timeout is cut from the default 3 s
    // to 300 ms.
    EXPECT_FALSE(client.nextOfType(MSGT_KELD_AUTH_REPLY, 300ms));
    // A dropped message is still recorded and counted; only its answer is left out.
    EXPECT_EQ(server.count(MSGT_KELD_AUTH_REQ), 1u);

    server.setReplyDelay(300ms);
    // The clock starts before the request is sent, so the measured time contains the full delay.
    // Only the lower bound is checked, since a busy machine may take longer.
    const auto start = std::chrono::steady_clock::now();
    client.send(MSGT_KELD_CHANGE_ST_REQ, TMessageKELD_CHANGE_ST_REQ().Encode());
    ASSERT_TRUE(client.nextOfType(MSGT_KELD_KILL_CLIENTMM));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(KeldServer, PushesRedirectsAndSeveralInstances)
{
    keldserver::KeldServer first;
    keldserver::KeldServer second;
    EXPECT_NE(first.plainPort(), second.plainPort());
    PlainClient client(first.plainPort());
    client.send(MSGT_KELD_AUTH_REQ, signInBody("a", "b"));
    // The reply shows that the server knows this connection; only then can the redirect and the
    // push below, started from the test's side, reach it.
    ASSERT_TRUE(client.nextOfType(MSGT_KELD_AUTH_REPLY));

    // The port named is that of the second server, so the values checked below are real ones from
    // this run.
    first.redirect(0, "127.0.0.1", second.plainPort(), "redirect-cookie");
    auto redirect = client.nextOfType(MSGT_KELD_REDIRECT);
    ASSERT_TRUE(redirect);
    TMessageKELD_REDIRECT r(redirect->FBody);
    EXPECT_EQ(r.SrvHost.get(), "127.0.0.1");
    EXPECT_EQ(r.SrvPort.get(), second.plainPort());
    EXPECT_EQ(r.Cookie.get(), "redirect-cookie");

    first.push(0, 4, "");
    // Takes the very next frame whatever its type, so the check also shows that nothing came
    // between the redirect and the push.
    auto pushed = client.next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->FType, 4);

    // The client reads the redirect but does not follow it. The second server must have seen
    // nothing, which also shows that the instances do not share their records.
    EXPECT_TRUE(second.received().empty());
}

// Gives each test a fresh server answering from the directory file. Members are destroyed in
// reverse order, so the server goes before the directory it answers from; keep server declared
// last.
struct DirectoryService : ::testing::Test
{
    void SetUp() override
    {
        // The path comes from the environment. When it is not set, the fatal assertion in SetUp
        // makes GoogleTest skip the test body, so no test runs against an empty directory.
        const char* file = std::getenv("KELDSERVER_DIRECTORY");
        ASSERT_NE(file, nullptr);
        // The directory is loaded first and served after that, so the server is tied to the object
        // that already holds the users.
        directory = keldserver::KeldDirectory::fromFile(file);
        directory.serve(server);
    }
    keldserver::KeldDirectory directory;
    keldserver::KeldServer server;
};

TEST_F(DirectoryService, SignInChecksThePasswordAndPushesTheContactList)
{
    // The refused attempt has a connection of its own, so its reply cannot be mistaken for the one
    // to the good sign-in.
    PlainClient wrong(server.plainPort());
    wrong.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "not-the-password"));
    auto refused = wrong.nextOfType(MSGT_KELD_AUTH_REPLY);
    ASSERT_TRUE(refused);
    EXPECT_EQ(TMessageKELD_AUTH_REPLY(refused->FBody).Result.get(), 2);

    PlainClient alice(server.plainPort());
    alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
    auto accepted = alice.nextOfType(MSGT_KELD_AUTH_REPLY);
    ASSERT_TRUE(accepted);
    TMessageKELD_AUTH_REPLY reply(accepted->FBody);
    EXPECT_EQ(reply.Result.get(), 0);
    EXPECT_EQ(reply.DbId.get(), 101);
    // The contact list is not asked for: the server pushes it after the accepted reply. Other
    // tests wait for this frame as the sign that a sign-in is complete.
    auto contacts = alice.nextOfType(MSGT_KELD_FORCE_PREF);
    ASSERT_TRUE(contacts);
    TMessageKELD_FORCE_PREF list(contacts->FBody);
    // Fatal, because both entries are indexed below.
    ASSERT_EQ(list.PrefList.get().size(), 2u);
    EXPECT_EQ(list.PrefList.get()[0].DbId.get(), 102);
    EXPECT_EQ(list.PrefList.get()[1].User.get(), "carol");
}

// An accepted sign-in issues a token; a later request may present it instead of the password
// and gets the same token back. A wrong password, an unknown token, another user's token and a
// forgotten token are refused with result 2.
TEST_F(DirectoryService, AcceptedSignInsIssueATokenThatALaterRequestPresents)
{
    // Signs in on a connection that closes when the call returns, so tokens are shown to belong to
    // the user and not to a connection. Gives null when no reply came within the default wait.
    auto signIn = [&](const std::string& user, const std::string& password, const std::string& token) {
        TMessageKELD_AUTH_REQ request;
        request.UserName = user;
        request.UserPwd = password;
        // Which way to sign in follows from the token alone: an empty one means by password, any
        // other sets UseToken and sends whatever password was given, mostly an empty one.
        request.UseToken = !token.empty();
        request.Token = token;
        PlainClient client(server.plainPort());
        client.send(MSGT_KELD_AUTH_REQ, request.Encode());
        auto reply = client.nextOfType(MSGT_KELD_AUTH_REPLY);
        return reply ? std::make_shared<TMessageKELD_AUTH_REPLY>(reply->FBody) : nullptr;
    };
    // Before the first accepted sign-in the user has no token, which tokenOf reports as an empty
    // string.
    EXPECT_EQ(directory.tokenOf(101), "");
    auto first = signIn("alice", "alice-pw", "");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->Result.get(), 0);
    const std::string token = first->Token.get();
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(directory.tokenOf(101), token);
    EXPECT_EQ(first->Surname.get(), "Archer");

    auto byToken = signIn("alice", "", token);
    ASSERT_TRUE(byToken);
    EXPECT_EQ(byToken->Result.get(), 0);
    EXPECT_EQ(byToken->DbId.get(), 101);
    EXPECT_EQ(byToken->Token.get(), token);

    // A new password sign-in issues a new token; the old one stays good.
    auto second = signIn("alice", "alice-pw", "");
    ASSERT_TRUE(second);
    EXPECT_NE(second->Token.get(), token);
    // Uses the first token after the second has been issued: a new token does not replace the ones
    // before it.
    EXPECT_EQ(signIn("alice", "", token)->Result.get(), 0);

    // In order: a wrong password, a token never issued, a good token under another user's name,
    // and a user who is not in the directory. All four get the same result, and no token.
    const struct
    {
        const char* user;
        const char* password;
        std::string token;
    } refused[] = {
        {"alice", "wrong", ""}, {"alice", "", "tok-unknown"}, {"bob", "", token}, {"nobody", "x", ""}};
    for (const auto& row : refused) {
        SCOPED_TRACE(std::string(row.user) + "/" + row.password + "/" + row.token);
        auto reply = signIn(row.user, row.password, row.token);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Result.get(), 2);
        EXPECT_EQ(reply->Token.get(), "");
    }
    directory.forgetTokens();
    // The same token was accepted a few steps above, so the refusal here can only come from
    // forgetting it.
    EXPECT_EQ(signIn("alice", "", token)->Result.get(), 2);
}

TEST_F(DirectoryService, PresenceReachesContactsAndChatsReachTheirRecipient)
{
    PlainClient alice(server.plainPort());
    alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
    // Alice has to be fully signed in before bob signs in, or there would be nobody to tell about
    // his coming online.
    ASSERT_TRUE(alice.nextOfType(MSGT_KELD_FORCE_PREF));
    PlainClient bob(server.plainPort());
    bob.send(MSGT_KELD_AUTH_REQ, signInBody("bob", "bob-pw"));
    ASSERT_TRUE(bob.nextOfType(MSGT_KELD_FORCE_PREF));
    auto online = alice.nextOfType(MSGT_KELD_PREF_REFRESH);
    ASSERT_TRUE(online);
    TMessageKELD_PREF_REFRESH refresh(online->FBody);
    ASSERT_EQ(refresh.Pref_diff.get().size(), 1u);
    EXPECT_EQ(refresh.Pref_diff.get()[0].DbId.get(), 102);
    EXPECT_EQ(refresh.Pref_diff.get()[0].Status.get(), 1);

    TMessageKELD_CHANGE_ST_REQ away;
    // This 101 is a status value and has nothing to do with alice's id, which is also 101. It
    // differs from the 1 seen above, so the second refresh cannot be confused with the first.
    away.Status = 101;
    bob.send(MSGT_KELD_CHANGE_ST_REQ, away.Encode());
    auto changed = alice.nextOfType(MSGT_KELD_PREF_REFRESH);
    ASSERT_TRUE(changed);
    EXPECT_EQ(TMessageKELD_PREF_REFRESH(changed->FBody).Pref_diff.get()[0].Status.get(), 101);

    TMessageKELD_CHAT chat;
    chat.DstID = 102;
    // The sender picks the tag, and the notice brings it back; that is how a client matches a
    // notice to the chat it sent.
    chat.Tag = "tag-1";
    chat.MsgUNI = "hello bob";
    alice.send(MSGT_KELD_CHAT, chat.Encode());
    auto notice = alice.nextOfType(MSGT_KELD_CHAT_NOTIFY);
    ASSERT_TRUE(notice);
    EXPECT_EQ(TMessageKELD_CHAT_NOTIFY(notice->FBody).Tag.get(), "tag-1");
    auto delivered = bob.nextOfType(MSGT_KELD_CHAT);
    ASSERT_TRUE(delivered);
    TMessageKELD_CHAT got(delivered->FBody);
    EXPECT_EQ(got.MsgUNI.get(), "hello bob");
    // The request above never sets this field: the server fills in the sender from the signed-in
    // connection.
    EXPECT_EQ(got.RealSrcID.get(), 101);
    // Dated by the server, as the notice is.
    EXPECT_EQ(got.TimeSend.get().size(), 23u);
    // Sender and recipient must be given the same time for one chat, so a single stamp serves both
    // frames.
    EXPECT_EQ(TMessageKELD_CHAT_NOTIFY(notice->FBody).TimeSend.get(), got.TimeSend.get());
}

// A user signed in on another node: the presence the test sets reaches the contacts signed in
// here and stands in the contact lists of later sign-ins.
TEST_F(DirectoryService, APresenceSetByTheTestReachesContactsAndLaterContactLists)
{
    PlainClient alice(server.plainPort());
    alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
    ASSERT_TRUE(alice.nextOfType(MSGT_KELD_FORCE_PREF));
    // Bob has no connection here; the call alone changes his status and sends the refresh to the
    // contacts who are online.
    directory.setPresence(server, 102, 1);
    auto online = alice.nextOfType(MSGT_KELD_PREF_REFRESH);
    ASSERT_TRUE(online);
    TMessageKELD_PREF_REFRESH refresh(online->FBody);
    ASSERT_EQ(refresh.Pref_diff.get().size(), 1u);
    EXPECT_EQ(refresh.Pref_diff.get()[0].DbId.get(), 102);
    EXPECT_EQ(refresh.Pref_diff.get()[0].Status.get(), 1);

    // A second connection for the same user while the first stays open. Its contact list must show
    // the status that was set before it signed in.
    PlainClient again(server.plainPort());
    again.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
    auto contacts = again.nextOfType(MSGT_KELD_FORCE_PREF);
    ASSERT_TRUE(contacts);
    TMessageKELD_FORCE_PREF list(contacts->FBody);
    ASSERT_EQ(list.PrefList.get().size(), 2u);
    EXPECT_EQ(list.PrefList.get()[0].Status.get(), 1) << "bob";
    EXPECT_EQ(list.PrefList.get()[1].Status.get(), 0) << "carol";
    // An id that is not in the directory throws instead of creating a user.
    EXPECT_THROW(directory.setPresence(server, 999, 1), std::runtime_error);
}

// A directory search answers the users whose names contain the text, without case, in id order
// and up to the request's limit, with the count of every match; none for a text nobody's name
// holds. Held answers leave only when released, in their order.
TEST_F(DirectoryService, SearchesAnswerTheMatchingUsersUpToTheLimit)
{
    PlainClient alice(server.plainPort());
    alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
    ASSERT_TRUE(alice.nextOfType(MSGT_KELD_FORCE_PREF));
    // Only sends and leaves the waiting to the caller, so that two searches can be sent one after
    // the other while answers are held.
    auto search = [&](const std::string& text, int limit) {
        TMessageKELD_SEARCH_REQ request;
        request.NameUNI = text;
        request.SearchLimit = limit;
        alice.send(MSGT_KELD_SEARCH_REQ, request.Encode());
    };
    // Keeps the order of the reply, so comparing with the expected list checks the id order as
    // well.
    auto ids = [](const TMessageKELD_SEARCH_REPLY& reply) {
        std::vector<int> found;
        for (const auto& record : reply.PrefList.get())
            found.push_back(record.DbId.get());
        return found;
    };
    // The total counts matches before the limit is applied: "er" with limit 2 lists 101 and 102
    // but counts 3, and with limit 0 lists nobody and still counts 3. The text "carol coo" runs
    // across the space between first name and surname.
    const struct
    {
        const char* text;
        int limit;
        std::vector<int> expected;
        int total;
    } rows[] = {{"ER", 100, {101, 102, 103}, 3},
                {"er", 2, {101, 102}, 3},
                {"carol coo", 100, {103}, 1},
                {"zz", 100, {}, 0},
                {"er", 0, {}, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + std::to_string(row.limit));
        search(row.text, row.limit);
        auto answer = alice.nextOfType(MSGT_KELD_SEARCH_REPLY);
        ASSERT_TRUE(answer);
        TMessageKELD_SEARCH_REPLY reply(answer->FBody);
        EXPECT_EQ(ids(reply), row.expected);
        EXPECT_EQ(reply.SearchTotCount.get(), row.total);
    }
    const auto seen = directory.searches();
    // One entry for each row of the table, in the order sent, so entry 1 is the search for "er"
    // with limit 2.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].text, "er");
    EXPECT_EQ(seen[1].limit, 2);
    EXPECT_EQ(seen[1].dbId, 101);
    // Not a strict comparison, as two quick searches may fall in the same millisecond.
    EXPECT_LE(seen[0].receivedMs, seen[4].receivedMs);

    directory.holdSearchAnswers(true);
    search("bob", 100);
    search("carol", 100);
    // The silent wait also gives the server time to take in both searches before the held answers
    // are counted.
    EXPECT_FALSE(alice.nextOfType(MSGT_KELD_SEARCH_REPLY, 300ms));
    ASSERT_EQ(directory.heldSearchAnswers(), 2u);
    // Releases one answer, the oldest; without a count, as further down, all that remain are
    // released.
    directory.releaseSearchAnswers(server, 1);
    auto bob = alice.nextOfType(MSGT_KELD_SEARCH_REPLY);
    ASSERT_TRUE(bob);
    EXPECT_EQ(ids(TMessageKELD_SEARCH_REPLY(bob->FBody)), std::vector<int>{102});
    EXPECT_EQ(directory.heldSearchAnswers(), 1u);
    directory.releaseSearchAnswers(server);
    auto carol = alice.nextOfType(MSGT_KELD_SEARCH_REPLY);
    ASSERT_TRUE(carol);
    EXPECT_EQ(ids(TMessageKELD_SEARCH_REPLY(carol->FBody)), std::vector<int>{103});
    // Nothing switches the holding off by name: releasing the last held answer has ended it.
    search("alice", 100);
    EXPECT_TRUE(alice.nextOfType(MSGT_KELD_SEARCH_REPLY)) << "answers flow again once all are released";
}

// Contact-list changes apply to the sender's contacts, and the whole new list comes back; a user
// already listed is not listed twice, an unknown one is not added.
TEST_F(DirectoryService, ContactListChangesApplyAndPushTheNewList)
{
    PlainClient alice(server.plainPort());
    alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
    ASSERT_TRUE(alice.nextOfType(MSGT_KELD_FORCE_PREF));
    // Sends one change and gives the ids of the list pushed back. The result is also empty when no
    // list comes, and none of the calls below expects an empty list, so a missing push fails the
    // check.
    auto change = [&](std::vector<int> ids, bool add) {
        TMessageKELD_SAVE_PREF_DIFF request;
        request.DbId = 101;
        request.User_list = ids;
        request.AddSub = add ? 1 : 0;
        alice.send(MSGT_KELD_SAVE_PREF_DIFF, request.Encode());
        auto pushed = alice.nextOfType(MSGT_KELD_FORCE_PREF);
        std::vector<int> listed;
        if (!pushed)
            return listed;
        const TMessageKELD_FORCE_PREF list(pushed->FBody);
        for (const auto& record : list.PrefList.get())
            listed.push_back(record.DbId.get());
        return listed;
    };
    EXPECT_EQ(change({103}, false), std::vector<int>{102});
    // From {102}, adding {103, 102, 999} appends 103, leaves 102 where it is and ignores 999,
    // which gives {102, 103}.
    EXPECT_EQ(change({103, 102, 999}, true), (std::vector<int>{102, 103}));
    EXPECT_EQ(directory.contactsOf(101), (std::vector<int>{102, 103}));
    // Changing alice's list leaves bob's alone: he still lists her.
    EXPECT_EQ(directory.contactsOf(102), std::vector<int>{101});
    const auto changes = directory.prefChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].add);
    // The log keeps the ids as they were requested, along with the direction of the change and the
    // user who made it.
    EXPECT_EQ(changes[0].ids, std::vector<int>{103});
    EXPECT_TRUE(changes[1].add);
    EXPECT_EQ(changes[1].dbId, 101);
}

// Waiting messages of the directory file follow the synchronisation reply, in serial order, to
// their recipient only and only above the SNRecvMax its request names; a chat sent later is
// numbered above them.
TEST(KeldDirectoryFile, WaitingMessagesFollowTheSyncReplyAboveTheReceivedMaximum)
{
    // A user line holds the SHA-1 of the password as hex, while the sign-in sends the password
    // itself. A message line gives serial, author, recipient and text. Serial 7 stands before 5 so
    // that file order and serial order differ, and its text has a double space and markup that
    // must arrive unchanged.
    const std::string text = "user 101 alice " + SHA1Hex("alice-pw") + " Alice Archer\n" + "user 102 bob " +
                             SHA1Hex("bob-pw") + " Bob Baker\n" +
                             "message 7 102 101 second  one, with <b>text</b>\n"
                             "message 5 102 101 first\n"
                             "message 9 101 102 for bob\n";
    keldserver::KeldServer server;
    keldserver::KeldDirectory directory = keldserver::KeldDirectory::fromText(text);
    directory.serve(server);
    ASSERT_EQ(directory.waitingMessages().size(), 3u);

    // The limit is exclusive: with -1 both of alice's messages come, with 5 only 7, with 7 none.
    // Message 9 is bob's and must never show up. Each row asks again on a new connection, so
    // delivery does not use a message up.
    const struct
    {
        int recvMax;
        std::vector<int> serials;
    } rows[] = {{-1, {5, 7}}, {5, {7}}, {7, {}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.recvMax);
        PlainClient alice(server.plainPort());
        alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
        ASSERT_TRUE(alice.nextOfType(MSGT_KELD_FORCE_PREF));
        TMessageKELD_CHAT_SYNC_REQ request;
        request.SNRecvMax = row.recvMax;
        alice.send(MSGT_KELD_CHAT_SYNC_REQ, request.Encode());
        // Reads the very next frame, so a chat sent ahead of the synchronisation reply would fail
        // the test.
        auto reply = alice.next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->FType, MSGT_KELD_CHAT_SYNC_REPLY);
        std::vector<int> got;
        std::vector<std::string> texts;
        // Collects until 300 ms pass without a frame, since the number of chats is what is being
        // tested.
        while (auto f = alice.next(300ms)) {
            if (f->FType != MSGT_KELD_CHAT)
                continue;
            TMessageKELD_CHAT chat(f->FBody);
            EXPECT_EQ(chat.DstID.get(), 101);
            EXPECT_EQ(chat.RealSrcID.get(), 102);
            EXPECT_EQ(chat.SrcUser.get(), "bob");
            EXPECT_FALSE(chat.TimeSend.get().empty());
            got.push_back(chat.SN.get());
            texts.push_back(chat.MsgUNI.get());
        }
        EXPECT_EQ(got, row.serials);
        // The last row brings no text, and back() on an empty vector is undefined. In the other
        // two rows serial 7 comes last.
        if (!texts.empty()) {
            EXPECT_EQ(texts.back(), "second  one, with <b>text</b>");
        }
    }

    PlainClient alice(server.plainPort());
    alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
    ASSERT_TRUE(alice.nextOfType(MSGT_KELD_FORCE_PREF));
    TMessageKELD_CHAT chat;
    chat.DstID = 102;
    chat.Tag = "new";
    chat.MsgUNI = "new";
    alice.send(MSGT_KELD_CHAT, chat.Encode());
    auto notice = alice.nextOfType(MSGT_KELD_CHAT_NOTIFY);
    ASSERT_TRUE(notice);
    // The highest serial in the file is 9, so the next is 10. Bob's message counts too, although
    // alice never receives it.
    EXPECT_EQ(TMessageKELD_CHAT_NOTIFY(notice->FBody).SN.get(), 10);
    // The directory is declared after the server and so is destroyed before it; stopping here ends
    // the server's work while the directory still exists.
    server.stop();
}

// A recipient's read notice reaches the chat's author, naming the reader, with the server's serial
// number: for a forwarded chat and for a waiting message of the file. A notice without the read
// flag, one from a user the chat was not sent to, and one for a tag the server never forwarded
// are dropped. A chat sent again after it was read gets a notice with the read flag.
TEST(KeldDirectoryFile, ARecipientsReadNoticeReachesTheAuthor)
{
    const std::string text = "user 101 alice " + SHA1Hex("alice-pw") + " Alice Archer\n" + "user 102 bob " +
                             SHA1Hex("bob-pw") + " Bob Baker\n" + "user 103 carol " + SHA1Hex("carol-pw") +
                             " Carol Cooper\n" + "message 4 102 101 waiting for alice\n";
    keldserver::KeldServer server;
    keldserver::KeldDirectory directory = keldserver::KeldDirectory::fromText(text);
    directory.serve(server);
    // Returns a pointer because a client holds an io_context, which can be neither copied nor
    // moved. The check is EXPECT_TRUE since a fatal assertion cannot be used in a function that
    // returns a value.
    auto signedIn = [&](const std::string& user) {
        auto client = std::make_unique<PlainClient>(server.plainPort());
        client->send(MSGT_KELD_AUTH_REQ, signInBody(user, user + "-pw"));
        EXPECT_TRUE(client->nextOfType(MSGT_KELD_FORCE_PREF));
        return client;
    };
    auto alice = signedIn("alice");
    auto bob = signedIn("bob");
    auto carol = signedIn("carol");

    TMessageKELD_CHAT chat;
    chat.DstID = 102;
    chat.Tag = "tag-read";
    chat.MsgUNI = "hello bob";
    alice->send(MSGT_KELD_CHAT, chat.Encode());
    auto sent = alice->nextOfType(MSGT_KELD_CHAT_NOTIFY);
    ASSERT_TRUE(sent);
    // The server's number for this chat, kept to compare with what the read notice carries later.
    const int sn = TMessageKELD_CHAT_NOTIFY(sent->FBody).SN.get();
    ASSERT_TRUE(bob->nextOfType(MSGT_KELD_CHAT));

    auto notice = [](int author, const std::string& tag, int sn, int flag, int dst) {
        TMessageKELD_CHAT_NOTIFY n;
        n.DbId = author;
        n.DstID = dst;
        n.Tag = tag;
        n.SN = sn;
        n.Flag = flag;
        return n.Encode();
    };
    // Dropped: not read, not the recipient (though it names bob), a tag never forwarded.
    bob->send(MSGT_KELD_CHAT_NOTIFY, notice(101, "tag-read", sn, 2, 102));
    // Carol claims to be bob in the DstID field. The server goes by who is signed in on the
    // connection, so the claim does not help her.
    carol->send(MSGT_KELD_CHAT_NOTIFY, notice(101, "tag-read", sn, 4, 102));
    bob->send(MSGT_KELD_CHAT_NOTIFY, notice(101, "tag-unknown", sn, 4, 102));
    // One wait covers all three notices: if any had been passed on, it would show here.
    EXPECT_FALSE(alice->nextOfType(MSGT_KELD_CHAT_NOTIFY, 500ms));

    // Author, tag, flag and sender are right, but the serial 999 and the recipient 777 are not.
    // The notice is still relayed, with the server's own values in their place: sn and 102, as
    // checked below.
    bob->send(MSGT_KELD_CHAT_NOTIFY, notice(101, "tag-read", 999, 4, 777));
    auto read = alice->nextOfType(MSGT_KELD_CHAT_NOTIFY);
    ASSERT_TRUE(read);
    TMessageKELD_CHAT_NOTIFY relayed(read->FBody);
    EXPECT_EQ(relayed.DbId.get(), 101);
    EXPECT_EQ(relayed.DstID.get(), 102);
    EXPECT_EQ(relayed.Tag.get(), "tag-read");
    EXPECT_EQ(relayed.SN.get(), sn);
    // The flags add up to 7. Bob sent only 4, so the other two bits are added by the server.
    EXPECT_EQ(relayed.Flag.get(), 1 | 2 | 4);
    EXPECT_FALSE(relayed.TimeRead.get().empty());
    // The reader gets no copy of the notice.
    EXPECT_FALSE(bob->nextOfType(MSGT_KELD_CHAT_NOTIFY, 300ms));

    // The same tag again, after the read: the chat counts as known, and its notice says at once
    // that it has been read.
    alice->send(MSGT_KELD_CHAT, chat.Encode());
    auto again = alice->nextOfType(MSGT_KELD_CHAT_NOTIFY);
    ASSERT_TRUE(again);
    EXPECT_EQ(TMessageKELD_CHAT_NOTIFY(again->FBody).Flag.get(), 1 | 2 | 4);

    // alice reads bob's waiting message: only its recipient may, under its own tag.
    carol->send(MSGT_KELD_CHAT_NOTIFY, notice(102, "waiting-4", 4, 4, 101));
    // A message from the file has no tag from a sender; it goes by "waiting-" and its serial, here
    // 4.
    alice->send(MSGT_KELD_CHAT_NOTIFY, notice(102, "waiting-4", 4, 4, 101));
    auto waitingRead = bob->nextOfType(MSGT_KELD_CHAT_NOTIFY);
    ASSERT_TRUE(waitingRead);
    EXPECT_EQ(TMessageKELD_CHAT_NOTIFY(waitingRead->FBody).DstID.get(), 101);
    EXPECT_EQ(TMessageKELD_CHAT_NOTIFY(waitingRead->FBody).SN.get(), 4);

    const auto reads = directory.readNotices();
    // Exactly two entries: the dropped notices, including carol's for the waiting message, left no
    // trace in the log.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].author, 101);
    EXPECT_EQ(reads[0].reader, 102);
    EXPECT_EQ(reads[0].tag, "tag-read");
    EXPECT_EQ(reads[1].reader, 101);
    EXPECT_EQ(reads[1].tag, "waiting-4");
    const auto signIns = directory.acceptedSignIns();
    // Sign-ins are logged in the order they were accepted: alice, bob, carol. Entry 1 is therefore
    // bob's, made by password.
    ASSERT_EQ(signIns.size(), 3u);
    EXPECT_EQ(signIns[1].dbId, 102);
    EXPECT_FALSE(signIns[1].byToken);
    server.stop();
}

// A storage line makes every accepted sign-in name the file storage service; without one the
// reply names none.
// A server may outlive the directory it serves (a test that declares the directory after the
// server, whose thread may still be answering when the directory goes): from then on the
// directory answers nothing and its state is not touched.
TEST(KeldDirectoryFile, AServerThatOutlivesItsDirectoryGetsNoMoreAnswersFromIt)
{
    const std::string text = "user 101 alice " + SHA1Hex("alice-pw") + " Alice Archer\n";
    keldserver::KeldServer server;
    {
        // The inner block ends the directory's life while the server keeps running; the client
        // inside it goes first, being declared later.
        keldserver::KeldDirectory directory = keldserver::KeldDirectory::fromText(text);
        directory.serve(server);
        PlainClient alice(server.plainPort());
        alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
        ASSERT_TRUE(alice.nextOfType(MSGT_KELD_AUTH_REPLY));
    }
    // The sign-in inside the block is already on record. Passing this count to waitFor makes it
    // look past that entry and wait for the new request.
    const std::size_t before = server.received().size();
    PlainClient alice(server.plainPort());
    alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
    ASSERT_TRUE(server.waitFor(MSGT_KELD_AUTH_REQ, 20s, before));
    // The stop lets the request's handling end first: whatever it sent is in the socket by then.
    server.stop();
    // Reads whatever is left in the socket until 200 ms pass without a frame. Other frames would
    // be allowed; a sign-in reply is not.
    while (auto f = alice.next(200ms))
        EXPECT_NE(f->FType, MSGT_KELD_AUTH_REPLY);
}

TEST(KeldDirectoryFile, AStorageLineIsNamedInEveryAcceptedSignIn)
{
    const std::string user = "user 101 alice " + SHA1Hex("alice-pw") + " Alice Archer\n";
    // The first row sets every field to something other than its default. The second has no
    // storage line and shows the defaults: empty address and secret, false, 128 and 4.
    const struct
    {
        std::string storage;
        std::string address;
        std::string secret;
        bool iis;
        int maxMB;
        int days;
    } rows[] = {{"storage https://127.0.0.1:4443/st s3cret 1 2048 9\n", "https://127.0.0.1:4443/st", "s3cret",
                 true, 2048, 9},
                {"", "", "", false, 128, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.storage);
        // A new server and directory for each row, so nothing from the row before can reach the
        // reply.
        keldserver::KeldServer server;
        keldserver::KeldDirectory directory = keldserver::KeldDirectory::fromText(user + row.storage);
        directory.serve(server);
        PlainClient alice(server.plainPort());
        alice.send(MSGT_KELD_AUTH_REQ, signInBody("alice", "alice-pw"));
        auto reply = alice.nextOfType(MSGT_KELD_AUTH_REPLY);
        ASSERT_TRUE(reply);
        TMessageKELD_AUTH_REPLY auth(reply->FBody);
        EXPECT_EQ(auth.Result.get(), 0);
        EXPECT_EQ(auth.WebStorage.get(), row.address);
        EXPECT_EQ(auth.StorTmpPass.get(), row.secret);
        EXPECT_EQ(auth.IISRun.get(), row.iis);
        EXPECT_EQ(auth.MaxFileSize.get(), row.maxMB);
        EXPECT_EQ(auth.AgentFileThreshold.get(), row.days);
        server.stop();
    }
}

// A token line fixes the user's token: accepted before any sign-in, and issued by every password
// sign-in; other users still get tokens of their own.
TEST(KeldDirectoryFile, ATokenLineIsAcceptedAndIssued)
{
    const std::string text = "user 101 alice " + SHA1Hex("alice-pw") + " Alice Archer\n" + "user 102 bob " +
                             SHA1Hex("bob-pw") + " Bob Baker\n" + "token 101 tok-fixed-alice\n";
    keldserver::KeldServer server;
    keldserver::KeldDirectory directory = keldserver::KeldDirectory::fromText(text);
    directory.serve(server);
    const auto signIn = [&](const std::string& aUser, const std::string& aPassword,
                            const std::string& aToken) {
        TMessageKELD_AUTH_REQ request;
        request.UserName = aUser;
        request.UserPwd = aPassword;
        request.UseToken = !aToken.empty();
        request.Token = aToken;
        PlainClient client(server.plainPort());
        client.send(MSGT_KELD_AUTH_REQ, request.Encode());
        auto reply = client.nextOfType(MSGT_KELD_AUTH_REPLY);
        return reply ? std::make_shared<TMessageKELD_AUTH_REPLY>(reply->FBody) : nullptr;
    };
    // The first request this server gets, so the token cannot come from an earlier sign-in; it is
    // good from the file alone.
    auto byToken = signIn("alice", "", "tok-fixed-alice");
    ASSERT_TRUE(byToken);
    EXPECT_EQ(byToken->Result.get(), 0);
    EXPECT_EQ(byToken->Token.get(), "tok-fixed-alice");
    auto byPassword = signIn("alice", "alice-pw", "");
    ASSERT_TRUE(byPassword);
    // Without a token line each password sign-in issues a new token; here it hands out the fixed
    // one again.
    EXPECT_EQ(byPassword->Token.get(), "tok-fixed-alice");
    EXPECT_EQ(directory.tokenOf(101), "tok-fixed-alice");
    // Another user's login with that token is refused.
    EXPECT_EQ(signIn("bob", "", "tok-fixed-alice")->Result.get(), 2);
    auto bob = signIn("bob", "bob-pw", "");
    ASSERT_TRUE(bob);
    EXPECT_NE(bob->Token.get(), "tok-fixed-alice");
    // A token line for a user id the text does not define makes the whole text fail to load.
    EXPECT_THROW(keldserver::KeldDirectory::fromText(text + "token 103 x\n"), std::runtime_error);
    server.stop();
}

// Chats are held for their recipient: one sent while the recipient was away follows the chat
// synchronisation reply when the request's SNRecvMax is below it. With a state file a later server
// goes on numbering above the last chat, still holds what it held and still knows a chat sent
// again; a state file that does not read is named.
TEST(KeldDirectoryFile, HeldChatsAndTheirNumberingOutliveTheServerOnItsStateFile)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the six
    // X characters.
    char folderName[] = "/tmp/keldserver-state-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    const std::string state = folder + "/state.txt";
    const std::string text = "user 101 alice " + SHA1Hex("alice-pw") + " Alice Archer\n" + "user 102 bob " +
                             SHA1Hex("bob-pw") + " Bob Baker\n" + "message 3 101 102 from the file\n";
    auto signedIn = [](keldserver::KeldServer& aServer, const std::string& aUser) {
        auto client = std::make_unique<PlainClient>(aServer.plainPort());
        client->send(MSGT_KELD_AUTH_REQ, signInBody(aUser, aUser + "-pw"));
        EXPECT_TRUE(client->nextOfType(MSGT_KELD_FORCE_PREF));
        return client;
    };
    // Gives the serial the server put on the chat, or -1 when no notice came, a value that none of
    // the checks expects.
    auto send = [](PlainClient& aFrom, const std::string& aTag) {
        TMessageKELD_CHAT chat;
        chat.DstID = 102;
        chat.Tag = aTag;
        chat.MsgUNI = "text of " + aTag;
        aFrom.send(MSGT_KELD_CHAT, chat.Encode());
        auto notice = aFrom.nextOfType(MSGT_KELD_CHAT_NOTIFY);
        return notice ? TMessageKELD_CHAT_NOTIFY(notice->FBody).SN.get() : -1;
    };
    // The chats a synchronisation above aRecvMax brings, as (serial, text).
    auto synchronised = [](PlainClient& aClient, int aRecvMax) {
        TMessageKELD_CHAT_SYNC_REQ request;
        request.SNRecvMax = aRecvMax;
        aClient.send(MSGT_KELD_CHAT_SYNC_REQ, request.Encode());
        std::vector<std::pair<int, std::string>> got;
        EXPECT_TRUE(aClient.nextOfType(MSGT_KELD_CHAT_SYNC_REPLY));
        while (auto f = aClient.next(300ms))
            if (f->FType == MSGT_KELD_CHAT) {
                TMessageKELD_CHAT chat(f->FBody);
                got.emplace_back(chat.SN.get(), chat.MsgUNI.get());
            }
        return got;
    };
    using Got = std::vector<std::pair<int, std::string>>;

    {
        keldserver::KeldServer server;
        auto directory = keldserver::KeldDirectory::fromText(text);
        // The state file is named before serving starts. On this first run it does not exist yet,
        // which is accepted.
        directory.keepStateIn(state);
        directory.serve(server);
        auto alice = signedIn(server, "alice");
        EXPECT_EQ(send(*alice, "first-run"), 4); // bob is away
        auto bob = signedIn(server, "bob");
        // Asking above 3 leaves out the file's own message 3 and brings only the chat sent while
        // bob was away.
        EXPECT_EQ(synchronised(*bob, 3), (Got{{4, "text of first-run"}}));
        server.stop();
    }
    {
        keldserver::KeldServer server;
        auto directory = keldserver::KeldDirectory::fromText(text);
        directory.keepStateIn(state);
        directory.serve(server);
        auto alice = signedIn(server, "alice");
        // The directory text still ends at serial 3, so without the state file this chat would be
        // numbered 4 again. The 5 shows that the numbering was read back.
        EXPECT_EQ(send(*alice, "second-run"), 5);
        // The tag is what identifies a repeated chat: "first-run" was numbered 4 by the server
        // before this one, and the same number comes back.
        EXPECT_EQ(send(*alice, "first-run"), 4); // sent again: known, not forwarded twice
        EXPECT_EQ(directory.repeatedChats(), 1u);
        auto bob = signedIn(server, "bob");
        // Serial 4 was taken by the first server and is still held, once only although it was sent
        // twice.
        EXPECT_EQ(synchronised(*bob, 3), (Got{{4, "text of first-run"}, {5, "text of second-run"}}));
        EXPECT_EQ(synchronised(*bob, 4), (Got{{5, "text of second-run"}}));
        EXPECT_EQ(synchronised(*bob, 5), Got{});
        server.stop();
    }
    {
        // The block closes the file, so its text is written out before it is read below.
        // Truncating removes the good state of the second run.
        std::ofstream broken(state, std::ios::trunc);
        broken << "next 6\nheld 102 x zz\n";
    }
    auto directory = keldserver::KeldDirectory::fromText(text);
    try {
        directory.keepStateIn(state);
        ADD_FAILURE() << "a broken state file was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(folder);
}

// Calls through the directory: the profile request is answered, a call request is accepted with a
// room and the invitee is invited, the caller's stop reaches the invitee, and an accepted
// invitation joins the caller; a call naming nobody known is answered unreachable.
TEST(KeldDirectoryFile, ProfilesAreAnsweredAndCallsAreRelayedStoppedAndJoined)
{
    const std::string text = "user 101 alice " + SHA1Hex("alice-pw") + " Alice Archer\n" + "user 102 bob " +
                             SHA1Hex("bob-pw") + " Bob Baker\n";
    keldserver::KeldServer server;
    auto directory = keldserver::KeldDirectory::fromText(text);
    directory.serve(server);
    auto signedIn = [&](const std::string& aUser) {
        auto client = std::make_unique<PlainClient>(server.plainPort());
        client->send(MSGT_KELD_AUTH_REQ, signInBody(aUser, aUser + "-pw"));
        EXPECT_TRUE(client->nextOfType(MSGT_KELD_FORCE_PREF));
        return client;
    };
    auto alice = signedIn("alice");
    auto bob = signedIn("bob");

    alice->send(MSGT_KELD_PROFILE_REQ, std::string());
    auto profiles = alice->nextOfType(MSGT_KELD_PROFILE_REPLY);
    ASSERT_TRUE(profiles);
    TMessageKELD_PROFILE_REPLY reply(profiles->FBody);
    EXPECT_EQ(reply.Profile_list.get(), (std::vector<std::string>{"standard"}));
    EXPECT_EQ(reply.Default_prof.get(), "standard");

    // Alice calls the given ids and gets the reply. When none comes the check fails and an empty
    // reply is returned, so the test can go on.
    auto call = [&](std::vector<int> aInvitees) {
        TMessageKELD_CALL_REQ request;
        request.InvList = aInvitees;
        request.Title = "standup";
        request.OnlyAudio = true;
        alice->send(MSGT_KELD_CALL_REQ, request.Encode());
        auto answer = alice->nextOfType(MSGT_KELD_CALL_REPLY);
        EXPECT_TRUE(answer);
        return answer ? TMessageKELD_CALL_REPLY(answer->FBody) : TMessageKELD_CALL_REPLY();
    };
    const auto first = call({102});
    EXPECT_EQ(first.Result.get(), 0);
    // The room name is built from the request id, so two calls never share a room as long as their
    // ids differ.
    EXPECT_EQ(first.Room.get(), "room-" + std::to_string(first.ReqId.get()));
    EXPECT_EQ(first.IsCallReqResp.get(), 1);
    auto invite = bob->nextOfType(MSGT_KELD_INVITE_REQ);
    ASSERT_TRUE(invite);
    TMessageKELD_INVITE_REQ invitation(invite->FBody);
    EXPECT_EQ(invitation.Invite.get().FromDbId.get(), 101);
    // The invitation has the same room and request id as the caller's reply; the id is what ties
    // the later stop and the answer to this call.
    EXPECT_EQ(invitation.Invite.get().Room.get(), first.Room.get());
    EXPECT_EQ(invitation.Invite.get().ReqId.get(), first.ReqId.get());
    EXPECT_TRUE(invitation.Invite.get().OnlyAudio.get());

    TMessageKELD_STOP_CALL stop;
    // The caller sends -1 instead of an id. The server works out which call is meant, and the stop
    // that reaches bob has the real id.
    stop.RequestID = -1;
    alice->send(MSGT_KELD_STOP_CALL, stop.Encode());
    auto stopped = bob->nextOfType(MSGT_KELD_STOP_CALL);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(TMessageKELD_STOP_CALL(stopped->FBody).RequestID.get(), first.ReqId.get());
    EXPECT_EQ(directory.stoppedCalls(), std::vector<int>{first.ReqId.get()});

    const auto second = call({102});
    // The second invitation has to arrive before bob answers it, as he can only accept a call he
    // was invited to.
    ASSERT_TRUE(bob->nextOfType(MSGT_KELD_INVITE_REQ));
    TMessageKELD_INVITE_REPLY accepted;
    accepted.ReqId = second.ReqId.get();
    accepted.Result = kiaAccepted;
    bob->send(MSGT_KELD_INVITE_REPLY, accepted.Encode());
    auto joined = alice->nextOfType(MSGT_KELD_CALL_JOIN);
    ASSERT_TRUE(joined);
    TMessageKELD_CALL_JOIN join(joined->FBody);
    // The caller is told to join the room she was given in the reply to her second call, not the
    // stopped one.
    EXPECT_EQ(join.CallJoin.get().JoinResult.get(), 0);
    EXPECT_EQ(join.CallJoin.get().Conference.get(), second.Room.get());

    // The only invitee is unknown, so the call is refused at once with a result of its own and no
    // wait for an answer.
    EXPECT_EQ(call({999}).Result.get(), cjrAllUnreachable);
    server.stop();
}

TEST(KeldDirectoryFile, LinesThatDoNotReadAreNamed)
{
    // Among the causes are missing fields, letters where a number belongs, a message without a
    // user line, the serial 0 and a message with no text. The last two have a good user line
    // first, so that only the message line can be at fault.
    const char* bad[] = {"user 1 alice",
                         "contact 1 2",
                         "member 1 2",
                         "user x alice H A B",
                         "storage https://a s 1 x",
                         "message 3 1 2 text",
                         "user 1 a H A B\nmessage 0 1 1 text",
                         "user 1 a H A B\nmessage 3 1 1"};
    for (const char* text : bad) {
        try {
            keldserver::KeldDirectory::fromText(text);
            // Reached only when the text was accepted; it names the text, and the loop goes on to
            // the others.
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("directory line "), std::string::npos) << text;
        }
    }
    // Comment lines and blank lines are skipped. The H in place of a password hash is accepted, so
    // loading does not check the form of that field.
    EXPECT_EQ(keldserver::KeldDirectory::fromText("# only a comment\n\nuser 1 a H A B\n").users().size(), 1u);
    // Each message line is good by itself; it is the serial 3 used twice that is refused.
    EXPECT_THROW(keldserver::KeldDirectory::fromText("user 1 a H A B\nmessage 3 1 1 a\nmessage 3 1 1 b\n"),
                 std::runtime_error);
}

} // namespace
