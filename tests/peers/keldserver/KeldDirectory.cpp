/*
 * Plays the server's directory for connected clients: it loads users, contacts, tokens and waiting
 * chats from a line-based text and answers the messages a KeldServer hands it. A session counts
 * for nothing in calls, chats, contact changes or status until signIn ties it to a user id; those
 * handlers look that tie up first and give up without it. An answer to the asking session is
 * returned, while news for other sessions is pushed. One mutex guards the shared tables, so the
 * helpers that take no lock run under their caller's. Chat serials, flags and undelivered chats
 * can also be kept in a state file across runs.
 */
#include "KeldDirectory.h"

#include "keldcodec/password_mechanism.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/CallRequests.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace keldserver {

namespace {

// Delivery flags of a chat notice.
constexpr int kNoticeSent = 1;
constexpr int kNoticeDelivered = 2;
constexpr int kNoticeRead = 4;

// The protocol's time form, "yyyy-MM-dd HH:mm:ss.zzz" in UTC, aSecondsAgo before now; to the
// millisecond, so that two chats of one second keep their order.
std::string utcText(int aSecondsAgo)
{
    const auto now = std::chrono::system_clock::now() - std::chrono::seconds(aSecondsAgo);
    const std::time_t when = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // gmtime_r fills this local struct, so calls on different threads do not share the static
    // buffer that gmtime would use.
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    char withMillis[40];
    // The milliseconds are padded to three digits, so 7 ms reads ".007" and the texts sort in the
    // order of their times.
    std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, static_cast<int>(millis));
    return withMillis;
}

// Only the letters A to Z change; every other byte, including those of UTF-8 letters, passes as it
// is. A search therefore ignores case for plain Latin letters but not for accented ones.
std::string lowerAscii(std::string aText)
{
    for (char& c : aText)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return aText;
}

} // namespace

// Reads the whole file first and leaves the parsing to fromText. A file that cannot be opened
// throws, whereas an empty one gives an empty directory.
KeldDirectory KeldDirectory::fromFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the directory file " + path);
    std::stringstream text;
    text << in.rdbuf();
    return fromText(text.str());
}

// Entries are handled in the order of their lines, so a user line must come before the contact,
// token and message lines that name its id. The first bad line throws, and no half-read directory
// is returned.
KeldDirectory KeldDirectory::fromText(const std::string& text)
{
    KeldDirectory d;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines are counted too, so the number in an error is the line's true
        // place in the text.
        ++number;
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#')
            continue;
        if (kind == "user") {
            DirectoryUser u;
            if (!(words >> u.dbId >> u.login >> u.passwordSha1 >> u.firstName >> u.surname))
                throw std::runtime_error("directory line " + std::to_string(number) +
                                         ": a user needs five values");
            // A later user line with the same id replaces the whole record, including the contacts
            // gathered for it so far.
            d.users_[u.dbId] = u;
        } else if (kind == "storage") {
            int iis = 0;
            if (!(words >> d.storage_.address >> d.storage_.secret >> iis >> d.storage_.maxFileSizeMB >>
                  d.storage_.fileAgeDays))
                throw std::runtime_error("directory line " + std::to_string(number) +
                                         ": a storage needs five values");
            // Read as a number: 0 means false and anything else true.
            d.storage_.iisRun = iis != 0;
        } else if (kind == "contact") {
            int owner = -1;
            int contact = -1;
            if (!(words >> owner >> contact) || !d.users_.count(owner) || !d.users_.count(contact))
                throw std::runtime_error("directory line " + std::to_string(number) +
                                         ": a contact needs two known user ids");
            // Contacts go one way: the owner sees the contact, and the other direction needs a
            // line of its own.
            d.users_[owner].contacts.push_back(contact);
        } else if (kind == "token") {
            int owner = -1;
            std::string token;
            if (!(words >> owner >> token) || !d.users_.count(owner))
                throw std::runtime_error("directory line " + std::to_string(number) +
                                         ": a token needs a known user id and a text");
            // Entered in both tables: tokens_ lets the token sign in at once, before any password
            // was used, and fixedToken_ makes issueToken hand out the same text each time.
            d.fixedToken_[owner] = token;
            d.tokens_[token] = owner;
        } else if (kind == "message") {
            WaitingMessage m;
            if (!(words >> m.serial >> m.from >> m.to) || m.serial < 1 || !d.users_.count(m.from) ||
                !d.users_.count(m.to))
                throw std::runtime_error("directory line " + std::to_string(number) +
                                         ": a message needs a serial number above 0 and two known user ids");
            // Skips the blanks after the recipient id and takes the rest of the line, so the text
            // may contain spaces. A line that ends after the ids leaves the text empty and is
            // refused below.
            std::getline(words >> std::ws, m.text);
            if (m.text.empty())
                throw std::runtime_error("directory line " + std::to_string(number) +
                                         ": a message needs a text");
            d.waiting_.push_back(m);
        } else {
            throw std::runtime_error("directory line " + std::to_string(number) + ": unknown entry");
        }
    }
    // Three things rest on this order: equal serials become neighbours for the check below, the
    // last entry holds the highest serial, and chatSync sends and dates the messages from oldest
    // to newest.
    std::sort(d.waiting_.begin(), d.waiting_.end(),
              [](const WaitingMessage& a, const WaitingMessage& b) { return a.serial < b.serial; });
    for (std::size_t i = 1; i < d.waiting_.size(); ++i)
        if (d.waiting_[i].serial == d.waiting_[i - 1].serial)
            throw std::runtime_error("directory: the message serial number " +
                                     std::to_string(d.waiting_[i].serial) + " is given twice");
    // New chats are numbered above all the waiting ones: with serials 3 and 7 loaded, the next
    // chat gets 8.
    if (!d.waiting_.empty())
        d.nextSn_ = d.waiting_.back().serial + 1;
    return d;
}

