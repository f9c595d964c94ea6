#pragma once
// The user's encrypted chat database: one SQLCipher connection to the chat file, the prepared
// statement of every row operation, and the credentials with which the key store is asked for
// the file's key.
//
// Threading: no lock of its own. The one instance belongs to the database worker, which makes
// every call on its own thread and holds its mutex around each one; the connection is never
// used by two threads at once.
//
// Failures are reported by throwing TSQLite_Exception. The row operations live in further
// source files (one per group of rows); they share the pattern of the helpers below: ready
// check, statement prepared once into its slot, parameters bound by name, step until done,
// reset and clear the bindings, and the same reset and clear when anything fails on the way.
#include "storage/TSQLite_Exception.h"
#include "storage/TSQLite_Record.h"

#include "base/TObjectList.h"
#include "base/TStringList.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct WipedText;
class TKELDAgentPref;
class TKELDAgentPrefPool;

class TSQLite_ChatDB
{
public:
    TSQLite_ChatDB() = default;
    TSQLite_ChatDB(const TSQLite_ChatDB&) = delete;
    TSQLite_ChatDB& operator=(const TSQLite_ChatDB&) = delete;
    // Closes the database; a failure of the close is swallowed and the connection released.
    ~TSQLite_ChatDB();

    // --- Lifecycle ---------------------------------------------------------------------------

    // Opens path + "4" with the raw key (64 hexadecimal digits), or the older-format file at
    // path when only that one exists. 0: open and ready; 2: the engine has no cipher (closed
    // again); 3: open, schema older than version 15; 4 and 5: the same as 0 and 3 for the
    // older-format file, which upgradeSQLiteVersion3to4 then converts.
    // A failure after the file was opened raises and leaves the connection open (not ready):
    // the caller closes it with closeDB before opening again; until then another open raises
    // "already open".
    int openDatabase(const std::string& aPath, const std::string& aKey);
    // The open sequences of the older (version 3) and the working (version 4) format.
    int openDB();
    int openDB_V4(const std::string& aKey);
    // Exports the open older-format file into path + "4" under the key, deletes the older file
    // and opens the new one.
    bool upgradeSQLiteVersion3to4(const std::string& aKey);
    // Optimizes a ready database, finalizes every statement and closes; nothing when closed.
    void closeDB();
    // The schema version stored in t_db_info, -1 when the table has no row.
    int select_DbVerInfo();

    // The open call is retried while the engine answers "busy": a wait after every busy answer,
    // at most aAttempts attempts in all (11, 10 s apart, unless set otherwise).
    void setOpenRetry(int aAttempts, std::chrono::milliseconds aWait)
    {
        open_attempts = aAttempts;
        open_busy_wait = aWait;
    }

    bool isOpen() const { return is_open; }
    bool isReady() const { return is_ready; }
    bool isLegacy() const { return is_legacy; }
    int dbVersion() const { return db_ver; }
    const std::string& databaseName() const { return db_name; }

    // --- Small queries ------------------------------------------------------------------------

    // The current UTC time minus aDays days, "YYYY-MM-DD HH:MM:SS.SSS"; a negative count gives a
    // time that many days ahead.
    std::string getTargetDate(int aDays);
    // Column 0 of the first row of a one-off statement.
    int queryInt(const std::string& aSql, const std::string& aContext);
    std::string queryStr(const std::string& aSql, const std::string& aContext);
    // Runs one or more statements that return nothing.
    void execSQL(const std::string& aSql, const std::string& aContext);
    // Raises for any engine result but OK, row and done. The statement does not change the text.
    void checkResult(int aResult, const std::string& aContext);
    void checkResult(int aResult, sqlite3_stmt* aStatement, const std::string& aContext);

    // --- Schema --------------------------------------------------------------------------------

    void create_t_db_info();
    void create_t_server();
    void create_t_account();
    void create_t_contacts();
    void create_t_group_members();
    void create_t_msg();
    void create_t_msg_fts5();
    void create_t_calls();
    void create_trig_msg_insert_contact_touch();
    void create_tables_all();
    // create_tables_all in one transaction, rolled back when any step fails.
    void create_tables_in_transaction();
    // Group memberships derived from the messages of group chats whose sender is a contact.
    void fill_group_members_from_messages();

