#include "desktop/TitleBar.h"

#include <spdlog/spdlog.h>

#ifdef Q_OS_WIN
#include <dwmapi.h>
#endif

namespace desktop {

std::uint32_t colorRef(const QColor& aColor)
{
    const QColor rgb = aColor.toRgb();
    return std::uint32_t(rgb.red()) | (std::uint32_t(rgb.green()) << 8) | (std::uint32_t(rgb.blue()) << 16);
}

void applyTitleBarColors(WId aWindow, std::uint32_t aCaption, std::uint32_t aText)
{
#ifdef Q_OS_WIN
    constexpr DWORD captionColorAttribute = 35;
    constexpr DWORD textColorAttribute = 36;
    const auto handle = reinterpret_cast<HWND>(aWindow);
    DwmSetWindowAttribute(handle, captionColorAttribute, &aCaption, sizeof aCaption);
    DwmSetWindowAttribute(handle, textColorAttribute, &aText, sizeof aText);
#else
    spdlog::trace(
        "applyTitleBarColors - window {}: caption {:#08x}, text {:#08x} (drawn by the window manager)",
        static_cast<unsigned long long>(aWindow), aCaption, aText);
#endif
}

} // namespace desktop
