import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents
import "../ListViewItems" as ListViewItems
import "../Picker" as Picker

// The information pane of one chat partner, a person or a group: avatar, name and presence, the
// audio and video calls, the chat's media folder and, for a group, its members. An administrator
// of the group renames it in place and adds members; the member rows carry the administrator
// actions. Results are never awaited: they come back with the group's next update from the
// server (groupChatMembersChanged), which also puts the group's own name back in the field.
Item {
    id: contactInfo

    required property var contact
    // Called without arguments when the user closes the pane; the creator removes it.
    property var onCloseCallback: null
    property int distanceAnimation: 15

    readonly property int dbid: contact ? contact.DBID : -1
    readonly property int status: contact ? contact.status : 0
    readonly property string avatarUID: contact ? contact.avatarUID : ""
    property string username: contact ? contact.displayName : ""
    readonly property bool isGroup: contact ? contact.isGroup : false
    readonly property int personalDBID: StateManagerKeld.personalDBID

    implicitWidth: 400
    implicitHeight: 600

    QtObject {
        id: pProps

        property bool ownerAdmin: contactInfo.isGroup && ModelManager.ownerIsGroupAdmin(contactInfo.dbid)
        property var membersModel: contactInfo.isGroup ? ModelManager.groupChatMembers(contactInfo.dbid) : null
        readonly property int myStatus: StateManagerKeld.status
        readonly property bool inConf: ZevUtility.isStatusInConference(myStatus)
        readonly property bool confSupervisor: StateManagerKeld.confSupervisor
        readonly property bool calling: StateManagerKeld.calling
        readonly property bool statusCallable: ZevUtility.statusAllowsCalls(myStatus)
        readonly property bool callsEnabled: (contactInfo.status === 1 || contactInfo.isGroup)
                                             && (statusCallable || (inConf && confSupervisor)) && !calling
        property bool callVideoEnabled: false
        // True while an end of editing must not ask for a rename (Escape restores the name).
        property bool skipEditingEnd: false
    }

    function startCall(aVideoEnabled) {
        if (dbid === -1)
            return
        if (isGroup)
            StateManagerKeld.callGroupWithDBID(dbid, aVideoEnabled)
        else
            StateManagerKeld.callContactWithDBID(dbid, aVideoEnabled)
    }

    function callButtonClicked(aVideoEnabled) {
        if (isGroup) {
            pProps.callVideoEnabled = aVideoEnabled
            callConfirmDialog.open()
        } else {
            startCall(aVideoEnabled)
        }
    }

    // The name field shows the pane's name again.
    function restoreName() {
        contactName.text = Qt.binding(() => contactInfo.username)
    }

    function nameEditingFinished() {
        if (contactName.readOnly || pProps.skipEditingEnd)
            return
        if (contactName.text === "")
            restoreName()
        else
            // After the focus change that ended the editing, so that the dialog keeps the focus.
            Qt.callLater(groupRenamingConfirmDialog.open)
    }

    Connections {
        target: ModelManager
        function onGroupChatMembersChanged(aGroupDBID) {
            if (aGroupDBID !== contactInfo.dbid)
                return
            pProps.membersModel = ModelManager.groupChatMembers(contactInfo.dbid)
            pProps.ownerAdmin = ModelManager.ownerIsGroupAdmin(contactInfo.dbid)
            // The server's word on the group: its name replaces one the user confirmed.
            contactInfo.username = Qt.binding(() => contactInfo.contact ? contactInfo.contact.displayName : "")
            if (!contactName.activeFocus && !groupRenamingConfirmDialog.visible)
                contactInfo.restoreName()
        }
    }

    Component.onCompleted: {
        slideIn.stop()
        fadeIn.stop()
        slideIn.start()
        fadeIn.start()
    }

    Rectangle {
        id: content
        objectName: "content"
        width: parent.width
        height: parent.height
        color: "transparent"

        NumberAnimation {
            id: slideIn
            target: content
            property: "y"
            from: contactInfo.distanceAnimation
            to: 0
            duration: 400
            easing.type: Easing.OutExpo
        }
        NumberAnimation {
            id: fadeIn
            target: content
            property: "opacity"
            from: 0
            to: 1
            duration: 600
            easing.type: Easing.OutExpo
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 15
            spacing: 25

            RowLayout {
                id: titleRow
                Layout.fillWidth: true

                Text {
                    objectName: "title"
                    text: contactInfo.isGroup ? "Group info" : "Contact info"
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
                    Accessible.name: qsTr("Close")
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    iconSource: "qrc:/icons/xmark.svg"
                    mRadius: 5
                    mColor: pressed ? ThemeManager.buttonPressed
                          : hovered ? ThemeManager.buttonHover
                          : ThemeManager.alternateBackground
                    onClicked: {
                        if (contactInfo.onCloseCallback)
                            contactInfo.onCloseCallback()
                    }
                }
            }

            RowLayout {
                id: identityRow
                Layout.fillWidth: true

                TLComponents.TLAvatar {
                    objectName: "avatar"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    avatarText: contactInfo.avatarUID
                    dbid: contactInfo.dbid
                    status: contactInfo.status
                    isGroup: contactInfo.isGroup
                }
                ColumnLayout {
                    id: nameColumn
                    Layout.alignment: Qt.AlignLeft
                    spacing: 0

                    TextInput {
                        id: contactName
                        objectName: "contactName"
                        Layout.fillWidth: true
                        text: contactInfo.username
                        readOnly: !(contactInfo.isGroup && pProps.ownerAdmin)
                        selectByMouse: !readOnly
                        font.bold: true
                        font.pixelSize: 14
                        color: ThemeManager.foreground
                        onEditingFinished: contactInfo.nameEditingFinished()
                        Keys.onReturnPressed: contactInfo.forceActiveFocus()
                        Keys.onEnterPressed: contactInfo.forceActiveFocus()
                        Keys.onEscapePressed: {
                            pProps.skipEditingEnd = true
                            contactInfo.restoreName()
                            contactInfo.forceActiveFocus()
                            pProps.skipEditingEnd = false
                        }
                    }
                    Text {
                        objectName: "presence"
                        visible: !contactInfo.isGroup
                        Layout.alignment: Qt.AlignBottom
                        text: ZevUtility.stringForStatus(contactInfo.status)
                        font.pixelSize: 12
                        color: ThemeManager.foreground
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                TLStyle.Button {
                    id: videoButton
                    objectName: "videoButton"
                    Accessible.name: qsTr("Video call")
                    Layout.preferredWidth: 35
                    Layout.preferredHeight: 35
                    iconSource: TLStyle.TLIcons.video
                    enabled: pProps.callsEnabled
                    onClicked: contactInfo.callButtonClicked(true)
                }
                TLStyle.Button {
                    id: audioButton
                    objectName: "audioButton"
                    Accessible.name: qsTr("Audio call")
                    Layout.preferredWidth: 35
                    Layout.preferredHeight: 35
                    Layout.leftMargin: 10
                    iconSource: TLStyle.TLIcons.phone
                    enabled: pProps.callsEnabled
                    onClicked: contactInfo.callButtonClicked(false)
                }
            }

            ColumnLayout {
                objectName: "mediaSection"
                Layout.fillWidth: true

                Text {
                    Layout.fillWidth: true
                    text: "Media"
                    font.bold: true
                    font.pixelSize: 14
                    color: ThemeManager.foreground
                }
                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        objectName: "mediaText"
                        Layout.alignment: Qt.AlignTop
                        text: "Media shared with this contact"
                        color: ThemeManager.foreground
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    TLStyle.Button {
                        objectName: "mediaFolderButton"
                        Layout.preferredWidth: 150
                        Layout.preferredHeight: 30
                        Layout.alignment: Qt.AlignBottom
                        mText: "Media folder"
                        mColor: ThemeManager.accent
                        onClicked: StateManagerKeld.openMediaFolder(contactInfo.dbid)
                    }
                }
            }

            ColumnLayout {
                objectName: "membersSection"
                visible: contactInfo.isGroup
                Layout.fillWidth: true
                Layout.fillHeight: true

                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        Layout.fillWidth: true
                        text: "Members"
                        font.bold: true
                        font.pixelSize: 14
                        color: ThemeManager.foreground
                    }
                    TLStyle.Button {
                        objectName: "addMembersButton"
                        Accessible.name: qsTr("Add members")
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                        iconSource: TLStyle.TLIcons.plus
                        visible: pProps.ownerAdmin
                        enabled: pProps.ownerAdmin
                        onClicked: addGroupMembersPicker.open()
                    }
                }
                TLComponents.TLListView {
                    id: membersList
                    objectName: "membersList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: pProps.membersModel
                    delegate: ListViewItems.ContactInfoMembersItem {
                        objectName: "memberRow_" + model.DBID
                        width: membersList.width
                        mName: model.displayName
                        mStatus: model.status
                        mStatusString: model.statusString
                        mAvatarUID: model.avatarUID
                        mDBID: model.DBID
                        mIsAdmin: model.isGroupAdmin
                        mPersonal: model.DBID === contactInfo.personalDBID
                        mGroupDBID: contactInfo.dbid
                        mGroupName: contactInfo.username
                    }
                }
            }

            Item {
                objectName: "filler"
                visible: !contactInfo.isGroup
                Layout.fillHeight: true
            }
        }
    }

    Picker.AddGroupMembersPicker {
        id: addGroupMembersPicker
        objectName: "addGroupMembersPicker"
        groupDBID: contactInfo.dbid
        groupName: contactInfo.username
        width: Math.min(content.width - 20, 350)
        height: content.height - 20
        x: content.x + content.width / 2 - width / 2 + 10
        y: content.y + content.height / 2 - height / 2 + 10
    }

    TLComponents.TLConfirmDialog {
        id: callConfirmDialog
        objectName: "callConfirmDialog"
        // Escape closes a pop-up only while it holds the focus.
        focus: true
        x: audioButton.x + audioButton.width - width
        y: audioButton.y + audioButton.height
        Overlay.modal: Rectangle {
            color: "transparent"
        }
        text: "Do you really wanna start " + (pProps.callVideoEnabled ? "a <b>video</b>" : "an <b>audio</b>")
              + " call all the available members of the group?"
        onAccepted: {
            contactInfo.startCall(pProps.callVideoEnabled)
            close()
        }
        onRejected: close()
    }

    TLComponents.TLConfirmDialog {
        id: groupRenamingConfirmDialog
        objectName: "groupRenamingConfirmDialog"
        // Escape closes a pop-up only while it holds the focus.
        focus: true
        x: contactName.x
        y: titleRow.y + titleRow.height
        Overlay.modal: Rectangle {
            color: "transparent"
        }
        text: "Renaming the group from <b>" + ZevUtility.escapeHtml(contactInfo.username) + "</b> to <b>"
              + ZevUtility.escapeHtml(contactName.text) + "</b>?"
        onAccepted: {
            const newName = contactName.text
            contactInfo.username = newName
            StateManagerKeld.renameGroup(contactInfo.dbid, newName)
            contactInfo.restoreName()
            close()
        }
        onRejected: {
            contactInfo.restoreName()
            close()
        }
    }
}
