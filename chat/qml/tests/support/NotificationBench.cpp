/*
 * Brings chats, calls and device notices to the client at two depths and reads back what came of
 * them. The local calls build objects and hand them straight to the client's singletons, while
 * most of the server calls encode a wire message and send it through pushToClient, which works
 * only once the client has spoken to the test server. What the client sent back is decoded into
 * maps for QML; windows are examined through X11 tools and screen grabs, sounds through pactl.
 * serverAcceptsCalls has to run before the call it is meant to answer, since it only installs
 * handlers.
 */
#include "NotificationBench.h"

#include "KeldDirectory.h"
#include "KeldServer.h"
#include "PulseServer.h"
#include "ServerReceived.h"
#include "keldcodec/password_mechanism.h"
#include "keldcodec/zev_base_cipher.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/CallRequests.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "models/Call.h"
#include "managers/ModelManager.h"
#include "models/Contact.h"
#include "plugin/NotificationManager.h"
#include "plugin/SessionsManager.h"
#include "plugin/StateManagerKeld.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>
#include <QPixmap>
#include <QScreen>

#include <memory>

namespace {

// Makes a new contact on each call and looks nothing up in the client's models. Both name fields
// get aName, so a view shows the same text whichever of them it reads.
std::shared_ptr<Contact> contactOf(int aDBID, const QString& aName)
{
    auto contact = std::make_shared<Contact>();
    contact->setDBID(aDBID);
    contact->setName(aName);
    contact->setDisplayName(aName);
    return contact;
}

} // namespace

// Skips the wire altogether: no server, encoding or tag is involved, and the message enters as the
// state manager's own signal. Slots connected directly have already run when this returns; queued
// ones have not.
void NotificationBench::receiveMessage(int aSN, int aFrom, int aTo, const QString& aName, const QString& aText)
{
    auto message = std::make_shared<TMessageKELD_CHAT>();
    message->Kind = 0;
    message->RealSrcID = aFrom;
    message->DstID = aTo;
    message->SrcNameUNI = aName.toStdString();
    message->SN = aSN;
    message->Flag = 0;
    // The same stamp for every message, so a case cannot tell or order these messages by their
    // time; only the serial, sender and text differ.
    message->TimeSend = std::string("Sun Dec 27 10:00:00 2026");
    message->MsgUNI = aText.toStdString();
    emit StateManagerKeld::getInstance()->receivedMessage(message);
}

// The slot is looked up by name at run time, so the argument types and their order must match its
// signature exactly. After a change there this still compiles, but invokeMethod finds no slot and
// nothing is delivered. The direct connection makes the slot finish before this returns.
void NotificationBench::receiveInvite(int aFrom, const QString& aName, int aReqID, bool aVideo)
{
    // The engine's signal reaches this slot; it is the state manager's own, so by name.
    QMetaObject::invokeMethod(StateManagerKeld::getInstance(), "receivedInviteReq", Qt::DirectConnection,
                              Q_ARG(int, aFrom), Q_ARG(QString, aName), Q_ARG(QString, QStringLiteral("Call")),
                              Q_ARG(QString, QStringLiteral("room-") + QString::number(aReqID)),
                              Q_ARG(bool, aVideo), Q_ARG(int, 0), Q_ARG(int, aReqID));
}

// The call and the list of callees share one Contact object, so a change to it is seen through
// both. The notification manager is told directly, so the state manager and the engine take no
// part.
void NotificationBench::placeOutgoingCall(int aCallee, const QString& aName, bool aVideo)
{
    const std::shared_ptr<Contact> callee = contactOf(aCallee, aName);
    auto call = std::make_shared<Call>(callee, 1, 2, aCallee, QStringLiteral("room"), QStringLiteral("title"),
                                       aVideo, true, QString(), QString(), QList<Contact*>{});
    auto callees = std::make_shared<QList<std::shared_ptr<Contact>>>();
    callees->append(callee);
    NotificationManager::getInstance()->notifyOutgoingCall(call, callees);
}

void NotificationBench::notifyService(const QString& aTitle, const QString& aBody)
{
    NotificationManager::getInstance()->notifyService(aTitle, aBody);
}

