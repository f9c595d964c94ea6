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

// The add-members panel of a group's info pane: the group's potential members (the contacts not
// in it yet, as the model manager lists them) to tick on page 1, a last look at the ticked ones on
// page 2, and Add, which asks the server to add them. The model builds a new list whenever the
// server's details of the group arrive; the panel then takes it and starts over on page 1. Only
// Escape closes it, and the search text stays for the next opening.
Popup {
    id: popup

    property int groupDBID: -1
    property string groupName: ""

    signal closePopup

    width: 300
    height: 700
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: "transparent"
    }
    Overlay.modal: Rectangle {
        color: ThemeManager.overlay
    }

    QtObject {
        id: pProps

        property int selectedContactsCount: 0
        property ContactProxyList contactsProxyList: popup.groupDBID !== -1
                                                     ? ModelManager.groupChatPotentialMembers(popup.groupDBID)
                                                     : ModelManager.contacts
        // The info pane's slide distance, when the panel is inside it.
        readonly property int slideDistance: typeof distanceAnimation !== "undefined" ? distanceAnimation : 15

        function tick(aRow, aChecked) {
            if (!contactsProxyList)
                return
            contactsProxyList.selectItemAtRow(aRow, aChecked)
            selectedContactsCount += aChecked ? 1 : -1
        }
    }

    Connections {
        target: ModelManager
        function onGroupChatPotentialMembersChanged(aDBID) {
            if (aDBID !== popup.groupDBID)
                return
            // The new list carries no ticks.
            pProps.contactsProxyList = ModelManager.groupChatPotentialMembers(popup.groupDBID)
            pProps.selectedContactsCount = 0
            swipeView.currentIndex = 0
        }
    }

    onAboutToShow: searchBar.forceActiveFocus()
    onAboutToHide: {
        swipeView.currentIndex = 0
        pProps.selectedContactsCount = 0
        if (pProps.contactsProxyList)
            pProps.contactsProxyList.clearSelection()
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
                        list.forceLayout()
                        if (proxy)
                            proxy.setSelectionFilter(false)
                    } else if (currentIndex === 1) {
                        recapList.forceLayout()
                        if (proxy)
                            proxy.setSelectionFilter(true)
                    }
                }

                // Page 1: the potential members to tick.
                Item {
                    objectName: "page1"

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 5

                        RowLayout {
                            id: titleRow
                            objectName: "titleRow"
                            Layout.fillWidth: true

                            TLComponents.TLTextButton {
                                id: cancelBtn
                                objectName: "cancelBtn"
                                Layout.preferredWidth: 60
                                Layout.preferredHeight: 35
                                text: "Cancel"
                                onClicked: popup.close()
                            }
                            Text {
                                id: titleText
                                objectName: "titleText"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: "Add members"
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
                                    swipeView.currentIndex = 1
                                    searchBar.text = ""
                                }
                            }
                        }
                        TLComponents.TLSearchBar {
                            id: searchBar
                            objectName: "searchBar"
                            // The panel's keyboard focus when it opens.
                            focus: true
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            onTlTextChanged: (newText) => {
                                if (pProps.contactsProxyList)
                                    pProps.contactsProxyList.setFilterFixedString(newText)
                            }
                        }
                        ListView {
                            id: list
                            objectName: "list"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: pProps.contactsProxyList
                            delegate: ListViewItems.ContactsListItem {
                                required property int index
                                required property var model
                                width: list.width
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

                // Page 2: the ticked contacts, each still to be unticked.
                Item {
                    objectName: "page2"

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 5

                        RowLayout {
                            id: titleRow_2
                            objectName: "titleRow_2"
                            Layout.fillWidth: true

                            TLComponents.TLTextButton {
                                id: cancelBtn_2
                                objectName: "cancelBtn_2"
                                Layout.preferredWidth: 60
                                Layout.preferredHeight: 35
                                text: "Back"
                                onClicked: swipeView.currentIndex = 0
                            }
                            Text {
                                id: titleText_2
                                objectName: "titleText_2"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: "Add members"
                                font.bold: true
                                font.pixelSize: 20
                                color: ThemeManager.foreground
                            }
                            TLComponents.TLTextButton {
                                id: addBtn_2
                                objectName: "addBtn_2"
                                Layout.preferredWidth: 60
                                Layout.preferredHeight: 35
                                text: "Add"
                                font.bold: true
                                enabled: pProps.selectedContactsCount > 0
                                onClicked: {
                                    if (pProps.contactsProxyList)
                                        StateManagerKeld.addMembersToGroup(pProps.contactsProxyList.selectedContacts(),
                                                                           popup.groupDBID, popup.groupName)
                                    popup.close()
                                }
                            }
                        }
                        Text {
                            id: selectedContactsList
                            objectName: "selectedContactsList"
                            Layout.fillWidth: true
                            Layout.leftMargin: 15
                            Layout.rightMargin: 15
                            horizontalAlignment: Text.AlignLeft
                            textFormat: Text.RichText
                            text: "If you want to add the following contacts to the group, press the <b>Add</b> button. "
                                  + "Deselect the contacts you do not want to add."
                            font.pixelSize: 12
                            color: ThemeManager.foreground
                            wrapMode: Text.Wrap
                        }
                        ListView {
                            id: recapList
                            objectName: "recapList"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: pProps.contactsProxyList
                            delegate: ListViewItems.ContactsListItem {
                                required property int index
                                required property var model
                                width: recapList.width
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
