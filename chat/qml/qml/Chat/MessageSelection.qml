import QtQuick
import velkora.themeManager 1.0

// The selection background of a message row: the click area's place, a pixel in at the top and
// the bottom, below the bubble.
Rectangle {
    // The date header above the row, when the row has one made.
    property Item header: null
    property bool selected: false

    anchors.top: header ? header.bottom : parent.top
    anchors.bottom: parent.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.topMargin: 1
    anchors.bottomMargin: 1
    color: selected ? ThemeManager.msgSelectionBg : "transparent"
}
