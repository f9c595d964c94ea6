/*
 * Prepares a view test's home in steps that build on each other. Environment variables are set
 * early because Qt and fontconfig read them later. A built profile is copied into the home before
 * prepare runs; prepare then gets an empty name and sets up only the environment, the base folders
 * and the fonts. Adding chats needs a home that already holds a signed-in user: it takes the
 * account from the settings, opens the chat database with the stored credential, and writes rows
 * keyed by ids and serials it computes itself.
 */
#include "ViewProfile.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "models/ZevUtility.h"
#include "plugin/SecUtility.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

#include <algorithm>

namespace {

void writeFile(const QString& aPath, const QByteArray& aContents)
{
    QDir().mkpath(aPath.section(QLatin1Char('/'), 0, -2));
    QFile file(aPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(aContents);
}

// Copies the tree recursively. aOk is only ever lowered, so the caller starts it at true, and one
// failed file does not stop the others. QFile::copy refuses to overwrite, so a file already at the
// target counts as a failure; a kept home brings its own fonts.conf, so the copy has to come
// before prepare writes one.
void copyFolder(const QString& aFrom, const QString& aTo, bool* aOk)
{
    QDir().mkpath(aTo);
    const QDir from(aFrom);
    // Hidden entries are needed because the profile lives in dot folders such as .config and
    // .local; without NoDotAndDotDot the recursion would enter the folder itself and its parent.
    for (const QFileInfo& entry :
         from.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = aTo + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            copyFolder(entry.filePath(), target, aOk);
        else if (!QFile::copy(entry.filePath(), target))
            *aOk = false;
    }
}

void setEnv(const char* aName, const QString& aValue)
{
    qputenv(aName, aValue.toUtf8());
}

} // namespace

bool ViewProfile::prepare(const QString& aHome, const QString& aName)
{
    setEnv("HOME", aHome);
    setEnv("XDG_CONFIG_HOME", aHome + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", aHome + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", aHome + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", aHome + QStringLiteral("/runtime"));
    setEnv("TMPDIR", aHome + QStringLiteral("/tmp"));
    setEnv("TZ", QStringLiteral("UTC"));
    setEnv("LANG", QStringLiteral("C.UTF-8"));
    // LC_ALL takes precedence over LANG, so an inherited value would defeat the locale set above.
    qunsetenv("LC_ALL");
    qunsetenv("LOCALAPPDATA");
    for (const char* folder : {"/.config", "/.local/share", "/.cache", "/tmp"})
        QDir().mkpath(aHome + QLatin1String(folder));
    QDir().mkpath(aHome + QStringLiteral("/runtime"));
    QFile::setPermissions(aHome + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The font cache goes under the home as well, so the run neither reads nor fills the user's
    // own cache.
    const QString fonts = aHome + QStringLiteral("/fonts.conf");
    writeFile(
        fonts,
        QByteArrayLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                          "<fontconfig>\n"
                          "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                          "  <dir>/usr/share/fonts/truetype/noto</dir>\n"
                          "  <cachedir>") +
            (aHome + QStringLiteral("/.cache/fontconfig")).toUtf8() +
            QByteArrayLiteral(
                "</cachedir>\n"
                "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family>"
                "<family>Noto Color Emoji</family></prefer></alias>\n"
                "  <alias><family>Sans Serif</family><prefer><family>DejaVu Sans</family>"
                "<family>Noto Color Emoji</family></prefer></alias>\n"
                "  <alias><family>serif</family><prefer><family>DejaVu Serif</family>"
                "<family>Noto Color Emoji</family></prefer></alias>\n"
                "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family>"
                "<family>Noto Color Emoji</family></prefer></alias>\n"
                // A family without a generic one falls back to sans-serif.
                "  <match target=\"pattern\">\n"
                "    <test qual=\"all\" name=\"family\" "
                "compare=\"not_eq\"><string>sans-serif</string></test>\n"
                "    <test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>serif</string></test>\n"
                "    <test qual=\"all\" name=\"family\" "
                "compare=\"not_eq\"><string>monospace</string></test>\n"
                "    <edit name=\"family\" mode=\"append_last\"><string>sans-serif</string></edit>\n"
                "  </match>\n"
                "</fontconfig>\n"));
    setEnv("FONTCONFIG_FILE", fonts);

    // An empty name also stands for a copied profile, whose files are already in place.
    if (aName.isEmpty() || aName == QLatin1String("signed-out"))
        return true;
    if (aName == QLatin1String("previous-client")) {
        const QString local = aHome + QStringLiteral("/AppData/Local");
        setEnv("LOCALAPPDATA", local);
        writeFile(local + QStringLiteral("/Talvoro/Meetvane/user_zev.sqlite"), "previous client");
        writeFile(local + QStringLiteral("/Talvoro/Meetvane/cipher.sqlite"), "previous client");
        return true;
    }
    return false;
}

bool ViewProfile::copyBuilt(const QString& aName, const QString& aHome)
{
    const QString built = QStringLiteral(VIEW_PROFILE_FOLDER) + QLatin1Char('/') + aName;
    // Checked first, since listing a missing folder yields no entries and the copy would report
    // success.
    if (!QFileInfo::exists(built))
        return false;
    bool ok = true;
    copyFolder(built, aHome, &ok);
    return ok;
}

bool ViewProfile::addChats(int aChats, int aLongChatMessages, QString* aError)
{
    const auto fail = [aError](const QString& aWhy) {
        if (aError)
            *aError = aWhy;
        return false;
    };
    // QSettings without arguments finds its file through the organization and application names,
    // so these must be set before this call.
    QSettings settings;
    const std::string server = settings.value(QStringLiteral("LoginData/server")).toString().toStdString();
    const std::string user = settings.value(QStringLiteral("LoginData/user")).toString().toStdString();
    const std::string systemId =
        settings.value(QStringLiteral("LoginData/serverID")).toString().toStdString();
    const int owner = settings.value(QStringLiteral("LoginData/ownerID"), -1).toInt();
    if (server.empty() || user.empty() || owner == -1)
        return fail(QStringLiteral("the profile holds no signed-in user"));
    SecUtility secrets;
    const std::string credential = secrets.loadSecret("cipher_token");
    try {
        TSQLite_ChatDB db;
        const int opened = db.openWithKeyStore(ZevUtility::getDatabasePath().toStdString(), server, user,
                                               credential, true, std::string(), true, true);
        if (opened != 0)
            return fail(QStringLiteral("the chat database does not open: %1").arg(opened));
        const std::shared_ptr<TSQLite_Server> serverRow = db.select_Server_bySystemID(systemId);
        if (!serverRow)
            return fail(QStringLiteral("the chat database has no server row"));
        // The rows written below refer to the server by this database id, not by the systemId from
        // the settings.
        const int serverId = serverRow->id;

        auto pool = std::make_shared<TKELDAgentPrefPool>();
        for (int i = 0; i < aChats; ++i) {
            auto contact = std::make_shared<TKELDAgentPref>();
            // Contact ids start at 5000, and later steps rebuild the id from the index: i = 7
            // gives id 5007, user chat7 and surname Number7.
            contact->SetDbId(5000 + i);
            contact->SetUser("chat" + std::to_string(i));
            contact->SetNameUNI("Chat");
            contact->SetSurnameUNI("Number" + std::to_string(i));
            pool->Add(contact);
        }
        db.insert_Contacts(serverId, owner, pool);

        // Times a second apart, before the messages the server sent, so those stay the newest.
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        // One counter numbers the new chats' messages and the long chat's, and also sets their
        // times: serial 200090 is sent 90 seconds after the start, at 00:01:30.
        int serial = 200000;
        // Makes one message from aPeer to the owner and advances the serial, so the order of calls
        // decides serials, tags and times. The edits and deletions below find a message by its
        // tag, which must keep the form tagOf builds.
        const auto received = [&](int aPeer, const std::string& aText) {
            auto message = std::make_shared<TSQLite_Msg>();
            const std::string time = start.addSecs(serial - 200000)
                                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                         .toStdString();
            message->server_id = serverId;
            message->owner_id = owner;
            message->peer_id = aPeer;
            message->src_id = aPeer;
            message->dst_id = owner;
            message->sn = serial;
            message->tag = "view-profile-" + std::to_string(serial);
            message->msg = aText;
            message->time_send = time;
            message->time_deliv = time;
            message->time_read = time;
            // Filled, not assigned from a literal: g++ 12 warns falsely of an overlap there.
            message->file_size.assign(1, '0');
            ++serial;
            return message;
        };
        std::vector<std::shared_ptr<TSQLite_Msg>> batch;
        // Clearing the batch lets the same vector be filled again. With 12000 long-chat messages
        // this runs after 5000 and 10000 of them, and the last call writes the remaining 2000.
        const auto flush = [&] {
            db.insert_Msgs(batch);
            batch.clear();
        };
        for (int i = 0; i < aChats; ++i)
            batch.push_back(received(5000 + i, "Hello from chat " + std::to_string(i)));
        flush();
        // Every hundredth message of the long chat quotes the one before it.
        for (int i = 0; i < aLongChatMessages; ++i) {
            auto message = received(102, "Earlier message " + std::to_string(i + 1) + " of the long chat");
            // The first match is i = 99. With 50 chats it has serial 200149 and quotes 200148,
            // which is in the same chat because i is at least 99 here.
            if (i % 100 == 99)
                message->parent_sn = message->sn - 1;
            batch.push_back(message);
            if (batch.size() == 5000)
                flush();
        }
        flush();

        // As the database worker writes them: an edit replaces the text and marks the message
        // edited; a deletion by its sender blanks it, makes it a text and marks it deleted.
        constexpr int editedOption = 16;
        constexpr int deletedOption = 8;
        const auto tagOf = [](int aSerial) { return "view-profile-" + std::to_string(aSerial); };
        // The new chats took one serial each first, so 50 chats put the long chat's first message
        // at 200050. Swapping the two loops above would make these tags name the wrong messages.
        const int longChatStart = 200000 + aChats;
        // Among the newest messages, where the conversation opens.
        for (int i = std::max(0, aLongChatMessages - 5000); i + 1 < aLongChatMessages; i += 500) {
            db.update_Msg_ChatMsg(serverId, owner, tagOf(longChatStart + i), "Edited earlier message");
            db.update_Msg_SupportFields(serverId, owner, tagOf(longChatStart + i), 0, 0, editedOption);
            db.update_Msg_ChatMsg(serverId, owner, tagOf(longChatStart + i + 1), std::string());
            db.update_Msg_SupportFields(serverId, owner, tagOf(longChatStart + i + 1), 0, 0, deletedOption);
        }
        // A chat of every ten has a draft, one of every twenty is muted (one of them for ever).
        for (int i = 0; i < aChats; i += 10)
            db.update_Msg_Draft(serverId, owner, 5000 + i, "Draft for chat " + std::to_string(i));
        auto muted = std::make_shared<TObjectList<TObject*>>();
        for (int i = 5; i < aChats; i += 20) {
            const std::shared_ptr<TSQLite_Contact> contact = db.select_Contact(serverId, owner, 5000 + i);
            if (!contact)
                continue;
            auto copy = new TSQLite_Contact(*contact);
            // Contact 5005 is the one muted for ever, written as the 1970 date; 5025, 5045 and so
            // on get an end in 2099.
            copy->time_until_muted = i == 5 ? "1970-01-01 00:00:00" : "2099-01-01 00:00:00";
            muted->Add(copy);
        }
        db.update_Contacts_Flags(serverId, owner, muted);
        // Calls with the first chats: answered, missed and video.
        for (int i = 0; i < std::min(aChats, 30); ++i) {
            auto call = std::make_shared<TSQLite_Call>();
            call->req_id = 90000 + i;
            // Even indexes are calls from the peer, odd ones calls by the owner. i = 0 comes from
            // 5000 with video and lasts 30 seconds; i = 9 goes to 5009 with video and gets outcome
            // 1 and duration 0.
            call->src_id = i % 2 == 0 ? 5000 + i : owner;
            call->dst_ids = std::to_string(i % 2 == 0 ? owner : 5000 + i);
            call->video_enable = i % 3 == 0 ? 1 : 0;
            call->outcome = i % 4 == 1 ? 1 : 0;
            // Calls start a minute apart and end after 30 seconds, so they do not overlap: i = 2
            // runs from 00:02:00 to 00:02:30.
            call->time_start = start.addSecs(i * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
            call->time_end = start.addSecs(i * 60 + 30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
            call->duration = call->outcome == 0 ? 30 : 0;
            db.insert_Call(serverId, owner, call);
        }
        db.closeDB();
    } catch (const TSQLite_Exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return true;
}
