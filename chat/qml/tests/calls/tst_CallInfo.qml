import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.clipboardHelper 1.0
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"
import "CallLog.js" as CallLog

// The call information pane in the main window's right pane over the signed-in profile with a
// stored call log: opened by a row's click, the same call again changing nothing, again after
// closing; its texts over the fixture's calls; the call buttons by the own status and the
// contact's presence, and their requests at the views' KELD test server; the conference name
// copied onto the real clipboard with its notice; the pane following another opened call; and
// its going (another page in the right pane) forgetting the open call without the signal.
ViewTestCase {
    id: testCase
    name: "CallInfo"

    property var win: null
    property var fixture: []

    ClipboardHelper { id: clipboard }

    SignalSpy {
        id: openedSpy
        target: StateManagerKeld
        signalName: "callInfoOpened"
    }
    SignalSpy {
        id: closedSpy
        target: StateManagerKeld
        signalName: "callInfoClosed"
    }

    function initTestCase() {
        viewBench.watchWarnings()
        fixture = CallLog.calls(Date.now())
        verify(viewBench.storeCalls(fixture))
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 700
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.calls.rowCount() === fixture.length, 60000)
        mouseClick(findChild(win.contentItem, "callsTabButton"))
        tryVerify(() => callsView() !== null, 10000)
        tryCompare(findChild(callsView(), "listArea"), "opacity", 1, 10000)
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
        if (StateManagerKeld.status !== 1)
            StateManagerKeld.status = 1
        if (pane())
            mouseClick(findChild(pane(), "closeButton"))
        tryVerify(() => pane() === null, 10000)
        openedSpy.clear()
        closedSpy.clear()
    }

    function callsView() {
        const item = findChild(win.contentItem, "leftViewLoader").item
        return item && item.mNewCall !== undefined ? item : null
    }
    function rightItem() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function pane() {
        const item = rightItem()
        return item && item.objectName === "callInfo" ? item : null
    }
    function part(aName) {
        return findChild(pane(), aName)
    }
    function row(aReqID) {
        const view = findChild(callsView(), "listLoader").item
        for (let i = 0; i < view.count; ++i) {
            view.positionViewAtIndex(i, ListView.Contain)
            view.forceLayout()
            const item = view.itemAtIndex(i)
            if (item && item.mReqID === aReqID)
                return item
        }
        return null
    }
    function openByClick(aReqID) {
        let item = null
        tryVerify(() => (item = row(aReqID)) !== null, 10000, "no row " + aReqID)
        mouseClick(item)
        tryVerify(() => pane() !== null && ModelManager.openCall.reqID === aReqID, 10000)
        tryCompare(part("main"), "opacity", 1, 10000)
        return pane()
    }
    function stored(aReqID) {
        return fixture.find(c => c.reqID === aReqID)
    }
    function online(aDbid, aStatus) {
        verify(notificationBench.serverSetsPresence(aDbid, aStatus))
        tryVerify(() => notificationBench.contactStatus(aDbid) === aStatus, 20000, aDbid + " not at " + aStatus)
    }

    function test_a_aRowOpensThePaneOnce() {
        const first = openByClick(9001)
        compare(openedSpy.count, 1)
        // The same call again: nothing changes.
        mouseClick(row(9001))
        compare(openedSpy.count, 1)
        verify(pane() === first)
        // Closed, it opens again.
        mouseClick(part("closeButton"))
        tryVerify(() => pane() === null, 10000)
        compare(closedSpy.count, 1)
        compare(rightItem().objectName, "chatView")
        const again = openByClick(9001)
        compare(openedSpy.count, 2)
        verify(again !== null)
        // Another call: the pane stays and shows it.
        mouseClick(row(9004))
        tryVerify(() => ModelManager.openCall.reqID === 9004, 10000)
        verify(pane() === again)
        compare(part("name").text, "שרה כהן")
    }

    function test_b_theTexts_data() {
        return [
            { tag: "incoming voice today", reqID: 9001, name: "Bob Baker", subtitle: "Offline",
              type: "Voice Incoming", icon: "qrc:/icons/phone.incoming.svg", duration: "00:05:00" },
            { tag: "outgoing video today", reqID: 9002, name: "Carol Cooper", subtitle: "Offline",
              type: "Video Outgoing", icon: "video.outgoing", duration: "00:10:00" },
            { tag: "older incoming video", reqID: 9004, name: "שרה כהן", subtitle: "Offline",
              type: "Video Incoming", icon: "video.incoming", duration: "00:01:00" },
            { tag: "without an end", reqID: 9006, name: "عمر خالد", subtitle: "Offline",
              type: "Voice Incoming", icon: "qrc:/icons/phone.incoming.svg", duration: "-" },
            { tag: "longer than a day", reqID: 9007, name: "<b>Mallory</b> &amp;<img>", subtitle: "Offline",
              type: "Voice Incoming", icon: "qrc:/icons/phone.incoming.svg", duration: "25:02:03" },
            // The group's display name joins its name with an empty surname.
            { tag: "group call", reqID: 9005, name: "Conference call ",
              subtitle: "Bob Baker, Carol Cooper, Dave Dalton", type: "Voice Outgoing",
              icon: "qrc:/icons/phone.outgoing.svg", duration: "00:20:00" }
        ]
    }
    function test_b_theTexts(data) {
        openByClick(data.reqID)
        compare(part("title").text, "Call info")
        compare(part("name").text, data.name)
        compare(part("name").textFormat, Text.PlainText)
        compare(part("subtitle").text, data.subtitle)
        compare(part("typeText").text, data.type)
        verify(String(part("typeIcon").source).indexOf(data.icon) >= 0, part("typeIcon").source)
        compare(findChild(part("dateRow"), "value").text, CallLog.shownDate(stored(data.reqID).startDate))
        compare(findChild(part("durationRow"), "value").text, data.duration)
        compare(part("confName").text, stored(data.reqID).confName)
        const group = data.reqID === 9005
        compare(part("avatar").visible, !group)
        compare(part("avatarStack").visible, group)
        if (!group) {
            compare(part("avatar").dbid, stored(data.reqID).src === 101 ? stored(data.reqID).dst[0]
                                                                        : stored(data.reqID).src)
            verify(!part("avatar").isGroup)
            return
        }
        // Three stacked avatars, 8 pixels apart: the first participant rightmost, the last on top.
        compare(part("avatarStack").width, 50 + 8 * 3)
        const ids = [102, 103, 104]
        for (let i = 0; i < 3; ++i) {
            const avatar = part("stackedAvatar" + i)
            verify(avatar !== null, "no avatar " + i)
            compare(avatar.x, (3 - i - 1) * 8)
            compare(avatar.width, 50)
            compare(avatar.dbid, ids[i])
            verify(!avatar.isGroup)
        }
        verify(part("stackedAvatar2").z >= part("stackedAvatar0").z)
    }

    function test_c_theCallButtons_data() {
        return [
            { tag: "contact offline", contact: 0, own: 1, enabled: false },
            { tag: "contact online, user online", contact: 1, own: 1, enabled: true },
            { tag: "contact online, user busy", contact: 1, own: 2, enabled: true },
            { tag: "contact online, user in a conference", contact: 1, own: 4, enabled: false },
            { tag: "contact online, user not available", contact: 1, own: 8, enabled: false },
            { tag: "contact busy, user online", contact: 2, own: 1, enabled: false }
        ]
    }
    function test_c_theCallButtons(data) {
        online(102, data.contact)
        openByClick(9001)
        StateManagerKeld.status = data.own
        tryCompare(StateManagerKeld, "status", data.own, 10000)
        compare(part("videoCallButton").enabled, data.enabled)
        compare(part("audioCallButton").enabled, data.enabled)
    }

    function test_d_theButtonsCallTheContactAtTheServer() {
        online(102, 1)
        verify(notificationBench.serverAcceptsCalls(7401))
        openByClick(9001)
        const before = notificationBench.serverCallRequests().length
        const stops = notificationBench.serverStopCalls()
        mouseClick(part("audioCallButton"))
        tryVerify(() => notificationBench.serverCallRequests().length === before + 1, 20000, "no call request")
        const request = notificationBench.serverCallRequests()[before]
        compare(request.invitees, [102])
        compare(request.onlyAudio, true)
        // While the call is set up the buttons stay enabled, and the pane stays.
        verify(StateManagerKeld.calling)
        verify(part("videoCallButton").enabled)
        verify(pane() !== null)
        tryVerify(() => {
            StateManagerKeld.callingHangUp()
            return notificationBench.serverStopCalls() > stops
        }, 20000, "the call was not given up")
        tryVerify(() => notificationBench.serverStopsAnswered() >= notificationBench.serverStopCalls(), 20000)
        tryVerify(() => !StateManagerKeld.calling, 20000)
    }

    function test_d2_theTabChain() {
        online(102, 1)
        openByClick(9001)
        part("closeButton").forceActiveFocus()
        tryVerify(() => part("closeButton").activeFocus, 10000)
        compare(viewBench.tabWalk(win, 2), ["videoCallButton", "audioCallButton"])
        // Disabled, the call buttons leave the chain.
        online(102, 0)
        part("closeButton").forceActiveFocus()
        const walk = viewBench.tabWalk(win, 1)
        verify(walk[0] !== "videoCallButton" && walk[0] !== "audioCallButton", JSON.stringify(walk))
    }

    function test_e_theConferenceNameIsCopied() {
        openByClick(9002)
        const notice = part("copyNotice")
        const timer = part("copyNoticeTimer")
        verify(!notice.visible)
        clipboard.copyText("before")
        const runs = Qt.createQmlObject('import QtTest; SignalSpy { signalName: "runningChanged" }', testCase)
        runs.target = timer
        mouseClick(part("confNameArea"))
        compare(clipboard.getText(), "room-carol")
        verify(notice.visible)
        compare(notice.text, "Copied to clipboard!")
        verify(timer.running)
        compare(timer.interval, 2000)
        compare(runs.count, 1)
        // A second click restarts the wait.
        clipboard.copyText("between")
        mouseClick(part("confNameArea"))
        compare(clipboard.getText(), "room-carol")
        verify(notice.visible)
        verify(timer.running)
        verify(runs.count >= 3, "the timer was not restarted: " + runs.count)
        tryVerify(() => !notice.visible, 10000)
        runs.destroy()
    }

    function test_f_goingForgetsTheCallWithoutTheSignal() {
        openByClick(9001)
        const signalsBefore = closedSpy.count
        // A chat opens in the right pane: the pane goes.
        StateManagerKeld.openChat(102)
        tryVerify(() => pane() === null, 20000)
        compare(closedSpy.count, signalsBefore)
        // The same call opens again.
        openByClick(9001)
        compare(openedSpy.count, 2)
    }
}
