import QtQuick
import QtQuick.Window
import QtTest
import velkora.application 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The main window on an X server with a window manager: the close shortcut and the title bar's
// close on a shown, a minimised and a hidden window, show requests, and each screen's picture in
// both themes.
ViewTestCase {
    id: testCase
    name: "MainWindowScreens"

    property var win: null

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible && win.active, 20000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, "no item " + name)
        return item
    }

    // The window as the X server and the window manager hold it; Qt's own state follows their
    // events and can lag them (a window just hidden still reads as active).
    function shownAndFocused() {
        const x = viewBench.windowManagerState(win)
        return win.visibility === Window.Windowed && win.active && x.viewable && x.focused
    }

    // Brings the window back for the next step, asking again each second until the window manager
    // has mapped and focused it: one request can cross a hide or a focus change it has not handled.
    function bringBack() {
        let askedAt = 0
        tryVerify(() => {
            if (shownAndFocused())
                return true
            if (Date.now() - askedAt >= 1000) {
                if (!win.visible || win.visibility === Window.Minimized)
                    win.showNormal()
                win.raise()
                win.requestActivate()
                askedAt = Date.now()
            }
            return false
        }, 30000, "the window manager did not show and focus the main window")
    }

    function minimise() {
        win.showMinimized()
        tryVerify(() => win.visibility === Window.Minimized && !viewBench.windowManagerState(win).viewable,
                  20000)
    }

    function hideWindow() {
        win.hide()
        tryVerify(() => !win.visible && !viewBench.windowManagerState(win).viewable, 20000)
    }

    function closeWith(sequence, from) {
        if (sequence === "titleBar") {
            win.close()
        } else if (from === "minimised") {
            // Keys reach a window only while it has the input focus, which the window manager
            // takes from a minimised one; the shortcut's own action is what is left to check.
            const shortcut = findChild(win.contentItem, "closeShortcut")
            verify(shortcut !== null, "no close shortcut")
            shortcut.activated()
        } else {
            viewBench.pressStandardKey(win, StandardKey.Close)
        }
    }

    function test_closing_data() {
        return [
            { tag: "shortcut on a shown window", sequence: "shortcut", from: "shown" },
            { tag: "shortcut on a minimised window", sequence: "shortcut", from: "minimised" },
            { tag: "shortcut on a hidden window", sequence: "shortcut", from: "hidden" },
            { tag: "title bar on a shown window", sequence: "titleBar", from: "shown" },
            { tag: "title bar on a minimised window", sequence: "titleBar", from: "minimised" },
            { tag: "title bar on a hidden window", sequence: "titleBar", from: "hidden" },
        ]
    }

    function test_closing(data) {
        bringBack()
        if (data.from === "minimised")
            minimise()
        if (data.from === "hidden")
            hideWindow()
        const inactiveBefore = viewBench.logCount("StateManagerKeld::setAppActive 0")
        closeWith(data.sequence, data.from)
        tryVerify(() => win.visibility === Window.Hidden && !viewBench.windowManagerState(win).viewable, 20000)
        // The application goes on, and the window can come back.
        if (data.sequence === "titleBar")
            verify(viewBench.logCount("StateManagerKeld::setAppActive 0") > inactiveBefore)
        TLApp.showMainWindowRequested()
        tryVerify(shownAndFocused, 20000)
    }

    function test_aShowRequestOnAMinimisedWindowShowsItNormally() {
        bringBack()
        const inactiveBefore = viewBench.logCount("StateManagerKeld::setAppActive 0")
        minimise()
        // Minimising makes the application inactive.
        tryVerify(() => viewBench.logCount("StateManagerKeld::setAppActive 0") > inactiveBefore, 20000)
        TLApp.showMainWindowRequested()
        tryVerify(shownAndFocused, 20000)
    }

    function test_aShowRequestOnAnActiveWindowChangesNothing() {
        bringBack()
        const x = win.x, y = win.y
        TLApp.showMainWindowRequested()
        wait(50)
        verify(shownAndFocused())
        compare(win.x, x)
        compare(win.y, y)
    }

    function test_theWindowManagerKeepsTheMinimumWidth() {
        bringBack()
        const stack = child("mainStackLayout")
        stack.currentIndex = 2
        win.width = 600
        tryVerify(() => win.width === 800, 20000)
        stack.currentIndex = 3
        win.width = 500
        tryCompare(win, "width", 500, 20000)
        win.width = 800
        tryCompare(win, "width", 800, 20000)
    }

    function test_screens_data() {
        const rows = []
        for (const theme of ["dark", "light"]) {
            rows.push({ tag: "splash " + theme, index: 0, theme: theme, reference: "main_window_splash_" + theme })
            rows.push({ tag: "migration " + theme, index: 1, theme: theme, reference: "main_window_migration_" + theme })
            rows.push({ tag: "sign-in " + theme, index: 2, theme: theme, reference: "main_window_sign_in_" + theme })
            rows.push({ tag: "main view " + theme, index: 3, theme: theme, reference: "main_window_main_view_" + theme })
        }
        return rows
    }

    function test_screens(data) {
        bringBack()
        win.width = 800
        win.height = 480
        tryVerify(() => win.width === 800 && win.height === 480, 20000)
        SettingsManager.theme = data.theme
        child("mainStackLayout").currentIndex = data.index
        waitForRendering(win.contentItem, 5000)
        wait(300)
        compare(viewBench.compareWithReference(win, data.reference), "")
    }
}
