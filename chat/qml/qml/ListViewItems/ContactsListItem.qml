import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// One contact or group: avatar, name and presence line, and at the right either the information
// button (shown while the row is hovered) or a round check box. In click mode a click is
// reported by contactClicked; in check mode it toggles the box, and each toggle of the user's is
// reported by checkedStateChanged. The list owns the selection: mChecked is only ever read here.
// A right click on a preferred contact opens the row's menu instead.
Item {
    id: contactsListItem

    property string mName: ""
    property int mDbid: 0
    property int mStatus: 0
    property string mStatusString: "Offline"
    property string mAvatarColor: "#a6b9d3"
    property string mAvatarUID: "??"
    property bool mSelected: false
    property bool mGroupChat: false
    property bool mPreferred: false
    property bool mHasCheckbox: false
    property bool mChecked: false
    property bool mEnabled: true
    // False only while a new mChecked is copied into the box.
    property bool handlerEnabled: true

    // Set by the list for the row its keys made current: drawn as hovered.
    property bool mCurrent: false

    signal checkedStateChanged(bool aChecked, int aDBID)
    signal contactClicked

    width: parent ? parent.width : 100
    height: 60

    onMCheckedChanged: {
        handlerEnabled = false
        checkBox.checked = mChecked
        handlerEnabled = true
    }

    // The row's reaction to a click of either button at (aX, aY) of the row.
    function click(aButton, aX, aY) {
        if (!mEnabled)
            return
        if (aButton === Qt.RightButton && mPreferred) {
            background.tmpSelected = true
            contactMenu.popup(contactsListItem, aX, aY)
            return
        }
        if (mHasCheckbox)
            checkBox.toggle()
        else
            contactClicked()
    }

    // The pointer moving between the row and the information button leaves one before it enters
    // the other: the hover is settled once both have seen the move.
    function settleHover() {
        if (mEnabled && !infoButton.hovered && !rowArea.containsMouse)
            background.hovered = false
    }

    // The menu opened at the row's centre, as a right click there opens it (the Menu key).
    function openMenu() {
        click(Qt.RightButton, width / 2, height / 2)
    }

    Rectangle {
        id: background
        objectName: "background"

        property bool hovered: false
        property bool pressed: false
        property bool tmpSelected: false

        anchors.fill: parent
        anchors.bottomMargin: 1
        anchors.leftMargin: 6
        color: pressed ? ThemeManager.buttonPressed
             : contactsListItem.mSelected || tmpSelected ? ThemeManager.background
             : hovered || contactsListItem.mCurrent ? ThemeManager.buttonHover
             : "transparent"

        // Under the content: the check box and the information button take their own clicks.
        MouseArea {
            id: rowArea
            objectName: "rowArea"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onEntered: {
                if (contactsListItem.mEnabled)
                    background.hovered = true
            }
            onExited: Qt.callLater(contactsListItem.settleHover)
            onPressed: background.pressed = true
            onReleased: background.pressed = false
            onCanceled: background.pressed = false
            onClicked: mouse => contactsListItem.click(mouse.button, mouse.x + background.x,
                                                       mouse.y + background.y)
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
                dbid: contactsListItem.mDbid
                avatarText: contactsListItem.mAvatarUID
                isGroup: contactsListItem.mGroupChat
                status: contactsListItem.mStatus
            }

            ColumnLayout {
                objectName: "textColumn"
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 2

                Item {
                    Layout.fillHeight: true
                }
                Text {
                    objectName: "name"
                    Layout.fillWidth: true
                    text: contactsListItem.mName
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
                    visible: !contactsListItem.mGroupChat
                    text: contactsListItem.mStatusString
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
                visible: contactsListItem.mHasCheckbox
                enabled: contactsListItem.mEnabled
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
                    checked = contactsListItem.mChecked
                    completed = true
                }
                onCheckedChanged: {
                    if (completed && contactsListItem.handlerEnabled)
                        contactsListItem.checkedStateChanged(checked, contactsListItem.mDbid)
                }
            }

            TLStyle.Button {
                id: infoButton
                objectName: "infoButton"
                toolTip: qsTr("Contact information")
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                visible: !contactsListItem.mHasCheckbox && background.hovered
                iconSource: TLStyle.TLIcons.info
                onHoveredChanged: {
                    if (hovered)
                        background.hovered = true
                    else
                        Qt.callLater(contactsListItem.settleHover)
                }
                onClicked: console.log("info button clicked")

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }

    TLStyle.TLMenu {
        id: contactMenu
        objectName: "contactMenu"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToHide: background.tmpSelected = false

        TLStyle.TLMenuItem {
            objectName: "removeContactEntry"
            text: "Remove contact"
            height: 30
            onClicked: StateManagerKeld.removeContact(contactsListItem.mDbid)
        }
    }
}