    // --- Account and server rows --------------------------------------------------------------

    void insert_Account(int aServerId, std::shared_ptr<TKELDAgentPref> aAccount);
    std::shared_ptr<TSQLite_Server> insert_Server(std::shared_ptr<TSQLite_Server> aServer);
    std::shared_ptr<TSQLite_Server> select_Server_bySystemID(const std::string& aSystemId);
    std::shared_ptr<TSQLite_Server> ensure_Server(const std::string& aSystemId, const std::string& aAddress,
                                                  const std::string& aTimeZone);

    // --- Opening with the key store, migrations -----------------------------------------------

    // Asks the key store for the key of the user's file under the credentials and opens the
    // right file. 0: open and ready (or no working file and writing not allowed: nothing opened);
    // 1: no cipher, or a key-store answer without a mapping; 2: the key store gave no key;
    // 3: open, run tryUpdateVersion; 4: the older file is open, run upgradeWithKeyStore;
    // 5: both; 101 to 109: the key store refused (nothing opened).
    int openWithKeyStore(const std::string& aBasePath, const std::string& aServer,
                         const std::string& aUsername, const std::string& aNewCredential, bool aNewIsToken,
                         const std::string& aCredential, bool aCredentialIsToken, bool aAllowWrite);
    void setNewCredential(const std::string& aCredential, bool aIsToken);
    void setCredential(const std::string& aCredential, bool aIsToken);
    // Re-seals the user's key-store record under the new credential and returns the key store's
    // code; the new credential becomes the current one only when the key store accepted it (0 or 9).
    int changeCredential(bool aWrite);
    // updateVersion: 0 when it completed, 1 when it raised TSQLite_Exception.
    int tryUpdateVersion();
    // Converts the open older-format file with the key store's key; false on any refusal or failure.
    bool upgradeWithKeyStore();
    // The two conversations with the key store: its code, and the key (empty when refused).
    int unlockKeyStore(bool aNewRecordCase, bool aWrite);
    std::string fetchDbKey();
    // Both in one login where one login can do it (every case but a first record for a password
    // and a token): the key store's code, and the key after a login of 0.
    int unlockKeyStoreForKey(bool aNewRecordCase, bool aWrite, WipedText& aKey);
    // Raises an open file's schema step by step to the current version, then marks it ready.
    void updateVersion();

    // --- Call log, contacts and chat list, messages, synchronisation ---------------------------
    // Every operation takes the server id (the t_server row) and the owner id (the signed-in
    // account's id on that server) first; lists come back as new owning lists, never null.

    // Call log (TSQLite_ChatDB_Calls.cpp). A record without a calling party (src_id -1) is not
    // stored. A call is written over the row of its req_id; a req_id of -1 is always inserted,
    // so the table's key keeps the first such call of an owner and ignores the later ones.
    void insert_Call(int aServerId, int aOwnerId, std::shared_ptr<TSQLite_Call> aCall);
    // The owner's calls, latest time_start first.
    std::shared_ptr<TObjectList<TObject*>> select_Calls(int aServerId, int aOwnerId);

    // Contacts and the chat list (TSQLite_ChatDB_Contacts.cpp).
    // Stores the pool in one transaction: a known contact is rewritten and no longer
    // eliminated, a new one inserted (a new group already touched, so that it is in the chat
    // list). Any failure rolls back the whole pool.
    void insert_Contacts(int aServerId, int aOwnerId, std::shared_ptr<TKELDAgentPrefPool> aPool);
    std::shared_ptr<TSQLite_Contact> select_Contact(int aServerId, int aOwnerId, int aDbId);
    // Persons that are not eliminated, in no particular order.
    std::shared_ptr<TObjectList<TObject*>> select_Contacts(int aServerId, int aOwnerId);
    // Touched contacts of that archived state with their last visible message (the one stored
    // last) and their count of unread received messages; latest touch first, then larger db_id.
    std::shared_ptr<TObjectList<TObject*>> select_Chats(int aServerId, int aOwnerId, int aArchived);
    // Rewrites the state columns (activity, touch, mute, pref_pf, archived, eliminated) of every
    // listed contact in one transaction; a contact without a row changes nothing.
    void update_Contacts_Flags(int aServerId, int aOwnerId, std::shared_ptr<TObjectList<TObject*>> aContacts);
    void update_Msg_Draft(int aServerId, int aOwnerId, int aDbId, const std::string& aDraft);