QQuickWindow* NotificationBench::notificationsWindow() const
{
    return NotificationManager::getInstance()->notificationsWindow();
}

namespace {

// Blocks the calling thread until the tool ends, for 20 seconds at most. A tool that is not
// installed, one that runs too long, a crash and a non-zero exit code all give an empty string,
// the same as a tool that succeeds but prints nothing.
QString runX11Tool(const QString& aTool, const QStringList& aArguments)
{
    QProcess process;
    process.start(aTool, aArguments);
    // The exit status is tested before the exit code because the code means something only after a
    // normal exit.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

QString NotificationBench::xprop(const QStringList& aArguments) const
{
    return runX11Tool(QStringLiteral("xprop"), aArguments);
}

QString NotificationBench::xwininfo(const QStringList& aArguments) const
{
    return runX11Tool(QStringLiteral("xwininfo"), aArguments);
}

// Base 16 with the prefix, so id 44040199 becomes "0x2a00007". Asking for winId() creates the
// native window if there is none yet, so the call can have that effect on a window never shown.
QString NotificationBench::windowId(QQuickWindow* aWindow) const
{
    return aWindow ? QStringLiteral("0x") + QString::number(aWindow->winId(), 16) : QString();
}

// Compares two pictures of the same area: the scene as the window renders it and the pixels the
// screen holds there. A window covered by another still renders in full, so the share falls as
// more of it is hidden.
double NotificationBench::shownOnScreen(QQuickWindow* aWindow) const
{
    if (!aWindow || !aWindow->screen())
        return -1;
    const QImage drawn = aWindow->grabWindow().convertToFormat(QImage::Format_ARGB32);
    const QRect place = aWindow->geometry();
    // The root window's picture: what the screen holds, whichever window is on top.
    const QImage shown = aWindow->screen()
                             ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    // The screen's picture has to be exactly as large as the window's geometry. A scaled or
    // clipped grab would pair the wrong pixels, so it counts as a missing picture.
    if (drawn.isNull() || shown.isNull() || shown.size() != place.size())
        return -1;
    // The rendered picture has not been checked against the geometry, so the loops stay within the
    // smaller of the two sizes.
    const int width = qMin(drawn.width(), shown.width());
    const int height = qMin(drawn.height(), shown.height());
    int opaque = 0;
    int same = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb want = drawn.pixel(x, y);
            // A translucent pixel is blended on screen with whatever lies beneath, so it may
            // differ even when the window is on top. Only fully opaque ones are judged.
            if (qAlpha(want) != 255)
                continue;
            ++opaque;
            const QRgb got = shown.pixel(x, y);
            // Each channel may be off by up to 8: a red of 200 matches 208 but not 209. One
            // channel out of range is enough to make the pixel differ.
            if (qAbs(qRed(want) - qRed(got)) <= 8 && qAbs(qGreen(want) - qGreen(got)) <= 8
                && qAbs(qBlue(want) - qBlue(got)) <= 8)
                ++same;
        }
    }
    // With 1000 opaque pixels of which 750 match, the result is 0.75. A window without opaque
    // pixels gives -1, which also avoids dividing by zero.
    return opaque > 0 ? double(same) / opaque : -1;
}

