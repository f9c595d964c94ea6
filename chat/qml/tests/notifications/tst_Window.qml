import QtQuick
import QtQuick.Window
import QtTest
import velkora.notificationManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The manager's notifications window: its size follows the cards it counts, up to the available
// height less 100 pixels; it hides when the count settles at 0; the list keeps the order by type.
ViewTestCase {
    id: testCase
    name: "NotificationsWindow"

    property var win: null
    property int serial: 700

    function initTestCase() {
        tryVerify(() => notificationBench.notificationsWindow() !== null, 10000)
        win = notificationBench.notificationsWindow()
    }

    function cleanup() {
        NotificationManager.qmlListViewSettledCount(0)
        tryVerify(() => list().count === 0, 10000)
        tryCompare(win, "height", 1, 10000)
        checkWarnings()
    }

    function list() {
        return findChild(win.contentItem, "notificationsListView")
    }

    function card(aID) {
        let found = null
        tryVerify(() => (found = findChild(win.contentItem, "notification_" + aID)) !== null, 10000,
                  "no card " + aID)
        return found
    }

    function message(aText) {
        const sn = ++serial
        notificationBench.receiveMessage(sn, 102, StateManagerKeld.personalDBID, "Bob", aText)
        return card(sn)
    }

    function test_1_hiddenAndOnePixelHighWithoutCards() {
        compare(list().count, 0)
        verify(!win.visible)
        compare(win.height, 1)
        compare(win.width, 350)
        compare(win.minimumHeight, 1)
        compare(win.maximumHeight, 1)
        verify(win.flags & Qt.Tool)
        verify(win.flags & Qt.WindowStaysOnTopHint)
        verify(win.flags & Qt.FramelessWindowHint)
        verify(win.flags & Qt.WindowDoesNotAcceptFocus)
        compare(win.color, Qt.rgba(0, 0, 0, 0))
    }

    function test_growsByEachCardAndShrinksByWhatItAdded() {
        const first = message("one")
        const firstID = serial
        tryCompare(win, "height", 1 + first.height, 10000)
        verify(first.height >= 80 && first.height < 200, first.height)
        tryVerify(() => win.visible, 10000)
        const second = message("two lines\nof text")
        tryCompare(win, "height", 1 + first.height + second.height, 10000)
        NotificationManager.dismissNotificationWithID(String(firstID))
        tryCompare(win, "height", 1 + second.height, 10000)
        verify(win.visible)
        NotificationManager.dismissNotificationWithID(String(serial))
        tryCompare(win, "height", 1, 10000)
        tryVerify(() => !win.visible, 10000)
    }

    function test_stopsGrowingBelowTheAvailableHeightAndScrolls() {
        const limit = NotificationManager.primaryScreen.height - 100
        let added = 0
        for (let i = 0; i < 12; ++i)
            message("card " + i)
        tryCompare(list(), "count", 12, 10000)
        // Every card reports; the window stops below the limit, the rest is scrolled to.
        tryVerify(() => win.height > limit - 200, 10000, "height " + win.height)
        wait(50)
        verify(win.height < limit, "height " + win.height + ", limit " + limit)
        verify(list().contentHeight > list().height, list().contentHeight + " > " + list().height)
        const before = win.height
        // A card that did not make the window grow takes nothing off when it goes.
        const last = list().itemAtIndex(11)
        verify(last === null || last.addedHeight === 0)
        NotificationManager.dismissNotificationWithID(String(serial))
        tryCompare(list(), "count", 11, 10000)
        wait(50)
        compare(win.height, before)
    }

    function test_aMessageCardGoesAfterTenSeconds() {
        message("goes by itself")
        tryVerify(() => win.visible, 10000)
        verify(win.height > 1)
        // The card's own timer (10 s); the bound leaves room for a loaded machine.
        tryVerify(() => list().count === 0, 30000)
        tryCompare(win, "height", 1, 10000)
        tryVerify(() => !win.visible, 10000)
    }

    function test_theOrderIsByType() {
        message("a message")
        // One ringing call at a time: a second invitation replaces the first.
        notificationBench.receiveInvite(103, "Carol", 202, true)
        notificationBench.placeOutgoingCall(104, "Dave", false)
        notificationBench.notifyService("New Device Access Detected", "from a new IP: <b>127.0.0.1</b>")
        tryCompare(list(), "count", 4, 10000)
        const order = []
        for (let row = 0; row < 4; ++row) {
            list().positionViewAtIndex(row, ListView.Contain)
            order.push(list().itemAtIndex(row).mID.replace(/_\d+$/, ""))
        }
        compare(order, ["service", "outgoing_call", "202", String(serial)])
        // The window holds each card once, whatever place it took in the list.
        let total = 0
        for (let row = 0; row < 4; ++row) {
            const item = list().itemAtIndex(row)
            total += item.height
        }
        tryCompare(win, "height", 1 + total, 10000)
    }
}
