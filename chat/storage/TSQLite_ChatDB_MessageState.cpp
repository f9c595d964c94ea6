// Delivery and visibility state of stored messages: the server's acknowledgement and flags, read
// marks, the kind and option bits of edited or deleted messages, and hiding messages here.
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_ChatDB_Values.h"

#include "base/StringUtils.h"

#include <sqlite3.h>

namespace {

using namespace chatdb_values;

const std::string& localBits()
{
    static const std::string text = IntToStr(kMsgFlagLocalBits);
    return text;
}

// Hiding blanks every content column; the defaults '0.0' and '0' are not restored.
std::string hideAndBlank()
{
    return "UPDATE t_msg SET msg_opt = msg_opt | " + IntToStr(kMsgOptHidden) +
           ", msg = '', "
           "geopos_lat = '', geopos_long = '', geopos_elev = '', geopos_poslink = '', geopos_thumb = '', "
           "vcard_body = '', "
           "file_name = '', file_uid = '', file_size = '', file_thumb = '', file_upDate = '', file_downDate "
           "= '' ";
}

} // namespace

void TSQLite_ChatDB::update_Msg_Status(int aServerId, int aOwnerId, int aSn, const std::string& aTag,
                                       int aFlag, const std::string& aTimeSend, const std::string& aTimeDeliv,
                                       const std::string& aTimeRead)
{
    static const std::string operation = "update_Msg_Status";
    requireReady();
    prepareSlot(stmt_update_Msg_Status,
                "UPDATE t_msg SET sn = :sn, time_send = :time_send, time_deliv = :time_deliv, "
                "time_read = :time_read, msg_flag = (msg_flag & " +
                    localBits() +
                    ") | :msg_flag, flag_read = :flag_read "
                    "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (tag = :tag); ",
                operation);
    sqlite3_stmt* const statement = stmt_update_Msg_Status;
    try {
        bindInt(statement, ":sn", aSn, operation);
        bindText(statement, ":time_send", aTimeSend, operation);
        bindText(statement, ":time_deliv", aTimeDeliv, operation);
        bindText(statement, ":time_read", aTimeRead, operation);
        bindInt(statement, ":msg_flag", aFlag, operation);
        bindInt(statement, ":flag_read", aFlag & kMsgFlagRead, operation);
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindText(statement, ":tag", aTag, operation);
        while (stepStatement(statement, operation)) {
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
}

void TSQLite_ChatDB::update_Msg_StatusRead(int aServerId, int aOwnerId, int aPeerId, int aSrcId, int aSn,
                                           const std::string& aTimeRead)
{
    static const std::string operation = "update_Msg_StatusRead";
    requireReady();
    const std::string markRead = "UPDATE t_msg SET msg_flag = msg_flag | " + IntToStr(kMsgFlagRead) +
                                 ", time_read = :time_read, flag_read = " + IntToStr(kMsgFlagRead) +
                                 " WHERE (server_id = :server_id) AND (owner_id = :owner_id) "
                                 "AND (peer_id = :peer_id) AND (flag_read = 0) ";
    // The peer has read the owner's messages: only those the server reported delivered, so a
    // message that never arrived does not show as read because a later one was.
    prepareSlot(stmt_update_Msg_StatusReadOwner,
                markRead + "AND (src_id = :owner_id) AND (sn <= :sn) AND ((msg_flag & " +
                    IntToStr(kMsgFlagDelivered) + ") != 0); ",
                operation);
    // The owner has read the chat: every received message, whoever in a group sent it.
    prepareSlot(stmt_update_Msg_StatusRead, markRead + "AND (src_id <> :owner_id) AND (sn <= :sn); ",
                operation);
    sqlite3_stmt* const statement =
        aSrcId == aOwnerId ? stmt_update_Msg_StatusReadOwner : stmt_update_Msg_StatusRead;
    try {
        bindText(statement, ":time_read", aTimeRead, operation);
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":peer_id", aPeerId, operation);
        bindInt(statement, ":sn", aSn, operation);
        while (stepStatement(statement, operation)) {
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
}

void TSQLite_ChatDB::update_Msg_SupportFields(int aServerId, int aOwnerId, const std::string& aTag, int aKind,
                                              int aFlag, int aOpt)
{
    static const std::string operation = "update_Msg_SupportFields";
    requireReady();
    prepareSlot(stmt_update_Msg_SupportFields,
                "UPDATE t_msg SET kind = :kind, msg_flag = (msg_flag & " + localBits() +
                    ") | :msg_flag, flag_read = :flag_read, msg_opt = :msg_opt "
                    "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (tag = :tag); ",
                operation);
    sqlite3_stmt* const statement = stmt_update_Msg_SupportFields;
    try {
        bindInt(statement, ":kind", aKind, operation);
        bindInt(statement, ":msg_flag", aFlag, operation);
        bindInt(statement, ":flag_read", aFlag & kMsgFlagRead, operation);
        // The option word replaces the stored one: the callers pass the stored word with their
        // bit added.
        bindInt(statement, ":msg_opt", aOpt, operation);
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindText(statement, ":tag", aTag, operation);
        while (stepStatement(statement, operation)) {
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
}

void TSQLite_ChatDB::update_Msgs_Invisible(int aServerId, int aOwnerId, std::shared_ptr<TStringList> aTags)
{
    static const std::string operation = "update_Msgs_Invisible";
    if (!aTags)
        return;
    requireReady();
    prepareSlot(stmt_update_Msgs_Invisible,
                hideAndBlank() +
                    "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (tag = :tag); ",
                operation);
    sqlite3_stmt* const statement = stmt_update_Msgs_Invisible;
    // The rows stay, blanked, so that their tags and sequence numbers remain known; all the
    // listed messages are hidden or none.
    runInTransaction(
        operation,
        [&] {
            const int count = aTags->Count();
            for (int index = 0; index < count; ++index) {
                const std::string tag = aTags->Get(index);
                bindInt(statement, ":server_id", aServerId, operation);
                bindInt(statement, ":owner_id", aOwnerId, operation);
                bindText(statement, ":tag", tag, operation);
                while (stepStatement(statement, operation)) {
                }
                resetStatement(statement, operation);
            }
        },
        [&] { recoverStatement(statement, operation); });
}

void TSQLite_ChatDB::update_AllInvisible(int aServerId, int aOwnerId, int aPeerId)
{
    static const std::string operation = "update_AllInvisible";
    requireReady();
    prepareSlot(stmt_update_AllInvisible,
                hideAndBlank() +
                    "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (peer_id = :peer_id); ",
                operation);
    sqlite3_stmt* const statement = stmt_update_AllInvisible;
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":peer_id", aPeerId, operation);
        while (stepStatement(statement, operation)) {
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
}
