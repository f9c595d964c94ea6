#pragma once
// Conversions between the plug-in's three record worlds and its model items: the chat
// database's rows, the engine's contact record and the KELD chat message on one side; Contact,
// ContactChat, Message and Call on the other. Also the kind rules that the model layer shares
// and the normalisation of date-time texts for the database.
//
// Protocol and storage records hold UTF-8 standard strings; every text goes through
// QString::fromStdString and toStdString.
//
// Threading: free functions without state, locks or signals; called on the main thread, where
// the items they build live.
#include <QList>
#include <QString>

#include <memory>
#include <string>

class Call;
class Contact;
class ContactChat;
class Message;
class TKELDAgentPref;
class TMessageKELD_CHAT;
class TSQLite_Call;
class TSQLite_Chat;
class TSQLite_Contact;
class TSQLite_Msg;

namespace ModelConverter {

// What a message taken back by its author shows, in the chat list and in its row.
QString deletedMessageText();

// Bits of a stored message's options and of the delivery flag read here.
inline constexpr int MsgOptDeleted = 8;
inline constexpr int MsgOptEdited = 16;
inline constexpr int FlagRead = 4;

// Every field a Contact holds: id, names, user name, mail, personal phone, preference flags
// (with the blocked bit as the contact has it) and the group mark. Null for a null contact.
std::shared_ptr<TKELDAgentPref> contactToAgentPref(const Contact* aContact);
// Null for a null record. The preference flags come along, so a blocked contact stays blocked.
std::shared_ptr<Contact> agentPrefToContact(const std::shared_ptr<TKELDAgentPref>& aRecord);
// A group member who is not one of the user's contacts: as agentPrefToContact, made with unknown
// presence (-1) and retired. Null for a null record.
std::shared_ptr<Contact> agentPrefToMemberContact(const std::shared_ptr<TKELDAgentPref>& aRecord);
// Presence -1 until the engine reports one. Null for a null record.
std::shared_ptr<Contact> sqliteContactToContact(const std::shared_ptr<TSQLite_Contact>& aRecord);
// The chat-list entry of a stored chat; aSender is the last message's author (may be null).
// Null for a null record.
std::shared_ptr<ContactChat> sqliteChatToContactChat(const TSQLite_Chat* aChat, int aOwnerDBID,
                                                     const std::shared_ptr<Contact>& aSender);
// A chat entry with the contact's identity and no last message; null for a null contact.
std::shared_ptr<ContactChat> contactToContactChat(const std::shared_ptr<Contact>& aContact);
// agentPrefToContact, then the same; null for a null record.
std::shared_ptr<ContactChat> agentPrefToContactChat(const std::shared_ptr<TKELDAgentPref>& aRecord);
// The chat-list entry of a chat that the engine reports with its last message; aContact is the
// known contact of that chat (may be null). Null when the record or the message is null.
std::shared_ptr<ContactChat>
agentPrefAndContactToContactChat(const std::shared_ptr<TKELDAgentPref>& aRecord,
                                 const std::shared_ptr<TMessageKELD_CHAT>& aMessage, int aOwnerDBID,
                                 const std::shared_ptr<Contact>& aContact);
// The answered fields come from the reply's parent, filled by the caller. Null for a null record.
std::shared_ptr<Message> sqliteMsgToMessage(const std::shared_ptr<TSQLite_Msg>& aRecord, int aOwnerDBID,
                                            const QString& aOwnerUsername, bool aIsGroupChat,
                                            const QString& aSenderName, const QString& aParentMsg,
                                            const QString& aParentPath, const QString& aParentUser,
                                            int aParentKind, int aParentAuthorDBID);
// The fields an outgoing message starts with; the sending path fills the rest. Flag carries
// the raw delivery bits. Null for a null message.
std::shared_ptr<TMessageKELD_CHAT> messageToKeldChat(const Message* aMessage);
// A new record owned by the caller (it usually goes into an owning TObjectList); null for a
// null contact.
TSQLite_Contact* contactToSqliteContact(const Contact* aContact);
// Without a known peer the call shows a "?" contact and keeps every stored field. Null for a
// null record.
std::shared_ptr<Call> sqliteCallToCall(const TSQLite_Call* aCall, const std::shared_ptr<Contact>& aPeer,
                                       const QList<Contact*>& aParticipants, bool aPersonal);
std::shared_ptr<TSQLite_Call> callToSqliteCall(const std::shared_ptr<Call>& aCall);

// An ISO 8601 date-time (a fraction allowed, a space in place of the "T" too) as the database
// stores it, "yyyy-MM-dd HH:mm:ss.zzz" in UTC. A "Z" or an offset is applied; a text without a
// zone is already UTC. Empty when the text is no date-time.
std::string toDbDateTime(const std::string& aText);
std::string toDbDateTime(const QString& aText);

// 20 to 26.
bool isGroupEventKind(int aKind);
// Picture, video, voice message and file: 1 to 4.
bool isFileKind(int aKind);
// The model kind of a received wire kind: 0 text, 1 by the file name's MIME type (picture 1,
// video 2, audio 3, else 4), 2 position 5, 3 contact card 6, 4 to 7; others unchanged.
int dbKindToMessageKind(int aWireKind, const std::string& aFileName);

} // namespace ModelConverter
