import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents
import "qml/ListViewItems" as ListViewItems

// The contacts pane: the user's own contacts narrowed by the search text, and while there is
// text the directory's answer for it ("Global contacts"), with a spinner until the answer
// comes. A preferred contact opens its chat; a global one offers to add the person. Keys: Up
// and Down move the current row, Return acts as a click, the Menu key as a right click; in the
// add pop-up Return confirms and Escape cancels.
ColumnLayout {
    id: contactsListView

    property int mainWindowOpenChatDBID: -1
    property bool waitingForServer: false

    // The main window's connection state and entry distance, when the view is placed in it.
    readonly property bool connected: typeof isConnected !== "undefined" && isConnected
    readonly property int entryDistance: typeof distanceAnimation !== "undefined" ? distanceAnimation : 15
    readonly property bool searching: searchBar.text !== ""

    function getContactSelected() {
        const contact = ModelManager.mainWindowChatContact
        mainWindowOpenChatDBID = contact ? contact.DBID : -1
    }

    function search(aText) {
        ModelManager.searchContacts(aText)
        // No request leaves while disconnected, so no answer would end the wait.
        waitingForServer = aText !== "" && connected
    }

    function askToAdd(aRow, aModel) {
        clickedContact.dbid = aModel.DBID
        clickedContact.displayName = aModel.displayName
        clickedContact.name = aModel.name
        clickedContact.surname = aModel.surname
        addPopup.open()
    }

    spacing: 0

    onConnectedChanged: {
        if (!connected)
            waitingForServer = false
    }

    QtObject {
        id: clickedContact
        objectName: "clickedContact"

        property int dbid: -1
        property string displayName: ""
        property string name: ""
        property string surname: ""
    }

    Connections {
        target: ModelManager
        function onMainWindowChatContactChanged(aContact) {
            contactsListView.mainWindowOpenChatDBID = aContact ? aContact.DBID : -1
        }
        function onServerSearchContactsChanged() {
            contactsListView.waitingForServer = false
        }
    }

    Item {
        id: titleBar
        objectName: "titleBar"
        Layout.fillWidth: true
        Layout.preferredHeight: 55

        Text {
            objectName: "title"
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            text: "Contacts"
            font.weight: Font.DemiBold
            font.pointSize: 18
            color: ThemeManager.foreground
        }
    }

    TLComponents.TLSearchBar {
        id: searchBar
        objectName: "searchBar"
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        onTlTextChanged: newText => contactsListView.search(newText)
    }

    Item {
        id: contentArea
        objectName: "contentArea"
        Layout.fillWidth: true
        Layout.fillHeight: true
        opacity: 0

        Component.onCompleted: {
            slideAnimation.start()
            fadeAnimation.start()
            ModelManager.contacts.setFilterFixedString("")
            contactsListView.getContactSelected()
        }

        NumberAnimation {
            id: slideAnimation
            target: contentColumn
            property: "y"
            from: contactsListView.entryDistance
            to: 0
            duration: 300
            easing.type: Easing.OutExpo
        }
        NumberAnimation {
            id: fadeAnimation
            target: contentArea
            property: "opacity"
            from: 0
            to: 1
            duration: 500
            easing.type: Easing.OutExpo
        }

        ColumnLayout {
            id: contentColumn
            objectName: "contentColumn"
            width: parent.width
            height: parent.height
            spacing: 0

            Item {
                objectName: "preferredHeader"
                Layout.fillWidth: true
                Layout.preferredHeight: 25

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8

                    Text {
                        text: "Preferred contacts"
                        font.weight: Font.DemiBold
                        color: ThemeManager.foreground
                    }
                    Text {
                        objectName: "preferredCount"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        text: preferredList.count
                        color: ThemeManager.foreground
                    }
                }
            }

            TLComponents.TLListView {
                id: preferredList
                objectName: "preferredList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: ModelManager.contacts
                currentIndex: -1
                activeFocusOnTab: true
                keyNavigationEnabled: false
                highlightFollowsCurrentItem: false

                Keys.onUpPressed: moveCurrent(-1)
                Keys.onDownPressed: moveCurrent(1)
                Keys.onReturnPressed: activateCurrent()
                Keys.onEnterPressed: activateCurrent()
                Keys.onMenuPressed: {
                    if (currentItem)
                        currentItem.openMenu()
                }

                function moveCurrent(aStep) {
                    if (count > 0)
                        currentIndex = Math.max(0, Math.min(count - 1, currentIndex + aStep))
                    positionViewAtIndex(currentIndex, ListView.Contain)
                }
                function activateCurrent() {
                    if (currentItem)
                        currentItem.click(Qt.LeftButton, 0, 0)
                }

                delegate: ListViewItems.ContactsListItem {
                    required property int index
                    required property var model

                    objectName: "preferredRow" + mDbid
                    width: ListView.view.width
                    mName: model.displayName
                    mStatus: model.status
                    mStatusString: model.statusString
                    mAvatarUID: model.avatarUID
                    mAvatarColor: model.avatarColor
                    mDbid: model.DBID
                    mSelected: mDbid === contactsListView.mainWindowOpenChatDBID
                    mPreferred: true
                    mCurrent: ListView.isCurrentItem && preferredList.activeFocus
                    onContactClicked: StateManagerKeld.openChat(mDbid)
                }
            }

            Item {
                objectName: "globalHeader"
                Layout.fillWidth: true
                Layout.preferredHeight: 25
                Layout.topMargin: 5
                visible: contactsListView.searching

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8

                    Text {
                        text: "Global contacts"
                        font.weight: Font.DemiBold
                        color: ThemeManager.foreground
                    }
                    Text {
                        objectName: "globalCount"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        visible: !contactsListView.waitingForServer
                        text: globalList.count
                        color: ThemeManager.foreground
                    }
                }
            }

            Item {
                objectName: "waitingRow"
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                Layout.leftMargin: 5
                visible: contactsListView.waitingForServer

                // Made for each wait: the spinner's dots start over and stop with it.
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    active: contactsListView.waitingForServer
                    sourceComponent: Row {
                        spacing: 10

                        TLComponents.CircleSpinner {
                            objectName: "spinner"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 25
                            height: 25
                            radius: 15
                            color: ThemeManager.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Searching global contacts"
                            color: ThemeManager.foreground
                        }
                    }
                }
            }

            TLComponents.TLListView {
                id: globalList
                objectName: "globalList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                visible: contactsListView.searching && !contactsListView.waitingForServer
                model: ModelManager.serverSearchContacts
                currentIndex: -1
                activeFocusOnTab: true
                keyNavigationEnabled: false
                highlightFollowsCurrentItem: false

                Keys.onUpPressed: moveCurrent(-1)
                Keys.onDownPressed: moveCurrent(1)
                Keys.onReturnPressed: activateCurrent(Qt.LeftButton)
                Keys.onEnterPressed: activateCurrent(Qt.LeftButton)
                Keys.onMenuPressed: activateCurrent(Qt.RightButton)

                function moveCurrent(aStep) {
                    if (count > 0)
                        currentIndex = Math.max(0, Math.min(count - 1, currentIndex + aStep))
                    positionViewAtIndex(currentIndex, ListView.Contain)
                }
                function activateCurrent(aButton) {
                    if (currentItem)
                        currentItem.click(aButton, currentItem.width / 2, currentItem.height / 2)
                }

                delegate: ListViewItems.ContactsListItem {
                    id: globalRow

                    required property int index
                    required property var model

                    objectName: "globalRow" + mDbid
                    width: ListView.view.width
                    mName: model.displayName
                    mStatus: model.status
                    mStatusString: model.statusString
                    mAvatarUID: model.avatarUID
                    mAvatarColor: model.avatarColor
                    mDbid: model.DBID
                    mSelected: mDbid === contactsListView.mainWindowOpenChatDBID
                    mPreferred: false
                    mCurrent: ListView.isCurrentItem && globalList.activeFocus
                    onContactClicked: contactsListView.askToAdd(globalRow, model)
                }
            }
        }
    }

    Popup {
        id: addPopup
        objectName: "addPopup"

        readonly property string message: "Do you wanna start chatting with <b>"
                                          + ZevUtility.escapeHtml(clickedContact.displayName) + "</b> ?"

        function confirm() {
            StateManagerKeld.addContact(clickedContact.dbid, clickedContact.name, clickedContact.surname)
            close()
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 300
        height: 120
        modal: true
        focus: true
        padding: 10
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        background: Rectangle {
            objectName: "background"
            color: ThemeManager.alternateBackground
            radius: 8
        }

        contentItem: ColumnLayout {
            focus: true
            Keys.onReturnPressed: addPopup.confirm()
            Keys.onEnterPressed: addPopup.confirm()

            Text {
                objectName: "message"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: addPopup.message
                textFormat: Text.RichText
                color: ThemeManager.foreground
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true

                Item {
                    Layout.fillWidth: true
                }
                TLStyle.Button {
                    objectName: "cancelButton"
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 35
                    mText: "Cancel"
                    mTextColor: ThemeManager.accent
                    onClicked: addPopup.close()
                }
                TLStyle.Button {
                    objectName: "confirmButton"
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 35
                    mText: "Confirm"
                    mTextColor: ThemeManager.accent
                    onClicked: addPopup.confirm()
                }
            }
        }
    }
}
