import QtQuick

// The gap between the date header and the bubble: padding - 1 high, so the row keeps one pixel
// of its padding below the bubble.
Rectangle {
    required property Item header
    property int padding: 6

    anchors.top: header.bottom
    width: parent ? parent.width : 0
    height: padding - 1
    opacity: 0
}
