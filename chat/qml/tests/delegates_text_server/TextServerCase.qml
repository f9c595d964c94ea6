import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The fixture of the text delegates' cases over the views' KELD test server: the main window
// signed in over the signed-in profile, and the helpers that find a row of the open chat.
ViewTestCase {
    id: fixture

    property var win: null

    function signIn() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 640
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function chatList() {
        return findChild(view(), "chatList")
    }
    function listView() {
        return findChild(chatList(), "list")
    }
    function model() {
        return chatList().messageList
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => mainChat() === aDbid && view() && view().chatDBID === aDbid && listView().count > 0, 20000)
        listView().forceLayout()
    }
    function rowOf(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn)
                return row
        }
        return -1
    }
    // The delegate of the row with serial aSn, brought into view.
    function snRow(aSn) {
        let row = -1
        tryVerify(() => (row = rowOf(aSn)) >= 0, 20000, "no row with serial " + aSn)
        const list = listView()
        list.positionViewAtIndex(row, ListView.Contain)
        list.forceLayout()
        const item = list.itemAtIndex(row)
        verify(item !== null)
        return item
    }
    function part(aItem, aName) {
        const found = findChild(aItem, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    // The height of a row's day header: none made, no height.
    function headerHeight(aItem) {
        const found = findChild(aItem, "dateSection")
        return found === null ? 0 : found.height
    }
    function shown(aItem) {
        const text = part(aItem, "body")
        return text.getText(0, text.length)
    }
}
