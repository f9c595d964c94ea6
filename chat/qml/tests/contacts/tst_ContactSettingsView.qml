import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The presence selector placed in the main window's context (its right pane's loader), where
// btnSize and isConnected exist, over the signed-in profile and the views' KELD test server:
// the enabling by presence and connection, a choice shown at once and sent to the server, and a
// change made elsewhere followed.
ViewTestCase {
    id: testCase
    name: "ContactSettingsView"

    property var win: null

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 600
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => StateManagerKeld.status === 1, 60000)
        // Loaded by address: the object is made in the main window's context.
        const loader = findChild(win.contentItem, "rightViewLoader")
        loader.sourceComponent = null
        loader.source = "qrc:/qt/qml/chat/ContactSettingsView.qml"
        tryVerify(() => loader.status === Loader.Ready && loader.item !== null, 10000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function init() {
        viewBench.watchWarnings()
        win.isConnected = true
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function button() {
        return findChild(view(), "statusButton")
    }
    function menu() {
        return findChild(view(), "statusMenu")
    }
    function entry(aName) {
        const shown = menu()
        for (let i = 0; i < shown.count; ++i)
            if (shown.itemAt(i).objectName === aName)
                return shown.itemAt(i)
        return null
    }
    readonly property var entries: ["menuItemStatusOnline", "menuItemStatusBusy", "menuItemStatusAway",
                                    "menuItemStatusNotAvailable"]
    readonly property var statuses: [1, 2, 101, 102]

    function test_a_theLooksInTheMainWindow() {
        compare(button().width, win.btnSize)
        compare(button().height, 40)
        compare(view().color, ThemeManager.background)
        compare(menu().implicitWidth, 170)
        compare(entries.map(name => entry(name).text), ["Online", "Do not disturb", "Not present", "Not available"])
        compare(entries.map(name => String(entry(name).mIconPath)),
                [TLStyle.TLIcons.status_online, TLStyle.TLIcons.status_busy, TLStyle.TLIcons.status_away,
                 TLStyle.TLIcons.status_not_available].map(String))
        // The first presence shown is the component's own default.
        compare(view().mStatusToShow, 1)
        compare(String(button().icon.source), String(TLStyle.TLIcons.statusIcon(1)))
    }

    function test_b_enablingByPresenceAndConnection_data() {
        const rows = []
        for (const status of [1, 2, 101, 102, 3, 4, 5, 7, 0]) {
            for (const connected of [true, false])
                rows.push({ tag: status + (connected ? ", connected" : ", disconnected"), status: status,
                            connected: connected })
        }
        return rows
    }
    function test_b_enablingByPresenceAndConnection(data) {
        const shown = view().mStatusToShow
        view().mStatusToShow = data.status
        win.isConnected = data.connected
        const inConference = data.status >= 3 && data.status <= 7
        compare(view().isInConference(), inConference)
        compare(button().enabled, !inConference && data.connected)
        for (let i = 0; i < entries.length; ++i)
            compare(entry(entries[i]).enabled, !inConference && statuses[i] !== data.status, entries[i])
        compare(String(button().icon.source), String(TLStyle.TLIcons.statusIcon(data.status)))
        view().mStatusToShow = shown
    }

    function test_c_aChoiceShowsAtOnceAndReachesTheServer_data() {
        return [
            { tag: "do not disturb", entry: "menuItemStatusBusy", status: 2, text: "Do not disturb" },
            { tag: "not present", entry: "menuItemStatusAway", status: 101, text: "Not present" },
            { tag: "not available", entry: "menuItemStatusNotAvailable", status: 102, text: "Not available" },
            { tag: "online", entry: "menuItemStatusOnline", status: 1, text: "Online" }
        ]
    }
    function test_c_aChoiceShowsAtOnceAndReachesTheServer(data) {
        const logged = viewBench.consoleCount(data.text)
        mouseClick(button())
        tryVerify(() => menu().opened, 10000)
        const item = entry(data.entry)
        verify(item.enabled)
        mouseClick(item)
        // At once, before anything comes back.
        compare(view().mStatusToShow, data.status)
        compare(String(button().icon.source), String(TLStyle.TLIcons.statusIcon(data.status)))
        tryVerify(() => !menu().visible, 10000)
        compare(StateManagerKeld.status, data.status)
        tryVerify(() => directoryBench.presenceOf(101) === data.status, 20000,
                  "the server holds " + directoryBench.presenceOf(101))
        verify(viewBench.consoleCount(data.text) > logged)
        verify(!entry(data.entry).enabled)
    }

    function test_d_aChangeFromElsewhereIsFollowed() {
        const logged = viewBench.consoleCount("status changed 102")
        StateManagerKeld.status = 102
        compare(view().mStatusToShow, 102)
        compare(String(button().icon.source), String(TLStyle.TLIcons.status_not_available))
        compare(viewBench.consoleCount("status changed 102"), logged + 1)
        tryVerify(() => directoryBench.presenceOf(101) === 102, 20000)
        StateManagerKeld.status = 1
        compare(view().mStatusToShow, 1)
        tryVerify(() => directoryBench.presenceOf(101) === 1, 20000)
    }

    function test_e_aDisabledButtonOpensNoMenu() {
        win.isConnected = false
        mouseClick(button())
        verify(!menu().visible)
        win.isConnected = true
        view().mStatusToShow = 4
        mouseClick(button())
        verify(!menu().visible)
        view().mStatusToShow = 1
    }
}
