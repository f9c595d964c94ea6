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
    // The message list whose times the next picture keeps fixed.
    property var rowsToFix: null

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
        // The window's own size can read the new one before its content took it (the window
        // manager answers later): the pictures wait for the content.
        tryVerify(() => win.width === aWidth && win.height === aHeight && win.contentItem.width === aWidth
                        && win.contentItem.height === aHeight, 20000)
    }
    // Called before the window is made: what must be in place before the plug-in first uses a
    // manager (the writing aids' prompt layer, say).
    function prepare() {
    }
    // The message rows' times of day and days drawn as one fixed text; returns how many labels it
    // changed. The next picture fixes that list again, for the rows made after this call.
    function fixMessageTimes(aList) {
        rowsToFix = aList
        aList.forceLayout()
        let changed = 0
        const fix = (aItem, aProperty, aText) => {
            if (aItem && aItem[aProperty] !== aText) {
                aItem[aProperty] = aText
                ++changed
            }
        }
        for (let i = 0; i < aList.count; ++i) {
            const row = aList.itemAtIndex(i)
            if (!row)
                continue
            // The other rows' time label, and the message rows' own time (their label keeps
            // "Edited" before it).
            fix(findChild(row, "time"), "text", "09:41")
            if (findChild(row, "messageTimeText"))
                fix(row, "time", "09:41")
            fix(findChild(row, "dateText"), "text", "01 Jan 2026")
        }
        return changed
    }
    function fixChatTimes() {
        const list = findChild(chatsView(), "chatsList")
        list.forceLayout()
        let changed = 0
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i)
            const time = row ? findChild(row, "time") : null
            if (time && time.text !== "09:41") {
                time.text = "09:41"
                ++changed
            }
        }
        return changed
    }
    // aKeepFocus leaves the focus where it is (an open pop-up's), which otherwise moves to the
    // tab bar, out of the picture. A row the lists made while the picture was taken (one coming
    // into view as the layout settles) shows its real time: its times are fixed and the picture
    // taken again.
    function picture(aReference, aKeepFocus) {
        const view = chatsView()
        tryCompare(view, "opacity", 1, 10000)
        fixChatTimes()
        if (!aKeepFocus)
            child("tabBar").forceActiveFocus()
        let difference = ""
        for (let attempt = 0; attempt < 5; ++attempt) {
            waitForRendering(win.contentItem, 5000)
            wait(300)
            difference = viewBench.compareWithReference(win, aReference)
            const changed = fixChatTimes() + (rowsToFix ? fixMessageTimes(rowsToFix) : 0)
            if (changed === 0)
                break
        }
        rowsToFix = null
        compare(difference, "")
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
        destroyWindow(win)
    }
}
