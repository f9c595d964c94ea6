import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.application 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The "About" page: the version and the build, and the box for joining or leaving the beta
// programme, shown at once to a beta tester and to anyone else after nine clicks on the version
// row. The click count belongs to this page: a new page counts from zero again.
ColumnLayout {
    id: aboutSettingsView

    property int betaTesterCount: 0
    property bool isBetaTester: StateManagerKeld.isBetaTester()
    property bool betaTesterVisible: isBetaTester
    property color bgColor: ThemeManager.foreground
    property color _color: Qt.rgba(bgColor.r, bgColor.g, bgColor.b, 0.08)

    Text {
        objectName: "title"
        Layout.topMargin: 15
        Layout.leftMargin: 15
        text: qsTr("About")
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
                spacing: 0

                Text {
                    objectName: "detailsHeading"
                    Layout.fillWidth: true
                    Layout.leftMargin: 5
                    Layout.bottomMargin: 5
                    text: qsTr("App details")
                    font.capitalization: Font.AllUppercase
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: ThemeManager.secondaryForeground
                }
                SettingsItemClickable {
                    objectName: "versionRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mTopRadius: 10
                    mTitle: qsTr("Version")
                    mValue: TLApp.applicationVersion
                    onClicked: {
                        aboutSettingsView.betaTesterCount += 1
                        if (aboutSettingsView.betaTesterCount > 8)
                            aboutSettingsView.betaTesterVisible = true
                    }
                }
                SettingsItemClickable {
                    objectName: "buildRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mBottomRadius: 10
                    mTitle: qsTr("Built on")
                    mValue: StateManagerKeld.buildDateTime
                }
                Rectangle {
                    id: betaBox
                    objectName: "betaBox"
                    Layout.topMargin: 20
                    Layout.preferredWidth: 360
                    Layout.preferredHeight: 150
                    Layout.alignment: Qt.AlignLeft
                    radius: 12
                    clip: true
                    color: aboutSettingsView._color
                    visible: aboutSettingsView.betaTesterVisible || aboutSettingsView.betaTesterCount > 8

                    RowLayout {
                        anchors.fill: parent
                        spacing: 0

                        Rectangle {
                            objectName: "betaArtwork"
                            Layout.preferredWidth: 140
                            Layout.preferredHeight: 140
                            Layout.margins: 5
                            color: "transparent"
                            radius: 12
                            clip: true

                            Image {
                                anchors.fill: parent
                                anchors.margins: 6
                                source: TLStyle.TLIcons.beta
                                fillMode: Image.PreserveAspectFit
                                sourceSize.width: 128
                                sourceSize.height: 128
                            }
                            // A thick frame in the background colour rounds the picture's corners.
                            Rectangle {
                                anchors.fill: parent
                                color: "transparent"
                                radius: 14
                                border.width: 8
                                border.color: ThemeManager.alternateBackground
                            }
                        }
                        Item {
                            id: textPanel
                            Layout.fillWidth: true
                            Layout.fillHeight: true

                            ColumnLayout {
                                anchors.fill: parent
                                anchors.margins: 10

                                Text {
                                    objectName: "betaHeading"
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignVCenter
                                    wrapMode: Text.WordWrap
                                    font.bold: true
                                    font.pixelSize: 14
                                    color: ThemeManager.foreground
                                    text: aboutSettingsView.isBetaTester ? qsTr("Leave Beta Program")
                                                                         : qsTr("Join Our Beta Program!")
                                }
                                Text {
                                    objectName: "betaDescription"
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    wrapMode: Text.WordWrap
                                    color: ThemeManager.foreground
                                    text: aboutSettingsView.isBetaTester
                                          ? qsTr("Leaving the beta program means you’ll no longer receive early access to new features. Are you sure you want to leave?")
                                          : qsTr("Join our beta program to get early access to new features and help us improve! Would you like to join?")
                                }
                            }
                            TLStyle.Button {
                                objectName: "betaButton"
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                anchors.margins: 8
                                width: 80
                                height: 35
                                mText: aboutSettingsView.isBetaTester ? qsTr("Leave Beta") : qsTr("Join Beta")
                                mColor: "transparent"
                                mTextColor: ThemeManager.accent
                                onClicked: {
                                    StateManagerKeld.registerForBeta(!aboutSettingsView.isBetaTester)
                                    aboutSettingsView.isBetaTester = StateManagerKeld.isBetaTester()
                                    aboutSettingsView.betaTesterVisible = false
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "betaRibbon"
                        y: 15
                        x: 0
                        width: ribbonLabel.implicitWidth + 20
                        height: ribbonLabel.implicitHeight + 6
                        color: ThemeManager.accent
                        radius: 10
                        rotation: -40

                        Text {
                            id: ribbonLabel
                            anchors.centerIn: parent
                            text: "BETA"
                            font.bold: true
                            font.pixelSize: 15
                            color: ThemeManager.foreground
                        }
                    }
                }
            }
        }
    }
}
