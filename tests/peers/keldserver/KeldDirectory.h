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
//
// Threading: the replies run on the server's peer thread; the directory's state is guarded by
// its own lock.
#include "KeldServer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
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

class KeldDirectory
{
public:
    // Throws std::runtime_error naming the line that does not read.
    static KeldDirectory fromFile(const std::string& path);
    static KeldDirectory fromText(const std::string& text);

    const std::map<int, DirectoryUser>& users() const { return users_; }

    // The token last issued to the user, empty before the first accepted sign-in.
    std::string tokenOf(int dbId) const;
    // Makes every token issued so far unknown (as a server restarted without them would).
    void forgetTokens();

    // Installs the directory's answers on the server; the directory must outlive it.
    void serve(KeldServer& server);

private:
    std::vector<Outgoing> signIn(KeldServer& server, const KeldMessage& message);
    std::vector<Outgoing> changeStatus(KeldServer& server, const KeldMessage& message);
    std::vector<Outgoing> chat(KeldServer& server, const KeldMessage& message);
    std::string contactList(int dbId);
    void relayPresence(KeldServer& server, int dbId, int status);

    std::map<int, DirectoryUser> users_;
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>(); // movable directory
    std::map<std::size_t, int> signedIn_;                                // session -> dbid
    std::map<int, int> status_;                                          // dbid -> presence
    int nextSn_ = 1;

    // Sign-in tokens.
    std::string issueToken(int dbId);
    std::map<std::string, int> tokens_; // token -> dbid
    std::map<int, std::string> lastToken_;
};

} // namespace keldserver
