import QtQuick
import QtQuick.Layouts

// A dismissible information banner that grows with its message.
Rectangle {
    id: root

    property alias text: messageText.text
    property alias textColor: messageText.color
    property alias textFormat: messageText.textFormat
    property color bannerColor: "#f0f7ff"
    property color borderColor: "#d0e3ff"

    width: 300
    height: mainLayout.height + 20
    radius: 10
    color: bannerColor
    border.width: 1
    border.color: borderColor

    RowLayout {
        id: mainLayout
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 10
        // The taller of the icon and the wrapped message (a layout asks no height for a width).
        height: Math.max(icon.implicitHeight, messageText.implicitHeight)
        spacing: 12

        Text {
            id: icon
            objectName: "icon"
            text: "\u2139\uFE0F"
            font.pixelSize: 16
        }
        Text {
            id: messageText
            objectName: "message"
            text: "Your message goes here. This banner will auto-size!"
            color: "#2c3e50"
            font.pixelSize: 13
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.fillHeight: true
        }
    }
}
