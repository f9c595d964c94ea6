// The four table steps on hand-made rows of the previous client's tables.
#include "legacy_import_support.h"

#include "storage/TSQLite_Exception.h"

using namespace legacytest;

namespace {

using Rows = std::vector<std::string>;

// Written rows keep the ids they had in the old tables, here servers 2 and 10 and accounts 20 to
// 22. Server 3 repeats sysA, so account 22 is written under server 2 with key 2_6. Accounts 23 and
// 24 have no usable server, and account 25 repeats the key 2_5 that account 21 already took.
TEST(LegacyImportServersAccounts, FirstRowsWinAndRowsAreWrittenInKeyOrder)
{
    TableSteps steps;
    steps.rows("INSERT INTO t_server (id, server_name, server_tz, system_id) VALUES "
               "(2, 'a.test', '+01:00', 'sysA'), (3, 'b.test', '+02:00', 'sysA'), "
               "(10, 'j.test', NULL, 'sysB'), (4, 'e.test', '+04:00', '');"
               "INSERT INTO t_account (id, server_id, dbid, username, name, department_id, image_uid) VALUES "
               "(20, 10, 5, 'ten', 'Tess', 3, 'img10'), (21, 2, 5, 'two', NULL, NULL, NULL), "
               "(22, 3, 6, 'dupserver', 'D', 0, ''), (23, 4, 7, 'emptysys', '', 0, ''), "
               "(24, 99, 8, 'noserver', '', 0, ''), (25, 2, 5, 'again', '', 0, '');");
    LogLines log;
    steps.run();

    // The NULL time zone of server 10 reads back as an empty field. Server 3 is gone as a repeat
    // and server 4 because its system id is empty.
    EXPECT_EQ(steps.query("SELECT id, system_id, address, tz FROM t_server ORDER BY id;"),
              (Rows{"2|sysA|a.test|+01:00", "10|sysB|j.test|"}));
    // Accounts of the repeated server row move to the first; the repeated account key keeps the
    // first row; empty and unknown system ids drop their accounts.
    EXPECT_EQ(
        steps.query("SELECT id, server_id, db_id, username, name, department_id, image_uid FROM t_account "
                    "ORDER BY id;"),
        (Rows{"20|10|5|ten|Tess|3|img10", "21|2|5|two||0|", "22|2|6|dupserver|D|0|"}));
    // Bytewise key order: "10_5" before "2_5".
    EXPECT_EQ(steps.query("SELECT what FROM written ORDER BY seq;"),
              (Rows{"server sysA", "server sysB", "account 10_5", "account 2_5", "account 2_6"}));
    // The repeated account row stays known by its old id, under the written account's server.
    ASSERT_EQ(steps.accountsById.count(25), 1u);
    // Old contacts and messages point at an account by its old row id, so id 25 has to resolve
    // although no account row 25 is written. Without this entry everything owned by the repeated
    // row would be dropped as having no owner.
    EXPECT_EQ(steps.accountsById.at(25).server_id, 2);
    EXPECT_EQ(steps.accountsById.count(23) + steps.accountsById.count(24), 0u);
    // Repeated accounts and servers are a normal input here: they leave no insert error in the
    // log.
    EXPECT_FALSE(log.contains("Error inserting"));
}

TEST(LegacyImportServersAccounts, EmptyTablesWriteNothing)
{
    TableSteps steps;
    steps.run();
    // A count of 0 also shows that the new tables are created when there is nothing to put in
    // them.
    for (const char* table : {"t_server", "t_account", "t_contacts", "t_msg"})
        EXPECT_EQ(steps.query(std::string("SELECT count(*) FROM ") + table + ";"), Rows{"0"}) << table;
    EXPECT_TRUE(steps.accountsById.empty());
    // With no old messages there is no total to take a percentage of, so nothing is reported, not
    // even 0 or 100.
    EXPECT_TRUE(steps.progress.empty());
}

// Account 2 repeats account 1, and account 3 hangs on a server with an empty system id. That is
// why contact 6, owned by account 2, is written for user 100, while contact 5, owned by account 3,
// is dropped. Contact 4 goes because it is archived. Only the exact user name 'Temporary' is
// dropped: 'temporary' and ' Temporary' stay, so the comparison neither folds case nor trims. In
// contact 12 the NULL columns become empty texts and zeros.
TEST(LegacyImportContacts, KeptAndDroppedRowsAndTheLookupTables)
{
    TableSteps steps;
    steps.rows(
        "INSERT INTO t_server VALUES (1, 'a.test', '+00:00', 'sys1'), (2, 'b.test', '', '');"
        "INSERT INTO t_account (id, server_id, dbid, username) VALUES (1, 1, 100, 'me'), (2, 1, 100, 'me "
        "again'),"
        " (3, 2, 200, 'no system id');"
        "INSERT INTO t_contacts (id, owner_id, dbid, username, name, surname, archived, user_group, blocked,"
        " eliminated, prefpf, draft, time_until_muted, department_id, email) VALUES "
        "(1, 1, 11, 'Temporary', '', '', 0, 0, 0, 0, 0, '', '', 0, ''),"
        "(2, 1, 12, 'temporary', 'lower', '', 0, 0, 0, 0, 0, '', '', 0, ''),"
        "(3, 1, 13, ' Temporary', 'blank', '', 0, 0, 0, 0, 0, '', '', 0, ''),"
        "(4, 1, 14, 'arch', 'Arch', '', 1, 0, 0, 0, 0, '', '', 0, ''),"
        "(5, 3, 15, 'orphan', 'Orphan', '', 0, 0, 0, 0, 0, '', '', 0, ''),"
        "(6, 2, 16, 'viadup', 'Via', 'Dup', 0, 0, 0, 0, 0, '', '', 0, ''),"
        "(7, 1, 17, 'first', 'Ann', 'Lee', 0, 0, 1, 1, 2, 'draft text', '2030-01-01', 9, 'ann@x.test'),"
        "(8, 1, 17, 'second', 'Ann', 'Lee', 0, 1, 0, 0, 0, '', '', 0, ''),"
        "(9, 1, 18, 'bo', '  Bo ', '', 0, 0, 0, 0, 0, '', '', 0, ''),"
        "(10, 1, 19, 'nameless', '', '', 0, 0, 0, 0, 0, '', '', 0, ''),"
        "(11, 1, 20, 'twin', 'Ann', 'Lee', 0, 0, 0, 0, 0, '', '', 0, ''),"
        "(12, 1, 21, 'nulls', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);");
    steps.run();

    EXPECT_EQ(
        steps.query("SELECT id, server_id, owner_id, db_id, username, name, surname, email, department_id,"
                    " time_last_active, time_touch, time_until_muted, user_group, pref_pf, archived,"
                    " blocked, eliminated, draft FROM t_contacts ORDER BY id;"),
        (Rows{"2|1|100|12|temporary|lower|||0||||0|0|0|0|0|", "3|1|100|13| Temporary|blank|||0||||0|0|0|0|0|",
              "6|1|100|16|viadup|Via|Dup||0||||0|0|0|0|0|",
              "7|1|100|17|first|Ann|Lee|ann@x.test|9|||2030-01-01|0|2|0|1|1|draft text",
              "9|1|100|18|bo|  Bo |||0||||0|0|0|0|0|", "10|1|100|19|nameless||||0||||0|0|0|0|0|",
              "11|1|100|20|twin|Ann|Lee||0||||0|0|0|0|0|", "12|1|100|21|nulls||||0||||0|0|0|0|0|"}));
    // The old-owner table keeps the last row of a key, as read; the name table the first.
    ASSERT_EQ(steps.contactsByOldOwner.count("1_17"), 1u);
    // Contacts 7 and 8 share owner 1 and user id 17. The table of written rows keeps 7, but this
    // lookup is overwritten by 8. It is keyed by the old account row id, not by the user id 100,
    // and its records still hold the old owner id.
    EXPECT_EQ(steps.contactsByOldOwner.at("1_17").id, 8);
    EXPECT_EQ(steps.contactsByOldOwner.at("1_17").owner_id, 1);
    // The server id stays at -1 because the record is stored as read, before a server is worked
    // out for it.
    EXPECT_EQ(steps.contactsByOldOwner.at("1_17").server_id, -1);
    // The key is built from the contact's own old owner, 2, even though the written row belongs to
    // the account kept from row 1. Messages name their chat by the same pair, owner_id and
    // peer_id.
    EXPECT_EQ(steps.contactsByOldOwner.count("2_16"), 1u);
    // A name key is server id, user id and the trimmed "name surname". '  Bo ' with an empty
    // surname gives "1_100_Bo", although the written row keeps the blanks. Contact 10 has no name
    // at all and gives "1_100_", the key that a message with a NULL sender name later finds. "Ann
    // Lee" stays with 7 although 8 and 11 have the same name.
    const struct
    {
        const char* key;
        int id;
    } names[] = {{"1_100_Ann Lee", 7}, {"1_100_Bo", 9}, {"1_100_", 10}, {"1_100_Via Dup", 6}};
    for (const auto& n : names) {
        ASSERT_EQ(steps.contactsByName.count(n.key), 1u) << n.key;
        EXPECT_EQ(steps.contactsByName.at(n.key).id, n.id) << n.key;
    }
}

// One old message and what it must become (absent when kind is -1).
struct MessageCase
{
    const char* what;
    // The sn has to come first and be different in each case: the check cuts the text at the first
    // comma and finds the written row by that number.
    std::string values;   // sn, src_id, dst_id, tag, msg, kind, msg_flag, owner_id, peer_id, parent_id,
                          // srcname, file_name
    std::string expected; // src_id|kind|msg|file_name|flag_read|parent_sn
};

// The order of the cases matters, since rows are read in the order they were inserted. Placeholder
// ids are given out downwards from -2 as new senders appear, so 'Stranger' gets -2 and 'Other'
// gets -3, and the second message tagged t1 is the one refused.
TEST(LegacyImportMessages, OldRowsByCase)
{
    TableSteps steps;
    steps.rows(
        "INSERT INTO t_server VALUES (1, 'a.test', '+00:00', 'sys1');"
        "INSERT INTO t_account (id, server_id, dbid, username) VALUES (1, 1, 100, 'me');"
        "INSERT INTO t_contacts (id, owner_id, dbid, username, name, surname, user_group, archived) VALUES "
        "(1, 1, 11, 'ann', 'Ann', '', 0, 0), (2, 1, 50, 'team', 'Team', '', 1, 0),"
        "(3, 1, 12, 'carl', 'Carl', 'Dunn ', 0, 0), (4, 1, 13, 'blank', '', '', 0, 0);");
    // This separator stands before the path in kinds 101 to 104. Kinds 2 and 3 each have a
    // separator of their own, written out in their cases, but the end marker is the same.
    const std::string sep = "__<?*?>__";
    // The end marker is optional. When it is missing, as for kind 103, the path runs to the end of
    // the text; what follows it, like 'more' for kind 101, is discarded.
    const std::string end = "__>?*?<__";
    // Kinds 101 to 104 become 1 to 4, 2 becomes 5 and 3 becomes 6; 0 and 7 stay. Attachments lose
    // their text, and the path found in it becomes the file name. The old file_name is kept when
    // there is no separator or when the path lies in the chat folder, as for img.png. Of the flags
    // only the read bit is carried over: 5 gives 4. A NULL sender name in a group matches the
    // nameless contact, so sender 997 becomes 13.
    const MessageCase cases[] = {
        {"sn 0", "0, 11, 100, 'zero', 'x', 0, 0, 1, 11, 0, '', ''", ""},
        {"text, read bit, parent", "1, 11, 100, 't1', 'hello lighthouse', 0, 5, 1, 11, 77, '', ''",
         "11|0|hello lighthouse||4|77"},
        {"kind 2 without separator", "2, 11, 100, 't2', 'plain', 2, 0, 1, 11, 0, '', 'old.jpg'",
         "11|5||old.jpg|0|0"},
        {"kind 2 with its separator",
         "21, 11, 100, 't21', 'here__<*?*>__/tmp/where.txt__>?*?<__', 2, 0, 1, 11, 0, '', 'w.txt'",
         "11|5||/tmp/where.txt|0|0"},
        {"kind 3, no end marker",
         "3, 11, 100, 't3', 'cap__>*?*<__/home/x/pic.png', 3, 0, 1, 11, 0, '', 'o.png'",
         "11|6||/home/x/pic.png|0|0"},
        {"kind 101 outside",
         "4, 100, 11, 't4', 'caption" + sep + "C:\\Users\\Other\\doc.pdf" + end +
             "more', 101, 4, 1, 11, 0, '', 'doc.pdf'",
         "100|1||C:\\Users\\Other\\doc.pdf|4|0"},
        {"kind 102 inside, backslashes and case",
         "5, 11, 100, 't5', '" + sep + "\\DATA\\talvoro\\MEETVANE\\XMLChat\\img.png" + end +
             "', 102, 0, 1, 11, 0, '', 'img.png'",
         "11|2||img.png|0|0"},
        {"kind 103", "6, 11, 100, 't6', '" + sep + "/tmp/v.mp4', 103, 0, 1, 11, 0, '', 'v.mp4'",
         "11|3||/tmp/v.mp4|0|0"},
        {"kind 104 separator missing", "7, 11, 100, 't7', 'no path here', 104, 0, 1, 11, 0, '', 'a.ogg'",
         "11|4||a.ogg|0|0"},
        {"kind 7 unchanged", "8, 11, 100, 't8', 'seven" + sep + "/p', 7, 0, 1, 11, 0, '', 'f7'",
         "11|7|seven" + sep + "/p|f7|0|0"},
        {"kind 101 NULL text", "9, 11, 100, 't9', NULL, 101, 0, 1, 11, 0, '', 'n.png'", "11|1||n.png|0|0"},
        {"every text NULL", "10, 11, 100, NULL, NULL, 0, 0, 1, 11, 0, NULL, NULL", "11|0|||0|0"},
        {"group sender by trimmed name", "11, 12, 100, 't11', 'hi', 0, 0, 1, 50, 0, '  Carl Dunn ', ''",
         "12|0|hi||0|0"},
        {"unknown sender", "12, 999, 100, 't12', 'a', 0, 0, 1, 50, 0, 'Stranger', ''", "-2|0|a||0|0"},
        {"unknown sender again", "13, 999, 100, 't13', 'b', 0, 0, 1, 50, 0, ' Stranger\t', ''",
         "-2|0|b||0|0"},
        {"another unknown sender", "14, 998, 100, 't14', 'c', 0, 0, 1, 50, 0, 'Other', ''", "-3|0|c||0|0"},
        {"NULL sender name", "15, 997, 100, 't15', 'd', 0, 0, 1, 50, 0, NULL, ''", "13|0|d||0|0"},
        {"sent to the group", "16, 100, 50, 't16', 'e', 0, 0, 1, 50, 0, 'Stranger', ''", "100|0|e||0|0"},
        {"no chat", "17, 11, 100, 't17', 'f', 0, 0, 1, 999, 0, '', ''", ""},
        {"no owner", "18, 11, 100, 't18', 'g', 0, 0, 9, 11, 0, '', ''", ""},
        {"doubled tag", "19, 11, 100, 't1', 'second of t1', 0, 0, 1, 11, 0, '', ''", ""},
        {"after the doubled tag", "20, 11, 100, 't20', 'goes on', 0, 0, 1, 11, 0, '', ''",
         "11|0|goes on||0|0"},
    };
    for (const auto& c : cases)
        steps.rows(
            "INSERT INTO t_msg (sn, src_id, dst_id, tag, msg, kind, msg_flag, owner_id, peer_id, parent_id,"
            " srcname, file_name) VALUES (" +
            c.values + ");");
    // The days make the last-touch check below telling. Chat 11 ends at 2024-05-03 because the
    // last row written to it is sn 20 (20 % 9 + 1 = 3), not at the latest day, 09, which sn 8 has.
    // Group 50 ends with sn 16, giving 08. The server id 42 must not survive, and sn 10 keeps its
    // NULL time.
    steps.rows("UPDATE t_msg SET time_send = '2024-05-0' || (sn % 9 + 1), server_id = 42 WHERE sn <> 10;");
    LogLines log;
    steps.run();

    for (const auto& c : cases) {
        const std::string sn = c.values.substr(0, c.values.find(','));
        const Rows found = steps.query("SELECT src_id, kind, msg, file_name, flag_read, parent_sn FROM t_msg "
                                       "WHERE sn = " +
                                       sn + ";");
        // An empty expected text means that the message must not be written at all.
        if (c.expected.empty())
            EXPECT_TRUE(found.empty()) << c.what;
        else
            EXPECT_EQ(found, Rows{c.expected}) << c.what;
    }
    // Every written row carries the account's server and user id.
    EXPECT_EQ(steps.query("SELECT DISTINCT server_id, owner_id FROM t_msg;"), Rows{"1|100"});
    // Row 10 was left out of the update above, so its tag, times, position and size are all NULL
    // in the old table and must read back as empty fields.
    EXPECT_EQ(
        steps.query("SELECT tag, time_send, time_deliv, geopos_lat, file_size FROM t_msg WHERE sn = 10;"),
        Rows{"||||"});

    // Two placeholders, written as eliminated; the repeated sender reuses the first.
    EXPECT_EQ(
        steps.query("SELECT server_id, owner_id, db_id, username, name, surname, eliminated FROM t_contacts "
                    "WHERE db_id < 0 ORDER BY db_id DESC;"),
        (Rows{"1|100|-2|Stranger|Stranger||1", "1|100|-3|Other|Other||1"}));
    // Three messages come from unknown named senders but only two are distinct, because '
    // Stranger\t' is trimmed before the lookup.
    EXPECT_EQ(steps.fakeContacts, 2);
    // A new placeholder is entered in the name table at once, which is how the next message from
    // the same sender finds -2 instead of making another.
    EXPECT_EQ(steps.contactsByName.count("1_100_Stranger"), 1u);

    EXPECT_TRUE(log.contains("Separator not found for kind 2!"));
    EXPECT_TRUE(log.contains("Separator not found for kind 104!"));
    // The old text follows on a line of its own.
    const Rows lines = log.lines();
    // The line is taken by value because trim changes its argument in place.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](std::string aLine) {
        WindowsDbMigrator::trim(aLine);
        return aLine == "plain";
    }));
    // A refused insert is logged and the import goes on, as the written row with sn 20 shows.
    EXPECT_TRUE(
        log.contains("WindowsDbMigrator::migrateMsg - Error inserting message with Kind 0, SN 19, TAG t1."));

    // The insert trigger gives each chat with messages its last-touch time.
    EXPECT_EQ(
        steps.query("SELECT db_id, time_touch FROM t_contacts WHERE db_id IN (11, 50, 12) ORDER BY db_id;"),
        (Rows{"11|2024-05-03", "12|", "50|2024-05-08"}));
    // The full-text index holds every written row.
    EXPECT_EQ(steps.query("SELECT count(*) FROM t_msg;"), steps.query("SELECT count(*) FROM t_msg_fts5;"));
    // The index stems words: 'lighthouses' finds 'hello lighthouse'.
    EXPECT_EQ(steps.query("SELECT sn FROM t_msg_fts5 JOIN t_msg ON t_msg.id = t_msg_fts5.rowid "
                          "WHERE t_msg_fts5 MATCH 'lighthouses';"),
              Rows{"1"});

    // 22 old rows, of which 19 are counted (sn 0, no chat and no owner are not): the progress
    // ends below 100.
    ASSERT_FALSE(steps.progress.empty());
    // The integer division gives 1900 / 22 = 86. The refused row with the doubled tag counts as
    // processed, so 19 are counted although 18 are written.
    EXPECT_EQ(steps.progress.back(), 19 * 100 / 22);
    EXPECT_TRUE(std::is_sorted(steps.progress.begin(), steps.progress.end()));
    // Together with the sort check this means strictly rising values: a percentage that has not
    // changed since the last message is not reported again.
    EXPECT_EQ(std::adjacent_find(steps.progress.begin(), steps.progress.end()), steps.progress.end());
}

