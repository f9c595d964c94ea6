import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// A group's call from the header, confirmed (a process of its own: the call stays under way
// afterwards).
ToolsCase {
    id: testCase
    name: "GroupCall"

    function initTestCase() {
        signIn()
        addGroup()
        verify(notificationBench.serverAcceptsCalls(7403))
        // In "Book club" dave is online, sara is not.
        verify(notificationBench.serverSetsPresence(104, 1))
        tryVerify(() => notificationBench.contactStatus(104) === 1, 20000, "dave is not online")
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function callButtonsEnabled() {
        const video = child("videoCallButton").enabled
        compare(child("audioCallButton").enabled, video)
        return video
    }

    // Confirm: one request at the server, for the group's online members only.
    function test_aConfirmedGroupCallCallsTheOnlineMembers() {
        openInMain(group)
        activate()
        const before = notificationBench.serverCallRequests().length
        const dialog = findChild(view(), "callConfirmDialog")
        mouseClick(child("videoCallButton"))
        tryVerify(() => dialog.opened, 10000)
        mouseClick(findChild(dialog.contentItem, "confirm"))
        tryVerify(() => !dialog.visible, 10000)
        tryVerify(() => notificationBench.serverCallRequests().length === before + 1, 20000)
        const request = notificationBench.serverCallRequests()[before]
        compare(request.invitees, [104])
        verify(!request.onlyAudio)
        waitForFocusIn("msgTextArea")
        // Set up, the call disables both buttons.
        tryVerify(() => StateManagerKeld.calling, 10000)
        tryVerify(() => !callButtonsEnabled(), 10000)
    }
}
