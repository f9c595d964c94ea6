import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// One entry of the call log: the other party's avatar and name, the start time, and the kind of
// call with its icon. A left click is reported by callClicked; a right click offers to enter the
// call's conference again while the call log says it is still open to a join.
Item {
    id: callsListItem

    property string mName
    property bool mIsVideo: false
    property bool mIsPersonal: false
    property bool mIsGroupCall: true
    property int mCallCount: 1
    property string mCallDate
    property int mDbid: -1
    property string mAvatarUID: "??"
    property string mCallType: (mIsVideo ? "video" : "voice") + (mIsPersonal ? ".outgoing" : ".incoming")
    property int mStatus: -1
    property string mConfName: ""
    property string mConfTitle: ""
    property int mReqID: -1

    // Set by the list for the row its keys made current: drawn as hovered.
    property bool mCurrent: false
    property bool hovered: false

    // The look of each kind of call: icon, icon size, tint, text and text colour.
    readonly property var callKinds: ({
        "voice.outgoing": { icon: "qrc:/icons/phone.outgoing.svg", size: 16, tint: ThemeManager.foreground,
                            text: "Voice Outgoing", color: "grey" },
        "voice.incoming": { icon: "qrc:/icons/phone.incoming.svg", size: 16, tint: ThemeManager.foreground,
                            text: "Voice Incoming", color: "grey" },
        "video.outgoing": { icon: TLStyle.TLIcons.videoOutgoing, size: 20, tint: ThemeManager.foreground,
                            text: "Video Outgoing", color: "grey" },
        "video.incoming": { icon: TLStyle.TLIcons.videoIncoming, size: 20, tint: ThemeManager.foreground,
                            text: "Video Incoming", color: "grey" },
        "missed": { icon: "qrc:/icons/phone.incoming.svg", size: 16, tint: "#FF6F61",
                    text: "Missed", color: "#FF6F61" }
    })
    readonly property var kind: callKinds[mCallType]

    signal callClicked

    implicitWidth: parent ? parent.width : 0
    implicitHeight: 60
    visible: kind !== undefined

    // The row's reaction to a click of either button at (aX, aY) of the row.
    function click(aButton, aX, aY) {
        if (aButton === Qt.RightButton) {
            if (ModelManager.callStillValid(mReqID))
                callMenu.popup(callsListItem, aX, aY)
        } else {
            callClicked()
        }
    }

    // The menu at the row's centre, as a right click there opens it (the Menu key).
    function openMenu() {
        click(Qt.RightButton, width / 2, height / 2)
    }

    function enterAgain() {
        StateManagerKeld.enterInConference(mConfName, mConfTitle, mIsPersonal ? 2 : 1, "", mIsPersonal, mIsVideo,
                                           true)
    }

    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        radius: 8
        color: callsListItem.hovered || callsListItem.mCurrent ? ThemeManager.buttonHover : "transparent"

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            spacing: 10

            TLComponents.TLAvatar {
                objectName: "avatar"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                avatarText: callsListItem.mAvatarUID
                dbid: callsListItem.mIsGroupCall ? 0 : callsListItem.mDbid
                isGroup: callsListItem.mIsGroupCall
                status: callsListItem.mStatus
                removeStatus: false
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 5

                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        objectName: "name"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        text: callsListItem.mName
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: 14
                        color: ThemeManager.foreground
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "date"
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        text: callsListItem.mCallDate
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: "grey"
                        horizontalAlignment: Text.AlignRight
                    }
                }
                RowLayout {
                    spacing: 5

                    TLStyle.TLIcon {
                        objectName: "callIcon"
                        Layout.preferredWidth: callsListItem.kind ? callsListItem.kind.size : 16
                        Layout.preferredHeight: callsListItem.kind ? callsListItem.kind.size : 16
                        size: callsListItem.kind ? callsListItem.kind.size : 16
                        source: callsListItem.kind ? callsListItem.kind.icon : ""
                        color: callsListItem.kind ? callsListItem.kind.tint : "transparent"
                    }
                    Text {
                        objectName: "callText"
                        text: !callsListItem.kind ? ""
                              : callsListItem.kind.text + (callsListItem.mCallCount > 1
                                                           ? " (" + callsListItem.mCallCount + ")" : "")
                        font.pixelSize: 14
                        color: callsListItem.kind ? callsListItem.kind.color : "grey"
                    }
                }
            }
        }
    }

    MouseArea {
        objectName: "rowArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onEntered: callsListItem.hovered = true
        onExited: callsListItem.hovered = false
        onClicked: mouse => callsListItem.click(mouse.button, mouse.x, mouse.y)
    }

    TLStyle.TLMenu {
        id: callMenu
        objectName: "callMenu"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        TLStyle.TLMenuItem {
            objectName: "enterInConferenceEntry"
            text: "Enter in conference"
            height: 30
            onClicked: callsListItem.enterAgain()
        }
    }
}
