import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// A person's call goes out at once, without a question, to that person alone through the test
// server (a process of its own: the call stays under way afterwards).
ContactInfoCase {
    id: testCase
    name: "ContactInfoPersonCall"

    function initTestCase() {
        signIn()
        verify(notificationBench.serverAcceptsCalls(7401))
        verify(notificationBench.serverSetsPresence(104, 1))
        tryVerify(() => notificationBench.contactStatus(104) === 1, 20000, "dave is not online")
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function test_aPersonsVideoCallGoesOutAtOnce() {
        showPane(104)
        tryVerify(() => paneChild("videoButton").enabled, 20000)
        const before = notificationBench.serverCallRequests().length
        mouseClick(paneChild("videoButton"))
        verify(!paneChild("callConfirmDialog").visible)
        tryVerify(() => notificationBench.serverCallRequests().length === before + 1, 20000)
        const request = notificationBench.serverCallRequests()[before]
        compare(request.invitees, [104])
        verify(!request.onlyAudio)
        verify(!paneChild("callConfirmDialog").visible)
    }
}
