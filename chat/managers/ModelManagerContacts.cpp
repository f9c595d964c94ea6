// Contacts, groups and chat maintenance: the merges of the server's contact, group, member and
// search lists, the member lists of the views, muting, clearing and deleting chats, and deleting
// messages.
#include "managers/ModelManager.h"

#include "models/ModelConverter.h"
#include "models/ZevUtility.h"

#include "engine/TKELDAgentPrefPool.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "storage/TSQLite_Record.h"

#include "base/TStringList.h"

#include <QAnyStringView>
#include <QDateTime>
#include <QJSEngine>
#include <QTimeZone>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

using RecordList = TObjectList<TObject*>;

// The record of a contact or chat entry for the flag updates of the database.
std::shared_ptr<RecordList> recordsOf(const Contact* aContact, bool aEliminated = false)
{
    // A contact that gives no record leaves the list empty, never null. The eliminated mark goes
    // on the record alone; the contact is not touched.
    auto records = std::make_shared<RecordList>();
    if (TSQLite_Contact* record = ModelConverter::contactToSqliteContact(aContact)) {
        if (aEliminated)
            record->eliminated = 1;
        records->Add(record);
    }
    return records;
}

// Whether a member kept from the group's previous merge is the contact this record would make
// now (agentPrefToMemberContact: unknown presence and retired): then it stays, as the same object.
bool isUnchangedMember(const Contact& aMember, const TKELDAgentPref& aRecord)
{
    // Compared without making the record's texts: a name that would be simplified differs, and
    // the member is made again, as before.
    const auto same = [](const QString& aText, const std::string& aRecordText) {
        // Plain ASCII, the common case, compares unit by unit; anything else is decoded.
        if (aText.size() != static_cast<qsizetype>(aRecordText.size()))
            return QAnyStringView::equal(aText, QUtf8StringView(aRecordText));
        // The sizes are equal here, so one index serves the UTF-16 units and the bytes. A name
        // such as "é", one unit but two bytes in UTF-8, has already gone to the decoding compare
        // above.
        const QChar* units = aText.constData();
        for (std::size_t i = 0; i < aRecordText.size(); ++i) {
            const auto byte = static_cast<unsigned char>(aRecordText[i]);
            // A byte from 0x80 up belongs to a longer UTF-8 sequence, where unit and byte no
            // longer pair off by index.
            if (byte >= 0x80)
                return QAnyStringView::equal(aText, QUtf8StringView(aRecordText));
            if (units[i].unicode() != byte)
                return false;
        }
        return true;
    };
    const int prefPf = aRecord.GetPrefPf();
    // The flags are compared before the texts, so most differences end the test cheaply. A member
    // that has since gained a draft, a mute or a presence fails it and is made again. The group
    // admin mark is not compared, because updateChatGroupMembers sets it afterwards on kept and
    // new members alike.
    return aMember.status() == -1 && aMember.isEliminated() && !aMember.archived() && !aMember.isMuted() &&
           aMember.isGroup() == (aRecord.GetUserGroup() != 0) && aMember.prefPf() == prefPf &&
           aMember.blocked() == ((prefPf & Contact::PrefBlockedBit) != 0) && aMember.draft().isEmpty() &&
           aMember.timeLastActive().isEmpty() && aMember.timeTouch().isEmpty() &&
           aMember.timeUntilMuted().isEmpty() && same(aMember.username(), aRecord.GetUser()) &&
           same(aMember.name(), aRecord.GetNameUNI()) && same(aMember.surname(), aRecord.GetSurnameUNI()) &&
           same(aMember.email(), aRecord.GetMail()) && same(aMember.phone(), aRecord.GetUserTelPer());
}

} // namespace

