// Dates in a zone two hours east of UTC, the chat folders with and without the previous client's
// folder, and the clean-up of old log files by their modification times.
#include "ModelsTestSupport.h"

#include "models/ZevUtility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <utility>

#include <sys/stat.h>

namespace {

// Counts Qt warnings while it lives.
class WarningCounter
{
public:
    // The count and the earlier handler are static because Qt takes a plain function pointer,
    // which carries no object. Only one counter may therefore live at a time: a nested one would
    // store handle itself as the previous handler, and handle would then call itself without end.
    WarningCounter() { sCount = 0, sPrevious = qInstallMessageHandler(&WarningCounter::handle); }
    ~WarningCounter() { qInstallMessageHandler(sPrevious); }
    int count() const { return sCount; }

private:
    // Counts warnings only, then passes every message on, so the test's output still shows them.
    static void handle(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText)
    {
        if (aType == QtWarningMsg)
            ++sCount;
        if (sPrevious)
            sPrevious(aType, aContext, aText);
    }
    static inline int sCount = 0;
    static inline QtMessageHandler sPrevious = nullptr;
};

// Creates the file, or empties an existing one, and gives it the wanted modification time. The
// folder must already exist, since QFile makes none; false means that opening or setting the time
// failed.
bool touch(const QString& aPath, const QDateTime& aModified)
{
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("line\n");
    file.flush(); // a later flush would set the time again
    return file.setFileTime(aModified, QFileDevice::FileModificationTime);
}

} // namespace

TEST(Dates, StoredStampsShownInLocalTime)
{
    // The expected texts below hold only two hours east of UTC, so another zone ends the test
    // here. POSIX zone strings count westwards as positive, which is why -2 means east.
    ASSERT_EQ(QDateTime(QDate(2026, 5, 19), QTime(12, 0), Qt::UTC).toLocalTime().time(), QTime(14, 0))
        << "the test runs with TZ=XYZ-2";
    // 23:30 UTC is 01:30 on the next day in this zone, so 19 May shows as the 20th. Applying the
    // +02:00 would give 21:30 UTC, shown as 23:30 on the 19th. The last two rows sit on either
    // side of local midnight, 22:00 UTC, where the year changes too.
    const std::pair<QString, QString> longDates[] = {
        {"2026-05-19 23:30:00.000", "20 MAY 2026"},
        {"2026-05-19T23:30:00.000", "20 MAY 2026"},
        {"2026-05-19 23:30:00.000Z", "20 MAY 2026"},
        {"2026-05-19T23:30:00.000+02:00", "20 MAY 2026"}, // the offset is dropped, not applied
        {"2026-12-31 21:59:59.999", "31 DEC 2026"},
        {"2026-12-31 22:00:00.000", "01 JAN 2027"},
    };
    for (const auto& [text, date] : longDates) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ZevUtility::getDateFromString(text), date);
    }
    EXPECT_EQ(ZevUtility::getTimeFromString("2026-05-19 23:30:00.000"), "01:30");
    EXPECT_EQ(ZevUtility::getNumericDateFromString("2026-05-19 23:30:00.000"), "20/05/2026");
    // The custom format is also moved by two hours, 08:05 to 10:05, and put in capitals.
    EXPECT_EQ(ZevUtility::formatDateTimeString("2026-05-19 08:05:00.000", "ddd d MMM, h:mm ap"),
              "TUE 19 MAY, 10:05 AM");

    const QDateTime moment(QDate(2026, 5, 9), QTime(7, 4), Qt::UTC);
    // These two take a QDateTime instead of a stored text and print it as it stands: 07:04 UTC
    // does not become 09:04.
    EXPECT_EQ(ZevUtility::getShortDate(moment), "09 May"); // unchanged: no zone change, no capitals
    EXPECT_EQ(ZevUtility::getTime(moment), "07:04");
}

TEST(Dates, UnparsableStampsGiveEmptyTextsAndOneWarningEach)
{
    // The third text has the right shape but names month 13 and day 40, so it fails as a date and
    // not as a pattern.
    for (const QString& text : {QString("yesterday"), QString(""), QString("2026-13-40 10:00:00.000")}) {
        SCOPED_TRACE(text.toStdString());
        // Built inside the loop so that the count restarts at zero for each text.
        WarningCounter warnings;
        EXPECT_EQ(ZevUtility::getDateFromString(text), "");
        EXPECT_EQ(warnings.count(), 1);
    }
}