TEST(LegacyImportProgress, WholePercentagesOfTheOldCount)
{
    // The percentage is counted * 100 / total, rounded down, and 0 is not reported. With 2 counted
    // of 250 the result stays 0, so the list is empty; the third of 250 gives 300 / 250 = 1, the
    // only report.
    const struct
    {
        int counted;
        // Rows with sn 0 belong to the total but are skipped and not counted, so they keep the
        // progress from reaching 100.
        int zeroSn;
        std::vector<int> expected;
    } cases[] = {
        {3, 0, {33, 66, 100}},
        {2, 248, {}},
        {3, 247, {1}},
        {9, 1, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        TableSteps steps;
        steps.rows("INSERT INTO t_server VALUES (1, 'a.test', '+00:00', 'sys1');"
                   "INSERT INTO t_account (id, server_id, dbid, username) VALUES (1, 1, 100, 'me');"
                   "INSERT INTO t_contacts (id, owner_id, dbid, username) VALUES (1, 1, 11, 'ann');");
        // The recursive query yields its first row whatever the limit, so without this condition
        // the case of no messages would insert one. Rows up to the counted number get their own sn
        // and the rest get 0; the tags differ so that none is refused as a repeat.
        if (c.counted + c.zeroSn > 0)
            steps.rows("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(c.counted + c.zeroSn) +
                       ") INSERT INTO t_msg (sn, src_id, dst_id, tag, msg, kind, owner_id, peer_id) "
                       "SELECT CASE WHEN i <= " +
                       std::to_string(c.counted) +
                       " THEN i ELSE 0 END, 11, 100, 'tag' || i, 'm', 0, 1, 11 FROM n;");
        steps.run();
        EXPECT_EQ(steps.progress, c.expected) << c.counted << " of " << c.counted + c.zeroSn;
        EXPECT_EQ(steps.query("SELECT count(*) FROM t_msg;"), Rows{std::to_string(c.counted)});
    }
}

// A message table that cannot be read ends the import: it is never reported done without the
// history.
TEST(LegacyImportProgress, NoMessageTableEndsTheImportWithoutProgress)
{
    TableSteps steps;
    // Only the message table is missing, so the earlier steps still have their tables to read.
    steps.rows("DROP TABLE t_msg;");
    LogLines log;
    EXPECT_THROW(steps.run(), TSQLite_Exception);
    EXPECT_TRUE(steps.progress.empty());
    // Both the failed count and the failed read are in the log by the time the exception leaves
    // the run.
    EXPECT_TRUE(log.contains("WindowsDbMigrator::getTotalMsgsCount - Failed get the number of messages."));
    EXPECT_TRUE(log.contains("WindowsDbMigrator::migrateMsg - Failed to fetch data from old t_msg table: "));
}

} // namespace

