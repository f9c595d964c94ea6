#include "plugin/DockBadgeUtility.h"

#include <spdlog/spdlog.h>

DockBadgeUtility* DockBadgeUtility::getInstance()
{
    static DockBadgeUtility instance;
    return &instance;
}

void DockBadgeUtility::setBadgeCountImpl(int aCount)
{
#ifdef Q_OS_WIN
    spdlog::trace(
        "DockBadgeUtility::setBadgeCountImpl - Windows platform: attempting to set badge count to {}",
        aCount);
#else
    spdlog::trace("DockBadgeUtility::setBadgeCountImpl - Linux platform: attempting to set badge count to {}",
                  aCount);
#endif
}
