// The theme's palette against a table written from the design, its switch driven through the
// settings over a real store, and a QML binding that follows it.
#include "plugin/ThemeManager.h"
#include "plugin/SettingsManager.h"
#include "plugin_test_support.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Entry
{
    const char* property;
    const char* dark;
    int darkAlpha;
    const char* light;
    int lightAlpha;
};

// The base colours, as the design names them.
const Entry baseColours[] = {
    {"background", "#0A1625", 255, "#EDF3F8", 255},
    {"alternateBackground", "#1A2630", 255, "#FDFDFD", 255},
    {"windowBackground", "#333335", 255, "#DCDCDC", 255},
    {"leftViewRectBackground", "#1A2630", 255, "#FDFDFD", 255},
    {"search", "#272F37", 255, "#EDF3F8", 255},
    {"msgSearch", "#1E1E1E", 255, "#DDDBDA", 255},
    {"msgSelectionBg", "#FFFFFF", 51, "#3B89C4", 51},
    {"outgoingBubble", "#436C87", 255, "#D9FDD3", 255},
    {"incomingBubble", "#272F37", 255, "#CFF1FC", 255},
    {"bubbleInternalOverlay", "#000000", 51, "#000000", 51},
    {"foreground", "#D1D2D4", 255, "#1E1E1E", 255},
    {"secondaryForeground", "#AAAAAA", 255, "#555555", 255},
    {"unfocusedForeground", "#4C4C4C", 255, "#B3B3B3", 255},
    {"onAccentForeground", "#FFFFFF", 255, "#FFFFFF", 255},
    {"primary", "#1E1E1E", 255, "#1E1E1E", 255},
    {"accent", "#1FA9E0", 255, "#4280AA", 255},
    {"secondaryAccent", "#1C99CA", 255, "#3B7399", 255},
    {"tertiaryAccent", "#1888B4", 255, "#356688", 255},
    {"button", "#243642", 255, "#ECF3F9", 255},
    {"buttonHover", "#2D4352", 255, "#DEE7ED", 255},
    {"buttonPressed", "#365163", 255, "#CFDAE2", 255},
    {"buttonSelected", "#3E3E3F", 255, "#DEDEDE", 255},
    {"buttonTabHover", "#2D4352", 255, "#C9DAE8", 255},
    {"doneBtn", "#00755C", 255, "#4DC1A9", 255},
    {"error", "#CC0000", 255, "#FF3333", 255},
    {"disabled", "#888888", 255, "#D2D2D2", 255},
    {"border", "#444444", 255, "#DFDFDF", 255},
    {"overlay", "#000000", 128, "#FFFFFF", 128},
    {"avatarCentralColor", "#1A2630", 255, "#FDFDFD", 255},
    {"groupAvatarGradient0", "#969696", 255, "#646464", 255},
    {"groupAvatarGradient1", "#C8C8C8", 255, "#969696", 255},
    {"chatViewTopBarBg", "#1A2630", 255, "#FDFDFD", 255},
    {"chatViewBottomBarBg", "#1A2630", 255, "#FDFDFD", 255},
};

QColor colour(const char* aName, int aAlpha)
{
    QColor c(QString::fromLatin1(aName));
    c.setAlpha(aAlpha);
    return c;
}

// The four reply colours, derived here from the bubbles of the table.
QColor derived(const char* aProperty, bool aDark)
{
    const QColor incoming = aDark ? QColor(0x27, 0x2F, 0x37) : QColor(0xCF, 0xF1, 0xFC);
    const QColor outgoing = aDark ? QColor(0x43, 0x6C, 0x87) : QColor(0xD9, 0xFD, 0xD3);
    const int lighter = aDark ? 130 : 150;
    const std::string name = aProperty;
    if (name == "incomingReplyBorder")
        return incoming.lighter(lighter);
    if (name == "outgoingReplyBorder")
        return outgoing.lighter(lighter);
    if (name == "incomingReplyBackground")
        return incoming.darker(130);
    return outgoing.darker(130);
}

QColor read(const QObject& aObject, const char* aProperty)
{
    return aObject.property(aProperty).value<QColor>();
}

class ThemeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { plugintest::clearStore(); }
    void TearDown() override { plugintest::clearStore(); }
};

