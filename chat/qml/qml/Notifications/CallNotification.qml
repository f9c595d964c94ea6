import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import velkora.callManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../TLStyle" as TLStyle

// An incoming audio or video call with accept and decline, or (mOutgoing) the user's own call
// with hang-up only. The card itself ignores clicks; the managers remove it when the call is
// answered, refused, timed out or stopped.
BaseNotification {
    id: callNotification

    property bool mOutgoing: false

    mNoAvatar: mOutgoing
    mCenteredAvatar: true

    mContentItem: RowLayout {
        width: parent ? parent.width : 0
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Text {
                id: titleText
                objectName: "titleText"
                Layout.fillWidth: true
                Layout.rightMargin: 5
                textFormat: Text.PlainText
                text: callNotification.mTitleText
                font.bold: true
                color: StateManagerKeld.systemForegroundColor
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
            }
            Text {
                id: bodyText
                objectName: "bodyText"
                Layout.fillWidth: true
                Layout.rightMargin: 5
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                elide: Text.ElideRight
                text: callNotification.mBodyText
                color: StateManagerKeld.systemForegroundColor
            }
        }

        ColumnLayout {
            id: buttonsColumn
            objectName: "buttonsColumn"
            Layout.fillWidth: true
            spacing: 8

            Button {
                id: acceptBtn
                objectName: "acceptBtn"
                Layout.preferredWidth: 90
                Layout.preferredHeight: 26
                Layout.alignment: Qt.AlignRight
                visible: !callNotification.mOutgoing
                background: Rectangle {
                    radius: 5
                    color: acceptBtn.hovered ? "#2dc244" : (acceptBtn.pressed ? "#5be070" : "#32D84C")
                }
                contentItem: TLStyle.TLIcon {
                    source: "qrc:/icons/phone.fill.svg"
                    color: "white"
                }
                onClicked: CallManager.acceptIncomingCall()
            }
            Button {
                id: declineBtn
                objectName: "declineBtn"
                Layout.preferredWidth: 90
                Layout.preferredHeight: 26
                Layout.alignment: Qt.AlignRight
                background: Rectangle {
                    radius: 5
                    color: declineBtn.hovered ? "#e63d35" : (declineBtn.down ? "#ff6962" : "#FF443B")
                }
                contentItem: TLStyle.TLIcon {
                    source: "qrc:/icons/phone.down.fill.svg"
                    color: "white"
                }
                onClicked: {
                    if (callNotification.mOutgoing)
                        StateManagerKeld.callingHangUp()
                    else
                        CallManager.refuseIncomingCall()
                }
            }
            Item {
                id: buttonsBottomSpacer
                objectName: "buttonsBottomSpacer"
                Layout.preferredWidth: 5
                Layout.fillHeight: true
                visible: callNotification.mOutgoing
            }
        }
    }
}
