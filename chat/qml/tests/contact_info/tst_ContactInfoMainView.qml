import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// The pane in the main view's right pane: the conversation header's click shows it for the chat
// shown, its close button, another chat and the compact layout bring the conversation back.
ContactInfoCase {
    id: testCase
    name: "ContactInfoMainView"

    function initTestCase() {
        signIn()
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function test_a_theHeaderShowsThePaneAndTheCloseButtonTheConversation_data() {
        return [{ tag: "person", dbid: 103 }, { tag: "group", dbid: 4502 }]
    }
    function test_a_theHeaderShowsThePaneAndTheCloseButtonTheConversation(data) {
        const shown = showPane(data.dbid)
        verify(chatView() === null)
        compare(shown.contact, ModelManager.mainWindowChatContact)
        compare(shown.distanceAnimation, 15)
        mouseClick(paneChild("closeButton"))
        tryVerify(() => chatView() !== null, 10000)
        compare(chatView().contact.DBID, data.dbid)
        compare(mainChat(), data.dbid)
    }

    function test_b_anotherChatBringsTheConversationBack() {
        showPane(4501)
        StateManagerKeld.openChat(102)
        tryVerify(() => chatView() !== null && chatView().contact && chatView().contact.DBID === 102, 10000)
        verify(pane() === null)
        // And the header shows the pane of the new chat.
        const shown = showPane(104)
        compare(paneChild("title").text, "Contact info")
        compare(paneChild("contactName").text, ModelManager.getContact(104).displayName)
        verify(shown !== null)
    }

    function test_c_theCompactLayoutBringsTheConversationBack() {
        showPane(4501)
        win.width = 649
        tryVerify(() => win.isCompact, 10000)
        tryVerify(() => chatView() !== null, 10000)
        compare(chatView().contact.DBID, 4501)
        win.width = 1000
        tryVerify(() => !win.isCompact, 10000)
        verify(chatView() !== null)
        showPane(4501)
    }
}
