import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// A forward to one chat shows that chat in the main window: it is read as any chat opened there,
// and the chat the forward was made from stays read. Both read notices reach the views' test
// server and both marks the database, so that no badge comes back with the next start.
ToolsCase {
    id: testCase
    name: "ForwardRead"

    readonly property int bob: 102
    readonly property int carol: 103
    readonly property int dave: 104

    function initTestCase() {
        signIn()
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }

    function noticesFor(aChat, aSn) {
        return notificationBench.serverReceivedNotices().filter((aNotice) => aNotice.to === aChat
                                                                && aNotice.sn === aSn)
    }
    // The chat's badge in the chats list (roles DBID 257 and unread 276).
    function unreadOf(aChat) {
        const chats = ModelManager.contactChats
        for (let row = 0; row < chats.rowCount(); ++row) {
            const index = chats.index(row, 0)
            if (chats.data(index, 257) === aChat)
                return chats.data(index, 276)
        }
        return -1
    }
    // A message of the peer's while another chat is shown: it waits unread.
    function receiveUnread(aChat, aName, aSn, aText) {
        verify(notificationBench.serverSendsChat(aSn, aChat, 101, aName, aText))
        tryVerify(() => unreadOf(aChat) > 0, 20000, "no unread message in chat " + aChat)
    }

    function test_aForwardReadsTheChatItShowsAndKeepsItsSourceRead() {
        openInMain(dave)
        receiveUnread(carol, "Carol Cooper", 9701, "pass this on to bob")
        receiveUnread(bob, "Bob Baker", 9702, "anything new?")

        openInMain(carol)
        tryVerify(() => noticesFor(carol, 9701).length === 1, 20000, "Carol's chat was not read")
        const list = ModelManager.messagesForChat(carol)
        compare(list.getSN(0), 9701)
        const tag = list.getTag(0)

        StateManagerKeld.forwardMessages([tag], [bob])
        tryVerify(() => mainChat() === bob, 20000, "the forward did not show Bob's chat")
        tryVerify(() => serverChats().some((aChat) => aChat.to === bob && aChat.text === "pass this on to bob"),
                  20000, "the forward did not reach the server")
        tryVerify(() => noticesFor(bob, 9702).length === 1, 20000, "Bob's chat was not read")
        compare(unreadOf(bob), 0)
        compare(unreadOf(carol), 0)
        tryVerify(() => viewBench.storedMessageRead(bob, 9702), 10000, "Bob's message not read in the database")
        tryVerify(() => viewBench.storedMessageRead(carol, 9701), 10000, "Carol's message not read in the database")
        compare(noticesFor(carol, 9701).length, 1)
    }
}
