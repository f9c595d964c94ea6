#pragma once
// The types that cross threads in the database worker's queued signals, declared to Qt's
// meta-type system so that queued connections can copy them.
#include "base/SharedMetaTypes.h"
#include "base/TObject.h"
#include "base/TObjectList.h"
#include "base/TStringList.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "storage/ChatDbSec.h"
#include "storage/TSQLite_Record.h"

#include <QMetaType>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// std::string, the text list and the contact records: base/SharedMetaTypes.h.
Q_DECLARE_METATYPE(std::shared_ptr<TObjectList<TObject*>>)
Q_DECLARE_METATYPE(std::shared_ptr<TSQLite_Msg>)
Q_DECLARE_METATYPE(std::shared_ptr<TSQLite_Call>)
Q_DECLARE_METATYPE(std::shared_ptr<TSQLite_Contact>)
Q_DECLARE_METATYPE(ChatDbSec::OpenResult)

// How many messages a jump reads from the message found on (it included): a bounded window, with
// the range of older ones the jump asks for; the list pages on from its ends.
constexpr int kJumpNewerMessages = 51;

// What the items of one page need from the database beyond its records, read in one blocking
// call instead of one per item: the contacts asked for (a group's senders and the authors of the
// reply parents read) and the reply parents of one chat by serial number. A value is null where
// nothing was found, as the single reads answer.
struct PageReads
{
    std::vector<std::pair<int, std::shared_ptr<TSQLite_Contact>>> contacts;
    std::vector<std::pair<int, std::shared_ptr<TSQLite_Msg>>> parents;
};

// Registers the types above (once per process; cheap to repeat).
void registerDBManagerTypes();