namespace {

// A read of an old table that fails part-way ends the import instead of reporting it complete
// with the remaining rows missing.
TEST(LegacyImportMessages, AReadErrorPartWayEndsTheImport)
{
    TableSteps steps;
    // A view takes over the name t_msg and offers the columns by name, so the query itself is
    // accepted and the first row is read. The error comes only while stepping to the second row,
    // which a loop that merely waits for the end of the rows could mistake for that end.
    steps.rows("INSERT INTO t_server VALUES (1, 'a.test', '+00:00', 'sys1');"
               "INSERT INTO t_account (id, server_id, dbid, username) VALUES (1, 1, 100, 'me');"
               "INSERT INTO t_contacts (id, owner_id, dbid, username) VALUES (1, 1, 11, 'ann');"
               "INSERT INTO t_msg (sn, src_id, dst_id, tag, msg, kind, owner_id, peer_id) VALUES "
               "(1, 11, 100, 'a', 'one', 0, 1, 11), (2, 11, 100, 'b', 'two', 0, 1, 11), "
               "(3, 11, 100, 'c', 'three', 0, 1, 11);"
               "ALTER TABLE t_msg RENAME TO t_msg_rows;"
               // The second row cannot be read: its text is evaluated as malformed JSON.
               "CREATE VIEW t_msg AS SELECT id, sn, src_id, dst_id, tag,"
               " CASE WHEN sn = 2 THEN json('not json') ELSE msg END AS msg, kind, time_send, time_deliv,"
               " time_read, msg_flag, server_id, geopos_lat, geopos_long, geopos_elev, geopos_poslink,"
               " geopos_thumb, vcard_body, file_name, file_uid, file_size, file_thumb, file_upDate,"
               " file_downDate, msg_opt, owner_id, peer_id, parent_id, srcname FROM t_msg_rows;");
    try {
        steps.run();
        ADD_FAILURE() << "the import went on";
    } catch (const TSQLite_Exception& error) {
        // The message has to name the table and say that reading stopped; any text may stand
        // around it.
        EXPECT_NE(std::string(error.what()).find("Reading the old t_msg table stopped"), std::string::npos)
            << error.what();
    }
}

} // namespace
