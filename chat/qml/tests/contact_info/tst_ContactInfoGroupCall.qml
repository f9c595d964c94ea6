import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// A group's calls always ask first: the confirmation by kind of call, Cancel and Escape starting
// nothing, and Confirm calling the group's online members only through the test server.
ContactInfoCase {
    id: testCase
    name: "ContactInfoGroupCall"

    function initTestCase() {
        signIn()
        verify(notificationBench.serverAcceptsCalls(7301))
        // In "Book club" (dave, alice, sara) dave is online, sara is not.
        verify(notificationBench.serverSetsPresence(104, 1))
        tryVerify(() => notificationBench.contactStatus(104) === 1, 20000, "dave is not online")
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function dialog() {
        return paneChild("callConfirmDialog")
    }
    function message() {
        return findChild(dialog().contentItem, "message").text
    }

    function test_a_theConfirmationByKind_data() {
        return [
            { tag: "video, cancelled", button: "videoButton", kind: "a <b>video</b>", way: "cancel" },
            { tag: "audio, closed by Escape", button: "audioButton", kind: "an <b>audio</b>", way: "escape" },
            { tag: "audio, closed by a press outside", button: "audioButton", kind: "an <b>audio</b>", way: "outside" }
        ]
    }
    function test_a_theConfirmationByKind(data) {
        showPane(memberGroup)
        const before = notificationBench.serverCallRequests().length
        mouseClick(paneChild(data.button))
        tryVerify(() => dialog().opened, 10000)
        compare(message(), "Do you really wanna start " + data.kind
                + " call all the available members of the group?")
        // Under the audio button, its right edge at the button's.
        const audio = paneChild("audioButton")
        compare(dialog().x, audio.x + audio.width - dialog().width)
        compare(dialog().y, audio.y + audio.height)
        if (data.way === "cancel")
            mouseClick(findChild(dialog().contentItem, "cancel"))
        else if (data.way === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(pane(), 10, pane().height - 10)
        tryVerify(() => !dialog().visible, 10000)
        verify(!StateManagerKeld.calling)
        compare(notificationBench.serverCallRequests().length, before)
    }

    function test_b_confirmCallsTheOnlineMembersOnly() {
        showPane(memberGroup)
        const before = notificationBench.serverCallRequests().length
        mouseClick(paneChild("videoButton"))
        tryVerify(() => dialog().opened, 10000)
        mouseClick(findChild(dialog().contentItem, "confirm"))
        tryVerify(() => !dialog().visible, 10000)
        tryVerify(() => notificationBench.serverCallRequests().length === before + 1, 20000)
        const request = notificationBench.serverCallRequests()[before]
        compare(request.invitees, [104])
        verify(!request.onlyAudio)
    }
}