// Ends the handlers guarded by the present state before taking over the other's. The moved-from
// object receives a new State, so its pointer is never null and its own end() still works.
ServingLife& ServingLife::operator=(ServingLife&& other) noexcept
{
    if (this != &other) {
        end();
        state_ = std::exchange(other.state_, std::make_shared<State>());
    }
    return *this;
}

// The exclusive lock waits for each guarded handler still running, since those hold the lock
// shared. Once this returns, no handler of this state is running and none will start. A guarded
// handler must not call it, because it would wait for itself.
void ServingLife::end()
{
    std::unique_lock lock(state_->lock);
    state_->alive = false;
}

// Wraps a handler so that it does nothing once end() was called. The wrapper shares ownership of
// the State, so it can still check the flag after the ServingLife itself is gone.
std::function<std::vector<Outgoing>(const KeldMessage&)>
ServingLife::guard(std::function<std::vector<Outgoing>(const KeldMessage&)> answer) const
{
    return [state = state_, answer = std::move(answer)](const KeldMessage& m) -> std::vector<Outgoing> {
        // Held until the handler has returned, not just for the check; otherwise end() could
        // finish while the handler was still using the directory. Being shared, it lets several
        // handlers run side by side.
        std::shared_lock lock(state->lock);
        if (!state->alive)
            return {};
        return answer(m);
    };
}

// Registers a guarded handler for each message type answered here. The handlers keep this pointer
// and a reference to the server, so the directory must already be at its final address and the
// server must outlive the handlers' use.
void KeldDirectory::serve(KeldServer& server)
{
    server.onMessage(MSGT_KELD_AUTH_REQ,
                     serving_.guard([this, &server](const KeldMessage& m) { return signIn(server, m); }));
    server.onMessage(MSGT_KELD_CHANGE_ST_REQ,
                     serving_.guard([this, &server](const KeldMessage& m) { return changeStatus(server, m); }));
    server.onMessage(MSGT_KELD_CHAT,
                     serving_.guard([this, &server](const KeldMessage& m) { return chat(server, m); }));
    server.onMessage(MSGT_KELD_CHAT_NOTIFY,
                     serving_.guard([this, &server](const KeldMessage& m) { return chatNotice(server, m); }));
    server.onMessage(MSGT_KELD_CHAT_SYNC_REQ, serving_.guard([this](const KeldMessage& m) { return chatSync(m); }));
    server.onMessage(MSGT_KELD_SEARCH_REQ,
                     serving_.guard([this](const KeldMessage& m) { return search(m); }));
    server.onMessage(MSGT_KELD_SAVE_PREF_DIFF,
                     serving_.guard([this](const KeldMessage& m) { return savePrefDiff(m); }));
    server.onMessage(MSGT_KELD_PROFILE_REQ, serving_.guard([](const KeldMessage&) {
        // One conference profile, which is also the default.
        const std::string name = "standard";
        std::string hex;
        // The list carries the name as hex of its bytes, the default as plain text: "standard" is
        // sent as 7374616E64617264 in Profile_list and unchanged in Default_prof.
        for (unsigned char c : name) {
            static const char digits[] = "0123456789ABCDEF";
            hex.push_back(digits[c >> 4]);
            hex.push_back(digits[c & 15]);
        }
        return std::vector<Outgoing>{
            {MSGT_KELD_PROFILE_REPLY, "Profile_list=" + hex + "?Default_prof=" + name}};
    }));
    server.onMessage(MSGT_KELD_CALL_REQ, serving_.guard([this, &server](const KeldMessage& m) {
        return callRequest(server, m);
    }));
    server.onMessage(MSGT_KELD_INVITE_REPLY, serving_.guard([this, &server](const KeldMessage& m) {
        return inviteReply(server, m);
    }));
    server.onMessage(MSGT_KELD_STOP_CALL,
                     serving_.guard([this, &server](const KeldMessage& m) { return stopCall(server, m); }));
}

