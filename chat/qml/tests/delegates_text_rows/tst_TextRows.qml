import QtQuick
import QtQuick.Window
import QtTest
import velkora.clipboardHelper 1.0
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The text delegates over the real rows of the signed-in profile's chats: the model manager's
// converted texts (escaped, links made anchors by its link finder) in the conversation list of
// the main window, the bubble's width in the list, a link's click reaching the desktop's handler
// (the bench's capture), and copy() through the real clipboard helper and system clipboard.
ViewTestCase {
    id: testCase
    name: "TextRows"

    property var win: null
    readonly property string hostile: "<img src=x onerror=alert(1)> <b>bold</b> <a href=\"javascript:alert(1)\">x</a> &amp;"
    readonly property string longText: "a long message that goes on and on, past the width of any bubble the list can give it, "
                                       + "and wraps at its word boundaries inside the bubble"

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
        viewBench.storeMessages(104, [
            { sn: 8001, kind: 0, outgoing: false, text: "copy me whole" },
            { sn: 8002, kind: 0, outgoing: true, text: longText },
            { sn: 8003, kind: 0, outgoing: false, text: hostile },
            { sn: 8004, kind: 0, outgoing: true, text: "read example.org today" },
            { sn: 8005, kind: 0, outgoing: false, text: "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd" },
            { sn: 8006, kind: 0, outgoing: true, text: "Hi" },
            { sn: 8007, kind: 0, outgoing: false, text: "Ok" },
        ])
        StateManagerKeld.openChat(104)
        tryVerify(() => mainChat() === 104 && view() && view().chatDBID === 104 && listView().count > 0, 20000)
        tryVerify(() => rowOf(8007) >= 0, 20000)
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
    function rowOf(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn)
                return row
        }
        return -1
    }
    // The delegate of the row of aSn once made and wholly in view, or null: the list is only
    // moved when the row is not, and a delegate may still be on its way (one first made in the
    // list's cache is incubated over frames) or be moved by rows that change height above it.
    function rowItem(aSn) {
        const row = rowOf(aSn)
        if (row < 0)
            return null
        const list = listView()
        const inView = (aItem) => {
            if (!aItem)
                return false
            const at = aItem.mapToItem(list, 0, 0)
            return at.y >= 0 && at.y + aItem.height <= list.height
        }
        let item = list.itemAtIndex(row)
        if (!inView(item)) {
            list.positionViewAtIndex(row, ListView.Contain)
            list.forceLayout()
            item = list.itemAtIndex(row)
        }
        return inView(item) ? item : null
    }
    function snRow(aSn) {
        let item = null
        tryVerify(() => (item = rowItem(aSn)) !== null, 20000, "no row with serial " + aSn + " in view")
        return item
    }
    function part(aItem, aName) {
        const found = findChild(aItem, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    // The height of a row's day header: none made, no height.
    function headerHeight(aItem) {
        const found = findChild(aItem, "dateSection")
        return found === null ? 0 : found.height
    }
    function shown(aItem) {
        const text = part(aItem, "body")
        return text.getText(0, text.length)
    }

    function test_bubbleWidthInTheList_data() {
        return [
            { tag: "short, sent", sn: 8006, kind: "ChatMessagePersonal", short: true },
            { tag: "short, received", sn: 8007, kind: "ChatMessageExternal", short: true },
            { tag: "long, sent", sn: 8002, kind: "ChatMessagePersonal", short: false },
        ]
    }
    function test_bubbleWidthInTheList(data) {
        const item = snRow(data.sn)
        compare(item.objectName, data.kind)
        compare(item.width, listView().width)
        const bubble = part(item, "messageBubble")
        if (data.short) {
            compare(bubble.width, 116)
        } else {
            compare(bubble.width, 0.7 * item.width + 16)
            verify(part(item, "body").lineCount > 1)
        }
        compare(item.height, bubble.height + item.padding + headerHeight(item))
    }

    function test_hostileMarkupInert() {
        const item = snRow(8003)
        // The model escaped it: the reader sees the markup as typed, and no element came of it.
        compare(shown(item), "<img src=x onerror=alert(1)> <b>bold</b> <a href=\"javascript:alert(1)\">x</a> &amp;")
        const html = part(item, "body").text
        verify(html.indexOf("<img") < 0)
        verify(html.indexOf("href=\"javascript") < 0)
        verify(html.indexOf("font-weight:600") < 0 && html.indexOf("font-weight:700") < 0)
    }

    function test_linkFinderAnchorOpens() {
        let item = null
        // The link finder marks the address up once the row is in.
        tryVerify(() => (item = rowItem(8004)) !== null
                        && part(item, "body").text.indexOf("href=\"example.org\"") >= 0, 20000,
                  "the address of row 8004 is not marked up")
        compare(shown(item), "read example.org today")
        const text = part(item, "body")
        const opened = viewBench.openedUrls().length
        const link = text.linkAt(text.positionToRectangle(7).x + 2, text.positionToRectangle(7).y + 2)
        compare(link, "example.org")
        text.linkActivated(link)
        compare(viewBench.openedUrls().length, opened + 1)
        compare(viewBench.openedUrls()[opened], "https://example.org")
        compare(viewBench.consoleCount("Link activated to: `example.org`") > 0, true)
    }

    function test_copy_data() {
        return [
            { tag: "a whole received message", sn: 8001, from: -1, copied: "copy me whole" },
            { tag: "part of a received message", sn: 8001, from: 5, to: 7, copied: "me" },
            { tag: "a whole sent message", sn: 8006, from: -1, copied: "Hi" },
            { tag: "the stored text of an escaped message", sn: 8003, from: -1, copied: hostile },
            { tag: "part of a sent message", sn: 8002, from: 2, to: 6, copied: "long" },
        ]
    }
    function test_copy(data) {
        const item = snRow(data.sn)
        viewBench.setClipboardText("before")
        compare(clipboard.getText(), "before")
        const text = part(item, "body")
        text.deselect()
        if (data.from >= 0)
            text.select(data.from, data.to)
        item.copy()
        tryVerify(() => clipboard.getText() === data.copied, 10000, "clipboard: " + clipboard.getText())
        text.deselect()
    }

    function test_rightToLeftAlignedRight() {
        const item = snRow(8005)
        compare(part(item, "body").effectiveHorizontalAlignment, TextEdit.AlignRight)
    }
}
