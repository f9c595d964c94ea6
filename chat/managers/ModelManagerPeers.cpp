// The peer upsert (a contact or group known by its DBID and name only, stored and cached) and the
// relay of the owner's device sessions to the sessions manager.
#include "managers/ModelManager.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "models/ModelConverter.h"
#include "storage/TSQLite_Record.h"

// Works on the cached contact in place when the DBID is known, otherwise on a bare record holding
// DBID, name and user group 0. Both ways end in one record sent to the database, so a known
// contact keeps its other fields.
void ModelManager::upsertContact(int aDBID, QString aName, bool aEliminated)
{
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    std::shared_ptr<Contact> contact = getPossibleContactWithDBID(aDBID);
    std::shared_ptr<TKELDAgentPref> record;
    const bool known = static_cast<bool>(contact);
    if (known) {
        contact->setName(aName);
        contact->setEliminated(aEliminated);
        record = ModelConverter::contactToAgentPref(contact.get());
        // The chat entry holds its own copy of name and mark, so it is changed along with the
        // contact.
        if (auto chat = chatsByDBID.value(aDBID)) {
            chat->setName(aName);
            chat->setEliminated(aEliminated);
        }
    } else {
        record = std::make_shared<TKELDAgentPref>();
        record->SetDbId(aDBID);
        record->SetNameUNI(aName.toStdString());
        record->SetUserGroup(0);
    }
    pool->Add(record);
    emit insertContactsInDB(pool);

    // The bare record has no eliminated mark, so the mark is set on the contact built from it
    // before that goes into the cache.
    if (!known) {
        contact = ModelConverter::agentPrefToContact(record);
        if (contact) {
            contact->setEliminated(aEliminated);
            contactCache.insert(contact->DBID(), contact);
        }
    }
    // The contact record above is not given the mark here; it travels as a separate flag record.
    if (aEliminated && contact) {
        contact->setEliminated(true);
        auto flags = std::make_shared<TObjectList<TObject*>>();
        if (TSQLite_Contact* flagRecord = ModelConverter::contactToSqliteContact(contact.get()))
            flags->Add(flagRecord);
        emit updateContactsFlagInDB(flags);
    }
}

void ModelManager::updateSessions(QString aListIp, std::shared_ptr<TObjectList<msg_device_token*>> aSessions)
{
    auto* sessions = ShellServices::sessionsManager();
    if (!sessions)
        return;
    // The repository and owner are handed over before the list, on each call.
    sessions->init(sessionsRepository, ownerDBID());
    sessions->updateSessions(aListIp, aSessions);
}
