import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.notificationManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// Alice signed in to the views' KELD test server: bob's messages and calls arrive over the wire,
// reach the cards of the notifications window, and the cards' buttons answer at the server.
ViewTestCase {
    id: testCase
    name: "ServerNotifications"

    property var win: null
    property var notifications: null

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        viewBench.startState()
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => notificationBench.notificationsWindow() !== null, 10000)
        notifications = notificationBench.notificationsWindow()
        compare(notificationBench.soundStreams(), 0)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function card(aID) {
        let found = null
        tryVerify(() => (found = findChild(notifications.contentItem, "notification_" + aID)) !== null, 20000,
                  "no card " + aID)
        return found
    }

    function gone(aID) {
        tryVerify(() => findChild(notifications.contentItem, "notification_" + aID) === null, 20000,
                  "card " + aID + " stays")
    }

    function reply(aReqID) {
        const replies = notificationBench.serverInviteReplies()
        for (let i = 0; i < replies.length; ++i) {
            if (replies[i].reqID === aReqID)
                return replies[i].result
        }
        return -1
    }

    function test_1_bobsGroupMessageIsShownAsTyped() {
        verify(notificationBench.serverSendsChat(5001, 102, 900, "Bob", "<b>all</b> of you"))
        const item = card(5001)
        compare(findChild(item, "bodyText").textFormat, Text.PlainText)
        compare(findChild(item, "bodyText").text, "Bob: <b>all</b> of you")
        tryVerify(() => notifications.visible, 10000)
        // The message sound went to the run's sound server: its player's stream stays there,
        // corked, once the short sound has ended.
        tryVerify(() => notificationBench.soundStreams() === 1, 20000, "no message sound")
        NotificationManager.dismissNotificationWithID("5001")
        gone(5001)
    }

    function test_2_bobsMessageOpensHisChat() {
        verify(notificationBench.serverSendsChat(5002, 102, StateManagerKeld.personalDBID, "Bob", "<i>ping</i>"))
        const item = card(5002)
        compare(findChild(item, "titleText").text, "Bob")
        compare(findChild(item, "bodyText").text, "<i>ping</i>")
        mouseClick(item, item.width - 20, item.height - 15)
        gone(5002)
        tryVerify(() => ModelManager.mainWindowChatContact !== null && ModelManager.mainWindowChatContact.DBID === 102,
                  20000)
    }

    // Alice calls bob through the state manager and the engine: the test server accepts the
    // request, the outgoing card rings, and its hang-up reaches the server.
    function test_3_alicesCallIsAcceptedAtTheServerAndHungUpFromTheCard() {
        verify(notificationBench.serverAcceptsCalls(7001))
        // The directory has bob offline, and the engine invites online contacts only: bob signs
        // in elsewhere, and the server tells alice.
        compare(notificationBench.contactStatus(102), 0)
        verify(notificationBench.serverSetsPresence(102, 1))
        tryVerify(() => notificationBench.contactStatus(102) === 1, 20000, "bob is not online for alice")
        // Nothing plays once the message sounds of the cases before have ended.
        tryVerify(() => notificationBench.playingSounds() === 0, 20000, "a sound plays")

        StateManagerKeld.callContactWithDBID(102, false)
        const item = card("outgoing_call")
        const requests = notificationBench.serverCallRequests()
        compare(requests.length, 1)
        compare(requests[0].invitees, [102])
        compare(requests[0].onlyAudio, true)
        compare(findChild(item, "titleText").text, "Outgoing audio call")
        compare(findChild(item, "bodyText").text, "Calling Bob Baker")
        compare(findChild(item, "bodyText").textFormat, Text.PlainText)
        compare(findChild(item, "acceptBtn").visible, false)
        verify(findChild(item, "declineBtn").visible)
        tryVerify(() => notifications.visible, 10000)
        // The waiting tone plays until the call is given up.
        tryVerify(() => notificationBench.playingSounds() === 1, 20000, "no waiting tone")

        mouseClick(findChild(item, "declineBtn"))
        gone("outgoing_call")
        tryVerify(() => notificationBench.serverStopCalls() === 1, 20000, "no stop at the server")
        tryVerify(() => notificationBench.playingSounds() === 0, 20000, "the waiting tone goes on")
        compare(viewBench.hostEventCount(2002), 0)
        // The server's own stop has gone out before the next case's invitation.
        tryVerify(() => notificationBench.serverStopsAnswered() === 1, 20000)
    }

    function test_4_callsAnsweredFromTheCardsReachTheServer_data() {
        // Declined first: once a call is accepted the user is in a conference, and the server's
        // next invitation is answered busy without a card.
        return [
            { tag: "video declined", reqID: 9001, video: true, button: "declineBtn", result: 1 },
            { tag: "audio accepted", reqID: 9002, video: false, button: "acceptBtn", result: 0 },
        ]
    }

    function test_4_callsAnsweredFromTheCardsReachTheServer(data) {
        viewBench.clearHostEvents()
        verify(notificationBench.serverSendsInvite(102, "Bob Baker", data.reqID, data.video))
        const item = card(data.reqID)
        compare(findChild(item, "bodyText").text, data.video ? "Sendaro video call" : "Sendaro audio call")
        // The ring tone plays while the card waits for an answer.
        tryVerify(() => notificationBench.playingSounds() === 1, 20000, "no ring tone")
        mouseClick(findChild(item, data.button))
        tryVerify(() => reply(data.reqID) === data.result, 20000, "reply " + reply(data.reqID))
        gone(data.reqID)
        tryVerify(() => notificationBench.playingSounds() === 0, 20000, "the ring tone goes on")
        if (data.result !== 0) {
            compare(viewBench.hostEventCount(2002), 0)
            return
        }
        // Accepted: the host is asked to start the conference application in bob's room, as an
        // invited participant.
        tryVerify(() => viewBench.hostEventCount(2002) === 1, 20000, "no conference start at the host")
        const start = viewBench.hostEvents()[0]
        compare(start.type, 2002)
        compare(start.args.length, 3)
        compare(start.args[0], "conf")
        compare(start.args[1], "-q")
        const fields = notificationBench.conferenceFields(start.args[2])
        verify(fields.length >= 11, fields.join(":"))
        compare(fields[0], "1")
        compare(fields[3], "room-" + data.reqID)
        compare(fields[1], "alice")
        compare(fields[9], data.video ? "0" : "1")
    }
}
