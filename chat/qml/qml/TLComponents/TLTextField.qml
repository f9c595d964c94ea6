import QtQuick
import QtQuick.Controls.Basic
import velkora.themeManager 1.0

// The plain text field of the components (the conference PIN, a group's name).
TextField {
    id: conferenceTxtFld

    color: ThemeManager.foreground
    placeholderTextColor: ThemeManager.secondaryForeground

    background: Rectangle {
        objectName: "background"
        color: "transparent"
        border.width: 0.5
        border.color: ThemeManager.border
        radius: 5
    }
}
