import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../support"
import "CallLog.js" as CallLog

// The calls pane and its rows in the main window over the signed-in profile with a stored call
// log, against the views' KELD test server: the rows by kind of call, both modes' buttons by the
// own status, the search going to the current mode's list, the shared contacts model left clean
// by Cancel and by leaving the tab, both filters and the selection line, the call buttons at the
// server, re-entering a conference from a row's menu (the host's Start event), and the keys.
ViewTestCase {
    id: testCase
    name: "CallsList"

    property var win: null
    property var fixture: []

    function initTestCase() {
        viewBench.watchWarnings()
        fixture = CallLog.calls(Date.now())
        verify(viewBench.storeCalls(fixture))
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 700
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contacts.rowCount() === 6, 60000)
        tryVerify(() => ModelManager.calls.rowCount() === fixture.length, 60000)
        openCallsTab()
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    // The keys go to the main window (an entered conference may have moved the activation away).
    function activate() {
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }

    function init() {
        viewBench.watchWarnings()
        activate()
        if (!callsView())
            openCallsTab()
        if (callsView().mNewCall)
            cancel()
        field().text = ""
        viewBench.clearHostEvents()
        if (StateManagerKeld.status !== 1)
            StateManagerKeld.status = 1
    }

    function openCallsTab() {
        mouseClick(findChild(win.contentItem, "callsTabButton"))
        tryVerify(() => callsView() !== null, 10000)
        tryCompare(child("listArea"), "opacity", 1, 10000)
    }
    function callsView() {
        const item = findChild(win.contentItem, "leftViewLoader").item
        return item && item.mNewCall !== undefined ? item : null
    }
    function child(aName) {
        return findChild(callsView(), aName)
    }
    function field() {
        return findChild(child("searchBar"), "field")
    }
    function list() {
        return child("listLoader").item
    }
    function rows() {
        const view = list()
        const shown = []
        for (let i = 0; i < view.count; ++i) {
            view.positionViewAtIndex(i, ListView.Contain)
            view.forceLayout()
            const item = view.itemAtIndex(i)
            shown.push(item.mReqID !== undefined ? item.mReqID : item.mDbid)
        }
        return shown
    }
    function rowOf(aKey) {
        const view = list()
        for (let i = 0; i < view.count; ++i) {
            view.positionViewAtIndex(i, ListView.Contain)
            view.forceLayout()
            const item = view.itemAtIndex(i)
            if (item && (item.mReqID !== undefined ? item.mReqID : item.mDbid) === aKey)
                return item
        }
        return null
    }
    function shownRow(aKey) {
        let found = null
        tryVerify(() => (found = rowOf(aKey)) !== null, 20000, "no row " + aKey + ": " + JSON.stringify(rows()))
        return found
    }
    function stored(aReqID) {
        return fixture.find(c => c.reqID === aReqID)
    }
    function online(aDbid) {
        verify(notificationBench.serverSetsPresence(aDbid, 1))
        tryVerify(() => notificationBench.contactStatus(aDbid) === 1, 20000, aDbid + " is not online")
    }
    // The title bar and the search row laid out for the mode (a layout follows at the next frame).
    function waitForMode(aNewCall) {
        tryVerify(() => list() && list().objectName === (aNewCall ? "contactsList" : "callsList"), 10000)
        tryVerify(() => aNewCall ? child("availableFilterButton").width === 35 && child("cancelButton").width === 60
                                 : child("newCallButton").width === 35
                                   && child("searchBar").width === child("searchRow").width, 10000)
    }
    function enterNewCall() {
        waitForMode(false)
        mouseClick(child("newCallButton"))
        waitForMode(true)
    }
    function cancel() {
        waitForMode(true)
        mouseClick(child("cancelButton"))
        waitForMode(false)
    }
    function check(aDbid) {
        const row = shownRow(aDbid)
        mouseClick(row)
    }

    function test_a_theLogNewestFirst() {
        compare(child("title").text, "Calls")
        compare(list().objectName, "callsList")
        tryVerify(() => list().count === CallLog.order.length, 10000)
        compare(rows(), CallLog.order)
        compare(child("selectedContacts").text, "")
    }

    function test_b_rowsByKind_data() {
        return [
            { tag: "voice incoming", reqID: 9001, name: "Bob Baker", text: "Voice Incoming", size: 16,
              icon: "qrc:/icons/phone.incoming.svg", group: false },
            { tag: "video outgoing", reqID: 9002, name: "Carol Cooper", text: "Video Outgoing", size: 20,
              icon: "video.outgoing", group: false },
            { tag: "voice outgoing", reqID: 9003, name: "Dave Dalton", text: "Voice Outgoing", size: 16,
              icon: "qrc:/icons/phone.outgoing.svg", group: false },
            { tag: "video incoming, old", reqID: 9004, name: "שרה כהן", text: "Video Incoming", size: 20,
              icon: "video.incoming", group: false },
            // The group's display name joins its name with an empty surname.
            { tag: "group call", reqID: 9005, name: "Conference call ", text: "Voice Outgoing", size: 16,
              icon: "qrc:/icons/phone.outgoing.svg", group: true },
            { tag: "markup in the name", reqID: 9007, name: "<b>Mallory</b> &amp;<img>", text: "Voice Incoming",
              size: 16, icon: "qrc:/icons/phone.incoming.svg", group: false }
        ]
    }
    function test_b_rowsByKind(data) {
        const row = shownRow(data.reqID)
        compare(findChild(row, "name").text, data.name)
        compare(findChild(row, "name").textFormat, Text.PlainText)
        compare(findChild(row, "date").text, CallLog.shownDate(stored(data.reqID).startDate))
        compare(findChild(row, "callText").text, data.text)
        const icon = findChild(row, "callIcon")
        compare(icon.width, data.size)
        compare(icon.height, data.size)
        verify(String(icon.source).indexOf(data.icon) >= 0, icon.source)
        compare(row.height, 60)
        const avatar = findChild(row, "avatar")
        compare(avatar.isGroup, data.group)
        compare(avatar.width, 40)
        // The group avatar: the group icon, no initials.
        if (data.group)
            verify(!findChild(avatar, "initials").visible)
    }

    function test_c_thePartysPresenceReachesItsRow() {
        const avatar = findChild(shownRow(9003), "avatar")
        compare(avatar.status, 0)
        compare(findChild(avatar, "rings").ringOpacity, 0.15)
        online(104)
        tryCompare(avatar, "status", 1, 10000)
        compare(findChild(avatar, "rings").ringOpacity, 1)
        verify(notificationBench.serverSetsPresence(104, 0))
        tryCompare(avatar, "status", 0, 20000)
    }

    function test_d_theSearchGoesToTheCurrentListOnly() {
        field().text = "bob"
        tryCompare(list(), "count", 1, 10000)
        compare(rows(), [9001])
        // A new call lists every contact although the bar still shows the text.
        enterNewCall()
        compare(field().text, "bob")
        tryCompare(list(), "count", 6, 10000)
        field().text = "carol"
        tryCompare(list(), "count", 1, 10000)
        // Back in calls mode the calls keep the text typed there.
        cancel()
        compare(field().text, "carol")
        tryCompare(list(), "count", 1, 10000)
        compare(rows(), [9001])
        // Several words: each must be in the name.
        field().text = "  baker  bob "
        compare(rows(), [9001])
        field().text = "nobody"
        tryCompare(list(), "count", 0, 10000)
        // A view made anew: every call, an empty bar.
        mouseClick(findChild(win.contentItem, "chatsTabButton"))
        tryVerify(() => callsView() === null, 10000)
        openCallsTab()
        compare(field().text, "")
        tryCompare(list(), "count", CallLog.order.length, 10000)
    }

    function test_e_filtersSelectionAndCancel() {
        online(102)
        online(103)
        enterNewCall()
        tryCompare(list(), "count", 6, 10000)
        // Only online contacts can be checked.
        mouseClick(shownRow(104))
        verify(!shownRow(104).mChecked)
        compare(ModelManager.contacts.selectedContactsStr, "")
        check(102)
        check(103)
        tryCompare(ModelManager.contacts, "selectedContactsStr", "Bob Baker, Carol Cooper", 10000)
        compare(child("selectedContacts").text, "Bob Baker, Carol Cooper")
        verify(shownRow(102).mChecked)
        // The available filter: online contacts only.
        mouseClick(child("availableFilterButton"))
        verify(child("availableFilterButton").mChecked)
        tryCompare(list(), "count", 2, 10000)
        compare(rows().sort(), [102, 103])
        mouseClick(child("availableFilterButton"))
        verify(!child("availableFilterButton").mChecked)
        tryCompare(list(), "count", 6, 10000)
        // The selected filter: the selection only.
        mouseClick(shownRow(103))
        tryCompare(ModelManager.contacts, "selectedContactsStr", "Bob Baker", 10000)
        mouseClick(child("selectedFilterButton"))
        verify(child("selectedFilterButton").mChecked)
        tryCompare(list(), "count", 1, 10000)
        compare(rows(), [102])
        mouseClick(child("availableFilterButton"))
        // Cancel: both filters off, no selection, and the contacts tab lists everyone.
        cancel()
        verify(!child("availableFilterButton").mChecked)
        verify(!child("selectedFilterButton").mChecked)
        compare(ModelManager.contacts.selectedContactsStr, "")
        compare(child("selectedContacts").text, "")
        compare(ModelManager.contacts.rowCount(), 6)
        // With the selected filter on and nothing selected, the list is empty.
        enterNewCall()
        mouseClick(child("selectedFilterButton"))
        tryCompare(list(), "count", 0, 10000)
        mouseClick(child("availableFilterButton"))
        // Leaving the tab in new-call mode leaves the shared model as Cancel does.
        mouseClick(findChild(win.contentItem, "contactsTabButton"))
        tryVerify(() => callsView() === null, 10000)
        const contacts = findChild(win.contentItem, "leftViewLoader").item
        tryVerify(() => findChild(contacts, "preferredList") && findChild(contacts, "preferredList").count === 6,
                  10000)
        compare(ModelManager.contacts.rowCount(), 6)
        compare(ModelManager.contacts.selectedContactsStr, "")
        openCallsTab()
        enterNewCall()
        tryCompare(list(), "count", 6, 10000)
        for (const dbid of [102, 103, 104, 105, 106, 107])
            verify(!shownRow(dbid).mChecked, dbid + " stayed checked")
    }

    function test_f_theCallButtonsReachTheServer_data() {
        return [
            { tag: "video", button: "videoCallButton", reqID: 7301, onlyAudio: false },
            { tag: "audio", button: "audioCallButton", reqID: 7302, onlyAudio: true }
        ]
    }
    function test_f_theCallButtonsReachTheServer(data) {
        online(102)
        online(103)
        verify(notificationBench.serverAcceptsCalls(data.reqID))
        enterNewCall()
        check(102)
        check(103)
        tryCompare(ModelManager.contacts, "selectedContactsStr", "Bob Baker, Carol Cooper", 10000)
        const before = notificationBench.serverCallRequests().length
        const stops = notificationBench.serverStopCalls()
        mouseClick(child(data.button))
        tryVerify(() => notificationBench.serverCallRequests().length === before + 1, 20000, "no call request")
        const request = notificationBench.serverCallRequests()[before]
        compare(request.invitees.slice().sort(), [102, 103])
        compare(request.onlyAudio, data.onlyAudio)
        // The mode and the selection stay.
        verify(callsView().mNewCall)
        compare(list().objectName, "contactsList")
        compare(ModelManager.contacts.selectedContactsStr, "Bob Baker, Carol Cooper")
        // The call is given up once the server has accepted it, before the next case.
        tryVerify(() => {
            StateManagerKeld.callingHangUp()
            return notificationBench.serverStopCalls() > stops
        }, 20000, "the call was not given up")
        tryVerify(() => notificationBench.serverStopsAnswered() >= notificationBench.serverStopCalls(), 20000)
        tryVerify(() => !StateManagerKeld.calling, 20000)
        cancel()
    }

    function test_g_enterInConferenceFromARow_data() {
        return [
            { tag: "recent incoming", reqID: 9001, offered: true, role: "1", video: false },
            { tag: "older than a day", reqID: 9004, offered: false },
            { tag: "outgoing never answered", reqID: 9003, offered: false },
            { tag: "outgoing answered", reqID: 9002, offered: true, role: "2", video: true },
            { tag: "group call made by the user", reqID: 9005, offered: true, role: "2", video: false }
        ]
    }
    function test_g_enterInConferenceFromARow(data) {
        const row = shownRow(data.reqID)
        const menu = findChild(row, "callMenu")
        mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
        if (!data.offered) {
            // Nothing opens: the menu stays closed however long the row waits.
            verify(!ModelManager.callStillValid(data.reqID))
            verify(!menu.visible)
            verify(!menu.opened)
            compare(viewBench.hostEventCount(2002), 0)
            return
        }
        tryVerify(() => menu.opened, 10000)
        const entry = findChild(menu, "enterInConferenceEntry")
        compare(entry.text, "Enter in conference")
        mouseClick(entry)
        tryVerify(() => viewBench.hostEventCount(2002) === 1, 10000, "no Start at the host")
        tryVerify(() => !menu.visible, 10000)
        const start = viewBench.hostEvents()[0]
        compare(start.args.length, 3)
        compare(start.args[0], "conf")
        compare(start.args[1], "-q")
        const fields = notificationBench.conferenceFields(start.args[2])
        verify(fields.length >= 11, "a conference string of " + fields.length + " fields")
        compare(fields[0], data.role)
        compare(fields[1], "alice")
        compare(fields[3], stored(data.reqID).confName)
        compare(fields[9], data.video ? "0" : "1")
        // A KELD conference: the own status says so.
        tryCompare(StateManagerKeld, "status", 3, 10000)
        verify(!child("enterConferenceButton").enabled)
    }

    function test_h_theKeys() {
        const view = list()
        view.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(view.currentIndex, 0)
        verify(view.currentItem.mCurrent)
        keyClick(Qt.Key_Down)
        compare(view.currentItem.mReqID, CallLog.order[1])
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(view.currentIndex, 0)
        // The Menu key on a call that cannot be joined any more opens nothing.
        keyClick(Qt.Key_Menu)
        verify(!findChild(view.currentItem, "callMenu").visible)
        // Down to bob's call: the Menu key offers the entry, Escape closes it.
        while (view.currentItem.mReqID !== 9001)
            keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Menu)
        const menu = findChild(view.currentItem, "callMenu")
        tryVerify(() => menu.opened, 10000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !menu.visible, 10000)
        // Return opens the call's details.
        view.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(() => ModelManager.openCall && ModelManager.openCall.reqID === 9001, 10000)
        tryVerify(() => findChild(win.contentItem, "rightViewLoader").item.objectName === "callInfo", 10000)
        mouseClick(findChild(findChild(win.contentItem, "rightViewLoader").item, "closeButton"))
        tryVerify(() => findChild(win.contentItem, "rightViewLoader").item.objectName === "chatView", 10000)
        // In new-call mode Return checks the current contact.
        online(102)
        enterNewCall()
        const contacts = list()
        contacts.forceActiveFocus()
        keyClick(Qt.Key_Down)
        while (contacts.currentItem.mDbid !== 102)
            keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryCompare(ModelManager.contacts, "selectedContactsStr", "Bob Baker", 10000)
    }

    function test_i_theTabChain() {
        field().forceActiveFocus()
        const calls = viewBench.tabWalk(win, 4)
        compare(calls.slice(0, 1), ["callsList"], JSON.stringify(calls))
        enterNewCall()
        field().forceActiveFocus()
        const contacts = viewBench.tabWalk(win, 4)
        compare(contacts.slice(0, 3), ["availableFilterButton", "selectedFilterButton", "contactsList"],
                JSON.stringify(contacts))
    }

    function test_y_theButtonsByStatus_data() {
        return [
            { tag: "online", status: 1, enter: true, call: true },
            { tag: "busy", status: 2, enter: true, call: false },
            { tag: "in a conference", status: 4, enter: false, call: false },
            { tag: "in a conference of the server", status: 3, enter: false, call: false },
            { tag: "not available", status: 8, enter: true, call: false }
        ]
    }
    function test_y_theButtonsByStatus(data) {
        StateManagerKeld.status = data.status
        tryCompare(StateManagerKeld, "status", data.status, 10000)
        verify(child("newCallButton").visible)
        verify(child("newCallButton").enabled)
        verify(child("enterConferenceButton").visible)
        compare(child("enterConferenceButton").enabled, data.enter)
        for (const name of ["videoCallButton", "audioCallButton", "cancelButton", "availableFilterButton",
                            "selectedFilterButton"])
            verify(!child(name).visible, name)
        enterNewCall()
        verify(!child("title").visible)
        verify(!child("newCallButton").visible)
        verify(!child("enterConferenceButton").visible)
        for (const name of ["cancelButton", "availableFilterButton", "selectedFilterButton"]) {
            verify(child(name).visible, name)
            verify(child(name).enabled, name)
        }
        compare(child("videoCallButton").enabled, data.call)
        compare(child("audioCallButton").enabled, data.call)
        cancel()
        StateManagerKeld.status = 1
    }
}
