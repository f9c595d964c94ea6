import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents
import "../ListViewItems" as ListViewItems

// The new chat panel of the chats list, three pages over the one shared contact proxy: a contact
// to open, or "New group chat", whose ticked contacts and name (page 2, then page 3) become the
// request for a new group. The proxy's selection is shared with the contacts and calls views, so
// the panel empties it and its selection filter both before it shows and when it hides; Next and
// Create count the user's own ticks on the panel.
Popup {
    id: popup

    signal closePopup

    width: 300
    height: 700
    padding: 0
    modal: true
    focus: true

    background: Rectangle {
        color: "transparent"
    }
    Overlay.modal: Rectangle {
        color: ThemeManager.overlay
    }

    QtObject {
        id: pProps

        property int selectedContactsCount: 0
        property ContactProxyList contactsProxyList: ModelManager.contacts
        // The main window's slide distance, when the panel is inside it.
        readonly property int slideDistance: typeof distanceAnimation !== "undefined" ? distanceAnimation : 15

        function tick(aRow, aChecked) {
            if (!contactsProxyList)
                return
            contactsProxyList.selectItemAtRow(aRow, aChecked)
            selectedContactsCount += aChecked ? 1 : -1
        }
    }

    onAboutToShow: {
        pProps.contactsProxyList = ModelManager.contacts
        // A selection left in the shared proxy by another view is not the user's here.
        if (pProps.contactsProxyList) {
            pProps.contactsProxyList.clearSelection()
            pProps.contactsProxyList.setSelectionFilter(false)
        }
        searchBar_p1.forceActiveFocus()
        listView_p1.positionViewAtBeginning()
    }
    onAboutToHide: {
        swipeView.currentIndex = 0
        searchBar_p1.text = ""
        groupNameTxtField.text = ""
        pProps.selectedContactsCount = 0
        if (pProps.contactsProxyList) {
            pProps.contactsProxyList.clearSelection()
            pProps.contactsProxyList.setSelectionFilter(false)
        }
    }

    contentItem: Item {
        DropShadow {
            objectName: "shadow"
            anchors.fill: mainRect
            source: mainRect
            opacity: mainRect.opacity
            horizontalOffset: 2
            verticalOffset: 2
            radius: 1
            color: ThemeManager.alternateBackground
        }

        Rectangle {
            id: mainRect
            objectName: "mainRect"
            width: parent.width
            height: parent.height
            radius: 10
            border.width: 1
            border.color: ThemeManager.alternateBackground
            color: ThemeManager.background
            clip: true

            Component.onCompleted: {
                entranceSlide.from = y + pProps.slideDistance
                entranceSlide.to = y
                entrance.start()
                if (pProps.contactsProxyList)
                    pProps.contactsProxyList.setFilterFixedString("")
            }

            ParallelAnimation {
                id: entrance
                NumberAnimation {
                    id: entranceSlide
                    target: mainRect
                    property: "y"
                    duration: 300
                    easing.type: Easing.OutExpo
                }
                NumberAnimation {
                    target: mainRect
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 500
                    easing.type: Easing.OutExpo
                }
            }

            SwipeView {
                id: swipeView
                objectName: "swipeView"
                anchors.fill: parent
                currentIndex: 0
                interactive: false

                onCurrentIndexChanged: {
                    const proxy = pProps.contactsProxyList
                    if (proxy)
                        proxy.setFilterFixedString("")
                    if (currentIndex === 0) {
                        if (proxy) {
                            proxy.clearSelection()
                            proxy.setSelectionFilter(false)
                        }
                        // The ticks are gone with the selection: so is their count.
                        pProps.selectedContactsCount = 0
                        listView_p1.positionViewAtBeginning()
                    } else if (currentIndex === 1) {
                        if (proxy)
                            proxy.setSelectionFilter(false)
                        listView_p2.positionViewAtBeginning()
                    } else if (currentIndex === 2) {
                        if (proxy)
                            proxy.setSelectionFilter(true)
                        recapList_p3.positionViewAtBeginning()
                    }
                }

                // Page 1: a contact to open, or the way to a new group.
                Item {
                    objectName: "page1"

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 5

                        RowLayout {
                            id: titleRow_p1
                            objectName: "titleRow_p1"
                            Layout.fillWidth: true

                            TLComponents.TLTextButton {
                                id: cancelBtn_p1
                                objectName: "cancelBtn_p1"
                                Layout.preferredWidth: 60
                                Layout.preferredHeight: 35
                                text: "Cancel"
                                onClicked: popup.close()
                            }
                            Text {
                                id: titleText_p1
                                objectName: "titleText_p1"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: "New chat"
                                font.bold: true
                                font.pixelSize: 18
                                color: ThemeManager.foreground
                            }
                            Item {
                                Layout.preferredWidth: 60
                            }
                        }
                        TLComponents.TLSearchBar {
                            id: searchBar_p1
                            objectName: "searchBar_p1"
                            // The panel's keyboard focus when it opens.
                            focus: true
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            onTlTextChanged: (newText) => {
                                if (pProps.contactsProxyList)
                                    pProps.contactsProxyList.setFilterFixedString(newText)
                            }
                        }
                        RowLayout {
                            id: newGroupRowLayout
                            objectName: "newGroupRowLayout"
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            Layout.bottomMargin: 6
                            Layout.leftMargin: 10
                            Layout.rightMargin: 10
                            spacing: 10

                            TLComponents.TLAvatar {
                                id: newGroupAvatar
                                objectName: "newGroupAvatar"
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 40
                                avatarText: "NG"
                                isGroup: true
                            }
                            TLComponents.TLTextButton {
                                id: newGroupBtn
                                objectName: "newGroupBtn"
                                Layout.preferredHeight: 35
                                Layout.alignment: Qt.AlignVCenter
                                text: "New group chat"
                                onClicked: swipeView.currentIndex = 1
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                        }
                        ListView {
                            id: listView_p1
                            objectName: "listView_p1"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: pProps.contactsProxyList
                            delegate: ListViewItems.ContactInfoMembersItem {
                                required property var model
                                width: listView_p1.width
                                mName: model.displayName
                                mStatus: model.status
                                mStatusString: model.statusString
                                mAvatarUID: model.avatarUID
                                mDBID: model.DBID
                                mEnabled: true
                                onContactClicked: {
                                    StateManagerKeld.openChat(mDBID)
                                    popup.close()
                                }
                            }
                        }
                    }
                }

                // Page 2: the members of the new group, ticked.
                Item {
                    objectName: "page2"

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 5

                        RowLayout {
                            id: titleRow
                            objectName: "titleRow"
                            Layout.fillWidth: true

                            TLComponents.TLTextButton {
                                id: backBtn_p2
                                objectName: "backBtn_p2"
                                Layout.preferredWidth: 60
                                Layout.preferredHeight: 35
                                text: "Back"
                                onClicked: {
                                    swipeView.currentIndex = 0
                                    searchBar.text = ""
                                }
                            }
                            Text {
                                id: titleText
                                objectName: "titleText"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: "New group chat"
                                font.bold: true
                                font.pixelSize: 18
                                color: ThemeManager.foreground
                            }
                            TLComponents.TLTextButton {
                                id: addBtn
                                objectName: "addBtn"
                                Layout.preferredWidth: 60
                                Layout.preferredHeight: 35
                                text: "Next"
                                font.bold: true
                                enabled: pProps.selectedContactsCount > 0
                                onClicked: {
                                    swipeView.currentIndex = 2
                                    searchBar.text = ""
                                }
                            }
                        }
                        TLComponents.TLSearchBar {
                            id: searchBar
                            objectName: "searchBar"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            onTlTextChanged: (newText) => {
                                if (pProps.contactsProxyList)
                                    pProps.contactsProxyList.setFilterFixedString(newText)
                            }
                        }
                        Text {
                            id: listOfContactsSelected
                            objectName: "listOfContactsSelected"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: pProps.contactsProxyList ? pProps.contactsProxyList.selectedContactsStr : ""
                            font.pixelSize: 12
                            color: ThemeManager.foreground
                            wrapMode: Text.Wrap
                        }
                        ListView {
                            id: listView_p2
                            objectName: "listView_p2"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: pProps.contactsProxyList
                            delegate: ListViewItems.ContactsListItem {
                                required property int index
                                required property var model
                                width: listView_p2.width
                                mName: model.displayName
                                mStatus: model.status
                                mStatusString: model.statusString
                                mAvatarUID: model.avatarUID
                                mAvatarColor: model.avatarColor
                                mDbid: model.DBID
                                mHasCheckbox: true
                                mEnabled: true
                                mGroupChat: model.isGroup
                                mChecked: model.selected
                                onCheckedStateChanged: (aChecked, aDBID) => pProps.tick(index, aChecked)
                            }
                        }
                    }
                }

                // Page 3: the group's name and a last look at its members.
                Item {
                    objectName: "page3"

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 5

                        RowLayout {
                            id: titleRow_p3
                            objectName: "titleRow_p3"
                            Layout.fillWidth: true

                            TLComponents.TLTextButton {
                                id: cancelBtn_p3
                                objectName: "cancelBtn_p3"
                                Layout.preferredWidth: 60
                                Layout.preferredHeight: 35
                                text: "Back"
                                onClicked: swipeView.currentIndex = 1
                            }
                            Text {
                                id: titleText_p3
                                objectName: "titleText_p3"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: "New Group Chat"
                                font.bold: true
                                font.pixelSize: 20
                                color: ThemeManager.foreground
                            }
                            TLComponents.TLTextButton {
                                id: createBtn_p3
                                objectName: "createBtn_p3"
                                Layout.preferredWidth: 60
                                Layout.preferredHeight: 35
                                text: "Create"
                                font.bold: true
                                enabled: pProps.selectedContactsCount > 0 && groupNameTxtField.text !== ""
                                onClicked: {
                                    // The name goes as typed; the server decides what it accepts.
                                    if (pProps.contactsProxyList)
                                        StateManagerKeld.createGroup(groupNameTxtField.text,
                                                                     pProps.contactsProxyList.selectedContacts())
                                    popup.close()
                                }
                            }
                        }
                        Text {
                            id: groupNameTitle
                            objectName: "groupNameTitle"
                            Layout.fillWidth: true
                            Layout.leftMargin: 15
                            Layout.rightMargin: 15
                            horizontalAlignment: Text.AlignLeft
                            text: "Group Name"
                            font.pixelSize: 12
                            font.bold: true
                            color: ThemeManager.foreground
                        }
                        TLComponents.TLTextField {
                            id: groupNameTxtField
                            objectName: "groupNameTxtField"
                            Layout.fillWidth: true
                            Layout.leftMargin: 15
                            Layout.rightMargin: 15
                            text: ""
                            placeholderText: "Group Name"
                        }
                        Text {
                            id: membersTitle
                            objectName: "membersTitle"
                            Layout.fillWidth: true
                            Layout.topMargin: 15
                            Layout.leftMargin: 15
                            Layout.rightMargin: 15
                            horizontalAlignment: Text.AlignLeft
                            text: "Members"
                            font.pixelSize: 12
                            font.bold: true
                            color: ThemeManager.foreground
                        }
                        Text {
                            id: selectedContactsList
                            objectName: "selectedContactsList"
                            Layout.fillWidth: true
                            Layout.leftMargin: 15
                            Layout.rightMargin: 15
                            horizontalAlignment: Text.AlignLeft
                            text: "You can deselect the contacts you do not want to add to the group."
                            font.pixelSize: 12
                            color: ThemeManager.foreground
                            wrapMode: Text.Wrap
                        }
                        ListView {
                            id: recapList_p3
                            objectName: "recapList_p3"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: pProps.contactsProxyList
                            delegate: ListViewItems.ContactsListItem {
                                required property int index
                                required property var model
                                width: recapList_p3.width
                                mName: model.displayName
                                mStatus: model.status
                                mStatusString: model.statusString
                                mAvatarUID: model.avatarUID
                                mAvatarColor: model.avatarColor
                                mDbid: model.DBID
                                mHasCheckbox: true
                                mEnabled: true
                                mChecked: model.selected
                                onCheckedStateChanged: (aChecked, aDBID) => pProps.tick(index, aChecked)
                            }
                        }
                    }
                }
            }
        }
    }
}
