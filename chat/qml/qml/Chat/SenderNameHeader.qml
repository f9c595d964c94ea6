import QtQuick
import QtQuick.Layouts
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The sender's name at the top of a received bubble in a group chat; a click opens the chat with
// the sender. The name comes from a peer: plain text.
Rectangle {
    id: usernameTextContainer

    property bool shown: false
    property int src: -1
    property string username: ""
    // Off for a message that takes no clicks (a deleted one).
    property bool clickEnabled: true
    property int custom_margin: 8

    visible: shown
    color: "transparent"
    implicitWidth: usernameText.implicitWidth
    implicitHeight: usernameText.implicitHeight
    Layout.topMargin: custom_margin / 2
    Layout.leftMargin: custom_margin
    Layout.rightMargin: custom_margin
    Layout.preferredWidth: usernameText.implicitWidth
    Layout.preferredHeight: usernameText.implicitHeight

    MouseArea {
        id: mouse
        objectName: "mouse"
        anchors.fill: parent
        hoverEnabled: true
        enabled: usernameTextContainer.clickEnabled
        onEntered: cursorShape = Qt.PointingHandCursor
        onExited: cursorShape = Qt.ArrowCursor
        onCanceled: cursorShape = Qt.ArrowCursor
        onClicked: {
            if (usernameTextContainer.clickEnabled)
                StateManagerKeld.openChat(usernameTextContainer.src)
        }
    }
    Text {
        id: usernameText
        objectName: "usernameText"
        anchors.fill: parent
        text: usernameTextContainer.username
        textFormat: Text.PlainText
        font.pixelSize: SettingsManager.textSize
        font.bold: true
        font.underline: mouse.containsMouse
        wrapMode: Text.WordWrap
        color: TLStyle.TLUtility.usernameColorForSrc(usernameTextContainer.src, ThemeManager.isDarkTheme)
    }
}
