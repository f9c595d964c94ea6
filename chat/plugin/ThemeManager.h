#pragma once
// The colours of the chat module's views: one dark or light switch, taken from the theme setting,
// and a fixed palette of two values per colour. Every colour notifies with the switch, so a
// binding on any of them follows a change of theme. Besides the colours, a few constant flags say
// which optional decorations this build shows.
//
// Threading: main thread only; getInstance is safe from any thread.
#include <QColor>
#include <QObject>

class SettingsManager;

class ThemeManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("QML.Singleton", "true")
    Q_PROPERTY(bool isDarkTheme READ isDarkTheme NOTIFY isDarkThemeChanged)
    Q_PROPERTY(bool hasLightTheme READ hasLightTheme CONSTANT)
    Q_PROPERTY(bool hasGradientBackground READ hasGradientBackground CONSTANT)
    Q_PROPERTY(QColor background READ background NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor alternateBackground READ alternateBackground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor leftViewRectBackground READ leftViewRectBackground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor search READ search NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor msgSearch READ msgSearch NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor msgSelectionBg READ msgSelectionBg NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor outgoingBubble READ outgoingBubble NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor incomingBubble READ incomingBubble NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor bubbleInternalOverlay READ bubbleInternalOverlay NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor incomingReplyBorder READ incomingReplyBorder NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor outgoingReplyBorder READ outgoingReplyBorder NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor incomingReplyBackground READ incomingReplyBackground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor outgoingReplyBackground READ outgoingReplyBackground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor secondaryForeground READ secondaryForeground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor unfocusedForeground READ unfocusedForeground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor onAccentForeground READ onAccentForeground NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor secondaryAccent READ secondaryAccent NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor tertiaryAccent READ tertiaryAccent NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor button READ button NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor buttonHover READ buttonHover NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor buttonPressed READ buttonPressed NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor buttonSelected READ buttonSelected NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor buttonTabHover READ buttonTabHover NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor doneBtn READ doneBtn NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor disabled READ disabled NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor border READ border NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor overlay READ overlay NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor avatarCentralColor READ avatarCentralColor NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor groupAvatarGradient0 READ groupAvatarGradient0 NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor groupAvatarGradient1 READ groupAvatarGradient1 NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor chatViewTopBarBg READ chatViewTopBarBg NOTIFY isDarkThemeChanged)
    Q_PROPERTY(QColor chatViewBottomBarBg READ chatViewBottomBarBg NOTIFY isDarkThemeChanged)
    Q_PROPERTY(bool showLogoWhenNoOpenChat READ showLogoWhenNoOpenChat CONSTANT)
    Q_PROPERTY(bool chatHasBackgroundPattern READ chatHasBackgroundPattern CONSTANT)
    Q_PROPERTY(bool notificationsHaveSystemColor READ notificationsHaveSystemColor CONSTANT)
    Q_PROPERTY(bool loginShowsTagline READ loginShowsTagline CONSTANT)
    Q_PROPERTY(bool loginShowsAppName READ loginShowsAppName CONSTANT)
    Q_PROPERTY(bool loginShowsMinorLogos READ loginShowsMinorLogos CONSTANT)

