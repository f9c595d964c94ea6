import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// Entering a conference by its name, with an optional PIN, video on or off and a role. The same
// pop-up serves every opening: what was typed or chosen stays until changed. Five clicks on the
// free background since the opening show or hide the passive role (a hidden setting).
Popup {
    id: enterConference
    objectName: "enterConference"

    // Clicks on the background that toggle the passive role.
    readonly property int passiveToggleClicks: 5

    function enterConf() {
        if (conferenceTxtFld.text === "")
            return
        const role = normalBtn.checked ? 1 : supervisorBtn.checked ? 2 : 3
        // A PIN the switch hides is not sent.
        const pin = pinSwitch.checked ? pinTxtFld.text : ""
        if (StateManagerKeld.enterInConference(conferenceTxtFld.text, "", role, pin, false, videoSwitch.checked))
            close()
    }

    function backgroundClicked() {
        passiveProps.counter = passiveProps.counter % passiveToggleClicks + 1
        if (passiveProps.counter === passiveToggleClicks)
            SettingsManager.passiveRole = !SettingsManager.passiveRole
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 10
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: {
        passiveProps.counter = 0
        conferenceTxtFld.forceActiveFocus()
    }

    QtObject {
        id: passiveProps
        objectName: "passiveProps"

        property int counter: 0
    }

    // A hidden passive role that was chosen gives way to the normal one: the role passed is
    // always one the user can see.
    Connections {
        target: SettingsManager
        function onPassiveRoleChanged() {
            if (!SettingsManager.passiveRole && passiveBtn.checked)
                normalBtn.checked = true
        }
    }

    background: Rectangle {
        objectName: "background"
        color: ThemeManager.background
        radius: 8
        border.width: 0
    }

    contentItem: Item {
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight

        // The whole background, padding included; the controls over it take their own clicks.
        MouseArea {
            objectName: "backgroundArea"
            anchors.fill: parent
            anchors.margins: -enterConference.padding
            onClicked: enterConference.backgroundClicked()
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            spacing: 15

            Text {
                objectName: "title"
                Layout.fillWidth: true
                Layout.bottomMargin: 5
                Layout.leftMargin: 15
                Layout.rightMargin: 15
                text: "Enter in conference"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: ThemeManager.foreground
                horizontalAlignment: Text.AlignHCenter
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 5
                spacing: 5

                Text {
                    text: "Conference"
                    color: ThemeManager.secondaryForeground
                }
                TLComponents.TLTextField {
                    id: conferenceTxtFld
                    objectName: "conferenceTxtFld"
                    Layout.fillWidth: true
                    placeholderText: "Conference name"
                    font.pixelSize: 14
                    // Return only: the keypad's Enter is another key and does not enter.
                    Keys.onReturnPressed: enterConference.enterConf()
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 5
                spacing: 5

                Text {
                    text: "PIN"
                    color: ThemeManager.secondaryForeground
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: -3
                    spacing: 10

                    TLComponents.TLSwitch {
                        id: pinSwitch
                        objectName: "pinSwitch"
                        checked: false
                    }
                    TLComponents.TLTextField {
                        id: pinTxtFld
                        objectName: "pinTxtFld"
                        Layout.fillWidth: true
                        placeholderText: "PIN"
                        font.pixelSize: 14
                        echoMode: TextInput.Password
                        maximumLength: 50
                        enabled: pinSwitch.checked
                        opacity: pinSwitch.checked ? 1 : 0
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 5
                spacing: 5

                Text {
                    text: "Video enabled"
                    color: ThemeManager.secondaryForeground
                }
                TLComponents.TLSwitch {
                    id: videoSwitch
                    objectName: "videoSwitch"
                    checked: true
                }
            }

            GroupBox {
                id: roleGroup
                objectName: "roleGroup"
                Layout.fillWidth: true
                Layout.topMargin: -5
                background: Rectangle {
                    color: "transparent"
                    border.color: "transparent"
                }
                label: Text {
                    x: 5
                    y: 5
                    width: roleGroup.availableWidth
                    text: "Role"
                    color: ThemeManager.secondaryForeground
                    elide: Text.ElideRight
                }

                RowLayout {
                    anchors.fill: parent

                    ButtonGroup {
                        id: roleButtons
                    }
                    TLComponents.TLRadioButton {
                        id: normalBtn
                        objectName: "normalBtn"
                        text: "Normal"
                        checked: true
                        ButtonGroup.group: roleButtons
                    }
                    TLComponents.TLRadioButton {
                        id: supervisorBtn
                        objectName: "supervisorBtn"
                        text: "Supervisor"
                        ButtonGroup.group: roleButtons
                    }
                    TLComponents.TLRadioButton {
                        id: passiveBtn
                        objectName: "passiveBtn"
                        text: "Passive"
                        enabled: SettingsManager.passiveRole
                        opacity: SettingsManager.passiveRole ? 1 : 0
                        ButtonGroup.group: roleButtons
                    }
                }
            }

            TLStyle.Button {
                id: participateBtn
                objectName: "participateBtn"
                Layout.preferredHeight: 30
                Layout.preferredWidth: implicitContentWidth + 30
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: -15
                Layout.bottomMargin: 15
                mText: "Participate"
                mColor: ThemeManager.accent
                mDisabledColor: ThemeManager.disabled
                mTextColor: "white"
                enabled: conferenceTxtFld.text !== ""
                onClicked: enterConference.enterConf()
            }
        }
    }
}