// Records a new call, pushes an invitation to each signed-in session of each invitee and tells the
// caller how it went. The invitees' answers arrive later through inviteReply, which finds the call
// by its ReqId.
std::vector<Outgoing> KeldDirectory::callRequest(KeldServer& server, const KeldMessage& message)
{
    TMessageKELD_CALL_REQ request;
    request.Decode(message.body);
    std::lock_guard lock(*mutex_);
    auto caller = signedIn_.find(message.session);
    if (caller == signedIn_.end())
        return {};
    PlacedCall call;
    call.reqId = nextReqId_++;
    call.caller = caller->second;
    call.room = "room-" + std::to_string(call.reqId);
    const DirectoryUser& from = users_[call.caller];
    for (int invitee : request.InvList.get()) {
        // Ids the directory does not know and the caller's own id are dropped without an error. If
        // nobody is left, the caller gets cjrAllUnreachable.
        if (!users_.count(invitee) || invitee == call.caller)
            continue;
        // Added whether or not the invitee is signed in, so a call to a known user who is away is
        // still reported as accepted although no session receives the invitation.
        call.invitees.push_back(invitee);
        msg_keld_agent_invite record;
        record.FromDbId = call.caller;
        record.FromName = from.login;
        record.FromNameUNI = from.firstName + " " + from.surname;
        record.Title = request.Title.get();
        record.Room = call.room;
        record.Len = 60;
        record.ReqId = call.reqId;
        record.OnlyAudio = request.OnlyAudio.get();
        const std::string invite = "Invite=" + keld_to_hex(record.Encode());
        for (const auto& [session, id] : signedIn_)
            if (id == invitee)
                server.pushToSession(session, MSGT_KELD_INVITE_REQ, invite);
    }
    calls_.push_back(call);
    TMessageKELD_CALL_REPLY reply;
    reply.Result = call.invitees.empty() ? cjrAllUnreachable : cjrAccepted;
    reply.ReqId = call.reqId;
    reply.Room = call.room;
    reply.IsCallReqResp = 1;
    return {{MSGT_KELD_CALL_REPLY, reply.Encode()}};
}

// Takes an invitee's answer to a call and passes the outcome to the caller's sessions. The
// answering session gets no reply of its own.
std::vector<Outgoing> KeldDirectory::inviteReply(KeldServer& server, const KeldMessage& message)
{
    TMessageKELD_INVITE_REPLY reply;
    reply.Decode(message.body);
    std::lock_guard lock(*mutex_);
    auto invitee = signedIn_.find(message.session);
    if (invitee == signedIn_.end())
        return {};
    for (PlacedCall& call : calls_) {
        // The answer counts only for the call it names, while that call is open, and only from a
        // user who was invited. A late second answer finds the call ended and changes nothing.
        if (call.reqId != reply.ReqId.get() || call.ended ||
            std::find(call.invitees.begin(), call.invitees.end(), invitee->second) == call.invitees.end())
            continue;
        // The first answer decides a call of this directory: it joins, or ends refused.
        call.ended = true;
        msg_keld_agent_call_join join;
        // 0 tells the caller that the invitee accepted; any other answer becomes 1.
        join.JoinResult = reply.Result.get() == kiaAccepted ? 0 : 1;
        join.ReqId = call.reqId;
        join.Conference = call.room;
        const std::string body = "CallJoin=" + keld_to_hex(join.Encode());
        for (const auto& [session, id] : signedIn_)
            if (id == call.caller)
                server.pushToSession(session, MSGT_KELD_CALL_JOIN, body);
    }
    return {};
}

// Ends one of the caller's own open calls and tells its invitees. A call that was already answered
// is marked ended, so it can no longer be stopped here.
std::vector<Outgoing> KeldDirectory::stopCall(KeldServer& server, const KeldMessage& message)
{
    TMessageKELD_STOP_CALL request(message.body);
    std::lock_guard lock(*mutex_);
    auto caller = signedIn_.find(message.session);
    if (caller == signedIn_.end())
        return {};
    // The client names its current call with -1: the caller's newest call still ringing.
    for (auto call = calls_.rbegin(); call != calls_.rend(); ++call) {
        if (call->caller != caller->second || call->ended)
            continue;
        // With calls 4 and 5 both open, -1 stops 5 because the walk starts at the newest, and a
        // second -1 stops 4. Any other number stops just the call with that id.
        if (request.RequestID.get() != -1 && request.RequestID.get() != call->reqId)
            continue;
        call->ended = true;
        TMessageKELD_STOP_CALL stop;
        stop.DbId = call->caller;
        stop.InvRes = cjrAccepted;
        stop.RequestID = call->reqId;
        const std::string body = stop.Encode();
        for (int invitee : call->invitees)
            for (const auto& [session, id] : signedIn_)
                if (id == invitee)
                    server.pushToSession(session, MSGT_KELD_STOP_CALL, body);
        // Recorded only when a call was really stopped; a request that matches none leaves no
        // trace.
        stoppedCalls_.push_back(call->reqId);
        break;
    }
    return {};
}

std::vector<int> KeldDirectory::stoppedCalls() const
{
    std::lock_guard lock(*mutex_);
    return stoppedCalls_;
}

