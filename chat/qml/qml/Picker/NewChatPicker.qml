import QtQuick
import QtQuick.Controls
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The modal "New chat" pop-up's frame: its title and its close button. The contact list and the
// group creation are not in it yet.
Popup {
    id: newChatPicker

    signal closePopup

    width: 300
    height: 700
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: newChatPicker.closePopup()

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 600; easing.type: Easing.OutExpo }
    }

    background: Rectangle {
        radius: 8
        color: ThemeManager.alternateBackground
        border.width: 1
        border.color: ThemeManager.border
    }

    Text {
        objectName: "title"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        text: "New chat"
        color: ThemeManager.foreground
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }

    TLStyle.Button {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        width: 25
        height: 25
        iconSource: TLStyle.TLIcons.close
        onClicked: newChatPicker.close()
    }
}
