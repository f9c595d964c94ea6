import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// A person's call from the header goes out at once, to that person alone, and the focus comes
// back to the composer (a process of its own: the call stays under way afterwards).
ToolsCase {
    id: testCase
    name: "PersonCall"

    function initTestCase() {
        signIn()
        verify(notificationBench.serverAcceptsCalls(7402))
        verify(notificationBench.serverSetsPresence(104, 1))
        tryVerify(() => notificationBench.contactStatus(104) === 1, 20000, "dave is not online")
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function test_aPersonsAudioCallGoesOutAtOnce() {
        openInMain(104)
        activate()
        tryVerify(() => child("audioCallButton").enabled, 20000)
        const before = notificationBench.serverCallRequests().length
        mouseClick(child("audioCallButton"))
        verify(!findChild(view(), "callConfirmDialog").visible)
        tryVerify(() => notificationBench.serverCallRequests().length === before + 1, 20000)
        const request = notificationBench.serverCallRequests()[before]
        compare(request.invitees, [104])
        verify(request.onlyAudio)
        waitForFocusIn("msgTextArea")
        tryVerify(() => !child("audioCallButton").enabled && !child("videoCallButton").enabled, 10000)
    }
}