TEST(Dates, CurrentAndMuteEndStampsAreUtc)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now =
        QDateTime::fromString(ZevUtility::getCurrentUtcTimestamp(), "yyyy-MM-dd HH:mm:ss.zzz");
    ASSERT_TRUE(now.isValid());
    // The stamp carries no zone, so fromString reads it as local time. Its date and time are
    // tagged as UTC again before comparing; otherwise the result would be 7200 seconds off here.
    // Two seconds are allowed for the time between the calls.
    EXPECT_LE(std::abs(QDateTime(now.date(), now.time(), Qt::UTC).secsTo(before)), 2);

    // Negative hours give the epoch, not a moment in the past counted from now.
    EXPECT_EQ(ZevUtility::getMuteEndTimestamp(-1), "1970-01-01 00:00:00.000");
    EXPECT_EQ(ZevUtility::getMuteEndTimestamp(-24), "1970-01-01 00:00:00.000");
    // Zero hours ends now, and 168 hours is seven days, 604800 seconds after the start.
    for (int hours : {0, 8, 168}) {
        SCOPED_TRACE(hours);
        const QDateTime end =
            QDateTime::fromString(ZevUtility::getMuteEndTimestamp(hours), "yyyy-MM-dd HH:mm:ss.zzz");
        ASSERT_TRUE(end.isValid());
        EXPECT_LE(std::abs(QDateTime(end.date(), end.time(), Qt::UTC).secsTo(before.addSecs(hours * 3600))),
                  2);
    }
}

TEST(Dates, BuildDateFromTheCompilersText)
{
    EXPECT_EQ(ZevUtility::buildDateFromText("May 19 2026"), "20260519");
    // The compiler pads a one-digit day with a space, hence the two blanks; the result pads it
    // with a zero to keep eight digits.
    EXPECT_EQ(ZevUtility::buildDateFromText("May  9 2026"), "20260509");
    EXPECT_EQ(ZevUtility::buildDateFromText("Dec 31 1999"), "19991231");
    // An unknown month name or an empty text gives an empty result, not a partly filled date.
    EXPECT_EQ(ZevUtility::buildDateFromText("Foo 31 1999"), "");
    EXPECT_EQ(ZevUtility::buildDateFromText(""), "");
    // The library's own compile date: not this file's, which may be compiled on another day (a
    // build that runs past midnight, an object taken from a compiler cache), but never later than
    // today (a day's leeway: the compiler's zone need not be this test's).
    const QString built = ZevUtility::buildDate();
    EXPECT_EQ(built.size(), 8);
    const QDate date = QDate::fromString(built, "yyyyMMdd");
    ASSERT_TRUE(date.isValid()) << built.toStdString();
    EXPECT_LE(date, QDate::currentDate().addDays(1));
}

TEST(Folders, DatabaseUnderTheDataFolder)
{
    const QString data = ModelsEnvironment::dataFolder();
    // Stops here if the data folder is not under the test's own home, before this test creates or
    // removes files in it.
    ASSERT_TRUE(data.startsWith(ModelsEnvironment::home())) << data.toStdString();
    EXPECT_EQ(ZevUtility::getDatabasePath(), data + "/database/user.sqlite");
    // The folder has to exist by now, as touch opens a file in it below and makes no folders.
    EXPECT_TRUE(QFileInfo(data + "/database").isDir());
    EXPECT_FALSE(ZevUtility::databaseFileExists());
    // The check answers to user.sqlite4, not to the user.sqlite name that getDatabasePath returns:
    // only this file is created between the false above and the true below.
    ASSERT_TRUE(touch(data + "/database/user.sqlite4", QDateTime::currentDateTime()));
    EXPECT_TRUE(ZevUtility::databaseFileExists());
    // Removed again so that a later check does not find a database left by this test.
    QFile::remove(data + "/database/user.sqlite4");
    EXPECT_EQ(ZevUtility::getLogFolderPath("log"), data + "/log");
    EXPECT_EQ(ZevUtility::getLogFolderPath("siem"), data + "/siem");
}