// A variable that is unset and one that is set but empty both lead to the temporary folder. The
// folder is not created here, so a missing one makes saveScreenshot return an empty path.
QString NotificationBench::screenshotFolder() const
{
    const QString folder = qEnvironmentVariable("VIEW_SCREENSHOT_FOLDER");
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

QString NotificationBench::saveScreenshot(QQuickWindow* aWindow, const QString& aName) const
{
    if (!aWindow)
        return QString();
    const QString path = screenshotFolder() + QLatin1Char('/') + aName + QStringLiteral(".png");
    const QImage picture = aWindow->grabWindow();
    return !picture.isNull() && picture.save(path) ? path : QString();
}

// Sends on the session of the newest message the server has received, so with several clients
// connected the last one to speak gets it. True means the push was handed to the server, not that
// the client has handled it; a case must still wait for the effect.
bool NotificationBench::pushToClient(int aCode, const std::string& aBody)
{
    if (!mServer)
        return false;
    const std::vector<keldserver::KeldMessage> heard = mServer->received();
    if (heard.empty())
        return false;
    mServer->pushToSession(heard.back().session, aCode, aBody);
    return true;
}

// Only the text is given, so serverSendsChatOf fills in the rest: kind 0, parent -1, position
// "0.0" and the present time.
bool NotificationBench::serverSendsChat(int aSN, int aFrom, int aTo, const QString& aName, const QString& aText)
{
    return serverSendsChatOf(aSN, aFrom, aTo, aName, {{QStringLiteral("text"), aText}});
}

bool NotificationBench::serverSendsChatOfKind(int aSN, int aFrom, int aTo, const QString& aName,
                                              const QString& aText, int aKind, int aParentSN)
{
    return serverSendsChatOf(aSN, aFrom, aTo, aName,
                             {{QStringLiteral("text"), aText},
                              {QStringLiteral("kind"), aKind},
                              {QStringLiteral("parentSN"), aParentSN}});
}

// The shared end of the three chat senders. A key missing from aFields takes the default beside
// it, whereas a key that is present but not convertible to a number becomes 0, so a mistyped kind
// arrives as a plain text.
bool NotificationBench::serverSendsChatOf(int aSN, int aFrom, int aTo, const QString& aName, const QVariantMap& aFields)
{
    TMessageKELD_CHAT chat;
    chat.DbId = aFrom;
    chat.RealSrcID = aFrom;
    chat.DstID = aTo;
    chat.SN = aSN;
    chat.SrcNameUNI = aName.toStdString();
    // Each message its own tag, as the server gives it: the client stores one row per tag, and a
    // second message under the first one's tag is taken for that one delivered again.
    chat.Tag = "bench-" + std::to_string(aFrom) + "-" + std::to_string(aSN);
    chat.Kind = aFields.value(QStringLiteral("kind"), 0).toInt();
    chat.MsgUNI = aFields.value(QStringLiteral("text")).toString().toStdString();
    chat.Geopos_lat = aFields.value(QStringLiteral("latitude"), QStringLiteral("0.0")).toString().toStdString();
    chat.Geopos_long = aFields.value(QStringLiteral("longitude"), QStringLiteral("0.0")).toString().toStdString();
    chat.VCard_body = aFields.value(QStringLiteral("vcard")).toString().toStdString();
    chat.Parent_id = aFields.value(QStringLiteral("parentSN"), -1).toInt();
    chat.IsGroupMessage = aFields.value(QStringLiteral("group"), false).toBool();
    // An attachment: the storage server's identifier, the name and size the sender gave, and
    // the moment of its upload (now unless given).
    if (aFields.contains(QStringLiteral("fileUid"))) {
        // These fields are filled only when fileUid is given; a fileName or fileSize without it is
        // ignored.
        chat.File_uid = aFields.value(QStringLiteral("fileUid")).toString().toStdString();
        chat.File_name = aFields.value(QStringLiteral("fileName")).toString().toStdString();
        chat.File_nameUNI = chat.File_name.get();
        chat.File_size = aFields.value(QStringLiteral("fileSize")).toLongLong();
        // The default here is local time in ISO form, while the message's own stamp below is UTC
        // in another format.
        chat.File_date = aFields
                             .value(QStringLiteral("fileDate"),
                                    QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .toString()
                             .toStdString();
    }
    // Stamped now, as the server stamps what it relays, unless the case gives the stamp ("time",
    // UTC as the server writes it): two chats can then tie at one moment.
    chat.TimeSend = aFields
                        .value(QStringLiteral("time"),
                               QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
                        .toString()
                        .toStdString();
    return pushToClient(MSGT_KELD_CHAT, chat.Encode());
}

// aReqID must be the one given to serverSendsInvite, as it is what ties the stop to its
// invitation.
bool NotificationBench::serverStopsInvite(int aFrom, int aReqID)
{
    TMessageKELD_STOP_CALL stop;
    stop.DbId = aFrom;
    stop.InvRes = cjrUserInviting;
    stop.RequestID = aReqID;
    return pushToClient(MSGT_KELD_STOP_CALL, stop.Encode());
}

// The invitation is a record inside a message: it is encoded by itself, turned into hex and sent
// as the single field "Invite". The plain and UNI names differ on purpose of telling them apart: a
// view showing "plain" has read the first.
bool NotificationBench::serverSendsInvite(int aFrom, const QString& aName, int aReqID, bool aVideo)
{
    msg_keld_agent_invite record;
    record.FromDbId = aFrom;
    record.FromName = "plain";
    record.Title = "Call";
    record.Room = "room-" + std::to_string(aReqID);
    record.Len = 60;
    record.ReqId = aReqID;
    // The wire's flag is the reverse of the parameter: a video call (aVideo true) goes out with
    // OnlyAudio false.
    record.OnlyAudio = !aVideo;
    record.FromNameUNI = aName.toStdString();
    return pushToClient(MSGT_KELD_INVITE_REQ, "Invite=" + keld_to_hex(record.Encode()));
}

QVariantList NotificationBench::serverInviteReplies() const
{
    return receivedAs<TMessageKELD_INVITE_REPLY>(mServer, MSGT_KELD_INVITE_REPLY, [](const auto& aReply) {
        return QVariantMap{{QStringLiteral("reqID"), aReply.ReqId.get()},
                           {QStringLiteral("result"), aReply.Result.get()}};
    });
}

QVariantList NotificationBench::serverReceivedChats() const
{
    return receivedAs<TMessageKELD_CHAT>(mServer, MSGT_KELD_CHAT, [](const auto& aChat) {
        return QVariantMap{{QStringLiteral("text"), QString::fromStdString(aChat.MsgUNI.get())},
                           {QStringLiteral("to"), aChat.DstID.get()},
                           {QStringLiteral("parentSN"), aChat.Parent_id.get()},
                           {QStringLiteral("kind"), aChat.Kind.get()},
                           {QStringLiteral("fileName"), QString::fromStdString(aChat.File_nameUNI.get())},
                           {QStringLiteral("fileUid"), QString::fromStdString(aChat.File_uid.get())},
                           {QStringLiteral("tag"), QString::fromStdString(aChat.Tag.get())},
                           {QStringLiteral("vcard"), QString::fromStdString(aChat.VCard_body.get())}};
    });
}

QVariantList NotificationBench::serverReceivedNotices() const
{
    return receivedAs<TMessageKELD_CHAT_NOTIFY>(mServer, MSGT_KELD_CHAT_NOTIFY, [](const auto& aNotice) {
        return QVariantMap{{QStringLiteral("to"), aNotice.DbId.get()},
                           {QStringLiteral("tag"), QString::fromStdString(aNotice.Tag.get())},
                           {QStringLiteral("sn"), aNotice.SN.get()},
                           {QStringLiteral("flag"), aNotice.Flag.get()}};
    });
}

// Each call hands over a list of just this one device; devices from earlier calls are not
// included. Unlike notifyService, it leaves the sessions manager to raise the notice.
void NotificationBench::reportNewDevice(const QString& aDevice, const QString& aIp, const QString& aModel)
{
    auto* token = new msg_device_token(false);
    token->device_id = aDevice.toStdString();
    token->last_ip = aIp.toStdString();
    token->os = aModel.toStdString();
    token->ctype = 2;
    token->packet = "5.1";
    token->flag = 1;
    auto list = std::make_shared<TObjectList<msg_device_token*>>();
    list->Add(token);
    SessionsManager::getInstance()->updateSessions(QString(), list);
}

bool NotificationBench::serverSetsPresence(int aDBID, int aStatus)
{
    if (!mServer || !mDirectory)
        return false;
    mDirectory->setPresence(*mServer, aDBID, aStatus);
    return true;
}

// A missing model manager gives -1 as well, so that value alone does not prove that the contact
// list was searched.
int NotificationBench::contactStatus(int aDBID) const
{
    ModelManager* models = ModelManager::getInstance();
    const std::shared_ptr<Contact> contact = models ? models->getPossibleContactWithDBID(aDBID) : nullptr;
    return contact ? contact->status() : -1;
}

// Installs three handlers, which answer later, as the client's messages arrive. They capture
// aReqID by value and the counter by shared pointer, never the bench itself.
bool NotificationBench::serverAcceptsCalls(int aReqID)
{
    if (!mServer)
        return false;
    keldserver::KeldServer* server = mServer;
    // The list is sent in hex and the default in plain text, so the body reads
    // "Profile_list=737464?Default_prof=std".
    server->onMessage(MSGT_KELD_PROFILE_REQ, [](const keldserver::KeldMessage&) {
        const std::string profile = "std";
        return std::vector<keldserver::Outgoing>{
            {MSGT_KELD_PROFILE_REPLY, "Profile_list=" + QByteArray::fromStdString(profile).toHex().toStdString() +
                                          "?Default_prof=" + profile}};
    });
    // The reply carries aReqID whatever the request held, so a second call in the same run is
    // accepted under the same id and room.
    server->onMessage(MSGT_KELD_CALL_REQ, [aReqID](const keldserver::KeldMessage&) {
        TMessageKELD_CALL_REPLY reply;
        reply.Result = cjrAccepted;
        reply.ReqId = aReqID;
        reply.Room = "room-" + std::to_string(aReqID);
        reply.IsCallReqResp = 1;
        return std::vector<keldserver::Outgoing>{{MSGT_KELD_CALL_REPLY, reply.Encode()}};
    });
    // Pushed before it is counted, so that a case which saw the count sends after it.
    std::shared_ptr<std::atomic<int>> answered = mStopsAnswered;
    server->onMessage(MSGT_KELD_STOP_CALL, [server, answered, aReqID](const keldserver::KeldMessage& aMessage) {
        TMessageKELD_STOP_CALL stop;
        stop.DbId = -1;
        stop.InvRes = cjrUserInviting;
        stop.RequestID = aReqID;
        server->pushToSession(aMessage.session, MSGT_KELD_STOP_CALL, stop.Encode());
        ++*answered;
        // Nothing is left to return, as the answer was already pushed above. Returning it instead
        // would let the count rise before the answer went out.
        return std::vector<keldserver::Outgoing>{};
    });
    return true;
}

QVariantList NotificationBench::serverCallRequests() const
{
    return receivedAs<TMessageKELD_CALL_REQ>(mServer, MSGT_KELD_CALL_REQ, [](const auto& aRequest) {
        QVariantList invitees;
        for (int id : aRequest.InvList.get())
            invitees.append(id);
        return QVariantMap{{QStringLiteral("invitees"), invitees},
                           {QStringLiteral("onlyAudio"), aRequest.OnlyAudio.get()}};
    });
}

// Counts stops on arrival, so it can be ahead of serverStopsAnswered for a moment; a case that
// needs the answer sent should wait for the latter. Without a server it gives 0, not -1.
int NotificationBench::serverStopCalls() const
{
    return mServer ? static_cast<int>(mServer->count(MSGT_KELD_STOP_CALL)) : 0;
}

int NotificationBench::serverStopsAnswered() const
{
    return mStopsAnswered->load();
}

// Empty fields are kept, so positions stay fixed: "a::b" gives three entries. A colon inside a
// value would split it too.
QStringList NotificationBench::conferenceFields(const QString& aScrambled) const
{
    return QString::fromLatin1(UnscrambleString(aScrambled.toStdString())).split(QLatin1Char(':'));
}

// Runs pactl afresh each time, so the number is a snapshot. Lines are trimmed first because pactl
// indents a stream's properties, and the match is on the beginning of the line.
int NotificationBench::countSinkInputLines(const QString& aLine) const
{
    if (!mPulse)
        return -1;
    std::string listing;
    if (mPulse->Pactl({"list", "sink-inputs"}, &listing) != 0)
        return -1;
    int found = 0;
    for (const QString& line : QString::fromStdString(listing).split(QLatin1Char('\n')))
        found += line.trimmed().startsWith(aLine) ? 1 : 0;
    return found;
}

int NotificationBench::playingSounds() const
{
    return countSinkInputLines(QStringLiteral("Corked: no"));
}

// The shorter prefix matches both "Corked: yes" and "Corked: no". With one stream playing and one
// paused, this gives 2 and playingSounds gives 1.
int NotificationBench::soundStreams() const
{
    return countSinkInputLines(QStringLiteral("Corked:"));
}
