#include "desktop/TopMost.h"

#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace desktop {

void raiseToTopMostWithoutActivation(QWindow* aWindow)
{
    if (!aWindow)
        return;
#ifdef Q_OS_WIN
    ::SetWindowPos(reinterpret_cast<HWND>(aWindow->winId()), HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
#else
    const Qt::WindowFlags wanted = Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    // Changing the flags of a shown window makes the platform window again: only when needed.
    if ((aWindow->flags() & wanted) != wanted)
        aWindow->setFlags(aWindow->flags() | wanted);
    aWindow->raise();
#endif
}

} // namespace desktop
