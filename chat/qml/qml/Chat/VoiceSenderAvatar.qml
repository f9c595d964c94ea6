import QtQuick
import "../TLComponents" as TLComponents

// The sender's avatar beside a received voice message in a group, made the first time the row
// shows its sender. It keeps its own identifier: its gradient starts at the row's color_avatar
// whoever sends. The picture is made only while shown.
Item {
    id: avatarItem

    // The voice-message row (its group, show_group_info, color_avatar and initial_avatar) and
    // its bubble, whose top the avatar shares.
    required property Item row
    required property Item bubble

    readonly property bool shown: row.group && row.show_group_info
    // The picture's own terms, as it takes them.
    readonly property int dbid: face.item ? face.item.dbid : 1
    readonly property color avatarColor: row.color_avatar
    readonly property string avatarText: row.initial_avatar
    readonly property bool isGroup: false
    readonly property bool removeStatus: true

    objectName: "avatar"
    anchors.top: bubble.top
    x: 25
    width: 32
    height: 32
    visible: shown

    Loader {
        id: face
        anchors.fill: parent
        active: avatarItem.shown
        sourceComponent: Component {
            TLComponents.TLAvatar {
                avatarText: avatarItem.row.initial_avatar
                avatarColor: avatarItem.row.color_avatar
                isGroup: false
                removeStatus: true
            }
        }
    }
}
