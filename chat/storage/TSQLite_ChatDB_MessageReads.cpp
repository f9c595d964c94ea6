// Message reads of one chat: one message by its sequence number, a page of the newest messages,
// a window around a sequence number, the send dates, and the full-text search.
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_ChatDB_Values.h"

#include "storage/TSQLite_ChatDB_RowReading.h"

#include "base/StringUtils.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

using namespace chatdb_values;

// The 27 columns that every message read returns, in the order readMessage expects, with an
// optional table alias.
std::string messageColumns(const std::string& aAlias = std::string())
{
    static const char* const names[] = {
        "owner_id",     "peer_id",       "sn",         "src_id",      "dst_id",      "parent_sn",
        "tag",          "msg",           "kind",       "time_send",   "time_deliv",  "time_read",
        "msg_flag",     "server_id",     "geopos_lat", "geopos_long", "geopos_elev", "geopos_poslink",
        "geopos_thumb", "vcard_body",    "file_name",  "file_uid",    "file_size",   "file_thumb",
        "file_upDate",  "file_downDate", "msg_opt"};
    std::string columns;
    for (const char* name : names) {
        if (!columns.empty())
            columns += ", ";
        if (!aAlias.empty())
            columns += aAlias + ".";
        columns += name;
    }
    return columns + " ";
}

void readMessage(sqlite3_stmt* aStatement, TSQLite_Msg& aMsg)
{
    using chatdb_rows::text;
    aMsg.owner_id = sqlite3_column_int(aStatement, 0);
    aMsg.peer_id = sqlite3_column_int(aStatement, 1);
    aMsg.sn = sqlite3_column_int(aStatement, 2);
    aMsg.src_id = sqlite3_column_int(aStatement, 3);
    aMsg.dst_id = sqlite3_column_int(aStatement, 4);
    aMsg.parent_sn = sqlite3_column_int(aStatement, 5);
    aMsg.tag = text(aStatement, 6);
    aMsg.msg = text(aStatement, 7);
    aMsg.kind = sqlite3_column_int(aStatement, 8);
    aMsg.time_send = text(aStatement, 9);
    aMsg.time_deliv = text(aStatement, 10);
    aMsg.time_read = text(aStatement, 11);
    aMsg.msg_flag = sqlite3_column_int(aStatement, 12);
    aMsg.server_id = sqlite3_column_int(aStatement, 13);
    aMsg.geopos_lat = text(aStatement, 14);
    aMsg.geopos_long = text(aStatement, 15);
    aMsg.geopos_elev = text(aStatement, 16);
    aMsg.geopos_poslink = text(aStatement, 17);
    aMsg.geopos_thumb = text(aStatement, 18);
    aMsg.vcard_body = text(aStatement, 19);
    aMsg.file_name = text(aStatement, 20);
    aMsg.file_uid = text(aStatement, 21);
    aMsg.file_size = text(aStatement, 22);
    aMsg.file_thumb = text(aStatement, 23);
    aMsg.file_upDate = text(aStatement, 24);
    aMsg.file_downDate = text(aStatement, 25);
    aMsg.msg_opt = sqlite3_column_int(aStatement, 26);
}

const std::string& chatOf()
{
    static const std::string text =
        "WHERE (server_id = :server_id) AND (owner_id = :owner_id) AND (peer_id = :peer_id) ";
    return text;
}

const std::string& visible(const std::string& aAlias = std::string())
{
    static const std::string plain = "AND ((msg_opt & " + IntToStr(kMsgOptHidden) + ") = 0) ";
    static const std::string aliased = "AND ((m.msg_opt & " + IntToStr(kMsgOptHidden) + ") = 0) ";
    return aAlias.empty() ? plain : aliased;
}

// One word of a search as a full-text string: in double quotes, each quote doubled, so that
// punctuation and the query language's own words are searched as text.
std::string quotedWord(const std::string& aWord)
{
    std::string quoted = "\"";
    for (const char character : aWord) {
        if (character == '"')
            quoted += '"';
        quoted += character;
    }
    return quoted + "\"";
}