// Finds users whose "first name surname" contains the wanted text, ignoring ASCII case, and
// records every request for searches(). It works without a sign-in too; the record then merely
// gets no user id from here.
std::vector<Outgoing> KeldDirectory::search(const KeldMessage& message)
{
    TMessageKELD_SEARCH_REQ request;
    request.Decode(message.body);
    DirectorySearch seen;
    seen.session = message.session;
    seen.text = request.NameUNI.get();
    // -1 stands for no limit. A limit of 0 that the client does set is kept, and yields a total
    // without any records.
    seen.limit = request.UseSearchLimit.get() ? request.SearchLimit.get() : -1;
    seen.receivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();

    std::lock_guard lock(*mutex_);
    if (auto user = signedIn_.find(message.session); user != signedIn_.end())
        seen.dbId = user->second;
    searches_.push_back(seen);
    const std::string wanted = lowerAscii(seen.text);
    std::vector<msg_keld_agent_pref> records;
    int total = 0;
    for (const auto& [id, user] : users_) {
        // The two names are joined by one blank, so a text can match across them. An empty text
        // matches every user.
        if (lowerAscii(user.firstName + " " + user.surname).find(wanted) == std::string::npos)
            continue;
        // Counted before the limit is applied, so the client learns how many there are in all:
        // with five matches and a limit of 2, the reply holds two records and a total of 5.
        ++total;
        if (seen.limit >= 0 && static_cast<int>(records.size()) >= seen.limit)
            continue;
        msg_keld_agent_pref r;
        r.DbId = id;
        r.User = user.login;
        r.NameUNI = user.firstName;
        r.SurnameUNI = user.surname;
        // Looked up with count first, so that a search does not add a status entry for a user who
        // has none; 0 is reported instead.
        r.Status = status_.count(id) ? status_[id] : 0;
        records.push_back(r);
    }
    TMessageKELD_SEARCH_REPLY reply;
    reply.PrefList = records;
    reply.SearchTotCount = total;
    if (holdSearches_) {
        // The finished reply is stored, so it shows the names and states as they were at the time
        // of the search, however late it is released.
        heldSearches_.emplace_back(message.session, reply.Encode());
        return {};
    }
    return {{MSGT_KELD_SEARCH_REPLY, reply.Encode()}};
}

// Adds users to or removes them from the sender's contacts and answers with the complete new list,
// not just with what changed.
std::vector<Outgoing> KeldDirectory::savePrefDiff(const KeldMessage& message)
{
    TMessageKELD_SAVE_PREF_DIFF request(message.body);
    std::lock_guard lock(*mutex_);
    auto user = signedIn_.find(message.session);
    if (user == signedIn_.end())
        return {};
    PrefChange change;
    change.dbId = user->second;
    // 1 adds; any other value removes.
    change.add = request.AddSub.get() == 1;
    change.ids = request.User_list.get();
    // Keeps the request as it came, including ids that turn out to have no effect below.
    prefChanges_.push_back(change);
    std::vector<int>& contacts = users_[user->second].contacts;
    for (int id : change.ids) {
        const auto found = std::find(contacts.begin(), contacts.end(), id);
        // An id is added only if it is known, not yet listed and not the user's own. If user 1 has
        // contacts 2 and 3 and adds 3, 4 and an unknown 9, the list becomes 2, 3, 4.
        if (change.add && found == contacts.end() && users_.count(id) && id != user->second)
            contacts.push_back(id);
        else if (!change.add && found != contacts.end())
            contacts.erase(found);
    }
    return {{MSGT_KELD_FORCE_PREF, contactList(user->second)}};
}

std::vector<DirectorySearch> KeldDirectory::searches() const
{
    std::lock_guard lock(*mutex_);
    return searches_;
}

// Switching this off affects later searches only; replies already held stay until
// releaseSearchAnswers sends them.
void KeldDirectory::holdSearchAnswers(bool hold)
{
    std::lock_guard lock(*mutex_);
    holdSearches_ = hold;
}

// Sends the oldest held replies, at most aCount of them. A negative count sends them all and also
// ends the holding, while zero or more leaves it on, so that later searches are held as well.
void KeldDirectory::releaseSearchAnswers(KeldServer& server, int aCount)
{
    std::vector<std::pair<std::size_t, std::string>> released;
    {
        std::lock_guard lock(*mutex_);
        // Capped at what is there: with three replies held, a count of 5 releases three and a
        // count of 1 only the oldest.
        const std::size_t count = aCount < 0
                                      ? heldSearches_.size()
                                      : std::min(heldSearches_.size(), static_cast<std::size_t>(aCount));
        released.assign(heldSearches_.begin(), heldSearches_.begin() + static_cast<std::ptrdiff_t>(count));
        heldSearches_.erase(heldSearches_.begin(),
                            heldSearches_.begin() + static_cast<std::ptrdiff_t>(count));
        if (aCount < 0)
            holdSearches_ = false;
    }
    // Sent from the local copy after the mutex is released, in the order in which the searches
    // came.
    for (const auto& [session, body] : released)
        server.pushToSession(session, MSGT_KELD_SEARCH_REPLY, body);
}

std::size_t KeldDirectory::heldSearchAnswers() const
{
    std::lock_guard lock(*mutex_);
    return heldSearches_.size();
}

std::vector<PrefChange> KeldDirectory::prefChanges() const
{
    std::lock_guard lock(*mutex_);
    return prefChanges_;
}

// Gives 0 for an unknown user as well as for one whose status was never set.
int KeldDirectory::presenceOf(int dbId) const
{
    std::lock_guard lock(*mutex_);
    auto it = status_.find(dbId);
    return it == status_.end() ? 0 : it->second;
}

// If the user is signed in on several sessions, the last one in the order of signedIn_ is
// returned; if on none, the result is empty.
std::optional<std::size_t> KeldDirectory::sessionOf(int dbId) const
{
    std::lock_guard lock(*mutex_);
    std::optional<std::size_t> found;
    for (const auto& [session, id] : signedIn_)
        if (id == dbId)
            found = session;
    return found;
}

