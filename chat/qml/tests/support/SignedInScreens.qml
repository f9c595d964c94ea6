import QtQuick
import QtQuick.Window
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0

// The pictures' test case of the signed-in main window: the stored session resumed against the
// views' server, and still pictures (the list faded in, no caret, the times of day, which change
// from run to run, drawn as one fixed text).
ViewTestCase {
    id: screens

    property var win: null

    function child(aName) {
        const item = findChild(win.contentItem, aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function chatsView() {
        return child("leftViewLoader").item
    }
    function resize(aWidth, aHeight) {
        win.width = aWidth
        win.height = aHeight
        tryVerify(() => win.width === aWidth && win.height === aHeight, 20000)
    }
    // Called before the window is made: what must be in place before the plug-in first uses a
    // manager (the writing aids' prompt layer, say).
    function prepare() {
    }
    // The message rows' times of day and days drawn as one fixed text.
    function fixMessageTimes(aList) {
        aList.forceLayout()
        for (let i = 0; i < aList.count; ++i) {
            const row = aList.itemAtIndex(i)
            if (!row)
                continue
            // The other rows' time label, and the text rows' own, which keeps "Edited" before it.
            const time = findChild(row, "time")
            if (time)
                time.text = "09:41"
            const textTime = findChild(row, "messageTimeText")
            if (textTime)
                textTime.time = "09:41"
            const day = findChild(row, "dateText")
            if (day)
                day.text = "01 Jan 2026"
        }
    }
    // aKeepFocus leaves the focus where it is (an open pop-up's), which otherwise moves to the
    // tab bar, out of the picture.
    function picture(aReference, aKeepFocus) {
        const view = chatsView()
        tryCompare(view, "opacity", 1, 10000)
        const list = findChild(view, "chatsList")
        list.forceLayout()
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i)
            if (row)
                findChild(row, "time").text = "09:41"
        }
        if (!aKeepFocus)
            child("tabBar").forceActiveFocus()
        waitForRendering(win.contentItem, 5000)
        wait(300)
        compare(viewBench.compareWithReference(win, aReference), "")
    }

    function initTestCase() {
        viewBench.watchWarnings()
        prepare()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 20000)
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        tryVerify(() => !chatsView().syncing, 60000)
    }

    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        win.destroy()
    }
}