// Merges the pool into contactsByDBID. With 1, 2 and 3 known and 2, 3 and 4 in the pool, 2 and 3
// are updated in place, 4 is added and 1 is retired by removeContacts. A null pool changes
// nothing, but an empty one retires all contacts. A record that yields no contact does not keep
// its id from being retired.
void ModelManager::updateContacts(std::shared_ptr<TKELDAgentPrefPool> aContacts)
{
    spdlog::debug("ModelManager::updateContacts");
    if (!aContacts) {
        spdlog::debug("ModelManager::updateContacts - Nothing to do");
        return;
    }
    // Lasts until the method returns, so it also spans the nested removeContacts, which takes a
    // hold of its own.
    const ForwardRebuildHold hold(*this);

    QSet<int> removalCandidates;
    for (auto it = contactsByDBID.cbegin(); it != contactsByDBID.cend(); ++it)
        removalCandidates.insert(it.key());
    // The set answers whether an id is still unclaimed; this list gives the order of removal,
    // since a QSet has no defined one.
    QList<int> removalOrder = contactsByDBID.keys();

    QList<std::shared_ptr<ContactChat>> addedChats;
    const int count = aContacts->Count();
    for (int i = 0; i < count; ++i) {
        auto record = aContacts->GetItem(i);
        if (!record)
            continue;
        const int id = record->GetDbId();
        auto incoming = ModelConverter::agentPrefToContact(record);
        if (!incoming)
            continue;

        if (auto existing = contactsByDBID.value(id)) {
            if (existing->update(incoming)) {
                auto chat = chatsByDBID.value(id);
                if (chat)
                    chat->update(incoming);
                // The open chat's contact can be an object apart from the chat entry and then
                // needs the values too. The pointer compare keeps the entry from being updated
                // twice.
                if (mainWindowChatContact && mainWindowChatContact->DBID() == id &&
                    mainWindowChatContact.get() != static_cast<Contact*>(chat.get()))
                    mainWindowChatContact->update(incoming);
            }
            removalCandidates.remove(id);
            continue;
        }

        // An object already known under this id is updated and used again, so that its holders see
        // the contact's new data instead of keeping a stale twin.
        std::shared_ptr<Contact> contact = getPossibleContactWithDBID(id);
        if (contact)
            contact->update(incoming);
        else
            contact = incoming;
        contactsByDBID.insert(id, contact);
        // When the chat is the contact object itself, the second branch runs too, but
        // makeContactOnlyChat refuses an id that already has a chat and nothing is added.
        if (auto chat = chatsByDBID.value(id); chat && chat.get() != contact.get())
            chat->update(contact);
        else if (auto entry = makeContactOnlyChat(contact))
            addedChats.append(entry);
        contactList->addContact(contact);
        if (serverSearchContactList && serverSearchContactList->getContact(id))
            serverSearchContactList->removeContact(id);
    }

    // A contact that joins during the session is found by a name search as a stored one is.
    if (!addedChats.isEmpty() && contactChatList)
        contactChatList->addContactChats(addedChats);

    if (!removalCandidates.isEmpty()) {
        QList<int> remaining;
        for (int id : std::as_const(removalOrder))
            if (removalCandidates.contains(id))
                remaining.append(id);
        removeContacts(remaining);
        if (!contactSearchText.isEmpty())
            searchContacts(contactSearchText);
    }

    if (count > 0)
        emit insertContactsInDB(aContacts);
}

// Tells a search-only entry from a real chat. The weak reference in contactOnlyChats must lead to
// the very object in chatsByDBID, so a chat put there later under the same id does not count. The
// null test comes first because an id missing from both maps would compare as null equal to null,
// and the time would then be read through a null pointer.
bool ModelManager::isContactOnlyChat(int aDBID) const
{
    const std::shared_ptr<ContactChat> chat = chatsByDBID.value(aDBID);
    // An entry that has taken a message since is the contact's chat.
    return chat && chat == contactOnlyChats.value(aDBID).lock() && chat->time().isEmpty();
}

// Makes the entry by which a name search finds a contact that has no messages yet. It is
// registered in both maps but not in contactChatList: the caller adds it there, updateContacts in
// one batch and deleteChat singly. Null comes back for a group, an eliminated contact, the owner,
// id -1, or an id that already has a chat.
std::shared_ptr<ContactChat> ModelManager::makeContactOnlyChat(const std::shared_ptr<Contact>& aContact)
{
    if (!aContact || !contactChatList || aContact->isGroup() || aContact->isEliminated())
        return nullptr;
    const int id = aContact->DBID();
    if (id == -1 || id == ownerDBID() || chatsByDBID.contains(id) || contactChatList->getContactChat(id))
        return nullptr;
    auto entry = ModelConverter::contactToContactChat(aContact);
    if (!entry)
        return nullptr;
    chatsByDBID.insert(id, entry);
    contactOnlyChats.insert(id, entry);
    return entry;
}

