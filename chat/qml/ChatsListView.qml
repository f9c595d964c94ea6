import QtQuick
import QtQuick.Controls
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents
import "qml/ListViewItems" as ListViewItems
import "qml/Chat" as Chat
import "qml/Picker" as Picker
import "qml/Updater" as Updater

// The user's conversations, newest first: the title with the new-chat button, the search, the
// synchronisation strip, one row per chat with its context menu, the confirmation of the
// destructive entries and the update reminder at the foot. At or below mMinWidth only the
// avatars are left. Keys: Up and Down move the current row, Return opens it as a click does,
// Shift+Return in its own window, the Menu key opens its menu.
// Its parts are stacked by their own bindings: layouts cost at every frame that lays them out.
Item {
    id: chatsListView

    property int mainWindowOpenChatDBID: -1
    property int indexChatSelected: -1
    readonly property int mMinWidth: titleText.implicitWidth + 35
    property bool hasUpdateAvailable: false
    readonly property bool narrow: width <= mMinWidth
    // Shown while the server synchronises the chats (not the strip's own visibility, which also
    // follows the window's screen).
    property bool syncing: false

    signal showUpdateBanner

    function getContactSelected() {
        const contact = ModelManager.mainWindowChatContact
        mainWindowOpenChatDBID = contact ? contact.DBID : -1
    }

    // The first frame with the view is out (then the rows beyond its edge are made).
    property bool firstFrameOut: false

    Connections {
        target: chatsListView.Window.window
        enabled: !chatsListView.firstFrameOut
        function onFrameSwapped() {
            firstFrameTimer.start()
        }
    }
    Timer {
        id: firstFrameTimer
        interval: 0
        onTriggered: chatsListView.firstFrameOut = true
    }

    // The new-chat pop-up, made on its first opening.
    property var newChatPicker: null

    function openNewChatPicker() {
        if (narrow)
            return
        if (!newChatPicker)
            newChatPicker = newChatPickerComponent.createObject(newChatButton)
        newChatPicker.open()
    }

    // The rows' context menu and the confirmation of its destructive entries, made on their
    // first use.
    property var contextMenu: null
    property var confirmDialog: null

    function openMenuFor(aRow, aX, aY) {
        if (syncing)
            return
        if (!contextMenu)
            contextMenu = chatContextMenuComponent.createObject(listArea)
        indexChatSelected = aRow.mDbid
        contextMenu.dbid = aRow.mDbid
        contextMenu.mute = aRow.mMuted
        contextMenu.chatPresent = aRow.mLastChat !== ""
        contextMenu.displayName = aRow.mName
        contextMenu.isGroup = aRow.mGroupChat
        contextMenu.popup(aRow, aX, aY)
    }

    function askConfirmation(aType) {
        if (!confirmDialog)
            confirmDialog = confirmDialogComponent.createObject(listArea)
        confirmDialog.displayName = contextMenu.displayName
        confirmDialog.dbid = contextMenu.dbid
        confirmDialog.type = aType
        confirmDialog.open()
    }

    opacity: 0

    Component.onCompleted: {
        entryAnimation.start()
        // The search of a new view is empty. A filter already clear is left as it is: setting
        // it again would filter every chat anew (an empty pattern reads back as "(?:)").
        if (ModelManager.contactChats.filterRegularExpression.source !== "(?:)")
            ModelManager.contactChats.setFilterFixedString("")
        getContactSelected()
    }

    NumberAnimation {
        id: entryAnimation
        target: chatsListView
        property: "opacity"
        from: 0
        to: 1
        duration: 500
        easing.type: Easing.OutExpo
    }

    Connections {
        target: ModelManager
        function onMainWindowChatContactChanged(aContact) {
            chatsListView.mainWindowOpenChatDBID = aContact ? aContact.DBID : -1
        }
    }

    Connections {
        target: StateManagerKeld
        function onSyncStatus(aIsFinished) {
            if (chatsListView.syncing !== aIsFinished)
                chatsListView.syncing = aIsFinished
        }
    }

    // Placed by anchors: a layout left the button at its implicit size.
    Item {
        id: titleBar
        objectName: "titleBar"
        width: parent.width
        height: 55
        opacity: chatsListView.narrow ? 0 : 1

        Text {
            id: titleText
            objectName: "title"
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            text: "Chats"
            font.weight: Font.DemiBold
            font.pointSize: 18
            color: ThemeManager.foreground
        }
        TLStyle.Button {
            id: newChatButton
            objectName: "newChatButton"
            Accessible.name: qsTr("New chat")
            visible: !chatsListView.narrow
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 35
            height: 35
            iconSource: TLStyle.TLIcons.squareAndPencil
            onClicked: chatsListView.openNewChatPicker()

            // Centred under the button, reaching down to 10 above the view's foot.
            Component {
                id: newChatPickerComponent

                Picker.NewChatPicker {
                    objectName: "newChatPicker"
                    width: 330
                    x: Math.round(newChatButton.width / 2 - width / 2)
                    y: Math.round(newChatButton.height / 2 + 5)
                    height: chatsListView.height - (titleBar.y + newChatButton.y + y) - 10
                }
            }
        }
    }

    TLComponents.TLSearchBar {
        id: searchBar
        objectName: "searchBar"
        visible: !chatsListView.narrow
        y: titleBar.height
        width: parent.width
        height: 40
        onTlTextChanged: newText => ModelManager.contactChats.setFilterFixedString(newText)
    }

    Item {
        id: listArea
        objectName: "listArea"
        // Under the search bar, or under the title where the narrow list hides the search.
        y: searchBar.visible ? searchBar.y + searchBar.height : titleBar.height
        width: parent.width
        height: parent.height - y

        // Made while the server synchronises: its animation runs without end while it exists.
        Loader {
            id: syncStrip
            objectName: "syncStrip"
            anchors.top: parent.top
            width: parent.width
            active: chatsListView.syncing
            visible: chatsListView.syncing
            z: -1
            sourceComponent: Chat.CustomProgressBar {
                progress_background: ThemeManager.alternateBackground
                progress_color: "#66b0cce8"
                velocity: 1500
            }
        }

        Item {
            anchors.fill: parent

            TLComponents.TLListView {
                id: chatsList
                objectName: "chatsList"
                width: parent.width
                // Above the update reminder while it shows.
                height: parent.height - (updatePlaceholder.visible ? updatePlaceholder.height : 0)
                clip: true
                model: ModelManager.contactChats
                currentIndex: -1
                // The rows under the view's edge are made once the first frame is out.
                cacheBuffer: chatsListView.firstFrameOut ? 320 : 0
                activeFocusOnTab: true
                keyNavigationEnabled: false
                highlightFollowsCurrentItem: false

                Keys.onUpPressed: {
                    if (count > 0)
                        currentIndex = currentIndex <= 0 ? 0 : currentIndex - 1
                    positionViewAtIndex(currentIndex, ListView.Contain)
                }
                Keys.onDownPressed: {
                    if (count > 0)
                        currentIndex = Math.min(count - 1, currentIndex + 1)
                    positionViewAtIndex(currentIndex, ListView.Contain)
                }
                Keys.onReturnPressed: event => chatsList.activateCurrent(event)
                Keys.onEnterPressed: event => chatsList.activateCurrent(event)
                Keys.onMenuPressed: {
                    if (currentItem)
                        chatsListView.openMenuFor(currentItem, currentItem.width / 2, currentItem.height / 2)
                }

                function activateCurrent(aEvent) {
                    if (!currentItem)
                        return
                    if (aEvent.modifiers & Qt.ShiftModifier) {
                        if (!chatsListView.syncing)
                            StateManagerKeld.openChat(currentItem.mDbid, true)
                    } else {
                        currentItem.clicked()
                    }
                }

                delegate: ListViewItems.ChatsListItem {
                    id: row

                    required property int index
                    required property var model

                    property bool waitingDoubleClick: false
                    // The wait for a second click, made by the row's first click.
                    property Timer debounceTimer: null
                    readonly property bool debouncing: debounceTimer !== null && debounceTimer.running

                    objectName: "chatRow" + mDbid
                    width: ListView.view.width
                    mMinWidth: chatsListView.mMinWidth
                    mDbid: model.DBID
                    mName: model.displayName
                    mStatus: model.status
                    mStatusString: model.statusString
                    mAvatarUID: model.avatarUID
                    mGroupChat: model.isGroup
                    mEliminated: model.isEliminated
                    mDraft: model.draft
                    mMuted: model.isMuted
                    mLastChat: model.lastMessage
                    mLastMessageDeleted: model.lastMessageDeleted
                    mUnreadCount: model.unread
                    mDate: model.time
                    flag: model.flag
                    personal: model.personal
                    mKind: model.kind
                    mSenderName: model.senderName
                    mSelected: mDbid === chatsListView.mainWindowOpenChatDBID
                               || mDbid === chatsListView.indexChatSelected
                    mCurrent: ListView.isCurrentItem && chatsList.activeFocus

                    onClicked: {
                        if (chatsListView.syncing)
                            return
                        waitingDoubleClick = true
                        if (!debounceTimer)
                            debounceTimer = debounceTimerComponent.createObject(row, { "row": row })
                        debounceTimer.restart()
                    }
                    onDoubleClicked: {
                        if (chatsListView.syncing || !waitingDoubleClick)
                            return
                        waitingDoubleClick = false
                        if (debounceTimer)
                            debounceTimer.stop()
                        StateManagerKeld.openChat(mDbid, true)
                    }
                    onRightClicked: (x, y) => chatsListView.openMenuFor(row, x, y)
                }

                // A click opens its row's chat once no second click followed it.
                Component {
                    id: debounceTimerComponent

                    Timer {
                        property Item row
                        interval: 150
                        repeat: false
                        onTriggered: {
                            if (chatsListView.syncing)
                                return
                            row.waitingDoubleClick = false
                            StateManagerKeld.openChat(row.mDbid)
                        }
                    }
                }
            }

            // Files dragged over the list go to the row under them: one drop area for all rows,
            // which shows the row's highlight while the drag holds files that can be sent.
            DropArea {
                id: rowsDropArea
                objectName: "rowsDropArea"
                anchors.fill: chatsList

                property Item row: null
                property int fileCount: 0

                function rowAt(aX, aY) {
                    return chatsList.itemAt(aX + chatsList.contentX, aY + chatsList.contentY)
                }
                function droppable(aUrls) {
                    const texts = []
                    for (let i = 0; aUrls && i < aUrls.length; ++i) {
                        const text = String(aUrls[i]).trim()
                        if (text !== "")
                            texts.push(text)
                    }
                    return StateManagerKeld.getDroppableFiles(texts)
                }
                function moveTo(aRow) {
                    if (row === aRow)
                        return
                    if (row)
                        row.dragFileCount = 0
                    row = aRow
                    if (row)
                        row.dragFileCount = fileCount
                }

                // Outside the rows the drag is not taken, as there was no row to take it.
                onEntered: drag => {
                    const under = rowAt(drag.x, drag.y)
                    if (!under) {
                        drag.accepted = false
                        return
                    }
                    fileCount = drag.hasUrls ? droppable(drag.urls).length : 0
                    moveTo(under)
                }
                onPositionChanged: drag => {
                    const under = rowAt(drag.x, drag.y)
                    moveTo(under)
                    if (!under)
                        drag.accepted = false
                }
                onExited: moveTo(null)
                onDropped: drop => {
                    const target = rowAt(drop.x, drop.y)
                    moveTo(null)
                    if (!target || !drop.hasUrls)
                        return
                    const files = droppable(drop.urls)
                    if (files.length > 0) {
                        StateManagerKeld.dropFiles(files, target.mDbid)
                        drop.accept(Qt.CopyAction)
                    }
                }

                // Drawn over the row while files that can be sent are dragged over it.
                Rectangle {
                    objectName: "dropHighlight"
                    parent: rowsDropArea.row ? rowsDropArea.row : rowsDropArea
                    visible: rowsDropArea.row !== null && rowsDropArea.row.dragFileCount > 0
                    anchors.fill: parent
                    color: "transparent"
                    radius: 6
                    border.width: 2
                    border.color: ThemeManager.accent
                }
            }

            // Made once an update is announced (it stays until the application ends).
            Loader {
                id: updatePlaceholder
                objectName: "updatePlaceholder"
                y: parent.height - height
                width: parent.width
                height: chatsListView.hasUpdateAvailable ? 40 : 0
                visible: chatsListView.hasUpdateAvailable
                active: chatsListView.hasUpdateAvailable
                sourceComponent: Updater.UpdatePlaceholder {
                    onClicked: chatsListView.showUpdateBanner()
                }
            }
        }

        Component {
            id: chatContextMenuComponent

            TLStyle.TLMenu {
                id: chatContextMenu
                objectName: "chatContextMenu"

                property int dbid: -1
                property bool mute: false
                property bool chatPresent: false
                property string displayName: ""
                property bool isGroup: false
                // Entries of a fixed height: an entry's icon is sized from its height.
                readonly property int entryHeight: 30

                implicitWidth: 170
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                onAboutToHide: chatsListView.indexChatSelected = -1

                TLStyle.TLMenuItem {
                    objectName: "openInWindowEntry"
                    text: "Open in window"
                    height: chatContextMenu.entryHeight
                    mIconPath: TLStyle.TLIcons.squareAndPencil
                    onClicked: StateManagerKeld.openChat(chatContextMenu.dbid, true)
                }
                TLStyle.TLMenu {
                    id: muteMenu
                    objectName: "muteMenu"
                    title: chatContextMenu.mute ? "Muted" : "Mute"

                    TLStyle.TLMenuItem {
                        objectName: "muteFirstEntry"
                        text: chatContextMenu.mute ? ModelManager.getDeltaTimeOnMutedContact(chatContextMenu.dbid)
                                                   : "For 8 hours"
                        enabled: !chatContextMenu.mute
                        height: chatContextMenu.entryHeight
                        onClicked: ModelManager.muteContact(chatContextMenu.dbid, 8)
                    }
                    TLStyle.TLMenuItem {
                        objectName: "muteSecondEntry"
                        text: chatContextMenu.mute ? "Unmute" : "For 1 week"
                        height: chatContextMenu.entryHeight
                        onClicked: ModelManager.muteContact(chatContextMenu.dbid, chatContextMenu.mute ? 0 : 7 * 24)
                    }
                    TLStyle.TLMenuItem {
                        objectName: "muteAlwaysEntry"
                        text: "Always"
                        visible: !chatContextMenu.mute
                        height: visible ? chatContextMenu.entryHeight : 0
                        onClicked: ModelManager.muteContact(chatContextMenu.dbid, -1)
                    }
                }
                Item {
                    objectName: "menuSeparator"
                    width: parent ? parent.width : 0
                    height: 10

                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        height: 1
                        color: ThemeManager.secondaryForeground
                    }
                }
                TLStyle.TLMenuItem {
                    objectName: "clearEntry"
                    text: "Clear messages"
                    mIconPath: TLStyle.TLIcons.deleteChat
                    visible: chatContextMenu.chatPresent
                    height: visible ? chatContextMenu.entryHeight : 0
                    onClicked: chatsListView.askConfirmation(0)
                }
                TLStyle.TLMenuItem {
                    objectName: "deleteEntry"
                    text: "Delete chat"
                    mIconPath: TLStyle.TLIcons.deleteIcon
                    visible: !chatContextMenu.isGroup
                    height: visible ? chatContextMenu.entryHeight : 0
                    onClicked: chatsListView.askConfirmation(1)
                }
            }

        }

        Component {
            id: confirmDialogComponent

            TLComponents.TLConfirmDialog {
                id: confirmDialog
                objectName: "confirmDialog"

                property string displayName: ""
                property int dbid: 0
                property int type: 0

                anchors.centerIn: Overlay.overlay
                // The name is a peer's text: escaped before it meets the dialog's markup.
                text: type === 0
                      ? "Do you want to delete the messages with <b>" + ZevUtility.escapeHtml(displayName) + "</b>?"
                      : "Do you want to remove <b>" + ZevUtility.escapeHtml(displayName) + "</b> from your contact list?"
                onAccepted: {
                    if (type === 0)
                        ModelManager.clearChat(dbid)
                    else
                        ModelManager.deleteChat(dbid)
                    close()
                }
                onRejected: close()
            }
        }
    }
}
