import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// Asks the user to confirm an action. It only reports the choice; the view that opened it closes
// it. A press outside or Escape closes it without a signal.
Popup {
    id: confirmDialog
    // Keyboard users reach its buttons once it is open.
    focus: true

    property alias text: informativeText.text
    property alias textFormat: informativeText.textFormat
    property alias cancelBtnText: cancelBtn.mText
    property alias confirmBtnText: confirmBtn.mText

    signal accepted
    signal rejected

    modal: true
    width: 300
    height: popupColumnLayout.implicitHeight + 20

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
                onClicked: confirmDialog.accepted()
            }
        }
    }
}