// Takes back what makeContactOnlyChat and its caller registered. It does not check that the chat
// is without messages, so isContactOnlyChat has to be asked first.
void ModelManager::dropContactOnlyChat(int aDBID)
{
    contactOnlyChats.remove(aDBID);
    chatsByDBID.remove(aDBID);
    if (contactChatList)
        contactChatList->removeContactChat(aDBID);
}

// Retires contacts rather than destroying them. The object moves from contactsByDBID to
// contactCache, its stored record gets the mark, and a chat with messages stays but is marked as
// eliminated. An id that is no contact gives no record, yet its chat is still marked.
void ModelManager::removeContacts(QList<int> aDBIDs)
{
    spdlog::debug("ModelManager::removeContacts");
    const ForwardRebuildHold hold(*this);
    auto records = std::make_shared<RecordList>();
    for (int id : std::as_const(aDBIDs)) {
        if (auto contact = contactsByDBID.take(id)) {
            contactCache.insert(id, contact);
            // The stored record carries the eliminated mark, so that the retired contact is
            // still retired when the data is loaded again.
            if (TSQLite_Contact* record = ModelConverter::contactToSqliteContact(contact.get())) {
                record->eliminated = 1;
                records->Add(record);
            }
        }
        contactList->removeContact(id);
        // Still without a message, the contact's own search entry leaves with it.
        if (isContactOnlyChat(id))
            dropContactOnlyChat(id);
        // Looked up after the drop above, so an entry that has just left gives null and only a
        // remaining chat is marked.
        auto chat = chatsByDBID.value(id);
        if (chat)
            chat->setEliminated(true);
        if (mainWindowChatContact && mainWindowChatContact->DBID() == id &&
            mainWindowChatContact.get() != static_cast<Contact*>(chat.get()))
            mainWindowChatContact->setEliminated(true);
    }
    if (records->Count() > 0)
        emit updateContactsFlagInDB(records);
}

// Merges the server's groups into the chats. With groups 5 and 6 held and 6 and 7 in the pool, 6
// is updated if it differs, 5 is marked as eliminated and 7 is added. The completion signal goes
// out even when nothing changed, but not for a null pool or before contactChatList exists.
void ModelManager::updateGroupContacts(std::shared_ptr<TKELDAgentPrefPool> aGroups)
{
    spdlog::debug("ModelManager::updateGroupContacts");
    if (!aGroups || !contactChatList)
        return;

    QHash<int, std::shared_ptr<ContactChat>> newGroups;
    QList<int> newOrder;
    const int count = aGroups->Count();
    for (int i = 0; i < count; ++i) {
        auto record = aGroups->GetItem(i);
        if (!record)
            continue;
        auto chat = ModelConverter::agentPrefAndContactToContactChat(
            record, std::make_shared<TMessageKELD_CHAT>(), ownerDBID(), nullptr);
        if (!chat)
            continue;
        // A group that comes twice keeps the place of its first record and the data of its last.
        if (!newGroups.contains(chat->DBID()))
            newOrder.append(chat->DBID());
        newGroups.insert(chat->DBID(), chat);
    }

    auto records = std::make_shared<RecordList>();
    for (auto it = chatsByDBID.begin(); it != chatsByDBID.end(); ++it) {
        const auto& chat = it.value();
        if (!chat || !chat->isGroup())
            continue;
        const int id = it.key();
        if (auto incoming = newGroups.value(id)) {
            if (!chat->equals(*incoming)) {
                chat->update(incoming);
                if (TSQLite_Contact* record = ModelConverter::contactToSqliteContact(chat.get()))
                    records->Add(record);
            }
            // Matched groups leave the hash, so that what remains after the walk is what has to be
            // added.
            newGroups.remove(id);
        } else {
            chat->setEliminated(true);
            if (TSQLite_Contact* record = ModelConverter::contactToSqliteContact(chat.get()))
                records->Add(record);
        }
    }

    // The new groups wait until the walk over chatsByDBID is over, as an insertion during it could
    // invalidate its iterator. newOrder brings them back into the order of the pool, which the
    // hash does not keep.
    QList<std::shared_ptr<ContactChat>> added;
    for (int id : std::as_const(newOrder)) {
        if (auto chat = newGroups.value(id)) {
            added.append(chat);
            chatsByDBID.insert(id, chat);
        }
    }
    if (!added.isEmpty())
        contactChatList->addContactChats(added);

    emit insertContactsInDB(aGroups);
    emit updateContactsFlagInDB(records);
    emit groupContactsSyncCompleted();
}

