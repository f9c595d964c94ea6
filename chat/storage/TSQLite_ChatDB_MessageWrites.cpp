// Message writes: every sent and received message stored through one upsert, and the updates of
// the text, attachment, position and contact-card columns of stored messages.
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_ChatDB_Values.h"

#include "base/StringUtils.h"

#include <sqlite3.h>

namespace {

using namespace chatdb_values;

// Kinds 1 to 4 carry an attachment; the bounds stand in the statement text.
std::string attachmentKindRange()
{
    // The fragment starts with AND and ends with the closing semicolon, so it can only finish a
    // statement whose WHERE already holds a condition and whose text so far ends in a space. With
    // the bounds 1 and 4 it reads "AND ( (kind >= 1) AND (kind <= 4) ); ".
    return "AND ( (kind >= " + IntToStr(kFirstAttachmentKind) +
           ") AND (kind <= " + IntToStr(kLastAttachmentKind) + ") ); ";
}

} // namespace

// Returns true only when a new row was written. A conflict on (server_id, owner_id, tag) gives
// false whether or not the stored row was completed: with sn 0 stored and 57 arriving, the five
// columns named after DO UPDATE SET are overwritten; with 41 stored, or 0 arriving, the row stays
// as it is. SQLite accepts this conflict target only if a unique index covers exactly those three
// columns; the migration from version 11 creates it as IX_t_msg_unique.
bool TSQLite_ChatDB::insert_Msg(std::shared_ptr<TSQLite_Msg> aMsg)
{
    static const std::string operation = "insert_Msg";
    static const char* const tail = " UPSERT -> ";
    // A null record is refused before the readiness check, so it yields false even on a database
    // that is not ready.
    if (!aMsg)
        return false;
    requireReady();
    // The server's copy of a message whose tag is stored completes the row only while the row
    // has no sequence number yet; every other column keeps what was stored first.
    prepareSlot(
        stmt_upsert_Msg,
        "INSERT INTO t_msg(server_id, owner_id, peer_id, sn, src_id, dst_id, parent_sn, tag, msg, kind, "
        "time_send, time_deliv, time_read, msg_flag, "
        "geopos_lat, geopos_long, geopos_elev, geopos_poslink, geopos_thumb, vcard_body, "
        "file_name, file_uid, file_size, file_thumb, file_upDate, file_downDate, msg_opt, flag_read) "
        "VALUES(:server_id, :owner_id, :peer_id, :sn, :src_id, :dst_id, :parent_sn, :tag, :msg, :kind, "
        ":time_send, :time_deliv, :time_read, :msg_flag, "
        ":geopos_lat, :geopos_long, :geopos_elev, :geopos_poslink, :geopos_thumb, :vcard_body, "
        ":file_name, :file_uid, :file_size, :file_thumb, :file_upDate, :file_downDate, :msg_opt, "
        ":flag_read) "
        "ON CONFLICT(server_id, owner_id, tag) DO UPDATE SET sn = :sn, time_read = :time_read, "
        "msg_flag = :msg_flag, file_name = :file_name, flag_read = :flag_read where sn = 0 and :sn <> 0",
        operation);
    // Read after prepareSlot, because that call is what fills the slot.
    sqlite3_stmt* const statement = stmt_upsert_Msg;
    // The record is held for the whole call, so its own strings are bound.
    const TSQLite_Msg& msg = *aMsg;
    bool inserted = false;
    // The bindings stand inside the try together with the steps, so a failed bind also passes
    // through recoverStatement before the error goes on to the caller.
    try {
        // A name used several times in the SQL is one parameter to SQLite: :sn stands in VALUES,
        // in SET and in the WHERE of the upsert, yet is bound once. A new column needs its name in
        // the column list, its parameter in VALUES and a bind here; a parameter left unbound is
        // taken as NULL.
        bindInt(statement, ":server_id", msg.server_id, operation, tail);
        bindInt(statement, ":owner_id", msg.owner_id, operation, tail);
        bindInt(statement, ":peer_id", msg.peer_id, operation, tail);
        bindInt(statement, ":sn", msg.sn, operation, tail);
        bindInt(statement, ":src_id", msg.src_id, operation, tail);
        bindInt(statement, ":dst_id", msg.dst_id, operation, tail);
        bindInt(statement, ":parent_sn", msg.parent_sn, operation, tail);
        bindText(statement, ":tag", msg.tag, operation, tail);
        bindText(statement, ":msg", msg.msg, operation, tail);
        bindInt(statement, ":kind", msg.kind, operation, tail);
        bindText(statement, ":time_send", msg.time_send, operation, tail);
        bindText(statement, ":time_deliv", msg.time_deliv, operation, tail);
        bindText(statement, ":time_read", msg.time_read, operation, tail);
        bindInt(statement, ":msg_flag", msg.msg_flag, operation, tail);
        bindText(statement, ":geopos_lat", msg.geopos_lat, operation, tail);
        bindText(statement, ":geopos_long", msg.geopos_long, operation, tail);
        bindText(statement, ":geopos_elev", msg.geopos_elev, operation, tail);
        bindText(statement, ":geopos_poslink", msg.geopos_poslink, operation, tail);
        bindText(statement, ":geopos_thumb", msg.geopos_thumb, operation, tail);
        bindText(statement, ":vcard_body", msg.vcard_body, operation, tail);
        bindText(statement, ":file_name", msg.file_name, operation, tail);
        bindText(statement, ":file_uid", msg.file_uid, operation, tail);
        bindText(statement, ":file_size", msg.file_size, operation, tail);
        bindText(statement, ":file_thumb", msg.file_thumb, operation, tail);
        bindText(statement, ":file_upDate", msg.file_upDate, operation, tail);
        bindText(statement, ":file_downDate", msg.file_downDate, operation, tail);
        bindInt(statement, ":msg_opt", msg.msg_opt, operation, tail);
        // flag_read is not a field of its own in the record but the read bit cut out of msg_flag,
        // so it holds 0 or the value of that bit. The migration from version 4 fills the column
        // for older rows by the same rule, and the two must stay alike.
        bindInt(statement, ":flag_read", msg.msg_flag & kMsgFlagRead, operation, tail);
        // The upsert reports no difference between a new row and a completed one, but only a
        // new row sets the connection's last row id (the triggers' own inserts restore it).
        // Comparing with the id from before the step would miss a new row that takes the id of
        // a failed insert's row (the engine keeps that id though it undid the row), so the id
        // is cleared first: rows of t_msg never have id 0.
        sqlite3_set_last_insert_rowid(db, 0);
        // An upsert without RETURNING yields no rows, so the body is empty and the loop just runs
        // the statement to its end.
        while (stepStatement(statement, operation, tail)) {
        }
        // A new row with id 812, say, leaves 812 here and gives true; a completed or untouched row
        // leaves the 0 set above and gives false. The id is read before anything else can insert
        // on this connection.
        inserted = sqlite3_last_insert_rowid(db) != 0;
        resetStatement(statement, operation, tail);
    } catch (...) {
        recoverStatement(statement, operation, tail);
        throw;
    }
    return inserted;
}