    // Message writes (TSQLite_ChatDB_MessageWrites.cpp).
    // True when a new row was stored. A stored tag is completed by the server's copy (sn, read
    // time, flags, file name) only while its sn is 0; otherwise it is left as it is.
    bool insert_Msg(std::shared_ptr<TSQLite_Msg> aMsg);
    // insert_Msg for each message in one transaction: all or none. A failure rolls the group
    // back before it goes on. Gives, per message, whether it stored a new row.
    std::vector<bool> insert_Msgs(const std::vector<std::shared_ptr<TSQLite_Msg>>& aMsgs);
    void update_Msg_ChatMsg(int aServerId, int aOwnerId, const std::string& aTag, const std::string& aMsg);
    void update_Msg_File(int aServerId, int aOwnerId, const std::string& aTag, const std::string& aMsg,
                         const std::string& aFileName, const std::string& aFileUid,
                         const std::string& aFileSize, const std::string& aFileThumb,
                         const std::string& aFileUpDate, const std::string& aFileDownDate);
    void update_Msg_Geopos(int aServerId, int aOwnerId, const std::string& aTag, const std::string& aMsg,
                           const std::string& aLat, const std::string& aLong, const std::string& aElev,
                           const std::string& aPosLink, const std::string& aThumb);
    void update_Msg_Vcard(int aServerId, int aOwnerId, const std::string& aTag, const std::string& aMsg,
                          const std::string& aVcardBody);
    // Marks every attachment message (kinds 1 to 4) with that file uid downloaded.
    void update_Msg_PutFileDown(int aServerId, int aOwnerId, const std::string& aFileUid,
                                const std::string& aFileDownDate);
    // Empties the text of every attachment message of the owner.
    void clean_MediaMsgs(int aServerId, int aOwnerId);

    // Delivery and visibility state (TSQLite_ChatDB_MessageState.cpp). Flag words written here
    // keep the row's local bits (downloaded, 0x20000000, file-local) and take every other bit
    // from the caller.
    void update_Msg_Status(int aServerId, int aOwnerId, int aSn, const std::string& aTag, int aFlag,
                           const std::string& aTimeSend, const std::string& aTimeDeliv,
                           const std::string& aTimeRead);
    // With the owner as source: the owner's delivered messages up to aSn; otherwise the
    // received messages up to aSn.
    void update_Msg_StatusRead(int aServerId, int aOwnerId, int aPeerId, int aSrcId, int aSn,
                               const std::string& aTimeRead);
    void update_Msg_SupportFields(int aServerId, int aOwnerId, const std::string& aTag, int aKind, int aFlag,
                                  int aOpt);
    // Hides the listed messages and blanks their contents, all or none.
    void update_Msgs_Invisible(int aServerId, int aOwnerId, std::shared_ptr<TStringList> aTags);
    void update_AllInvisible(int aServerId, int aOwnerId, int aPeerId);

