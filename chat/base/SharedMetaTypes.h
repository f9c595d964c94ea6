#pragma once
// The protocol-side types that more than one Qt layer hands through queued signals (the engine
// bridge, the database worker), declared to Qt's meta-type system once, here, so that a file
// that includes both layers does not declare them twice.
#include "base/TStringList.h"

#include <QMetaType>

#include <memory>
#include <string>

class TKELDAgentPref;
class TKELDAgentPrefPool;
class TMessageKELD_CHAT;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::shared_ptr<TStringList>)
Q_DECLARE_METATYPE(std::shared_ptr<TKELDAgentPref>)
Q_DECLARE_METATYPE(std::shared_ptr<TKELDAgentPrefPool>)
// A received chat message: the engine bridge emits it, the model manager takes it.
Q_DECLARE_METATYPE(std::shared_ptr<TMessageKELD_CHAT>)
