import QtQuick
import QtQuick.Window
import QtTest
import velkora.notificationManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The window's corner on the primary screen of the screen layout that ctest gives this process:
// always inside the primary screen's available area, at the corner asked for.
ViewTestCase {
    id: testCase
    name: "NotificationsWindowPositions"

    property var win: null

    function initTestCase() {
        tryVerify(() => notificationBench.notificationsWindow() !== null, 10000)
        win = notificationBench.notificationsWindow()
        notificationBench.receiveMessage(900, 102, StateManagerKeld.personalDBID, "Bob", "where am I")
        tryVerify(() => win.height > 1, 10000)
    }

    // The layout's primary screen is the one named "primary": the manager follows it.
    function test_0_theManagerFollowsTheLayoutsPrimaryScreen() {
        const screens = Qt.application.screens
        let primary = null
        for (let i = 0; i < screens.length; ++i) {
            if (screens[i].name === "primary")
                primary = screens[i]
        }
        verify(primary !== null)
        const area = NotificationManager.primaryScreen
        compare(area.x, primary.virtualX)
        compare(area.y, primary.virtualY)
        compare(area.width, primary.width)
    }

    function cleanupTestCase() {
        win.notifPosition = 2
        NotificationManager.qmlListViewSettledCount(0)
    }

    function test_corners_data() {
        // Position: TopLeft 0, Center 1, TopRight 2, BottomRight 3.
        return [
            { tag: "top left", position: 0, left: true, top: true },
            { tag: "centre", position: 1, centred: true, top: true },
            { tag: "top right", position: 2, right: true, top: true },
            { tag: "bottom right", position: 3, right: true, bottom: true },
        ]
    }

    function test_corners(data) {
        const area = NotificationManager.primaryScreen
        win.notifPosition = data.position
        win.calculatePosition()
        verify(win.x >= area.x && win.x + win.width <= area.x + area.width, "x " + win.x)
        verify(win.y >= area.y && win.y + win.height <= area.y + area.height, "y " + win.y)
        if (data.left)
            compare(win.x, area.x)
        if (data.right)
            compare(win.x + win.width, area.x + area.width)
        if (data.centred)
            compare(win.x - area.x, area.x + area.width - (win.x + win.width))
        if (data.top)
            compare(win.y, area.y)
        if (data.bottom)
            compare(win.y + win.height, area.y + area.height)
    }

    function test_bottomLeftLeavesTheWindowWhereItIs() {
        win.notifPosition = 1
        const x = win.x
        const y = win.y
        win.notifPosition = 4
        win.calculatePosition()
        compare(win.x, x)
        compare(win.y, y)
    }
}