    // Message reads and search (TSQLite_ChatDB_MessageReads.cpp), one chat each.
    // Hidden messages too.
    std::shared_ptr<TSQLite_Msg> select_Msg_FromSN(int aServerId, int aOwnerId, int aPeerId, int aSn);
    // A page of visible messages, newest first.
    std::shared_ptr<TObjectList<TObject*>> select_Msg_LastNMsgs(int aServerId, int aOwnerId, int aPeerId,
                                                                int aNumMsg, int aOffset);
    // Visible messages from aSn on, newest first, then up to aMoreNumOnTop acknowledged ones just
    // before it.
    std::shared_ptr<TObjectList<TObject*>> select_Msg_FromSNtoLast(int aServerId, int aOwnerId, int aPeerId,
                                                                   int aSn, int aMoreNumOnTop);
    // A bounded window around aSn, newest first: up to aNewer visible messages from aSn on (it
    // included), then up to aOlder acknowledged ones just before it. What a jump and the pages of a
    // window away from the newest messages read, whatever the chat's size.
    std::shared_ptr<TObjectList<TObject*>> select_Msg_AroundSN(int aServerId, int aOwnerId, int aPeerId,
                                                               int aSn, int aNewer, int aOlder);
    // sn and time_send of every visible message, oldest first.
    std::shared_ptr<TObjectList<TObject*>> select_Msg_Date(int aServerId, int aOwnerId, int aPeerId);
    // Visible text messages (kinds 0 and 4) whose text or file name matches, oldest first. Each
    // keyword is searched as text, its last word as a prefix; null for no keywords.
    std::shared_ptr<TObjectList<TObject*>> select_Msg_SearchWithPeer(int aServerId, int aOwnerId, int aPeerId,
                                                                     std::shared_ptr<TStringList> aKeywords);
    // The full-text query that select_Msg_SearchWithPeer runs for the keywords: every word
    // quoted, the keywords joined into one phrase, the last word a prefix. Empty when the
    // keywords hold no word.
    static std::string searchExpression(const TStringList& aKeywords);

    // Synchronisation queries (TSQLite_ChatDB_Sync.cpp), over all chats of the owner.
    int select_Msg_SentMaxSn(int aServerId, int aOwnerId);
    int select_Msg_RecvMaxSn(int aServerId, int aOwnerId);
    // Tags of the owner's visible unacknowledged messages sent within the last aDays days.
    std::shared_ptr<TStringList> select_Msg_Tag(int aServerId, int aOwnerId, int aDays);
    // sn and msg_flag of visible acknowledged messages of the last aDays days that are unread or
    // undownloaded attachments.
    std::shared_ptr<TObjectList<TObject*>> select_Msg_UnreadSNFlags(int aServerId, int aOwnerId, int aDays);
    // The owner's messages to send again, oldest first.
    std::shared_ptr<TObjectList<TObject*>> select_Msg_UnsentMsg(int aServerId, int aOwnerId, int aDays);

private:
    // Runs aBody between BEGIN and COMMIT (contexts "TSQLite_ChatDB::" + operation + ", Begin
    // transaction -> " and ", Commit transaction -> "). On any failure it rolls back while the
    // transaction it began is open, runs aTidy and lets the failure go on; a failure of the
    // rollback or of aTidy takes the place of the first one.
    void runInTransaction(const std::string& aOperation, const std::function<void()>& aBody,
                          const std::function<void()>& aTidy,
                          const char* aRollbackLabel = "Rollback transaction");
    // The tag-keyed message updates: the texts bound in order, then the ids and the tag.
    struct TextParameter
    {
        const char* name;
        const std::string& value;
    };
    void runTagUpdate(sqlite3_stmt*& aSlot, const std::string& aOperation, const std::string& aSql,
                      std::initializer_list<TextParameter> aTexts, int aServerId, int aOwnerId,
                      const std::string& aTag);

private:
    // --- Helpers of the row operations ---------------------------------------------------------
    // Contexts are "TSQLite_ChatDB::" + operation + " " + engine call + tail, the tail being
    // " -> " unless an operation names its statement there (" UPDATE -> ").

