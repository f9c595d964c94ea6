import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"
import "../calls/CallLog.js" as CallLog

// The calls pane's pictures on an X server, in both themes: the call log, new-call mode with a
// selection, a row's menu, the conference entry pop-up, and the call information pane for a
// person and for a group. The log's calls start at fixed local times, so every text stays the
// same from run to run.
ViewTestCase {
    id: screens
    name: "CallsScreens"

    property var win: null

    function child(aName) {
        const item = findChild(win.contentItem, aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function callsView() {
        const item = child("leftViewLoader").item
        return item && item.mNewCall !== undefined ? item : null
    }
    function part(aName) {
        return findChild(callsView(), aName)
    }
    function list() {
        return part("listLoader").item
    }
    function rowOf(aKey) {
        const view = list()
        for (let i = 0; i < view.count; ++i) {
            const item = view.itemAtIndex(i)
            if (item && (item.mReqID !== undefined ? item.mReqID : item.mDbid) === aKey)
                return item
        }
        return null
    }
    function pane() {
        const item = child("rightViewLoader").item
        return item && item.objectName === "callInfo" ? item : null
    }
    // Every entry animation at its end, the lists laid out, no pointer over a row.
    function settled() {
        tryCompare(part("listArea"), "opacity", 1, 10000)
        tryCompare(part("listLoader"), "y", 0, 10000)
        if (pane()) {
            tryCompare(findChild(pane(), "main"), "opacity", 1, 10000)
            tryCompare(findChild(pane(), "content"), "y", 0, 10000)
        }
        mouseMove(child("tabBar"), 1, 1)
    }
    function picture(aReference) {
        waitForRendering(win.contentItem, 5000)
        compare(viewBench.compareWithReference(win, aReference), "")
    }

    function initTestCase() {
        viewBench.watchWarnings()
        verify(viewBench.storeCalls(CallLog.screenCalls()))
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 20000)
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contacts.rowCount() === 6, 60000)
        tryVerify(() => ModelManager.calls.rowCount() === 7, 60000)
        // Bob and carol online: they can be chosen for a call.
        for (const dbid of [102, 103]) {
            verify(notificationBench.serverSetsPresence(dbid, 1))
            tryVerify(() => notificationBench.contactStatus(dbid) === 1, 20000)
        }
        win.width = 960
        win.height = 640
        tryVerify(() => win.width === 960 && win.height === 640, 20000)
        child("callsTabButton").clicked()
        tryVerify(() => callsView() !== null, 10000)
    }

    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        destroyWindow(win)
    }

    function test_pane_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const state of ["calls", "new_call", "menu", "enter_conference", "info_person", "info_group"])
                rows.push({ tag: state + " " + theme, theme: theme, state: state,
                            reference: "calls_" + state + "_" + theme })
        return rows
    }
    function test_pane(data) {
        SettingsManager.theme = data.theme
        if (pane())
            StateManagerKeld.closeCallInfo(true)
        tryVerify(() => pane() === null, 10000)
        if (data.state === "new_call") {
            part("newCallButton").clicked()
            tryVerify(() => list().objectName === "contactsList" && list().count === 6, 10000)
            tryVerify(() => part("availableFilterButton").width === 35, 10000)
            // Clicked without the pointer, which would leave a row or a button hovered.
            rowOf(102).click(Qt.LeftButton, 0, 0)
            rowOf(103).click(Qt.LeftButton, 0, 0)
            tryCompare(part("selectedContacts"), "text", "Bob Baker, Carol Cooper", 10000)
            part("selectedFilterButton").clicked()
            tryCompare(list(), "count", 2, 10000)
            settled()
            picture(data.reference)
            part("cancelButton").clicked()
            tryVerify(() => list().objectName === "callsList", 10000)
            tryVerify(() => part("newCallButton").width === 35, 10000)
            return
        }
        tryVerify(() => list().objectName === "callsList" && list().count === 7, 10000)
        if (data.state === "menu") {
            const row = rowOf(9001)
            row.click(Qt.RightButton, 120, 30)
            const menu = findChild(row, "callMenu")
            tryVerify(() => menu.opened, 10000)
            settled()
            picture(data.reference)
            menu.dismiss()
            tryVerify(() => !menu.visible, 10000)
            return
        }
        if (data.state === "enter_conference") {
            const popup = part("enterConference")
            popup.open()
            tryVerify(() => popup.opened, 10000)
            const name = findChild(popup.contentItem, "conferenceTxtFld")
            name.text = "weekly-review"
            settled()
            // No caret: its blinking would differ between pictures.
            name.cursorVisible = false
            picture(data.reference)
            popup.close()
            tryVerify(() => !popup.visible, 10000)
            return
        }
        if (data.state === "info_person" || data.state === "info_group") {
            rowOf(data.state === "info_person" ? 9001 : 9005).callClicked()
            tryVerify(() => pane() !== null, 10000)
        }
        settled()
        picture(data.reference)
    }
}
