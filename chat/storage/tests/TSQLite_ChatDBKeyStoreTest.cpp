// Opening the chat database through the key store: a new installation, reopening, the token
// alone, the older format converted with the key store's key, the change of credential, and every
// refusal of the key store as the caller sees it.
//
// Key-store rows made by hand through the reference use tokens (cost level 1); only the new
// installation pays for Argon2id at 256 MiB, for its password.
#include "storage/KeyStore.h"
#include "storage/TSQLite_ChatDB.h"

#include "chatdb_version_fixtures.h"
#include "keystore_test_support.h"
#include "storage_test_support.h"

#include "keldcodec/password_mechanism.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using keystore_test::reference;
using keystore_test::Request;
using storage_test::messageOf;
using storage_test::RawDb;
using storage_test::TempFolder;

const std::string kServer = "keld.example:5222";
const std::string kDbKey = "5a5b5c5d5e5f606162636465666768696a6b6c6d6e6f70717273747576777879";

// The older format's pass phrase comes from the password mechanism's built-in secrets; the
// developer's own secrets file is kept out of the way.
class LegacyKeyEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        unsetenv("TALVORO_KELD_SECRETS_FILE");
        setenv("XDG_CONFIG_HOME", (fs::temp_directory_path() / "chat-keystore-no-config").c_str(), 1);
        PasswordMechanism::Initialise();
    }
};
const auto* const gLegacyKeyEnvironment = testing::AddGlobalTestEnvironment(new LegacyKeyEnvironment);

std::string keyStoreOf(const TempFolder& aFolder)
{
    return aFolder.base() + "4_encrypt";
}

Request row(const TempFolder& aFolder, const std::string& aUser)
{
    return Request("write_row")
        .add("path", keyStoreOf(aFolder))
        .add("server", kServer)
        .add("username", aUser);
}

// The database key that the reference reads from the user's row with a token.
std::string keyOfRow(const TempFolder& aFolder, const std::string& aUser, const std::string& aToken)
{
    return reference(Request("read_row")
                         .add("path", keyStoreOf(aFolder))
                         .add("server", kServer)
                         .add("username", aUser)
                         .add("credential", aToken)
                         .add("kind", 1))
        .at("db_password");
}

TEST(OpenWithKeyStore, MissingFileWithoutWriteOpensNothingAndLeavesTheKeyStoreAlone)
{
    TempFolder folder;
    TSQLite_ChatDB db;
    EXPECT_EQ(db.openWithKeyStore(folder.base(), kServer, "alice", "pw", false, "", false, false), 0);
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(fs::exists(keyStoreOf(folder)));
    EXPECT_FALSE(fs::exists(folder.base() + "4"));
}

// The first sign-in with a password and a token: the record is made for the password and the
// token added, the working file is created under the record's key, and later opens with either
// credential find the same file.
TEST(OpenWithKeyStore, NewInstallationThenReopenWithTheTokenAloneAndChangeTheToken)
{
    TempFolder folder;
    {
        TSQLite_ChatDB db;
        ASSERT_EQ(
            db.openWithKeyStore(folder.base(), kServer, "alice", "pass word", false, "tok-1", true, true), 0);
        EXPECT_TRUE(db.isReady());
        EXPECT_EQ(db.dbVersion(), 15);
        db.ensure_Server("sys-1", "keld.example", "+01:00");
    }
    EXPECT_EQ(keyStoreGetDbPassword("42", *std::make_unique<std::string>()), 1) << "no secret stays unlocked";

    // The file is keyed with the key of the user's record, as an independent reading of it says.
    {
        RawDb raw(folder.base() + "4");
        raw.keyRaw(keyOfRow(folder, "alice", "tok-1"));
        EXPECT_EQ(raw.value("SELECT address FROM t_server WHERE system_id = 'sys-1'"), "keld.example");
    }

    TSQLite_ChatDB db;
    ASSERT_EQ(db.openWithKeyStore(folder.base(), kServer, "alice", "tok-1", true, "", false, true), 0);
    ASSERT_TRUE(db.isReady());
    ASSERT_NE(db.select_Server_bySystemID("sys-1"), nullptr) << "the data is still there";
    db.closeDB();

    // A new token replaces the old one; a refused change keeps the current credential.
    db.setCredential("tok-1", true);
    db.setNewCredential("tok-2", true);
    EXPECT_EQ(db.changeCredential(true), 0);
    db.setNewCredential("", true);
    EXPECT_EQ(db.changeCredential(true), 2);
    db.setNewCredential("tok-3", true);
    EXPECT_EQ(db.changeCredential(true), 0) << "the refused change must not have made the empty text current";

    EXPECT_EQ(db.openWithKeyStore(folder.base(), kServer, "alice", "tok-3", true, "", false, true), 0);
    db.closeDB();
    EXPECT_EQ(db.openWithKeyStore(folder.base(), kServer, "alice", "tok-1", true, "", false, true), 103)
        << "the first token no longer opens the record";
    EXPECT_FALSE(db.isOpen());
}