    // "the database "<db_name>" is not ready" / "... is not open" (schema creation) /
    // "The database "<db_name>" is not open" (conversion, version, migration steps).
    void requireReady() const;
    void requireOpenForCreate() const;
    void requireOpen() const;
    [[noreturn]] void raiseResult(int aResult, const std::string& aContext);
    static std::string contextOf(const std::string& aOperation, const char* aCall,
                                 const char* aTail = " -> ");
    // Prepares the whole text into the slot unless the slot already holds a statement; a failed
    // preparation leaves the slot empty.
    void prepareSlot(sqlite3_stmt*& aSlot, const std::string& aSql, const std::string& aOperation,
                     const char* aTail = " -> ");
    // Texts are bound without a copy: the string must outlive the statement's run.
    void bindInt(sqlite3_stmt* aStatement, const char* aName, int aValue, const std::string& aOperation,
                 const char* aTail = " -> ");
    void bindInt64(sqlite3_stmt* aStatement, const char* aName, std::int64_t aValue,
                   const std::string& aOperation, const char* aTail = " -> ");
    void bindText(sqlite3_stmt* aStatement, const char* aName, const std::string& aValue,
                  const std::string& aOperation, const char* aTail = " -> ");
    // True for a row, false when done; raises for anything else.
    bool stepStatement(sqlite3_stmt* aStatement, const std::string& aOperation, const char* aTail = " -> ");
    // Reset and clear the bindings after a run, both results checked.
    void resetStatement(sqlite3_stmt* aStatement, const std::string& aOperation, const char* aTail = " -> ");
    // The same after a failure: both calls run before either result is checked, so the
    // bindings are cleared even when the reset repeats the failed step's error.
    void recoverStatement(sqlite3_stmt* aStatement, const std::string& aOperation,
                          const char* aTail = " -> ");
    // Binds the chat's keys and the named integers, then reads every row as a message in the
    // statement's order; the statement is left reset and unbound, also after a failure.
    std::shared_ptr<TObjectList<TObject*>>
    readChatMessages(sqlite3_stmt* aStatement, const std::string& aOperation, int aServerId, int aOwnerId,
                     int aPeerId, std::initializer_list<std::pair<const char*, int>> aValues,
                     int aExpectedRows);
    // Finalizes the search's statement, the result checked.
    void finalizeSearch(sqlite3_stmt* aStatement);

    // The open sequence shared by both formats.
    int openSequence(bool aLegacy, const std::string& aKey);
    // One statement slot with the name its finalize context quotes.
    struct StatementSlot
    {
        const char* name;
        sqlite3_stmt* TSQLite_ChatDB::*slot;
    };
    static std::span<const StatementSlot> statementSlots();
    // ATTACH of the conversion's file under the raw key.
    void attachVersion4(const std::string& aPath, const std::string& aKeyText);
    // The conversion writes here and renames the finished file to db_name_v4.
    std::string conversionPath() const;
    void removeConversionLeftover();
    // Whether a table has a column, for the migration steps that add or drop one.
    bool hasColumn(const std::string& aTable, const std::string& aColumn);
    // The migration steps, one per starting version (TSQLite_ChatDB_Migrations.cpp), and the
    // runner that undoes a failing one as far as its protection allows.
    void runMigrationStep(int aFrom, const char* aFailure, int aProtection, const char* aSavepoint,
                          bool aForeignKeysOff, void (TSQLite_ChatDB::*aRun)());
    void setSchemaVersion(int aVersion);
    void recreateTouchTrigger();
    void migrateFrom1();
    void migrateFrom2();
    void migrateFrom3();
    void migrateFrom4();
    void migrateFrom5();
    void migrateFrom6();
    void migrateFrom7();
    void migrateFrom8();
    void migrateFrom9();
    void migrateFrom10();
    void migrateFrom11();
    void migrateFrom12();
    void migrateFrom13();
    void migrateFrom14();
    // Finalizes every slot and closes without looking at results (the destructor's last resort).
    void releaseConnection() noexcept;

    // --- Members ---------------------------------------------------------------------------------

    std::string db_name;    // the base path: the name the failure messages quote
    std::string db_name_v4; // db_name + "4"
    sqlite3* db = nullptr;
    int db_ver = -1; // t_db_info.db_ver, read at each open
    bool is_open = false;
    bool is_ready = false; // open and db_ver >= 15; every row operation requires it

