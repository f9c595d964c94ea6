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

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::shared_ptr<TStringList>)
Q_DECLARE_METATYPE(std::shared_ptr<TKELDAgentPref>)
Q_DECLARE_METATYPE(std::shared_ptr<TKELDAgentPrefPool>)