TEST(OpenWithKeyStore, OlderFormatFileIsConvertedWithTheKeyStoresKey)
{
    TempFolder folder;
    reference(row(folder, "olga").add("token", "tok-o").add("db_password", kDbKey));
    {
        // The older format: cipher_compatibility 3 under the pass phrase, a schema of version 14.
        ASSERT_FALSE(PasswordMechanism::legacyDatabaseKey().empty());
        RawDb legacy(folder.base());
        legacy.key(PasswordMechanism::legacyDatabaseKey(), 3);
        legacy.exec("BEGIN; " + version_fixtures::schemaOf(14) + "PRAGMA user_version = 1; COMMIT;");
    }

    TSQLite_ChatDB db;
    ASSERT_EQ(db.openWithKeyStore(folder.base(), kServer, "olga", "tok-o", true, "", false, true), 5);
    EXPECT_TRUE(db.isLegacy());
    ASSERT_EQ(db.tryUpdateVersion(), 0);
    ASSERT_TRUE(db.upgradeWithKeyStore());
    EXPECT_TRUE(db.isReady());
    EXPECT_FALSE(db.isLegacy());
    EXPECT_FALSE(fs::exists(folder.base()));
    db.closeDB();

    RawDb converted(folder.base() + "4");
    converted.keyRaw(kDbKey);
    EXPECT_EQ(converted.value("SELECT db_ver FROM t_db_info"), "15");
    EXPECT_EQ(converted.value("SELECT count(*) FROM t_msg"), "5");
    EXPECT_EQ(converted.value("SELECT count(*) FROM t_group_members"), "2");
}

TEST(OpenWithKeyStore, EachRefusalOfTheKeyStoreHasItsCodeAndOpensNothing)
{
    struct Case
    {
        const char* name;
        std::string user;
        std::string newCredential;
        bool newIsToken;
        std::string credential;
        bool credentialIsToken;
        bool workingFileExists;
        bool allowWrite;
        int expected;
    };
    const Case cases[] = {
        {"damaged slot", "dave", "tok-d", true, "", false, false, true, 101},
        {"no user name", "", "tok-a", true, "", false, false, true, 102},
        {"wrong token", "alice", "tok-x", true, "", false, false, true, 103},
        {"no row proves the previous password", "bob", "pw-b", false, "pw-old", false, false, true, 106},
        {"other rows, no previous credential", "carol", "pw-c", false, "", false, false, true, 107},
        {"token on a row of the older format", "erin", "tok-e", true, "", false, false, true, 108},
        {"token without a user", "gina", "tok-g", true, "", false, false, true, 109},
        // Rebuilt from frank's row without writing: accepted, but the fetch that follows finds no
        // row of alice's own and so no key.
        {"rebuilt, not written, no key", "alice", "tok-new", true, "tok-f", true, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        reference(row(folder, "alice").add("token", "tok-a").add("db_password", kDbKey));
        reference(row(folder, "dave")
                      .add("token", "tok-d")
                      .add("db_password", kDbKey)
                      .raw("override", "{\"te_key\": \"" + std::string(96, '0') + "\"}"));
        reference(row(folder, "erin")
                      .add("format", 0)
                      .add("password", "pw-e")
                      .add("password_level", 1)
                      .add("token", "tok-e")
                      .add("token_level", 0)
                      .add("token_verifier_level", 1)
                      .add("db_password", kDbKey));
        reference(row(folder, "frank").add("token", "tok-f").add("db_password", kDbKey));
        if (c.workingFileExists)
            version_fixtures::writeFixture(folder.base() + "4", "");

        TSQLite_ChatDB db;
        EXPECT_EQ(db.openWithKeyStore(folder.base(), kServer, c.user, c.newCredential, c.newIsToken,
                                      c.credential, c.credentialIsToken, c.allowWrite),
                  c.expected);
        EXPECT_FALSE(db.isOpen());
        EXPECT_EQ(fs::exists(folder.base() + "4"), c.workingFileExists);
    }
}

TEST(OpenWithKeyStore, ConversionWithoutAnOpenOlderFileIsRefused)
{
    TempFolder folder;
    reference(row(folder, "olga").add("token", "tok-o").add("db_password", kDbKey));
    TSQLite_ChatDB db;
    ASSERT_EQ(db.openWithKeyStore(folder.base(), kServer, "olga", "tok-o", true, "", false, true), 0);
    db.closeDB();
    EXPECT_FALSE(db.upgradeWithKeyStore()) << messageOf([&] { db.upgradeSQLiteVersion3to4(kDbKey); });
}

} // namespace
