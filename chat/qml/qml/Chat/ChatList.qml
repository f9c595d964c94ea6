import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import velkora.themeManager 1.0
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.clipboardHelper 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "ChatListRows.js" as Rows

// The messages of one chat, newest at the bottom: a bottom-to-top list over the chat's message
// model, one delegate per kind and direction, older pages through the model's fetchMore, newer
// ones (after a jump far back) through fetchNewer, the moves the model manager asks for, and the
// button that brings the newest message back.
Item {
    id: main

    required property int chatDBID

    readonly property var messageList: chatDBID !== -1 && chatDBID !== 0 ? ModelManager.messagesForChat(chatDBID) : null
    readonly property var selectionModel: ModelManager.messagesSelection(chatDBID)
    readonly property int selectionCount: selectionModel ? selectionModel.count : 0
    property bool selectionEnabled: false
    property bool selectionDeleteOnly: false
    property string mainDate: ""
    property string mSearchText: ""
    property bool scroll: false
    property bool buttonScrollDownVisibility: false
    property bool shiftKeyPressed: false
    property bool controlKeyPressed: false
    // The messages' menu: made once the list shows a chat, and kept then (a list without a chat
    // has no rows to open it on).
    property var menu: null

    signal replyToMessage(string tag, int sn, string username, string msg)
    signal selectionStarted
    signal selectionFinished
    signal forwardMessages(var list)
    signal callBack
    signal closedMenu

    // Oldest first: the higher the row, the older the message.
    function selectedMessagesTags() {
        const tags = []
        if (!selectionModel || !messageList)
            return tags
        const rows = []
        for (let row = messageList.rowCount() - 1; row >= 0; --row) {
            if (selectionModel.isSelected(row))
                rows.push(row)
        }
        for (const row of rows) {
            const tag = messageList.getTag(row)
            if (tag !== "")
                tags.push(tag)
        }
        return tags
    }
    function closeSelection() {
        if (selectionModel)
            selectionModel.clear()
        list.lastSelected = -1
        selectionFinished()
        selectionEnabled = false
        selectionDeleteOnly = false
        controlKeyPressed = false
    }
    function enableSelection() {
        selectionEnabled = true
        selectionStarted()
    }
    function copySelectedMessages() {
        clipboard.copyMessagesInsideTheClipboard(selectedMessagesTags(), chatDBID)
    }
    // Asks nothing: the selection bar confirms before it calls this.
    function deleteSelectedMessages() {
        const tags = selectedMessagesTags()
        closeSelection()
        if (tags.length > 0)
            ModelManager.deleteMessages(chatDBID, tags)
    }
    function scrollToBottom() {
        // A place kept for the rows the user was reading is given up: its deferred restore would
        // take the list back up, away from the message just sent.
        list.anchorRow = -1
        list.positionViewAtIndex(0, ListView.Beginning)
        buttonScrollDownVisibility = false
        scrollBar.position = 1
    }
    // The day of the row at the top edge and the share of the chat's messages up to it.
    function showTopRow() {
        const index = list.indexAt(1, list.contentY)
        const date = messageList.getDate(index)
        const pos = ModelManager.getDatePositionFromIndex(index, chatDBID)
        // A held bar shows where it points, not the top row.
        if (pos !== 0 && !scrollBar.pressed)
            scrollBar.position = pos
        if (mainDate !== date)
            mainDate = date
    }
    // The same while the list moves, with the day shown until it has been still for a while.
    function followTopRow() {
        showTopRow()
        dateTimer.stop()
        scroll = true
        dateTimer.start()
    }
    // The bottom button and Ctrl+End: rows that show a window around a found message are
    // replaced by the newest page instead of paging up to it.
    function showNewest() {
        if (messageList && messageList.hasNewerMessages) {
            list.newestPending = true
            ModelManager.showNewestMessages(chatDBID)
        }
        scrollToBottom()
    }
    // A page is the list's whole height, the day's band included: a page up and a page down
    // come back to the same row.
    function pageUp() {
        const page = list.height + list.anchors.topMargin
        list.contentY = Math.max(list.contentY - page, list.originY - list.topMargin)
        list.returnToBounds()
    }
    function pageDown() {
        const page = list.height + list.anchors.topMargin
        const end = list.originY + list.contentHeight + list.bottomMargin - list.height
        list.contentY = Math.min(list.contentY + page, Math.max(end, list.originY - list.topMargin))
        list.returnToBounds()
    }
    function shouldHighlight(aIndex) {
        if (!selectionModel)
            return aIndex === list.selectedSearchMessagePosition
        return selectionModel.isSelected(aIndex) || selectionModel.isCurrentRow(aIndex)
                || aIndex === list.selectedSearchMessagePosition
    }
    // The menu's items by the row's role; none for the kinds without a menu.
    function menuItemsFor(aRole) {
        const kind = aRole.replace(/(in|out)$/, "")
        if (aRole === kind)
            return []
        if (kind === "0")
            return ["select", "delete", "reply", "forward", "copy"]
        if (kind === "1" || kind === "2" || kind === "3" || kind === "4")
            return ["select", "delete", "reply", "forward", "open"]
        if (kind === "5" || kind === "6")
            return ["select", "delete", "reply", "forward"]
        return []
    }
    function openMenu(aIndex, aTag, aRole, aPeer, aFileState) {
        if (selectionEnabled)
            return
        const items = menuItemsFor(aRole)
        if (items.length === 0)
            return
        if (!menu)
            return
        if (selectionModel)
            selectionModel.setCurrentRow(aIndex)
        menu.items = items
        menu.index = aIndex
        menu.tag = aTag
        if (items.indexOf("open") >= 0) {
            menu.dbid = aPeer
            menu.fileAvailable = aFileState === Message.Available
        }
        // Without effect: popup() without a position opens at the pointer.
        menu.x = 10
        menu.y = 10
        menu.popup()
    }
    // The delegate of a row, when the view has made one.
    function rowDelegate(aIndex) {
        return aIndex >= 0 ? list.itemAtIndex(aIndex) : null
    }
    function selectFromMenu() {
        if (!menu)
            return
        enableSelection()
        const item = rowDelegate(menu.index)
        if (item)
            list.handleItemClicked(menu.index, item.sn, item.tag)
    }

    onMSearchTextChanged: {
        if (mSearchText === "") {
            if (selectionEnabled)
                closeSelection()
            list.selectedSearchMessagePosition = -1
        }
    }

    ClipboardHelper {
        id: clipboard
    }

    Component {
        id: menuMaker
        ChatMenu {
            objectName: "menu"
            items: ["reply", "forward", "copy", "open", "select", "delete"]
            onReplyAction: {
                if (!main.messageList || index < 0)
                    return
                const info = main.messageList.getReplyInfo(index)
                if (!info || info.sn === undefined)
                    return
                main.replyToMessage(info.tag, info.sn, info.username ? info.username : "", info.msg ? info.msg : "")
            }
            onForwardAction: main.forwardMessages([tag])
            onCopyAction: {
                const item = main.rowDelegate(index)
                if (item)
                    item.copy()
            }
            onOpenAction: ModelManager.revealMessageFileInFolder(tag)
            onSelectAction: main.selectFromMenu()
            onDeleteAction: {
                main.selectionDeleteOnly = true
                main.selectFromMenu()
            }
            onClosed: {
                main.closedMenu()
                if (main.selectionModel)
                    main.selectionModel.setCurrentRow(-1)
            }
        }
    }
    function makeMenu() {
        if (!menu && chatDBID !== -1 && chatDBID !== 0)
            menu = menuMaker.createObject(main, { "parent": main })
    }
    onChatDBIDChanged: makeMenu()
    Component.onCompleted: makeMenu()

    Timer {
        id: highlightTimer
        interval: 2000
        onTriggered: list.selectedSearchMessagePosition = -1
    }

    Connections {
        target: ModelManager
        function onFindMessage(aChatDBID, aPosition, aSelect) {
            if (aChatDBID !== main.chatDBID)
                return
            // Row 0 passes through the view on the way: no newer page for that.
            list.jumping = true
            list.positionViewAtIndex(0, ListView.Beginning)
            if (aSelect) {
                highlightTimer.stop()
                list.selectedSearchMessagePosition = aPosition
                highlightTimer.start()
            }
            list.positionViewAtIndex(aPosition, ListView.Contain)
            list.jumping = false
            list.updateBottomRow()
        }
        function onMessagesChanged(aChatDBID) {
            if (aChatDBID !== main.chatDBID)
                return
            console.debug("Messages changed")
            if (main.selectionModel && main.selectionModel.hasSelection) {
                main.closeSelection()
                main.selectionModel.reset()
            }
            list.selectedSearchMessagePosition = -1
        }
    }

    // Rows put in at row 0 (an arrival, or a newer page after a jump) would move the rows in view
    // of a bottom-to-top list: while the user reads older messages the row at the top edge stays
    // where it stood. Its place is taken before the view hears of the rows.
    Connections {
        target: main.messageList
        function onRowsAboutToBeInserted(aParent, aFirst, aLast) {
            list.anchorRow = -1
            if (aFirst !== 0 || list.newestPending)
                return
            if (main.buttonScrollDownVisibility || main.messageList.hasNewerMessages)
                list.rememberAnchor()
        }
        function onRowsInserted(aParent, aFirst, aLast) {
            if (aFirst !== 0)
                return
            // The highlight stays on its message, which moved up by the rows put in below it.
            if (list.selectedSearchMessagePosition >= 0)
                list.selectedSearchMessagePosition += aLast - aFirst + 1
            if (list.newestPending) {
                list.newestPending = false
                main.scrollToBottom()
                return
            }
            if (list.anchorRow < 0)
                return
            list.anchorRow += aLast - aFirst + 1
            list.restoreAnchor()
            // The view settles the rows' places once more at its next layout.
            Qt.callLater(list.restoreAnchor)
        }
        function onModelReset() {
            list.anchorRow = -1
            list.selectedSearchMessagePosition = -1
        }
        function onHasNewerMessagesChanged() {
            list.updateBottomRow()
        }
    }

    ListView {
        id: list
        objectName: "list"

        property bool rangeSelection: main.shiftKeyPressed
        property int lastSelected: -1
        property int selectedSearchMessagePosition: -1
        // The row at the top edge and its distance below it, kept while the user scrolls.
        property int anchorRow: -1
        property real anchorOffset: 0
        property bool newestPending: false
        // A move to a found message is under way (onFindMessage).
        property bool jumping: false
        // The band of the day is being given up or taken back: not a move of the user's.
        property bool banding: false

        function handleItemClicked(index, sn, tag) {
            const model = main.selectionModel
            if (!model)
                return true
            if (main.controlKeyPressed)
                main.enableSelection()
            if (!main.selectionEnabled)
                return true
            if (rangeSelection && lastSelected >= 0) {
                let previous = lastSelected
                // rangeSelect toggles every row: the range starts just outside the selected block,
                // which would otherwise lose its edge row.
                if (!model.rowIntersectsSelection(index)) {
                    if (index < model.lowerBound)
                        previous = model.lowerBound - 1
                    else if (index > model.upperBound)
                        previous = model.upperBound + 1
                }
                model.rangeSelect(previous, index)
            } else {
                model.select(index)
            }
            lastSelected = index
            return true
        }
        function restoreAnchor() {
            if (anchorRow < 0 || anchorRow >= count)
                return
            forceLayout()
            const y = Rows.rowY(list, anchorRow)
            if (isNaN(y))
                positionViewAtIndex(anchorRow, ListView.Beginning)
            const placed = Rows.rowY(list, anchorRow)
            if (!isNaN(placed))
                contentY = placed - anchorOffset
            updateBottomRow()
        }
        function rememberAnchor() {
            const top = indexAt(1, contentY + 1)
            anchorRow = top
            const y = Rows.rowY(list, top)
            anchorOffset = isNaN(y) ? 0 : y - contentY
        }
        function updateBottomRow() {
            if (!main.messageList)
                return
            const bottom = indexAt(1, contentY + height - 1)
            const newer = main.messageList.hasNewerMessages
            if ((bottom > 0 || newer) && !main.buttonScrollDownVisibility)
                main.buttonScrollDownVisibility = true
            else if ((bottom === 0 || bottom === -1) && !newer)
                main.buttonScrollDownVisibility = false
            // Row 0 in view of a window around a found message: the next newer page.
            if (newer && !jumping && (bottom === 0 || bottom === -1 && count > 0 && Rows.rowShown(list, 0))) {
                main.messageList.fetchNewer()
            }
        }
        function fillShortChat() {
            bottomMargin = Math.max(0, height - contentHeight)
        }

        anchors.fill: parent
        anchors.leftMargin: main.width * 0.03
        anchors.rightMargin: main.width * 0.03
        clip: true
        verticalLayoutDirection: ListView.BottomToTop
        maximumFlickVelocity: 10000
        flickDeceleration: 200
        spacing: 1
        focus: true
        model: main.messageList
        boundsBehavior: Flickable.StopAtBounds

        onContentHeightChanged: fillShortChat()
        onHeightChanged: {
            fillShortChat()
            if (Rows.rowShown(list, 0))
                positionViewAtIndex(0, ListView.Contain)
        }
        onContentYChanged: {
            if (!main.messageList)
                return
            updateBottomRow()
            if (banding)
                main.showTopRow()
            else
                main.followTopRow()
        }

        Keys.onPressed: (aEvent) => {
            if (aEvent.key === Qt.Key_Shift || (aEvent.modifiers & Qt.ShiftModifier))
                main.shiftKeyPressed = true
            else if ((aEvent.modifiers & Qt.ControlModifier) && aEvent.key === Qt.Key_C
                     && main.selectionModel && main.selectionModel.hasSelection)
                main.copySelectedMessages()
            if (aEvent.key === Qt.Key_PageUp) {
                main.pageUp()
                aEvent.accepted = true
            } else if (aEvent.key === Qt.Key_PageDown) {
                main.pageDown()
                aEvent.accepted = true
            } else if (aEvent.key === Qt.Key_End && (aEvent.modifiers & Qt.ControlModifier)) {
                main.showNewest()
                aEvent.accepted = true
            }
        }

        Keys.onReleased: (aEvent) => {
            if (aEvent.key === Qt.Key_Shift)
                main.shiftKeyPressed = false
        }

        delegate: DelegateChooser {
            role: "role"

            DelegateChoice {
                roleValue: "0out"
                ChatMessagePersonal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision); flag: model.flag
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    text: model.msgConverted; chatDBID: main.chatDBID; isEdited: model.isEdited; isDeleted: model.isDeleted
                    linkWebPreview: model.linkWebPreview; titleWebPreview: model.titleWebPreview
                    descriptionWebPreview: model.descriptionWebPreview; imageUrlWebPreview: model.imageUrlWebPreview
                    searchText: main.mSearchText
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                }
            }
            DelegateChoice {
                roleValue: "0in"
                ChatMessageExternal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision)
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    initial_avatar: model.avatarUID; username: model.username
                    show_group_info: model.showGroupInfo
                    text: model.msgConverted; chatDBID: main.chatDBID; isEdited: model.isEdited; isDeleted: model.isDeleted
                    linkWebPreview: model.linkWebPreview; titleWebPreview: model.titleWebPreview
                    descriptionWebPreview: model.descriptionWebPreview; imageUrlWebPreview: model.imageUrlWebPreview
                    searchText: main.mSearchText
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                }
            }
            DelegateChoice {
                roleValue: "1out"
                ChatImagePersonal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision); flag: model.flag
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    text: model.msg; imagePath: model.filePath; imageSourceUrl: model.filePathUrl; fileName: model.fileName
                    fileState: model.fileState; fileDate: model.fileDate; transferProgress: model.transferProgress
                    contentLoading: model.contentLoading; isEdited: model.isEdited
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onDownloadFile: ModelManager.downloadFile(model.tag)
                }
            }
            DelegateChoice {
                roleValue: "1in"
                ChatImageExternal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision)
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    initial_avatar: model.avatarUID; username: model.username
                    show_group_info: model.showGroupInfo
                    text: model.msg; imagePath: model.filePath; imageSourceUrl: model.filePathUrl; fileName: model.fileName
                    fileState: model.fileState; transferProgress: model.transferProgress
                    contentLoading: model.contentLoading; isEdited: model.isEdited
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onDownloadFile: ModelManager.downloadFile(model.tag)
                }
            }
            DelegateChoice {
                roleValue: "2out"
                ChatVideoPersonal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision); flag: model.flag
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    text: model.msg; imagePath: model.filePath; thumbPath: model.fileThumb; thumbExists: model.fileThumbExists
                    fileName: model.fileName; fileState: model.fileState; fileDate: model.fileDate
                    transferProgress: model.transferProgress; contentLoading: model.contentLoading
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onDownloadFile: ModelManager.downloadFile(model.tag)
                }
            }
            DelegateChoice {
                roleValue: "2in"
                ChatVideoExternal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision)
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    initial_avatar: model.avatarUID; username: model.username
                    show_group_info: model.showGroupInfo
                    text: model.msg; imagePath: model.filePath; thumbPath: model.fileThumb; thumbExists: model.fileThumbExists
                    fileName: model.fileName; fileState: model.fileState
                    transferProgress: model.transferProgress; contentLoading: model.contentLoading
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onDownloadFile: ModelManager.downloadFile(model.tag)
                }
            }
            DelegateChoice {
                roleValue: "3out"
                ChatAudioPersonal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision); flag: model.flag
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    fileName: model.fileName; fileState: model.fileState; fileDate: model.fileDate
                    transferProgress: model.transferProgress; contentLoading: model.contentLoading
                    duration: model.duration; position: model.position; isPlaying: model.audioState
                    waveformValues: model.waveform
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onPlay: if (main.messageList) main.messageList.playAudio(index)
                    onPause: if (main.messageList) main.messageList.pauseAudio(index)
                    onMove: (aValue) => { if (main.messageList) main.messageList.moveAudio(index, aValue) }
                    onRetry: ModelManager.downloadFile(model.tag)
                }
            }
            DelegateChoice {
                roleValue: "3in"
                ChatAudioExternal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision)
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    initial_avatar: model.avatarUID; username: model.username
                    show_group_info: model.showGroupInfo
                    fileName: model.fileName; fileState: model.fileState
                    transferProgress: model.transferProgress; contentLoading: model.contentLoading
                    duration: model.duration; position: model.position; isPlaying: model.audioState
                    waveformValues: model.waveform
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onPlay: if (main.messageList) main.messageList.playAudio(index)
                    onPause: if (main.messageList) main.messageList.pauseAudio(index)
                    onMove: (aValue) => { if (main.messageList) main.messageList.moveAudio(index, aValue) }
                    onRetry: ModelManager.downloadFile(model.tag)
                }
            }
            DelegateChoice {
                roleValue: "4out"
                ChatFilePersonal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision); flag: model.flag
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    text: model.msg; filePath: model.filePath; fileName: model.fileName; fileSize: model.fileSize
                    fileState: model.fileState; fileDate: model.fileDate
                    transferProgress: model.transferProgress; contentLoading: model.contentLoading
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onFileClicked: main.fileClicked(model.fileState, model.filePath, model.tag)
                }
            }
            DelegateChoice {
                roleValue: "4in"
                ChatFileExternal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision)
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    initial_avatar: model.avatarUID; username: model.username
                    show_group_info: model.showGroupInfo
                    text: model.msg; filePath: model.filePath; fileName: model.fileName; fileSize: model.fileSize
                    fileState: model.fileState
                    transferProgress: model.transferProgress; contentLoading: model.contentLoading
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onFileClicked: main.fileClicked(model.fileState, model.filePath, model.tag)
                }
            }
            DelegateChoice {
                roleValue: "5out"
                ChatPositionPersonal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision); flag: model.flag
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    text: model.msg; latitude: model.latitude; longitude: model.longitude
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onPositionClicked: main.positionClicked(latitude, longitude)
                }
            }
            DelegateChoice {
                roleValue: "5in"
                ChatPositionExternal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision)
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    initial_avatar: model.avatarUID; username: model.username
                    show_group_info: model.showGroupInfo
                    text: model.msg; latitude: model.latitude; longitude: model.longitude
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                    onPositionClicked: main.positionClicked(latitude, longitude)
                }
            }
            DelegateChoice {
                roleValue: "6out"
                ChatContactPersonal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision); flag: model.flag
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    text: model.msg; number: model.vcfNumber; name: model.vcfName; contentLoading: model.contentLoading
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                }
            }
            DelegateChoice {
                roleValue: "6in"
                ChatContactExternal {
                    sn: model.sn; tag: model.tag; src: model.src; time: model.time
                    reply: model.parent_sn !== -1; reply_text: model.parent_msg; reply_user: model.parent_user
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group; selected: main.shouldHighlight(index, rowHighlight.revision)
                    RowHighlight { id: rowHighlight; row: index; target: main.selectionModel }
                    initial_avatar: model.avatarUID; username: model.username
                    show_group_info: model.showGroupInfo
                    text: model.msg; number: model.vcfNumber; name: model.vcfName; contentLoading: model.contentLoading
                    onItemClicked: (aIndex, aRight) => main.rowClicked(index, aRight, model.sn, model.tag, model.role, model.peer, model.fileState)
                    onReplyClicked: main.quotedClicked(model.parent_sn)
                }
            }
            DelegateChoice {
                roleValue: "20"
                ChatGenericMessage {
                    text: model.msg
                    date: model.separator
                    selected: false
                }
            }
            DelegateChoice {
                roleValue: "50"
                ChatMissedCall {
                    time: model.time
                    date: model.separator
                    padding: model.previousMessageIsMine ? 2 : 6
                    group: model.is_group
                    selected: false
                    onCallBack: main.callBack()
                }
            }
            // A row of a kind no choice names takes no room.
            DelegateChoice {
                Item {
                    objectName: "unknownRow"
                    width: ListView.view ? ListView.view.width : 0
                    height: 0
                }
            }
        }
    }

    // What the delegates' clicks do.
    function rowClicked(aIndex, aRightButton, aSn, aTag, aRole, aPeer, aFileState) {
        if (aRightButton)
            openMenu(aIndex, aTag, aRole, aPeer, aFileState)
        else
            list.handleItemClicked(aIndex, aSn, aTag)
    }
    function quotedClicked(aParentSn) {
        ModelManager.moveToSelectedMessageBySN(aParentSn, true, chatDBID)
    }
    function fileClicked(aState, aPath, aTag) {
        if (aState === Message.Available || aState === Message.Uploading)
            ModelManager.openFile(aPath)
        else if (aState === Message.Missing)
            ModelManager.downloadFile(aTag)
    }
    function positionClicked(aLatitude, aLongitude) {
        const link = SettingsManager.positionLink(aLatitude, aLongitude)
        if (link !== "")
            Qt.openUrlExternally(link)
    }

    // While the list moves, a chat taller than the list gives up the band at its top where the day
    // shows, so that no message text lies under the day; the rows keep their places on screen as
    // the band comes and goes. A shorter chat shows all its rows with their days: no day floats.
    // Placed after the change of the moving state, which may come amid the list's own layout.
    function placeDateBand() {
        const band = scroll && list.contentHeight > list.height
                ? floatingDate.height + 2 * floatingDate.anchors.topMargin : 0
        if (band === list.anchors.topMargin)
            return
        const bottom = list.contentY + list.height
        list.banding = true
        list.anchors.topMargin = band
        list.contentY = bottom - list.height
        list.banding = false
    }
    onScrollChanged: Qt.callLater(placeDateBand)

    Timer {
        id: dateTimer
        objectName: "dateTimer"
        interval: 300
        onTriggered: main.scroll = false
    }

    // The day of the topmost visible message while the list moves.
    Rectangle {
        id: floatingDate
        objectName: "floatingDate"
        anchors.top: parent.top
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: textDate.implicitWidth + 20
        height: textDate.implicitHeight + 10
        color: ThemeManager.background
        radius: 12
        visible: main.mainDate !== "" && list.anchors.topMargin > 0

        Text {
            id: textDate
            objectName: "textDate"
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 5
            anchors.bottomMargin: 5
            text: main.mainDate
            color: ThemeManager.foreground
            font.bold: true
        }
    }

    // Not the loaded rows' bar: its position is the share of the whole chat's messages up to the
    // top row, and releasing it shows the message at the pointed share.
    ScrollBar {
        id: scrollBar
        objectName: "scrollBar"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        policy: ScrollBar.AlwaysOn
        visible: list.contentHeight > main.height
        // A handle of its own height whatever the chat's length.
        size: 0
        minimumSize: 30 / Math.max(1, height)
        position: 1
        background: Rectangle {
            color: "transparent"
        }
        contentItem: Rectangle {
            implicitWidth: 6
            implicitHeight: 30
            radius: width / 2
            color: ThemeManager.secondaryForeground
        }
        onPressedChanged: {
            dateBox.visible = pressed
            if (pressed)
                placeDateBox()
            else
                ModelManager.moveToSelectedMessageByPosition(position, main.chatDBID)
        }
        onPositionChanged: {
            if (dateBox.visible)
                placeDateBox()
        }
        function placeDateBox() {
            date.text = ModelManager.getDateFromPosition(position, main.chatDBID)
            dateBox.y = main.height * position - dateBox.height
        }
    }

    Rectangle {
        id: dateBox
        objectName: "dateBox"
        anchors.right: parent.right
        anchors.rightMargin: 15
        width: Math.max(description.implicitWidth, date.implicitWidth) + 10
        height: date.implicitHeight + description.implicitHeight + 12
        color: ThemeManager.alternateBackground
        radius: 4
        visible: false

        Text {
            id: date
            objectName: "date"
            anchors.top: parent.top
            anchors.topMargin: 6
            anchors.left: parent.left
            anchors.right: parent.right
            horizontalAlignment: Text.AlignHCenter
            font.bold: true
            color: ThemeManager.foreground
            text: ""
        }
        Text {
            id: description
            objectName: "description"
            anchors.top: date.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            horizontalAlignment: Text.AlignHCenter
            text: "Press ctrl + G\nto open the calendar"
            font.pixelSize: 10
            color: ThemeManager.foreground
        }
    }

    TLStyle.Button {
        id: bottomButton
        objectName: "bottomButton"
        width: 32
        height: 32
        mRadius: 16
        mColor: ThemeManager.accent
        iconSource: TLStyle.TLIcons.back
        rotation: -90
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.horizontalCenterOffset: main.width / 2 - 28
        visible: main.buttonScrollDownVisibility
        focusPolicy: Qt.NoFocus
        Accessible.name: qsTr("Newest messages")
        onClicked: main.showNewest()
    }
}
