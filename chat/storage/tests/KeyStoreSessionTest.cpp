// The key store's login and session: every result code, the rows it creates, converts and
// re-keys as read by the independent reference, and the state it leaves behind.
//
// Rows made by hand through the reference use the token cost level (1) wherever the case allows,
// so that only the cases about passwords pay for Argon2id at 256 MiB.
#include "keystore_test_support.h"

#include "storage/KeyStore.h"
#include "storage/KeyStoreCrypto.h"
#include "storage/KeyStoreSession.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

using namespace keystore_test;

namespace {

const std::string kServer = "keld.example:5222";
const std::string kDbPasswordA(64, 'a');
const std::string kDbPasswordF = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f";

// The database password the store hands out after a login, or the code it answers instead.
std::string dbPasswordOrCode()
{
    std::string out;
    const int code = keyStoreGetDbPassword("42", out);
    return code == 0 ? out : "code " + std::to_string(code);
}

// The reference's reading of a user's row, opened with one credential.
std::map<std::string, std::string> readRow(const std::string& aPath, const std::string& aUser,
                                           const std::string& aCredential, int aKind)
{
    return reference(Request("read_row")
                         .add("path", aPath)
                         .add("server", kServer)
                         .add("username", aUser)
                         .add("credential", aCredential)
                         .add("kind", aKind));
}

class KeyStoreLogin : public testing::Test
{
protected:
    void TearDown() override { keyStoreClear(); }

    // A file of hand-made rows, all at the token cost level:
    // alice: format 1, token slot only;
    // dave: format 1 whose token verifies but whose slot is damaged;
    // erin: format 0 that records token level 0 beside a token verifier;
    // frank: format 1, token slot only, another database password;
    // hank: a row format this program does not know (2).
    static void SetUpTestSuite()
    {
        gFixture = new TempFolder;
        const std::string path = gFixture->file("fixture.sqlite4_encrypt");
        auto row = [&](const std::string& aUser) {
            return Request("write_row").add("path", path).add("server", kServer).add("username", aUser);
        };
        reference(row("alice").add("token", "tok-a").add("db_password", kDbPasswordA));
        reference(row("dave")
                      .add("token", "tok-d")
                      .add("db_password", kDbPasswordA)
                      .raw("override", "{\"te_key\": \"" + std::string(96, '0') + "\"}"));
        reference(row("erin")
                      .add("format", 0)
                      .add("password", "pw-e")
                      .add("password_level", 1)
                      .add("token", "tok-e")
                      .add("token_level", 0)
                      .add("token_verifier_level", 1)
                      .add("db_password", kDbPasswordA));
        reference(row("frank").add("token", "tok-f").add("db_password", kDbPasswordF));
        reference(row("hank").add("token", "tok-h").add("row_ver", 2).add("db_password", kDbPasswordA));
    }
    static void TearDownTestSuite()
    {
        delete gFixture;
        gFixture = nullptr;
    }

    static std::string copyOfFixture(const TempFolder& aFolder)
    {
        const std::string path = aFolder.file("user.sqlite4_encrypt");
        fs::copy_file(gFixture->file("fixture.sqlite4_encrypt"), path);
        return path;
    }