// Rebuilds a group's member list from the server's records. For each record the contact in
// contactsByDBID is preferred, then the unchanged member of the previous merge, then a newly made
// one, which goes into contactCache. A null aMembers empties the list but leaves the chat as it
// is; a list that lacks the owner, even an empty one, retires the chat.
void ModelManager::updateChatGroupMembers(int aGroupDBID, std::shared_ptr<TSharedObjectList> aMembers)
{
    spdlog::debug("ModelManager::updateChatGroupMembers");
    if (!getPossibleContactWithDBID(aGroupDBID)) {
        spdlog::debug("ModelManager::updateChatGroupMembers - No groupchat with DBID {}", aGroupDBID);
        return;
    }

    QList<std::shared_ptr<Contact>> members;
    bool ownerIsMember = false;
    const int owner = ownerDBID();
    // The members the group's list holds from its previous merge.
    const auto previous = groupMembers.constFind(aGroupDBID);
    const ContactList* previousList = previous != groupMembers.cend() ? previous->first.get() : nullptr;
    if (aMembers) {
        const int count = aMembers->Count();
        members.reserve(count);
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<TObject> item = aMembers->Get(static_cast<std::size_t>(i));
            const auto* record = dynamic_cast<const TKELDAgentPref*>(item.get());
            if (!record)
                continue;
            const int id = record->GetDbId();
            if (id == owner)
                ownerIsMember = true;
            const auto known = contactsByDBID.constFind(id);
            // Points into the hash instead of copying the shared pointer, and so holds only while
            // the hash is unchanged. An entry that holds null counts as unknown.
            const std::shared_ptr<Contact>* member =
                known != contactsByDBID.cend() && *known ? &known.value() : nullptr;
            if (!member && previousList) {
                // A repeated merge keeps the members that have not changed instead of making each
                // of them again. Mostly the member is on the row it had: the row tells without a
                // look-up.
                const auto cached = contactCache.constFind(id);
                const Contact* kept = cached != contactCache.cend() ? cached->get() : nullptr;
                // The cached object must be the one this group's list holds, since contactCache
                // has one entry per id for all groups and another merge may have replaced it. The
                // row tried first is the one the member would take now: with four members chosen
                // so far, row 4. The look-up by id covers members that have moved.
                if (kept &&
                    (previousList->holdsOnRow(static_cast<int>(members.size()), id, kept) ||
                     previousList->getContact(id).get() == kept) &&
                    isUnchangedMember(*kept, *record))
                    member = &cached.value();
            }
            if (!member) {
                // The aliasing constructor shares the ownership held by item while pointing at the
                // record, so neither a copy nor a second owner arises.
                auto made = ModelConverter::agentPrefToMemberContact(
                    std::shared_ptr<TKELDAgentPref>(item, const_cast<TKELDAgentPref*>(record)));
                if (!made)
                    continue;
                member = &contactCache.insert(id, std::move(made)).value();
            }
            // Held here: a slot reached from the admin mark's signal may change the hashes.
            std::shared_ptr<Contact> chosen = *member;
            // Set however the member was found, so that a change of role alone also reaches a
            // member that was kept.
            chosen->setGroupAdmin(aGroupDBID, record->IsGroupAdmin());
            members.append(std::move(chosen));
        }

        if (!ownerIsMember) {
            // The owner has left the group or was removed from it: the group's chat is retired,
            // and stored as retired.
            spdlog::debug("ModelManager::removeContact");
            markChatAsEliminated(aGroupDBID);
        }
    }

    // Looked up anew, because slots reached from the signals above may have changed the hash since
    // the first search. An existing list is refilled in place, so the proxy and the views on it
    // stay valid.
    auto it = groupMembers.find(aGroupDBID);
    if (it != groupMembers.end()) {
        it->first->setContacts(members);
    } else {
        auto list = std::make_shared<ContactList>(aGroupDBID, nullptr);
        list->setContacts(members);
        auto proxy = std::make_shared<ContactProxyList>(nullptr);
        // setSourceModel does not take ownership of the list, so both are stored together and the
        // list lives as long as the entry does.
        proxy->setSourceModel(list.get());
        groupMembers.insert(aGroupDBID, MemberLists{list, proxy});
    }
    // The potential members are worked out from the member list and are now out of date. They must
    // go before the signals, or a view that asks again at once would get the old ones.
    groupPotentialMembers.remove(aGroupDBID);

    emit groupChatMembersChanged(aGroupDBID);
    emit groupChatPotentialMembersChanged(aGroupDBID);
}