std::vector<int> KeldDirectory::contactsOf(int dbId) const
{
    std::lock_guard lock(*mutex_);
    auto it = users_.find(dbId);
    return it == users_.end() ? std::vector<int>() : it->second.contacts;
}

// Sends a client the chats it lacks: first the reply itself, then the waiting messages from the
// directory text, then the chats held for it. A session that is not signed in gets only the reply.
std::vector<Outgoing> KeldDirectory::chatSync(const KeldMessage& message)
{
    // The delivery states of earlier runs are not kept: the reply lists none.
    TMessageKELD_CHAT_SYNC_REPLY reply{std::string()};
    std::vector<Outgoing> out{{MSGT_KELD_CHAT_SYNC_REPLY, reply.Encode()}};

    TMessageKELD_CHAT_SYNC_REQ request;
    request.Decode(message.body);
    std::lock_guard lock(*mutex_);
    auto recipient = signedIn_.find(message.session);
    if (recipient == signedIn_.end())
        return out;
    // Waiting messages are dated a second apart, the last one a minute ago: a thousand of them
    // span minutes, not hours, so a view that shows them at noon sees no day boundary among them.
    const int count = static_cast<int>(waiting_.size());
    for (int i = 0; i < count; ++i) {
        const WaitingMessage& w = waiting_[static_cast<std::size_t>(i)];
        // The client names the highest serial it has received. Waiting messages are never removed
        // from the list, so this comparison alone keeps them from being sent again.
        if (w.to != recipient->second || w.serial <= request.SNRecvMax.get())
            continue;
        const DirectoryUser& sender = users_[w.from];
        TMessageKELD_CHAT chat;
        chat.DbId = w.from;
        chat.RealSrcID = w.from;
        chat.DstID = w.to;
        chat.SrcUser = sender.login;
        chat.SrcNameUNI = sender.firstName + " " + sender.surname;
        chat.SN = w.serial;
        // chatNotice builds the same tag from the serial to recognise a read waiting message, so
        // the two places must change together.
        chat.Tag = "waiting-" + std::to_string(w.serial);
        chat.Kind = 0;
        chat.MsgUNI = w.text;
        chat.FromMe = false;
        // The age follows the place in the whole list, whoever the recipient is: of three messages
        // the first is dated 62 seconds ago, the second 61 and the last 60.
        chat.TimeSend = utcText(60 + (count - 1 - i));
        out.push_back({MSGT_KELD_CHAT, chat.Encode()});
    }
    // What the recipient's synchronisation shows it has is held no longer; the rest follows it.
    const int had = request.SNRecvMax.get();
    const std::size_t heldBefore = held_.size();
    // A held chat is dropped only once the client reports a serial at least as high. With chats 8
    // and 9 held and 8 reported, 8 is dropped and 9 is sent again.
    std::erase_if(held_, [&](const HeldChat& h) { return h.to == recipient->second && h.sn <= had; });
    if (held_.size() != heldBefore)
        saveState();
    for (const HeldChat& h : held_)
        if (h.to == recipient->second)
            out.push_back({MSGT_KELD_CHAT, h.body});
    return out;
}

