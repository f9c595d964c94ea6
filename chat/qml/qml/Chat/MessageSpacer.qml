import QtQuick

// The gap between the date header and the bubble: padding - 1 high, so the row keeps one pixel
// of its padding below the bubble.
Rectangle {
    // The date header above the row, when the row has one made.
    property Item header: null
    property int padding: 6

    anchors.top: header ? header.bottom : parent.top
    width: parent ? parent.width : 0
    height: padding - 1
    opacity: 0
}
