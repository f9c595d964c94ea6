import QtQuick
import velkora.themeManager 1.0

// A message bubble hanging from the spacer: received ones on the left, 70 pixels in for a group
// chat (room for the avatar, shown or not) and 30 otherwise; sent ones on the right, 50 or 30.
Rectangle {
    required property Item spacer
    property bool received: true
    property bool group: false

    anchors.top: spacer.bottom
    anchors.left: received ? parent.left : undefined
    anchors.right: received ? undefined : parent.right
    anchors.leftMargin: received ? (group ? 70 : 30) : 0
    anchors.rightMargin: received ? 0 : (group ? 50 : 30)
    color: received ? ThemeManager.incomingBubble : ThemeManager.outgoingBubble
}