// Shared body of the updates that address one message by server, owner and tag. The SQL must name
// :server_id, :owner_id and :tag besides the parameters in aTexts. These three columns are the
// conflict key of insert_Msg, so at most one row matches; when none does, nothing changes and no
// error is raised.
void TSQLite_ChatDB::runTagUpdate(sqlite3_stmt*& aSlot, const std::string& aOperation,
                                  const std::string& aSql, std::initializer_list<TextParameter> aTexts,
                                  int aServerId, int aOwnerId, const std::string& aTag)
{
    requireReady();
    prepareSlot(aSlot, aSql, aOperation);
    // aSlot is a reference to the member that keeps the statement, so the pointer is copied only
    // once prepareSlot has had its chance to set it.
    sqlite3_stmt* const statement = aSlot;
    try {
        // The list and the strings behind it belong to the caller's call expression and live until
        // this method returns, which covers binding, stepping and the reset.
        for (const TextParameter& text : aTexts)
            bindText(statement, text.name, text.value, aOperation);
        bindInt(statement, ":server_id", aServerId, aOperation);
        bindInt(statement, ":owner_id", aOwnerId, aOperation);
        bindText(statement, ":tag", aTag, aOperation);
        while (stepStatement(statement, aOperation)) {
        }
        resetStatement(statement, aOperation);
    } catch (...) {
        recoverStatement(statement, aOperation);
        throw;
    }
}

// The result runs parallel to aMsgs: entry i is what insert_Msg returned for message i. A null
// pointer gives a false entry and does not stop the group, and of two new messages with the same
// key the first gives true and the second false.
std::vector<bool> TSQLite_ChatDB::insert_Msgs(const std::vector<std::shared_ptr<TSQLite_Msg>>& aMsgs)
{
    std::vector<bool> inserted;
    // An empty group opens no transaction and does not require a ready database.
    if (aMsgs.empty())
        return inserted;
    requireReady();
    inserted.reserve(aMsgs.size());
    // One commit for the whole group: the commit, not the insert, is what costs.
    runInTransaction(
        "insert_Msgs",
        [&] {
            // An exception from insert_Msg ends the loop, so the messages after the failing one
            // are not tried and the caller gets no result vector.
            for (const std::shared_ptr<TSQLite_Msg>& msg : aMsgs)
                inserted.push_back(insert_Msg(msg));
        },
        [] {});
    return inserted;
}

// Replaces the text alone; kind, flags and attachment columns keep their values.
void TSQLite_ChatDB::update_Msg_ChatMsg(int aServerId, int aOwnerId, const std::string& aTag,
                                        const std::string& aMsg)
{
    runTagUpdate(stmt_update_Msg_ChatMsg, "update_Msg_ChatMsg",
                 "UPDATE t_msg SET msg = :msg "
                 "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (tag = :tag); ",
                 {{":msg", aMsg}}, aServerId, aOwnerId, aTag);
}