namespace {

// Lets tags and bodies contain blanks and line breaks without breaking the state file, whose lines
// are split at white space.
std::string toHex(const std::string& aBytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(aBytes.size() * 2);
    // Taken as unsigned, since a negative char would give a negative index into digits.
    for (unsigned char c : aBytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Accepts just what toHex writes: an even number of lower-case digits. On false, aBytes may
// already hold the bytes read before the bad pair.
bool fromHex(const std::string& aText, std::string& aBytes)
{
    if (aText.size() % 2)
        return false;
    aBytes.clear();
    for (std::size_t i = 0; i < aText.size(); i += 2) {
        const std::string pair = aText.substr(i, 2);
        // Checked before std::stoi, which would otherwise throw on a bad pair or quietly stop at
        // its second character.
        if (pair.find_first_not_of("0123456789abcdef") != std::string::npos)
            return false;
        aBytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    }
    return true;
}

} // namespace

// The state file, one entry a line:
//   next <serial number the next chat gets>
//   chat <sender> <recipient> <serial> <notice flags> <tag in hex>
//   held <recipient> <serial> <body in hex>
void KeldDirectory::keepStateIn(const std::string& aPath)
{
    std::lock_guard lock(*mutex_);
    // Set before the file is tried, so that on a first run, with no file yet, the path is known
    // and the first saveState creates it.
    statePath_ = aPath;
    std::ifstream in(aPath);
    if (!in)
        return;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        // Always throws, so the code after a call to it can rely on the values having been read.
        const auto refuse = [&] {
            throw std::runtime_error("server state " + aPath + " line " + std::to_string(number) +
                                     " does not read");
        };
        if (kind == "next") {
            int next = 0;
            if (!(words >> next) || next < 1)
                refuse();
            // The higher number wins, so no serial of either source is given out again: if the
            // directory text leads to 8 and the state file says 5, the next chat gets 8.
            nextSn_ = std::max(nextSn_, next);
        } else if (kind == "chat") {
            int from = -1, to = -1, sn = -1, flags = 0;
            std::string tagHex, tag;
            if (!(words >> from >> to >> sn >> flags >> tagHex) || !fromHex(tagHex, tag))
                refuse();
            // The three chat tables share the key of sender and tag. Filling them here lets chat()
            // recognise a repeat, and chatNotice a read chat, from before a restart.
            const auto key = std::make_pair(from, tag);
            chatSerials_[key] = sn;
            chatRecipients_[key] = to;
            chatFlags_[key] = flags;
        } else if (kind == "held") {
            HeldChat h;
            std::string bodyHex;
            if (!(words >> h.to >> h.sn >> bodyHex) || !fromHex(bodyHex, h.body))
                refuse();
            // Appended without a check for duplicates, so reading the same file twice would hold
            // each chat twice.
            held_.push_back(std::move(h));
        } else if (!kind.empty()) {
            refuse();
        }
    }
}

// Writes the whole state anew each time. It takes no lock, so the caller must hold the mutex.
// Without a path from keepStateIn it does nothing, and the state lives in memory only.
void KeldDirectory::saveState() const
{
    if (statePath_.empty())
        return;
    // The new state goes to a side file that then replaces the old one by rename, so a write that
    // breaks off halfway leaves the previous state file as it was.
    const std::string partial = statePath_ + ".part";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "next " << nextSn_ << "\n";
        for (const auto& [key, sn] : chatSerials_) {
            // Searched with find because the method is const; operator[] could insert an entry.
            const auto to = chatRecipients_.find(key);
            const auto flags = chatFlags_.find(key);
            out << "chat " << key.first << ' ' << (to == chatRecipients_.end() ? -1 : to->second) << ' ' << sn
                << ' ' << (flags == chatFlags_.end() ? 0 : flags->second) << ' ' << toHex(key.second) << "\n";
        }
        for (const HeldChat& h : held_)
            out << "held " << h.to << ' ' << h.sn << ' ' << toHex(h.body) << "\n";
        // Flushed here so that a full disk shows before the rename. A file that could not be
        // opened is caught as well, since the stream is then already in a failed state. The
        // failure is only reported, and serving goes on.
        if (!out.flush()) {
            std::fprintf(stderr, "keldserver: cannot write the state file %s\n", statePath_.c_str());
            return;
        }
    }
    // The block above has closed the stream by now, so the side file is complete when it takes the
    // old one's place.
    if (std::rename(partial.c_str(), statePath_.c_str()) != 0)
        std::fprintf(stderr, "keldserver: cannot write the state file %s\n", statePath_.c_str());
}

// Builds the full contact list with each contact's present status, or 0 where none is set. The
// caller must hold the mutex. The list always goes out as one final chunk, numbered 1 of 1.
std::string KeldDirectory::contactList(int dbId)
{
    TMessageKELD_FORCE_PREF list;
    std::vector<msg_keld_agent_pref> records;
    for (int id : users_[dbId].contacts) {
        const DirectoryUser& c = users_[id];
        msg_keld_agent_pref r;
        r.DbId = c.dbId;
        r.User = c.login;
        r.NameUNI = c.firstName;
        r.SurnameUNI = c.surname;
        r.Status = status_.count(id) ? status_[id] : 0;
        records.push_back(r);
    }
    list.PrefList = records;
    list.Final = true;
    list.ChunkCnt = 1;
    list.ChunkTot = 1;
    return list.Encode();
}

// Accepts either a token or a password, ties the session to the user and marks that user present.
// The session gets the sign-in reply followed by its contact list, and users who have this one as
// a contact are told of the new status.
std::vector<Outgoing> KeldDirectory::signIn(KeldServer& server, const KeldMessage& message)
{
    TMessageKELD_AUTH_REQ request;
    request.Decode(message.body);
    const std::string login = request.UserName.get();
    const std::string password = request.UserPwd.get();
    std::lock_guard lock(*mutex_);
    int found = -1;
    std::string token;
    if (request.UseToken.get()) {
        auto it = tokens_.find(request.Token.get());
        // The token must belong to the login named in the request; another user's valid token is
        // refused.
        if (it != tokens_.end() && users_[it->second].login == login) {
            found = it->second;
            token = it->first;
        }
    } else {
        for (auto& [id, user] : users_) {
            // The password arrives as text and its SHA-1 in hex is compared with the one from the
            // user line.
            if (user.login == login && SHA1Hex(password) == user.passwordSha1) {
                found = id;
                // Only a password sign-in issues a token; a sign-in by token keeps the one it came
                // with.
                token = issueToken(id);
                break;
            }
        }
    }
    // A refusal leaves the session's entry in signedIn_ and the user's status untouched.
    if (found == -1)
        return {{MSGT_KELD_AUTH_REPLY, KeldServer::authReplyBody(2, -1, std::string())}};

    const DirectoryUser& user = users_[found];
    acceptedSignIns_.push_back({found, request.UseToken.get()});
    // From here on the other handlers know the session's user by this entry, not by ids in its
    // messages.
    signedIn_[message.session] = found;
    status_[found] = 1;
    TMessageKELD_AUTH_REPLY reply;
    reply.Result = 0;
    reply.DbId = found;
    reply.Cookie = "cookie-" + std::to_string(found);
    reply.NameUNI = user.firstName;
    reply.Surname = user.surname;
    reply.Version = "22082025";
    reply.Token = token;
    // Without a storage line the address is empty and the storage fields of the reply are left at
    // their defaults.
    if (!storage_.address.empty()) {
        reply.WebStorage = storage_.address;
        reply.StorTmpPass = storage_.secret;
        reply.IISRun = storage_.iisRun;
        reply.MaxFileSize = storage_.maxFileSizeMB;
        reply.AgentFileThreshold = storage_.fileAgeDays;
    }
    std::vector<Outgoing> out;
    out.push_back({MSGT_KELD_AUTH_REPLY, reply.Encode()});
    out.push_back({MSGT_KELD_FORCE_PREF, contactList(found)});
    relayPresence(server, found, 1);
    return out;
}

