import QtQuick
import QtQuick.Window
import QtTest
import velkora.application 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The main window over the signed-out profile: its screen stack, its sizes and place, activation
// and focus, the stored list width, and the bench's own guards.
ViewTestCase {
    id: testCase
    name: "MainWindow"

    property var win: null

    function createMain() {
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        verify(win !== null)
        tryVerify(() => win.visible, 10000)
        return win
    }

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, "no item " + name)
        return item
    }

    function init() {
        viewBench.watchWarnings()
        viewBench.clearSettings()
    }

    function cleanup() {
        if (win) {
            destroyWindow(win)
            win = null
            wait(0)
        }
        checkWarnings()
    }

    function test_startsShownOnTheSplashWithItsDefaults() {
        viewBench.setSetting("Geometry/chatList/width", 260)
        createMain()
        compare(win.title, "Sendaro")
        compare(child("mainStackLayout").currentIndex, 0)
        verify(child("splashScreen").visible)
        compare(win.width, 800)
        compare(win.height, 480)
        compare(win.x, 100)
        compare(win.y, 100)
        compare(win.minimumWidth, 800)
        compare(win.minimumHeight, 480)
        compare(win.btnSize, 40)
        compare(win.distanceAnimation, 15)
        compare(win.isConnected, false)
        compare(child("mainView").listPreferredWidth, 260)
        // The glow is drawn only by editions that ask for it.
        compare(child("glowLoader").active, false)
        compare(child("glowLoader").item, null)
    }

    function test_storedGeometryOnNoScreenPlacesTheWindowAt60() {
        viewBench.setSetting("Geometry/window/x", 50000)
        viewBench.setSetting("Geometry/window/y", 40000)
        viewBench.setSetting("Geometry/window/width", 900)
        viewBench.setSetting("Geometry/window/height", 600)
        createMain()
        compare(win.x, 60)
        compare(win.y, 60)
        compare(win.width, 900)
        compare(win.height, 600)
        viewBench.setSetting("Geometry/window/x", 130)
        viewBench.setSetting("Geometry/window/y", 140)
        destroyWindow(win)
        createMain()
        compare(win.x, 130)
        compare(win.y, 140)
    }

    function test_theStackFollowsTheApplicationState_data() {
        return [
            { tag: "stored session", steps: [["authenticated", true]], index: 3, minimumWidth: 480 },
            { tag: "signed out", steps: [["authenticated", false]], index: 2, minimumWidth: 800 },
            { tag: "sign-in", steps: [["authenticated", false], ["successfulLogin"]], index: 3, minimumWidth: 480 },
            { tag: "sign-out", steps: [["authenticated", true], ["authenticated", false]], index: 2, minimumWidth: 800 },
            { tag: "migration closed", steps: [["migrationOffered"], ["migrationClosed"]], index: 2, minimumWidth: 800 },
            { tag: "login view asked", steps: [["authenticated", true], ["showLoginView"]], index: 2, minimumWidth: 800 },
        ]
    }

    function test_theStackFollowsTheApplicationState(data) {
        createMain()
        for (const step of data.steps) {
            if (step[0] === "authenticated")
                StateManagerKeld.isAuthenticated(step[1])
            else if (step[0] === "successfulLogin")
                StateManagerKeld.successfulLogin()
            else if (step[0] === "migrationOffered")
                child("mainStackLayout").currentIndex = 1
            else if (step[0] === "migrationClosed")
                child("dbMigrationScreen").shouldClose()
            else if (step[0] === "showLoginView")
                win.showLoginView()
        }
        const stack = child("mainStackLayout")
        compare(stack.currentIndex, data.index)
        compare(stack.children[data.index].visible, true)
        compare(win.minimumWidth, data.minimumWidth)
    }

    // The main view is made when first shown, with what was asked of it before: the list width
    // restored at the start and the right pane's page.
    function test_theMainViewIsMadeWhenFirstShownWithWhatWasAskedBefore() {
        viewBench.setSetting("Geometry/chatList/width", 260)
        createMain()
        compare(child("mainViewLoader").item, null)
        compare(findChild(win.contentItem, "tabBar"), null)
        StateManagerKeld.callInfoOpened()
        StateManagerKeld.isAuthenticated(true)
        verify(child("mainViewLoader").item !== null)
        verify(child("tabBar").visible)
        compare(child("rightViewLoader").page, "callInfo")
        tryCompare(child("leftPane"), "width", 260, 10000)
    }

    function test_theCompactLayoutBelow650() {
        createMain()
        StateManagerKeld.isAuthenticated(true)
        compare(win.isCompact, false)
        win.width = 649
        tryVerify(() => win.isCompact)
        win.width = 650
        tryVerify(() => !win.isCompact)
    }

    function test_activationReachesTheApplicationStateAndFocusComesBack() {
        createMain()
        StateManagerKeld.isAuthenticated(true)
        tryVerify(() => win.active, 10000)
        verify(viewBench.logCount("StateManagerKeld::setAppActive 1") > 0)
        const tabButton = child("callsTabButton")
        tabButton.forceActiveFocus()
        compare(win.lastFocusedItem, tabButton)

        const other = Qt.createQmlObject("import QtQuick.Window; Window { width: 100; height: 100; visible: true }",
                                         testCase)
        other.requestActivate()
        tryVerify(() => !win.active, 10000)
        verify(viewBench.logCount("StateManagerKeld::setAppActive 0") > 0)
        // Losing the focus to no item keeps the remembered one.
        compare(win.lastFocusedItem, tabButton)
        // No chat in the main window: nothing is activated or deactivated.
        compare(viewBench.logCount("Cancelling read delay"), 0)

        win.requestActivate()
        tryVerify(() => win.active, 10000)
        tryVerify(() => win.activeFocusItem === tabButton, 10000)
        other.destroy()
    }

    function test_theListWidthIsStoredWhenTheWindowGoes() {
        createMain()
        StateManagerKeld.isAuthenticated(true)
        child("mainView").listPreferredWidth = 345
        destroyWindow(win)
        win = null
        wait(0)
        compare(viewBench.setting("Geometry/chatList/width"), 345)
        // The window's own geometry is stored by the plug-in, not by the window.
        compare(viewBench.hasSetting("Geometry/window/width"), false)
    }

    function test_aShowRequestOnAHiddenWindowShowsAndActivatesIt() {
        createMain()
        win.hide()
        tryVerify(() => !win.visible)
        TLApp.showMainWindowRequested()
        tryVerify(() => win.visible && win.active, 10000)
    }
}