bool isBlank(char aCharacter)
{
    return aCharacter == ' ' || aCharacter == '\t' || aCharacter == '\n' || aCharacter == '\r' ||
           aCharacter == '\f' || aCharacter == '\v';
}

} // namespace

std::shared_ptr<TSQLite_Msg> TSQLite_ChatDB::select_Msg_FromSN(int aServerId, int aOwnerId, int aPeerId,
                                                               int aSn)
{
    static const std::string operation = "select_Msg_FromSN";
    requireReady();
    // Hidden messages are found too: a reply may quote one.
    prepareSlot(stmt_select_Msg_FromSN,
                "SELECT " + messageColumns() + "FROM t_msg " + chatOf() + "AND (sn = :sn); ", operation);
    sqlite3_stmt* const statement = stmt_select_Msg_FromSN;
    std::shared_ptr<TSQLite_Msg> found;
    try {
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":peer_id", aPeerId, operation);
        bindInt(statement, ":sn", aSn, operation);
        if (stepStatement(statement, operation)) {
            auto msg = std::make_shared<TSQLite_Msg>();
            readMessage(statement, *msg);
            found = std::move(msg);
        }
        resetStatement(statement, operation);
    } catch (...) {
        recoverStatement(statement, operation);
        throw;
    }
    return found;
}

std::shared_ptr<TObjectList<TObject*>> TSQLite_ChatDB::readChatMessages(
    sqlite3_stmt* aStatement, const std::string& aOperation, int aServerId, int aOwnerId, int aPeerId,
    std::initializer_list<std::pair<const char*, int>> aValues, int aExpectedRows)
{
    auto messages = std::make_shared<TObjectList<TObject*>>();
    if (aExpectedRows > 0)
        messages->FItems.reserve(static_cast<std::size_t>(aExpectedRows));
    try {
        bindInt(aStatement, ":server_id", aServerId, aOperation);
        bindInt(aStatement, ":owner_id", aOwnerId, aOperation);
        bindInt(aStatement, ":peer_id", aPeerId, aOperation);
        for (const auto& [name, value] : aValues)
            bindInt(aStatement, name, value, aOperation);
        while (stepStatement(aStatement, aOperation)) {
            auto msg = std::make_unique<TSQLite_Msg>();
            readMessage(aStatement, *msg);
            chatdb_rows::appendOwned(*messages, std::move(msg));
        }
        resetStatement(aStatement, aOperation);
    } catch (...) {
        recoverStatement(aStatement, aOperation);
        throw;
    }
    return messages;
}

std::shared_ptr<TObjectList<TObject*>>
TSQLite_ChatDB::select_Msg_LastNMsgs(int aServerId, int aOwnerId, int aPeerId, int aNumMsg, int aOffset)
{
    static const std::string operation = "select_Msg_LastNMsgs";
    requireReady();
    prepareSlot(stmt_select_Msg_LastNMsgs,
                "SELECT " + messageColumns() + "FROM t_msg " + chatOf() + visible() +
                    "ORDER BY time_send DESC, sn DESC LIMIT :num_msg OFFSET :offset; ",
                operation);
    return readChatMessages(stmt_select_Msg_LastNMsgs, operation, aServerId, aOwnerId, aPeerId,
                            {{":num_msg", aNumMsg}, {":offset", aOffset}}, aNumMsg);
}