// Returns the token for a password sign-in and makes it valid in tokens_. Earlier tokens of the
// same user are not withdrawn. The caller must hold the mutex.
std::string KeldDirectory::issueToken(int dbId)
{
    // A user with a token line always gets that one, so a stored session outlives the server.
    if (auto fixed = fixedToken_.find(dbId); fixed != fixedToken_.end()) {
        // Entered again because forgetTokens may have cleared it; the fixed token works once more
        // after the next password sign-in.
        tokens_[fixed->second] = dbId;
        lastToken_[dbId] = fixed->second;
        return fixed->second;
    }
    // Unpredictable enough for a test server; a test compares tokens, never guesses them.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::ostringstream text;
    text << "tok-" << dbId << '-' << std::hex << generator() << generator();
    tokens_[text.str()] = dbId;
    lastToken_[dbId] = text.str();
    return text.str();
}

// Gives the tags in the order the chats were accepted. A repeated chat is not listed again but
// counted in repeatedChats().
std::vector<std::string> KeldDirectory::acceptedChats() const
{
    std::lock_guard lock(*mutex_);
    return acceptedChats_;
}

std::size_t KeldDirectory::repeatedChats() const
{
    std::lock_guard lock(*mutex_);
    return repeatedChats_;
}

std::vector<KeldDirectory::AcceptedSignIn> KeldDirectory::acceptedSignIns() const
{
    std::lock_guard lock(*mutex_);
    return acceptedSignIns_;
}

// Lists only the notices that chatNotice accepted, so one from a user who was not the chat's
// recipient does not appear.
std::vector<KeldDirectory::ReadNotice> KeldDirectory::readNotices() const
{
    std::lock_guard lock(*mutex_);
    return readNotices_;
}

// Handles a recipient's word that a chat was read: it checks that the chat was meant for this
// reader, records the notice and passes it to the author's signed-in sessions. Notices without the
// read flag are ignored.
std::vector<Outgoing> KeldDirectory::chatNotice(KeldServer& server, const KeldMessage& message)
{
    TMessageKELD_CHAT_NOTIFY notice(message.body);
    std::lock_guard lock(*mutex_);
    auto reader = signedIn_.find(message.session);
    if (reader == signedIn_.end() || !(notice.Flag.get() & kNoticeRead))
        return {};
    // The reader is the session's user whatever the notice names, and only the chat's recipient
    // may mark it read: the author and serial number are the server's own.
    const int author = notice.DbId.get();
    const std::string tag = notice.Tag.get();
    // Tags are told apart per author, so two users may use the same tag without their chats being
    // mixed up.
    const auto key = std::make_pair(author, tag);
    int sn = -1;
    int flags = kNoticeSent | kNoticeDelivered | kNoticeRead;
    if (auto to = chatRecipients_.find(key); to != chatRecipients_.end()) {
        if (to->second != reader->second)
            return {};
        sn = chatSerials_[key];
        // The read flag joins those already stored: a delivered chat goes from 3 to 7, and one
        // that was held for a later synchronisation from 1 to 5.
        flags = chatFlags_[key] |= kNoticeRead;
        saveState();
    } else {
        // Messages from the directory text never pass through chat() and so have no entry in its
        // tables. They are found by author, reader and the tag chatSync gave them.
        for (const WaitingMessage& w : waiting_)
            if (w.from == author && w.to == reader->second && "waiting-" + std::to_string(w.serial) == tag)
                sn = w.serial;
        if (sn == -1)
            return {};
    }
    readNotices_.push_back({author, reader->second, tag, sn});

    TMessageKELD_CHAT_NOTIFY relayed;
    relayed.DbId = author;
    relayed.DstID = reader->second;
    relayed.RealSrcID = reader->second;
    relayed.SrcUser = users_[reader->second].login;
    relayed.Tag = tag;
    relayed.SN = sn;
    relayed.Flag = flags;
    relayed.TimeRead = utcText(0);
    const std::string body = relayed.Encode();
    // An author who is not signed in gets no notice later on, but for a chat sent through chat()
    // the read flag stays in chatFlags_.
    for (const auto& [session, id] : signedIn_)
        if (id == author)
            server.pushToSession(session, MSGT_KELD_CHAT_NOTIFY, body);
    return {};
}

// Gives the token last issued by a password sign-in, even after forgetTokens, or an empty text if
// there was none.
std::string KeldDirectory::tokenOf(int dbId) const
{
    std::lock_guard lock(*mutex_);
    auto it = lastToken_.find(dbId);
    return it == lastToken_.end() ? std::string() : it->second;
}

