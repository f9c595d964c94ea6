import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.zevUtility 1.0
import "qrc:/qt/qml/chat/qml/Chat"

// The conversation header: its identity, the call buttons' rule, the group call's confirmation
// and the calls at the test server, the buttons' keys, the status line and the clicks that ask
// for the chat's details.
ToolsCase {
    id: testCase
    name: "Header"

    SignalSpy {
        id: infoSpy
        signalName: "contactInfoRequested"
    }

    function initTestCase() {
        signIn()
        addGroup()
        verify(notificationBench.serverAcceptsCalls(7401))
        // Bob and dave are online on another node; carol and sara stay offline.
        verify(notificationBench.serverSetsPresence(102, 1))
        verify(notificationBench.serverSetsPresence(104, 1))
        tryVerify(() => notificationBench.contactStatus(102) === 1 && notificationBench.contactStatus(104) === 1,
                  20000, "bob or dave is not online")
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function callButtonsEnabled() {
        const video = child("videoCallButton").enabled
        compare(child("audioCallButton").enabled, video)
        return video
    }

    function test_a_withoutAChatTheHeaderIsInvisibleAndInert() {
        tryVerify(() => view() !== null && !view().isChatOpen, 10000)
        const header = child("chatHeader")
        compare(header.opacity, 0)
        verify(!header.enabled)
        compare(child("contactName").text, "")
        verify(!child("contactStatus").visible)
        verify(!callButtonsEnabled())
    }

    function test_b_theCallRule_data() {
        const rows = []
        for (const own of [1, 2, 101, 102, 0, 3, 5]) {
            const allowed = ZevUtility.statusAllowsCalls(own)
            rows.push({ tag: "online person, own " + own, dbid: 102, own: own, enabled: allowed })
            rows.push({ tag: "offline person, own " + own, dbid: 103, own: own, enabled: false })
            rows.push({ tag: "group, own " + own, dbid: group, own: own, enabled: allowed })
        }
        return rows
    }
    function test_b_theCallRule(data) {
        openInMain(data.dbid)
        StateManagerKeld.status = data.own
        tryCompare(StateManagerKeld, "status", data.own, 10000)
        verify(!StateManagerKeld.calling)
        tryVerify(() => callButtonsEnabled() === data.enabled, 10000)
        verify(child("filterButton").enabled)
        StateManagerKeld.status = 1
        tryCompare(StateManagerKeld, "status", 1, 10000)
    }

    // A chat as the header reads it, for the states no signed-in chat is in.
    function standInChat(aFields) {
        const chat = { DBID: 5101, displayName: "Stand In", avatarUID: "SI", statusString: "Online", status: 1,
                       isGroup: false, isEliminated: false, draft: "" }
        for (const key in aFields)
            chat[key] = aFields[key]
        return chat
    }
    Component {
        id: detachedView
        Item {
            property alias chat: chat
            property var shown: null
            width: 500
            height: 500
            ChatView {
                id: chat
                anchors.fill: parent
                contact: parent.shown
                isFloatingWindow: true
            }
        }
    }

    function test_c_theStatusLine_data() {
        return [
            { tag: "online person", dbid: 102, shown: true, text: "Online" },
            { tag: "offline person", dbid: 103, shown: true, text: "Offline" },
            { tag: "group", dbid: group, shown: false },
            { tag: "removed contact", standIn: { isEliminated: true, status: 1 }, shown: false, removed: true },
            { tag: "removed contact, offline", standIn: { isEliminated: true, status: 0 }, shown: false, removed: true },
            { tag: "negative status", standIn: { status: -1, statusString: "" }, shown: false },
            { tag: "stand-in online", standIn: { status: 1 }, shown: true, text: "Online" }
        ]
    }
    function test_c_theStatusLine(data) {
        let scope = null
        let contact = null
        if (data.standIn) {
            contact = standInChat(data.standIn)
            // In the window: an item outside one is never shown.
            scope = createTemporaryObject(detachedView, win.contentItem, { "shown": contact }).chat
        } else {
            openInMain(data.dbid)
            scope = view()
            contact = scope.contact
        }
        const status = findChild(scope, "contactStatus")
        const avatar = findChild(scope, "chatAvatar")
        compare(status.visible, data.shown)
        if (data.shown)
            compare(status.text, data.text)
        compare(avatar.removeStatus, !!data.removed || data.dbid === group)
        compare(findChild(scope, "contactName").text, contact.displayName)
        compare(findChild(scope, "contactName").textFormat, Text.PlainText)
        if (data.standIn)
            StateManagerKeld.setChatViewVisible(true)
    }

    function test_d_avatarAndNameClicksAskForTheDetails_data() {
        return [
            { tag: "avatar, left", item: "chatAvatar", button: Qt.LeftButton, emitted: 1 },
            { tag: "name, left", item: "contactName", button: Qt.LeftButton, emitted: 1 },
            { tag: "avatar, right", item: "chatAvatar", button: Qt.RightButton, emitted: 0 },
            { tag: "name, right", item: "contactName", button: Qt.RightButton, emitted: 0 }
        ]
    }
    function test_d_avatarAndNameClicksAskForTheDetails(data) {
        openInMain(103)
        infoSpy.clear()
        infoSpy.target = view()
        const item = child(data.item)
        mouseClick(item, 5, item.height / 2, data.button)
        if (data.emitted === 1) {
            infoSpy.wait(10000)
            compare(infoSpy.signalArguments[0][0], 103)
        } else {
            // The left click after it is the first signal: the right one emitted nothing.
            mouseClick(item, 5, item.height / 2, Qt.LeftButton)
            infoSpy.wait(10000)
            compare(infoSpy.count, 1)
        }
        // The pane that the main window opened for it goes again.
        StateManagerKeld.closeChat()
        tryVerify(() => view() && !view().isChatOpen, 20000)
    }

    function test_e_aGroupCallAsksFirst_data() {
        return [
            { tag: "video", button: "videoCallButton", kind: "a <b>video</b>" },
            { tag: "audio", button: "audioCallButton", kind: "an <b>audio</b>" }
        ]
    }
    function test_e_aGroupCallAsksFirst(data) {
        openInMain(group)
        activate()
        const before = notificationBench.serverCallRequests().length
        const dialog = findChild(view(), "callConfirmDialog")
        mouseClick(child(data.button))
        tryVerify(() => dialog.opened, 10000)
        compare(findChild(dialog.contentItem, "message").text,
                "Start " + data.kind + " <b>call</b> with all the available members of the group")
        const audio = child("audioCallButton")
        const corner = audio.mapToItem(view(), audio.width, 0)
        compare(dialog.x + dialog.width, corner.x)
        compare(dialog.y, child("chatHeader").height)
        mouseClick(findChild(dialog.contentItem, "cancel"))
        tryVerify(() => !dialog.visible, 10000)
        waitForFocusIn("msgTextArea")
        verify(!StateManagerKeld.calling)
        compare(notificationBench.serverCallRequests().length, before)
    }

    function test_f_keysOnAFocusedCallButtonStartNothing_data() {
        return [
            { tag: "Space on video", button: "videoCallButton", key: Qt.Key_Space },
            { tag: "Return on video", button: "videoCallButton", key: Qt.Key_Return },
            { tag: "Space on audio", button: "audioCallButton", key: Qt.Key_Space },
            { tag: "Return on audio", button: "audioCallButton", key: Qt.Key_Return }
        ]
    }
    function test_f_keysOnAFocusedCallButtonStartNothing(data) {
        openInMain(102)
        activate()
        verify(callButtonsEnabled())
        const button = child(data.button)
        settle()
        button.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => button.activeFocus, 10000)
        const before = notificationBench.serverCallRequests().length
        const closes = viewBench.logCount("ModelManager::closeMainChat")
        keyClick(data.key)
        verify(!StateManagerKeld.calling)
        verify(button.activeFocus)
        compare(viewBench.logCount("ModelManager::closeMainChat"), closes)
        compare(notificationBench.serverCallRequests().length, before)
    }

    // Tab walks the header's buttons in the order they are drawn; the call buttons take it.
    function test_f_theTabChain() {
        openInMain(102)
        activate()
        verify(callButtonsEnabled())
        settle()
        child("videoCallButton").forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => child("videoCallButton").activeFocus, 10000)
        compare(viewBench.tabWalk(win, 2), ["audioCallButton", "filterButton"])
    }
}
