#pragma once
// The interface the host finds in the chat plug-in (interface id "TLPlugin"): the host calls
// initialize once on its main thread after it has created the application object, and deletes
// the plug-in object at the end.
#include <QtPlugin>

class TLPluginInterface
{
public:
    virtual ~TLPluginInterface() = default;
    // Starts the plug-in; true when the start-up ran to its end.
    virtual bool initialize() = 0;
};

#define TLPluginInterface_iid "TLPlugin"
Q_DECLARE_INTERFACE(TLPluginInterface, TLPluginInterface_iid)