// Makes every token invalid for new sign-ins, including those from token lines. Sessions already
// signed in stay so.
void KeldDirectory::forgetTokens()
{
    std::lock_guard lock(*mutex_);
    tokens_.clear();
}

// Tells the signed-in users who have dbId among their contacts; whom dbId itself lists does not
// matter. The user's own sessions are left out. The caller must hold the mutex.
void KeldDirectory::relayPresence(KeldServer& server, int dbId, int status)
{
    for (const auto& [session, id] : signedIn_) {
        const auto& contacts = users_[id].contacts;
        if (id == dbId || std::find(contacts.begin(), contacts.end(), dbId) == contacts.end())
            continue;
        TMessageKELD_PREF_REFRESH refresh;
        msg_keld_agent_pref_diff diff;
        diff.DbId = dbId;
        diff.Status = status;
        refresh.Pref_diff = std::vector<msg_keld_agent_pref_diff>{diff};
        refresh.Complete = true;
        server.pushToSession(session, MSGT_KELD_PREF_REFRESH, refresh.Encode());
    }
}

// Sets a user's status from outside, without any session of that user. An unknown id throws before
// anything is changed.
void KeldDirectory::setPresence(KeldServer& server, int dbId, int status)
{
    std::lock_guard lock(*mutex_);
    if (!users_.count(dbId))
        throw std::runtime_error("directory: no user " + std::to_string(dbId));
    status_[dbId] = status;
    relayPresence(server, dbId, status);
}

// Stores the new status and passes it on to those who list the user; the sender itself gets no
// reply.
std::vector<Outgoing> KeldDirectory::changeStatus(KeldServer& server, const KeldMessage& message)
{
    TMessageKELD_CHANGE_ST_REQ request;
    request.Decode(message.body);
    std::lock_guard lock(*mutex_);
    auto it = signedIn_.find(message.session);
    if (it == signedIn_.end())
        return {};
    status_[it->second] = request.Status.get();
    relayPresence(server, it->second, request.Status.get());
    return {};
}

// Takes a chat from a signed-in user, gives it a serial number and either pushes it to the
// recipient's sessions or holds it. The sender gets a notice with the serial and the delivery
// state.
std::vector<Outgoing> KeldDirectory::chat(KeldServer& server, const KeldMessage& message)
{
    TMessageKELD_CHAT chat(message.body);
    std::lock_guard lock(*mutex_);
    auto from = signedIn_.find(message.session);
    if (from == signedIn_.end())
        return {};
    // A chat whose tag the sender already sent (again after a new sign-in, its acknowledgement
    // lost with the old session) is not forwarded twice: it gets the first one's notice.
    const auto key = std::make_pair(from->second, chat.Tag.get());
    if (auto seen = chatSerials_.find(key); seen != chatSerials_.end()) {
        ++repeatedChats_;
        TMessageKELD_CHAT_NOTIFY notice;
        notice.DbId = from->second;
        notice.DstID = chat.DstID.get();
        notice.Tag = chat.Tag.get();
        notice.SN = seen->second;
        // The flags as they stand now, so a sender that missed the first notice also learns if the
        // chat has been read since.
        notice.Flag = chatFlags_[key];
        return {{MSGT_KELD_CHAT_NOTIFY, notice.Encode()}};
    }
    const int sn = nextSn_++;
    chatSerials_[key] = sn;
    chatRecipients_[key] = chat.DstID.get();
    acceptedChats_.push_back(chat.Tag.get());
    // The serial and the sender id are the server's own, whatever the client put there. They must
    // be set before the encoding below, whose result is both pushed and held.
    chat.SN = sn;
    chat.RealSrcID = from->second;
    chat.FromMe = false;
    // Stamped as the server takes it: a client dates and orders its chats by this time.
    const std::string sent = utcText(0);
    chat.TimeSend = sent;
    const std::string body = chat.Encode();
    bool delivered = false;
    for (const auto& [session, id] : signedIn_)
        if (id == chat.DstID.get()) {
            server.pushToSession(session, MSGT_KELD_CHAT, body);
            delivered = true;
        }
    // A chat no session of its recipient took is held for the recipient's next synchronisation;
    // one pushed to a signed-in session is that session's to resume (holding it too would hand it
    // over a second time when that session synchronises again).
    if (!delivered)
        held_.push_back({chat.DstID.get(), sn, body});
    // The sender's notice: at the server, and delivered when the recipient is signed in.
    const int flag = kNoticeSent | (delivered ? kNoticeDelivered : 0);
    // 3 when a session took the chat, 1 when it is held. Stored before saveState, so that the
    // serial, the recipient, the flags and a held body reach the file together.
    chatFlags_[key] = flag;
    saveState();
    TMessageKELD_CHAT_NOTIFY notice;
    notice.DbId = from->second;
    notice.DstID = chat.DstID.get();
    notice.Tag = chat.Tag.get();
    notice.SN = sn;
    notice.Flag = flag;
    // The client stores these times over its own (an empty one leaves the chat undated).
    notice.TimeSend = sent;
    // Delivery happens in this same call, so it carries the time of sending; for a held chat the
    // field is left unset.
    if (delivered)
        notice.TimeDeliv = sent;
    return {{MSGT_KELD_CHAT_NOTIFY, notice.Encode()}};
}

} // namespace keldserver
