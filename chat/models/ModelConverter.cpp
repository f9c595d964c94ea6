/*
 * Copies data field by field between storage rows, engine records and the objects the views show.
 * Plain texts enter through qs and message bodies through messageText, which also handles the
 * separator byte. Chats and messages get their direction by comparing the author's id with the
 * owner DBID passed in, and kinds other than text can get a label from
 * ZevUtility::getMessagePreview. On the way to storage, withBlockedBit settles the preference
 * flags and toDbDateTime the times of a call. Wire kinds must pass through dbKindToMessageKind
 * before isFileKind can judge them.
 */
#include "models/ModelConverter.h"

#include "base/ProtocolConstantsQt.h"
#include "engine/TKELDAgentPref.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "models/Call.h"
#include "models/Contact.h"
#include "models/ContactChat.h"
#include "models/Message.h"
#include "models/ZevUtility.h"
#include "storage/TSQLite_Record.h"

#include <QDateTime>
#include <QStringList>

#include <charconv>
#include <cstdint>

namespace {

// Decodes UTF-8 and nothing more: a message body passed here would keep its raw separator byte, so
// bodies go through messageText.
QString qs(const std::string& aText)
{
    return QString::fromStdString(aText);
}

// Message texts: UTF-8, with the engine's lone group-event separator byte read as U+00A7.
QString messageText(const std::string& aText)
{
    return ZevUtility::fromKeldText(aText);
}

// A stored size text ("0" by default); empty or unreadable texts give 0.
qint64 fileSizeOf(const std::string& aText)
{
    std::int64_t size = 0;
    const char* begin = aText.data();
    const char* end = begin + aText.size();
    const auto [ptr, error] = std::from_chars(begin, end, size);
    // Both tests are needed: "12x" parses as 12 without an error but stops before the end, while
    // an empty text or a number beyond 64 bits sets the error. "2048" passes both and gives 2048.
    if (error != std::errc() || ptr != end) {
        return 0;
    }
    return size;
}

// The contact's blocked() decides, not the bit that prefPf() may still carry: that bit is set or
// cleared here and the other flags pass through. Both conversions that write a contact out use
// this, so the engine record and the database row agree.
int withBlockedBit(const Contact& aContact)
{
    return aContact.blocked() ? (aContact.prefPf() | Contact::PrefBlockedBit)
                              : (aContact.prefPf() & ~Contact::PrefBlockedBit);
}

} // namespace

