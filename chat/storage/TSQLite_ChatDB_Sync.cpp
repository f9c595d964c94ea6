// Message synchronisation: what the client asks the server after a (re)connection (the highest
// sequence numbers, the tags of unacknowledged own messages, the messages whose read or download
// state is open) and the own messages it must send again. All chats of the owner at once.
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_ChatDB_Values.h"

#include "storage/TSQLite_ChatDB_RowReading.h"

#include "base/StringUtils.h"

#include <sqlite3.h>

namespace {

using namespace chatdb_values;

// Puts flag and kind constants into the SQL as literals; only values that differ from call to call
// are bound as parameters.
std::string digits(int aValue)
{
    return IntToStr(aValue);
}

} // namespace

// Counts every stored message whose sender is the owner, hidden ones included and without a date
// limit, unlike the list queries below. Messages still at sn 0 do not raise the maximum, so 0
// means that no own message has a number yet, or that there is none.
int TSQLite_ChatDB::select_Msg_SentMaxSn(int aServerId, int aOwnerId)
{
    static const std::string operation = "select_Msg_SentMaxSn";
    requireReady();
    prepareSlot(stmt_select_Msg_SentMaxSn,
                "SELECT MAX(sn) FROM t_msg WHERE (server_id = :server_id) AND (owner_id = :owner_id) "
                "AND (src_id = :src_id); ",
                operation);
    sqlite3_stmt* const statement = stmt_select_Msg_SentMaxSn;
    // Just a starting value: the single row of the aggregate overwrites it, so callers see 0 and
    // not -1 for an empty table.
    int result = -1;
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":src_id", aOwnerId, operation);
        // The aggregate always yields a row; without a message its NULL reads as 0.
        while (stepStatement(statement, operation))
            result = sqlite3_column_int(statement, 0);
        // Ends the read, so that the statement kept in its slot can be bound and run again by the
        // next call.
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return result;
}

// The counterpart of select_Msg_SentMaxSn: the same owner id is bound, but the comparison is
// reversed, so the messages of all other senders count, whichever chat they are in. With none
// stored the result is 0.
int TSQLite_ChatDB::select_Msg_RecvMaxSn(int aServerId, int aOwnerId)
{
    static const std::string operation = "select_Msg_RecvMaxSn";
    requireReady();
    // The index is named so that the engine reads the maximum from it.
    prepareSlot(stmt_select_Msg_RecvMaxSn,
                "SELECT MAX(sn) FROM t_msg INDEXED BY IX_t_msg_src_id_sn "
                "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (src_id <> :src_id); ",
                operation);
    // The index holds all the columns this query uses, so the table rows, with their long texts,
    // need not be read.
    sqlite3_stmt* const statement = stmt_select_Msg_RecvMaxSn;
    int result = -1;
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":src_id", aOwnerId, operation);
        while (stepStatement(statement, operation))
            result = sqlite3_column_int(statement, 0);
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return result;
}

// Returns the tags of own, visible messages still at sn 0 that were sent on or after the target
// date. The tag is what identifies such a message, as it has no sequence number to ask by. The
// list is empty, not null, when nothing is open, and its order is not defined.
std::shared_ptr<TStringList> TSQLite_ChatDB::select_Msg_Tag(int aServerId, int aOwnerId, int aDays)
{
    static const std::string operation = "select_Msg_Tag";
    requireReady();
    // Compared with time_send as text, so both need the same layout. A message whose time_send is
    // empty sorts before any date and is left out. The string is a named local because a bound
    // text has to stay in place until the statement has run.
    const std::string targetDate = getTargetDate(aDays);
    // Whether or not the sent bit is set: without a sequence number the server never confirmed it.
    prepareSlot(stmt_select_Msg_Tag,
                "SELECT tag FROM t_msg WHERE (server_id = :server_id) AND (owner_id = :owner_id) "
                "AND (src_id = :owner_id) AND ((msg_opt & " +
                    digits(kMsgOptHidden) + ") = 0) AND (sn = 0) AND (time_send >= :target_date); ",
                operation);
    sqlite3_stmt* const statement = stmt_select_Msg_Tag;
    auto tags = std::make_shared<TStringList>();
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        // This one binding fills both places where the SQL says :owner_id, the owner and the
        // sender; the other queries here use a separate :src_id for the sender.
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindText(statement, ":target_date", targetDate, operation);
        while (stepStatement(statement, operation))
            tags->Add(chatdb_rows::text(statement, 0));
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return tags;
}

