import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.sessionsManager 1.0
import velkora.themeManager 1.0
import "../Settings" as Settings
import "../ListViewItems" as ListViewItems
import "../TLComponents" as TLComponents

// The account's sessions: this device's first, then the other devices', with the requests to end
// one or all of the others. Everything shown follows the sessions manager; the lists change only
// when the server's answers arrive.
Item {
    id: sessionsScreen

    property var personal: SessionsManager.personalReplica

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            objectName: "title"
            Layout.topMargin: 15
            Layout.leftMargin: 15
            text: qsTr("Sessions")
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
                ScrollBar.vertical.policy: ScrollBar.AlwaysOff

                ColumnLayout {
                    width: scrollView.availableWidth
                    spacing: 0

                    Text {
                        objectName: "thisDeviceHeading"
                        Layout.topMargin: 10
                        Layout.leftMargin: 5
                        Layout.bottomMargin: 2
                        text: qsTr("This device:")
                        font.pixelSize: 15
                        color: ThemeManager.foreground
                    }
                    Settings.SettingsItemBase {
                        objectName: "thisDeviceTile"
                        Layout.fillWidth: true
                        Layout.preferredHeight: personalItem.implicitHeight
                        mTopRadius: 10
                        mBottomRadius: 10
                        mContentItem: ListViewItems.SessionItem {
                            id: personalItem
                            objectName: "personalSession"
                            width: parent ? parent.width : 0
                            os: sessionsScreen.personal ? sessionsScreen.personal.osType : ""
                            ip: sessionsScreen.personal ? sessionsScreen.personal.lastIP : ""
                            creation: sessionsScreen.personal ? sessionsScreen.personal.firstLogin : ""
                            lastLogin: sessionsScreen.personal ? sessionsScreen.personal.lastLogin : ""
                            personal: true
                            last: SessionsManager.replicasCount === 0
                            onTerminateAllSessions: confirmDialog.open()
                        }
                    }
                    Text {
                        objectName: "otherSessionsHeading"
                        Layout.topMargin: 20
                        Layout.leftMargin: 5
                        Layout.bottomMargin: 2
                        visible: SessionsManager.replicasCount > 0
                        text: qsTr("Other active sessions:")
                        font.pixelSize: 15
                        color: ThemeManager.foreground
                    }
                    Settings.SettingsItemBase {
                        objectName: "otherSessionsTile"
                        Layout.fillWidth: true
                        Layout.preferredHeight: othersColumn.implicitHeight
                        visible: SessionsManager.replicasCount > 0
                        mTopRadius: 10
                        mBottomRadius: 10
                        mContentItem: Column {
                            id: othersColumn
                            objectName: "otherSessions"
                            width: parent ? parent.width : 0
                            spacing: 5

                            Repeater {
                                id: othersRepeater
                                objectName: "otherSessionsRepeater"
                                model: SessionsManager.replica

                                ListViewItems.SessionItem {
                                    required property var modelData
                                    required property int index
                                    objectName: "otherSession" + index
                                    width: othersColumn.width
                                    os: modelData.osType
                                    ip: modelData.lastIP
                                    creation: modelData.firstLogin
                                    lastLogin: modelData.lastLogin
                                    personal: false
                                    last: index === SessionsManager.replicasCount - 1
                                    // The button hides only for a request on its way; offline
                                    // nothing leaves, and the row keeps offering it.
                                    onDeleteSession: {
                                        if (SessionsManager.deleteSession(modelData.deviceID))
                                            deleteSent = true
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "expireHeading"
                        Layout.topMargin: 20
                        Layout.leftMargin: 5
                        Layout.bottomMargin: 2
                        text: qsTr("Auto-Expire Inactive Sessions:")
                        font.pixelSize: 15
                        color: ThemeManager.foreground
                    }
                    Settings.SettingsItemBase {
                        objectName: "expireTile"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 25
                        Layout.preferredHeight: expireText.implicitHeight + 20
                        mTopRadius: 10
                        mBottomRadius: 10
                        mContentItem: Text {
                            id: expireText
                            objectName: "expireText"
                            anchors.fill: parent
                            anchors.topMargin: 10
                            anchors.bottomMargin: 10
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            textFormat: Text.RichText
                            text: qsTr("Automatically terminate sessions inactive for <b>1 year</b>")
                            wrapMode: Text.WordWrap
                            font.weight: Font.DemiBold
                            font.pixelSize: 14
                            color: ThemeManager.foreground
                        }
                    }
                }
            }
        }
    }

    TLComponents.TLConfirmDialog {
        id: confirmDialog
        objectName: "confirmDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        // Escape closes a pop-up only while it holds the focus.
        focus: true
        textFormat: Text.RichText
        text: qsTr("Are you sure you want to <b>delete all your sessions?</b>")
        onRejected: close()
        onAccepted: {
            close()
            SessionsManager.deleteAllSessions()
        }
    }
}
