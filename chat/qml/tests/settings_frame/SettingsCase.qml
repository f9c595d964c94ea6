import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The test case of the settings views in the signed-in main window: the stored session resumed
// against the views' server, the settings tab chosen, and the ways to the frame's rows and the
// right pane's page.
ViewTestCase {
    id: settingsCase

    property var win: null

    function child(aName) {
        return findChild(win.contentItem, aName)
    }
    function frame() {
        return child("leftViewLoader").item
    }
    function page() {
        return child("rightViewLoader").item
    }
    function category(aName) {
        return findChild(frame(), aName + "Category")
    }
    function activate() {
        // The window manager may lag: ask again while waiting.
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    function openSettings() {
        if (child("leftViewLoader").file !== "SettingsView.qml")
            mouseClick(child("settingsTabButton"))
        tryVerify(() => frame() !== null && frame().categorySelected !== undefined, 10000)
    }
    // Shows the page of the category aName ("calls" or "advanced") made anew, as a user does:
    // through the other page when it is shown already.
    function openPage(aName) {
        openSettings()
        const pages = { "calls": "callsSettingsView", "advanced": "advancedSettingsView" }
        if (page() && page().objectName === pages[aName]) {
            const other = aName === "calls" ? "advanced" : "calls"
            mouseClick(category(other))
            tryVerify(() => page() !== null && page().objectName === pages[other], 10000)
            waitForRows(page())
        }
        mouseClick(category(aName))
        tryVerify(() => page() !== null && page().objectName === pages[aName], 10000)
        waitForRows(page())
        return page()
    }
    function chooseEntry(aRow, aIndex) {
        const combo = findChild(aRow, "comboBox")
        mouseClick(combo)
        tryVerify(() => combo.popup.opened, 10000)
        const list = combo.popup.contentItem
        tryVerify(() => list.itemAtIndex(aIndex) !== null, 10000)
        mouseClick(list.itemAtIndex(aIndex))
        tryVerify(() => !combo.popup.visible, 10000)
    }
    // Waits until every settings row in aItem is ready, so a later change is the user's.
    function waitForRows(aItem) {
        for (const name of ["autoStartRow", "connectionMethodRow", "autoAnswerRow", "timeoutRow"]) {
            const row = findChild(aItem, name)
            if (row)
                tryVerify(() => row.mReady, 10000, name)
        }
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
}
