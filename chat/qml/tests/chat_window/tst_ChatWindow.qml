import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../conversation_tools"

// A chat in a window of its own, made by the real chat window manager from the module's
// resource, under a window manager: its size and title, the read delay while it is active (the
// read notice at the views' test server and the mark in the database), the close sequence and Escape, the contact's details in place of the
// conversation, and a second window placed beside the first.
ToolsCase {
    id: testCase
    name: "ChatWindow"

    readonly property int chat: 103
    readonly property string title: "Carol Cooper"
    // The serial number of the next message the server sends into the chat.
    property int nextSn: 9601

    function initTestCase() {
        signIn()
        viewBench.storeMessages(chat, [
            { sn: 9501, text: "an older line" },
            { sn: 9502, text: "my answer", outgoing: true }
        ])
    }
    function cleanupTestCase() {
        for (const name of [title, "Bob Baker"]) {
            const window = viewBench.topLevelWindow(name)
            if (window)
                window.close()
        }
        destroyWindow(win)
    }

    function chatWindow(aTitle) {
        let window = null
        tryVerify(() => {
            window = viewBench.topLevelWindow(aTitle ? aTitle : title)
            return window !== null
        }, 20000, "no window " + (aTitle ? aTitle : title))
        return window
    }
    function openWindow(aDbid, aTitle) {
        StateManagerKeld.openChat(aDbid, true)
        return chatWindow(aTitle)
    }
    function windowView(aWindow) {
        const loader = findChild(aWindow.contentItem, "contentLoader")
        verify(loader !== null)
        return loader.item
    }
    function activateWindow(aWindow) {
        tryVerify(() => {
            if (!aWindow.active)
                aWindow.requestActivate()
            return aWindow.active
        }, 10000)
    }
    function noticesFor(aSn) {
        return notificationBench.serverReceivedNotices().filter((aNotice) => aNotice.sn === aSn)
    }
    function closeWindow(aTitle) {
        const window = viewBench.topLevelWindow(aTitle)
        if (!window)
            return
        window.close()
        tryVerify(() => viewBench.topLevelWindow(aTitle) === null, 10000)
    }
    // An incoming message while the main window is the active one; it waits in the chat's list,
    // unread. The chat window's own activation request (made when it was opened or brought
    // forward) can reach the window manager after the main window's on a busy machine: the
    // window is then active when the message arrives, and reads it at once, as it should. Another
    // message is sent then, until one arrives while away; its serial number is returned (each
    // message has the next one).
    function receiveWhileAway(aText) {
        for (let tries = 1; ; ++tries) {
            const sn = nextSn++
            activate()
            verify(notificationBench.serverSendsChat(sn, chat, 101, title, aText + " " + sn))
            tryVerify(() => {
                const list = ModelManager.messagesForChat(chat)
                return list !== null && list.getSN(0) === sn
            }, 20000, "the message " + sn + " did not arrive")
            // Counted in the same turn as the row was added, unless it was read at once.
            if (chatWindow().contact.unread > 0)
                return sn
            verify(tries < 5, "five messages in a row were read as they arrived")
        }
    }

    function test_a_theWindowItsSizeAndTitle() {
        const window = openWindow(chat)
        compare(window.width, 600)
        compare(window.height, 480)
        compare(window.minimumWidth, 400)
        compare(window.minimumHeight, 300)
        compare(window.title, title)
        compare(window.contact.DBID, chat)
        const view = windowView(window)
        compare(view.objectName, "chatView")
        verify(view.isFloatingWindow)
        compare(view.chatDBID, chat)
        // A second open of the same chat brings this window forward, it makes no other.
        StateManagerKeld.openChat(chat, true)
        tryVerify(() => viewBench.logCount("Window already exists for chat " + chat) > 0, 10000)
        compare(viewBench.topLevelWindow(title), window)
    }

    function test_b_activeForTheDelayMarksTheChatRead() {
        const window = chatWindow()
        const sn = receiveWhileAway("read me in the window")
        compare(noticesFor(sn).length, 0)
        activateWindow(window)
        tryVerify(() => noticesFor(sn).length === 1, 20000, "no read notice")
        compare(noticesFor(sn)[0].to, chat)
        tryCompare(window.contact, "unread", 0, 10000)
        tryVerify(() => viewBench.storedMessageRead(chat, sn), 10000, "not read in the database")
    }

    function test_c_leavingBeforeTheDelayKeepsItUnread() {
        const window = chatWindow()
        const expiry = "Delay expired, marking all unread messages as read"
        // In one turn: the window becomes active and, long before the delay, inactive again. On a
        // busy machine the window manager can hand the focus back only after the delay, and the
        // chat is then read as it should be: such a round shows nothing of leaving early, so it is
        // played again with a new message (the delay's expiry is in the log).
        let sn = 0
        for (let round = 0; ; ++round) {
            sn = receiveWhileAway("not read yet")
            const activated = viewBench.logCount("ModelManager::chatActivated")
            const cancelled = viewBench.logCount("Cancelling read delay for chat " + chat)
            const expired = viewBench.logCount(expiry)
            window.requestActivate()
            win.requestActivate()
            tryVerify(() => viewBench.logCount("ModelManager::chatActivated") > activated, 10000)
            // A request the window manager let pass while the focus was still on its way to the
            // chat window is made again, as a user clicks again (a late one makes a slow round).
            activate()
            tryVerify(() => !window.active, 10000, "the main window did not take the focus back")
            tryVerify(() => viewBench.logCount("Cancelling read delay for chat " + chat) > cancelled, 10000)
            if (viewBench.logCount(expiry) === expired)
                break
            verify(round < 4, "the window was active for longer than the delay in five rounds")
            const read = sn
            tryVerify(() => noticesFor(read).length === 1, 20000, "the slow round's read notice")
        }
        // The delay's timer is gone: nothing can mark the chat read now.
        compare(noticesFor(sn).length, 0)
        verify(!viewBench.storedMessageRead(chat, sn))
        verify(window.contact.unread > 0)
        // Coming back marks it read after all.
        activateWindow(window)
        const last = sn
        tryVerify(() => noticesFor(last).length === 1, 20000)
        tryVerify(() => viewBench.storedMessageRead(chat, last), 10000, "not read in the database")
    }

    function test_d_theContactsDetailsInTheWindowAndBack() {
        const window = chatWindow()
        const view = windowView(window)
        mouseClick(findChild(view, "contactNameMouseArea"))
        tryVerify(() => windowView(window) && windowView(window).objectName === "contactInfo", 10000)
        verify(window.showingContactInfo)
        compare(windowView(window).contact.DBID, chat)
        mouseClick(findChild(windowView(window), "closeButton"))
        tryVerify(() => windowView(window) && windowView(window).objectName === "chatView", 10000)
        verify(!window.showingContactInfo)
        const again = windowView(window)
        verify(again !== view, "a new conversation view")
        const list = findChild(findChild(again, "chatList"), "list")
        tryVerify(() => list.count > 0, 20000)
        tryVerify(() => list.atYEnd, 10000, "not at the newest row")
        compare(list.indexAt(10, list.contentY + list.height - 5) === 0
                || list.itemAtIndex(0) !== null, true)
    }

    function test_e_escapeStaysTheCloseSequenceCloses() {
        const window = chatWindow()
        activateWindow(window)
        windowView(window).forceActiveFocus()
        viewBench.pressStandardKey(window, StandardKey.Cancel)
        verify(window.visible)
        compare(viewBench.topLevelWindow(title), window)
        const cleaned = viewBench.logCount("ChatWindowManager::cleanupWindow - Cleaning up window for chat " + chat)
        viewBench.pressStandardKey(window, StandardKey.Close)
        tryVerify(() => viewBench.topLevelWindow(title) === null, 10000, "the window stayed")
        compare(viewBench.logCount("ChatWindowManager::cleanupWindow - Cleaning up window for chat " + chat),
                cleaned + 1)
    }

    function test_f_aSecondWindowIsPlacedBesideTheFirst() {
        const first = openWindow(chat)
        const second = openWindow(102, "Bob Baker")
        verify(first !== second)
        const apart = Math.abs(second.x - first.x) >= 26 || Math.abs(second.y - first.y) >= 26
        verify(apart, "first at " + first.x + "," + first.y + ", second at " + second.x + "," + second.y)
        closeWindow("Bob Baker")
        closeWindow(title)
    }
}
