import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.themeManager 1.0

// An entry of a TLMenu: an optional icon, the text, and a chevron for a sub-menu. Its look
// follows its own hover state, kept by the mouse area of its background.
MenuItem {
    id: control

    property string mIconPath: ""

    // Only the chevron marks a sub-menu.
    arrow: Rectangle {
        color: "transparent"
    }

    background: Rectangle {
        id: backgroundRect
        objectName: "background"
        property bool hovered: false
        radius: 5
        color: control.enabled && hovered ? ThemeManager.accent : ThemeManager.alternateBackground

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onEntered: backgroundRect.hovered = true
            onExited: backgroundRect.hovered = false
            onClicked: control.clicked()
        }
    }

    contentItem: RowLayout {
        Image {
            objectName: "icon"
            visible: control.mIconPath !== "" || control.subMenu !== null
            source: control.subMenu !== null ? (control.text === "Mute" ? TLIcons.no_notify : TLIcons.notify)
                                             : control.mIconPath
            sourceSize.height: control.height * 0.53
            opacity: control.enabled ? 1 : 0.5
            Layout.leftMargin: 8
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
        }
        Text {
            objectName: "label"
            text: control.text
            font.weight: Font.Medium
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            color: !control.enabled ? ThemeManager.disabled
                                    : backgroundRect.hovered ? ThemeManager.onAccentForeground : ThemeManager.foreground
            Layout.fillWidth: true
            Layout.leftMargin: control.mIconPath !== "" ? 8 : 0
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
        }
        Image {
            objectName: "chevron"
            visible: control.subMenu !== null
            source: TLIcons.chevronRight
            sourceSize.height: control.height * 0.3
            Layout.rightMargin: 6
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        }
    }
}