TEST(Folders, ChatFoldersWithAndWithoutThePreviousClientsFolder)
{
    const QString data = ModelsEnvironment::dataFolder();
    const QString own = data + "/Downloads/alice_7/12";
    const QString previousRoot = ModelsEnvironment::previousClientRoot();
    // The first half needs the previous client's root to be absent, whatever an earlier run left
    // behind.
    QDir(previousRoot).removeRecursively();

    // The previous client never ran: its folder is empty, the own one is still made.
    EXPECT_EQ(ZevUtility::getChatFolderPath(7, 12, "alice", true), "");
    EXPECT_EQ(ZevUtility::getChatFolderPath(7, 12, "alice", false), own);
    EXPECT_TRUE(QFileInfo(own).isDir());
    // Asking for the previous folder while there is none falls back to the own path, although the
    // file does not exist there either.
    EXPECT_EQ(ZevUtility::getDownloadFilePath(7, 12, "alice", "a.pdf", true), own + "/a.pdf");
    EXPECT_EQ(ZevUtility::getThumbnailPath(7, 12, "alice", "v.mp4", false), own + "/thumb_v.mp4");
    EXPECT_EQ(ZevUtility::getCryptoFolderPath(7, 12, "alice"), own + "/Crypto");
    EXPECT_TRUE(QFileInfo(own + "/Crypto").isDir());

    ASSERT_TRUE(QDir().mkpath(previousRoot));
    const QString previous = previousRoot + "/alice_7/12";
    // The test makes only the root. The user and chat folders below it must exist after this call,
    // or the touch calls that follow would fail.
    EXPECT_EQ(ZevUtility::getChatFolderPath(7, 12, "alice", true), previous);
    ASSERT_TRUE(touch(previous + "/old.pdf", QDateTime::currentDateTime()));
    ASSERT_TRUE(touch(previous + "/both.pdf", QDateTime::currentDateTime()));
    ASSERT_TRUE(touch(own + "/both.pdf", QDateTime::currentDateTime()));
    ASSERT_TRUE(QDir().mkpath(previous + "/folder.pdf"));

    // With the flag set, a file in the own folder wins, then a plain file in the previous one, and
    // otherwise the own path is returned. So old.pdf comes from the previous folder, both.pdf from
    // the own one, none.pdf gets the own path for a new file, and folder.pdf does too because it
    // is a directory. Without the flag the previous folder is not considered.
    EXPECT_EQ(ZevUtility::getDownloadFilePath(7, 12, "alice", "old.pdf", true), previous + "/old.pdf");
    EXPECT_EQ(ZevUtility::getDownloadFilePath(7, 12, "alice", "old.pdf", false), own + "/old.pdf");
    EXPECT_EQ(ZevUtility::getDownloadFilePath(7, 12, "alice", "both.pdf", true), own + "/both.pdf");
    EXPECT_EQ(ZevUtility::getDownloadFilePath(7, 12, "alice", "none.pdf", true), own + "/none.pdf");
    EXPECT_EQ(ZevUtility::getDownloadFilePath(7, 12, "alice", "folder.pdf", true), own + "/folder.pdf");
    ASSERT_TRUE(touch(previous + "/thumb_old.mp4", QDateTime::currentDateTime()));
    // Thumbnails follow the same fallback, looked up under the prefixed name thumb_old.mp4.
    EXPECT_EQ(ZevUtility::getThumbnailPath(7, 12, "alice", "old.mp4", true), previous + "/thumb_old.mp4");
    QDir(previousRoot).removeRecursively();
}

// The chat folders hold the files the user sent and received: another local user reads none of
// them, whatever the umask, also in folders an earlier build made open.
TEST(Folders, ChatFoldersAreTheUsersAloneUnderUmask022)
{
    const QString downloads = ModelsEnvironment::dataFolder() + "/Downloads";
    // Removed first so that the folders are really created under the mask set below, not reused
    // with older permissions.
    QDir(downloads + "/carol_9").removeRecursively();
    // Under this mask a folder made with the usual 0777 ends up 0755, readable by others, so 0700
    // can only come from the code setting it. The mask belongs to the whole process and has to be
    // put back at the end.
    const mode_t previousMask = ::umask(022);
    // Gives the permission bits, or 0 if the path cannot be read, so a missing folder fails the
    // comparisons with 0700 too.
    const auto modeOf = [](const QString& aPath) {
        struct stat status
        {
        };
        return ::stat(QFile::encodeName(aPath).constData(), &status) == 0 ? (status.st_mode & 07777) : 0u;
    };
    const QString fresh = ZevUtility::getChatFolderPath(9, 31, "carol", false);
    EXPECT_EQ(fresh, downloads + "/carol_9/31");
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(modeOf(downloads + "/carol_9"), 0700u);
    // Each level is checked, from the chat's folder up to Downloads, not just the innermost one.
    EXPECT_EQ(modeOf(downloads), 0700u);

    // Made open by an earlier build: tightened when next asked for.
    ASSERT_TRUE(QDir().mkpath(downloads + "/carol_9/32"));
    ::chmod(QFile::encodeName(downloads + "/carol_9/32").constData(), 0755);
    ::chmod(QFile::encodeName(downloads + "/carol_9").constData(), 0755);
    EXPECT_EQ(ZevUtility::getChatFolderPath(9, 32, "carol", false), downloads + "/carol_9/32");
    // One request for chat 32 tightens both its own folder and the user's folder above it, which
    // were set to 0755.
    EXPECT_EQ(modeOf(downloads + "/carol_9/32"), 0700u);
    EXPECT_EQ(modeOf(downloads + "/carol_9"), 0700u);
    ::umask(previousMask);
    QDir(downloads + "/carol_9").removeRecursively();
}