std::shared_ptr<TObjectList<TObject*>>
TSQLite_ChatDB::select_Msg_FromSNtoLast(int aServerId, int aOwnerId, int aPeerId, int aSn, int aMoreNumOnTop)
{
    static const std::string operation = "select_Msg_FromSNtoLast";
    requireReady();
    // Everything from the sequence number on, then the older acknowledged messages just before
    // it; each part keeps its own order, so the whole window runs newest first. Both parts walk
    // the chat's sequence-number index backwards (it holds msg_opt too), so neither reads more
    // rows than it returns nor sorts: the server numbers a chat's messages in the order it sends
    // them. The LIMIT keeps each part's order through the UNION ALL (-1: no limit).
    const std::string columns = messageColumns();
    prepareSlot(stmt_select_Msg_FromSNtoLast,
                "SELECT * FROM (SELECT " + columns + "FROM t_msg INDEXED BY IX_t_msg_sn " + chatOf() +
                    visible() +
                    "AND (sn >= :sn) ORDER BY sn DESC LIMIT -1) msg_post "
                    "UNION ALL "
                    "SELECT * FROM (SELECT " +
                    columns + "FROM t_msg INDEXED BY IX_t_msg_sn " + chatOf() + visible() +
                    "AND (sn < :sn) AND (sn > 0) ORDER BY sn DESC "
                    "LIMIT :more_num_on_top) msg_pre; ",
                operation);
    return readChatMessages(stmt_select_Msg_FromSNtoLast, operation, aServerId, aOwnerId, aPeerId,
                            {{":sn", aSn}, {":more_num_on_top", aMoreNumOnTop}}, aMoreNumOnTop);
}

std::shared_ptr<TObjectList<TObject*>>
TSQLite_ChatDB::select_Msg_AroundSN(int aServerId, int aOwnerId, int aPeerId, int aSn, int aNewer, int aOlder)
{
    static const std::string operation = "select_Msg_AroundSN";
    requireReady();
    // The newer part walks the chat's sequence-number index forwards from aSn and stops after
    // aNewer rows; only those few are put newest first. The older part is select_Msg_FromSNtoLast's.
    // Messages without a number yet (not sent) are in neither part: they are the newest and come
    // with the chat's newest page.
    const std::string columns = messageColumns();
    prepareSlot(stmt_select_Msg_AroundSN,
                "SELECT * FROM (SELECT * FROM (SELECT " + columns + "FROM t_msg INDEXED BY IX_t_msg_sn " +
                    chatOf() + visible() +
                    "AND (sn >= :sn) ORDER BY sn ASC LIMIT :newer) ORDER BY sn DESC LIMIT -1) msg_post "
                    "UNION ALL "
                    "SELECT * FROM (SELECT " +
                    columns + "FROM t_msg INDEXED BY IX_t_msg_sn " + chatOf() + visible() +
                    "AND (sn < :sn) AND (sn > 0) ORDER BY sn DESC LIMIT :older) msg_pre; ",
                operation);
    return readChatMessages(stmt_select_Msg_AroundSN, operation, aServerId, aOwnerId, aPeerId,
                            {{":sn", aSn}, {":newer", std::max(aNewer, 0)}, {":older", std::max(aOlder, 0)}},
                            std::max(aNewer, 0) + std::max(aOlder, 0));
}

std::shared_ptr<TObjectList<TObject*>> TSQLite_ChatDB::select_Msg_Date(int aServerId, int aOwnerId,
                                                                       int aPeerId)
{
    static const std::string operation = "select_Msg_Date";
    static const std::string statementName = "stmt_select_Msg_Date";
    requireReady();
    // Prepared for each call and finalized before it returns: the date list is read rarely.
    const std::string sql =
        "SELECT sn, time_send FROM t_msg " + chatOf() + visible() + "ORDER BY time_send ASC, sn ASC; ";
    const auto finalize = [this] {
        sqlite3_stmt* const statement = stmt_select_Msg_Date;
        stmt_select_Msg_Date = nullptr;
        checkResult(sqlite3_finalize(statement),
                    "TSQLite_ChatDB::stmt_select_Msg_Date sqlite3_finalize(stmt_select_Msg_Date) -> ");
    };
    auto dates = std::make_shared<TObjectList<TObject*>>();
    try {
        prepareSlot(stmt_select_Msg_Date, sql, operation);
        sqlite3_stmt* const statement = stmt_select_Msg_Date;
        bindInt(statement, ":server_id", aServerId, statementName);
        bindInt(statement, ":owner_id", aOwnerId, statementName);
        bindInt(statement, ":peer_id", aPeerId, statementName);
        while (stepStatement(statement, statementName)) {
            auto msg = std::make_unique<TSQLite_Msg>();
            msg->sn = sqlite3_column_int(statement, 0);
            msg->time_send = chatdb_rows::text(statement, 1);
            chatdb_rows::appendOwned(*dates, std::move(msg));
        }
    } catch (const TSQLite_Exception&) {
        // The statement is finalized however the read ended; a failure of that takes the place
        // of the read's own.
        finalize();
        throw;
    } catch (...) {
        sqlite3_finalize(stmt_select_Msg_Date);
        stmt_select_Msg_Date = nullptr;
        throw;
    }
    finalize();
    return dates;
}