// All seven columns are overwritten together, so a caller that wants to change one must pass the
// present values of the others; an empty argument is stored as an empty string. Neither kind nor
// msg_flag is touched here; the downloaded bit is set by update_Msg_PutFileDown.
void TSQLite_ChatDB::update_Msg_File(int aServerId, int aOwnerId, const std::string& aTag,
                                     const std::string& aMsg, const std::string& aFileName,
                                     const std::string& aFileUid, const std::string& aFileSize,
                                     const std::string& aFileThumb, const std::string& aFileUpDate,
                                     const std::string& aFileDownDate)
{
    runTagUpdate(stmt_update_Msg_File, "update_Msg_File",
                 "UPDATE t_msg SET msg = :msg, file_name = :file_name, file_uid = :file_uid, "
                 "file_size = :file_size, file_thumb = :file_thumb, file_upDate = :file_upDate, "
                 "file_downDate = :file_downDate "
                 "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (tag = :tag); ",
                 {{":msg", aMsg},
                  {":file_name", aFileName},
                  {":file_uid", aFileUid},
                  {":file_size", aFileSize},
                  {":file_thumb", aFileThumb},
                  {":file_upDate", aFileUpDate},
                  {":file_downDate", aFileDownDate}},
                 aServerId, aOwnerId, aTag);
}

// Like update_Msg_File, this replaces the whole group of columns at once. The coordinates are
// stored as the text that was passed in, with no parsing or range check on the way.
void TSQLite_ChatDB::update_Msg_Geopos(int aServerId, int aOwnerId, const std::string& aTag,
                                       const std::string& aMsg, const std::string& aLat,
                                       const std::string& aLong, const std::string& aElev,
                                       const std::string& aPosLink, const std::string& aThumb)
{
    runTagUpdate(stmt_update_Msg_Geopos, "update_Msg_Geopos",
                 "UPDATE t_msg SET msg = :msg, geopos_lat = :geopos_lat, geopos_long = :geopos_long, "
                 "geopos_elev = :geopos_elev, geopos_poslink = :geopos_poslink, "
                 "geopos_thumb = :geopos_thumb "
                 "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (tag = :tag); ",
                 {{":msg", aMsg},
                  {":geopos_lat", aLat},
                  {":geopos_long", aLong},
                  {":geopos_elev", aElev},
                  {":geopos_poslink", aPosLink},
                  {":geopos_thumb", aThumb}},
                 aServerId, aOwnerId, aTag);
}

// Writes the message text and the card body in one statement, so a reader never finds the new text
// beside the old card.
void TSQLite_ChatDB::update_Msg_Vcard(int aServerId, int aOwnerId, const std::string& aTag,
                                      const std::string& aMsg, const std::string& aVcardBody)
{
    runTagUpdate(stmt_update_Msg_Vcard, "update_Msg_Vcard",
                 "UPDATE t_msg SET msg = :msg, vcard_body = :vcard_body "
                 "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (tag = :tag); ",
                 {{":msg", aMsg}, {":vcard_body", aVcardBody}}, aServerId, aOwnerId, aTag);
}

// Addresses messages by file_uid instead of tag, which is why it does not go through runTagUpdate:
// every attachment message of this owner that carries the same file gets the date and the flag.
// The OR adds the downloaded bit and leaves the other bits of msg_flag alone, so repeating the
// call changes nothing but the date.
void TSQLite_ChatDB::update_Msg_PutFileDown(int aServerId, int aOwnerId, const std::string& aFileUid,
                                            const std::string& aFileDownDate)
{
    static const std::string operation = "update_Msg_PutFileDown";
    requireReady();
    prepareSlot(stmt_update_Msg_PutFileDown,
                "UPDATE t_msg SET file_downDate = :file_downDate, msg_flag = msg_flag | " +
                    IntToStr(kMsgFlagDownloaded) +
                    " WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (file_uid = :file_uid) " +
                    attachmentKindRange(),
                operation);
    sqlite3_stmt* const statement = stmt_update_Msg_PutFileDown;
    try {
        bindText(statement, ":file_downDate", aFileDownDate, operation);
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindText(statement, ":file_uid", aFileUid, operation);
        while (stepStatement(statement, operation)) {
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
}

// Empties the text of all attachment messages of one owner on one server. The rows remain, along
// with their file, position and card columns, and messages of kinds outside the range keep their
// text.
void TSQLite_ChatDB::clean_MediaMsgs(int aServerId, int aOwnerId)
{
    static const std::string operation = "clean_MediaMsgs";
    requireReady();
    prepareSlot(stmt_clean_MediaMsgs,
                "UPDATE t_msg SET msg = '' WHERE (server_id = :server_id) AND (owner_id = :owner_id) " +
                    attachmentKindRange(),
                operation);
    sqlite3_stmt* const statement = stmt_clean_MediaMsgs;
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        while (stepStatement(statement, operation)) {
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
}
