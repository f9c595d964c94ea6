import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// The reply box: armed from the message menu for an own, a received and a group member's message
// and an image without a caption, shown as plain text, replaced, closed, sent with a text (the
// parent at the test server), beside the selection bar and the search bar, gone after a chat
// switch.
ToolsCase {
    id: testCase
    name: "ReplyBox"

    readonly property int chat: 104

    function initTestCase() {
        signIn()
        addGroup()
        viewBench.storeMessages(chat, [
            { sn: 9301, text: "a received line\nand a second line" },
            { sn: 9302, text: "my own words", outgoing: true },
            { sn: 9303, kind: 1, fileName: "photo.png" },
            { sn: 9304, text: "<b>not bold</b> &amp; <i>kept</i>" }
        ])
        viewBench.storeMessages(group, [{ sn: 9401, text: "from a member", from: 104 }])
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function model() {
        return child("chatList").messageList
    }
    function menu() {
        return findChild(child("chatList"), "menu")
    }
    function rowOf(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn)
                return row
        }
        return -1
    }
    function openChat(aDbid, aNewestSn) {
        openInMain(aDbid)
        if (aNewestSn === undefined)
            tryVerify(() => model() && rowOf(9301) >= 0, 20000)
        else
            tryVerify(() => model() && rowOf(aNewestSn) === 0, 20000)
        activate()
    }
    function replyTo(aSn) {
        const list = listView()
        const row = rowOf(aSn)
        verify(row >= 0, "no row " + aSn)
        list.positionViewAtIndex(row, ListView.Contain)
        list.forceLayout()
        const item = list.itemAtIndex(row)
        verify(item !== null)
        const x = item.objectName.endsWith("Personal") ? 5 : item.width - 5
        viewBench.placeCursor(item, x, item.height - 3)
        mouseClick(item, x, item.height - 3, Qt.RightButton)
        tryVerify(() => menu().opened, 5000)
        mouseClick(findChild(menu(), "menuItemReply"))
        tryVerify(() => !menu().visible, 5000)
        tryVerify(() => child("replyContainer").visible, 5000)
        waitForFocusIn("msgTextArea")
    }

    function test_a_armedFromTheMenu_data() {
        return [
            { tag: "own message", chat: 104, newest: 9304, sn: 9302, name: "You", text: "my own words" },
            { tag: "received, no user name: the chat's name", chat: 104, newest: 9304, sn: 9301,
              text: "a received line\nand a second line" },
            { tag: "image without a caption", chat: 104, newest: 9304, sn: 9303, text: "" },
            { tag: "markup stays text", chat: 104, newest: 9304, sn: 9304, text: "<b>not bold</b> &amp; <i>kept</i>" },
            { tag: "a member's message in a group", chat: 4502, newest: 9401, sn: 9401, named: true,
              text: "from a member" }
        ]
    }
    function test_a_armedFromTheMenu(data) {
        openChat(data.chat, data.newest)
        const info = model().getReplyInfo(rowOf(data.sn))
        replyTo(data.sn)
        const v = view()
        compare(v.replySN, data.sn)
        compare(v.replyMsg, data.text)
        compare(v.replyUsername, info.username)
        const name = child("replyName")
        const shownName = info.username !== "" ? info.username : v.contact.displayName
        compare(name.text, shownName)
        if (data.name)
            compare(name.text, data.name)
        if (data.named)
            verify(info.username !== "", "a member's message carries the member's name")
        compare(name.textFormat, Text.PlainText)
        const description = child("replyDescription")
        compare(description.text, data.text)
        compare(description.textFormat, Text.PlainText)
        // One line shows, the rest cut.
        verify(description.lineCount <= 1 || description.truncated, "lines " + description.lineCount)
        tryCompare(child("replyContainer"), "height", 70, 5000)
        const close = child("closeReplyContainer")
        mouseClick(close)
        tryVerify(() => !child("replyContainer").visible, 5000)
        compare(v.replySN, -1)
        compare(v.replyUsername, "")
        compare(v.replyMsg, "")
        waitForFocusIn("msgTextArea")
    }

    // A second Reply replaces the first; the box is closed and the next text has no parent;
    // armed again, the text sent carries it and the box goes.
    function test_b_replacedClosedAndSent() {
        openChat(chat, 9304)
        replyTo(9301)
        replyTo(9302)
        compare(view().replySN, 9302)
        compare(child("replyName").text, "You")
        mouseClick(child("closeReplyContainer"))
        tryVerify(() => !child("replyContainer").visible, 5000)
        waitForFocusIn("msgTextArea")
        const before = serverChats().length
        textArea().text = "no parent"
        keyClick(Qt.Key_Return)
        tryVerify(() => serverChats().length === before + 1, 20000)
        compare(lastServerChat().text, "no parent")
        compare(lastServerChat().parentSN, -1)

        tryVerify(() => rowOf(9304) >= 0, 20000)
        replyTo(9304)
        textArea().text = "with a parent"
        keyClick(Qt.Key_Return)
        tryVerify(() => !child("replyContainer").visible, 5000)
        compare(view().replySN, -1)
        tryVerify(() => serverChats().length === before + 2, 20000)
        compare(lastServerChat().text, "with a parent")
        compare(lastServerChat().parentSN, 9304)
        compare(lastServerChat().to, chat)
    }

    // The box stays above the selection bar and below the open search bar; a chat switch shows
    // the next chat without it.
    function test_c_besideTheBarsAndGoneAfterASwitch() {
        openChat(chat)
        replyTo(9301)
        const box = child("replyContainer")
        child("chatList").enableSelection()
        tryVerify(() => child("selectionBar").visible, 5000)
        verify(box.visible)
        tryVerify(() => box.y + box.height === child("selectionBar").y, 5000,
                  "box " + box.y + "+" + box.height + ", bar " + child("selectionBar").y)
        child("chatList").closeSelection()
        tryVerify(() => !child("selectionBar").visible, 5000)
        mouseClick(child("filterButton"))
        tryVerify(() => view().visibleSearchBar, 5000)
        verify(box.visible)
        tryVerify(() => box.y + box.height === child("messageBar").y && child("searchBar").y < box.y, 5000)
        mouseClick(child("closeButton"))
        tryVerify(() => !view().visibleSearchBar, 5000)
        verify(box.visible)

        openInMain(103)
        tryVerify(() => listView().count > 0, 20000)
        verify(!view().visibleReplyMessage)
        verify(!child("replyContainer").visible)
    }
}