namespace ModelConverter {

std::shared_ptr<TKELDAgentPref> contactToAgentPref(const Contact* aContact)
{
    if (aContact == nullptr) {
        return nullptr;
    }
    auto record = std::make_shared<TKELDAgentPref>();
    record->SetDbId(aContact->DBID());
    record->SetNameUNI(aContact->name().toStdString());
    record->SetSurnameUNI(aContact->surname().toStdString());
    // An upsert built from this record writes these columns: leaving them empty would blank what
    // is stored.
    record->SetUser(aContact->username().toStdString());
    record->SetMail(aContact->email().toStdString());
    record->SetUserTelPer(aContact->phone().toStdString());
    record->SetPrefPf(withBlockedBit(*aContact));
    record->SetUserGroup(aContact->isGroup() ? 1 : 0);
    return record;
}

namespace {

// Shared by the two engine-record conversions, which differ only in presence and the eliminated
// mark. The literal false is the archived mark, and the three empty texts are the last-active,
// touch and muted-until times. They are not taken from the engine record, so
// contactToSqliteContact on such a contact writes blanks for them unless they are set in between.
std::shared_ptr<Contact> contactOfRecord(const TKELDAgentPref& aRecord, int aStatus, bool aEliminated)
{
    return std::make_shared<Contact>(aRecord.GetDbId(), qs(aRecord.GetNameUNI()), qs(aRecord.GetSurnameUNI()),
                                     qs(aRecord.GetUser()), aStatus, aRecord.GetUserGroup() != 0,
                                     qs(aRecord.GetMail()), qs(aRecord.GetUserTelPer()), aEliminated, false,
                                     aRecord.GetPrefPf(), QString(), QString(), QString());
}

} // namespace

std::shared_ptr<Contact> agentPrefToContact(const std::shared_ptr<TKELDAgentPref>& aRecord)
{
    // The null test guards the whole expression, GetStatus() included. Presence is taken from the
    // record here, whereas stored rows start at -1.
    return aRecord ? contactOfRecord(*aRecord, aRecord->GetStatus(), false) : nullptr;
}

std::shared_ptr<Contact> agentPrefToMemberContact(const std::shared_ptr<TKELDAgentPref>& aRecord)
{
    // Made in that state rather than changed to it: a large group makes many members at once.
    return aRecord ? contactOfRecord(*aRecord, -1, true) : nullptr;
}

std::shared_ptr<Contact> sqliteContactToContact(const std::shared_ptr<TSQLite_Contact>& aRecord)
{
    if (!aRecord) {
        return nullptr;
    }
    // The arguments are positional and many neighbours share a type, so two swapped texts or marks
    // would still compile. Keep the order in step with contactOfRecord.
    return std::make_shared<Contact>(aRecord->db_id, qs(aRecord->name), qs(aRecord->surname),
                                     qs(aRecord->username), -1, aRecord->user_group != 0, qs(aRecord->email),
                                     qs(aRecord->phone_personal), aRecord->eliminated != 0,
                                     aRecord->archived != 0, aRecord->pref_pf, qs(aRecord->time_last_active),
                                     qs(aRecord->time_touch), qs(aRecord->time_until_muted));
}

std::shared_ptr<ContactChat> sqliteChatToContactChat(const TSQLite_Chat* aChat, int aOwnerDBID,
                                                     const std::shared_ptr<Contact>& aSender)
{
    if (aChat == nullptr) {
        return nullptr;
    }
    // src_id is the author of the chat's last message: with owner 7, a row with src_id 7 is
    // personal and one with 12 is not.
    const bool personal = aChat->src_id == aOwnerDBID;
    // msg_opt is a set of bits, so it is masked and not compared: 24 holds both edited (16) and
    // deleted (8), and 24 & 8 is still nonzero.
    const bool deleted = (aChat->msg_opt & MsgOptDeleted) != 0;
    // A deleted message is passed on as kind 0, so a deleted picture gets neither a preview label
    // nor its picture kind, and the notice takes the place of the stored text.
    const int kind = deleted ? 0 : aChat->kind;
    QString text = deleted ? deletedMessageText() : messageText(aChat->msg);
    const QString senderName = aSender ? aSender->name() : QString();
    if (!deleted && kind != 0) {
        text = ZevUtility::getMessagePreview(kind, personal, senderName, aChat->src_id, aOwnerDBID, text);
    }
    auto entry = std::make_shared<ContactChat>(
        aChat->db_id, qs(aChat->name), qs(aChat->surname), qs(aChat->username), senderName, qs(aChat->tag),
        qs(aChat->file_uid), -1, aChat->user_group != 0, qs(aChat->email), qs(aChat->phone_personal),
        aChat->eliminated != 0, aChat->archived != 0, aChat->pref_pf, qs(aChat->time_last_active),
        qs(aChat->time_touch), qs(aChat->time_until_muted), qs(aChat->draft), text, aChat->unread_cnt,
        qs(aChat->time_send), aChat->msg_flag, personal, kind, aChat->src_id);
    // Kind 0 with the notice as its text would otherwise look like an ordinary text message, so
    // the state is set explicitly.
    entry->setLastMessageDeleted(deleted);
    return entry;
}

std::shared_ptr<ContactChat> contactToContactChat(const std::shared_ptr<Contact>& aContact)
{
    if (!aContact) {
        return nullptr;
    }
    return std::make_shared<ContactChat>(aContact);
}

std::shared_ptr<ContactChat> agentPrefToContactChat(const std::shared_ptr<TKELDAgentPref>& aRecord)
{
    // No entry for nothing: a chat of DBID -1 would only be a blank row.
    const std::shared_ptr<Contact> contact = agentPrefToContact(aRecord);
    if (!contact) {
        return nullptr;
    }
    return std::make_shared<ContactChat>(contact);
}

std::shared_ptr<ContactChat>
agentPrefAndContactToContactChat(const std::shared_ptr<TKELDAgentPref>& aRecord,
                                 const std::shared_ptr<TMessageKELD_CHAT>& aMessage, int aOwnerDBID,
                                 const std::shared_ptr<Contact>& aContact)
{
    if (!aRecord || !aMessage) {
        return nullptr;
    }
    const bool isGroup = aRecord->GetUserGroup() != 0;
    // A group takes its names from the record even when a contact is given, whose name is then
    // used as the sender name. In a one-to-one chat the known contact's names win over the
    // record's.
    const bool fromRecord = isGroup || !aContact;
    const QString name = fromRecord ? qs(aRecord->GetNameUNI()) : aContact->name();
    const QString surname = fromRecord ? qs(aRecord->GetSurnameUNI()) : aContact->surname();
    const QString username = fromRecord ? qs(aRecord->GetUser()) : aContact->username();
    const QString senderName = aContact ? aContact->name() : QString();

    const int realSrc = aMessage->RealSrcID.get();
    const int flagBits = aMessage->Flag.get();
    // The owner's own message counts as read whatever its flag says. For other authors bit 4
    // decides: flag 5 is read (5 & 4 = 4), flag 3 is not (3 & 4 = 0).
    const bool read = realSrc == aOwnerDBID || (flagBits & FlagRead) != 0;
    // At most 1, because only this one message is known here. A group gets 0 in every case, so its
    // count has to come from elsewhere.
    const int unread = (!read && !isGroup) ? 1 : 0;
    const bool personal = realSrc == aOwnerDBID;
    const int kind = aMessage->Kind.get();
    QString text = messageText(aMessage->MsgUNI.get());
    if (kind != 0) {
        text = ZevUtility::getMessagePreview(kind, personal, senderName, realSrc, aOwnerDBID, text);
    }
    // Mail and phone come from the record even when the contact is known. The empty text after the
    // three times is the draft, which this function does not know.
    return std::make_shared<ContactChat>(
        aRecord->GetDbId(), name, surname, username, senderName, qs(aMessage->Tag.get()),
        qs(aMessage->File_uid.get()), aContact ? aContact->status() : -1, isGroup, qs(aRecord->GetMail()),
        qs(aRecord->GetUserTelPer()), aContact ? aContact->isEliminated() : false,
        aContact ? aContact->archived() : false, aContact ? aContact->prefPf() : 0,
        aContact ? aContact->timeLastActive() : QString(), aContact ? aContact->timeTouch() : QString(),
        aContact ? aContact->timeUntilMuted() : QString(), QString(), text, unread,
        qs(aMessage->TimeSend.get()), flagBits, personal, kind, realSrc);
}

std::shared_ptr<Message> sqliteMsgToMessage(const std::shared_ptr<TSQLite_Msg>& aRecord, int aOwnerDBID,
                                            const QString& aOwnerUsername, bool aIsGroupChat,
                                            const QString& aSenderName, const QString& aParentMsg,
                                            const QString& aParentPath, const QString& aParentUser,
                                            int aParentKind, int aParentAuthorDBID)
{
    if (!aRecord) {
        return nullptr;
    }
    const bool outgoing = aRecord->src_id == aOwnerDBID;
    const bool edited = (aRecord->msg_opt & MsgOptEdited) != 0;
    QString text = messageText(aRecord->msg);
    // File kinds 1 to 4 keep their own text in the message row, unlike in the chat list, where
    // they are replaced by a preview too.
    if (aRecord->kind >= 5) {
        // Positions, cards, group events and missed calls carry their label text.
        text = ZevUtility::getMessagePreview(aRecord->kind, outgoing, aSenderName, aRecord->src_id,
                                             aOwnerDBID, text);
    }
    return std::make_shared<Message>(aRecord->sn, aRecord->kind, text, qs(aRecord->tag), aRecord->parent_sn,
                                     aRecord->peer_id, aRecord->src_id, aRecord->dst_id, aRecord->msg_flag,
                                     edited, qs(aRecord->file_name), fileSizeOf(aRecord->file_size),
                                     qs(aRecord->file_upDate), qs(aRecord->file_uid), qs(aRecord->vcard_body),
                                     aOwnerUsername, qs(aRecord->time_send), outgoing, aIsGroupChat,
                                     aSenderName, qs(aRecord->geopos_lat), qs(aRecord->geopos_long),
                                     aParentMsg, aParentPath, aParentUser, aParentKind, aParentAuthorDBID);
}

std::shared_ptr<TMessageKELD_CHAT> messageToKeldChat(const Message* aMessage)
{
    if (aMessage == nullptr) {
        return nullptr;
    }
    auto chat = std::make_shared<TMessageKELD_CHAT>();
    chat->MsgUNI = aMessage->msg().toStdString();
    // DbId and RealSrcID both receive the author's id; agentPrefAndContactToContactChat reads
    // RealSrcID to tell who wrote a message.
    chat->DbId = aMessage->src();
    chat->DstID = aMessage->dst();
    chat->SN = aMessage->sn();
    chat->Tag = aMessage->tag().toStdString();
    chat->RealSrcID = aMessage->src();
    chat->TimeSend = aMessage->dateTimeText().toStdString();
    chat->TimeRead = aMessage->timeReadText().toStdString();
    chat->TimeDeliv = aMessage->timeDelivText().toStdString();
    chat->Kind = aMessage->kind();
    // The peer reads delivery bits here, not the mark the views show.
    chat->Flag = aMessage->flagBits();
    return chat;
}

TSQLite_Contact* contactToSqliteContact(const Contact* aContact)
{
    if (aContact == nullptr) {
        return nullptr;
    }
    auto* record = new TSQLite_Contact();
    record->db_id = aContact->DBID();
    record->archived = aContact->archived() ? 1 : 0;
    record->eliminated = aContact->isEliminated() ? 1 : 0;
    record->time_last_active = aContact->timeLastActive().toStdString();
    record->time_touch = aContact->timeTouch().toStdString();
    record->time_until_muted = aContact->timeUntilMuted().toStdString();
    // The blocked state is stored only in these flags.
    record->pref_pf = withBlockedBit(*aContact);
    record->name = aContact->name().toStdString();
    record->surname = aContact->surname().toStdString();
    record->username = aContact->username().toStdString();
    record->email = aContact->email().toStdString();
    record->phone_personal = aContact->phone().toStdString();
    record->user_group = aContact->isGroup() ? 1 : 0;
    return record;
}

std::shared_ptr<Call> sqliteCallToCall(const TSQLite_Call* aCall, const std::shared_ptr<Contact>& aPeer,
                                       const QList<Contact*>& aParticipants, bool aPersonal)
{
    if (aCall == nullptr) {
        return nullptr;
    }
    // A local copy, because the placeholder below may have to replace it; the caller's pointer
    // stays as it was.
    std::shared_ptr<Contact> peer = aPeer;
    if (!peer) {
        // A caller who is no longer known: the entry still shows its own request id, outcome,
        // conference and times, so the call list keeps every such call.
        peer = std::make_shared<Contact>();
        peer->setName(QStringLiteral("?"));
        peer->setSurname(QStringLiteral("?"));
    }
    return std::make_shared<Call>(peer, aCall->req_id, aCall->outcome, aCall->src_id, qs(aCall->conf_name),
                                  qs(aCall->conf_title), aCall->video_enable != 0, aPersonal,
                                  qs(aCall->time_start), qs(aCall->time_end), aParticipants);
}

std::shared_ptr<TSQLite_Call> callToSqliteCall(const std::shared_ptr<Call>& aCall)
{
    if (!aCall) {
        return nullptr;
    }
    auto record = std::make_shared<TSQLite_Call>();
    QStringList ids;
    // Null entries are skipped, so contacts 4, null and 9 are stored as "4, 9", and an empty list
    // gives an empty text. The blank after the comma is part of the stored form.
    for (const Contact* contact : aCall->contactList()) {
        if (contact != nullptr) {
            ids.append(QString::number(contact->DBID()));
        }
    }
    record->dst_ids = ids.join(QStringLiteral(", ")).toStdString();
    record->conf_name = aCall->confName().toStdString();
    record->conf_title = aCall->confTitle().toStdString();
    record->req_id = aCall->reqID();
    record->src_id = aCall->srcID();
    record->outcome = aCall->callOutcome();
    record->video_enable = aCall->isVideoEnabled() ? 1 : 0;
    // Converts to UTC before formatting, because the format carries no zone: a local time would
    // lose its offset and then be taken for UTC. An invalid moment becomes an empty text.
    const auto stored = [](const QDateTime& aMoment) {
        return aMoment.isValid() ? aMoment.toUTC().toString(DATE_TIME_FORMAT) : QString();
    };
    // The lambda's text has no zone, so toDbDateTime takes it as UTC and the second pass shifts
    // nothing: a start at 10:00 with offset +02:00 is formatted as 08:00 and stays 08:00.
    record->time_start = toDbDateTime(stored(aCall->startDateTime()));
    record->time_end = toDbDateTime(stored(aCall->endDateTime()));
    return record;
}

std::string toDbDateTime(const QString& aText)
{
    // Trimming comes first because the separator is looked up by position: a leading blank would
    // push it from index 10 to 11.
    QString text = aText.trimmed();
    // The stored form has a blank between date and time.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        text[10] = QLatin1Char('T');
    }
    // A text accepted here is formatted as it stands, with no conversion; the rest goes to the
    // general ISO parser.
    if (const QDateTime zoneless = ZevUtility::readZonelessUtc(text); zoneless.isValid())
        return zoneless.toString(DATE_TIME_FORMAT).toStdString();
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) {
        return {};
    }
    // Qt gives a parsed text without a zone the local time spec. Rebuilding the moment from its
    // date and clock keeps the digits and changes only the label; toUTC() would shift them by the
    // machine's offset.
    if (moment.timeSpec() == Qt::LocalTime) {
        // No zone in the text: it is UTC already.
        moment = QDateTime(moment.date(), moment.time(), Qt::UTC);
    } else {
        // The text named its zone: "2024-05-01T10:30:00+02:00" becomes 08:30 UTC and is returned
        // as "2024-05-01 08:30:00.000".
        moment = moment.toUTC();
    }
    return moment.toString(DATE_TIME_FORMAT).toStdString();
}

