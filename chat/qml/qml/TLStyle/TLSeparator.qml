import QtQuick
import velkora.themeManager 1.0

// A thin horizontal rule; `transparent` keeps the room and hides the line.
Item {
    id: separator

    property bool transparent: false

    implicitHeight: 10
    implicitWidth: parent ? parent.width : 0

    Rectangle {
        objectName: "line"
        visible: !separator.transparent
        height: 1.2
        color: ThemeManager.unfocusedForeground
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
    }
}
