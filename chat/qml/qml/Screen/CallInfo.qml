import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.clipboardHelper 1.0
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// The details of the open call of the call log: who took part, the kind of call, its start,
// its length and its conference name (a click copies it), with buttons that call the call's
// contact back. It follows ModelManager.openCall; closing it, or its going, forgets the open
// call.
ColumnLayout {
    id: callInfo
    objectName: "callInfo"

    property int distanceAnimation: 15
    property var call: ModelManager.openCall
    property var contact: call ? call.contact : null
    property var listOfContacts: call ? call.contacts : []
    property string callType: (call && call.isVideoEnabled ? "video" : "voice")
                              + (call && call.isPersonal ? " outgoing" : " incoming")

    readonly property var callIcons: ({
        "voice outgoing": "qrc:/icons/phone.outgoing.svg",
        "voice incoming": "qrc:/icons/phone.incoming.svg",
        "video outgoing": TLStyle.TLIcons.videoOutgoing,
        "video incoming": TLStyle.TLIcons.videoIncoming
    })

    function capitalised(aText) {
        return aText.split(" ").map(word => word.charAt(0).toUpperCase() + word.slice(1)).join(" ")
    }

    function copyConferenceName() {
        // The notice tells of a copy that happened only.
        if (!clipboard.copyText(confNameText.text))
            return
        copyNotice.visible = true
        copyNoticeTimer.restart()
    }

    implicitWidth: 640
    implicitHeight: 480
    spacing: 0

    Component.onCompleted: {
        slideAnimation.stop()
        fadeAnimation.stop()
        slideAnimation.start()
        fadeAnimation.start()
    }
    Component.onDestruction: StateManagerKeld.closeCallInfo(false)

    QtObject {
        id: pProps
        objectName: "pProps"

        readonly property int myStatus: StateManagerKeld.status
        readonly property bool inConf: ZevUtility.isStatusInConference(myStatus)
        readonly property bool confSupervisor: StateManagerKeld.confSupervisor
        readonly property bool statusCallable: ZevUtility.statusAllowsCalls(myStatus)
        readonly property bool callsEnabled: callInfo.contact !== null && callInfo.contact.status === 1
                                             && (statusCallable || (inConf && confSupervisor))
    }

    ClipboardHelper {
        id: clipboard
    }

    Rectangle {
        id: main
        objectName: "main"
        Layout.fillWidth: true
        Layout.fillHeight: true
        color: "transparent"
        opacity: 0

        NumberAnimation {
            id: slideAnimation
            target: content
            property: "y"
            from: content.restY + callInfo.distanceAnimation
            to: content.restY
            duration: 400
            easing.type: Easing.OutExpo
        }
        NumberAnimation {
            id: fadeAnimation
            target: main
            property: "opacity"
            from: 0
            to: 1
            duration: 600
            easing.type: Easing.OutExpo
        }

        ColumnLayout {
            id: content
            objectName: "content"

            readonly property real restY: 0

            width: parent.width - 30
            x: 15
            height: parent.height
            spacing: 5

            RowLayout {
                objectName: "titleRow"
                Layout.fillWidth: true
                Layout.topMargin: 15
                Layout.alignment: Qt.AlignTop

                Text {
                    objectName: "title"
                    text: "Call info"
                    font.bold: true
                    font.pixelSize: 18
                    color: ThemeManager.foreground
                }
                Item {
                    Layout.fillWidth: true
                }
                TLStyle.Button {
                    id: closeButton
                    objectName: "closeButton"
                    toolTip: qsTr("Close")
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 30
                    Layout.alignment: Qt.AlignRight
                    iconSource: TLStyle.TLIcons.close
                    mRadius: 5
                    mColor: pressed ? ThemeManager.buttonPressed
                          : hovered ? ThemeManager.buttonHover
                          : ThemeManager.alternateBackground
                    onClicked: StateManagerKeld.closeCallInfo(true)
                }
            }

            RowLayout {
                objectName: "partyRow"
                Layout.fillWidth: true
                Layout.topMargin: 5

                TLComponents.TLAvatar {
                    objectName: "avatar"
                    visible: !(callInfo.call && callInfo.call.isGroupCall)
                    Layout.preferredWidth: 50
                    Layout.preferredHeight: 50
                    dbid: callInfo.contact ? callInfo.contact.DBID : 1
                    avatarText: callInfo.contact ? callInfo.contact.avatarUID : ""
                    status: callInfo.contact ? callInfo.contact.status : -1
                    isGroup: false
                }
                Item {
                    id: avatarStack
                    objectName: "avatarStack"
                    visible: callInfo.call !== null && callInfo.call.isGroupCall
                    Layout.preferredWidth: 50 + 8 * callInfo.listOfContacts.length
                    Layout.preferredHeight: 50

                    Repeater {
                        objectName: "stackedAvatars"
                        model: avatarStack.visible ? callInfo.listOfContacts : []

                        TLComponents.TLAvatar {
                            required property var modelData
                            required property int index

                            objectName: "stackedAvatar" + index
                            x: (callInfo.listOfContacts.length - index - 1) * 8
                            y: 0
                            width: 50
                            height: 50
                            dbid: modelData ? modelData.DBID : 0
                            avatarText: modelData ? modelData.avatarUID : ""
                            status: modelData ? modelData.status : -1
                            isGroup: false
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.alignment: Qt.AlignLeft
                    spacing: 0

                    Text {
                        objectName: "name"
                        Layout.fillWidth: true
                        text: callInfo.contact ? callInfo.contact.displayName : ""
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: 14
                        color: ThemeManager.foreground
                        wrapMode: Text.WordWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "subtitle"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBottom
                        text: !callInfo.call ? ""
                              : callInfo.call.isGroupCall ? callInfo.call.partecipants
                              : callInfo.contact ? callInfo.contact.statusString : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: ThemeManager.foreground
                        elide: Text.ElideRight
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                TLStyle.Button {
                    objectName: "videoCallButton"
                    toolTip: qsTr("Video call")
                    Layout.preferredWidth: 35
                    Layout.preferredHeight: 35
                    iconSource: TLStyle.TLIcons.video
                    enabled: pProps.callsEnabled
                    onClicked: StateManagerKeld.callContactWithDBID(callInfo.contact.DBID, true)
                }
                TLStyle.Button {
                    objectName: "audioCallButton"
                    toolTip: qsTr("Call")
                    Layout.preferredWidth: 35
                    Layout.preferredHeight: 35
                    Layout.leftMargin: 10
                    Layout.alignment: Qt.AlignRight
                    iconSource: TLStyle.TLIcons.phone
                    enabled: pProps.callsEnabled
                    onClicked: StateManagerKeld.callContactWithDBID(callInfo.contact.DBID, false)
                }
            }

            RowLayout {
                objectName: "typeRow"
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.topMargin: 5

                TLStyle.TLIcon {
                    objectName: "typeIcon"
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    source: callInfo.callIcons[callInfo.callType]
                    color: ThemeManager.foreground
                }
                Text {
                    objectName: "typeText"
                    Layout.leftMargin: 8
                    Layout.alignment: Qt.AlignVCenter
                    text: callInfo.capitalised(callInfo.callType)
                    font.pixelSize: 14
                    color: ThemeManager.foreground
                }
                Item {
                    Layout.fillWidth: true
                }
            }

            DetailRow {
                objectName: "dateRow"
                Layout.topMargin: 10
                label: "Date"
                value: callInfo.call ? callInfo.call.dateStart : ""
            }
            DetailRow {
                objectName: "durationRow"
                label: "Duration"
                value: callInfo.call ? callInfo.call.duration : ""
            }
            RowLayout {
                objectName: "confRow"
                Layout.fillWidth: true
                Layout.maximumWidth: 300
                Layout.leftMargin: 10

                Text {
                    text: "Conf name  "
                    font.bold: true
                    color: ThemeManager.foreground
                }
                Item {
                    objectName: "confNameArea"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 10
                    Layout.preferredHeight: Math.max(10, confNameText.implicitHeight)

                    Text {
                        id: confNameText
                        objectName: "confName"
                        anchors.fill: parent
                        text: callInfo.call ? callInfo.call.confName : ""
                        textFormat: Text.PlainText
                        color: ThemeManager.foreground
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideLeft
                    }
                    Label {
                        id: copyNotice
                        objectName: "copyNotice"
                        anchors.centerIn: parent
                        visible: false
                        text: "Copied to clipboard!"
                        color: ThemeManager.foreground
                        padding: 3
                        background: Rectangle {
                            color: ThemeManager.background
                            radius: 3
                        }
                    }
                    Timer {
                        id: copyNoticeTimer
                        objectName: "copyNoticeTimer"
                        interval: 2000
                        repeat: false
                        onTriggered: copyNotice.visible = false
                    }
                    MouseArea {
                        objectName: "confNameMouseArea"
                        anchors.fill: parent
                        onClicked: callInfo.copyConferenceName()
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }

    component DetailRow: RowLayout {
        property alias label: labelText.text
        property alias value: valueText.text

        Layout.fillWidth: true
        Layout.maximumWidth: 300
        Layout.leftMargin: 10

        Text {
            id: labelText
            font.bold: true
            color: ThemeManager.foreground
        }
        Text {
            id: valueText
            objectName: "value"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            color: ThemeManager.foreground
        }
    }
}
