import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The settings frame's pictures on an X server, in both themes: the frame beside the calls page,
// the frame with its presence menu, the advanced page, and the reset dialog over it. The pages are
// chosen by the keyboard and the pop-ups opened by the pointer, always in this order, so the same
// items are drawn hovered in every run.
ViewTestCase {
    id: screens
    name: "SettingsScreens"

    property var win: null

    function child(aName) {
        const item = findChild(win.contentItem, aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function frame() {
        return child("leftViewLoader").item
    }
    function page() {
        return child("rightViewLoader").item
    }
    // Chosen by the keyboard, so that the pointer hovers no row in the pictures.
    function showPage(aIndex, aObjectName) {
        const list = findChild(frame(), "categoryList")
        list.forceActiveFocus()
        tryVerify(() => list.activeFocus, 10000)
        list.currentIndex = aIndex
        keyClick(Qt.Key_Return)
        tryVerify(() => page() !== null && page().objectName === aObjectName, 10000)
        for (const name of ["autoStartRow", "connectionMethodRow", "autoAnswerRow", "timeoutRow"]) {
            const row = findChild(page(), name)
            if (!row)
                continue
            tryVerify(() => row.mReady, 10000, name)
            // A switch set after its own completion slides its handle into place.
            const slide = findChild(row, "slide")
            if (slide)
                tryVerify(() => !slide.running, 10000, name)
        }
    }
    function picture(aReference) {
        child("tabBar").forceActiveFocus()
        waitForRendering(win.contentItem, 5000)
        compare(viewBench.compareWithReference(win, aReference), "")
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 20000)
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        win.width = 960
        win.height = 640
        tryVerify(() => win.width === 960 && win.height === 640, 20000)
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
        mouseClick(child("settingsTabButton"))
        tryVerify(() => frame() !== null && frame().categorySelected !== undefined, 10000)
    }

    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        destroyWindow(win)
    }

    function test_pictures_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const shot of ["calls", "menu", "advanced", "reset"])
                rows.push({ tag: shot + " " + theme, theme: theme, shot: shot,
                            reference: "settings_" + shot + "_" + theme })
        return rows
    }
    function test_pictures(data) {
        SettingsManager.theme = data.theme
        if (data.shot === "calls" || data.shot === "menu")
            showPage(0, "callsSettingsView")
        else
            showPage(6, "advancedSettingsView")
        let popup = null
        if (data.shot === "menu") {
            popup = findChild(frame(), "statusMenu")
            mouseClick(findChild(frame(), "avatar"), 20, 20)
            tryVerify(() => popup.opened, 10000)
        } else if (data.shot === "reset") {
            popup = findChild(page(), "resetDialog")
            mouseClick(findChild(page(), "resetButton"))
            tryVerify(() => popup.opened, 10000)
        }
        picture(data.reference)
        if (popup) {
            popup.close()
            tryVerify(() => !popup.visible, 10000)
        }
    }
}
