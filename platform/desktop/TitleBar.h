#pragma once
// The colours of a window's title bar, as the desktop window manager takes them: 32-bit values
// with red in the lowest byte, then green, then blue, the top byte zero.
//
// Threading: the window's thread (the GUI thread).
#include <QColor>
#include <QWindow>

#include <cstdint>

namespace desktop {

std::uint32_t colorRef(const QColor& aColor);

// Sets the caption colour and the caption text colour of the window's title bar. The results of
// the window manager are ignored. Off Windows the window manager draws its own title bar: this
// only writes a trace line.
void applyTitleBarColors(WId aWindow, std::uint32_t aCaption, std::uint32_t aText);

} // namespace desktop