std::string TSQLite_ChatDB::searchExpression(const TStringList& aKeywords)
{
    // Words within a keyword stay apart (every one must occur), keywords are joined into one
    // phrase with " + ", and the last word is a prefix. Each word is a quoted string, so a
    // query of plain words means what it would mean bare, and any other text is searched as
    // text instead of being read as query syntax.
    std::string expression;
    bool keywordOpen = false;
    const int count = aKeywords.Count();
    for (int index = 0; index < count; ++index) {
        // A keyword is searched up to a NUL byte: what follows it is not text a user typed, and
        // the full-text parser would take the NUL for the end of the query.
        std::string keyword = aKeywords.Get(index);
        if (const std::size_t nul = keyword.find('\0'); nul != std::string::npos)
            keyword.resize(nul);
        std::size_t position = 0;
        bool firstWord = true;
        while (position < keyword.size()) {
            while (position < keyword.size() && isBlank(keyword[position]))
                ++position;
            std::size_t end = position;
            while (end < keyword.size() && !isBlank(keyword[end]))
                ++end;
            if (end == position)
                break;
            if (!expression.empty())
                expression += firstWord && keywordOpen ? " + " : " ";
            expression += quotedWord(keyword.substr(position, end - position));
            firstWord = false;
            keywordOpen = true;
            position = end;
        }
    }
    if (!expression.empty())
        expression += "*";
    return expression;
}

void TSQLite_ChatDB::finalizeSearch(sqlite3_stmt* aStatement)
{
    checkResult(
        sqlite3_finalize(aStatement),
        "TSQLite_ChatDB::select_Msg_SearchWithPeer sqlite3_finalize(stmt_select_Msg_SearchWithPeer) -> ");
}

std::shared_ptr<TObjectList<TObject*>>
TSQLite_ChatDB::select_Msg_SearchWithPeer(int aServerId, int aOwnerId, int aPeerId,
                                          std::shared_ptr<TStringList> aKeywords)
{
    static const std::string operation = "select_Msg_SearchWithPeer";
    requireReady();
    if (!aKeywords || aKeywords->Count() == 0)
        return nullptr;
    auto found = std::make_shared<TObjectList<TObject*>>();
    const std::string keyword = searchExpression(*aKeywords);
    // Blank keywords search for nothing.
    if (keyword.empty())
        return found;

    const std::string sql = "SELECT " + messageColumns("m") + "FROM t_msg m " +
                            "INNER JOIN t_msg_fts5 fts ON fts.rowid = m.id " +
                            "WHERE (fts.server_id = :server_id) AND (fts.owner_id = :owner_id) "
                            "AND (fts.peer_id = :peer_id) " +
                            visible("m") + "AND ((m.kind = " + IntToStr(kKindText) +
                            ") OR (m.kind = " + IntToStr(kKindSearchable) + ")) " +
                            "AND (t_msg_fts5 MATCH :keyword) ORDER BY m.time_send ASC, m.sn ASC; ";
    sqlite3_stmt* statement = nullptr;
    try {
        prepareSlot(statement, sql, operation);
        bindInt(statement, ":server_id", aServerId, operation);
        bindInt(statement, ":owner_id", aOwnerId, operation);
        bindInt(statement, ":peer_id", aPeerId, operation);
        bindText(statement, ":keyword", keyword, operation);
        while (stepStatement(statement, operation)) {
            auto msg = std::make_unique<TSQLite_Msg>();
            readMessage(statement, *msg);
            chatdb_rows::appendOwned(*found, std::move(msg));
        }
    } catch (const TSQLite_Exception&) {
        // As for the date list: finalized in any case, and its failure reported in place.
        finalizeSearch(statement);
        throw;
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    finalizeSearch(statement);
    return found;
}
