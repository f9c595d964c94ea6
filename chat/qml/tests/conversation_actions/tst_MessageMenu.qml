import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.clipboardHelper 1.0
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The message menu and the multiple selection of the conversation view in the main window over
// the signed-in profile: rows of every kind stored through the real database worker, the chat's
// real selection model, the real clipboard, deletion read back from the database and the bench's
// capture of "Open in explorer".
ViewTestCase {
    id: testCase
    name: "MessageMenu"

    property var win: null
    readonly property int chat: 104
    // Oldest first; the fourteen texts at the end are rows 13 (range 1) to 0 (range 14).
    readonly property var fixture: {
        const rows = [
            { sn: 9101, kind: 0, outgoing: false, text: "hello from dave" },
            { sn: 9102, kind: 0, outgoing: true, text: "my own words" },
            { sn: 9103, kind: 1, outgoing: false, fileName: "photo.png" },
            { sn: 9104, kind: 4, outgoing: false, fileName: "report.txt", fileSize: 12 },
            { sn: 9105, kind: 5, outgoing: false, latitude: "45.5", longitude: "9.25" },
            { sn: 9106, kind: 6, outgoing: true, vcard: "BEGIN:VCARD\nVERSION:3.0\nFN:Erin Example\nTEL:+1555\nEND:VCARD" },
            { sn: 9107, kind: 21, outgoing: false, text: "Dave joined" },
            { sn: 9108, kind: 50, outgoing: false, text: "" }
        ]
        for (let i = 1; i <= 14; ++i)
            rows.push({ sn: 9110 + i, kind: 0, outgoing: false, text: "range " + i })
        return rows
    }

    ClipboardHelper { id: clipboard }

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
        viewBench.writeChatFile(chat, "report.txt", "the report\n")
        viewBench.storeMessages(chat, fixture)
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function init() {
        viewBench.watchWarnings()
        openChat()
    }
    function cleanup() {
        const list = chatList()
        if (menu() && menu().visible)
            menu().close()
        tryVerify(() => !menu().visible, 5000)
        if (list && list.selectionEnabled)
            list.closeSelection()
        checkWarnings()
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function chatList() {
        return findChild(view(), "chatList")
    }
    function listView() {
        return findChild(chatList(), "list")
    }
    function menu() {
        return findChild(chatList(), "menu")
    }
    function named(aName) {
        return findChild(view(), aName)
    }
    function model() {
        return chatList().messageList
    }
    function selection() {
        return chatList().selectionModel
    }
    function openChat() {
        const contact = ModelManager.mainWindowChatContact
        if (!contact || contact.DBID !== chat)
            StateManagerKeld.openChat(chat)
        tryVerify(() => view() && view().chatDBID === chat && model() && rowOf(9124) === 0, 20000)
        listView().forceLayout()
        tryVerify(() => named("msgTextArea").activeFocus, 10000)
    }
    function rowOf(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn)
                return row
        }
        return -1
    }
    function rowItem(aRow) {
        const list = listView()
        list.positionViewAtIndex(aRow, ListView.Contain)
        list.forceLayout()
        const item = list.itemAtIndex(aRow)
        verify(item !== null, "no delegate for row " + aRow)
        return item
    }
    function snItem(aSn) {
        const row = rowOf(aSn)
        verify(row >= 0, "no row with serial " + aSn)
        return rowItem(row)
    }
    // A point of the row beside its bubble: received bubbles sit left, sent ones right.
    function clickRow(aItem, aButton, aModifiers) {
        const x = aItem.objectName.endsWith("Personal") ? 5 : aItem.width - 5
        mouseClick(aItem, x, aItem.height - 3, aButton === undefined ? Qt.LeftButton : aButton,
                   aModifiers === undefined ? Qt.NoModifier : aModifiers)
    }
    function openMenuOn(aSn) {
        const item = snItem(aSn)
        viewBench.placeCursor(item, item.objectName.endsWith("Personal") ? 5 : item.width - 5, item.height - 3)
        clickRow(item, Qt.RightButton)
        tryVerify(() => menu().opened, 5000)
        return item
    }
    function controlClick(aItem) {
        keyPress(Qt.Key_Control)
        clickRow(aItem)
        keyRelease(Qt.Key_Control)
    }
    function selectedRows() {
        const rows = []
        for (let row = 0; row < model().rowCount(); ++row) {
            if (selection().isSelected(row))
                rows.push(row)
        }
        return rows
    }
    function shownItems() {
        const names = ["menuItemOpenFile", "menuItemReply", "menuItemForward", "menuItemCopy", "menuItemSelect",
                       "menuItemDelete"]
        const shown = []
        let lastY = -1
        for (const name of names) {
            const item = findChild(menu(), name)
            if (item.visible && item.height > 0) {
                verify(item.y > lastY, name + " below the item before it")
                verify(item.y + item.height <= menu().contentItem.height + 1, name + " inside the menu")
                lastY = item.y
                shown.push(name)
            } else {
                compare(item.height, 0, name + " takes no room")
            }
        }
        return shown
    }

    function test_a_itemsByRole_data() {
        const common = ["menuItemReply", "menuItemForward"]
        const tail = ["menuItemSelect", "menuItemDelete"]
        return [
            { tag: "a received text", sn: 9101, items: common.concat(["menuItemCopy"], tail) },
            { tag: "a sent text", sn: 9102, items: common.concat(["menuItemCopy"], tail) },
            { tag: "an image not downloaded", sn: 9103, items: ["menuItemOpenFile"].concat(common, tail), open: false },
            { tag: "a file on the disk", sn: 9104, items: ["menuItemOpenFile"].concat(common, tail), open: true },
            { tag: "a position", sn: 9105, items: common.concat(tail) },
            { tag: "a contact card", sn: 9106, items: common.concat(tail) }
        ]
    }
    function test_a_itemsByRole(data) {
        const item = openMenuOn(data.sn)
        const m = menu()
        compare(m.width, 170)
        compare(shownItems(), data.items)
        compare(m.height, data.items.length * m.mHeight + 10, "as tall as its items and the padding")
        if (data.open !== undefined)
            compare(findChild(m, "menuItemOpenFile").enabled, data.open)
        // At the pointer, not at the list's 10, 10.
        const pointer = item.mapToItem(chatList(), item.objectName.endsWith("Personal") ? 5 : item.width - 5, item.height - 3)
        // (pushed inside the window where it would stick out)
        verify(pointer.x >= m.x - 2 && pointer.x <= m.x + m.width + 2, "menu x " + m.x + ", pointer " + pointer.x)
        verify(pointer.y >= m.y - 2 && pointer.y <= m.y + m.height + 2, "menu y " + m.y + ", pointer " + pointer.y)
        // The row is highlighted while the menu is open, and only then.
        verify(item.selected)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !m.visible, 5000)
        verify(!item.selected)
        tryVerify(() => named("msgTextArea").activeFocus, 5000)
        compare(view().chatDBID, chat, "Escape closed the menu only")
    }

    function test_b_noMenuOnGenericAndMissedCallRowsNorDuringASelection() {
        for (const sn of [9107, 9108]) {
            clickRow(snItem(sn), Qt.RightButton)
            verify(!menu().visible, "no menu on " + sn)
        }
        controlClick(snItem(9124))
        verify(chatList().selectionEnabled)
        clickRow(snItem(9101), Qt.RightButton)
        verify(!menu().visible, "no menu in selection mode")
    }

    function test_c_anOutsidePressClosesTheMenuWithoutAnAction() {
        const item = openMenuOn(9101)
        const replies = named("replyContainer").visible
        mouseClick(named("chatHeader"), 5, 5)
        tryVerify(() => !menu().visible, 5000)
        verify(!item.selected)
        compare(named("replyContainer").visible, replies)
        tryVerify(() => named("msgTextArea").activeFocus, 5000)
    }

    function test_d_replyArmsTheReplyBoxWithTheModelsUserName_data() {
        return [
            { tag: "a received message", sn: 9101, text: "hello from dave" },
            { tag: "one's own message", sn: 9102, text: "my own words", username: "You" }
        ]
    }
    function test_d_replyArmsTheReplyBoxWithTheModelsUserName(data) {
        const row = rowOf(data.sn)
        const info = model().getReplyInfo(row)
        openMenuOn(data.sn)
        mouseClick(findChild(menu(), "menuItemReply"))
        tryVerify(() => !menu().visible, 5000)
        const v = view()
        verify(v.visibleReplyMessage)
        compare(v.replySN, data.sn)
        compare(v.replyTag, model().getTag(row))
        compare(v.replyMsg, data.text)
        compare(v.replyUsername, info.username)
        if (data.username)
            compare(v.replyUsername, data.username)
        tryVerify(() => named("msgTextArea").activeFocus, 5000)
        v.clearReply()
    }

    function test_e_forwardOpensThePickerWithTheOneTag() {
        openMenuOn(9105)
        mouseClick(findChild(menu(), "menuItemForward"))
        const picker = named("forwardPicker")
        tryVerify(() => picker.opened, 5000)
        compare(picker.messages, [model().getTag(rowOf(9105))])
        picker.close()
        tryVerify(() => !picker.visible && named("msgTextArea").activeFocus, 5000)
    }

    function test_f_copy_data() {
        return [
            { tag: "the whole text", sn: 9101, copied: "hello from dave" },
            { tag: "the text selected in the bubble", sn: 9101, from: 6, to: 10, copied: "from" }
        ]
    }
    function test_f_copy(data) {
        viewBench.setClipboardText("before")
        const item = snItem(data.sn)
        const body = findChild(item, "body")
        body.deselect()
        if (data.from !== undefined)
            body.select(data.from, data.to)
        openMenuOn(data.sn)
        mouseClick(findChild(menu(), "menuItemCopy"))
        tryVerify(() => clipboard.getText() === data.copied, 10000, "clipboard: " + clipboard.getText())
        body.deselect()
    }

    function test_g_openShowsTheFileInItsFolder() {
        const revealed = viewBench.revealedFiles().length
        openMenuOn(9104)
        mouseClick(findChild(menu(), "menuItemOpenFile"))
        tryVerify(() => viewBench.revealedFiles().length === revealed + 1, 10000)
        verify(viewBench.revealedFiles()[revealed].endsWith("report.txt"), viewBench.revealedFiles()[revealed])
    }

    function test_h_selectAndDeleteStartASelectionWithTheRow_data() {
        return [
            { tag: "select", item: "menuItemSelect", deleteOnly: false },
            { tag: "delete", item: "menuItemDelete", deleteOnly: true }
        ]
    }
    function test_h_selectAndDeleteStartASelectionWithTheRow(data) {
        openMenuOn(9101)
        const entry = findChild(menu(), data.item)
        mouseClick(entry)
        tryVerify(() => !menu().visible, 5000)
        const list = chatList()
        verify(list.selectionEnabled)
        compare(list.selectionDeleteOnly, data.deleteOnly)
        compare(selectedRows(), [rowOf(9101)])
        verify(snItem(9101).selected)
        const bar = named("selectionBar")
        verify(bar.visible)
        verify(!named("messageBar").visible)
        compare(named("numOfSelectionText").text, "1 Selected")
        compare(named("copySelectionBtn").visible, !data.deleteOnly)
        compare(named("forwardSelectionBtn").visible, !data.deleteOnly)
        verify(named("deleteSelectionBtn").visible)
        // Nothing is deleted by the menu itself.
        verify(viewBench.storedMessageShown(chat, 9101))
        compare(rowOf(9101) >= 0, true)
        // The actions stay centred in the bar: the two spacers are equally wide.
        compare(findChild(bar, "leftSpacer").width, findChild(bar, "rightSpacer").width)
        mouseClick(named("closeButtonSelection"))
        verify(!bar.visible)
        verify(!list.selectionEnabled)
        verify(!list.selectionDeleteOnly, "closing the selection resets the delete-only mode")
        verify(!snItem(9101).selected)
        tryVerify(() => named("msgTextArea").activeFocus, 5000)
    }

    function test_i_controlClickStartsAndToggles() {
        const list = chatList()
        clickRow(snItem(9124))
        verify(!list.selectionEnabled, "a plain click selects nothing")
        verify(!named("selectionBar").visible)
        controlClick(snItem(9124))
        verify(list.selectionEnabled)
        verify(named("selectionBar").visible)
        compare(selectedRows(), [0])
        verify(snItem(9124).selected)
        compare(named("numOfSelectionText").text, "1 Selected")
        controlClick(snItem(9124))
        compare(selectedRows(), [])
        verify(!snItem(9124).selected)
        // A selection of no rows stays open, its actions off but its close button.
        verify(named("selectionBar").visible)
        compare(named("numOfSelectionText").text, "0 Selected")
        verify(!named("copySelectionBtn").enabled)
        verify(!named("forwardSelectionBtn").enabled)
        verify(!named("deleteSelectionBtn").enabled)
        verify(named("closeButtonSelection").enabled)
    }

    function test_j_shiftRanges_data() {
        // Rows 5 to 8 selected by clicks on 5, 6, 7 and then 8.
        return [
            { tag: "below the block", row: 12, shift: true, rows: [5, 6, 7, 8, 9, 10, 11, 12] },
            { tag: "above the block", row: 2, shift: true, rows: [2, 3, 4, 5, 6, 7, 8] },
            { tag: "inside the block", row: 6, shift: true, rows: [5] },
            { tag: "without Shift", row: 7, shift: false, rows: [5, 6, 8] }
        ]
    }
    function test_j_shiftRanges(data) {
        controlClick(rowItem(5))
        for (const row of [6, 7, 8])
            clickRow(rowItem(row))
        compare(selectedRows(), [5, 6, 7, 8])
        const item = rowItem(data.row)
        if (data.shift)
            keyPress(Qt.Key_Shift)
        verify(chatList().shiftKeyPressed === data.shift)
        clickRow(item)
        if (data.shift)
            keyRelease(Qt.Key_Shift)
        verify(!chatList().shiftKeyPressed)
        compare(selectedRows(), data.rows)
        for (let row = 2; row <= 12; ++row)
            compare(rowItem(row).selected, data.rows.indexOf(row) >= 0, "highlight of row " + row)
    }

    function test_k_aFirstShiftClickSelectsTheRowAlone() {
        keyPress(Qt.Key_Control)
        keyPress(Qt.Key_Shift, Qt.ControlModifier)
        clickRow(rowItem(9))
        keyRelease(Qt.Key_Shift, Qt.ControlModifier)
        keyRelease(Qt.Key_Control)
        verify(chatList().selectionEnabled)
        compare(selectedRows(), [9])
    }

    function test_l_controlCCopiesTheTranscriptOldestFirst() {
        controlClick(rowItem(0))
        clickRow(rowItem(2))
        clickRow(rowItem(1))
        viewBench.setClipboardText("before")
        listView().forceActiveFocus()
        keyClick(Qt.Key_C, Qt.ControlModifier)
        tryVerify(() => clipboard.getText() !== "before", 10000)
        const lines = clipboard.getText().split("\n").filter((aLine) => aLine !== "")
        compare(lines.length, 3, clipboard.getText())
        const pattern = /^\[\d\d\/\d\d\/\d{4} [^\]]+\] (.+): (.*)$/
        const texts = lines.map((aLine) => {
            const match = pattern.exec(aLine)
            verify(match !== null, aLine)
            return match[2]
        })
        compare(texts, ["range 12", "range 13", "range 14"])
        verify(chatList().selectionEnabled, "the keys keep the selection")
    }

    function test_m_theSelectionEndsWhenTheSearchTextEmpties() {
        controlClick(rowItem(3))
        const v = view()
        keyClick(Qt.Key_F, Qt.ControlModifier)
        tryVerify(() => v.visibleSearchBar && named("searchTextField").activeFocus, 5000)
        named("searchTextField").text = "range"
        verify(chatList().selectionEnabled)
        named("searchTextField").text = ""
        verify(!chatList().selectionEnabled)
        verify(!named("selectionBar").visible)
        compare(selectedRows(), [])
        // The search bar stays open and keeps the focus.
        verify(named("searchTextField").activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !v.visibleSearchBar && named("msgTextArea").activeFocus, 5000)
    }

    function test_n_theSelectionEndsWhenTheRowsAreReplaced() {
        controlClick(rowItem(3))
        verify(named("selectionBar").visible)
        ModelManager.messagesChanged(chat)
        verify(!chatList().selectionEnabled)
        verify(!named("selectionBar").visible)
        compare(selection().count, 0)
    }

    function test_o_copyFromTheBarClosesAtOnceWithTheTooltip() {
        controlClick(rowItem(0))
        clickRow(rowItem(1))
        viewBench.setClipboardText("before")
        const tooltip = named("copiedTooltip")
        mouseClick(named("copySelectionBtn"))
        verify(!named("selectionBar").visible)
        verify(!chatList().selectionEnabled)
        verify(tooltip.visible, "the tooltip shows without delay")
        tryVerify(() => clipboard.getText() !== "before", 10000)
        compare(clipboard.getText().split("\n").filter((aLine) => aLine !== "").length, 2)
        tryVerify(() => named("msgTextArea").activeFocus, 5000)
        tryVerify(() => !tooltip.visible, 10000)
    }

    function test_p_forwardFromTheBarKeepsTheSelectionUntilThePickerCloses() {
        controlClick(rowItem(0))
        clickRow(rowItem(1))
        mouseClick(named("forwardSelectionBtn"))
        const picker = named("forwardPicker")
        tryVerify(() => picker.opened, 5000)
        compare(picker.messages, [model().getTag(1), model().getTag(0)])
        verify(named("selectionBar").visible)
        compare(selection().count, 2)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible, 5000)
        verify(!named("selectionBar").visible)
        verify(!chatList().selectionEnabled)
        tryVerify(() => named("msgTextArea").activeFocus, 5000)
    }

    function test_q_deleteOnlyAfterTheConfirmation() {
        const doomed = [9119, 9120]
        controlClick(snItem(doomed[0]))
        clickRow(snItem(doomed[1]))
        compare(selection().count, 2)
        const dialog = named("confirmDeleteMessages")
        mouseClick(named("deleteSelectionBtn"))
        tryVerify(() => dialog.opened, 5000)
        mouseClick(findChild(dialog, "cancel"))
        tryVerify(() => !dialog.visible, 5000)
        compare(selection().count, 2, "cancelling keeps the selection")
        verify(named("selectionBar").visible)
        for (const sn of doomed)
            verify(rowOf(sn) >= 0 && viewBench.storedMessageShown(chat, sn), "kept " + sn)

        mouseClick(named("deleteSelectionBtn"))
        tryVerify(() => dialog.opened, 5000)
        mouseClick(findChild(dialog, "confirm"))
        tryVerify(() => !dialog.visible, 5000)
        verify(!named("selectionBar").visible)
        verify(!chatList().selectionEnabled)
        for (const sn of doomed) {
            compare(rowOf(sn), -1, "row of " + sn)
            tryVerify(() => !viewBench.storedMessageShown(chat, sn), 10000, "stored " + sn)
        }
        verify(viewBench.storedMessageShown(chat, 9118), "the neighbours stay")
    }

    function test_r_theTabChainThroughTheBar_data() {
        return [
            { tag: "all actions", deleteOnly: false, first: "copySelectionBtn",
              chain: ["forwardSelectionBtn", "deleteSelectionBtn", "closeButtonSelection"] },
            { tag: "delete only", deleteOnly: true, first: "deleteSelectionBtn", chain: ["closeButtonSelection"] }
        ]
    }
    function test_r_theTabChainThroughTheBar(data) {
        openMenuOn(9124)
        mouseClick(findChild(menu(), data.deleteOnly ? "menuItemDelete" : "menuItemSelect"))
        tryVerify(() => !menu().visible && named("selectionBar").visible, 5000)
        named(data.first).forceActiveFocus(Qt.TabFocusReason)
        compare(viewBench.tabWalk(win, data.chain.length), data.chain)
    }

    // Last: the person's call stays under way.
    function test_s_theCallBackOfAMissedCallCallsTheGroupOrThePerson() {
        const group = 4291
        viewBench.addGroupChat(group, "Call team")
        tryVerify(() => ModelManager.getContact(group) !== null, 10000)
        viewBench.storeMessages(group, [{ sn: 9201, kind: 50, outgoing: false, text: "", from: 104 }])
        StateManagerKeld.openChat(group)
        tryVerify(() => view() && view().chatDBID === group && model() && rowOf(9201) === 0, 20000)
        verify(view().contact.isGroup)
        const before = notificationBench.serverCallRequests().length
        const refused = viewBench.logCount("createConferenceWithContactsIDs Error contacts list")
        mouseClick(findChild(rowItem(0), "callBackBox"))
        // The group has no member online: nobody is called, least of all the group as a person.
        tryVerify(() => viewBench.logCount("createConferenceWithContactsIDs Error contacts list") === refused + 1, 10000)

        // The engine invites online contacts only: dave signs in elsewhere, and the server
        // accepts the call.
        verify(notificationBench.serverAcceptsCalls(7101))
        verify(notificationBench.serverSetsPresence(104, 1))
        tryVerify(() => notificationBench.contactStatus(104) === 1, 20000, "dave is not online")
        openChat()
        mouseClick(findChild(snItem(9108), "callBackBox"))
        tryVerify(() => notificationBench.serverCallRequests().length > before, 20000)
        const requests = notificationBench.serverCallRequests()
        for (const request of requests.slice(before))
            verify(request.invitees.indexOf(group) < 0, "the group was called as a person")
        const last = requests[requests.length - 1]
        compare(last.invitees, [104])
        verify(last.onlyAudio)
    }
}
