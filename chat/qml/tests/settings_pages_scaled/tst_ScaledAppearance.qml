import QtQuick
import QtQuick.Window
import QtTest
import velkora.application 1.0
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import "../support"

// The appearance page's picture on an X server at an interface scale of 150 %, as a start after
// the scaling pop-up's "Confirm" shows it (the run's QT_SCALE_FACTOR is what the host sets from the
// stored factor).
ViewTestCase {
    id: screens
    name: "ScaledAppearance"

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

    function initTestCase() {
        viewBench.watchWarnings()
        // The factor stored as the start that applies it finds it.
        TLApp.settings.scaleFactor = 150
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
        destroyWindow(win)
    }

    function test_appearanceAt150() {
        compare(win.Screen.devicePixelRatio, 1.5)
        const list = findChild(frame(), "categoryList")
        list.forceActiveFocus()
        tryVerify(() => list.activeFocus, 10000)
        list.currentIndex = 1
        keyClick(Qt.Key_Return)
        tryVerify(() => page() !== null && page().objectName === "appearanceSettingsView", 10000)
        const row = findChild(page(), "darkModeRow")
        tryVerify(() => row.mReady, 10000)
        const slide = findChild(row, "slide")
        if (slide)
            tryVerify(() => !slide.running, 10000)
        child("tabBar").forceActiveFocus()
        waitForRendering(win.contentItem, 5000)
        compare(viewBench.compareWithReference(win, "settings_appearance_scaled_dark"), "")
    }
}
