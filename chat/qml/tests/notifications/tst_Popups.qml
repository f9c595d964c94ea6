import QtQuick
import QtQuick.Window
import QtTest
import velkora.notificationManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The cards of each notification type in the manager's own window: what they show, and what a
// click on them does at the managers. Peers' texts are shown as typed.
ViewTestCase {
    id: testCase
    name: "NotificationPopups"

    property var win: null
    property int serial: 500

    function initTestCase() {
        tryVerify(() => notificationBench.notificationsWindow() !== null, 10000)
        win = notificationBench.notificationsWindow()
    }

    function cleanup() {
        NotificationManager.qmlListViewSettledCount(0)
        tryVerify(() => list().count === 0, 10000)
        tryCompare(win, "height", 1, 10000)
        checkWarnings()
    }

    function list() {
        return findChild(win.contentItem, "notificationsListView")
    }

    function card(aID) {
        let found = null
        tryVerify(() => (found = findChild(win.contentItem, "notification_" + aID)) !== null, 10000,
                  "no card " + aID)
        return found
    }

    function gone(aID) {
        tryVerify(() => findChild(win.contentItem, "notification_" + aID) === null, 10000, "card " + aID + " stays")
    }

    function message(aText) {
        const sn = ++serial
        notificationBench.receiveMessage(sn, 102, StateManagerKeld.personalDBID, "Bob", aText)
        return card(sn)
    }

    function test_aCardPerType_data() {
        return [
            { tag: "message", kind: "message", title: "Bob", body: "See you at noon", avatar: true, accept: false, decline: false },
            { tag: "audio call", kind: "audio", title: "Bob", body: "Sendaro audio call", avatar: true, accept: true, decline: true },
            { tag: "video call", kind: "video", title: "Bob", body: "Sendaro video call", avatar: true, accept: true, decline: true },
            { tag: "outgoing call", kind: "outgoing", title: "Outgoing audio call", body: "Calling Bob", avatar: false, accept: false, decline: true },
            { tag: "device notice", kind: "service", title: "New Device Access Detected", body: "accessed", avatar: false, accept: false, decline: false },
        ]
    }

    function test_aCardPerType(data) {
        let item
        if (data.kind === "message") {
            item = message("See you at noon")
        } else if (data.kind === "audio" || data.kind === "video") {
            // A request id of its own: the call manager keeps a ringing call of the same id.
            const reqID = data.kind === "video" ? 71 : 70
            notificationBench.receiveInvite(102, "Bob", reqID, data.kind === "video")
            item = card(reqID)
        } else if (data.kind === "outgoing") {
            notificationBench.placeOutgoingCall(102, "Bob", false)
            item = card("outgoing_call")
        } else {
            notificationBench.notifyService("New Device Access Detected",
                                            "Your account was accessed<br>from a new IP: <b>127.0.0.1</b>")
            item = card("service_" + (testCase.serviceCount++))
        }
        tryVerify(() => win.visible, 10000)
        compare(findChild(item, "titleText").text, data.title)
        verify(findChild(item, "bodyText").text.indexOf(data.body) >= 0, findChild(item, "bodyText").text)
        compare(findChild(item, "avatar").visible, data.avatar)
        compare(findChild(item, "appIcon").sourceSize.height, data.avatar ? 20 : 45)
        const accept = findChild(item, "acceptBtn")
        const decline = findChild(item, "declineBtn")
        compare(accept !== null && accept.visible, data.accept)
        compare(decline !== null && decline.visible, data.decline)
        // One card: the window is as tall as it, plus the first pixel.
        tryCompare(win, "height", item.height + 1, 10000)
        compare(win.width, 350)
    }
    property int serviceCount: 0

    function test_peerMarkupIsShownAsTyped() {
        const text = "<b>bold</b><img src=\"http://127.0.0.1:9/x.png\">"
        const item = message(text)
        const body = findChild(item, "bodyText")
        compare(body.textFormat, Text.PlainText)
        compare(body.text, text)
        // A peer cannot forge the device notice: the server's notice is plain text too.
        notificationBench.receiveMessage(-1, 0, StateManagerKeld.personalDBID, "", "Message:<b>New Device Access Detected</b>")
        const notice = card("server_0")
        compare(findChild(notice, "bodyText").textFormat, Text.PlainText)
        compare(findChild(notice, "bodyText").text, "<b>New Device Access Detected</b>")
        // The client's own notice keeps its markup.
        notificationBench.notifyService("New Device Access Detected", "from a new IP: <b>127.0.0.1</b>")
        const device = card("service_" + (testCase.serviceCount++))
        compare(findChild(device, "bodyText").textFormat, Text.RichText)
    }

    // The sessions manager's notice keeps its own markup, with the server's values escaped in it.
    function test_theNewDeviceNoticeOfTheSessionsManager() {
        notificationBench.reportNewDevice("device-stranger", "<img src=\"http://127.0.0.1:9/x.png\">", "<b>Evil</b>")
        const notice = card("service_" + (testCase.serviceCount++))
        const body = findChild(notice, "bodyText")
        compare(body.textFormat, Text.RichText)
        verify(body.text.indexOf("&lt;img src=&quot;http://127.0.0.1:9/x.png&quot;&gt;") >= 0, body.text)
        verify(body.text.indexOf("<b>&lt;b&gt;Evil&lt;/b&gt;</b>") >= 0, body.text)
        compare(findChild(notice, "titleText").text, "New Device Access Detected")
        verify(!findChild(notice, "avatar").visible)
    }

    function test_titleAndBodyLimits() {
        notificationBench.receiveMessage(++serial, 102, StateManagerKeld.personalDBID, "", "short")
        const untitled = card(serial)
        verify(!findChild(untitled, "titleText").visible)
        const lines = []
        for (let i = 1; i <= 12; ++i)
            lines.push("line " + i)
        const longCard = message(lines.join("\n"))
        const body = findChild(longCard, "bodyText")
        tryCompare(body, "lineCount", 8, 10000)
        verify(body.truncated)
    }

    function test_messageClickOpensTheChatAndDismisses() {
        const item = message("open me")
        mouseClick(item, item.width - 20, item.height - 15)
        gone(serial)
        // A notice carries −1: its card stays on a click.
        notificationBench.notifyService("New Device Access Detected", "from a new IP: <b>127.0.0.1</b>")
        const id = "service_" + (testCase.serviceCount++)
        const notice = card(id)
        mouseClick(notice, notice.width - 20, notice.height - 15)
        wait(0)
        verify(findChild(win.contentItem, "notification_" + id) !== null)
    }

    function test_closeButtonWhileHoveredRemovesOnlyItsCard() {
        const first = message("first")
        const firstID = serial
        const second = message("second")
        const close = findChild(first, "dismissBtnContainer")
        verify(!close.visible)
        mouseMove(first, first.width / 2, first.height / 2)
        tryVerify(() => close.visible, 5000)
        mouseMove(second, second.width / 2, second.height / 2)
        tryVerify(() => !close.visible, 5000)
        mouseMove(first, first.width / 2, first.height / 2)
        tryVerify(() => close.visible, 5000)
        mouseClick(close, 8, 8)
        gone(firstID)
        verify(findChild(win.contentItem, "notification_" + serial) !== null)
    }

    function test_callButtonsAnswerThroughTheCallManager_data() {
        return [
            { tag: "accept", button: "acceptBtn", log: "CallManager::acceptIncomingCall" },
            { tag: "decline", button: "declineBtn", log: "CallManager::refuseIncomingCall" },
        ]
    }

    function test_callButtonsAnswerThroughTheCallManager(data) {
        const reqID = data.tag === "accept" ? 80 : 81
        notificationBench.receiveInvite(102, "Bob", reqID, true)
        const item = card(reqID)
        const before = viewBench.logCount(data.log)
        // A click on the card's body does nothing.
        mouseClick(item, 80, item.height - 12)
        wait(0)
        verify(findChild(win.contentItem, "notification_" + reqID) !== null)
        mouseClick(findChild(item, data.button))
        tryVerify(() => viewBench.logCount(data.log) === before + 1, 10000)
        gone(reqID)
    }

    function test_theCloseButtonOnACallNeitherAcceptsNorRefuses() {
        notificationBench.receiveInvite(102, "Bob", 90, false)
        const item = card(90)
        const accepted = viewBench.logCount("CallManager::acceptIncomingCall")
        const refused = viewBench.logCount("CallManager::refuseIncomingCall")
        mouseMove(item, item.width / 2, item.height / 2)
        const close = findChild(item, "dismissBtnContainer")
        tryVerify(() => close.visible, 5000)
        mouseClick(close, 8, 8)
        gone(90)
        compare(viewBench.logCount("CallManager::acceptIncomingCall"), accepted)
        compare(viewBench.logCount("CallManager::refuseIncomingCall"), refused)
    }
}
