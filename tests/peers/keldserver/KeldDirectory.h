#pragma once
// A fixed directory of users and their contacts, served by a KeldServer: sign-in against the
// directory (with the contact list pushed after an accepted reply), presence changes relayed
// to the users who have the sender as a contact, and chats forwarded to their recipient with a
// delivery notice to the sender. Used by the keldserver program and by tests that need a
// server with several accounts.
//
// Each accepted sign-in reply carries a token issued to the user; a later request may present it
// instead of the password (UseToken), and is then answered with that same token. A wrong
// password or an unknown token is refused with result 2.
//
// Fixture file, one entry a line, "#" starts a comment line:
//   user <dbid> <login> <sha1 hex of the password> <first name> <surname>
//   contact <dbid> <dbid of a contact>
//   storage <address> <signing secret> <iis 0|1> <max file size MB> <file age limit days>
//     (at most one; every accepted sign-in reply then names the file storage service)
//   token <dbid> <token>
//     (the token every password sign-in of the user is issued, accepted from the start: a
//     profile signed in against one server accepts its stored session on another from the
//     same file)
//   message <serial> <from dbid> <to dbid> <text to the end of the line>
//     (a chat message waiting for its recipient: sent right after the chat synchronisation reply
//     to a recipient whose request names a lower SNRecvMax, so a client that stored it once does
//     not get it again; serial numbers are unique and new chats are numbered above them)
//
// A directory search (MSGT_KELD_SEARCH_REQ) is answered with the users whose name and surname,
// joined by a blank, contain the request's text (ASCII letters compared without case), in id
// order, at most the request's limit of them; an answer without users when none match. Answers
// may be held back and released later, as a slow directory would send them.
//
// Contact-list changes (MSGT_KELD_SAVE_PREF_DIFF, AddSub 1 adds, anything else removes) are
// applied to the sender's contacts, and the list as it now stands is pushed back whole
// (MSGT_KELD_FORCE_PREF).
//
// A chat is forwarded once per sender and tag: one sent again (after a new sign-in) gets the
// first one's delivery notice. The notice says sent (1), and delivered (2) when the recipient
// was signed in.
//
// Every forwarded chat is also held for its recipient: a chat synchronisation request whose
// SNRecvMax is below its serial number gets it after the reply, as the waiting messages of the
// file (a recipient that was away, or whose connection was changing, receives it then).
//
// keepStateIn(FILE) makes the numbering, the held chats and what the directory knows of each chat
// (serial number, recipient, notice flags) outlive the process: read from FILE when it exists,
// written whole and renamed into place after every change. A later server on the same file goes
// on numbering above the last chat and still holds what it held.
//
// Calls: a profile request is answered with one conference profile ("standard", the default); a
// call request is answered accepted (or all unreachable without a known invitee) with a room
// "room-<request id>" of the server's numbering, and each invitee that is signed in is invited;
// the first invitation reply joins the caller (JoinResult 0 when accepted, 1 otherwise); the
// caller's stop of a call still ringing (RequestID -1: the newest) is passed on to the invitees.
//
// A recipient's chat notice with the read flag (4) is relayed to every session of the chat's
// author, naming the reader as DstID, when the recipient is the one the chat was sent to (a
// forwarded chat, or a waiting message of the file); any other notice is dropped. The read flag
// is then part of that chat's notice flags.
//
// Threading: the replies run on the server's peer thread; the directory's state is guarded by
// its own lock.
#include "KeldServer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace keldserver {

struct DirectoryUser
{
    int dbId = -1;
    std::string login;
    std::string passwordSha1; // upper-case hexadecimal
    std::string firstName;
    std::string surname;
    std::vector<int> contacts;
};

struct WaitingMessage
{
    int serial = -1;
    int from = -1;
    int to = -1;
    std::string text;
};

// The life of the answers a directory installs on its servers. A server may outlive the
// directory (a test that declares it after the server), and its thread may be in a reply when the
// directory goes: each answer holds the life shared while it runs, and the end takes it alone, so
// a reply under way finishes first and none runs after. Ends with its directory, or when one is
// assigned over it.
class ServingLife
{
public:
    ServingLife() = default;
    ServingLife(ServingLife&& other) noexcept : state_(std::exchange(other.state_, std::make_shared<State>())) {}
    ServingLife& operator=(ServingLife&& other) noexcept;
    ~ServingLife() { end(); }

    // Wraps an answer so that it runs only while this life lasts (an ended one answers nothing).
    std::function<std::vector<Outgoing>(const KeldMessage&)>
    guard(std::function<std::vector<Outgoing>(const KeldMessage&)> answer) const;

private:
    struct State
    {
        std::shared_mutex lock;
        bool alive = true;
    };
    void end();
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A directory search as the server received it.
struct DirectorySearch
{
    std::size_t session = 0;
    int dbId = -1; // the signed-in user of the session, -1 when none
    std::string text;
    int limit = -1;              // the request's limit, -1 when it asked for no limit
    std::int64_t receivedMs = 0; // system clock, milliseconds since the epoch
};

// A contact-list change as the server received and applied it.
struct PrefChange
{
    int dbId = -1;
    bool add = false;
    std::vector<int> ids;
};

class KeldDirectory
{
public:
    // Throws std::runtime_error naming the line that does not read.
    static KeldDirectory fromFile(const std::string& path);
    static KeldDirectory fromText(const std::string& text);

    const std::map<int, DirectoryUser>& users() const { return users_; }
    const std::vector<WaitingMessage>& waitingMessages() const { return waiting_; }

