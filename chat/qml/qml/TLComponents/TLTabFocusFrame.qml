import QtQuick
import velkora.themeManager 1.0

// The frame of a tab button's focus that came by the keyboard, over the button's content.
Rectangle {
    required property TLTabButton tab

    objectName: "focusFrame"
    anchors.fill: parent
    visible: tab.visualFocus
    color: "transparent"
    radius: 5
    border.width: 1
    border.color: ThemeManager.accent
}
