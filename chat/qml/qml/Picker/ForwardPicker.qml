import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The forward pop-up: the chats to send the given messages to, ticked in a list; its send button
// forwards them and closes it. Escape is left to the conversation view.
Popup {
    id: forwardPicker

    // The tags of the messages to forward.
    property var messages: []
    readonly property var chats: ModelManager.forwardContactChats

    signal closePopup

    function forward() {
        if (!chats || chats.selectedCount === 0)
            return
        StateManagerKeld.forwardMessages(messages, chats.selectedContactDBIDs())
        close()
    }

    width: 300
    height: 700
    modal: true
    padding: 10
    closePolicy: Popup.CloseOnPressOutside

    onAboutToShow: {
        if (chats)
            chats.clearSelection()
    }
    onVisibleChanged: {
        if (visible)
            return
        if (chats)
            chats.clearSelection()
        messages = []
        closePopup()
    }

    background: Rectangle {
        radius: 10
        color: ThemeManager.alternateBackground
        border.width: 1
        border.color: ThemeManager.border
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: qsTr("Forward")
            color: ThemeManager.foreground
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "messageCount"
            Layout.fillWidth: true
            text: forwardPicker.messages.length + qsTr(" messages")
            color: ThemeManager.secondaryForeground
        }
        Text {
            objectName: "chosenChats"
            Layout.fillWidth: true
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: forwardPicker.chats && forwardPicker.chats.selectedCount > 0 ? forwardPicker.chats.selectedContactsStr
                                                                               : qsTr("No contacts selected yet")
            color: ThemeManager.foreground
        }
        ListView {
            id: chatsView
            objectName: "chatsView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: forwardPicker.chats
            delegate: CheckBox {
                required property int index
                required property string displayName
                objectName: "chatEntry"
                width: ListView.view.width
                text: displayName
                focusPolicy: Qt.NoFocus
                onToggled: forwardPicker.chats.selectItemAtRow(index, checked)
                // A name is the peer's own text: shown as it is, never as markup, in the theme's
                // colour (the style's own label draws rich text in the palette's).
                contentItem: Text {
                    objectName: "chatEntryName"
                    leftPadding: parent.indicator.width + parent.spacing
                    text: parent.text
                    textFormat: Text.PlainText
                    color: ThemeManager.foreground
                    font: parent.font
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        TLStyle.Button {
            objectName: "sendButton"
            Layout.alignment: Qt.AlignRight
            Layout.preferredWidth: 100
            Layout.preferredHeight: 35
            mText: qsTr("Forward")
            visible: forwardPicker.chats && forwardPicker.chats.selectedCount > 0
            focusPolicy: Qt.NoFocus
            onClicked: forwardPicker.forward()
        }
    }
}
