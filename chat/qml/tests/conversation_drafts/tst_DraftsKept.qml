import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// Drafts typed in two chats, stored by the pause; the home is kept for the next start
// (qml_view_conversation_drafts_next), which must find them.
ViewTestCase {
    name: "DraftsKept"

    function test_draftsAreStoredPerChat() {
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        viewBench.startState()
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        const view = () => findChild(win.contentItem, "rightViewLoader").item
        for (const entry of [{ dbid: 104, text: "for dave, across a start" }, { dbid: 103, text: "and for carol" }]) {
            StateManagerKeld.openChat(entry.dbid)
            tryVerify(() => view() && view().chatDBID === entry.dbid, 20000)
            findChild(view(), "msgTextArea").text = entry.text
            tryVerify(() => viewBench.storedDraft(entry.dbid) === entry.text, 15000, viewBench.storedDraft(entry.dbid))
        }
        destroyWindow(win)
    }
}
