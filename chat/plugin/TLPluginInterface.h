#pragma once
// The plug-in's entry interface (id "TLPlugin"). Host and plug-in share the one declaration of
// the host's library, so both sides cast to the same interface.
#include "host/TLPluginInterface.h"
