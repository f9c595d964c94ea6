import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.aiManager 1.0
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../support"
import "qrc:/qt/qml/chat/qml/Chat"

// The conversation view in the main window over the signed-in profile, against the views' KELD
// test server with the real model manager, database worker and clipboard: sending at the server,
// the Enter keys, drafts read back from the database, the Escape chain, the composer's growth,
// menu, lock and paste, and the message list's rows, pages, jumps and clicks.
ViewTestCase {
    id: testCase
    name: "Conversation"

    property var win: null

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 640
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function child(aName) {
        const item = findChild(view(), aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function textArea() {
        return child("msgTextArea")
    }
    function chatList() {
        return child("chatList")
    }
    function listView() {
        return findChild(chatList(), "list")
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function activate() {
        // The window manager may lag: ask again while waiting.
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => mainChat() === aDbid && view() && view().chatDBID === aDbid && listView().count > 0, 20000,
                  "main chat " + mainChat() + " view " + (view() ? view().chatDBID : "none")
                  + " rows " + (view() && listView() ? listView().count : "none"))
        tryVerify(() => textArea().activeFocus || !win.active, 10000)
    }
    function focusComposer() {
        activate()
        textArea().forceActiveFocus()
        tryVerify(() => textArea().activeFocus, 10000)
    }
    function serverChats() {
        return notificationBench.serverReceivedChats()
    }
    function lastServerChat() {
        const chats = serverChats()
        return chats.length > 0 ? chats[chats.length - 1] : null
    }
    // The row at the bottom edge of the list (-1 over the margin).
    function bottomRow() {
        const list = listView()
        return list.indexAt(1, list.contentY + list.height - 1)
    }
    function rowItem(aRow) {
        const list = listView()
        list.positionViewAtIndex(aRow, ListView.Contain)
        list.forceLayout()
        return list.itemAtIndex(aRow)
    }

    function test_a_withoutAChatTheEmptyStateShowsAndKeysDoNothing() {
        tryVerify(() => view() !== null && !view().isChatOpen, 10000)
        const label = child("labelBackground")
        verify(label.visible)
        compare(child("centeredLabel").text, "Select a chat to start messaging")
        compare(label.radius, label.height / 2)
        verify(!child("logoImage").visible)
        verify(!chatList().visible)
        compare(child("messageBar").opacity, 0)
        verify(!child("messageBar").enabled)
        compare(child("chatHeader").opacity, 0)
        verify(child("messageBar").height >= 50)

        const event = { key: Qt.Key_F, modifiers: Qt.ControlModifier, accepted: false }
        view().handleKeyPress(event)
        verify(!view().visibleSearchBar)
        const calendar = createTemporaryObject(pickerStandIn, child("chatBackground"), { "parent": child("chatBackground") })
        view().calendarPicker = calendar
        view().handleKeyPress({ key: Qt.Key_G, modifiers: Qt.ControlModifier, accepted: false })
        verify(!calendar.opened, "no calendar without a chat")
        const escape = { key: Qt.Key_Escape, modifiers: Qt.NoModifier, accepted: false }
        const closes = viewBench.logCount("ModelManager::closeMainChat")
        view().handleKeyPress(escape)
        verify(!escape.accepted, "Escape without a chat is left unhandled")
        compare(viewBench.logCount("ModelManager::closeMainChat"), closes)
    }

    function test_b_aTextIsSentAsTypedWithItsParent() {
        openInMain(103)
        focusComposer()
        const before = serverChats().length
        view().replyTag = "t-3"
        view().replySN = 3
        view().replyUsername = "Carol"
        view().replyMsg = "Not bold"
        view().visibleReplyMessage = true
        textArea().text = "  spaced out words \n"
        keyClick(Qt.Key_Return)
        compare(textArea().text, "")
        verify(!view().visibleReplyMessage)
        compare(view().replySN, -1)
        compare(view().replyTag, "")
        tryVerify(() => serverChats().length === before + 1, 20000)
        compare(lastServerChat().text, "  spaced out words \n")
        compare(lastServerChat().to, 103)
        compare(lastServerChat().parentSN, 3)
        // The list shows the newest row, the message just sent, at its bottom.
        tryVerify(() => rowItem(0) && findChild(rowItem(0), "body").text.indexOf("spaced out words") >= 0, 10000)
        tryCompare(chatList(), "buttonScrollDownVisibility", false, 10000)
        compare(rowItem(0).objectName, "ChatMessagePersonal")

        // Blanks only: nothing goes, no line break; the next text is the next one the server sees.
        textArea().text = "   \n  "
        keyClick(Qt.Key_Return)
        compare(textArea().text, "   \n  ")
        textArea().text = "after the blanks"
        keyClick(Qt.Key_Return)
        tryVerify(() => serverChats().length === before + 2, 20000)
        compare(lastServerChat().text, "after the blanks")
        compare(lastServerChat().parentSN, -1)
    }

    Component {
        id: detachedView
        Item {
            property alias chat: chat
            property var shown: null
            width: 500
            height: 500
            ChatView {
                id: chat
                anchors.fill: parent
                contact: parent.shown
                isFloatingWindow: true
            }
        }
    }

    function test_c_withoutAChatIdNothingIsSentAndTheComposerIsCleared() {
        const holder = createTemporaryObject(detachedView, testCase, { "shown": null })
        verify(holder !== null)
        const chat = holder.chat
        const area = findChild(chat, "msgTextArea")
        const before = serverChats().length
        const lines = viewBench.consoleCount("Should not send a message if there is no valid chatDBID")
        area.text = "to nobody"
        chat.replySN = 9
        chat.visibleReplyMessage = true
        chat.sendMessage()
        compare(viewBench.consoleCount("Should not send a message if there is no valid chatDBID"), lines + 1)
        compare(area.text, "")
        compare(chat.replySN, -1)
        verify(!chat.visibleReplyMessage)
        holder.destroy()
        StateManagerKeld.setChatViewVisible(true)
        // A text sent afterwards is the next one the server sees.
        openInMain(103)
        focusComposer()
        textArea().text = "after nobody"
        keyClick(Qt.Key_Return)
        tryVerify(() => serverChats().length === before + 1, 20000)
        compare(lastServerChat().text, "after nobody")
    }

    function test_d_enterKeys_data() {
        const press = (k, m) => ({ press: true, key: k, modifiers: m })
        const release = (k, m) => ({ press: false, key: k, modifiers: m })
        const S = Qt.ShiftModifier
        const C = Qt.ControlModifier
        return [
            { tag: "Enter", text: "hi", events: [press(Qt.Key_Return, 0), release(Qt.Key_Return, 0)], sent: true },
            { tag: "Shift+Enter", text: "hi",
              events: [press(Qt.Key_Shift, 0), press(Qt.Key_Return, S), release(Qt.Key_Return, S), release(Qt.Key_Shift, S)],
              expected: "hi\n" },
            { tag: "Ctrl+Enter", text: "hi",
              events: [press(Qt.Key_Control, 0), press(Qt.Key_Return, C), release(Qt.Key_Return, C), release(Qt.Key_Control, C)],
              expected: "hi\n" },
            { tag: "Ctrl+Shift+Enter: one line break", text: "hi",
              events: [press(Qt.Key_Return, C | S), release(Qt.Key_Return, C | S)], expected: "hi\n" },
            { tag: "Alt+Enter sends", text: "hi",
              events: [press(Qt.Key_Return, Qt.AltModifier), release(Qt.Key_Return, Qt.AltModifier)], sent: true },
            { tag: "Shift let go before Enter sends", text: "hi",
              events: [press(Qt.Key_Shift, 0), press(Qt.Key_Return, S), release(Qt.Key_Shift, S), release(Qt.Key_Return, 0)],
              sent: true },
            { tag: "the keypad's Enter", text: "hi",
              events: [press(Qt.Key_Enter, Qt.KeypadModifier), release(Qt.Key_Enter, Qt.KeypadModifier)], sent: true },
            { tag: "Enter on blanks", text: "  ",
              events: [press(Qt.Key_Return, 0), release(Qt.Key_Return, 0)], expected: "  " },
            { tag: "Shift+Enter on an empty text: a line break, still empty", text: "",
              events: [press(Qt.Key_Return, S), release(Qt.Key_Return, S)], expected: "\n" }
        ]
    }
    function test_d_enterKeys(data) {
        openInMain(103)
        focusComposer()
        const before = serverChats().length
        textArea().text = data.text
        textArea().cursorPosition = data.text.length
        for (const event of data.events) {
            if (event.press)
                keyPress(event.key, event.modifiers)
            else
                keyRelease(event.key, event.modifiers)
        }
        if (data.sent) {
            compare(textArea().text, "")
            tryVerify(() => serverChats().length === before + 1, 20000)
            compare(lastServerChat().text, data.text)
        } else {
            // Sending empties the composer at once: a text still there was not sent.
            compare(textArea().text, data.expected)
            compare(textArea().cursorPosition, data.expected.length)
            compare(textArea().containsValidText, data.expected.trim() !== "")
            compare(findChild(view(), "sendOrMicBtn").iconSource.toString().indexOf("mic") >= 0, data.expected.trim() === "")
        }
        textArea().text = ""
    }

    function stores() {
        return viewBench.logCount("DBManager::onSaveDraft")
    }

    function test_e_draftsAreStoredAfterThePauseAndReadBack() {
        openInMain(104)
        focusComposer()
        let count = stores()
        textArea().text = "a draft for dave "
        tryVerify(() => viewBench.storedDraft(104) === "a draft for dave ", 15000, viewBench.storedDraft(104))
        compare(stores(), count + 1, "one store after the pause")
        tryVerify(() => view().contact.draft === "a draft for dave ", 10000)
        // Equal to the stored one: not stored again.
        count = stores()
        view().saveDraft(textArea().text)
        viewBench.settleWorker()
        compare(stores(), count)

        // Kept per chat: a switch stores it trimmed and the chat's view loads it back.
        openInMain(103)
        compare(viewBench.storedDraft(104), "a draft for dave")
        compare(textArea().text, "")
        openInMain(104)
        compare(textArea().text, "a draft for dave")
        compare(textArea().cursorPosition, "a draft for dave".length)

        // Blanks remove it.
        textArea().text = "   "
        tryVerify(() => viewBench.storedDraft(104) === "", 15000, viewBench.storedDraft(104))
    }

    // The view compares its text with the chat's draft, which follows the store asked for at once:
    // a draft cleared before its store came back is stored cleared.
    function test_e2_aDraftClearedRightAfterItsStoreIsStoredCleared() {
        openInMain(104)
        focusComposer()
        textArea().text = "gone soon"
        view().saveDraft(textArea().text)
        textArea().text = ""
        view().saveDraft("")
        viewBench.settleWorker()
        compare(viewBench.storedDraft(104), "")
        compare(view().contact.draft, "")
    }

    function test_f_escapeStoresTheDraftAndClosesTheChat() {
        openInMain(104)
        focusComposer()
        textArea().text = "closing words "
        keyClick(Qt.Key_Escape)
        tryCompare(testCase, "mainChatShown", -1, 10000)
        tryVerify(() => viewBench.storedDraft(104) === "closing words", 10000, viewBench.storedDraft(104))
        tryVerify(() => view() && !view().isChatOpen, 10000)
        openInMain(104)
        compare(textArea().text, "closing words")
        textArea().text = ""
        view().saveDraft("")
        tryVerify(() => viewBench.storedDraft(104) === "", 10000)
    }
    readonly property int mainChatShown: ModelManager.mainWindowChatContact ? ModelManager.mainWindowChatContact.DBID : -1

    function test_g_aDetachedViewStoresOnDestructionAndItsEscapeClosesNothing() {
        openInMain(104)
        const dave = view().contact
        openInMain(103)
        const holder = createTemporaryObject(detachedView, testCase, { "shown": dave })
        const chat = holder.chat
        const area = findChild(chat, "msgTextArea")
        area.text = "from the window"
        const escape = { key: Qt.Key_Escape, modifiers: Qt.NoModifier, accepted: false }
        chat.handleKeyPress(escape)
        verify(escape.accepted)
        compare(mainChat(), 103)
        holder.destroy()
        StateManagerKeld.setChatViewVisible(true)
        tryVerify(() => viewBench.storedDraft(104) === "from the window", 10000, viewBench.storedDraft(104))
        StateManagerKeld.saveDraft("", 104)
        tryVerify(() => viewBench.storedDraft(104) === "", 10000)
    }

    // The pickers' slots of the view take stand-in popups with the members the view uses; they
    // close only when the view closes them, so each press shows which one the view chose.
    Component {
        id: pickerStandIn
        Popup {
            property int chatDBID: -1
            property var listOfDays: []
            property int delta: -1
            property var messages: []
            property int dbid: -1
            function openWithFiles(aFiles, aTotalSize, aDbid) {
                dbid = aDbid
                open()
            }
            width: 230
            height: 345
            closePolicy: Popup.NoAutoClose
            onClosed: dbid = -1
        }
    }
    function placePickers() {
        const body = child("chatBackground")
        const pickers = {}
        for (const name of ["emojiPicker", "filePicker", "calendarPicker", "forwardPicker", "aiPicker"]) {
            pickers[name] = createTemporaryObject(pickerStandIn, body, { "parent": body, "objectName": name })
            view()[name] = pickers[name]
        }
        pickers.dropPicker = createTemporaryObject(pickerStandIn, view(), { "parent": view(), "objectName": "dropPicker" })
        view().dropPicker = pickers.dropPicker
        return pickers
    }
    function openOnes(aPickers) {
        return Object.keys(aPickers).filter((name) => aPickers[name].opened || aPickers[name].visible)
    }
    function escapeClosesOnly(aPickers, aName) {
        compare(openOnes(aPickers).indexOf(aName) >= 0, true, aName + " is open")
        const others = openOnes(aPickers).filter((name) => name !== aName)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !aPickers[aName].visible, 5000, aName + " closed")
        compare(openOnes(aPickers), others, "one popup per press")
        tryVerify(() => textArea().activeFocus, 10000)
        compare(mainChat(), 103)
    }

    function test_h_theEscapeChain() {
        openInMain(103)
        focusComposer()
        const pickers = placePickers()
        // The emoji picker from its button and the calendar from Ctrl+G: Escape closes the emoji
        // picker first, the next one the calendar.
        mouseClick(child("emoji"))
        tryVerify(() => pickers.emojiPicker.opened, 5000)
        focusComposer()
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryVerify(() => pickers.calendarPicker.opened, 5000)
        compare(pickers.calendarPicker.chatDBID, 103)
        compare(pickers.calendarPicker.delta, 0)
        compare(pickers.calendarPicker.listOfDays, ModelManager.getCalendarListOfDays(0, 103))
        const bg = child("chatViewBg")
        compare(pickers.calendarPicker.x, bg.x + bg.width / 2 - pickers.calendarPicker.width / 2)
        focusComposer()
        escapeClosesOnly(pickers, "emojiPicker")
        escapeClosesOnly(pickers, "calendarPicker")
        // Ctrl+G again opens it, and once more closes it.
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryVerify(() => pickers.calendarPicker.opened, 5000)
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryVerify(() => !pickers.calendarPicker.visible, 5000)
        focusComposer()

        // The attachment, forward and drop pickers all open: closed in that order.
        mouseClick(child("attach"))
        view().showForwardPicker(["t-1"])
        view().offerDroppedFiles([{ "path": "/tmp/x", "name": "x", "size": 1 }], 1, 103)
        tryVerify(() => openOnes(pickers).length === 3, 5000, JSON.stringify(openOnes(pickers)))
        compare(pickers.forwardPicker.messages, ["t-1"])
        compare(pickers.dropPicker.dbid, 103)
        focusComposer()
        escapeClosesOnly(pickers, "filePicker")
        escapeClosesOnly(pickers, "forwardPicker")
        escapeClosesOnly(pickers, "dropPicker")

        // Then the search bar.
        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(view().visibleSearchBar)
        tryVerify(() => child("searchTextField").activeFocus, 10000)
        child("searchTextField").text = "bo"
        keyClick(Qt.Key_Escape)
        verify(!view().visibleSearchBar)
        compare(child("searchTextField").text, "")
        tryVerify(() => textArea().activeFocus, 10000)
        compare(mainChat(), 103)

        // Then the selection, the press left to the window.
        chatList().enableSelection()
        verify(child("selectionBar").visible)
        verify(!child("messageBar").visible)
        const escape = { key: Qt.Key_Escape, modifiers: Qt.NoModifier, accepted: false }
        view().handleKeyPress(escape)
        verify(!escape.accepted, "the selection's Escape is left unhandled")
        verify(!child("selectionBar").visible)
        verify(child("messageBar").visible)
        compare(mainChat(), 103)

        // Nothing else open: the chat closes.
        tryVerify(() => textArea().activeFocus, 10000)
        keyClick(Qt.Key_Escape)
        tryCompare(testCase, "mainChatShown", -1, 10000)
    }

    // Where the composer's and the view's openers place their pickers, over a list taller and
    // lower than the pickers.
    function test_h_pickerPlaces_data() {
        return [
            { tag: "a tall list", height: 1000 },
            { tag: "a low list", height: 480 }
        ]
    }
    function test_h_pickerPlaces(data) {
        win.height = data.height
        tryVerify(() => win.height === data.height, 10000)
        openInMain(103)
        focusComposer()
        const pickers = placePickers()
        const list = chatList()
        tryVerify(() => data.height > 600 ? list.height >= 700 : list.height < 400, 10000, "list " + list.height)
        mouseClick(child("emoji"))
        const emoji = pickers.emojiPicker
        tryVerify(() => emoji.opened, 5000)
        compare(emoji.height, list.height < 400 ? list.height - 10 : 400)
        compare(emoji.y, list.height < 400 ? 5 : list.height - 400)
        compare(emoji.width, list.width < 310 ? list.width - 10 : 310)
        compare(emoji.x, list.width < 310 ? 5 : list.width - 310)

        mouseClick(child("attach"))
        const files = pickers.filePicker
        tryVerify(() => files.opened, 5000)
        compare(files.width, 220)
        compare(files.x, 5)
        compare(files.y, list.height - files.height - 10)

        view().showForwardPicker(["t-2", "t-3"])
        const forward = pickers.forwardPicker
        tryVerify(() => forward.opened, 5000)
        compare(forward.height, list.height < 700 ? list.height - 10 : 700)
        compare(forward.y, list.height < 700 ? 5 : list.height - 700 - 5)
        compare(forward.width, list.width < 330 ? list.width - 10 : 330)
        compare(forward.x, list.width < 330 ? 5 : (list.width - 330) / 2)
        compare(forward.messages, ["t-2", "t-3"])
        for (const name of Object.keys(pickers))
            pickers[name].close()
        win.height = 640
        tryVerify(() => win.height === 640, 10000)
        // The real pickers hand the focus back when they close; the stand-ins leave it where the
        // clicks put it.
        focusComposer()
    }

    function test_i_theComposerGrowsToItsCapAndKeepsTheCursorInView() {
        openInMain(103)
        focusComposer()
        const box = child("textFieldBg")
        const bar = child("messageBar")
        const flick = child("flickableArea")
        const bars = child("verticalScrollBar")
        compare(box.height, 35)
        compare(bar.height, 50)
        compare(bars.policy, ScrollBar.AlwaysOff)
        textArea().text = "one\ntwo\nthree"
        tryVerify(() => box.height > 35 && box.height < 129, 5000, "" + box.height)
        // The column lays the bar out at its next polish.
        tryVerify(() => bar.height === Math.max(50, Math.min(flick.contentHeight + 14, 143)), 5000,
                  bar.height + " for " + flick.contentHeight)
        let lines = []
        for (let i = 0; i < 20; ++i)
            lines.push("line " + i)
        textArea().text = lines.join("\n")
        textArea().cursorPosition = textArea().text.length
        tryCompare(box, "height", 129, 5000)
        tryCompare(bar, "height", 143, 5000)
        compare(bars.policy, ScrollBar.AsNeeded)
        const inView = () => {
            const r = textArea().cursorRectangle
            return r.y >= flick.contentY && r.y + r.height <= flick.contentY + flick.height + 0.5
        }
        tryVerify(inView, 5000)
        textArea().cursorPosition = 0
        tryVerify(inView, 5000)
        // Right-to-left text is laid out from the right.
        textArea().text = "שלום, מה שלומך?"
        compare(textArea().effectiveHorizontalAlignment, TextEdit.AlignRight)
        textArea().text = ""
        tryCompare(box, "height", 35, 5000)
    }

    function test_j_theContextMenuActsOnTheSelection() {
        openInMain(103)
        focusComposer()
        const menu = child("contextMenu")
        textArea().text = ""
        mouseClick(textArea(), 20, textArea().height / 2, Qt.RightButton)
        tryVerify(() => menu.opened, 10000)
        verify(!findChild(menu, "copyItem").enabled)
        verify(!findChild(menu, "cutItem").enabled)
        verify(!findChild(menu, "selectAllItem").enabled)
        menu.close()
        tryVerify(() => !menu.visible, 10000)
        tryVerify(() => textArea().activeFocus, 10000)

        textArea().text = "select me"
        mouseClick(textArea(), 20, textArea().height / 2, Qt.RightButton)
        tryVerify(() => menu.opened, 10000)
        verify(findChild(menu, "selectAllItem").enabled)
        findChild(menu, "selectAllItem").triggered()
        compare(textArea().selectedText, "select me")
        menu.close()
        tryVerify(() => !menu.visible, 10000)
        mouseClick(textArea(), 20, textArea().height / 2, Qt.RightButton)
        tryVerify(() => menu.opened, 10000)
        verify(findChild(menu, "copyItem").enabled)
        findChild(menu, "cutItem").triggered()
        compare(textArea().text, "")
        menu.close()
        tryVerify(() => !menu.visible, 10000)
        mouseClick(textArea(), 20, textArea().height / 2, Qt.RightButton)
        tryVerify(() => menu.opened, 10000)
        tryVerify(() => findChild(menu, "pasteItem").enabled, 5000)
        findChild(menu, "pasteItem").triggered()
        compare(textArea().text, "select me")
        menu.close()
        tryVerify(() => !menu.visible, 10000)
        textArea().text = ""
    }

    function test_k_theSendButtonLocksForAMomentAndShowsItsIcon() {
        openInMain(103)
        focusComposer()
        const button = child("sendOrMicBtn")
        verify(button.iconSource.toString().indexOf("mic") >= 0)
        textArea().text = "by the button"
        verify(button.iconSource.toString().indexOf("paperplane") >= 0)
        const before = serverChats().length
        mouseClick(button)
        verify(!button.enabled, "locked after a click")
        textArea().text = "lost click"
        mouseClick(button)
        compare(textArea().text, "lost click", "a second click within the lock does nothing")
        tryVerify(() => button.enabled, 5000)
        tryVerify(() => serverChats().length === before + 1, 20000)
        compare(lastServerChat().text, "by the button")
        textArea().text = ""
    }

    function test_l_paste_data() {
        return [
            { tag: "files", kind: "files" },
            { tag: "an image", kind: "image" },
            { tag: "text at the cursor", kind: "text" },
            { tag: "an image that cannot be saved", kind: "blocked" }
        ]
    }
    function test_l_paste(data) {
        openInMain(103)
        focusComposer()
        view().droppedFiles = []
        textArea().text = "ab"
        textArea().cursorPosition = 1
        const first = viewBench.makeFile("paste-one.txt", 10)
        const second = viewBench.makeFile("paste-two.txt", 20)
        if (data.kind === "files")
            viewBench.setClipboardFiles([first, second])
        else if (data.kind === "image")
            viewBench.setClipboardImage(8, 6)
        else if (data.kind === "text")
            viewBench.setClipboardText("XYZ")
        else {
            viewBench.blockPastedFiles()
            viewBench.setClipboardImage(8, 6, "not pasted")
        }
        keyClick(Qt.Key_V, Qt.ControlModifier)
        if (data.kind === "files") {
            tryVerify(() => view().droppedFiles.length === 2, 20000)
            compare(view().droppedFiles[0].path, first)
            compare(view().droppedFiles[1].path, second)
            compare(view().chatDBID, 103)
            verify(textArea().text.indexOf("paste-one") < 0)
        } else if (data.kind === "image") {
            tryVerify(() => view().droppedFiles.length === 1, 20000)
            verify(/^pasted_image_\d+\.png$/.test(view().droppedFiles[0].name), view().droppedFiles[0].name)
            compare(viewBench.pastedFiles().indexOf(view().droppedFiles[0].name) >= 0, true)
        } else if (data.kind === "text") {
            compare(textArea().text, "aXYZb")
            compare(textArea().cursorPosition, 4)
        } else {
            compare(textArea().text, "ab", "the press is consumed")
            compare(viewBench.pastedFiles().length, 0)
            viewBench.unblockPastedFiles()
            // Nothing reaches the review (a drop would arrive through the same signal).
            compare(view().droppedFiles.length, 0)
        }
        // The review the files opened would hold the window's input.
        if (view().dropPicker && view().dropPicker.opened)
            view().dropPicker.close()
        textArea().text = ""
        StateManagerKeld.saveDraft("", 103)
        tryVerify(() => viewBench.storedDraft(103) === "", 10000)
    }

    function test_m_theTokenDialogMasksItsFieldAndSavesOnlyOnConfirm() {
        openInMain(103)
        const dialog = child("tokenDialog")
        const field = findChild(dialog, "field")
        AIManager.requestToken()
        tryVerify(() => dialog.opened, 10000)
        compare(field.echoMode, TextInput.Password)
        compare(field.text, "")
        field.text = "not kept"
        mouseClick(findChild(dialog, "cancel"))
        tryVerify(() => !dialog.visible, 10000)
        verify(AIManager.token !== "not kept")
        AIManager.requestToken()
        tryVerify(() => dialog.opened, 10000)
        compare(field.text, "", "empty at each opening")
        field.text = "tok-ai-1234"
        mouseClick(findChild(dialog, "confirm"))
        tryVerify(() => !dialog.visible, 10000)
        tryCompare(AIManager, "token", "tok-ai-1234", 10000)
        AIManager.saveToken("")
    }
}
