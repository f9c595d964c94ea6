import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import velkora.application 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// "Verify your access": asks for the account's previous password, which the local data are still
// protected with, or offers to erase them. A page of the sign-in stack, which connects retry,
// erase and back.
FocusScope {
    id: oldPasswordScreen

    // The previous password was refused: "Wrong password!" shows and the field has its border.
    property bool error: false
    // Each change moves the keyboard focus into the field.
    property bool open: false

    signal retry(string oldPassword)
    signal back
    signal erase

    function focusField() {
        passwordField.input.forceActiveFocus()
    }

    function submitByReturn() {
        retry(passwordField.text.trim())
        passwordField.text = ""
    }

    focus: true
    Keys.onReturnPressed: event => {
        event.accepted = true
        submitByReturn()
    }

    onOpenChanged: focusField()
    onVisibleChanged: focusField()
    Component.onCompleted: focusField()
    Component.onDestruction: passwordField.text = ""

    Connections {
        target: ModelManager
        function onRequireOldPassword() {
            oldPasswordScreen.error = true
            oldPasswordScreen.focusField()
        }
    }

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: ThemeManager.background
    }

    Text {
        objectName: "title"
        text: "Verify your access"
        font.pixelSize: 16
        font.bold: true
        color: ThemeManager.foreground
        anchors.top: parent.top
        anchors.topMargin: 34
        anchors.horizontalCenter: parent.horizontalCenter
    }

    TLStyle.Button {
        id: backButton
        objectName: "backButton"
        toolTip: qsTr("Back")
        width: 40
        height: 40
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.topMargin: 20
        anchors.leftMargin: 20
        iconSource: TLStyle.TLIcons.back
        // The field first: the stack removes this page on back.
        onClicked: {
            passwordField.text = ""
            oldPasswordScreen.back()
        }
    }

    ColumnLayout {
        id: column
        objectName: "column"
        anchors.centerIn: parent
        width: Math.min(oldPasswordScreen.width / 2, 500)
        spacing: 0

        Text {
            objectName: "explanation"
            text: "To protect your data, please enter your previous password to confirm your identity and "
                  + "ensure secure access. This step is required to update your data securely"
            color: ThemeManager.foreground
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        TLStyle.TLTextField {
            id: passwordField
            objectName: "oldPasswordField"
            placeholderText: "Previous Password"
            placeholderTextColor: ThemeManager.secondaryForeground
            echoMode: TextInput.Password
            passwordMaskDelay: 200
            error: oldPasswordScreen.error
            Layout.preferredWidth: column.width / 2
            Layout.topMargin: 10
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "errorLine"
            text: "Wrong password!"
            color: ThemeManager.error
            // Keeps its room while hidden, so that nothing below moves.
            opacity: oldPasswordScreen.error ? 1 : 0
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        TLStyle.Button {
            id: loginButton
            objectName: "loginButton"
            mText: "Login"
            mTextColor: "white"
            mColor: ThemeManager.accent
            Layout.preferredWidth: 100
            Layout.preferredHeight: 26
            Layout.topMargin: 4
            Layout.alignment: Qt.AlignHCenter
            onClicked: {
                oldPasswordScreen.error = false
                oldPasswordScreen.retry(passwordField.text.trim())
                passwordField.text = ""
            }
        }
        Item {
            objectName: "separator"
            Layout.preferredWidth: column.width / 1.3
            Layout.preferredHeight: orText.implicitHeight
            Layout.topMargin: 22
            Layout.bottomMargin: 22
            Layout.alignment: Qt.AlignHCenter

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: "gray"
            }
            Rectangle {
                anchors.centerIn: parent
                width: orText.implicitWidth * 4
                height: orText.implicitHeight
                color: ThemeManager.background

                Text {
                    id: orText
                    anchors.centerIn: parent
                    text: "or"
                    color: ThemeManager.foreground
                }
            }
        }
        Text {
            objectName: "eraseExplanation"
            text: "If you forgot your previous password, you can erase all data and restart.\n"
                  + "This action cannot be undone"
            color: ThemeManager.foreground
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        TLStyle.Button {
            id: eraseButton
            objectName: "eraseButton"
            mText: "Erase"
            mTextColor: "white"
            mColor: ThemeManager.accent
            Layout.preferredWidth: 100
            Layout.preferredHeight: 26
            Layout.topMargin: 10
            Layout.alignment: Qt.AlignHCenter
            onClicked: {
                // Placed once, when opened: a later change of the window's size leaves it there.
                erasePopup.x = oldPasswordScreen.width / 2 - erasePopup.width
                erasePopup.y = oldPasswordScreen.height / 2 - erasePopup.height
                erasePopup.open()
            }
        }
    }

    ColumnLayout {
        objectName: "footer"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 15
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 0

        Image {
            source: TLStyle.TLIcons.mainIcon
            sourceSize.height: 30
            fillMode: Image.PreserveAspectFit
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "versionText"
            text: "Version " + TLApp.applicationVersion
            textFormat: Text.PlainText
            color: ThemeManager.foreground
            Layout.alignment: Qt.AlignHCenter
        }
    }

    // No cancel button: Escape or a press outside closes it.
    Popup {
        id: erasePopup
        objectName: "erasePopup"
        width: 240
        height: popupTitle.implicitHeight + popupText.implicitHeight + 100
        modal: true
        // Escape reaches it only while it has the focus.
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        T.Overlay.modal: Rectangle {
            color: "#88666666"
        }
        background: Item {}

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: ThemeManager.background

            Text {
                id: popupTitle
                objectName: "popupTitle"
                text: "Alert dialog"
                font.pixelSize: 14
                font.bold: true
                color: ThemeManager.error
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.topMargin: 10
                anchors.leftMargin: 10
            }
            Text {
                id: popupText
                objectName: "popupText"
                text: "Are you sure you want to erase all data? This will permanently delete your "
                      + "information and restart the application with a blank state. This action "
                      + "cannot be undone"
                color: ThemeManager.foreground
                wrapMode: Text.WordWrap
                width: parent.width - 20
                anchors.top: popupTitle.bottom
                anchors.topMargin: 10
                anchors.horizontalCenter: parent.horizontalCenter
            }
            TLStyle.Button {
                objectName: "popupEraseButton"
                mText: "Erase"
                mTextColor: "white"
                mColor: ThemeManager.accent
                width: 50
                height: 24
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                // Closed first: the stack removes this page on erase.
                onClicked: {
                    erasePopup.close()
                    oldPasswordScreen.erase()
                }
            }
        }
    }
}
