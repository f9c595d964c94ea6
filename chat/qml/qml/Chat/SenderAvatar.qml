import QtQuick
import "../TLComponents" as TLComponents

// The sender's avatar beside a received bubble in a group chat, 25 pixels from the row's left.
// Only the first row of a sender's run shows one: the picture itself is made only while shown.
Item {
    id: holder

    // What the avatar hangs from: the spacer's bottom, or the top of a bubble without one.
    property Item spacer: null
    property Item bubble: null
    property bool shown: false
    property int src: -1
    property string initial_avatar: ""
    // The avatar's own terms, as its picture takes them.
    readonly property int dbid: src
    readonly property string avatarText: initial_avatar
    readonly property bool isGroup: false
    readonly property bool removeStatus: true
    readonly property color avatarColor: face.item ? face.item.avatarColor : "#5E3F85"
    readonly property color avatarColorLight: face.item ? face.item.avatarColorLight : "#5E3F85"

    anchors.top: bubble ? bubble.top : spacer.bottom
    x: 25
    width: 32
    height: 32
    visible: shown

    Loader {
        id: face
        anchors.fill: parent
        active: holder.shown
        sourceComponent: Component {
            TLComponents.TLAvatar {
                dbid: holder.src
                avatarText: holder.initial_avatar
                isGroup: false
                removeStatus: true
            }
        }
    }
}