    // Statement slots, prepared on first use and finalized by closeDB. Some are never prepared.
    sqlite3_stmt* stmt_select_ServerOld_byName = nullptr;
    sqlite3_stmt* stmt_select_Server_bySystemID = nullptr;
    sqlite3_stmt* stmt_insert_Server = nullptr;
    sqlite3_stmt* stmt_update_Server = nullptr;
    sqlite3_stmt* stmt_insert_Account = nullptr;
    sqlite3_stmt* stmt_update_Account = nullptr;
    sqlite3_stmt* stmt_insert_Contact = nullptr;
    sqlite3_stmt* stmt_update_Contact = nullptr;
    sqlite3_stmt* stmt_update_Contact_Flags = nullptr;
    sqlite3_stmt* stmt_select_Contact = nullptr;
    sqlite3_stmt* stmt_select_Contacts_Muted = nullptr;
    sqlite3_stmt* stmt_upsert_Msg = nullptr;
    sqlite3_stmt* stmt_update_Call = nullptr;
    sqlite3_stmt* stmt_insert_Call = nullptr;
    sqlite3_stmt* stmt_clean_MediaMsgs = nullptr;
    sqlite3_stmt* stmt_update_Msg_Status = nullptr;
    sqlite3_stmt* stmt_update_Msg_Flags = nullptr;
    sqlite3_stmt* stmt_update_Msg_Opt = nullptr;
    sqlite3_stmt* stmt_update_Msg_SupportFields = nullptr;
    sqlite3_stmt* stmt_update_Msg_Draft = nullptr;
    sqlite3_stmt* stmt_update_Msg_ChatMsg = nullptr;
    sqlite3_stmt* stmt_update_Msgs_Invisible = nullptr;
    sqlite3_stmt* stmt_update_Msg_File = nullptr;
    sqlite3_stmt* stmt_update_Msg_Geopos = nullptr;
    sqlite3_stmt* stmt_update_Msg_Vcard = nullptr;
    sqlite3_stmt* stmt_update_Msg_PutFileDown = nullptr;
    sqlite3_stmt* stmt_update_AllInvisible = nullptr;
    sqlite3_stmt* stmt_update_Msg_MediaFilename = nullptr;
    sqlite3_stmt* stmt_select_Msg_CountUnreadMsg = nullptr;
    sqlite3_stmt* stmt_update_Msg_StatusReadOwner = nullptr;
    sqlite3_stmt* stmt_update_Msg_StatusRead = nullptr;
    sqlite3_stmt* stmt_select_Msg_FromSN = nullptr;
    sqlite3_stmt* stmt_select_Msg_FromTag = nullptr;
    sqlite3_stmt* stmt_select_Msg_LastNMsgs = nullptr;
    sqlite3_stmt* stmt_select_Msg_FromSNtoLast = nullptr;
    sqlite3_stmt* stmt_select_Msg_AroundSN = nullptr;
    sqlite3_stmt* stmt_select_Msg_Date = nullptr;
    sqlite3_stmt* stmt_select_Chats_Unread = nullptr;
    sqlite3_stmt* stmt_select_Msg_Media = nullptr;
    sqlite3_stmt* stmt_select_Msg_File = nullptr;
    sqlite3_stmt* stmt_select_Msg_Link = nullptr;
    sqlite3_stmt* stmt_select_Msg_Audio = nullptr;
    sqlite3_stmt* stmt_select_All_File = nullptr;
    sqlite3_stmt* stmt_select_All_File_withType = nullptr;
    sqlite3_stmt* stmt_select_Contacts = nullptr;
    sqlite3_stmt* stmt_select_Chats_By_Id = nullptr;
    sqlite3_stmt* stmt_select_Chats = nullptr;
    sqlite3_stmt* stmt_select_Calls = nullptr;
    sqlite3_stmt* stmt_select_Msg_Tag = nullptr;
    sqlite3_stmt* stmt_select_Msg_Draft = nullptr;
    sqlite3_stmt* stmt_select_Msg_UnreadSNFlags = nullptr;
    sqlite3_stmt* stmt_select_Msg_SentMaxSn = nullptr;
    sqlite3_stmt* stmt_select_Msg_RecvMaxSn = nullptr;
    sqlite3_stmt* stmt_select_Msg_UnsentMsg = nullptr;
    sqlite3_stmt* stmt_select_Msg_TopPopularContacts = nullptr;
    sqlite3_stmt* stmt_delete_Calls = nullptr;
    sqlite3_stmt* stmt_select_DbVerInfo = nullptr;

    bool is_legacy = false; // the open file is the older-format file
    int open_attempts = 11;
    std::chrono::milliseconds open_busy_wait{10000};

    // The key store's record of the user, and the credentials that unlock it.
    std::string keystore_path; // db_name + "4_encrypt"
    std::string server;
    std::string username;
    std::string new_credential;
    bool new_credential_is_token = false;
    std::string credential;
    bool credential_is_token = false;
};