TEST(Folders, PathsStayInsideTheChatFolder)
{
    const QString downloads = ModelsEnvironment::dataFolder() + "/Downloads";
    // Names with a slash or backslash, the two dot names and the empty name are refused with an
    // empty path instead of being repaired. Callers must therefore be ready for an empty result.
    for (const QString& name :
         {QString("../escape.txt"), QString("../../x"), QString("a/b.txt"), QString("a\\b.txt"),
          QString("/etc/passwd"), QString("."), QString(".."), QString("")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ZevUtility::getDownloadFilePath(7, 12, "alice", name, true), "");
        // The name itself is judged, not the prefixed result: ".." is refused although "thumb_.."
        // would be an ordinary file name.
        EXPECT_EQ(ZevUtility::getThumbnailPath(7, 12, "alice", name, false), "");
    }
    // Dots inside a name are no path.
    EXPECT_EQ(ZevUtility::getDownloadFilePath(7, 12, "alice", "a..b.txt", false),
              downloads + "/alice_7/12/a..b.txt");

    // User names that could leave the downloads folder are cleaned for their folder.
    const std::pair<QString, QString> users[] = {
        {"alice", "alice_7"},
        {"mario.rossi", "mario.rossi_7"},
        {"../../evil", ".._.._evil_7"},
        {"a/b", "a_b_7"},
        {"a\\b", "a_b_7"},
        {"..", "unnamed_7"},
    };
    // Unlike file names, user names are repaired: separators turn into underscores and dots stay,
    // so "../../evil" becomes ".._.._evil" before the id is added. A bare ".." becomes "unnamed".
    for (const auto& [user, folder] : users) {
        SCOPED_TRACE(user.toStdString());
        const QString path = ZevUtility::getChatFolderPath(7, 12, user, false);
        EXPECT_EQ(path, downloads + "/" + folder + "/12");
        // cleanPath resolves dot components and doubled slashes, so an unchanged path contains
        // neither.
        EXPECT_EQ(QDir::cleanPath(path), path);
    }
}

TEST(Folders, LocalPathsFromUrlsAndTypedPaths)
{
    // Only file URLs are decoded: %20 becomes a space and %23 a hash sign, while %41 in a typed
    // path stays as typed and does not become "A". Blanks around the text are trimmed, and a web
    // address comes back unchanged.
    const std::pair<QString, QString> cases[] = {
        {"file:///home/anna/a%20b.txt", "/home/anna/a b.txt"},
        {"/home/anna/report.pdf", "/home/anna/report.pdf"},
        {"  /tmp/x.png \n", "/tmp/x.png"},
        {"", ""},
        {"   ", ""},
        {"https://example.com/a.png", "https://example.com/a.png"},
        // Characters a URL would take apart stay in a typed path, as do percent signs.
        {"/home/anna/a#1?q=2.txt", "/home/anna/a#1?q=2.txt"},
        {"/home/anna/100%41 b.txt", "/home/anna/100%41 b.txt"},
        {"//server/share/x.txt", "//server/share/x.txt"},
        {"file:///home/anna/%23x.txt", "/home/anna/#x.txt"},
    };
    for (const auto& [input, path] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(ZevUtility::toLocalFilePath(input), path);
    }
}

TEST(LogCleanUp, RemovesPlainFilesOlderThanTheLimitByModificationTime)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // One moment serves all the files, so their ages differ by whole days: with the limit of 7,
    // the file 8 days old goes and the one 6 days old stays.
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(touch(folder.filePath("chat_old.log"), now.addDays(-8)));
    ASSERT_TRUE(touch(folder.filePath("chat_recent.log"), now.addDays(-6)));
    ASSERT_TRUE(touch(folder.filePath("chat_today.log"), now));
    ASSERT_TRUE(touch(folder.filePath(".hidden_old"), now.addDays(-30)));
    ASSERT_TRUE(QDir(folder.path()).mkdir("old_folder"));
    // The folder must be made first. The file in it is well past the limit, so its survival shows
    // that the clean-up does not descend into subfolders.
    ASSERT_TRUE(touch(folder.filePath("old_folder/inner.log"), now.addDays(-30)));

    ZevUtility::deleteOldLogFiles(folder.path(), 7);

    EXPECT_FALSE(QFileInfo::exists(folder.filePath("chat_old.log")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("chat_recent.log")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("chat_today.log")));
    // Also far past the limit, but hidden files are left alone.
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(".hidden_old")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("old_folder/inner.log")));

    // A missing folder only logs.
    ZevUtility::deleteOldLogFiles(folder.filePath("missing"), 7);
    // The clean-up does not create the folder it was asked to look in.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("missing")));
}
