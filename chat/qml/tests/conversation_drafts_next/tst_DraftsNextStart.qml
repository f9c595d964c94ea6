import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The start after qml_view_conversation_drafts: each chat's view loads the draft the earlier
// process stored, with the cursor at its end.
ViewTestCase {
    name: "DraftsNextStart"

    function test_eachChatLoadsItsDraft() {
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        viewBench.startState()
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        const view = () => findChild(win.contentItem, "rightViewLoader").item
        for (const entry of [{ dbid: 104, text: "for dave, across a start" }, { dbid: 103, text: "and for carol" },
                             { dbid: 102, text: "" }]) {
            StateManagerKeld.openChat(entry.dbid)
            tryVerify(() => view() && view().chatDBID === entry.dbid, 20000)
            const area = findChild(view(), "msgTextArea")
            compare(area.text, entry.text)
            compare(area.cursorPosition, entry.text.length)
        }
        destroyWindow(win)
    }
}
