#pragma once
// Every argument type of the engine bridge's signals, declared to Qt's meta-type system so that
// queued connections can copy them; registerKeldEngineMetaTypes registers them by name (the
// integer aliases of the presence, call result and session operation too).
#include "base/SharedMetaTypes.h"
#include "base/TObjectList.h"
#include "base/TSharedObjectList.h"
#include "engine/TKeldEngine.h"

#include <QMetaType>

#include <memory>
#include <vector>

class TMessageKELD_CHAT;
class TMessageKELD_CHAT_NOTIFY;
class msg_keld_chat_sync;
class msg_device_token;

Q_DECLARE_METATYPE(std::shared_ptr<const std::vector<msg_keld_chat_sync>>)
Q_DECLARE_METATYPE(std::shared_ptr<TObjectList<msg_device_token*>>)
Q_DECLARE_METATYPE(std::shared_ptr<TMessageKELD_CHAT_NOTIFY>)
Q_DECLARE_METATYPE(std::shared_ptr<TSharedObjectList>)
Q_DECLARE_METATYPE(DisconnectionReason)

// Once per process; cheap to repeat. The bridge's constructor calls it.
void registerKeldEngineMetaTypes();
