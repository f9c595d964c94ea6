#pragma once
// Where the unread count would be shown on the task-bar button. Neither the Windows task bar nor
// the Linux launchers get a count from the plug-in: the count is only logged.
//
// Threading: main thread (the model manager calls it there).
#include "managers/ShellServices.h"

class DockBadgeUtility : public DockBadgeInterface
{
public:
    static DockBadgeUtility* getInstance();

    void setBadgeCountImpl(int aCount) override;
};
