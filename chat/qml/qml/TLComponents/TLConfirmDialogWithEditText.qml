import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// Asks for one line of text and reports it with the confirmation. The field is emptied whenever
// the dialog closes, so a secret typed into it does not stay for the next opening; `echoMode`
// lets a caller mask what is typed.
Popup {
    id: confirmDialog

    property alias text: informativeText.text
    property alias textFormat: informativeText.textFormat
    property alias cancelBtnText: cancelBtn.mText
    property alias confirmBtnText: confirmBtn.mText
    property string placeHolderText: ""
    property string source: ""
    property alias echoMode: editor.echoMode

    signal accepted(string result)
    signal rejected

    modal: true
    width: 300
    height: popupColumnLayout.implicitHeight + 20

    onClosed: editor.clear()

    T.Overlay.modal: Rectangle {
        color: ThemeManager.overlay
    }

    background: Rectangle {
        color: ThemeManager.alternateBackground
        border.width: 1
        border.color: ThemeManager.border
        radius: 8
    }

    // A column of positioned items: its height follows the wrapped message.
    Column {
        id: popupColumnLayout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10

        Text {
            id: informativeText
            objectName: "message"
            color: ThemeManager.foreground
            wrapMode: Text.WordWrap
            width: parent.width
        }
        Rectangle {
            color: "transparent"
            width: parent.width
            height: 40

            Rectangle {
                id: mainEditorConatiner
                objectName: "editor"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                color: ThemeManager.search
                border.width: 0.4
                border.color: ThemeManager.border
                radius: height * 0.4

                RowLayout {
                    anchors.fill: parent
                    spacing: 0

                    Image {
                        objectName: "icon"
                        source: confirmDialog.source
                        sourceSize.height: mainEditorConatiner.height / 2
                        Layout.leftMargin: 8
                        Layout.alignment: Qt.AlignVCenter
                    }
                    TextField {
                        id: editor
                        objectName: "field"
                        placeholderText: confirmDialog.placeHolderText
                        placeholderTextColor: "#848484"
                        color: ThemeManager.foreground
                        font.pixelSize: 14
                        background: null
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        Layout.alignment: Qt.AlignVCenter
                    }
                }
            }
        }
        RowLayout {
            id: buttonsRowLayout
            width: parent.width
            height: 35

            Item {
                Layout.fillWidth: true
            }
            TLStyle.Button {
                id: cancelBtn
                objectName: "cancel"
                mText: "Cancel"
                mColor: "transparent"
                mTextColor: ThemeManager.accent
                Layout.preferredWidth: 60
                Layout.preferredHeight: 35
                onClicked: confirmDialog.rejected()
            }
            TLStyle.Button {
                id: confirmBtn
                objectName: "confirm"
                mText: "Confirm"
                mColor: "transparent"
                mTextColor: ThemeManager.accent
                Layout.preferredWidth: 60
                Layout.preferredHeight: 35
                onClicked: confirmDialog.accepted(editor.text)
            }
        }
    }
}