public:
    // The palette's entries, in the order of the properties.
    enum Colour
    {
        Background,
        AlternateBackground,
        WindowBackground,
        LeftViewRectBackground,
        Search,
        MsgSearch,
        MsgSelectionBg,
        OutgoingBubble,
        IncomingBubble,
        BubbleInternalOverlay,
        IncomingReplyBorder,
        OutgoingReplyBorder,
        IncomingReplyBackground,
        OutgoingReplyBackground,
        Foreground,
        SecondaryForeground,
        UnfocusedForeground,
        OnAccentForeground,
        Primary,
        Accent,
        SecondaryAccent,
        TertiaryAccent,
        Button,
        ButtonHover,
        ButtonPressed,
        ButtonSelected,
        ButtonTabHover,
        DoneBtn,
        Error,
        Disabled,
        Border,
        Overlay,
        AvatarCentralColor,
        GroupAvatarGradient0,
        GroupAvatarGradient1,
        ChatViewTopBarBg,
        ChatViewBottomBarBg,
        ColourCount
    };

    // Follows the settings singleton.
    explicit ThemeManager(QObject* parent = nullptr);
    // Follows the given settings (tests give one over a store of their own).
    explicit ThemeManager(SettingsManager* aSettings, QObject* parent = nullptr);
    static ThemeManager* getInstance();

    // The palette's value of one entry in one theme.
    static QColor paletteColour(Colour aColour, bool aDark);

    bool isDarkTheme() const { return mIsDark; }

    bool hasLightTheme() const { return true; }
    bool hasGradientBackground() const { return false; }
    bool showLogoWhenNoOpenChat() const { return false; }
    bool chatHasBackgroundPattern() const { return true; }
    bool notificationsHaveSystemColor() const { return true; }
    bool loginShowsTagline() const { return false; }
    bool loginShowsAppName() const { return false; }
    bool loginShowsMinorLogos() const { return false; }

    QColor background() const { return paletteColour(Background, mIsDark); }
    QColor alternateBackground() const { return paletteColour(AlternateBackground, mIsDark); }
    QColor windowBackground() const { return paletteColour(WindowBackground, mIsDark); }
    QColor leftViewRectBackground() const { return paletteColour(LeftViewRectBackground, mIsDark); }
    QColor search() const { return paletteColour(Search, mIsDark); }
    QColor msgSearch() const { return paletteColour(MsgSearch, mIsDark); }
    QColor msgSelectionBg() const { return paletteColour(MsgSelectionBg, mIsDark); }
    QColor outgoingBubble() const { return paletteColour(OutgoingBubble, mIsDark); }
    QColor incomingBubble() const { return paletteColour(IncomingBubble, mIsDark); }
    QColor bubbleInternalOverlay() const { return paletteColour(BubbleInternalOverlay, mIsDark); }
    QColor incomingReplyBorder() const { return paletteColour(IncomingReplyBorder, mIsDark); }
    QColor outgoingReplyBorder() const { return paletteColour(OutgoingReplyBorder, mIsDark); }
    QColor incomingReplyBackground() const { return paletteColour(IncomingReplyBackground, mIsDark); }
    QColor outgoingReplyBackground() const { return paletteColour(OutgoingReplyBackground, mIsDark); }
    QColor foreground() const { return paletteColour(Foreground, mIsDark); }
    QColor secondaryForeground() const { return paletteColour(SecondaryForeground, mIsDark); }
    QColor unfocusedForeground() const { return paletteColour(UnfocusedForeground, mIsDark); }
    QColor onAccentForeground() const { return paletteColour(OnAccentForeground, mIsDark); }
    QColor primary() const { return paletteColour(Primary, mIsDark); }
    QColor accent() const { return paletteColour(Accent, mIsDark); }
    QColor secondaryAccent() const { return paletteColour(SecondaryAccent, mIsDark); }
    QColor tertiaryAccent() const { return paletteColour(TertiaryAccent, mIsDark); }
    QColor button() const { return paletteColour(Button, mIsDark); }
    QColor buttonHover() const { return paletteColour(ButtonHover, mIsDark); }
    QColor buttonPressed() const { return paletteColour(ButtonPressed, mIsDark); }
    QColor buttonSelected() const { return paletteColour(ButtonSelected, mIsDark); }
    QColor buttonTabHover() const { return paletteColour(ButtonTabHover, mIsDark); }
    QColor doneBtn() const { return paletteColour(DoneBtn, mIsDark); }
    QColor error() const { return paletteColour(Error, mIsDark); }
    QColor disabled() const { return paletteColour(Disabled, mIsDark); }
    QColor border() const { return paletteColour(Border, mIsDark); }
    QColor overlay() const { return paletteColour(Overlay, mIsDark); }
    QColor avatarCentralColor() const { return paletteColour(AvatarCentralColor, mIsDark); }
    QColor groupAvatarGradient0() const { return paletteColour(GroupAvatarGradient0, mIsDark); }
    QColor groupAvatarGradient1() const { return paletteColour(GroupAvatarGradient1, mIsDark); }
    QColor chatViewTopBarBg() const { return paletteColour(ChatViewTopBarBg, mIsDark); }
    QColor chatViewBottomBarBg() const { return paletteColour(ChatViewBottomBarBg, mIsDark); }

signals:
    void isDarkThemeChanged();

private slots:
    void onThemeChanged();

private:
    static bool isDark(const QString& aTheme);

    SettingsManager* mSettings;
    bool mIsDark = true;
};
