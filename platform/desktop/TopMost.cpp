#include "desktop/TopMost.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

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

bool translucencyShown(const QWindow* aWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    QScreen* screen = aWindow && aWindow->screen() ? aWindow->screen() : QGuiApplication::primaryScreen();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // The X platform answers with a non-null pointer while a compositing manager owns the screen.
    return screen && native && native->nativeResourceForScreen("compositingenabled", screen) != nullptr;
}

} // namespace desktop
