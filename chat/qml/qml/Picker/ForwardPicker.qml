import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents
import "../ListViewItems" as ListViewItems

// The forward panel: every chat and every contact without a chat, ticked in any number; the
// paper plane hands the given message tags and the ticked chats, in the order they were ticked,
// to the state manager. The ticks live in the shared forward proxy, which keeps them by database
// id across filtering; the panel empties them, its tags and the search whenever it shows or hides.
Popup {
    id: root
    // Keyboard users reach its controls once it is open.
    focus: true

    // The tags of the messages to forward, set by the host before each opening.
    property var messages: []
    property int distanceAnimation: 15
    property string emptySelectionText: "No contacts selected yet"
    property string listOfContactsSelectedText: {
        const chats = ModelManager.forwardContactChats
        return chats && chats.selectedContactsStr !== "" ? chats.selectedContactsStr : emptySelectionText
    }

    signal closePopup

    function resetSelection() {
        if (ModelManager.forwardContactChats)
            ModelManager.forwardContactChats.clearSelection()
    }
    function clearFilter() {
        searchBar.text = ""
        if (ModelManager.forwardContactChats)
            ModelManager.forwardContactChats.setFilterFixedString("")
    }
    function forward() {
        const chats = ModelManager.forwardContactChats
        if (!chats)
            return
        const contacts = chats.selectedContactDBIDs().map((aId) => parseInt(aId))
        const tags = root.messages.map((aTag) => String(aTag))
        console.log("ForwardPicker.onClicked - messages:", tags.length, "contacts:", contacts.length)
        StateManagerKeld.forwardMessages(tags, contacts)
        close()
    }

    x: 0
    y: 0
    width: 300
    height: 700
    padding: 0
    modal: true

    background: Rectangle {
        color: "transparent"
    }
    Overlay.modal: Rectangle {
        color: ThemeManager.overlay
    }

    onOpened: {
        resetSelection()
        clearFilter()
        list.positionViewAtBeginning()
    }
    onVisibleChanged: {
        if (visible)
            return
        resetSelection()
        messages = []
        clearFilter()
        closePopup()
    }

    contentItem: Item {
        DropShadow {
            objectName: "shadow"
            anchors.fill: main
            source: main
            opacity: main.opacity
            horizontalOffset: 2
            verticalOffset: 2
            radius: 1
            color: ThemeManager.alternateBackground
        }

        Rectangle {
            id: main
            objectName: "main"
            width: parent.width
            height: parent.height
            radius: 10
            color: ThemeManager.alternateBackground

            Component.onCompleted: {
                entranceSlide.from = y + root.distanceAnimation
                entranceSlide.to = y
                entrance.start()
                if (ModelManager.forwardContactChats)
                    ModelManager.forwardContactChats.setFilterFixedString("")
            }

            ParallelAnimation {
                id: entrance
                NumberAnimation {
                    id: entranceSlide
                    target: main
                    property: "y"
                    duration: 300
                    easing.type: Easing.OutExpo
                }
                NumberAnimation {
                    target: main
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 500
                    easing.type: Easing.OutExpo
                }
            }

            Text {
                id: titleText
                objectName: "titleText"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.topMargin: 12
                anchors.leftMargin: 12
                anchors.rightMargin: 10
                text: "Forward"
                font.bold: true
                font.pixelSize: 20
                color: ThemeManager.foreground
            }
            Text {
                id: messageText
                objectName: "messageText"
                anchors.top: titleText.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                text: root.messages.length === 1 ? qsTr("1 message") : qsTr("%1 messages").arg(root.messages.length)
                font.pixelSize: 12
                color: ThemeManager.foreground
            }
            TLComponents.TLSearchBar {
                id: searchBar
                objectName: "searchBar"
                anchors.top: messageText.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.topMargin: 5
                height: 40
                onTlTextChanged: (newText) => {
                    if (ModelManager.forwardContactChats)
                        ModelManager.forwardContactChats.setFilterFixedString(newText)
                }
            }
            Text {
                id: listOfContactsSelected
                objectName: "listOfContactsSelected"
                anchors.top: searchBar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                // Display names are the peers' own texts.
                textFormat: Text.PlainText
                text: root.listOfContactsSelectedText
                font.pixelSize: 12
                color: ThemeManager.foreground
                wrapMode: Text.Wrap
            }
            ListView {
                id: list
                objectName: "list"
                anchors.top: listOfContactsSelected.bottom
                anchors.topMargin: 8
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                // Rows only while the panel shows: closed, it holds none over every chat.
                model: root.visible ? ModelManager.forwardContactChats : null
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
                    mChecked: model.selected
                    mGroupChat: model.isGroup
                    onCheckedStateChanged: (aChecked, aDBID) => ModelManager.forwardContactChats.selectItemAtRow(index,
                                                                                                            aChecked)
                }
            }
            TLStyle.Button {
                id: sentForward
                objectName: "sentForward"
                toolTip: qsTr("Forward")
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 16
                anchors.bottomMargin: 16
                z: 1
                width: 50
                height: 50
                mRadius: 25
                mColor: ThemeManager.accent
                iconSource: TLStyle.TLIcons.darkPaperPlane
                visible: ModelManager.forwardContactChats ? ModelManager.forwardContactChats.selectedCount > 0 : false
                onClicked: root.forward()
            }
        }
    }
}
