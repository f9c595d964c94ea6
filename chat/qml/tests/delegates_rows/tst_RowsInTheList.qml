import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../support"

// The reply boxes and the notice over the real rows of the signed-in profile's chats: the model
// manager, the message list and the database worker behind the conversation list in the main
// window. A click on a box, with either button, brings the quoted message into view, loaded from
// the database when it lies outside the loaded rows, and highlights it.
ViewTestCase {
    id: testCase
    name: "RowsInTheList"

    property var win: null

    SignalSpy { id: rowClicks; signalName: "itemClicked" }
    // The highest opacity the flash reached, whatever the polling interval.
    property real maxFlash: 0
    Connections {
        id: flashWatch
        target: null
        ignoreUnknownSignals: true
        function onOpacityChanged() { testCase.maxFlash = Math.max(testCase.maxFlash, flashWatch.target.opacity) }
    }
    readonly property string markup: "<b>bold</b> &amp; <i>slanted</i> <a href=\"x\">link</a> and on and on, longer than any bubble"
    readonly property string longNotice: "Dave added Erin Example, Frank Example, Grace Example, Heidi Example, Ivan Example, "
                                         + "Judy Example, Mallory Example and Niaj Example to the group"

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
        viewBench.storeMessages(104, [
            { sn: 7001, kind: 0, outgoing: false, text: markup },
            { sn: 7002, kind: 21, outgoing: false, text: "Dave joined" },
            { sn: 7003, kind: 0, outgoing: false, text: "answering it", parentSN: 7001 },
            { sn: 7004, kind: 22, outgoing: false, text: longNotice },
            { sn: 7005, kind: 0, outgoing: true, text: "answering it too", parentSN: 7001 },
            { sn: 7006, kind: 0, outgoing: true, text: "answering nothing" },
            { sn: 7007, kind: 0, outgoing: false, text: "nothing either" },
        ])
    }

    function cleanupTestCase() {
        destroyWindow(win)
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
    function model() {
        return chatList().messageList
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => mainChat() === aDbid && view() && view().chatDBID === aDbid && listView().count > 0, 20000)
        listView().forceLayout()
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
        return list.itemAtIndex(aRow)
    }
    function snRow(aSn) {
        let row = -1
        tryVerify(() => (row = rowOf(aSn)) >= 0, 20000, "no row with serial " + aSn)
        const item = rowItem(row)
        verify(item !== null)
        return item
    }
    // The chat's first pages are in: the worker has served what was asked and its answers are in
    // the model.
    function settle() {
        for (let round = 0; round < 3; ++round) {
            viewBench.settleWorker()
            wait(0)
        }
    }
    function openDave() {
        openInMain(104)
        tryVerify(() => rowOf(7007) >= 0, 20000)
    }
    // The list moved to aTarget's row, which is in view; highlighted when aHighlighted.
    function broughtIntoView(aTarget, aHighlighted) {
        const list = listView()
        let row = -1
        tryVerify(() => (row = rowOf(aTarget)) >= 0, 20000, "the quoted message " + aTarget + " is not loaded")
        if (aHighlighted)
            tryVerify(() => list.selectedSearchMessagePosition >= 0 && model().getSN(list.selectedSearchMessagePosition) === aTarget,
                      20000, "target " + aTarget + " position " + list.selectedSearchMessagePosition)
        // In view once the rows around it have taken their heights.
        let found = null
        tryVerify(() => {
            list.forceLayout()
            row = rowOf(aTarget)
            found = list.itemAtIndex(row)
            return found !== null && found.y >= list.contentY - 1 && found.y + found.height <= list.contentY + list.height + 1
        }, 10000, "the quoted row is not in view")
        if (aHighlighted)
            verify(found.selected)
    }

    function test_aBoxOnlyForReplies_data() {
        return [
            { tag: "received reply", sn: 7003, reply: true, bar: "incomingReplyBorder" },
            { tag: "sent reply", sn: 7005, reply: true, bar: "outgoingReplyBorder" },
            { tag: "sent, no reply", sn: 7006, reply: false },
            { tag: "received, no reply", sn: 7007, reply: false },
        ]
    }
    function test_aBoxOnlyForReplies(data) {
        openDave()
        const row = snRow(data.sn)
        compare(row.reply, data.reply)
        const box = findChild(row, "quoted")
        if (!data.reply) {
            // A text row makes its box only for a reply: none drawn, and no room taken.
            verify(box === null || !box.visible)
            if (box === null) {
                const column = findChild(row, "columnText")
                compare(findChild(row, "containerMessageText").y, 0)
                compare(column.implicitHeight, findChild(row, "containerMessageText").height)
                return
            }
        }
        verify(box !== null)
        compare(box.visible, data.reply)
        // As tall either way; hidden, the bubble's column gives it no room.
        verify(box.height > 2 * box.custom_margin)
        compare(box.custom_margin, row.custom_margin)
        compare(box.custom_radius, row.custom_radius)
        const body = findChild(row, "body")
        // Placed in the row: the text sits in a row layout of its own below the box.
        const bodyY = body.mapToItem(row, 0, 0).y
        const boxY = box.mapToItem(row, 0, 0).y
        if (!data.reply) {
            verify(bodyY < boxY + box.height, "the body at " + bodyY + " below a hidden box of " + box.height)
            return
        }
        verify(bodyY >= boxY + box.height)
        compare(findChild(box, "messageReplyUsernameText").text, "Dave Dalton")
        // The quoted text as the peer typed it: markup shown literally, nothing fetched.
        const quoted = findChild(box, "messageReplyMessageText")
        compare(quoted.text, markup)
        compare(quoted.textFormat, Text.PlainText)
        compare(quoted.lineCount, 1)
        verify(quoted.truncated, "one line with an ellipsis")
        verify(Qt.colorEqual(findChild(box, "leftBorder").children[0].color, ThemeManager[data.bar]))
    }

    function test_bothButtonsBringTheQuotedMessageIntoView_data() {
        return [
            { tag: "left on a received reply", sn: 7003, button: Qt.LeftButton },
            { tag: "right on a sent reply", sn: 7005, button: Qt.RightButton },
        ]
    }
    function test_bothButtonsBringTheQuotedMessageIntoView(data) {
        openDave()
        const list = listView()
        // Start away from the quoted row, at the newest.
        list.positionViewAtBeginning()
        settle()
        const row = snRow(data.sn)
        const box = findChild(row, "quoted")
        const shadow = findChild(box, "shadow")
        rowClicks.clear()
        rowClicks.target = row
        maxFlash = 0
        flashWatch.target = shadow
        mouseClick(box, box.width / 2, box.height / 2, data.button)
        // The flash: up to half opacity, then back to the hover's 0.1 while the pointer stays.
        tryVerify(() => maxFlash > 0.499, 5000, "flash " + maxFlash)
        broughtIntoView(7001, true)
        compare(rowClicks.count, 0, "the click reached the row beneath")
        rowClicks.target = null
        flashWatch.target = null
    }

    function test_aQuotedMessageOutsideTheLoadedRowsIsLoaded() {
        openInMain(102)
        const list = listView()
        tryVerify(() => list.count >= 50, 10000)
        const target = model().getSN(list.count - 1) - 500
        verify(target > 0)
        verify(rowOf(target) < 0)
        viewBench.storeMessages(102, [{ sn: 31001, kind: 0, outgoing: true, text: "about that old one", parentSN: target }])
        openInMain(103)
        openInMain(102)
        tryVerify(() => model().getSN(0) === 31001, 20000)
        tryVerify(() => listView().count >= 50, 20000)
        settle()
        const box = findChild(rowItem(0), "quoted")
        verify(box.visible)
        mouseClick(box, box.width / 2, box.height / 2, Qt.RightButton)
        // Loaded from the database, in view and highlighted, through the newer page the list
        // fetches right after the jump.
        broughtIntoView(target, true)
    }

    function test_noticesBetweenMessages_data() {
        return [
            { tag: "short", sn: 7002, wraps: false },
            { tag: "wrapping", sn: 7004, wraps: true },
        ]
    }
    function test_noticesBetweenMessages(data) {
        openDave()
        let row = snRow(data.sn)
        compare(row.objectName, "ChatGenericMessage")
        let info = findChild(row, "info")
        // The model's sentence for the event, as it stands.
        verify(info.text.trim() !== "")
        compare(info.text, row.text)
        compare(info.textFormat, Text.PlainText)
        // A text too wide for the row, by the text size: it wraps in a pill of the row less 40.
        for (let size = 14; data.wraps && size <= 200 && info.implicitWidth + 30 <= row.width - 55; size += 10) {
            SettingsManager.textSize = size
            listView().forceLayout()
        }
        row = snRow(data.sn)
        info = findChild(row, "info")
        const pill = findChild(row, "rectangle")
        compare(row.width, listView().width)
        compare(pill.width, Math.min(row.width - 40, info.implicitWidth + 30))
        verify(Math.abs(pill.x - (row.width - pill.width) / 2) <= 0.5, "centred: " + pill.x)
        compare(pill.height, info.implicitHeight + 14)
        // The day header, made only in a row that opens a day.
        const header = findChild(row, "dateSection")
        compare(row.height, (header ? header.height : 0) + pill.height + 20)
        if (data.wraps) {
            compare(pill.width, row.width - 40)
            verify(info.lineCount > 1, "wrapped in " + info.lineCount)
        } else {
            compare(pill.width, info.implicitWidth + 30)
            compare(info.lineCount, 1)
        }
        // Between the messages around it, above the newer one and below the older.
        const list = listView()
        const rowIndex = rowOf(data.sn)
        list.forceLayout()
        const older = list.itemAtIndex(rowIndex + 1)
        const newer = list.itemAtIndex(rowIndex - 1)
        verify(older !== null && newer !== null)
        verify(older.y + older.height <= row.y + 1)
        verify(row.y + row.height <= newer.y + 1)
        SettingsManager.textSize = 14
    }
}