    static TempFolder* gFixture;
    TempFolder FFolder;
};

TempFolder* KeyStoreLogin::gFixture = nullptr;

TEST_F(KeyStoreLogin, EachResultCode)
{
    struct Case
    {
        const char* name;
        bool initialise;
        bool emptyFile;
        std::string user;
        bool loginIsToken;
        std::string login;
        bool previousIsToken;
        std::string previous;
        std::string certificate;
        bool write;
        int expected;
        std::string dbPassword; // after the login: the password, or the code that answers instead
    };
    const Case cases[] = {
        {"unlocked by its token", true, false, "alice", true, "tok-a", false, "", "42", false, 0,
         kDbPasswordA},
        {"not initialised", false, false, "alice", true, "tok-a", false, "", "42", false, 1, "code 1"},
        {"empty login credential", true, false, "alice", true, "", false, "", "42", false, 2, "code 2"},
        {"wrong token, no previous", true, false, "alice", true, "tok-x", false, "", "42", false, 2,
         "code 2"},
        {"first user without a certificate", true, true, "alice", false, "pw", false, "", "", true, 4,
         "code 2"},
        {"first user with a token beside the password", true, true, "alice", false, "pw", true, "tok-1", "42",
         true, 0, "a new password"},
        {"no row proves the previous token", true, false, "bob", false, "pw-b", true, "tok-x", "42", true, 5,
         "code 2"},
        {"other rows, no previous", true, false, "carol", false, "pw-c", false, "", "42", true, 6, "code 2"},
        {"damaged slot", true, false, "dave", true, "tok-d", false, "", "42", true, 7, "code 2"},
        {"token re-keying an old row", true, false, "erin", true, "tok-e", false, "", "42", true, 8,
         "code 2"},
        {"rebuilt from frank's row, not written", true, false, "alice", true, "tok-new", true, "tok-f", "42",
         false, 9, "code 2"},
        {"unknown row format, left alone", true, false, "hank", true, "tok-h", false, "", "42", true, 7,
         "code 2"},
        {"a token never creates a user", true, false, "gina", true, "tok-g", false, "", "42", true, 10,
         "code 2"},
        // A new password proven by the token's slot, which opens under the token.
        {"password added by the previous token", true, false, "alice", false, "pw-new", true, "tok-a", "42",
         true, 0, kDbPasswordA},
        // The previous token's slot is damaged though its verifier holds: no new slot is made.
        {"password added by a damaged token slot", true, false, "dave", false, "pw-new", true, "tok-d", "42",
         true, 7, "code 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string file = c.emptyFile ? folder.file("new.sqlite4_encrypt") : copyOfFixture(folder);
        keyStoreClear();
        if (c.initialise)
            keyStoreInit(file.c_str());
        const int result = keyStoreLogin(kServer, c.user, c.loginIsToken, c.login, c.previousIsToken,
                                         c.previous, c.certificate, c.write);
        EXPECT_EQ(result, c.expected);
        const std::string after = dbPasswordOrCode();
        if (c.dbPassword == "a new password") {
            // The token alone opens the new row to the same database password.
            ASSERT_EQ(after.size(), 64u);
            keyStoreInit(file.c_str());
            EXPECT_EQ(keyStoreLogin(kServer, c.user, true, c.previous, false, "", c.certificate, false), 0);
            EXPECT_TRUE(dbPasswordOrCode() == after);
            EXPECT_EQ(readRow(file, c.user, c.previous, 1).at("verifies"), "true");
            continue;
        }
        EXPECT_TRUE(after == c.dbPassword) << (after.rfind("code", 0) == 0 ? after : "a password");
    }
}

TEST_F(KeyStoreLogin, FailedLoginAfterASuccessfulOneLeavesNothingUnlocked)
{
    const std::string path = copyOfFixture(FFolder);
    keyStoreInit(path.c_str());
    ASSERT_EQ(keyStoreLogin(kServer, "alice", true, "tok-a", false, "", "42", false), 0);
    EXPECT_TRUE(dbPasswordOrCode() == kDbPasswordA);
    std::string out;
    EXPECT_EQ(keyStoreGetDbPassword("", out), 3);

    EXPECT_EQ(keyStoreLogin(kServer, "alice", true, "tok-wrong", false, "", "42", false), 2);
    EXPECT_EQ(dbPasswordOrCode(), "code 2");
    keyStoreClear();
    EXPECT_EQ(dbPasswordOrCode(), "code 1");
}

TEST_F(KeyStoreLogin, TokenAdoptsTheSecretsOfTheRowItsPreviousTokenOpens)
{
    // alice's own row is replaced by one around frank's database password, for the new token.
    const std::string path = copyOfFixture(FFolder);
    keyStoreInit(path.c_str());
    ASSERT_EQ(keyStoreLogin(kServer, "alice", true, "tok-new", true, "tok-f", "42", true), 0);
    EXPECT_TRUE(dbPasswordOrCode() == kDbPasswordF);
    keyStoreClear();

    const auto alice = readRow(path, "alice", "tok-new", 1);
    const auto frank = readRow(path, "frank", "tok-f", 1);
    EXPECT_EQ(alice.at("verifies"), "true");
    EXPECT_TRUE(alice.at("db_password") == kDbPasswordF);
    EXPECT_EQ(alice.at("certificate"), "42");
    EXPECT_EQ(alice.at("key_pair_matches"), "true");
    EXPECT_NE(alice.at("salt"), frank.at("salt"));
    EXPECT_NE(alice.at("public_key"), frank.at("public_key"));
    EXPECT_EQ(alice.at("check_length"), "0") << "a row made for a token has no password";
}

TEST(KeyStoreSessionOps, AccountMissingIsRefusedWithoutTouchingTheFile)
{
    TempFolder folder;
    const std::string path = folder.file("user.sqlite4_encrypt");
    KeyStoreSession session(path);
    EXPECT_EQ(session.lastResult(), 1);
    std::string key = "stale";
    session.getDbKey(key, {"pw", 0}, {});
    EXPECT_EQ(key, "");
    session.setAccount("alice", "");
    EXPECT_FALSE(session.unlock({"pw", 0}, {}));
    session.setAccount("", kServer);
    EXPECT_FALSE(session.check({"pw", 0}, {}));
    EXPECT_FALSE(session.unlockWithPassword({"pw", 0}));
    EXPECT_EQ(session.lastResult(), 1);
    EXPECT_FALSE(fs::exists(path));
}

// The whole life of a first user who signs in with a password and then adds a token; the
// expensive case of this file (about ten Argon2id runs at 256 MiB between us and the reference).
TEST(KeyStoreSessionOps, PasswordAndAddedTokenEachUnlockTheSameKeyAndEverySessionEndsCleared)
{
    TempFolder folder;
    const std::string path = folder.file("user.sqlite4_encrypt");
    const KeyStoreCredential password{"correct horse", 0};
    const KeyStoreCredential token{"device-token-1", 1};

    KeyStoreSession session(path);
    session.setAccount("alice", kServer);
    ASSERT_TRUE(session.unlockWithPassword(password));
    EXPECT_EQ(dbPasswordOrCode(), "code 1") << "the session leaves the store cleared";

    const auto created = readRow(path, "alice", password.secret, 0);
    EXPECT_EQ(created.at("verifies"), "true");
    EXPECT_EQ(created.at("row_ver"), "1");
    EXPECT_EQ(created.at("password_level"), "3");
    EXPECT_EQ(created.at("token_level"), "1");
    EXPECT_EQ(created.at("certificate"), "42");
    EXPECT_EQ(created.at("key_pair_matches"), "true");
    EXPECT_EQ(created.at("check_length"), "128") << "the verifier is stored with its NUL padding";
    EXPECT_EQ(created.at("tcheck_length"), "0");

    std::string byPassword;
    session.getDbKey(byPassword, password, {});
    EXPECT_EQ(session.lastResult(), 0);
    EXPECT_TRUE(byPassword == created.at("db_password"));
    EXPECT_EQ(dbPasswordOrCode(), "code 1");

    ASSERT_TRUE(session.unlock(token, password));
    EXPECT_EQ(dbPasswordOrCode(), "code 1");

    std::string byToken;
    session.getDbKey(byToken, token, {});
    EXPECT_EQ(session.lastResult(), 0);
    EXPECT_TRUE(byToken == byPassword);
    session.getDbKey(byPassword, password, {});
    EXPECT_TRUE(byPassword == byToken) << "the password slot stays";

    const auto viaToken = readRow(path, "alice", token.secret, 1);
    EXPECT_EQ(viaToken.at("verifies"), "true");
    EXPECT_TRUE(viaToken.at("db_password") == byToken);

    std::string wrong = "stale";
    session.getDbKey(wrong, {"incorrect horse", 0}, {});
    EXPECT_EQ(session.lastResult(), 2);
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(dbPasswordOrCode(), "code 1");
}

// A first row made from a preparation worked out beforehand is the row a login alone makes once
// its verifier is written: its slot opens under the password, its verifier verifies it; a
// preparation for another password or account is not taken (and not kept for a later row either),
// and the row it would have been is made whole at once.
TEST(KeyStoreSessionOps, FirstRowTakesOnlyThePreparationOfItsOwnPasswordAndAccount)
{
    struct Case
    {
        const char* name;
        std::string preparedServer;
        std::string preparedUser;
        std::string preparedPassword;
    };
    const Case cases[] = {
        {"its own", kServer, "alice", "correct horse"},
        {"another password", kServer, "alice", "incorrect horse"},
        {"another user", kServer, "bob", "correct horse"},
        {"another server", "other.example:5222", "alice", "correct horse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("user.sqlite4_encrypt");
        keyStorePrepareFirstRecord(c.preparedServer, c.preparedUser, c.preparedPassword);
        KeyStoreSession session(path);
        session.setAccount("alice", kServer);
        ASSERT_TRUE(session.unlockWithPassword({"correct horse", 0}));
        const bool taken = std::string(c.name) == "its own";
        EXPECT_EQ(readRow(path, "alice", "correct horse", 0).at("verifies"), taken ? "false" : "true");
        EXPECT_EQ(keyStoreCompletePreparedRecord(), taken);

        const auto created = readRow(path, "alice", "correct horse", 0);
        EXPECT_EQ(created.at("verifies"), "true");
        EXPECT_EQ(created.at("password_level"), "3");
        EXPECT_EQ(created.at("key_pair_matches"), "true");
        std::string key;
        session.getDbKey(key, {"correct horse", 0}, {});
        EXPECT_EQ(session.lastResult(), 0);
        EXPECT_TRUE(key == created.at("db_password"));
        session.getDbKey(key, {"incorrect horse", 0}, {});
        EXPECT_EQ(session.lastResult(), 2);
    }
    // Dropping a preparation under way leaves nothing for the next row to take.
    keyStorePrepareFirstRecord(kServer, "carol", "pw-c");
    keyStoreDropPreparedRecord();
    TempFolder folder;
    const std::string path = folder.file("user.sqlite4_encrypt");
    KeyStoreSession session(path);
    session.setAccount("carol", kServer);
    ASSERT_TRUE(session.unlockWithPassword({"pw-c", 0}));
    EXPECT_EQ(readRow(path, "carol", "pw-c", 0).at("verifies"), "true");
}

// alice's first row, made from a preparation of her password (written without its verifier).
struct PreparedFirstRow
{
    PreparedFirstRow() { keyStorePrepareFirstRecord(kServer, "alice", "correct horse"); }
    TempFolder folder;
    const std::string path = folder.file("user.sqlite4_encrypt");
    KeyStoreSession session{path};
};

// A first row made from a preparation is written before its password's verifier, which follows on
// a thread of its own and is written into the row when it is ready; a second completion finds
// nothing to write. The row opens under the password and the token all along.
TEST(KeyStoreSessionOps, PreparedFirstRowGetsItsVerifierOnceItIsMade)
{
    PreparedFirstRow first;
    const std::string& path = first.path;
    KeyStoreSession& session = first.session;
    session.setAccount("alice", kServer);
    ASSERT_TRUE(session.unlockWithPassword({"correct horse", 0}));
    ASSERT_TRUE(session.unlock({"tok-a", 1}, {"correct horse", 0}));
    // The stored sign-in's road (a password login would add the verifier itself).
    std::string key;
    session.getDbKey(key, {"tok-a", 1}, {});
    const std::string dbPassword = key;
    ASSERT_EQ(dbPassword.size(), 64u);
    EXPECT_EQ(readRow(path, "alice", "tok-a", 1).at("check_length"), "0");

    std::promise<void> made;
    ASSERT_TRUE(keyStoreStartPreparedVerifier([&made] { made.set_value(); }));
    EXPECT_FALSE(keyStoreStartPreparedVerifier()) << "one verifier at a time";
    made.get_future().wait();
    EXPECT_TRUE(keyStoreCompletePreparedRecord());
    EXPECT_FALSE(keyStoreCompletePreparedRecord());

    const auto row = readRow(path, "alice", "correct horse", 0);
    EXPECT_EQ(row.at("verifies"), "true");
    EXPECT_EQ(row.at("db_password"), dbPassword);
    EXPECT_EQ(readRow(path, "alice", "tok-a", 1).at("verifies"), "true");
    session.getDbKey(key, {"correct horse", 0}, {});
    EXPECT_EQ(key, dbPassword);
}

// The program stops between the row's writing and its verifier's (the verifier is dropped
// unwritten): the row still opens under the password and the token and refuses another password;
// the next password login, even one that may not write, adds the verifier, and the database
// password never changes.
TEST(KeyStoreSessionOps, PreparedFirstRowLeftWithoutItsVerifierOpensAndIsMadeWholeByThePassword)
{
    PreparedFirstRow first;
    const std::string& path = first.path;
    KeyStoreSession& session = first.session;
    session.setAccount("alice", kServer);
    ASSERT_TRUE(session.unlockWithPassword({"correct horse", 0}));
    ASSERT_TRUE(session.unlock({"tok-a", 1}, {"correct horse", 0}));
    keyStoreDropPreparedRecord();
    EXPECT_FALSE(keyStoreCompletePreparedRecord());
    const auto left = readRow(path, "alice", "tok-a", 1);
    EXPECT_EQ(left.at("check_length"), "0");
    const std::string dbPassword = left.at("db_password");

    std::string key;
    session.getDbKey(key, {"tok-a", 1}, {});
    EXPECT_EQ(session.lastResult(), 0);
    EXPECT_EQ(key, dbPassword);
    session.getDbKey(key, {"incorrect horse", 0}, {});
    EXPECT_EQ(session.lastResult(), 2);
    EXPECT_EQ(readRow(path, "alice", "correct horse", 0).at("verifies"), "false");

    session.getDbKey(key, {"correct horse", 0}, {});
    EXPECT_EQ(session.lastResult(), 0);
    EXPECT_EQ(key, dbPassword);
    const auto whole = readRow(path, "alice", "correct horse", 0);
    EXPECT_EQ(whole.at("verifies"), "true");
    EXPECT_EQ(whole.at("db_password"), dbPassword);
    EXPECT_EQ(readRow(path, "alice", "tok-a", 1).at("verifies"), "true");
}

// A verifier made for a row that has since been re-keyed to another password is not written over
// the new password's verifier.
TEST(KeyStoreSessionOps, PreparedVerifierIsNotWrittenOverAPasswordChangedSince)
{
    PreparedFirstRow first;
    const std::string& path = first.path;
    KeyStoreSession& session = first.session;
    session.setAccount("alice", kServer);
    ASSERT_TRUE(session.unlockWithPassword({"correct horse", 0}));
    ASSERT_TRUE(session.unlock({"battery staple", 0}, {"correct horse", 0}));
    EXPECT_FALSE(keyStoreCompletePreparedRecord());
    EXPECT_EQ(readRow(path, "alice", "battery staple", 0).at("verifies"), "true");
    std::string key;
    session.getDbKey(key, {"correct horse", 0}, {});
    EXPECT_EQ(session.lastResult(), 2);
}

// A row of the older format made by hand at the token cost level: a password login converts it
// and writes it although write is false; the database password stays.
TEST(KeyStoreSessionOps, HandMadeOlderRowIsConvertedByItsPassword)
{
    TempFolder folder;
    const std::string path = folder.file("user.sqlite4_encrypt");
    reference(Request("write_row")
                  .add("path", path)
                  .add("server", kServer)
                  .add("username", "olga")
                  .add("format", 0)
                  .add("password", "old-pw")
                  .add("password_level", 1)
                  .add("salt_words", 2)
                  .add("certificate", "a certificate")
                  .add("db_password", kDbPasswordF));

    KeyStoreSession session(path);
    session.setAccount("olga", kServer);
    std::string key;
    session.getDbKey(key, {"old-pw", 0}, {});
    EXPECT_EQ(session.lastResult(), 0);
    EXPECT_TRUE(key == kDbPasswordF);

    const auto converted = readRow(path, "olga", "old-pw", 0);
    EXPECT_EQ(converted.at("row_ver"), "1");
    EXPECT_EQ(converted.at("password_level"), "3") << "re-keyed at the password level";
    EXPECT_EQ(converted.at("verifies"), "true");
    EXPECT_TRUE(converted.at("db_password") == kDbPasswordF);
    EXPECT_EQ(converted.at("certificate"), "a certificate");
    EXPECT_EQ(converted.at("key_pair_matches"), "true");
}

// Adding a token to a row of the older format whose password level is not the standard one: the
// password slot must be sealed at the level the converted row records, or the password no longer
// opens it.
TEST(KeyStoreSessionOps, TokenAddedToAnOlderRowKeepsThePasswordWorking)
{
    TempFolder folder;
    const std::string path = folder.file("user.sqlite4_encrypt");
    reference(Request("write_row")
                  .add("path", path)
                  .add("server", kServer)
                  .add("username", "olga")
                  .add("format", 0)
                  .add("password", "old-pw")
                  .add("password_level", 1)
                  .add("token_level", 1)
                  .add("db_password", kDbPasswordF));

    KeyStoreSession session(path);
    session.setAccount("olga", kServer);
    ASSERT_TRUE(session.unlock({"tok-o", 1}, {"old-pw", 0}));

    std::string byToken;
    session.getDbKey(byToken, {"tok-o", 1}, {});
    EXPECT_TRUE(byToken == kDbPasswordF);
    std::string byPassword;
    session.getDbKey(byPassword, {"old-pw", 0}, {});
    EXPECT_EQ(session.lastResult(), 0);
    EXPECT_TRUE(byPassword == kDbPasswordF);

    const auto viaPassword = readRow(path, "olga", "old-pw", 0);
    EXPECT_EQ(viaPassword.at("row_ver"), "1");
    EXPECT_EQ(viaPassword.at("password_level"), "3");
    EXPECT_TRUE(viaPassword.at("db_password") == kDbPasswordF);
}

} // namespace
