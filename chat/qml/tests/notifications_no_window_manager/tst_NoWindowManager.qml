import QtQuick
import QtQuick.Window
import QtTest
import velkora.notificationManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The notifications window on a bare X server, where no window manager keeps it in the band of
// windows on top: the application raises it again over its own window when that one is brought
// forward, so that the cards are not left under it. With no compositing manager either, a
// see-through window would show the main window under it: what the screen holds at the cards'
// place is checked against the cards' own picture.
ViewTestCase {
    id: testCase
    name: "NotificationsWithoutWindowManager"

    property var win: null
    property int serial: 500

    Window {
        id: mainWindow
        title: "main"
        width: 640
        height: 480
        // Over the corner of the cards, as a main window on the right half of the screen is.
        x: Screen.width - width
        y: 0
        visible: true
        color: "#2e7d32"
    }

    function initTestCase() {
        tryVerify(() => notificationBench.notificationsWindow() !== null, 10000)
        win = notificationBench.notificationsWindow()
    }

    function cleanup() {
        NotificationManager.qmlListViewSettledCount(0)
        checkWarnings()
    }

    // The root's children from the bottom of the stack to its top (xwininfo lists the top first).
    function stacking() {
        const text = notificationBench.xwininfo(["-root", "-children"])
        const ids = []
        for (const line of text.split("\n")) {
            const found = line.match(/^\s+(0x[0-9a-f]+)\s/)
            if (found)
                ids.push(parseInt(found[1], 16))
        }
        return ids.reverse()
    }
    function above(aUpper, aLower) {
        const order = stacking()
        return order.indexOf(aUpper) > order.indexOf(aLower) && order.indexOf(aLower) >= 0
    }

    function test_theCardsStayAboveTheApplicationsWindowWhenItIsBroughtForward() {
        notificationBench.receiveMessage(++serial, 102, StateManagerKeld.personalDBID, "Bob", "first")
        tryVerify(() => win.visible, 10000)
        const mainID = parseInt(notificationBench.windowId(mainWindow), 16)
        const notifID = parseInt(notificationBench.windowId(win), 16)
        tryVerify(() => above(notifID, mainID), 10000, "stacking " + stacking())
        // What the user sees at the cards' place: the cards, not the main window under them.
        tryVerify(() => win.height > 1 && notificationBench.shownOnScreen(win) > 0.95, 10000,
                  "the screen shows the main window, not the cards, at their place")

        // As a click on a card or on the tray brings the main window forward.
        mainWindow.raise()
        mainWindow.requestActivate()
        tryVerify(() => mainWindow.active, 10000)
        tryVerify(() => above(notifID, mainID), 10000, "the main window covers the cards: " + stacking())
        tryVerify(() => win.height > 1 && notificationBench.shownOnScreen(win) > 0.95, 10000,
                  "the screen shows the main window, not the cards, at their place")
        verify(!win.active)
    }
}