// Replaces the former search result as a whole. A null pool counts as an answer without contacts.
void ModelManager::updateSearchContacts(std::shared_ptr<TKELDAgentPrefPool> aContacts, int /*aCount*/)
{
    QList<std::shared_ptr<Contact>> found;
    if (aContacts) {
        const int count = aContacts->Count();
        for (int i = 0; i < count; ++i) {
            auto record = aContacts->GetItem(i);
            if (!record) {
                qDebug() << "ModelManager::updateSearchContacts - Something wrong with AgentOrdID=" << i;
                continue;
            }
            auto contact = ModelConverter::agentPrefToContact(record);
            if (!contact)
                continue;
            contact->updateStatus(record->GetStatus());
            found.append(contact);
        }
    }
    // Made once and refilled after that, so the signal is connected a single time.
    if (!serverSearchContactList) {
        serverSearchContactList = std::make_shared<ContactList>(-1, nullptr);
        connect(serverSearchContactList.get(), &ContactList::contactsChanged, this,
                &ModelManager::onServerSearchContactsChanged);
    }
    serverSearchContactList->setContacts(found);
    // The list emits its change only when it gets contacts: an answer without any is reported
    // here, so that a view waiting for it learns that it came.
    if (found.isEmpty())
        emit serverSearchContactsChanged();
}

void ModelManager::onServerSearchContactsChanged()
{
    spdlog::debug("ModelManager::onServerSearchContactsChanged");
    emit serverSearchContactsChanged();
}

