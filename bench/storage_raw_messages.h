/*
 * Opens a keyed SQLCipher connection and writes messages through one SQL statement with named
 * parameters. A caller takes the connection from openRaw, prepares kUpsert on it once, then calls
 * upsert for each message; the caller also finalizes the statement and closes the connection.
 * SQLite result codes go through check, which turns a failure into an exception, so the functions
 * return only on success.
 */
#pragma once
// The plainest way of storing a message: the chat database's own upsert prepared by hand on a
// raw SQLCipher connection, every column bound by name. The reference of the message-insert
// benchmarks.
#include "storage/TSQLite_Record.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace raw_messages {

// Lets SQLITE_ROW and SQLITE_DONE pass as well, so the result of a step can be checked like any
// other. With aDb the text also carries the connection's own message, which names for example the
// violated constraint.
inline void check(int aResult, sqlite3* aDb = nullptr)
{
    if (aResult != SQLITE_OK && aResult != SQLITE_ROW && aResult != SQLITE_DONE)
        throw std::runtime_error(std::string(sqlite3_errstr(aResult)) +
                                 (aDb ? std::string(": ") + sqlite3_errmsg(aDb) : ""));
}

inline void bindText(sqlite3_stmt* aStatement, const char* aName, const std::string& aValue)
{
    // A name the statement lacks gives index 0, which SQLite refuses with SQLITE_RANGE, so a
    // misspelt name throws. SQLITE_STATIC means the text is not copied: aValue must stay alive and
    // unchanged until the binding is cleared or replaced.
    check(sqlite3_bind_text(aStatement, sqlite3_bind_parameter_index(aStatement, aName), aValue.data(),
                            static_cast<int>(aValue.size()), SQLITE_STATIC));
}

inline void bindInt(sqlite3_stmt* aStatement, const char* aName, int aValue)
{
    check(sqlite3_bind_int(aStatement, sqlite3_bind_parameter_index(aStatement, aName), aValue));
}

// A raw connection to a working-format chat file under its raw key.
inline sqlite3* openRaw(const std::string& aFile, const std::string& aHexKey)
{
    sqlite3* raw = nullptr;
    check(sqlite3_open(aFile.c_str(), &raw));
    const std::string keyText = "x'" + aHexKey + "'";
    // The x'...' form hands SQLCipher the key bytes themselves instead of a passphrase to derive
    // them from. The key must be set before anything reads the file; a wrong one is not noticed
    // here but by the first statement that reads.
    check(sqlite3_key(raw, keyText.data(), static_cast<int>(keyText.size())));
    check(sqlite3_exec(raw, "PRAGMA cipher_compatibility = 4; PRAGMA foreign_keys = ON;", nullptr, nullptr,
                       nullptr));
    return raw;
}

// A message whose server_id, owner_id and tag are already stored updates that row only if its sn
// is still 0 and the new one is not. A stored sn 0 met by sn 57 becomes 57; a stored 57 met by 58
// stays, and the step still ends in SQLITE_DONE.
inline const char* const kUpsert =
    "INSERT INTO t_msg(server_id, owner_id, peer_id, sn, src_id, dst_id, parent_sn, tag, msg, kind, "
    "time_send, "
    "time_deliv, time_read, msg_flag, geopos_lat, geopos_long, geopos_elev, geopos_poslink, geopos_thumb, "
    "vcard_body, file_name, file_uid, file_size, file_thumb, file_upDate, file_downDate, msg_opt, flag_read) "
    "VALUES(:server_id, :owner_id, :peer_id, :sn, :src_id, :dst_id, :parent_sn, :tag, :msg, :kind, "
    ":time_send, "
    ":time_deliv, :time_read, :msg_flag, :geopos_lat, :geopos_long, :geopos_elev, :geopos_poslink, "
    ":geopos_thumb, "
    ":vcard_body, :file_name, :file_uid, :file_size, :file_thumb, :file_upDate, :file_downDate, :msg_opt, "
    ":flag_read) ON CONFLICT(server_id, owner_id, tag) DO UPDATE SET sn = :sn, time_read = :time_read, "
    "msg_flag = :msg_flag, file_name = :file_name, flag_read = :flag_read where sn = 0 and :sn <> 0";

// Binds one message to the prepared upsert, runs it and makes the statement ready for the next.
inline void upsert(sqlite3* aRaw, sqlite3_stmt* aUpsert, const TSQLite_Msg& aMsg)
{
    bindInt(aUpsert, ":server_id", aMsg.server_id);
    bindInt(aUpsert, ":owner_id", aMsg.owner_id);
    bindInt(aUpsert, ":peer_id", aMsg.peer_id);
    bindInt(aUpsert, ":sn", aMsg.sn);
    bindInt(aUpsert, ":src_id", aMsg.src_id);
    bindInt(aUpsert, ":dst_id", aMsg.dst_id);
    bindInt(aUpsert, ":parent_sn", aMsg.parent_sn);
    bindText(aUpsert, ":tag", aMsg.tag);
    bindText(aUpsert, ":msg", aMsg.msg);
    bindInt(aUpsert, ":kind", aMsg.kind);
    bindText(aUpsert, ":time_send", aMsg.time_send);
    bindText(aUpsert, ":time_deliv", aMsg.time_deliv);
    bindText(aUpsert, ":time_read", aMsg.time_read);
    bindInt(aUpsert, ":msg_flag", aMsg.msg_flag);
    bindText(aUpsert, ":geopos_lat", aMsg.geopos_lat);
    bindText(aUpsert, ":geopos_long", aMsg.geopos_long);
    bindText(aUpsert, ":geopos_elev", aMsg.geopos_elev);
    bindText(aUpsert, ":geopos_poslink", aMsg.geopos_poslink);
    bindText(aUpsert, ":geopos_thumb", aMsg.geopos_thumb);
    bindText(aUpsert, ":vcard_body", aMsg.vcard_body);
    bindText(aUpsert, ":file_name", aMsg.file_name);
    bindText(aUpsert, ":file_uid", aMsg.file_uid);
    bindText(aUpsert, ":file_size", aMsg.file_size);
    bindText(aUpsert, ":file_thumb", aMsg.file_thumb);
    bindText(aUpsert, ":file_upDate", aMsg.file_upDate);
    bindText(aUpsert, ":file_downDate", aMsg.file_downDate);
    bindInt(aUpsert, ":msg_opt", aMsg.msg_opt);
    // Derived from msg_flag rather than read from a field: the result is 4 or 0, never 1. A
    // msg_flag of 6 gives 4, one of 3 gives 0.
    bindInt(aUpsert, ":flag_read", aMsg.msg_flag & 4);
    check(sqlite3_step(aUpsert), aRaw);
    // The reset comes before the next message's binds, because SQLite refuses to bind to a
    // statement that has been stepped and not reset. Clearing afterwards drops the pointers into
    // aMsg's strings.
    check(sqlite3_reset(aUpsert));
    check(sqlite3_clear_bindings(aUpsert));
}

} // namespace raw_messages
