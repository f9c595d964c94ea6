#include "plugin/ThemeManager.h"

#include "plugin/SettingsManager.h"

#include <array>

namespace {

struct Palette
{
    std::array<QColor, ThemeManager::ColourCount> dark;
    std::array<QColor, ThemeManager::ColourCount> light;
};

QColor withAlpha(const char* aName, int aAlpha)
{
    QColor colour(QString::fromLatin1(aName));
    colour.setAlpha(aAlpha);
    return colour;
}

std::array<QColor, ThemeManager::ColourCount> buildTheme(bool aDark)
{
    using T = ThemeManager;
    std::array<QColor, T::ColourCount> c;
    auto set = [&c, aDark](T::Colour aColour, const char* aDarkValue, const char* aLightValue) {
        c[aColour] = QColor(QString::fromLatin1(aDark ? aDarkValue : aLightValue));
    };
    set(T::Background, "#0A1625", "#EDF3F8");
    set(T::AlternateBackground, "#1A2630", "#FDFDFD");
    set(T::WindowBackground, "#333335", "#DCDCDC");
    set(T::Search, "#272F37", "#EDF3F8");
    set(T::MsgSearch, "#1E1E1E", "#DDDBDA");
    c[T::MsgSelectionBg] = aDark ? withAlpha("#FFFFFF", 51) : withAlpha("#3B89C4", 51);
    set(T::OutgoingBubble, "#436C87", "#D9FDD3");
    set(T::IncomingBubble, "#272F37", "#CFF1FC");
    c[T::BubbleInternalOverlay] = withAlpha("#000000", 51);
    const int borderFactor = aDark ? 130 : 150;
    c[T::IncomingReplyBorder] = c[T::IncomingBubble].lighter(borderFactor);
    c[T::OutgoingReplyBorder] = c[T::OutgoingBubble].lighter(borderFactor);
    c[T::IncomingReplyBackground] = c[T::IncomingBubble].darker(130);
    c[T::OutgoingReplyBackground] = c[T::OutgoingBubble].darker(130);
    set(T::Foreground, "#D1D2D4", "#1E1E1E");
    set(T::SecondaryForeground, "#AAAAAA", "#555555");
    set(T::UnfocusedForeground, "#4C4C4C", "#B3B3B3");
    set(T::OnAccentForeground, "#FFFFFF", "#FFFFFF");
    set(T::Primary, "#1E1E1E", "#1E1E1E");
    set(T::Accent, "#1FA9E0", "#4280AA");
    set(T::SecondaryAccent, "#1C99CA", "#3B7399");
    set(T::TertiaryAccent, "#1888B4", "#356688");
    set(T::Button, "#243642", "#ECF3F9");
    set(T::ButtonHover, "#2D4352", "#DEE7ED");
    set(T::ButtonPressed, "#365163", "#CFDAE2");
    set(T::ButtonSelected, "#3E3E3F", "#DEDEDE");
    set(T::ButtonTabHover, "#2D4352", "#C9DAE8");
    set(T::DoneBtn, "#00755C", "#4DC1A9");
    set(T::Error, "#CC0000", "#FF3333");
    set(T::Disabled, "#888888", "#D2D2D2");
    set(T::Border, "#444444", "#DFDFDF");
    c[T::Overlay] = aDark ? withAlpha("#000000", 128) : withAlpha("#FFFFFF", 128);
    set(T::GroupAvatarGradient0, "#969696", "#646464");
    set(T::GroupAvatarGradient1, "#C8C8C8", "#969696");
    // The panes and the avatar's centre share the alternate background of their theme.
    c[T::LeftViewRectBackground] = c[T::AlternateBackground];
    c[T::AvatarCentralColor] = c[T::AlternateBackground];
    c[T::ChatViewTopBarBg] = c[T::AlternateBackground];
    c[T::ChatViewBottomBarBg] = c[T::AlternateBackground];
    return c;
}

const Palette& palette()
{
    static const Palette built{buildTheme(true), buildTheme(false)};
    return built;
}

} // namespace

ThemeManager::ThemeManager(QObject* parent) : ThemeManager(SettingsManager::getInstance(), parent) {}

ThemeManager::ThemeManager(SettingsManager* aSettings, QObject* parent)
    : QObject(parent), mSettings(aSettings)
{
    Q_ASSERT(mSettings);
    mIsDark = isDark(mSettings->theme());
    connect(mSettings, &SettingsManager::themeChanged, this, &ThemeManager::onThemeChanged);
}

ThemeManager* ThemeManager::getInstance()
{
    static ThemeManager* const instance = new ThemeManager;
    return instance;
}

QColor ThemeManager::paletteColour(Colour aColour, bool aDark)
{
    if (aColour < 0 || aColour >= ColourCount)
        return QColor();
    return aDark ? palette().dark[aColour] : palette().light[aColour];
}

bool ThemeManager::isDark(const QString& aTheme)
{
    // Case-sensitive: "Dark" is not the dark theme.
    return aTheme == QLatin1String("dark");
}

void ThemeManager::onThemeChanged()
{
    const bool dark = isDark(mSettings->theme());
    if (dark == mIsDark)
        return;
    mIsDark = dark;
    emit isDarkThemeChanged();
}