TEST_F(ThemeManagerTest, EveryColourInBothThemes)
{
    SettingsManager settings;
    ThemeManager theme(&settings);
    ASSERT_TRUE(theme.isDarkTheme()) << "a store without a theme gives the dark palette";

    int colourProperties = 0;
    for (int i = 0; i < theme.metaObject()->propertyCount(); ++i)
        colourProperties += theme.metaObject()->property(i).metaType() == QMetaType::fromType<QColor>();
    EXPECT_EQ(colourProperties, 37);

    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        settings.setTheme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_EQ(theme.isDarkTheme(), dark);
        for (const Entry& e : baseColours) {
            const QColor expected = dark ? colour(e.dark, e.darkAlpha) : colour(e.light, e.lightAlpha);
            EXPECT_EQ(read(theme, e.property), expected)
                << e.property << " " << read(theme, e.property).name(QColor::HexArgb).toStdString();
        }
        for (const char* property : {"incomingReplyBorder", "outgoingReplyBorder", "incomingReplyBackground",
                                     "outgoingReplyBackground"}) {
            EXPECT_EQ(read(theme, property), derived(property, dark)) << property;
            EXPECT_EQ(read(theme, property).alpha(), 255) << property;
        }
        EXPECT_EQ(theme.buttonSelected().alpha(), 255);
    }
}

TEST_F(ThemeManagerTest, SwitchFollowsTheThemeSetting)
{
    SettingsManager settings;
    ThemeManager theme(&settings);
    QSignalSpy switched(&theme, &ThemeManager::isDarkThemeChanged);

    settings.setTheme(QStringLiteral("light"));
    EXPECT_EQ(switched.size(), 1);
    EXPECT_FALSE(theme.isDarkTheme());
    EXPECT_EQ(theme.background(), QColor(0xED, 0xF3, 0xF8));
    settings.setTheme(QStringLiteral("light"));
    EXPECT_EQ(switched.size(), 1);
    // Any other text than "dark" is light: no switch from light.
    settings.setTheme(QStringLiteral("Dark"));
    EXPECT_EQ(switched.size(), 1);
    EXPECT_FALSE(theme.isDarkTheme());
    settings.setTheme(QStringLiteral("dark"));
    EXPECT_EQ(switched.size(), 2);
    EXPECT_TRUE(theme.isDarkTheme());
}

TEST_F(ThemeManagerTest, CapitalDarkInTheStoreGivesLight)
{
    QSettings().setValue(QStringLiteral("Preferences/theme"), QStringLiteral("Dark"));
    SettingsManager settings;
    ThemeManager theme(&settings);
    EXPECT_FALSE(theme.isDarkTheme());
    EXPECT_EQ(theme.foreground(), QColor(0x1E, 0x1E, 0x1E));
}

TEST_F(ThemeManagerTest, FlagsAreConstant)
{
    SettingsManager settings;
    ThemeManager theme(&settings);
    const std::pair<const char*, bool> flags[] = {
        {"hasLightTheme", true},
        {"hasGradientBackground", false},
        {"showLogoWhenNoOpenChat", false},
        {"chatHasBackgroundPattern", true},
        {"notificationsHaveSystemColor", true},
        {"loginShowsTagline", false},
        {"loginShowsAppName", false},
        {"loginShowsMinorLogos", false},
    };
    for (bool dark : {true, false}) {
        settings.setTheme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        for (const auto& [name, value] : flags) {
            const QMetaProperty property =
                theme.metaObject()->property(theme.metaObject()->indexOfProperty(name));
            ASSERT_TRUE(property.isValid()) << name;
            EXPECT_TRUE(property.isConstant()) << name;
            EXPECT_EQ(property.read(&theme).toBool(), value) << name;
        }
    }
    EXPECT_STREQ(theme.metaObject()->classInfo(theme.metaObject()->indexOfClassInfo("QML.Singleton")).value(),
                 "true");
}

TEST_F(ThemeManagerTest, QmlBindingFollowsTheSwitch)
{
    SettingsManager::getInstance()->setTheme(QStringLiteral("dark"));
    ThemeManager* theme = ThemeManager::getInstance();
    ASSERT_TRUE(theme->isDarkTheme());
    EXPECT_EQ(theme, ThemeManager::getInstance());

    qmlRegisterSingletonInstance("velkora.themeManager", 1, 0, "ThemeManager", theme);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport velkora.themeManager 1.0\n"
                      "QtObject { property color bubble: ThemeManager.incomingBubble;"
                      " property bool dark: ThemeManager.isDarkTheme }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("bubble").value<QColor>(), QColor(0x27, 0x2F, 0x37));

    SettingsManager::getInstance()->setTheme(QStringLiteral("light"));
    EXPECT_EQ(object->property("bubble").value<QColor>(), QColor(0xCF, 0xF1, 0xFC));
    EXPECT_FALSE(object->property("dark").toBool());
    SettingsManager::getInstance()->setTheme(QStringLiteral("dark"));
    EXPECT_EQ(object->property("bubble").value<QColor>(), QColor(0x27, 0x2F, 0x37));
}

} // namespace
