import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import velkora.aiManager 1.0
import velkora.clipboardHelper 1.0
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents
import "../Picker" as Picker
import "../AI" as AI
import "AttachmentText.js" as AttachmentText
import im.pavo.EmojiPicker

// The screen of one chat: the header, the search bar, the message list (or the empty state), the
// reply box, the selection bar and the composer, with the keys, sending, drafts and the token
// dialog. The main window makes one per chat it shows (and one without a chat for the empty
// state); a detached chat window makes one for its chat with isFloatingWindow set.
FocusScope {
    id: chatView

    required property var contact
    property bool isFloatingWindow: false
    readonly property int chatDBID: contact ? contact.DBID : -1
    property int previousChatDBID: -1
    readonly property bool isChatOpen: contact !== null && contact !== undefined && contact.DBID !== -1
    property bool visibleSearchBar: false
    property bool visibleReplyMessage: false
    property string replyTag: ""
    property int replySN: -1
    property string replyUsername: ""
    property string replyMsg: ""
    property string searchCurrentMsgIndex: "0"
    property string searchResultsCount: "0"
    property bool isRecording: false

    // The last drop announced for this chat: the files ({path, name, size} maps) and their total,
    // held for the review of dropped files.
    property var droppedFiles: []
    property real droppedTotalSize: 0

    // The view's pickers: the conversation body's and, at the root, the drop review. Each is made
    // at its first opening (most views never open one, and the empty view none) and then kept;
    // until then the property is null. picker() makes the one named.
    property var emojiPicker: null
    property var filePicker: null
    property var calendarPicker: null
    property var forwardPicker: null
    property var aiPicker: null
    property var dropPicker: null

    // What only a shown chat uses: its dialogs, the composer's menu and the writing aids' answer.
    // Made when the view first shows a chat and kept then (the empty view shows none of them);
    // the token dialog also when the token is asked for without a chat, the answer's box when
    // an answer for the view's chat id is there without a chat.
    property var callConfirmDialog: null
    property var tokenDialog: null
    property var contextMenu: null
    property var confirmDeleteMessages: null
    property var aiResponseBox: null

    readonly property var pProps: QtObject {
        readonly property int topBarHeight: 55
        readonly property int bottomBarHeight: 50
        readonly property int myStatus: StateManagerKeld.status
        readonly property bool inConf: StateManagerKeld.inConference
        readonly property bool confSupervisor: StateManagerKeld.confSupervisor
        readonly property bool calling: StateManagerKeld.calling
        readonly property bool statusCallable: ZevUtility.statusAllowsCalls(myStatus)
        readonly property bool callsEnabled: chatView.contact !== null && chatView.contact !== undefined
                                             && (chatView.contact.status === 1 || chatView.contact.isGroup)
                                             && (statusCallable || (inConf && confSupervisor)) && !calling
        property bool callVideoEnabled: false
    }

    signal contactInfoRequested(int dbid)

    focus: true

    function handleKeyPress(event) {
        const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
        if (event.key === Qt.Key_Shift || (event.modifiers & Qt.ShiftModifier))
            chatList.shiftKeyPressed = true
        if (ctrl && event.key === Qt.Key_F && isChatOpen) {
            if (visibleSearchBar)
                msgTextArea.forceActiveFocus()
            else
                searchTextField.forceActiveFocus()
            visibleSearchBar = !visibleSearchBar
            searchTextField.text = ""
        } else if (ctrl && event.key === Qt.Key_G && isChatOpen) {
            if (calendarPicker && calendarPicker.opened)
                calendarPicker.close()
            else
                openCalendar()
        } else if (event.key === Qt.Key_Escape) {
            escapePressed(event)
        } else if (event.key === Qt.Key_Return && visibleSearchBar && searchTextField.text.length > 2
                   && searchTextField.activeFocus) {
            ModelManager.searchUp(chatDBID)
        } else if (event.key === Qt.Key_Control) {
            chatList.controlKeyPressed = true
        } else if (ctrl && event.key === Qt.Key_End && isChatOpen) {
            chatList.showNewest()
            event.accepted = true
        } else if ((event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) && isChatOpen) {
            if (event.key === Qt.Key_PageUp)
                chatList.pageUp()
            else
                chatList.pageDown()
            event.accepted = true
        }
    }
    function escapePressed(event) {
        if (!isChatOpen)
            return
        // The writing aids' picker too: Escape over it must not close the chat beneath.
        const popups = [emojiPicker, filePicker, calendarPicker, forwardPicker, dropPicker, aiPicker]
        for (const popup of popups) {
            if (popup && popup.opened) {
                event.accepted = true
                msgTextArea.forceActiveFocus()
                popup.close()
                return
            }
        }
        if (visibleSearchBar) {
            event.accepted = true
            msgTextArea.forceActiveFocus()
            visibleSearchBar = false
            return
        }
        if (selectionBar.visible) {
            msgTextArea.forceActiveFocus()
            chatList.closeSelection()
            return
        }
        if (!isFloatingWindow) {
            saveDraft(msgTextArea.text)
            StateManagerKeld.closeChat()
        }
        event.accepted = true
    }
    function handleKeyRelease(event) {
        if (event.key === Qt.Key_Shift)
            chatList.shiftKeyPressed = false
        else if (event.key === Qt.Key_Control)
            chatList.controlKeyPressed = false
    }

    function clearReply() {
        replyTag = ""
        replyUsername = ""
        replyMsg = ""
        replySN = -1
        visibleReplyMessage = false
    }
    function sendMessage() {
        if (chatDBID !== -1)
            StateManagerKeld.sendNormMessage(msgTextArea.text, chatDBID, replySN)
        else
            console.log("Should not send a message if there is no valid chatDBID")
        saveDraft("")
        msgTextArea.text = ""
        clearReply()
        chatList.scrollToBottom()
    }
    function saveDraft(aDraft) {
        draftTimer.stop()
        const draft = aDraft.trim() !== "" ? msgTextArea.text : ""
        if (isChatOpen && contact && chatDBID !== -1 && draft !== contact.draft)
            StateManagerKeld.saveDraft(draft, chatDBID)
    }
    function restoreFocus() {
        Qt.callLater(() => {
            if (!chatView || !msgTextArea)
                return
            if (visibleSearchBar)
                searchTextField.forceActiveFocus()
            else
                msgTextArea.forceActiveFocus()
        })
    }
    // The picker of that name (a property above), made on the first call.
    function picker(aName) {
        if (chatView[aName])
            return chatView[aName]
        const makers = {
            "emojiPicker": [emojiPickerMaker, chatBackground],
            "filePicker": [filePickerMaker, chatBackground],
            "calendarPicker": [calendarPickerMaker, chatBackground],
            "forwardPicker": [forwardPickerMaker, chatBackground],
            "aiPicker": [aiPickerMaker, chatBackground],
            "dropPicker": [dropPickerMaker, chatView]
        }
        const maker = makers[aName]
        return maker ? makePart(aName, maker[0], maker[1]) : null
    }
    // The chat's own parts (the properties above), made once.
    function makeChatParts() {
        const parts = [
            ["callConfirmDialog", callConfirmDialogMaker, chatView],
            ["tokenDialog", tokenDialogMaker, chatView],
            ["contextMenu", contextMenuMaker, msgTextArea],
            // It places itself on the window's overlay.
            ["confirmDeleteMessages", confirmDeleteMessagesMaker, deleteSelectionBtn, {}],
            ["aiResponseBox", aiResponseBoxMaker, chatBackground]
        ]
        for (const part of parts)
            makePart(part[0], part[1], part[2], part[3])
    }
    // The part of that name (a property above) made once, by aMaker under aParent (its visual
    // parent too unless aProperties say otherwise); null when it cannot be made.
    function makePart(aName, aMaker, aParent, aProperties) {
        if (chatView[aName])
            return chatView[aName]
        const made = aMaker.createObject(aParent, aProperties !== undefined ? aProperties : { "parent": aParent })
        if (!made)
            console.warn("ChatView: could not make", aName)
        chatView[aName] = made
        return made
    }
    function makeAnswerBoxIfAnswered() {
        if (AIManager.modelAIResponse !== "" && AIManager.modelAIResponseChatDBID === chatDBID)
            makePart("aiResponseBox", aiResponseBoxMaker, chatBackground)
    }
    function openCalendar() {
        const calendarPicker = picker("calendarPicker")
        if (!calendarPicker)
            return
        calendarPicker.chatDBID = chatDBID
        calendarPicker.listOfDays = ModelManager.getCalendarListOfDays(0, chatDBID)
        calendarPicker.delta = 0
        calendarPicker.x = chatViewBg.x + chatViewBg.width / 2 - calendarPicker.width / 2
        calendarPicker.open()
    }
    function showForwardPicker(messagesTags) {
        const forwardPicker = picker("forwardPicker")
        if (!forwardPicker)
            return
        forwardPicker.height = 700
        forwardPicker.width = 330
        if (chatList.height < 700) {
            forwardPicker.height = chatList.height - 10
            forwardPicker.y = 5
        } else {
            forwardPicker.y = chatList.height - 700 - 5
        }
        if (chatList.width < 330) {
            forwardPicker.width = chatList.width - 10
            forwardPicker.x = 5
        } else {
            forwardPicker.x = (chatList.width - 330) / 2
        }
        forwardPicker.messages = messagesTags
        forwardPicker.open()
    }
    // A group's call asks first; a person's starts at once.
    function callButtonClicked(aVideoEnabled) {
        if (!contact)
            return
        if (contact.isGroup) {
            pProps.callVideoEnabled = aVideoEnabled
            if (callConfirmDialog)
                callConfirmDialog.open()
        } else {
            startCall(aVideoEnabled)
            restoreFocus()
        }
    }
    function startCall(aVideoEnabled) {
        if (!contact)
            return
        if (contact.isGroup)
            StateManagerKeld.callGroupWithDBID(chatDBID, aVideoEnabled)
        else
            StateManagerKeld.callContactWithDBID(chatDBID, aVideoEnabled)
    }

    // The recording's elapsed time as minutes and seconds (the voice rows' text); the minutes are
    // not capped.
    function getTime(totalSeconds) {
        return AttachmentText.getTime(totalSeconds * 1000)
    }

    // Dropped or pasted paths: trimmed text, nothing more (the native side makes them paths).
    function sanitizeInboundPath(rawPath) {
        if (rawPath === undefined || rawPath === null || rawPath === "")
            return ""
        return String(rawPath).trim()
    }
    function prepareDroppedFiles(rawPaths, dbid) {
        const cleaned = []
        for (const raw of (rawPaths ? rawPaths : [])) {
            const path = sanitizeInboundPath(raw)
            if (path !== "")
                cleaned.push(path)
        }
        const droppable = StateManagerKeld.getDroppableFiles(cleaned)
        if (droppable.length === 0)
            return false
        StateManagerKeld.dropFiles(droppable, dbid)
        return true
    }
    // Files announced for this chat: kept for the review; drops for other chats are not its
    // business.
    function offerDroppedFiles(aFiles, aTotalSize, aDbid) {
        if (aDbid !== chatDBID || aDbid < 1)
            return
        droppedFiles = aFiles
        droppedTotalSize = aTotalSize
        const review = picker("dropPicker")
        if (review)
            review.openWithFiles(aFiles, aTotalSize, aDbid)
    }

    // Tab and Backtab on aItem move the focus along the window's chain; true when it was one.
    function tabToNext(aItem, event) {
        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
            return false
        const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
        const next = aItem.nextItemInFocusChain(forward)
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
        return true
    }
    function loadDraft() {
        msgTextArea.text = contact.draft
        msgTextArea.cursorPosition = msgTextArea.text.length
    }

    Keys.onPressed: (event) => handleKeyPress(event)
    Keys.onReleased: (event) => handleKeyRelease(event)

    Component.onCompleted: {
        StateManagerKeld.setChatViewVisible(true)
        if (contact && contact.DBID !== -1)
            loadDraft()
        previousChatDBID = chatDBID
        if (isChatOpen)
            makeChatParts()
        else
            makeAnswerBoxIfAnswered()
        msgTextArea.forceActiveFocus()
        // Files dropped on this chat's row while no view showed it wait in the state manager;
        // asked once the view is laid out (and left for the next view when this one is gone by
        // then).
        const view = chatView
        const dbid = chatDBID
        Qt.callLater(() => {
            if (!view || view.chatDBID !== dbid)
                return
            const pending = StateManagerKeld.takePendingDrop(dbid)
            if (pending && pending.files)
                view.offerDroppedFiles(pending.files, pending.totalSize, dbid)
        })
        console.debug("myStatus: " + pProps.myStatus + "  inConf: " + pProps.inConf + "  confSupervisor: "
                      + pProps.confSupervisor)
    }
    onIsChatOpenChanged: {
        if (isChatOpen)
            makeChatParts()
    }
    onContactChanged: {
        if (previousChatDBID !== -1 && msgTextArea.text !== "") {
            const trimmed = msgTextArea.text.trim()
            if (trimmed !== "")
                StateManagerKeld.saveDraft(trimmed, previousChatDBID)
        }
        if (!isFloatingWindow && previousChatDBID !== chatDBID && (searchTextField.text !== "" || visibleSearchBar)) {
            searchTextField.text = ""
            visibleSearchBar = false
        }
        if (contact && contact.DBID !== -1) {
            loadDraft()
            if (dropPicker && dropPicker.dbid !== contact.DBID)
                dropPicker.close()
            // Only while the focus is still inside this view: the main window replaces the view
            // right after a switch, and the view on its way out must not take the focus from the
            // new one (or from the chats list).
            Qt.callLater(() => {
                if (chatView && msgTextArea && chatView.activeFocus)
                    msgTextArea.forceActiveFocus()
            })
        } else {
            msgTextArea.text = ""
            if (dropPicker)
                dropPicker.close()
        }
        previousChatDBID = chatDBID
    }
    Component.onDestruction: {
        saveDraft(msgTextArea.text)
        StateManagerKeld.setChatViewVisible(false)
        if (isRecording)
            StateManagerKeld.deleteAudioRecordered()
        isRecording = false
        visibleReplyMessage = false
        // Another window's answer stays for its box.
        if (AIManager.modelAIResponseChatDBID === chatDBID)
            AIManager.cleanModelResponse()
    }

    Connections {
        target: AIManager
        function onRequestToken() {
            const dialog = chatView.makePart("tokenDialog", tokenDialogMaker, chatView)
            if (dialog)
                dialog.open()
        }
        function onModelAIResponseChanged() {
            chatView.makeAnswerBoxIfAnswered()
        }
    }
    Connections {
        target: StateManagerKeld
        function onShowInfoMessageInChat(aChatDBID, aMessage) {
            if (aChatDBID === chatView.chatDBID)
                chatViewBg.infoBannerText = aMessage
        }
        function onDropFilesEvent(aFiles, aTotalSize, aDbid) {
            chatView.offerDroppedFiles(aFiles, aTotalSize, aDbid)
        }
        // Every view hears the one recorder; only one recording shows it.
        function onTimerChanged(aTime) {
            audioTimer.text = chatView.getTime(aTime)
        }
    }
    Connections {
        target: ModelManager
        function onSearchNumberChanged(aChatDBID, aIndex, aTotal) {
            if (aChatDBID !== chatView.chatDBID)
                return
            chatView.searchCurrentMsgIndex = String(aIndex)
            chatView.searchResultsCount = String(aTotal)
        }
    }

    ClipboardHelper {
        id: clipboard
    }

    Timer {
        id: draftTimer
        objectName: "draftTimer"
        interval: 1000
        onTriggered: chatView.saveDraft(msgTextArea.text)
    }

    Rectangle {
        id: chatViewBg
        objectName: "chatViewBg"

        property string infoBannerText: ""
        readonly property bool infoBannerVisible: infoBannerText !== ""

        function startInfoBannerEntrance() {
            infoBannerWrapper.visible = true
            infoBannerWrapper.rollProgress = 0
            // Two turns later the banner has laid out the new text and the wrapper taken its size.
            Qt.callLater(() => Qt.callLater(() => {
                if (!chatViewBg || !infoBannerWrapper.visible || infoBannerExitAnim.running)
                    return
                infoBannerEntranceAnim.restart()
                infoBannerHideTimer.restart()
            }))
        }
        function dismissInfoBanner() {
            if (!infoBannerWrapper.visible || infoBannerExitAnim.running)
                return
            infoBannerEntranceAnim.stop()
            infoBannerExitAnim.start()
        }

        anchors.fill: parent
        color: "transparent"
        onInfoBannerVisibleChanged: {
            if (infoBannerVisible)
                startInfoBannerEntrance()
        }
        Component.onCompleted: {
            if (infoBannerVisible)
                startInfoBannerEntrance()
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                id: chatHeader
                objectName: "chatHeader"
                Layout.fillWidth: true
                Layout.preferredHeight: chatView.pProps.topBarHeight
                color: ThemeManager.chatViewTopBarBg
                enabled: chatView.isChatOpen
                opacity: chatView.isChatOpen ? 1 : 0

                RowLayout {
                    id: topTlbrLayout
                    objectName: "topTlbrLayout"
                    anchors.fill: parent
                    anchors.leftMargin: 5
                    anchors.rightMargin: 5
                    spacing: 5

                    TLComponents.TLAvatar {
                        id: chatAvatar
                        objectName: "chatAvatar"
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                        Layout.alignment: Qt.AlignVCenter
                        avatarText: chatView.contact ? chatView.contact.avatarUID : ""
                        isGroup: chatView.contact ? chatView.contact.isGroup : false
                        status: chatView.contact ? chatView.contact.status : -1
                        dbid: chatView.chatDBID
                        removeStatus: chatView.contact ? (chatView.contact.isEliminated || chatView.contact.isGroup) : false

                        MouseArea {
                            objectName: "chatAvatarMouseArea"
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton
                            onClicked: chatView.contactInfoRequested(chatView.chatDBID)
                        }
                    }

                    Column {
                        objectName: "contactColumn"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 50
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 0

                        Text {
                            id: contactName
                            objectName: "contactName"
                            width: parent.width
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            text: chatView.contact ? chatView.contact.displayName : ""
                            textFormat: Text.PlainText
                            color: ThemeManager.foreground
                            font.pixelSize: 15
                            font.bold: true

                            MouseArea {
                                objectName: "contactNameMouseArea"
                                anchors.fill: parent
                                acceptedButtons: Qt.LeftButton
                                onClicked: chatView.contactInfoRequested(chatView.chatDBID)
                            }
                        }
                        Text {
                            id: contactStatus
                            objectName: "contactStatus"
                            width: parent.width
                            text: chatView.contact ? chatView.contact.statusString : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: "#7A7A7A"
                            visible: !chatAvatar.isGroup && !chatAvatar.removeStatus && chatView.contact !== null
                                     && chatView.contact !== undefined && chatView.contact.status >= 0
                        }
                    }

                    TLStyle.Button {
                        id: videoCallButton
                        objectName: "videoCallButton"
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                        Layout.alignment: Qt.AlignVCenter
                        iconSource: TLStyle.TLIcons.video
                        enabled: chatView.pProps.callsEnabled
                        Accessible.name: qsTr("Video call")
                        // Neither Space nor Return starts a call; Tab still moves on.
                        Keys.onPressed: (event) => {
                            if (!chatView.tabToNext(videoCallButton, event))
                                event.accepted = true
                        }
                        Keys.onReleased: (event) => event.accepted = true
                        onClicked: chatView.callButtonClicked(true)
                    }
                    TLStyle.Button {
                        id: audioCallButton
                        objectName: "audioCallButton"
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                        Layout.alignment: Qt.AlignVCenter
                        iconSource: TLStyle.TLIcons.phone
                        enabled: chatView.pProps.callsEnabled
                        Accessible.name: qsTr("Audio call")
                        Keys.onPressed: (event) => {
                            if (!chatView.tabToNext(audioCallButton, event))
                                event.accepted = true
                        }
                        Keys.onReleased: (event) => event.accepted = true
                        onClicked: chatView.callButtonClicked(false)
                    }
                    TLStyle.Button {
                        id: filterButton
                        objectName: "filterButton"
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                        Layout.alignment: Qt.AlignVCenter
                        iconSource: TLStyle.TLIcons.magnifyingGlass
                        Accessible.name: qsTr("Search in the chat")
                        onClicked: {
                            chatView.visibleSearchBar = !chatView.visibleSearchBar
                            chatView.restoreFocus()
                        }
                    }
                }
            }

            Rectangle {
                id: searchBar
                objectName: "searchBar"
                Layout.preferredWidth: parent.width > 500 ? 500 : parent.width
                Layout.preferredHeight: 46
                Layout.alignment: Qt.AlignRight
                visible: chatView.visibleSearchBar
                color: ThemeManager.alternateBackground
                radius: 4
                onVisibleChanged: {
                    if (!visible)
                        searchTextField.text = ""
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 5
                    anchors.rightMargin: 5
                    spacing: 8

                    TLStyle.Button {
                        id: calendarButton
                        objectName: "calendarButton"
                        Layout.preferredWidth: 30
                        Layout.preferredHeight: 30
                        iconSource: TLStyle.TLIcons.calendar
                        Accessible.name: qsTr("Go to a date")
                        onClicked: chatView.openCalendar()
                    }

                    Rectangle {
                        id: searchFieldBox
                        objectName: "searchFieldBox"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        color: "transparent"
                        radius: 5
                        border.width: 1
                        border.color: ThemeManager.border

                        Image {
                            id: searchIcon
                            objectName: "searchIcon"
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 8
                            source: TLStyle.TLIcons.magnifyingGlass
                            sourceSize.height: searchFieldBox.height / 2
                        }

                        TextField {
                            id: searchTextField
                            objectName: "searchTextField"
                            anchors.left: searchIcon.right
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            color: ThemeManager.foreground
                            placeholderText: qsTr("Search")
                            placeholderTextColor: ThemeManager.secondaryForeground
                            background: null
                            font.pixelSize: 16
                            rightPadding: infoNumberSearchRow.width + 20
                            selectByMouse: true
                            onTextChanged: ModelManager.search(text, chatView.chatDBID)

                            Row {
                                id: infoNumberSearchRow
                                objectName: "infoNumberSearchRow"
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter

                                Text {
                                    objectName: "searchCurrentIndexText"
                                    text: chatView.searchCurrentMsgIndex
                                    color: ThemeManager.foreground
                                }
                                Text {
                                    text: "/"
                                    color: ThemeManager.foreground
                                }
                                Text {
                                    objectName: "searchResultsCountText"
                                    text: chatView.searchResultsCount
                                    color: ThemeManager.foreground
                                }
                            }
                        }
                    }

                    Rectangle {
                        id: searchNavigationBox
                        objectName: "searchNavigationBox"
                        Layout.preferredWidth: 60
                        Layout.preferredHeight: 28
                        color: ThemeManager.alternateBackground
                        radius: 5

                        TLStyle.Button {
                            id: searchUp
                            objectName: "searchUp"
                            anchors.left: parent.left
                            width: 29
                            height: parent.height
                            mRadius: 5
                            rotation: -90
                            iconSource: TLStyle.TLIcons.chevronRight
                            mColor: pressed ? ThemeManager.buttonPressed : hovered ? ThemeManager.buttonHover : ThemeManager.alternateBackground
                            enabled: Number(chatView.searchResultsCount) > 0 && Number(chatView.searchCurrentMsgIndex) > 1
                            Accessible.name: qsTr("Older match")
                            onClicked: {
                                if (searchTextField.text.length > 2)
                                    ModelManager.searchUp(chatView.chatDBID)
                            }
                        }
                        Rectangle {
                            id: searchBtnSpacing
                            objectName: "searchBtnSpacing"
                            anchors.left: searchUp.right
                            anchors.right: searchDown.left
                            height: parent.height
                            color: ThemeManager.alternateBackground
                        }
                        TLStyle.Button {
                            id: searchDown
                            objectName: "searchDown"
                            anchors.right: parent.right
                            width: 29
                            height: parent.height
                            mRadius: 5
                            rotation: -90
                            iconSource: TLStyle.TLIcons.chevronLeft
                            mColor: pressed ? ThemeManager.buttonPressed : hovered ? ThemeManager.buttonHover : ThemeManager.alternateBackground
                            enabled: Number(chatView.searchResultsCount) > 0
                                     && Number(chatView.searchCurrentMsgIndex) !== Number(chatView.searchResultsCount)
                            Accessible.name: qsTr("Newer match")
                            onClicked: {
                                if (searchTextField.text.length > 2)
                                    ModelManager.searchDown(chatView.chatDBID)
                            }
                        }
                    }

                    TLStyle.Button {
                        id: closeButton
                        objectName: "closeButton"
                        Layout.preferredWidth: 30
                        Layout.preferredHeight: 30
                        Layout.rightMargin: 5
                        mRadius: 5
                        iconSource: TLStyle.TLIcons.close
                        mColor: pressed ? ThemeManager.buttonPressed : hovered ? ThemeManager.buttonHover : ThemeManager.alternateBackground
                        Accessible.name: qsTr("Close the search")
                        onClicked: {
                            searchTextField.text = ""
                            chatView.visibleSearchBar = false
                            chatView.restoreFocus()
                        }
                    }
                }
            }

            // The conversation body.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Rectangle {
                    id: chatBackground
                    objectName: "chatBackground"
                    anchors.fill: parent
                    anchors.topMargin: 5
                    anchors.bottomMargin: 5
                    color: "transparent"

                    ChatList {
                        id: chatList
                        objectName: "chatList"
                        anchors.fill: parent
                        visible: chatView.isChatOpen
                        chatDBID: chatView.chatDBID
                        mSearchText: searchTextField.text
                        onReplyToMessage: (tag, sn, username, msg) => {
                            chatView.replyTag = tag
                            chatView.replySN = sn
                            chatView.replyUsername = username
                            chatView.replyMsg = msg
                            chatView.visibleReplyMessage = true
                            msgTextArea.forceActiveFocus()
                        }
                        // A group's missed call is answered by calling the group.
                        onCallBack: {
                            if (chatView.contact && chatView.contact.isGroup)
                                StateManagerKeld.callGroupWithDBID(chatView.chatDBID, false)
                            else
                                StateManagerKeld.callContactWithDBID(chatView.chatDBID, false)
                        }
                        onClosedMenu: msgTextArea.forceActiveFocus()
                        onForwardMessages: (list) => chatView.showForwardPicker(list)
                        onSelectionStarted: {
                            if (!selectionBar.visible)
                                selectionBar.visible = true
                        }
                        onSelectionFinished: {
                            if (selectionBar.visible)
                                selectionBar.visible = false
                            if (!chatView.visibleSearchBar)
                                msgTextArea.forceActiveFocus()
                        }
                    }

                    // The composer's text gets aText at its cursor; nothing selected is replaced.
                    // The cursor lands after the whole of it, counted in UTF-16 units as the text
                    // area counts.
                    function insertTextAtCursor(aText) {
                        const position = msgTextArea.cursorPosition
                        const text = msgTextArea.text
                        msgTextArea.text = text.substring(0, position) + aText + text.substring(position)
                        msgTextArea.cursorPosition = position + aText.length
                    }

                    Component {
                        id: emojiPickerMaker
                        EmojiPicker {
                            objectName: "emojiPicker"
                            width: 310
                            height: 400
                            // Escape is the view's: it closes the open picker first. While the
                            // picker's search field holds the focus the key never reaches the view,
                            // so the picker closes itself then.
                            closePolicy: activeFocus ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnPressOutside
                            theme: SettingsManager.theme
                            defaultSkinTone: "neutral"
                            skinTonesDisabled: false
                            searchPlaceholder: qsTr("Search")
                            searchDisabled: false
                            onEmojiClicked: (aEmoji) => chatBackground.insertTextAtCursor(aEmoji)
                            onClosePopup: msgTextArea.forceActiveFocus()
                        }
                    }
                    Component {
                        id: filePickerMaker
                        Picker.FilePicker {
                            objectName: "filePicker"
                            width: 220
                            chatDBID: chatView.chatDBID
                            onClosed: msgTextArea.forceActiveFocus()
                        }
                    }
                    Component {
                        id: forwardPickerMaker
                        Picker.ForwardPicker {
                            objectName: "forwardPicker"
                            width: 330
                            height: 700
                            onClosePopup: {
                                msgTextArea.forceActiveFocus()
                                chatList.closeSelection()
                            }
                        }
                    }
                    Component {
                        id: calendarPickerMaker
                        Picker.CalendarPicker {
                            objectName: "calendarPicker"
                            onClosed: chatView.restoreFocus()
                        }
                    }
                    Component {
                        id: aiPickerMaker
                        Picker.AiPicker {
                            objectName: "aiPicker"
                            onTranslation: AIManager.translation(msgTextArea.text, chatView.isFloatingWindow ? chatView.chatDBID : -1)
                            onCorrection: AIManager.correction(msgTextArea.text, chatView.isFloatingWindow ? chatView.chatDBID : -1)
                            onClosed: msgTextArea.forceActiveFocus()
                        }
                    }

                    ColumnLayout {
                        objectName: "emptyState"
                        anchors.centerIn: parent
                        spacing: 20

                        Image {
                            id: logoImage
                            objectName: "logoImage"
                            Layout.alignment: Qt.AlignHCenter
                            source: ThemeManager.showLogoWhenNoOpenChat ? TLStyle.TLIcons.mainIcon : ""
                            sourceSize.width: chatBackground.width / 3
                            visible: ThemeManager.showLogoWhenNoOpenChat && !chatView.isChatOpen
                        }
                        Rectangle {
                            id: labelBackground
                            objectName: "labelBackground"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: centeredLabel.width + 20
                            Layout.preferredHeight: centeredLabel.height + 10
                            radius: (centeredLabel.height + 10) / 2
                            color: ThemeManager.alternateBackground
                            visible: !chatView.isChatOpen

                            Label {
                                id: centeredLabel
                                objectName: "centeredLabel"
                                anchors.centerIn: parent
                                text: qsTr("Select a chat to start messaging")
                                color: ThemeManager.foreground
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: replyContainer
                objectName: "replyContainer"
                Layout.fillWidth: true
                Layout.preferredHeight: 70
                visible: chatView.isChatOpen && chatView.visibleReplyMessage
                color: ThemeManager.alternateBackground

                Rectangle {
                    objectName: "replyInner"
                    anchors.fill: parent
                    anchors.leftMargin: 45
                    anchors.rightMargin: 45
                    anchors.topMargin: 20
                    anchors.bottomMargin: 0
                    color: "transparent"

                    Rectangle {
                        objectName: "replyAccentBar"
                        anchors.left: parent.left
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        width: 6
                        radius: 3
                        color: ThemeManager.outgoingBubble
                    }
                    // Both texts may come from a peer: shown as written, never as markup.
                    Text {
                        id: replyName
                        objectName: "replyName"
                        anchors.left: parent.left
                        anchors.leftMargin: 15
                        anchors.right: parent.right
                        anchors.rightMargin: 5
                        anchors.top: parent.top
                        height: 25
                        text: chatView.replyUsername !== "" ? chatView.replyUsername : contactName.text
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        font.bold: true
                        font.pixelSize: 14
                        color: ThemeManager.foreground
                        verticalAlignment: Text.AlignBottom
                    }
                    Text {
                        id: replyDescription
                        objectName: "replyDescription"
                        anchors.left: parent.left
                        anchors.leftMargin: 15
                        anchors.right: parent.right
                        anchors.rightMargin: 5
                        anchors.bottom: parent.bottom
                        height: 25
                        text: chatView.replyMsg
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: ThemeManager.foreground
                        verticalAlignment: Text.AlignTop
                    }
                }

                TLStyle.Button {
                    id: closeReplyContainer
                    objectName: "closeReplyContainer"
                    width: 30
                    height: 30
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.top: parent.top
                    anchors.topMargin: 8
                    mRadius: 5
                    iconSource: TLStyle.TLIcons.close
                    mColor: pressed ? ThemeManager.buttonPressed : hovered ? ThemeManager.buttonHover : ThemeManager.alternateBackground
                    Accessible.name: qsTr("Close the reply")
                    onClicked: {
                        chatView.clearReply()
                        msgTextArea.forceActiveFocus()
                    }
                }
            }

            // A chat that can no longer be written to: the reason, and for a person the way
            // back onto the preferred list.
            Rectangle {
                id: addContactBar
                objectName: "addContactBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 100
                Layout.alignment: Qt.AlignHCenter
                visible: chatView.isChatOpen && chatView.contact.isEliminated && !selectionBar.visible
                color: ThemeManager.alternateBackground

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10

                    Text {
                        objectName: "addContactText"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                        color: ThemeManager.foreground
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        maximumLineCount: 2
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        elide: Text.ElideRight
                        text: !chatView.contact ? ""
                              : chatView.contact.isGroup
                                ? qsTr("You cannot send messages to this group because you are no longer a participant.")
                                : qsTr("You cannot send messages to this contact because they are not on your preferred list.")
                    }
                    TLStyle.Button {
                        id: addContactBtn
                        objectName: "addContactBtn"
                        Layout.preferredHeight: 30
                        Layout.bottomMargin: 5
                        Layout.alignment: Qt.AlignHCenter
                        visible: chatView.contact ? !chatView.contact.isGroup : false
                        mText: qsTr("Add contact")
                        mColor: ThemeManager.accent
                        onClicked: StateManagerKeld.addContact(chatView.chatDBID, chatView.contact.name,
                                                               chatView.contact.surname)
                    }
                }
            }

            Rectangle {
                id: selectionBar
                objectName: "selectionBar"
                Layout.fillWidth: true
                Layout.preferredHeight: chatView.pProps.bottomBarHeight
                visible: false
                color: ThemeManager.alternateBackground

                RowLayout {
                    anchors.fill: parent
                    spacing: 15

                    Text {
                        id: numOfSelectionText
                        objectName: "numOfSelectionText"
                        Layout.leftMargin: 10
                        text: (chatList ? chatList.selectionCount : 0) + " Selected"
                        color: ThemeManager.foreground
                        font.pixelSize: 14
                        font.bold: true
                    }
                    Item {
                        objectName: "leftSpacer"
                        Layout.fillWidth: true
                    }
                    TLStyle.Button {
                        id: copySelectionBtn
                        objectName: "copySelectionBtn"
                        Layout.preferredWidth: 30
                        Layout.preferredHeight: 30
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        iconSource: TLStyle.TLIcons.copy
                        toolTip: qsTr("Copy")
                        mRadius: 5
                        mColor: ThemeManager.alternateBackground
                        visible: !chatList.selectionDeleteOnly
                        enabled: chatList.selectionCount > 0
                        Accessible.name: qsTr("Copy")
                        onClicked: {
                            chatList.copySelectedMessages()
                            copiedTooltip.show(copiedTooltip.text)
                            chatList.closeSelection()
                        }

                        TLStyle.TLTooltip {
                            id: copiedTooltip
                            objectName: "copiedTooltip"
                            text: qsTr("Messages copied to the clipboard")
                            delay: 0
                            visible: false
                        }
                    }
                    TLStyle.Button {
                        id: forwardSelectionBtn
                        objectName: "forwardSelectionBtn"
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        iconSource: TLStyle.TLIcons.forward
                        toolTip: qsTr("Forward")
                        mRadius: 5
                        mColor: ThemeManager.alternateBackground
                        visible: !chatList.selectionDeleteOnly
                        enabled: chatList.selectionCount > 0
                        Accessible.name: qsTr("Forward")
                        onClicked: chatView.showForwardPicker(chatList.selectedMessagesTags())
                    }
                    TLStyle.Button {
                        id: deleteSelectionBtn
                        objectName: "deleteSelectionBtn"
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                        Layout.rightMargin: 10
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        iconSource: TLStyle.TLIcons.deleteIcon
                        toolTip: qsTr("Delete")
                        mRadius: 5
                        mColor: ThemeManager.alternateBackground
                        enabled: chatList.selectionCount > 0
                        Accessible.name: qsTr("Delete")
                        onClicked: {
                            if (chatView.confirmDeleteMessages)
                                chatView.confirmDeleteMessages.open()
                        }
                    }
                    Item {
                        objectName: "rightSpacer"
                        Layout.fillWidth: true
                    }
                    // As wide as the count, so that the two spacers are equal and the actions
                    // stay centred whatever the count.
                    Item {
                        id: closeButtonContainer
                        objectName: "closeButtonContainer"
                        Layout.preferredWidth: numOfSelectionText.width
                        Layout.fillHeight: true
                        Layout.rightMargin: 10

                        TLStyle.Button {
                            id: closeButtonSelection
                            objectName: "closeButtonSelection"
                            width: 35
                            height: 35
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            iconSource: TLStyle.TLIcons.close
                            mRadius: 5
                            mColor: ThemeManager.alternateBackground
                            Accessible.name: qsTr("Close the selection")
                            onClicked: chatList.closeSelection()
                        }
                    }
                }
            }

            Rectangle {
                id: messageBar
                objectName: "messageBar"

                readonly property int vInsets: 14
                readonly property int itemsHeight: 35
                readonly property int maxHeight: textFieldBg.maxHeight + vInsets
                readonly property bool aiOn: typeof AI_FUNCTIONALITIES !== "undefined" && AI_FUNCTIONALITIES && AIManager.status

                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(chatView.pProps.bottomBarHeight, Math.min(flickableArea.contentHeight + vInsets, maxHeight))
                visible: !selectionBar.visible && !addContactBar.visible
                opacity: chatView.isChatOpen ? 1 : 0
                enabled: chatView.isChatOpen && !(chatView.contact && chatView.contact.isEliminated)
                color: ThemeManager.chatViewBottomBarBg

                TLStyle.Button {
                    id: attach
                    objectName: "attach"
                    width: messageBar.itemsHeight
                    height: messageBar.itemsHeight
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: messageBar.vInsets / 2
                    visible: !chatView.isRecording
                    iconSource: TLStyle.TLIcons.plus
                    mRadius: 180
                    Accessible.name: qsTr("Attach")
                    onClicked: {
                        const picker = chatView.picker("filePicker")
                        if (!picker)
                            return
                        picker.width = 220
                        picker.x = 5
                        // Above the composer also when the list's height changes while it is open
                        // (a window resized, the view's bars still settling).
                        picker.y = Qt.binding(() => chatList.height - picker.height - 10)
                        picker.open()
                    }
                }

                Rectangle {
                    id: textFieldBg
                    objectName: "textFieldBg"

                    readonly property int maxHeight: 125 + flickableArea.vInsets

                    anchors.left: attach.right
                    anchors.leftMargin: 8
                    anchors.right: emoji.left
                    anchors.rightMargin: 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: messageBar.vInsets / 2
                    height: Math.max(messageBar.itemsHeight, Math.min(flickableArea.contentHeight, maxHeight))
                    visible: !chatView.isRecording
                    radius: 15
                    color: ThemeManager.background

                    Flickable {
                        id: flickableArea
                        objectName: "flickableArea"

                        readonly property int vInsets: 4

                        function ensureVisible(r) {
                            if (contentX >= r.x)
                                contentX = r.x
                            else if (contentX + width <= r.x + r.width)
                                contentX = r.x + r.width - width
                            if (contentY >= r.y)
                                contentY = r.y
                            else if (contentY + height <= r.y + r.height)
                                contentY = r.y + r.height - height
                        }

                        anchors.fill: parent
                        anchors.topMargin: 2
                        anchors.bottomMargin: 2
                        anchors.leftMargin: 4
                        anchors.rightMargin: 2
                        contentWidth: textFieldBg.width - 35
                        contentHeight: Math.max(messageBar.itemsHeight, msgTextArea.contentHeight + msgTextArea.vInsets)
                        flickableDirection: Flickable.VerticalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        onContentHeightChanged: contentY = Math.max(0, contentHeight - height)

                        ScrollBar.vertical: ScrollBar {
                            id: verticalScrollBar
                            objectName: "verticalScrollBar"
                            parent: textFieldBg
                            x: textFieldBg.width - width
                            y: 12
                            height: textFieldBg.height - 12
                            background: Item {}
                            policy: flickableArea.contentHeight + flickableArea.vInsets > textFieldBg.maxHeight ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                        }

                        TextArea {
                            id: msgTextArea
                            objectName: "msgTextArea"

                            readonly property int vInsets: 12
                            property bool containsValidText: false

                            function insertLineBreak() {
                                const position = cursorPosition
                                text = text.substring(0, position) + "\n" + text.substring(position)
                                cursorPosition = position + 1
                            }
                            function pasteDecision(event) {
                                if (clipboard.hasFileUrl()) {
                                    chatView.prepareDroppedFiles(clipboard.getText().split("\n"), chatView.chatDBID)
                                    event.accepted = true
                                } else if (clipboard.hasClipboardFile()) {
                                    const path = clipboard.saveClipboardFileToTemp()
                                    if (path !== "")
                                        chatView.prepareDroppedFiles([path], chatView.chatDBID)
                                    event.accepted = true
                                } else {
                                    event.accepted = false
                                }
                            }

                            width: flickableArea.width - 6
                            height: Math.max(messageBar.itemsHeight - flickableArea.vInsets, contentHeight + vInsets)
                            font.pixelSize: 16
                            color: ThemeManager.foreground
                            placeholderText: qsTr("Type a message")
                            placeholderTextColor: ThemeManager.secondaryForeground
                            background: null
                            wrapMode: TextEdit.Wrap
                            verticalAlignment: TextEdit.AlignVCenter
                            persistentSelection: true
                            selectByMouse: true

                            onTextChanged: {
                                containsValidText = text.trim() !== ""
                                draftTimer.restart()
                            }
                            onContentHeightChanged: flickableArea.contentHeight = contentHeight + vInsets
                            onCursorRectangleChanged: flickableArea.ensureVisible(cursorRectangle)

                            // Sending and line breaks are decided when Enter is let go, with the
                            // modifiers held then; the press only keeps the text area from
                            // breaking the line itself.
                            Keys.onPressed: (event) => {
                                const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
                                if (enter) {
                                    event.accepted = true
                                } else if (chatView.tabToNext(msgTextArea, event)) {
                                    // Tab walks the window's controls, as everywhere in the
                                    // interface, instead of typing a tab into the message.
                                } else if (ctrl && event.key === Qt.Key_V) {
                                    pasteDecision(event)
                                } else {
                                    event.accepted = false
                                }
                            }
                            Keys.onReleased: (event) => {
                                const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
                                const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                                if (enter && event.isAutoRepeat) {
                                    event.accepted = true
                                } else if (enter && (ctrl || shift)) {
                                    insertLineBreak()
                                    event.accepted = true
                                } else if (enter) {
                                    if (containsValidText)
                                        chatView.sendMessage()
                                    event.accepted = true
                                } else if (ctrl && event.key === Qt.Key_V) {
                                    event.accepted = clipboard.hasFileUrl() || clipboard.hasClipboardFile()
                                } else {
                                    event.accepted = false
                                }
                            }

                            MouseArea {
                                objectName: "textMouseArea"
                                anchors.fill: parent
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                hoverEnabled: true
                                cursorShape: Qt.IBeamCursor
                                onPressed: (mouse) => {
                                    if (mouse.button === Qt.LeftButton) {
                                        msgTextArea.forceActiveFocus()
                                        mouse.accepted = false
                                    }
                                }
                                onClicked: (mouse) => {
                                    if (mouse.button === Qt.RightButton && chatView.contextMenu)
                                        chatView.contextMenu.popup(msgTextArea, mouse.x, mouse.y)
                                }
                            }

                        }
                    }
                }

                TLStyle.Button {
                    id: emoji
                    objectName: "emoji"
                    width: messageBar.itemsHeight
                    height: messageBar.itemsHeight
                    anchors.right: aiButton.left
                    anchors.rightMargin: 4
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: messageBar.vInsets / 2
                    visible: !chatView.isRecording
                    enabled: !chatView.isRecording
                    iconSource: TLStyle.TLIcons.faceSmiling
                    mRadius: 180
                    Accessible.name: qsTr("Emoji")
                    onClicked: {
                        const picker = chatView.picker("emojiPicker")
                        if (!picker)
                            return
                        picker.width = 310
                        picker.height = 400
                        if (chatList.height < 400) {
                            picker.height = chatList.height - 10
                            picker.y = 5
                        } else {
                            picker.y = chatList.height - 400
                        }
                        if (chatList.width < 310) {
                            picker.width = chatList.width - 10
                            picker.x = 5
                        } else {
                            picker.x = chatList.width - 310
                        }
                        picker.open()
                    }
                }

                TLStyle.Button {
                    id: aiButton
                    objectName: "aiButton"
                    width: messageBar.aiOn ? messageBar.itemsHeight : 0
                    height: messageBar.aiOn ? messageBar.itemsHeight : 0
                    anchors.right: sendOrMicBtn.left
                    anchors.rightMargin: messageBar.aiOn ? 4 : 0
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: messageBar.vInsets / 2
                    visible: messageBar.aiOn && !chatView.isRecording
                    enabled: AIManager.modelAIAvailable && msgTextArea.containsValidText && !chatView.isRecording
                    iconSource: TLStyle.TLIcons.wandStars
                    mRadius: 180
                    Accessible.name: qsTr("Writing aids")
                    onClicked: {
                        const picker = chatView.picker("aiPicker")
                        if (!picker)
                            return
                        picker.width = 220
                        picker.x = chatList.width - 220 - 10
                        picker.y = chatList.height - picker.height - 10
                        picker.open()
                    }
                }

                // While a voice message is recorded: the blinking dot, the time and the discard
                // button beside the send button.
                Rectangle {
                    id: recordingRectangle
                    objectName: "recordingRectangle"
                    height: messageBar.itemsHeight
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.right: sendOrMicBtn.left
                    anchors.rightMargin: 8
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: messageBar.vInsets / 2
                    visible: chatView.isRecording
                    color: "transparent"

                    TLStyle.Button {
                        id: deleteAudio
                        objectName: "deleteAudio"
                        width: 30
                        height: 30
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.topMargin: 2.5
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 2.5
                        iconSource: TLStyle.TLIcons.deleteIcon
                        mRadius: 5
                        mColor: pressed ? ThemeManager.buttonPressed : hovered ? ThemeManager.buttonHover : ThemeManager.alternateBackground
                        Accessible.name: qsTr("Discard the voice message")
                        onClicked: {
                            chatView.isRecording = false
                            StateManagerKeld.deleteAudioRecordered()
                        }
                    }
                    Text {
                        id: audioTimer
                        objectName: "audioTimer"
                        anchors.right: deleteAudio.left
                        anchors.rightMargin: 8
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        color: ThemeManager.foreground
                        text: "00:00"
                    }
                    Rectangle {
                        id: dot
                        objectName: "dot"
                        width: 10
                        height: 10
                        radius: 5
                        anchors.right: audioTimer.left
                        anchors.rightMargin: 8
                        anchors.top: parent.top
                        anchors.topMargin: 12.5
                        color: "red"

                        SequentialAnimation {
                            id: blinkAnimation
                            objectName: "blinkAnimation"
                            running: chatView.isRecording
                            loops: Animation.Infinite
                            onRunningChanged: {
                                if (!running)
                                    dot.color = "red"
                            }
                            ColorAnimation { target: dot; property: "color"; from: "red"; to: "transparent"; duration: 1400 }
                            ColorAnimation { target: dot; property: "color"; from: "transparent"; to: "red"; duration: 600 }
                        }
                    }
                }

                TLStyle.Button {
                    id: sendOrMicBtn
                    objectName: "sendOrMicBtn"
                    width: messageBar.itemsHeight
                    height: messageBar.itemsHeight
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: messageBar.vInsets / 2
                    iconSource: msgTextArea.containsValidText || chatView.isRecording ? TLStyle.TLIcons.darkPaperPlane : TLStyle.TLIcons.mic
                    mRadius: 180
                    Accessible.name: msgTextArea.containsValidText ? qsTr("Send") : qsTr("Record a voice message")
                    // No key presses it (Space, Enter); Tab still moves on.
                    Keys.onPressed: (event) => {
                        if (!chatView.tabToNext(sendOrMicBtn, event))
                            event.accepted = true
                    }
                    onClicked: {
                        enabled = false
                        clickDebounceTimer.restart()
                        if (msgTextArea.containsValidText) {
                            chatView.sendMessage()
                            msgTextArea.forceActiveFocus()
                        } else if (chatView.isRecording) {
                            chatView.isRecording = false
                            StateManagerKeld.sendAudioRecordered(chatView.chatDBID, chatView.replySN)
                            chatView.clearReply()
                            msgTextArea.forceActiveFocus()
                            chatList.scrollToBottom()
                        } else {
                            audioTimer.text = "00:00"
                            chatView.isRecording = StateManagerKeld.startRecording(chatView.chatDBID)
                        }
                    }

                    Timer {
                        id: clickDebounceTimer
                        objectName: "clickDebounceTimer"
                        interval: 400
                        onTriggered: sendOrMicBtn.enabled = true
                    }
                }
            }
        }

        // The notice of a failed transfer: rolls open under the header, closes by itself.
        Item {
            id: infoBannerWrapper
            objectName: "infoBannerWrapper"

            property real rollProgress: 1

            width: infoBanner.width
            height: infoBanner.height
            anchors.horizontalCenter: parent.horizontalCenter
            y: chatHeader.height + 15
            visible: false
            transform: Scale {
                origin.x: infoBanner.width / 2
                origin.y: 0
                xScale: 1
                yScale: infoBannerWrapper.rollProgress
            }

            TLComponents.TLTextBanner {
                id: infoBanner
                objectName: "infoBanner"
                x: 0
                y: 0
                text: chatViewBg.infoBannerText
                // A server's reply may be in it: shown as written.
                textFormat: Text.PlainText
                textColor: ThemeManager.foreground
                bannerColor: ThemeManager.alternateBackground
                borderColor: ThemeManager.border
            }
            MouseArea {
                objectName: "infoBannerMouseArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: chatViewBg.dismissInfoBanner()
            }

            NumberAnimation {
                id: infoBannerEntranceAnim
                target: infoBannerWrapper
                property: "rollProgress"
                to: 1
                duration: 420
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                id: infoBannerExitAnim
                target: infoBannerWrapper
                property: "rollProgress"
                to: 0
                duration: 320
                easing.type: Easing.InCubic
                onStopped: {
                    chatViewBg.infoBannerText = ""
                    infoBannerWrapper.visible = false
                    infoBannerHideTimer.stop()
                }
            }
            Timer {
                id: infoBannerHideTimer
                objectName: "infoBannerHideTimer"
                interval: 5000
                onTriggered: chatViewBg.dismissInfoBanner()
            }
        }
    }

    // Files dragged over the view: the overlay while the drag is inside, the review once they
    // are dropped.
    DropArea {
        id: dropArea
        objectName: "dropArea"

        property int dragFileCount: 0

        x: 0
        y: 0
        width: chatView.width
        height: chatView.height
        enabled: chatView.isChatOpen

        onEntered: (drag) => {
            const urls = drag.hasUrls ? drag.urls.map((aUrl) => String(aUrl)) : []
            dragFileCount = StateManagerKeld.getDroppableFiles(urls).length
        }
        onExited: dragFileCount = 0
        onDropped: (drop) => {
            dragFileCount = 0
            const urls = drop.hasUrls ? drop.urls.map((aUrl) => String(aUrl)) : []
            if (chatView.prepareDroppedFiles(urls, chatView.chatDBID))
                drop.accept(Qt.CopyAction)
        }

        Rectangle {
            id: dropOverlay
            objectName: "dropOverlay"
            anchors.fill: parent
            visible: dropArea.containsDrag && chatView.isChatOpen
            color: Qt.rgba(ThemeManager.alternateBackground.r, ThemeManager.alternateBackground.g,
                           ThemeManager.alternateBackground.b, 0.60)
            border.color: ThemeManager.accent
            border.width: 2

            Rectangle {
                objectName: "dropCard"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 320)
                height: 118
                radius: 18
                color: ThemeManager.background
                border.color: ThemeManager.accent
                border.width: 2

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 6

                    Image {
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        Layout.alignment: Qt.AlignHCenter
                        source: TLStyle.TLIcons.filePicker
                        sourceSize.width: 28
                        sourceSize.height: 28
                    }
                    Text {
                        objectName: "dropOverlayTitle"
                        Layout.fillWidth: true
                        text: dropArea.dragFileCount > 1 ? qsTr("Drop ") + dropArea.dragFileCount + qsTr(" files to send")
                                                          : qsTr("Drop file to send")
                        font.pixelSize: 18
                        font.bold: true
                        color: ThemeManager.foreground
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        objectName: "dropOverlayHint"
                        Layout.fillWidth: true
                        text: qsTr("Review before sending")
                        font.pixelSize: 13
                        color: ThemeManager.secondaryForeground
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }

    Component {
        id: dropPickerMaker
        Picker.DropFilePicker {
            objectName: "dropPicker"
            maxWidth: chatView.width * 0.7
            maxHeight: chatView.height * 0.7
            x: Math.max(0, (chatView.width - width) / 2)
            y: Math.max(0, (chatView.height - height) / 2)
            // Closed, the review gives the composer its keys back.
            onClosed: chatView.restoreFocus()
            onSendFiles: (filePaths, dbid) => {
                const paths = []
                for (const raw of filePaths) {
                    const path = chatView.sanitizeInboundPath(raw)
                    if (path !== "")
                        paths.push(path)
                }
                if (paths.length > 0) {
                    StateManagerKeld.uploadFile(paths, dbid)
                    chatList.scrollToBottom()
                }
            }
        }
    }

    Component {
        id: callConfirmDialogMaker
        TLComponents.TLConfirmDialog {
            objectName: "callConfirmDialog"
            // Escape closes a pop-up only while it holds the focus.
            focus: true
            x: topTlbrLayout.x + audioCallButton.x + audioCallButton.width - width
            y: chatHeader.y + chatHeader.height
            T.Overlay.modal: Rectangle {
                color: "transparent"
            }
            textFormat: Text.RichText
            text: qsTr("Start ") + (chatView.pProps.callVideoEnabled ? qsTr("a <b>video</b>") : qsTr("an <b>audio</b>"))
                  + qsTr(" <b>call</b> with all the available members of the group")
            onAccepted: {
                chatView.startCall(chatView.pProps.callVideoEnabled)
                close()
                chatView.restoreFocus()
            }
            onRejected: {
                close()
                chatView.restoreFocus()
            }
        }
    }

    Component {
        id: tokenDialogMaker
        TLComponents.TLConfirmDialogWithEditText {
            objectName: "tokenDialog"
            anchors.centerIn: parent
            text: qsTr("Please enter your personal <b>token</b> to activate and access AI features")
            textFormat: Text.RichText
            placeHolderText: qsTr("Insert token")
            source: TLStyle.TLIcons.token
            echoMode: TextInput.Password
            onAccepted: (result) => {
                AIManager.saveToken(result)
                close()
            }
            onRejected: close()
        }
    }

    Component {
        id: contextMenuMaker
        TLStyle.TLMenu {
            objectName: "contextMenu"
            width: 170
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onClosed: msgTextArea.forceActiveFocus()

            TLStyle.TLMenuItem {
                objectName: "copyItem"
                text: qsTr("Copy")
                mIconPath: TLStyle.TLIcons.copy
                enabled: msgTextArea.selectedText !== ""
                onTriggered: {
                    msgTextArea.copy()
                    msgTextArea.forceActiveFocus()
                }
            }
            TLStyle.TLMenuItem {
                objectName: "pasteItem"
                text: qsTr("Paste")
                mIconPath: TLStyle.TLIcons.paste
                enabled: msgTextArea.canPaste
                onTriggered: {
                    msgTextArea.paste()
                    msgTextArea.forceActiveFocus()
                }
            }
            TLStyle.TLMenuItem {
                objectName: "cutItem"
                text: qsTr("Cut")
                mIconPath: TLStyle.TLIcons.cut
                enabled: msgTextArea.selectedText !== ""
                onTriggered: {
                    msgTextArea.cut()
                    msgTextArea.forceActiveFocus()
                }
            }
            TLStyle.TLMenuItem {
                objectName: "selectAllItem"
                text: qsTr("Select All")
                mIconPath: TLStyle.TLIcons.selectAll
                enabled: msgTextArea.text !== ""
                onTriggered: {
                    msgTextArea.selectAll()
                    msgTextArea.forceActiveFocus()
                }
            }
        }
    }

    Component {
        id: confirmDeleteMessagesMaker
        TLComponents.TLConfirmDialog {
            objectName: "confirmDeleteMessages"
            parent: T.Overlay.overlay
            anchors.centerIn: parent
            text: qsTr("Do you really want to delete the selected messages?")
            onAccepted: {
                chatList.deleteSelectedMessages()
                close()
            }
            onRejected: close()
        }
    }

    Component {
        id: aiResponseBoxMaker
        AI.AiResponseBox {
            objectName: "aiResponseBox"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            maxHeight: chatBackground.height - 24
            maxWidth: chatBackground.width - 24
            chatDBID: chatView.chatDBID
            visible: typeof AI_FUNCTIONALITIES !== "undefined" && AI_FUNCTIONALITIES && modelResponse !== ""
            onApplyChanges: (aText) => {
                msgTextArea.text = aText
                msgTextArea.cursorPosition = msgTextArea.text.length
                AIManager.cleanModelResponse()
            }
        }
    }
}
