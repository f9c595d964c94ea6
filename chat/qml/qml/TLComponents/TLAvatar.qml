import QtQuick
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "../TLStyle" as TLStyle

// The round picture of a contact or a group: a ring in the contact's colours (chosen by its id,
// so a contact always looks the same) around a disc with the initials or the group symbol.
Item {
    id: avatar

    property int dbid: 1
    readonly property int _index: {
        const size = ZevUtility.colorsSize()
        return size > 0 ? Math.abs(dbid % size) : -1
    }
    property var colorDark: _index >= 0 ? ZevUtility.colorsAvatarDark[_index] : undefined
    property var colorLight: _index >= 0 ? ZevUtility.colorsAvatarLight[_index] : undefined
    // The palette's elements are colours already; without one, the first dark colour.
    property color avatarColor: colorDark !== undefined ? colorDark : "#5E3F85"
    property color avatarColorLight: colorLight !== undefined ? colorLight : "#5E3F85"
    property string avatarText: ""
    property int status: -1
    property bool isGroup: true
    property bool removeStatus: false

    implicitWidth: 50
    implicitHeight: 50

    Rectangle {
        anchors.fill: parent
        color: "transparent"

        Rectangle {
            id: ring
            objectName: "ring"
            anchors.fill: parent
            radius: width / 2
            rotation: 230
            opacity: !avatar.isGroup && avatar.status === 0 && !avatar.removeStatus ? 0.15 : 1
            gradient: Gradient {
                GradientStop {
                    position: 0.0
                    color: avatar.isGroup ? ThemeManager.groupAvatarGradient0 : avatar.avatarColor
                }
                GradientStop {
                    position: 1.0
                    color: avatar.isGroup ? ThemeManager.groupAvatarGradient1 : avatar.avatarColorLight
                }
            }
        }
        Rectangle {
            objectName: "disc"
            anchors.fill: parent
            anchors.margins: 2
            radius: width / 2
            rotation: 60
            color: ThemeManager.avatarCentralColor
        }
        Text {
            objectName: "initials"
            visible: !avatar.isGroup
            anchors.centerIn: parent
            text: avatar.avatarText
            color: ThemeManager.foreground
            font.family: "monospace"
            font.bold: true
            font.pixelSize: avatar.width * 0.32
            opacity: avatar.status === 1 || avatar.removeStatus || avatar.isGroup ? 1 : 0.3
        }
        // Made only for a group: a person's avatar in a long list carries no tint effect.
        Loader {
            objectName: "groupSymbol"
            active: avatar.isGroup
            visible: avatar.isGroup
            anchors.centerIn: parent
            width: avatar.width * 0.6
            height: avatar.width * 0.6
            sourceComponent: TLStyle.TLIcon {
                source: "qrc:/icons/person.3.svg"
                size: avatar.width * 0.6
                color: ThemeManager.groupAvatarGradient1
            }
        }
    }
}
