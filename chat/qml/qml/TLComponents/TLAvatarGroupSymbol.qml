import QtQuick
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// A group avatar's symbol in the middle of its disc, tinted in the group's lighter colour.
TLStyle.TLIcon {
    required property TLAvatar avatar

    objectName: "groupSymbol"
    visible: avatar.isGroup
    anchors.centerIn: avatar
    width: avatar.width * 0.6
    height: avatar.width * 0.6
    source: "qrc:/icons/person.3.svg"
    size: avatar.width * 0.6
    color: ThemeManager.groupAvatarGradient1
}
