import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle

// With an empty avatar palette a sender's name takes the theme's foreground colour.
TestCase {
    name: "TLUtilityEmptyPalette"

    function test_foregroundWithoutPalette() {
        compare(ZevUtility.colorsSize(), 0)
        SettingsManager.theme = "dark"
        compare(TLStyle.TLUtility.usernameColorForSrc(5, true), ThemeManager.foreground)
        compare(Qt.color(TLStyle.TLUtility.usernameColorForSrc(-5, true)).toString(), "#d1d2d4")
        SettingsManager.theme = "light"
        compare(Qt.color(TLStyle.TLUtility.usernameColorForSrc(5, false)).toString(), "#1e1e1e")
        SettingsManager.theme = "dark"
    }
}
