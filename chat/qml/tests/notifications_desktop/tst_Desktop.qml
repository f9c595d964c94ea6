import QtQuick
import QtQuick.Window
import QtTest
import velkora.notificationManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The notifications window on a real X server with openbox: kept above the application's window,
// marked as a utility that takes no input, and never taking the focus from the window the user
// types in, while cards arrive and are clicked. Also the pictures of each card and of a stack.
ViewTestCase {
    id: testCase
    name: "NotificationsDesktop"

    property var win: null
    property int serial: 300

    Window {
        id: mainWindow
        title: "main"
        width: 640
        height: 480
        x: 40
        y: 40
        visible: true
        TextInput {
            id: field
            objectName: "field"
            anchors.fill: parent
            text: "typing here"
            focus: true
        }
    }

    function initTestCase() {
        tryVerify(() => notificationBench.notificationsWindow() !== null, 10000)
        win = notificationBench.notificationsWindow()
        mainWindow.requestActivate()
        tryVerify(() => mainWindow.active, 10000)
        field.forceActiveFocus()
        tryVerify(() => field.activeFocus, 10000)
    }

    function cleanup() {
        NotificationManager.qmlListViewSettledCount(0)
        tryVerify(() => findChild(win.contentItem, "notificationsListView").count === 0, 10000)
        checkWarnings()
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

    // The client windows from the bottom of the stack to its top, as the window manager keeps them.
    function stacking() {
        const text = notificationBench.xprop(["-root", "_NET_CLIENT_LIST_STACKING"])
        const hash = text.indexOf("#")
        return hash < 0 ? [] : text.substring(hash + 1).split(",").map(id => parseInt(id.trim(), 16))
    }

    function activeWindow() {
        const text = notificationBench.xprop(["-root", "_NET_ACTIVE_WINDOW"])
        const hash = text.indexOf("#")
        return hash < 0 ? -1 : parseInt(text.substring(hash + 1).trim(), 16)
    }

    function focusStaysInTheMainWindow(aWhen) {
        const mainID = parseInt(notificationBench.windowId(mainWindow), 16)
        tryVerify(() => activeWindow() === mainID, 10000, aWhen + ": active window " + activeWindow())
        verify(mainWindow.active, aWhen)
        verify(!win.active, aWhen)
        verify(field.activeFocus, aWhen)
    }

    function test_1_aboveTheMainWindowWithoutTakingTheFocus() {
        message("first")
        tryVerify(() => win.visible, 10000)
        const mainID = parseInt(notificationBench.windowId(mainWindow), 16)
        const notifID = parseInt(notificationBench.windowId(win), 16)
        tryVerify(() => stacking().indexOf(notifID) >= 0, 10000, "not managed: " + stacking())
        verify(stacking().indexOf(notifID) > stacking().indexOf(mainID), "stacking " + stacking())
        const state = notificationBench.xprop(["-id", notificationBench.windowId(win), "_NET_WM_STATE",
                                               "_NET_WM_WINDOW_TYPE", "WM_HINTS"])
        verify(state.indexOf("_NET_WM_STATE_ABOVE") >= 0, state)
        verify(state.indexOf("_NET_WM_WINDOW_TYPE_UTILITY") >= 0, state)
        verify(state.indexOf("accepts input or input focus: False") >= 0, state)
        focusStaysInTheMainWindow("a card arrived")

        // The main window raised stays below the notifications.
        mainWindow.raise()
        message("second")
        tryVerify(() => stacking().indexOf(notifID) > stacking().indexOf(mainID), 10000, "stacking " + stacking())
        focusStaysInTheMainWindow("a second card")
    }

    function test_2_clicksOnCardsLeaveTheFocusAlone() {
        const first = message("click my ×")
        const firstID = serial
        tryVerify(() => win.visible, 10000)
        mouseMove(first, first.width / 2, first.height / 2)
        const close = findChild(first, "dismissBtnContainer")
        tryVerify(() => close.visible, 5000)
        mouseClick(close, 8, 8)
        tryVerify(() => findChild(win.contentItem, "notification_" + firstID) === null, 10000)
        focusStaysInTheMainWindow("the × clicked")

        notificationBench.receiveInvite(102, "Bob", 310, false)
        const call = card(310)
        mouseClick(call, 80, call.height - 12)
        focusStaysInTheMainWindow("a call card's body clicked")
        mouseClick(findChild(call, "declineBtn"))
        tryVerify(() => findChild(win.contentItem, "notification_310") === null, 10000)
        focusStaysInTheMainWindow("a call declined")

        const text = message("open my chat")
        mouseClick(text, text.width - 20, text.height - 15)
        focusStaysInTheMainWindow("a message card clicked")
    }

    function test_3_pictures_data() {
        return [ { tag: "dark", theme: "dark" }, { tag: "light", theme: "light" } ]
    }

    function test_3_pictures(data) {
        SettingsManager.theme = data.theme
        message("See you at noon, the usual place")
        notificationBench.receiveInvite(103, "Carol", 320 + (data.theme === "dark" ? 0 : 1), true)
        notificationBench.placeOutgoingCall(104, "Dave", false)
        notificationBench.notifyService("New Device Access Detected",
                                        "Your account was accessed<br>from a new IP: <b>127.0.0.1</b><br>model: <b>Test</b>")
        const list = findChild(win.contentItem, "notificationsListView")
        tryCompare(list, "count", 4, 10000)
        let total = 0
        // The list makes each card once the window has grown to show it.
        for (let row = 0; row < list.count; ++row) {
            let item = null
            tryVerify(() => (item = list.itemAtIndex(row)) !== null && item.addedHeight > 0, 10000, "row " + row)
            total += item.height
        }
        // Each card counts with the first height below 200 it reported, which a rich-text notice
        // may still change; the window shows every card, at the size it asked for.
        verify(win.minH >= total + 1, win.minH + " < " + (total + 1))
        tryCompare(win, "height", win.minH, 10000)
        waitForRendering(list)
        verify(notificationBench.saveScreenshot(win, "notifications_stack_" + data.theme) !== "")
        for (let row = 0; row < list.count; ++row) {
            const item = list.itemAtIndex(row)
            let saved = false
            const kind = item.mID.replace(/_\d+$/, "").replace(/^\d+$/, item.mOutgoing === undefined ? "message" : "call")
            verify(item.grabToImage(result => { saved = result.saveToFile(
                   notificationBench.screenshotFolder() + "/notification_" + kind + "_" + data.theme + ".png") }))
            tryVerify(() => saved, 10000)
        }
        SettingsManager.theme = "dark"
    }

    // The application's own main window, raised and activated as a click on a card or on the
    // tray brings it forward, and placed under the corner the cards take: the cards stay above it.
    function test_4_aboveTheApplicationsMainWindow() {
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const app = component.createObject(null)
        verify(app !== null)
        tryVerify(() => app.visible, 10000)
        app.x = Math.max(0, Screen.width - app.width)
        app.y = 0
        const appID = parseInt(notificationBench.windowId(app), 16)
        tryVerify(() => stacking().indexOf(appID) >= 0, 10000, "not managed: " + stacking())
        message("over the main window")
        tryVerify(() => win.visible, 10000)
        const notifID = parseInt(notificationBench.windowId(win), 16)
        tryVerify(() => stacking().indexOf(notifID) > stacking().indexOf(appID), 10000, "stacking " + stacking())
        app.showRequested()
        tryVerify(() => app.active, 10000)
        tryVerify(() => stacking().indexOf(appID) > stacking().indexOf(mainID()), 10000,
                  "the main window was not raised: " + stacking())
        verify(stacking().indexOf(notifID) > stacking().indexOf(appID), "stacking " + stacking())
        message("while the main window is in front")
        tryVerify(() => stacking().indexOf(notifID) > stacking().indexOf(appID), 10000, "stacking " + stacking())
        verify(!win.active)
        app.destroy()
    }
    function mainID() {
        return parseInt(notificationBench.windowId(mainWindow), 16)
    }
}
