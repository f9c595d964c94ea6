import QtQuick
import "../TLComponents" as TLComponents

// The sender's avatar beside a received bubble in a group chat, 25 pixels from the row's left.
TLComponents.TLAvatar {
    required property Item spacer
    property bool shown: false
    property int src: -1
    property string initial_avatar: ""

    anchors.top: spacer.bottom
    x: 25
    width: 32
    height: 32
    visible: shown
    dbid: src
    avatarText: initial_avatar
    isGroup: false
    removeStatus: true
}
