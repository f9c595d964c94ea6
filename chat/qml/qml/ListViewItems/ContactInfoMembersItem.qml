import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// One person of a group's members list or of the new-chat picker: avatar, name, presence line,
// the administrator mark and an optional round check box. A right click of a group administrator
// on another member opens the member's administrator menu; any other click toggles the box in
// check mode or is reported by contactClicked. The row is a Tab stop, and the Menu key acts as a
// right click at its centre.
Item {
    id: membersItem

    property string mName: ""
    property int mDBID: -1
    property int mGroupDBID: -1
    property int mStatus: 0
    property string mGroupName: ""
    property string mStatusString: "Offline"
    property string mAvatarUID: "??"
    property bool mSelected: false
    property bool mIsAdmin: false
    property bool mPersonal: false
    property bool mHasCheckbox: false
    property bool mChecked: false
    property bool mEnabled: true
    // False only while a new mChecked is copied into the box.
    property bool handlerEnabled: true

    signal checkedStateChanged(bool aChecked, int aDBID)
    signal contactClicked

    width: parent ? parent.width : 100
    height: 60
    activeFocusOnTab: true

    onMCheckedChanged: {
        handlerEnabled = false
        checkBox.checked = mChecked
        handlerEnabled = true
    }

    // The row's reaction to a click of either button at (aX, aY) of the row.
    function click(aButton, aX, aY) {
        if (!mEnabled)
            return
        const showAdminActions = mGroupDBID !== -1 && ModelManager.ownerIsGroupAdmin(mGroupDBID)
        const me = StateManagerKeld.currentUser
        const notMe = !me || mDBID !== me.DBID
        if (aButton === Qt.RightButton && showAdminActions && notMe) {
            background.tmpSelected = true
            adminMenu.popup(membersItem, aX, aY)
            return
        }
        if (mHasCheckbox)
            checkBox.toggle()
        else
            contactClicked()
    }

    Keys.onMenuPressed: click(Qt.RightButton, width / 2, height / 2)

    Rectangle {
        id: background
        objectName: "background"

        property bool hovered: false
        property bool pressed: false
        property bool tmpSelected: false

        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: 1
        color: pressed ? ThemeManager.buttonPressed
             : membersItem.mSelected || tmpSelected ? ThemeManager.background
             : hovered || membersItem.activeFocus ? ThemeManager.buttonHover
             : "transparent"

        // Under the content: the check box takes its own clicks.
        MouseArea {
            objectName: "rowArea"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onEntered: {
                if (membersItem.mEnabled)
                    background.hovered = true
            }
            onExited: {
                if (membersItem.mEnabled)
                    background.hovered = false
            }
            onPressed: background.pressed = true
            onReleased: background.pressed = false
            onCanceled: background.pressed = false
            onClicked: mouse => membersItem.click(mouse.button, mouse.x + background.x, mouse.y + background.y)
        }

        RowLayout {
            anchors.fill: parent
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            anchors.leftMargin: 10
            anchors.rightMargin: 16
            spacing: 10

            TLComponents.TLAvatar {
                objectName: "avatar"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.alignment: Qt.AlignVCenter
                dbid: membersItem.mDBID
                avatarText: membersItem.mAvatarUID
                isGroup: false
                status: membersItem.mStatus
                removeStatus: membersItem.mStatus < 0
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 2

                Item {
                    Layout.fillHeight: true
                }
                Text {
                    objectName: "name"
                    Layout.fillWidth: true
                    text: membersItem.mName
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 16
                    color: ThemeManager.foreground
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "presence"
                    Layout.fillWidth: true
                    visible: membersItem.mStatus >= 0 || membersItem.mPersonal
                    text: membersItem.mPersonal ? "You" : membersItem.mStatusString
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: "grey"
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Item {
                    Layout.fillHeight: true
                }
            }

            Item {
                Layout.fillWidth: true
            }

            CheckBox {
                id: checkBox
                objectName: "checkBox"

                property bool completed: false

                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                visible: membersItem.mHasCheckbox
                enabled: membersItem.mEnabled
                padding: 2

                indicator: Rectangle {
                    objectName: "indicator"
                    x: checkBox.leftPadding
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    radius: 12
                    color: checkBox.checked ? ThemeManager.accent : ThemeManager.alternateBackground

                    Image {
                        objectName: "checkmark"
                        x: 7
                        y: 7
                        visible: checkBox.checked
                        source: visible ? "qrc:/icons/checkmark.svg" : ""
                        sourceSize.height: 10
                    }
                }

                Component.onCompleted: {
                    checked = membersItem.mChecked
                    completed = true
                }
                onCheckedChanged: {
                    if (completed && membersItem.handlerEnabled)
                        membersItem.checkedStateChanged(checked, membersItem.mDBID)
                }
            }

            Text {
                objectName: "adminMark"
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                text: membersItem.mIsAdmin ? "Admin" : ""
                color: "#FF8F8F"
                opacity: membersItem.mIsAdmin ? 1 : 0
            }
        }
    }

    TLStyle.TLMenu {
        id: adminMenu
        objectName: "adminMenu"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToHide: background.tmpSelected = false

        TLStyle.TLMenuItem {
            objectName: "removeMember"
            text: "Remove from group"
            height: 30
            onClicked: StateManagerKeld.removeMemberFromGroup(membersItem.mDBID, membersItem.mGroupDBID,
                                                              membersItem.mGroupName)
        }
        TLStyle.TLMenuItem {
            objectName: "removeAsAdmin"
            text: membersItem.mIsAdmin ? "Remove as administrator" : "Make administrator"
            height: 30
            onClicked: StateManagerKeld.makeGroupAdmin(membersItem.mDBID, membersItem.mGroupDBID,
                                                       membersItem.mGroupName, !membersItem.mIsAdmin)
        }
    }
}
