import QtQuick
import velkora.themeManager 1.0

// A message bubble hanging from the spacer: received ones on the left, 70 pixels in for a group
// chat (room for the avatar, shown or not) and 30 otherwise; sent ones on the right, 50 or 30.
// Without a spacer, the bubble keeps the spacer's gap itself: padding - 1 below the date header
// (or the row's top), one item fewer in the row.
Rectangle {
    property Item spacer: null
    // (Without a spacer only.) The date header above the row, when the row has one made.
    property Item header: null
    property int padding: 6
    property bool received: true
    property bool group: false

    // (Its top by its position: one binding in every row rather than two.)
    y: spacer ? spacer.y + spacer.height : (header ? header.y + header.height : 0) + padding - 1
    // (Placed by its x rather than anchored: one binding in every row rather than three, and no
    // anchors.)
    x: received ? (group ? 70 : 30) : (parent ? parent.width : 0) - width - (group ? 50 : 30)
    color: received ? ThemeManager.incomingBubble : ThemeManager.outgoingBubble
}
