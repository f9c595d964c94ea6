import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../support"

// The contacts pane in the main window over the signed-in profile, against the views' KELD test
// server: the directory search's delay by length and its limit as the server sees them, fast
// typing, answers that come while typing, empty answers, clearing, the counts, the open chat's
// highlight, adding from the global list, removing from a preferred row's menu, the keys and the
// Tab chain, and searching while the link is down.
ViewTestCase {
    id: testCase
    name: "ContactsList"

    property var win: null

    // The answers that reached the model manager, empty ones included.
    SignalSpy {
        id: answerSpy
        target: ModelManager
        signalName: "serverSearchContactsChanged"
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 700
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contacts.rowCount() === 6, 60000)
        openContactsTab()
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function init() {
        viewBench.watchWarnings()
        if (!contactsView())
            openContactsTab()
        search("")
        // Every request of an earlier case answered: none of them ends a later case's wait.
        tryVerify(() => answerSpy.count === directoryBench.searches().length, 20000,
                  answerSpy.count + " answers to " + directoryBench.searches().length + " searches")
    }

    function openContactsTab() {
        mouseClick(findChild(win.contentItem, "contactsTabButton"))
        tryVerify(() => contactsView() !== null, 10000)
        tryCompare(findChild(contactsView(), "contentArea"), "opacity", 1, 10000)
    }
    function contactsView() {
        const item = findChild(win.contentItem, "leftViewLoader").item
        return item && findChild(item, "preferredList") ? item : null
    }
    function child(aName) {
        return findChild(contactsView(), aName)
    }
    function field() {
        return findChild(child("searchBar"), "field")
    }
    function search(aText) {
        field().text = aText
    }
    function ids(aList) {
        const view = child(aList)
        const shown = []
        for (let i = 0; i < view.count; ++i) {
            view.positionViewAtIndex(i, ListView.Contain)
            view.forceLayout()
            shown.push(view.itemAtIndex(i).mDbid)
        }
        return shown
    }
    function row(aList, aDbid) {
        const view = child(aList)
        for (let i = 0; i < view.count; ++i) {
            view.positionViewAtIndex(i, ListView.Contain)
            view.forceLayout()
            const item = view.itemAtIndex(i)
            if (item && item.mDbid === aDbid)
                return item
        }
        return null
    }
    function shownRow(aList, aDbid) {
        let found = null
        tryVerify(() => (found = row(aList, aDbid)) !== null, 20000,
                  "no row " + aDbid + " in " + aList + ": " + JSON.stringify(ids(aList)))
        return found
    }
    function searchesSince(aFrom) {
        return directoryBench.searches().slice(aFrom)
    }
    function textsSince(aFrom) {
        return searchesSince(aFrom).map(s => s.text)
    }
    // Waits for the server to receive a search for aText after the first aFrom; that search.
    function searchAtServer(aText, aFrom) {
        let found = null
        tryVerify(() => {
            found = searchesSince(aFrom).find(s => s.text === aText) || null
            return found !== null
        }, 20000, "no search for \"" + aText + "\" at the server: " + JSON.stringify(textsSince(aFrom)))
        return found
    }
    // The answer to the last request has come and ended the wait.
    function waitForAnswer() {
        tryVerify(() => !contactsView().waitingForServer && answerSpy.count === directoryBench.searches().length,
                  20000, "the wait did not end")
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    // Each count shows the rows its list shows (the list follows its model's change at once or
    // at its next layout).
    function checkCounts() {
        tryVerify(() => child("preferredCount").text === String(child("preferredList").count)
                        && child("preferredList").count === ModelManager.contacts.rowCount()
                        && (!child("globalCount").visible
                            || child("globalCount").text === String(child("globalList").count)), 10000,
                  child("preferredCount").text + " / " + child("preferredList").count + " / "
                  + ModelManager.contacts.rowCount())
    }
    function popup() {
        return child("addPopup")
    }
    function popupButton(aName) {
        return findChild(popup().contentItem, aName)
    }

    function test_a_aNewViewIsUnfiltered() {
        compare(child("title").text, "Contacts")
        compare(child("preferredList").count, 6)
        checkCounts()
        verify(!child("globalHeader").visible)
        verify(!child("waitingRow").visible)
        verify(!child("globalList").visible)
        verify(!contactsView().waitingForServer)
        // Leaving the tab with a search text: the next view starts over.
        const from = directoryBench.searches().length
        search("bob")
        tryCompare(child("preferredList"), "count", 1, 10000)
        mouseClick(findChild(win.contentItem, "chatsTabButton"))
        tryVerify(() => contactsView() === null, 10000)
        openContactsTab()
        compare(field().text, "")
        compare(ModelManager.contacts.rowCount(), 6)
        checkCounts()
        verify(!contactsView().waitingForServer)
        // The request of the text left behind still goes out; its answer changes nothing here.
        searchAtServer("bob", from)
        tryVerify(() => answerSpy.count === directoryBench.searches().length, 20000)
        compare(ModelManager.contacts.rowCount(), 6)
        checkCounts()
        verify(!child("globalHeader").visible)
    }

    function test_b_theRequestLeavesAfterADelayByLength_data() {
        // Nobody's name holds a "z": every answer is empty, and each still ends the wait.
        return [
            { tag: "1 character", text: "z", delay: 1999 },
            { tag: "3 characters", text: "zzz", delay: 1792 },
            { tag: "6 characters", text: "zzzzzz", delay: 1257 },
            { tag: "7 characters", text: "zzzzzzz", delay: 200 },
            { tag: "12 characters", text: "zzzzzzzzzzzz", delay: 200 }
        ]
    }
    function test_b_theRequestLeavesAfterADelayByLength(data) {
        const from = directoryBench.searches().length
        const typed = Date.now()
        search(data.text)
        // At once: the preferred list narrows, the global header shows without its count, the
        // spinner runs.
        compare(ModelManager.contacts.rowCount(), 0)
        checkCounts()
        verify(contactsView().waitingForServer)
        verify(child("globalHeader").visible)
        verify(!child("globalCount").visible)
        verify(child("waitingRow").visible)
        verify(child("spinner").running)
        verify(!child("globalList").visible)
        const sent = searchAtServer(data.text, from)
        const elapsed = sent.receivedMs - typed
        // A coarse timer may fire up to 5 % early; a loaded machine delays it, so the later bound
        // is wide, and still tells the short waits from a one-character text's.
        verify(elapsed >= Math.floor(data.delay * 0.95) - 5, "left after " + elapsed + " ms")
        verify(elapsed <= data.delay + 1500, "left after " + elapsed + " ms")
        compare(sent.limit, 100)
        compare(sent.dbid, 101)
        waitForAnswer()
        verify(!child("waitingRow").visible)
        verify(child("globalList").visible)
        verify(child("globalCount").visible)
        compare(child("globalList").count, 0)
        checkCounts()
        compare(textsSince(from), [data.text])
    }

    function test_c_fastTypingSendsOneRequestForTheFinalText() {
        const from = directoryBench.searches().length
        field().forceActiveFocus()
        for (const key of ["E", "r", "i", "n"])
            keyClick(key)
        compare(field().text, "Erin")
        searchAtServer("Erin", from)
        waitForAnswer()
        compare(ids("globalList"), [108])
        checkCounts()
        // A later search of one character leaves long after every earlier delay had run out.
        search("f")
        searchAtServer("f", from)
        compare(textsSince(from), ["Erin", "f"])
        waitForAnswer()
    }

    function test_d_anAnswerThatComesWhileTypingShowsUntilTheNext() {
        const from = directoryBench.searches().length
        directoryBench.holdSearchAnswers(true)
        search("er")
        searchAtServer("er", from)
        tryVerify(() => directoryBench.heldSearchAnswers() === 1, 10000)
        search("erin")
        verify(contactsView().waitingForServer)
        // The answer for "er" comes while the next request waits to leave.
        directoryBench.releaseSearchAnswers(1)
        tryVerify(() => !contactsView().waitingForServer, 20000, "the wait did not end")
        compare(ids("globalList"), [108, 109])
        checkCounts()
        searchAtServer("erin", from)
        tryVerify(() => directoryBench.heldSearchAnswers() === 1, 10000)
        compare(ids("globalList"), [108, 109])
        directoryBench.releaseSearchAnswers()
        tryVerify(() => JSON.stringify(ids("globalList")) === "[108]", 20000, JSON.stringify(ids("globalList")))
        checkCounts()
    }

    function test_e_clearingTheFieldHidesTheGlobalPart_data() {
        return [ { tag: "the clear button", clearButton: true }, { tag: "deleting every character", clearButton: false } ]
    }
    function test_e_clearingTheFieldHidesTheGlobalPart(data) {
        const from = directoryBench.searches().length
        search("Frank")
        searchAtServer("Frank", from)
        waitForAnswer()
        compare(ids("globalList"), [109])
        if (data.clearButton) {
            mouseClick(findChild(child("searchBar"), "clear"))
        } else {
            field().forceActiveFocus()
            field().cursorPosition = field().text.length
            for (let i = 0; i < 5; ++i)
                keyClick(Qt.Key_Backspace)
        }
        compare(field().text, "")
        compare(ModelManager.contacts.rowCount(), 6)
        checkCounts()
        verify(!contactsView().waitingForServer)
        verify(!child("globalHeader").visible)
        verify(!child("waitingRow").visible)
        verify(!child("globalList").visible)
        compare(ModelManager.serverSearchContacts.rowCount(), 0)
    }

    function test_f_thePreferredCountFollowsTheText_data() {
        return [
            { tag: "one letter", text: "b", expected: [102, 107] },
            { tag: "two words, any case", text: "  COOPER carol ", expected: [103] },
            { tag: "right-to-left", text: "כהן", expected: [105] },
            { tag: "nobody", text: "nobody at all", expected: [] }
        ]
    }
    function test_f_thePreferredCountFollowsTheText(data) {
        search(data.text)
        checkCounts()
        compare(ids("preferredList").sort(), data.expected)
        waitForAnswer()
        checkCounts()
    }

    function test_g_addingFromAGlobalRow_data() {
        return [
            { tag: "left click, cancel", button: Qt.LeftButton, end: "cancel" },
            { tag: "right click, escape", button: Qt.RightButton, end: "escape" },
            { tag: "right click, confirm", button: Qt.RightButton, end: "confirm" }
        ]
    }
    function test_g_addingFromAGlobalRow(data) {
        const from = directoryBench.searches().length
        const changes = directoryBench.prefChanges().length
        search("Erin")
        searchAtServer("Erin", from)
        waitForAnswer()
        const erin = shownRow("globalList", 108)
        verify(!erin.mPreferred)
        mouseClick(erin, 100, 30, data.button)
        tryVerify(() => popup().opened, 10000)
        verify(!findChild(erin, "contactMenu").visible)
        compare(findChild(popup().contentItem, "message").text, "Do you wanna start chatting with <b>Erin Evans</b> ?")
        compare(popup().width, 300)
        compare(popup().height, 120)
        if (data.end === "cancel")
            mouseClick(popupButton("cancelButton"))
        else if (data.end === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(popupButton("confirmButton"))
        tryVerify(() => !popup().visible, 10000)
        if (data.end !== "confirm") {
            compare(directoryBench.prefChanges().length, changes)
            compare(row("preferredList", 108), null)
            return
        }
        // Nothing changes here before the server's list comes.
        compare(row("preferredList", 108), null)
        tryVerify(() => directoryBench.prefChanges().length === changes + 1, 20000)
        const change = directoryBench.prefChanges()[changes]
        verify(change.add)
        compare(change.ids, [108])
        compare(change.dbid, 101)
        // The preferred list is narrowed by "Erin": the added contact shows there and leaves the
        // global list.
        shownRow("preferredList", 108)
        compare(directoryBench.contactsOf(101).indexOf(108) >= 0, true)
        tryVerify(() => row("globalList", 108) === null, 20000)
        checkCounts()
    }

    function test_h_theNameInTheAddPopupIsEscaped() {
        const from = directoryBench.searches().length
        search("eve")
        searchAtServer("eve", from)
        waitForAnswer()
        mouseClick(shownRow("globalList", 110), 100, 30)
        tryVerify(() => popup().opened, 10000)
        const message = findChild(popup().contentItem, "message")
        compare(message.text, "Do you wanna start chatting with <b>&lt;i&gt;Eve&lt;/i&gt; &lt;b&gt;Evans&lt;/b&gt;</b> ?")
        verify(message.textFormat === Text.RichText)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popup().visible, 10000)
    }

    function test_i_removeContactFromAPreferredRowsMenu() {
        search("Erin")
        const erin = shownRow("preferredList", 108)
        mouseClick(erin, 100, 30, Qt.RightButton)
        const menu = findChild(erin, "contactMenu")
        tryVerify(() => menu.opened, 10000)
        verify(findChild(erin, "background").tmpSelected)
        compare(findChild(erin, "background").color, ThemeManager.background)
        const changes = directoryBench.prefChanges().length
        const entry = menu.itemAt(0)
        compare(entry.text, "Remove contact")
        mouseClick(entry)
        tryVerify(() => !menu.visible, 10000)
        tryVerify(() => directoryBench.prefChanges().length === changes + 1, 20000)
        const change = directoryBench.prefChanges()[changes]
        verify(!change.add)
        compare(change.ids, [108])
        tryVerify(() => row("preferredList", 108) === null, 20000, JSON.stringify(ids("preferredList")))
        compare(directoryBench.contactsOf(101).indexOf(108), -1)
        checkCounts()
    }

    function test_j_theOpenChatIsHighlightedInBothLists() {
        StateManagerKeld.openChat(103)
        tryVerify(() => mainChat() === 103, 10000)
        verify(shownRow("preferredList", 103).mSelected)
        verify(!shownRow("preferredList", 102).mSelected)
        // Erin is no contact (any more): her row is a global one.
        StateManagerKeld.openChat(108)
        tryVerify(() => mainChat() === 108, 10000)
        verify(!shownRow("preferredList", 103).mSelected)
        const from = directoryBench.searches().length
        search("Erin")
        searchAtServer("Erin", from)
        waitForAnswer()
        const erin = shownRow("globalList", 108)
        verify(erin.mSelected)
        compare(findChild(erin, "background").color, ThemeManager.background)
        StateManagerKeld.closeChat()
        tryVerify(() => mainChat() === -1, 10000)
        compare(contactsView().mainWindowOpenChatDBID, -1)
        verify(!shownRow("globalList", 108).mSelected)
    }

    function test_k_keysOfTheLists() {
        StateManagerKeld.openChat(102)
        tryVerify(() => mainChat() === 102, 10000)
        const preferred = child("preferredList")
        preferred.forceActiveFocus()
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(preferred.currentIndex, 1)
        keyClick(Qt.Key_Up)
        compare(preferred.currentIndex, 0)
        keyClick(Qt.Key_Up)
        compare(preferred.currentIndex, 0)
        verify(preferred.currentItem.mCurrent)
        const first = preferred.currentItem.mDbid
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        const second = preferred.currentItem.mDbid
        tryVerify(() => mainChat() === second, 10000)
        verify(first !== second)
        keyClick(Qt.Key_Menu)
        const menu = findChild(preferred.currentItem, "contactMenu")
        tryVerify(() => menu.opened, 10000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !menu.visible, 10000)

        const from = directoryBench.searches().length
        const changes = directoryBench.prefChanges().length
        search("Frank")
        searchAtServer("Frank", from)
        waitForAnswer()
        const global = child("globalList")
        global.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(global.currentItem.mDbid, 109)
        keyClick(Qt.Key_Return)
        tryVerify(() => popup().opened, 10000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popup().visible, 10000)
        compare(directoryBench.prefChanges().length, changes)
        // The Menu key acts as a right click: the pop-up again, and Return confirms it.
        global.forceActiveFocus()
        keyClick(Qt.Key_Menu)
        tryVerify(() => popup().opened, 10000)
        keyClick(Qt.Key_Return)
        tryVerify(() => !popup().visible, 10000)
        tryVerify(() => directoryBench.prefChanges().length === changes + 1, 20000)
        compare(directoryBench.prefChanges()[changes].ids, [109])
        shownRow("preferredList", 109)
        // Back as it was.
        StateManagerKeld.removeContact(109)
        tryVerify(() => row("preferredList", 109) === null, 20000)
    }

    function test_l_theTabChain() {
        const from = directoryBench.searches().length
        search("Frank")
        searchAtServer("Frank", from)
        waitForAnswer()
        field().forceActiveFocus()
        const walk = viewBench.tabWalk(win, 3).filter(name => name !== "clear")
        compare(walk.slice(0, 2), ["preferredList", "globalList"])
    }

    function test_z_searchingWhileTheLinkIsDown() {
        // A search waiting when the link goes ends its wait: no answer can come.
        search("zz")
        verify(contactsView().waitingForServer)
        verify(directoryBench.disconnectUser(101))
        tryVerify(() => !win.isConnected, 20000)
        verify(!contactsView().waitingForServer)
        verify(!child("waitingRow").visible)
        // Offline: no spinner and no request.
        const from = directoryBench.searches().length
        search("zoffline")
        verify(!contactsView().waitingForServer)
        verify(!child("waitingRow").visible)
        verify(child("globalHeader").visible)
        compare(ModelManager.contacts.rowCount(), 0)
        tryVerify(() => win.isConnected, 60000)
        compare(textsSince(from).indexOf("zoffline"), -1)
        // Connected again (the signed-in main window starts over at its chats), a search goes
        // out as before.
        tryVerify(() => {
            if (!contactsView())
                mouseClick(findChild(win.contentItem, "contactsTabButton"))
            return contactsView() !== null
        }, 20000)
        search("zonline")
        verify(contactsView().waitingForServer)
        searchAtServer("zonline", from)
        waitForAnswer()
    }
}
