import QtQuick
import QtQuick.Controls.Basic
import velkora.themeManager 1.0

ToolTip {
    id: tip

    text: ""
    delay: 800
    timeout: 3000

    contentItem: Text {
        text: tip.text
        font: tip.font
        color: ThemeManager.foreground
    }
    background: Rectangle {
        radius: 5
        color: ThemeManager.background
        border.color: ThemeManager.alternateBackground
    }
}
