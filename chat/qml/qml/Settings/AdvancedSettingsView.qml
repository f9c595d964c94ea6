import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// The "Advanced" page: starting with the user's session, the connection method, and the reset of
// every setting followed by a restart. The settings are read once, when the page is made; the
// rows report only what changes afterwards, so opening the page writes nothing.
ColumnLayout {
    id: advancedSettingsView
    spacing: 0

    ListModel {
        id: connectionMethods
        ListElement {
            key: "Native"
            value: "Native"
        }
        ListElement {
            key: "Web"
            value: "Web"
        }
    }

    Text {
        objectName: "title"
        Layout.topMargin: 15
        Layout.leftMargin: 15
        text: qsTr("Advanced")
        color: ThemeManager.foreground
        font.weight: Font.DemiBold
        font.pixelSize: 15
    }

    Item {
        Layout.topMargin: 10
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.fillWidth: true
        Layout.fillHeight: true

        ScrollView {
            id: scrollView
            objectName: "scrollView"
            anchors.fill: parent
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scrollView.availableWidth
                spacing: 20

                SettingsItemSwitch {
                    id: autoStartRow
                    objectName: "autoStartRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mTopRadius: 10
                    mBottomRadius: 10
                    mTitle: qsTr("Auto start at boot")
                    Component.onCompleted: mChecked = SettingsManager.autoStartup
                    onCheckedChanged: aChecked => SettingsManager.autoStartup = aChecked
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    Text {
                        objectName: "communicationTitle"
                        Layout.fillWidth: true
                        Layout.leftMargin: 5
                        Layout.bottomMargin: 5
                        text: qsTr("Communication")
                        font.capitalization: Font.AllUppercase
                        color: ThemeManager.secondaryForeground
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    SettingsItemCombo {
                        id: connectionMethodRow
                        objectName: "connectionMethodRow"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 35
                        mTopRadius: 10
                        mBottomRadius: 10
                        mTitle: qsTr("Connection method")
                        mModel: connectionMethods
                        mTextRole: "value"
                        Component.onCompleted: {
                            // Every position is compared; keys are unique, so at most one matches.
                            for (let i = 0; i < connectionMethods.count; ++i) {
                                if (connectionMethods.get(i).key === SettingsManager.commMode)
                                    mCurrentIndex = i
                            }
                        }
                        onCurrentIndexChanged: aIndex => {
                            if (aIndex >= 0 && aIndex < connectionMethods.count)
                                SettingsManager.commMode = connectionMethods.get(aIndex).key
                        }
                    }
                }
            }
        }
    }

    Item {
        objectName: "filler"
        Layout.fillWidth: true
        Layout.fillHeight: true
    }

    TLStyle.Button {
        id: resetButton
        objectName: "resetButton"
        Layout.preferredHeight: 30
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 15
        Layout.bottomMargin: 15
        mText: qsTr("Reset Settings")
        mTextColor: "white"
        mColor: ThemeManager.error
        onClicked: resetDialog.open()
    }

    TLComponents.TLConfirmDialog {
        id: resetDialog
        objectName: "resetDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 320
        height: 150
        // Escape closes a pop-up only while it holds the focus.
        focus: true
        text: qsTr("Are you sure you want to reset all application settings?") + "\n\n"
              + qsTr("This action cannot be undone. App will restart and you will need to login again.")
        onAccepted: {
            SettingsManager.clearSettings()
            StateManagerKeld.restartApp()
            close()
        }
        onRejected: close()
    }
}
