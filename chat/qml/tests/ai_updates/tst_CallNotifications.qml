import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.notificationManager 1.0
import "../support"

// The in-app call notifications of the main window: bob's invitation pushed by the views' KELD
// test server and the user's own outgoing call, at the top centre over the screen shown, through
// the real notification and call managers; a message notification takes no row; the incoming
// row's decline answers at the server.
ViewTestCase {
    id: testCase
    name: "CallNotifications"

    property var win: null

    function child(aName) {
        const found = findChild(win.contentItem, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    function list() {
        return child("inAppNotificationsListView")
    }
    function row(aID) {
        let found = null
        tryVerify(() => (found = findChild(list(), "callNotification_" + aID)) !== null, 20000, "no row " + aID)
        return found
    }
    // The call rows the list shows now.
    function callRows() {
        const rows = []
        const items = list().contentItem.children
        for (let i = 0; i < items.length; ++i) {
            if (String(items[i].objectName).startsWith("callNotification_"))
                rows.push(items[i])
        }
        return rows
    }
    function reply(aReqID) {
        const replies = notificationBench.serverInviteReplies()
        for (let i = 0; i < replies.length; ++i) {
            if (replies[i].reqID === aReqID)
                return replies[i].result
        }
        return -1
    }
    function placedAtTheTopCentre(aRow) {
        const corner = aRow.mapToItem(win.contentItem, 0, 0)
        return corner.x === (win.width - 350) / 2 && aRow.width === 350
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 640
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }
    function cleanupTestCase() {
        if (win)
            destroyWindow(win)
    }

    function test_1_anInvitationAndAnOutgoingCallAtTheTopCentre() {
        // No call notification yet: the window has made no list for them.
        compare(NotificationManager.callNotifications.rowCount(), 0)
        verify(findChild(win.contentItem, "inAppNotificationsListView") === null)

        verify(notificationBench.serverSendsInvite(102, "Bob Baker", 9101, true))
        tryVerify(() => findChild(win.contentItem, "inAppNotificationsListView") !== null, 20000)
        compare(list().width, 350)
        compare(list().y, 0)
        compare(list().x, (win.width - 350) / 2)
        verify(list().z > child("container").z)
        const incoming = row("9101")
        compare(incoming.mTitleText, "Bob Baker")
        compare(incoming.mContactDBID, 102)
        verify(!incoming.mOutgoing)
        verify(findChild(incoming, "acceptBtn").visible)
        verify(findChild(incoming, "declineBtn").visible)
        tryVerify(() => placedAtTheTopCentre(incoming), 10000)
        compare(incoming.mapToItem(win.contentItem, 0, 0).y, 0)

        notificationBench.placeOutgoingCall(103, "Carol Clark", false)
        tryVerify(() => callRows().length === 2, 20000)
        const outgoing = callRows().filter(item => item.mOutgoing)[0]
        verify(outgoing !== undefined)
        verify((outgoing.mTitleText + " " + outgoing.mBodyText).indexOf("Carol Clark") >= 0,
               outgoing.mTitleText + " / " + outgoing.mBodyText)
        verify(!findChild(outgoing, "acceptBtn").visible)
        verify(findChild(outgoing, "declineBtn").visible)
        tryVerify(() => placedAtTheTopCentre(outgoing), 10000)
        // One under the other from the top.
        const rows = callRows().sort((a, b) => a.y - b.y)
        compare(rows[0].y, 0)
        compare(rows[1].y, rows[0].height)
        compare(list().height, rows[0].height + rows[1].height)
    }

    function test_2_aMessageTakesNoRow() {
        const before = callRows().length
        const count = list().count
        const notified = NotificationManager.notifications.rowCount()
        verify(notificationBench.serverSendsChat(5101, 102, 900, "Bob", "hello"))
        const height = list().height
        // The message is notified (in the notifications window), and the call rows hold no
        // item for it.
        tryVerify(() => NotificationManager.notifications.rowCount() === notified + 1, 20000)
        compare(list().count, count)
        compare(callRows().length, before)
        compare(list().height, height, "the message takes no room")
    }

    function test_3_overTheSignInScreenToo() {
        win.showLoginView()
        compare(child("mainStackLayout").currentIndex, 2)
        const incoming = row("9101")
        verify(incoming.visible)
        tryVerify(() => placedAtTheTopCentre(incoming), 10000)
        // The row's own decline answers the invitation at the server and the row goes.
        mouseClick(findChild(incoming, "declineBtn"))
        tryVerify(() => reply(9101) === 1, 20000, "reply " + reply(9101))
        tryVerify(() => findChild(list(), "callNotification_9101") === null, 20000)
    }
}