// Gives the ids in ascending order, whatever the order of the rows. An unknown group and a group
// without members both give an empty list.
QList<int> ModelManager::groupMembersDBIDs(int aGroupDBID)
{
    QList<int> ids;
    auto it = groupMembers.constFind(aGroupDBID);
    if (it == groupMembers.cend())
        return ids;
    const auto& list = it->first;
    for (int row = 0; row < list->rowCount(); ++row)
        ids.append(list->data(list->index(row), ContactList::DBIDRole).toInt());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Null until updateChatGroupMembers has made the group's lists. The pointer stays owned by
// groupMembers.
ContactProxyList* ModelManager::groupChatMembers(int aDBID)
{
    auto it = groupMembers.constFind(aDBID);
    if (it == groupMembers.cend())
        return nullptr;
    ContactProxyList* proxy = it->second.get();
    spdlog::debug("ModelManager::groupChatMembers COUNT: {}", proxy->rowCount());
    // An object without a parent that reaches QML may be taken over and deleted by its garbage
    // collector, while the shared pointer here still holds it.
    QJSEngine::setObjectOwnership(proxy, QJSEngine::CppOwnership);
    return proxy;
}

// Lists the contacts that are not in the group. The result is built on the first request and kept
// in groupPotentialMembers until the member merge drops it. A group without a member list gives
// null, and as that is not stored, a later call tries again.
ContactProxyList* ModelManager::groupChatPotentialMembers(int aDBID)
{
    if (auto it = groupPotentialMembers.constFind(aDBID); it != groupPotentialMembers.cend())
        return it->second.get();
    auto members = groupMembers.constFind(aDBID);
    if (members == groupMembers.cend())
        return nullptr;

    auto list = std::make_shared<ContactList>(aDBID, nullptr);
    // The rows supply the ids in the order of contactList; the shared object comes from
    // contactsByDBID, and an id missing there is passed over.
    for (int row = 0; row < contactList->rowCount(); ++row) {
        const int id = contactList->data(contactList->index(row), ContactList::DBIDRole).toInt();
        if (members->first->getContact(id))
            continue;
        if (auto contact = contactsByDBID.value(id))
            list->addContact(contact);
    }
    auto proxy = std::make_shared<ContactProxyList>(nullptr);
    proxy->setSourceModel(list.get());
    groupPotentialMembers.insert(aDBID, MemberLists{list, proxy});
    QJSEngine::setObjectOwnership(proxy.get(), QJSEngine::CppOwnership);
    return proxy.get();
}

// Gives the text for a mute that still holds. No mute, a time that cannot be parsed and one that
// has passed all give an empty string.
QString ModelManager::getDeltaTimeOnMutedContact(int aDBID)
{
    spdlog::debug("ModelManager::getDeltaTimeOnMutedContact");
    auto chat = chatsByDBID.value(aDBID);
    if (!chat || chat->timeUntilMuted().isEmpty())
        return QString();
    QDateTime end = QDateTime::fromString(chat->timeUntilMuted(), Qt::ISODateWithMs);
    if (!end.isValid())
        return QString();
    // Keeps the clock reading and replaces just the zone: a stored 12:00 without a zone parses as
    // local time and becomes 12:00 UTC, with no shift.
    if (end.timeSpec() != Qt::UTC)
        end = QDateTime(end.date(), end.time(), QTimeZone::utc());
    // The start of the epoch stands for a mute without end, so it has to be caught before the test
    // for a time that has passed.
    if (end.toMSecsSinceEpoch() == 0)
        return QStringLiteral("Always muted");
    const qint64 left = QDateTime::currentDateTimeUtc().secsTo(end);
    if (left < 0)
        return QString();
    // The time left rounded up: a mute of 5 hours reads "5 hours" right after it began, and
    // never 0 while it still holds.
    const qint64 hours = (left + 3599) / 3600;
    // The rounded hours decide the unit. With 82801 seconds left, just over 23 hours, they come to
    // 24 and the text counts days, here 1. With 90000 seconds, which is 25 hours, it gives 2 days.
    if (hours < 24)
        return QStringLiteral("Muted until ") + QString::number(hours) + QStringLiteral(" hours");
    return QStringLiteral("Muted until ") + QString::number((left + 86399) / 86400) + QStringLiteral(" days");
}

// A delta of 0 ends the mute by clearing its time. Contact and chat can be separate objects, so
// both are set, but one record is stored: the contact's if there is one, otherwise the chat's.
void ModelManager::muteContact(int aDbid, int aDelta)
{
    spdlog::debug("ModelManager::muteContact");
    auto contact = contactsByDBID.value(aDbid);
    auto chat = chatsByDBID.value(aDbid);
    if (!contact && !chat) {
        spdlog::debug("ModelManager::muteContact | Error, contact not found");
        return;
    }
    const QString until = aDelta == 0 ? QString() : ZevUtility::getMuteEndTimestamp(aDelta);
    if (contact)
        contact->setTimeUntilMuted(until);
    if (chat)
        chat->setTimeUntilMuted(until);
    emit markContactsAsMutedInDB(recordsOf(contact ? contact.get() : static_cast<Contact*>(chat.get())));
}

// Empties the chat in the database, in its loaded list if it has one, and in the chat list's last
// message. The chat entry itself stays.
void ModelManager::clearChat(int aDbid)
{
    spdlog::debug("ModelManager::clearChat");
    emit clearChatInDB(aDbid);
    if (auto list = messageListForChat(aDbid))
        list->clearMessages();
    // The cleared chat's unread messages are gone, and leave the total.
    lowerGlobalUnreadCounter(chatUnread(aDbid));
    contactChatList->clearLastMessage(aDbid);
}

// Removes the chat with its messages but keeps the contact. An id with neither contact nor chat
// changes nothing.
void ModelManager::deleteChat(int aDBID)
{
    spdlog::debug("ModelManager::deleteChat");
    auto contact = contactsByDBID.value(aDBID);
    auto chat = chatsByDBID.value(aDBID);
    if (!contact && !chat) {
        spdlog::debug("ModelManager::deleteChat | Error, contact not found");
        return;
    }
    // Cleared before recordsOf builds the record, so that the empty time is what gets stored.
    if (contact)
        contact->setTimeTouch(QString());
    if (chat)
        chat->setTimeTouch(QString());
    emit updateContactsFlagInDB(recordsOf(contact ? contact.get() : static_cast<Contact*>(chat.get())));

    // Counted while the chat is still in chatsByDBID and the chat list. clearChat asks for the
    // count again below, when it has left both.
    lowerGlobalUnreadCounter(chatUnread(aDBID));
    chatsByDBID.remove(aDBID);
    contactOnlyChats.remove(aDBID);
    contactChatList->removeContactChat(aDBID);
    clearChat(aDBID);
    // The contact stays one to write to: a name search still finds it.
    if (contact) {
        // Possible only now: makeContactOnlyChat refuses an id that is still in chatsByDBID or the
        // chat list, so the old entry had to leave both first.
        if (auto entry = makeContactOnlyChat(contact))
            contactChatList->addContactChats({entry});
    }

    if (mainWindowChatContact && mainWindowChatContact->DBID() == aDBID) {
        mainWindowChatContact.reset();
        emit mainWindowChatContactChanged(nullptr);
    }
}

// Deletes messages by tag. With -1 as the chat, just the pending uploads and the database are
// dealt with. Otherwise the loaded list drops them too, and a message it hands back is passed on
// as the chat's last one; null leaves the entry as it was.
void ModelManager::deleteMessages(int aChatDBID, QStringList aListTag)
{
    if (aListTag.isEmpty())
        return;
    auto tags = std::make_shared<TStringList>();
    for (const QString& tag : std::as_const(aListTag)) {
        // Erasing a tag that has no pending upload does nothing, so sent and unsent messages need
        // no telling apart.
        pendingUploads.erase(tag.toStdString());
        tags->Add(tag.toStdString());
    }
    emit deleteMessagesFromDB(tags);

    if (aChatDBID == -1)
        return;
    auto list = messageListForChat(aChatDBID);
    if (!list)
        return;
    auto newest = list->removeMessagesWithTags(aListTag);
    if (!newest)
        return;
    // Without a chat entry, a temporary one is made from the contact, just to read the id, user
    // name and group flag for the peer below. It is not put into chatsByDBID here.
    std::shared_ptr<Contact> entry = chatsByDBID.value(aChatDBID);
    if (!entry) {
        if (auto contact = getPossibleContactWithDBID(aChatDBID))
            entry = std::make_shared<ContactChat>(contact);
    }
    if (!entry)
        return;
    auto peer = std::make_shared<TKELDAgentPref>();
    peer->SetDbId(entry->DBID());
    peer->SetUser(entry->username().toStdString());
    peer->SetUserGroup(entry->isGroup() ? 1 : 0);
    applyGlobalUnreadDelta(
        updateChatLastMessageFromKeldChat(ModelConverter::messageToKeldChat(newest.get()), peer, true));
}

// --- Eliminating a chat ---

void ModelManager::markChatAsEliminated(int aDBID)
{
    spdlog::debug("ModelManager::markChatAsEliminated {}", aDBID);
    // The chat and the cached contact can be two objects under one id, so both get the mark, while
    // a single record is stored, the chat's by preference. With neither present, nothing is sent
    // to the database.
    auto chat = chatsByDBID.value(aDBID);
    auto cached = contactCache.value(aDBID);
    if (chat)
        chat->setEliminated(true);
    if (cached)
        cached->setEliminated(true);
    if (!chat && !cached)
        return;
    auto flags = std::make_shared<TObjectList<TObject*>>();
    if (TSQLite_Contact* record = ModelConverter::contactToSqliteContact(chat ? chat.get() : cached.get()))
        flags->Add(record);
    emit updateContactsFlagInDB(flags);
}
