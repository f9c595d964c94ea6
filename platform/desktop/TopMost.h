#pragma once
// Keeps a window above the others without taking the focus: the band of always-on-top windows,
// entered without moving, resizing or activating the window.
//
// Threading: the window's thread (the GUI thread).
class QWindow;

namespace desktop {

// Marks the window to stay on top and never to take the focus, then raises it. It is not
// activated, and its place and size stay as they are. Nothing for a null window.
void raiseToTopMostWithoutActivation(QWindow* aWindow);

// Whether the screen shows aWindow's see-through parts as such. On an X server without a
// compositing manager it does not: a translucent window shows nothing it drew (the windows under
// it, or an unpainted rectangle), so such a window needs an opaque background there.
bool translucencyShown(const QWindow* aWindow);

} // namespace desktop
