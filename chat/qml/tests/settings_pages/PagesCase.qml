import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The test case of the settings pages in the signed-in main window: the stored session resumed
// against the views' server, the settings tab chosen, and the ways to the frame's categories and
// the right pane's page.
ViewTestCase {
    id: pagesCase

    property var win: null
    readonly property var pageNames: ({
        "calls": "callsSettingsView", "appearance": "appearanceSettingsView",
        "notifications": "notificationsSettingsView", "devices": "sessionsScreen",
        "about": "aboutSettingsView", "advanced": "advancedSettingsView"
    })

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
    function showCategory(aName) {
        mouseClick(category(aName))
        tryVerify(() => page() !== null && page().objectName === pageNames[aName], 10000)
        waitForRows(page())
    }
    // Shows the page of the category aName made anew, as a user does: through another page when
    // it is shown already.
    function openPage(aName) {
        openSettings()
        if (page() && page().objectName === pageNames[aName])
            showCategory(aName === "calls" ? "advanced" : "calls")
        showCategory(aName)
        return page()
    }
    // Waits until every settings row in aItem is ready, so a later change is the user's.
    function waitForRows(aItem) {
        for (const name of ["autoStartRow", "connectionMethodRow", "autoAnswerRow", "timeoutRow",
                            "callSoundRow", "msgSoundRow", "darkModeRow"]) {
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