// Selects by two independent reasons. A text message with flag_read 1 is done, but an attachment
// with flag_read 1 is still returned while its downloaded bit is clear. Messages at sn 0 are
// skipped, since the server could not be asked about them by number.
std::shared_ptr<TObjectList<TObject*>> TSQLite_ChatDB::select_Msg_UnreadSNFlags(int aServerId, int aOwnerId,
                                                                                int aDays)
{
    static const std::string operation = "select_Msg_UnreadSNFlags";
    requireReady();
    const std::string targetDate = getTargetDate(aDays);
    // Own and received messages alike: an own message is unread until the peer's read state
    // reaches it.
    prepareSlot(stmt_select_Msg_UnreadSNFlags,
                "SELECT sn, msg_flag FROM t_msg WHERE (server_id = :server_id) AND (owner_id = :owner_id) "
                "AND ( (flag_read = 0) OR ((kind >= " +
                    digits(kFirstAttachmentKind) + ") AND (kind <= " + digits(kLastAttachmentKind) +
                    ") AND ((msg_flag & " + digits(kMsgFlagDownloaded) + ") = 0)) ) AND ((msg_opt & " +
                    digits(kMsgOptHidden) + ") = 0) AND (time_send >= :target_date) AND (sn <> 0); ",
                operation);
    sqlite3_stmt* const statement = stmt_select_Msg_UnreadSNFlags;
    auto messages = std::make_shared<TObjectList<TObject*>>();
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindText(statement, ":target_date", targetDate, operation);
        while (stepStatement(statement, operation)) {
            // Only sn and msg_flag are filled in. The other fields keep their initial values, so
            // these records serve for asking about state and must not be written back as whole
            // messages.
            auto msg = std::make_unique<TSQLite_Msg>();
            msg->sn = sqlite3_column_int(statement, 0);
            msg->msg_flag = sqlite3_column_int(statement, 1);
            chatdb_rows::appendOwned(*messages, std::move(msg));
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return messages;
}

// With the same arguments and target date this gives a subset of the messages whose tags
// select_Msg_Tag returns: the sent bit must also be clear, and attachments must pass their own
// test. An attachment with an empty file_uid is held back, and so is one with the no-resend bit
// set, even after its upload.
std::shared_ptr<TObjectList<TObject*>> TSQLite_ChatDB::select_Msg_UnsentMsg(int aServerId, int aOwnerId,
                                                                            int aDays)
{
    static const std::string operation = "select_Msg_UnsentMsg";
    requireReady();
    const std::string targetDate = getTargetDate(aDays);
    // Text and other non-attachment kinds are sent again as they are; an attachment only once
    // its upload has given it a file uid.
    prepareSlot(
        stmt_select_Msg_UnsentMsg,
        "SELECT sn, src_id, dst_id, parent_sn, tag, msg, kind, time_send, time_deliv, time_read, "
        "msg_flag, server_id, "
        "geopos_lat, geopos_long, geopos_elev, geopos_poslink, geopos_thumb, vcard_body, file_name, "
        "file_uid, file_size, file_thumb, file_upDate, file_downDate, msg_opt "
        "FROM t_msg "
        "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (src_id = :src_id) AND (sn = 0) "
        "AND (time_send >= :target_date) "
        "AND (((kind < " +
            digits(kFirstAttachmentKind) + ") OR (kind > " + digits(kLastAttachmentKind) +
            ")) "
            "     OR (((kind >= " +
            digits(kFirstAttachmentKind) + ") AND (kind <= " + digits(kLastAttachmentKind) +
            ")) AND (file_uid <> '') AND ((msg_flag & " + digits(kMsgFlagNoResend) +
            ") = 0))) "
            "AND ((msg_flag & " +
            digits(kMsgFlagSent) + ") = 0) AND ((msg_opt & " + digits(kMsgOptHidden) +
            ") = 0) ORDER BY time_send ASC; ",
        operation);
    // The rows come oldest first, so messages sent again in list order keep the order in which
    // they were written. Messages with an equal time_send have no fixed order between them.
    sqlite3_stmt* const statement = stmt_select_Msg_UnsentMsg;
    auto messages = std::make_shared<TObjectList<TObject*>>();
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindText(statement, ":target_date", targetDate, operation);
        bindInt(statement, ":src_id", aOwnerId, operation);
        while (stepStatement(statement, operation)) {
            using chatdb_rows::text;
            auto msg = std::make_unique<TSQLite_Msg>();
            // The column numbers follow the SELECT list, where server_id sits at 11 between
            // msg_flag and the position fields. A column added in the middle shifts all numbers
            // after it, so a new one is best appended after msg_opt at 24. The row id, owner_id,
            // peer_id and flag_read are not selected and keep their initial values in the record.
            msg->sn = sqlite3_column_int(statement, 0);
            msg->src_id = sqlite3_column_int(statement, 1);
            msg->dst_id = sqlite3_column_int(statement, 2);
            msg->parent_sn = sqlite3_column_int(statement, 3);
            msg->tag = text(statement, 4);
            msg->msg = text(statement, 5);
            msg->kind = sqlite3_column_int(statement, 6);
            msg->time_send = text(statement, 7);
            msg->time_deliv = text(statement, 8);
            msg->time_read = text(statement, 9);
            msg->msg_flag = sqlite3_column_int(statement, 10);
            msg->server_id = sqlite3_column_int(statement, 11);
            msg->geopos_lat = text(statement, 12);
            msg->geopos_long = text(statement, 13);
            msg->geopos_elev = text(statement, 14);
            msg->geopos_poslink = text(statement, 15);
            msg->geopos_thumb = text(statement, 16);
            msg->vcard_body = text(statement, 17);
            msg->file_name = text(statement, 18);
            msg->file_uid = text(statement, 19);
            msg->file_size = text(statement, 20);
            msg->file_thumb = text(statement, 21);
            msg->file_upDate = text(statement, 22);
            msg->file_downDate = text(statement, 23);
            msg->msg_opt = sqlite3_column_int(statement, 24);
            chatdb_rows::appendOwned(*messages, std::move(msg));
        }
        resetStatement(statement, operation);
    } catch (...) {
        // Brings the statement in its slot back to a usable state before the exception goes on;
        // the records collected so far are dropped, so a caller never gets a partial list.
        recoverStatement(statement, operation);
        throw;
    }
    return messages;
}
