import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.application 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../Chat" as Chat
import "../TLStyle" as TLStyle

// The "Appearance" page: the theme, the interface scale (applied by a restart) and the text size
// of conversations, over a sample conversation that shows the choices at once. The settings are
// read when the page is made; only the user's changes afterwards are written.
ColumnLayout {
    id: appearanceSettingsView
    spacing: 0

    // The factor as the row and the pop-up show it: no decimals for whole numbers.
    function percentText(aValue) {
        return Number(aValue).toString() + "%"
    }

    Text {
        objectName: "title"
        Layout.topMargin: 15
        Layout.leftMargin: 15
        text: qsTr("Appearance")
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

                SettingsItemBase {
                    id: previewCard
                    objectName: "previewCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: sentSample.height + receivedSample.height + 30
                    mTopRadius: 10
                    mBottomRadius: 10
                    mContentItem: Item {
                        anchors.fill: parent

                        Chat.ChatMessagePersonal {
                            id: sentSample
                            objectName: "sentSample"
                            y: 15
                            text: "Good morning! 👋"
                        }
                        Chat.ChatMessageExternal {
                            id: receivedSample
                            objectName: "receivedSample"
                            anchors.top: sentSample.bottom
                            text: "Do you know what time it is?"
                            reply: true
                            src: 2
                            reply_user: "Emma"
                            reply_text: "Good morning! 👋"
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    Text {
                        objectName: "generalHeading"
                        Layout.leftMargin: 5
                        Layout.bottomMargin: 5
                        text: qsTr("General")
                        font.capitalization: Font.AllUppercase
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: ThemeManager.secondaryForeground
                    }
                    SettingsItemSwitch {
                        id: darkModeRow
                        objectName: "darkModeRow"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 35
                        mTopRadius: 10
                        mTitle: qsTr("Dark mode")
                        visible: ThemeManager.hasLightTheme
                        Component.onCompleted: mChecked = SettingsManager.theme === "dark"
                        onCheckedChanged: aChecked => SettingsManager.theme = aChecked ? "dark" : "light"
                    }
                    SettingsItemClickable {
                        id: scalingSettings
                        objectName: "scalingRow"
                        property real currVal: TLApp.settings.scaleFactor
                        Layout.fillWidth: true
                        Layout.preferredHeight: 35
                        mBottomRadius: 10
                        mTitle: qsTr("Scaling")
                        mValue: appearanceSettingsView.percentText(currVal)
                        onClicked: {
                            scalingSlider.value = currVal
                            scalingPopup.open()
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    Text {
                        objectName: "textSizeHeading"
                        Layout.leftMargin: 5
                        Layout.bottomMargin: 5
                        text: qsTr("Text size")
                        font.capitalization: Font.AllUppercase
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: ThemeManager.secondaryForeground
                    }
                    SettingsItemBase {
                        objectName: "textSizeRow"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 35
                        mTopRadius: 10
                        mBottomRadius: 10
                        mHandleMouse: false
                        mContentItem: RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 5
                            anchors.rightMargin: 5
                            spacing: 0

                            Text {
                                objectName: "smallLetter"
                                Layout.leftMargin: 8
                                Layout.alignment: Qt.AlignVCenter
                                text: "A"
                                font.pixelSize: 10
                                color: ThemeManager.foreground
                            }
                            TLStyle.TLSlider {
                                id: textSizeSlider
                                objectName: "textSizeSlider"
                                // Changes are written only once the stored size is in.
                                property bool valueLoaded: false
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignVCenter
                                from: 10
                                to: 18
                                stepSize: 1
                                Component.onCompleted: {
                                    value = SettingsManager.textSize
                                    valueLoaded = true
                                }
                                onValueChanged: {
                                    if (valueLoaded)
                                        SettingsManager.textSize = Math.round(value)
                                }
                            }
                            Text {
                                objectName: "largeLetter"
                                Layout.rightMargin: 8
                                Layout.alignment: Qt.AlignVCenter
                                text: "A"
                                font.pixelSize: 18
                                color: ThemeManager.foreground
                            }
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

    Popup {
        id: scalingPopup
        objectName: "scalingPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 300
        height: 200
        modal: true
        // Escape closes a pop-up only while it holds the focus.
        focus: true
        padding: 10

        background: Rectangle {
            color: ThemeManager.alternateBackground
            radius: 8
            border.width: 0
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 12

            Text {
                objectName: "scalingTitle"
                text: qsTr("UI Scaling Factor")
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: ThemeManager.foreground
            }
            Text {
                objectName: "scalingHint"
                Layout.fillWidth: true
                text: qsTr("Clicking the 'Confirm' button will restart the application to apply your changes.")
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                color: ThemeManager.secondaryForeground
            }
            RowLayout {
                Layout.fillWidth: true

                TLStyle.TLSlider {
                    id: scalingSlider
                    objectName: "scalingSlider"
                    Layout.fillWidth: true
                    from: 100
                    to: 200
                    stepSize: 25
                }
                Text {
                    objectName: "scalingValue"
                    Layout.preferredWidth: 50
                    Layout.alignment: Qt.AlignVCenter
                    horizontalAlignment: Text.AlignRight
                    text: appearanceSettingsView.percentText(scalingSlider.value)
                    color: ThemeManager.foreground
                }
            }
            Item {
                Layout.fillHeight: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight

                TLStyle.Button {
                    objectName: "scalingCancel"
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 35
                    mText: qsTr("Cancel")
                    mTextColor: ThemeManager.accent
                    onClicked: scalingPopup.close()
                }
                TLStyle.Button {
                    objectName: "scalingConfirm"
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 35
                    mText: qsTr("Confirm")
                    mTextColor: ThemeManager.accent
                    // Written first: the restart reads it.
                    onClicked: {
                        TLApp.settings.scaleFactor = scalingSlider.value
                        StateManagerKeld.restartApp()
                    }
                }
            }
        }
    }
}