std::string toDbDateTime(const std::string& aText)
{
    return toDbDateTime(QString::fromStdString(aText));
}

bool isGroupEventKind(int aKind)
{
    // These kinds pass through dbKindToMessageKind unchanged, so the answer is the same before and
    // after that conversion.
    return aKind >= 20 && aKind <= 26;
}

bool isFileKind(int aKind)
{
    // Holds for model kinds only: wire kind 2 is a position, yet it would pass this test as a
    // video.
    return aKind >= 1 && aKind <= 4;
}

int dbKindToMessageKind(int aWireKind, const std::string& aFileName)
{
    // Convert a kind only once: a video received as wire kind 1 becomes 2, and a second pass would
    // turn that 2 into 5, a position.
    switch (aWireKind) {
    case 0:
        return 0;
    case 1:
        // The file name matters for this kind alone, so it must be known before the conversion.
        return ZevUtility::getFileKindFromName(QString::fromStdString(aFileName));
    case 2:
        return 5;
    case 3:
        return 6;
    case 4:
        return 7;
    default:
        return aWireKind;
    }
}

} // namespace ModelConverter

// sqliteChatToContactChat shows this in place of the stored body, so the withdrawn text does not
// reach the list entry.
QString ModelConverter::deletedMessageText()
{
    return QStringLiteral("⦸ Message deleted");
}