    // The token last issued to the user, empty before the first accepted sign-in.
    std::string tokenOf(int dbId) const;
    // Makes every token issued so far unknown (as a server restarted without them would).
    void forgetTokens();

    // The tags of the chats forwarded, in arrival order, each once: a chat whose tag its sender
    // already sent is answered with the first one's notice and not forwarded (repeatedChats
    // counts those).
    std::vector<std::string> acceptedChats() const;
    std::size_t repeatedChats() const;

    // The read notices accepted so far, in arrival order.
    struct ReadNotice
    {
        int author = -1;
        int reader = -1;
        std::string tag;
        int sn = -1;
    };
    std::vector<ReadNotice> readNotices() const;

    // The accepted sign-ins so far, in arrival order: the user and whether a token signed in.
    struct AcceptedSignIn
    {
        int dbId = -1;
        bool byToken = false;
    };
    std::vector<AcceptedSignIn> acceptedSignIns() const;

    // The request ids of the calls their callers stopped while they rang, in order.
    std::vector<int> stoppedCalls() const;

    // Reads the state kept in aPath (when the file exists) and keeps it there from now on. Throws
    // std::runtime_error when the file does not read. Call before serve().
    void keepStateIn(const std::string& aPath);

    // Installs the directory's answers on the server, which may outlive the directory (its
    // answers end with it). The directory must not be moved once it serves.
    void serve(KeldServer& server);

    // The user's presence as the server holds it when that user is signed in on another node:
    // kept for later contact lists and pushed to the signed-in users who have the user as a
    // contact (as a status change of the user's own would be).
    void setPresence(KeldServer& server, int dbId, int status);

    // The directory searches received so far, in arrival order.
    std::vector<DirectorySearch> searches() const;
    // While held, search answers are kept instead of sent; releasing sends the first aCount kept
    // to their sessions, in arrival order; releasing all of them (-1) also stops holding.
    void holdSearchAnswers(bool hold);
    void releaseSearchAnswers(KeldServer& server, int aCount = -1);
    std::size_t heldSearchAnswers() const;

    // The contact-list changes received so far, and the user's contacts as they now stand.
    std::vector<PrefChange> prefChanges() const;
    std::vector<int> contactsOf(int dbId) const;
    // The presence the server holds for the user (0 when it holds none), and the session the
    // user's newest sign-in session (none when the user never signed in).
    int presenceOf(int dbId) const;
    std::optional<std::size_t> sessionOf(int dbId) const;

private:
    std::vector<Outgoing> search(const KeldMessage& message);
    std::vector<Outgoing> savePrefDiff(const KeldMessage& message);
    std::vector<Outgoing> signIn(KeldServer& server, const KeldMessage& message);
    std::vector<Outgoing> changeStatus(KeldServer& server, const KeldMessage& message);
    std::vector<Outgoing> chat(KeldServer& server, const KeldMessage& message);
    std::vector<Outgoing> chatSync(const KeldMessage& message);
    std::vector<Outgoing> chatNotice(KeldServer& server, const KeldMessage& message);
    std::vector<Outgoing> callRequest(KeldServer& server, const KeldMessage& message);
    std::vector<Outgoing> inviteReply(KeldServer& server, const KeldMessage& message);
    std::vector<Outgoing> stopCall(KeldServer& server, const KeldMessage& message);
    std::string contactList(int dbId);
    void relayPresence(KeldServer& server, int dbId, int status);

    std::map<int, DirectoryUser> users_;
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>(); // movable directory
    std::map<std::size_t, int> signedIn_;                                // session -> dbid
    std::map<int, int> status_;                                          // dbid -> presence
    int nextSn_ = 1;
    std::map<std::pair<int, std::string>, int> chatSerials_; // (sender, tag) -> serial number
    std::map<std::pair<int, std::string>, int> chatFlags_;   // (sender, tag) -> notice flags
    std::map<std::pair<int, std::string>, int> chatRecipients_; // (sender, tag) -> recipient
    std::vector<ReadNotice> readNotices_;
    std::vector<AcceptedSignIn> acceptedSignIns_;
    std::vector<std::string> acceptedChats_;
    std::size_t repeatedChats_ = 0;
    std::vector<WaitingMessage> waiting_; // by serial number
    // Forwarded chats as they went out, by serial number: (recipient, serial number, body).
    struct HeldChat
    {
        int to = -1;
        int sn = -1;
        std::string body;
    };
    std::vector<HeldChat> held_;
    std::string statePath_;
    // Calls placed through the directory: who called whom, in which room.
    struct PlacedCall
    {
        int reqId = -1;
        int caller = -1;
        std::vector<int> invitees;
        std::string room;
        bool ended = false; // answered or stopped
    };
    std::vector<PlacedCall> calls_;
    int nextReqId_ = 1;
    std::vector<int> stoppedCalls_;
    void saveState() const; // under the lock
    std::vector<DirectorySearch> searches_;
    bool holdSearches_ = false;
    std::vector<std::pair<std::size_t, std::string>> heldSearches_; // (session, answer body)
    std::vector<PrefChange> prefChanges_;
    ServingLife serving_;

    // The file storage service the sign-in replies name; none while address is empty.
    struct Storage
    {
        std::string address;
        std::string secret;
        bool iisRun = false;
        int maxFileSizeMB = 0;
        int fileAgeDays = 0;
    };
    Storage storage_;

    // Sign-in tokens.
    std::string issueToken(int dbId);
    std::map<std::string, int> tokens_; // token -> dbid
    std::map<int, std::string> lastToken_;
    std::map<int, std::string> fixedToken_; // from token lines
};

} // namespace keldserver
