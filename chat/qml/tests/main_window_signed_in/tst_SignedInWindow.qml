import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The main window over the signed-in profile: the stored session resumed, a chat in the main
// window activated and deactivated with the window, peer texts as plain text, and the Tab walk.
ViewTestCase {
    id: testCase
    name: "SignedInWindow"

    property var win: null

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        tryVerify(() => win.isConnected, 60000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function test_1_aChatInTheMainWindowFollowsTheWindowsActivation() {
        tryVerify(() => win.active, 10000)
        StateManagerKeld.openChat(102)
        tryVerify(() => ModelManager.mainWindowChatContact !== null && ModelManager.mainWindowChatContact.DBID === 102,
                  10000)
        const deactivated = viewBench.logCount("Cancelling read delay for chat 102")
        const activated = viewBench.logCount("ModelManager::chatActivated")
        const other = Qt.createQmlObject("import QtQuick.Window; Window { width: 100; height: 100; visible: true }",
                                         testCase)
        other.requestActivate()
        tryVerify(() => !win.active, 10000)
        tryVerify(() => viewBench.logCount("Cancelling read delay for chat 102") === deactivated + 1, 10000)
        win.requestActivate()
        tryVerify(() => win.active, 10000)
        tryVerify(() => viewBench.logCount("ModelManager::chatActivated") > activated, 10000)
        other.destroy()
    }

    function test_2_peerTextsStayText() {
        const list = findChild(win.contentItem, "chatsList")
        verify(list !== null)
        tryVerify(() => list.count === 6, 10000)
        // Mallory's chat: a name and a preview full of markup, shown as typed.
        let found = false
        for (let row = 0; row < list.count; ++row) {
            list.positionViewAtIndex(row, ListView.Contain)
            const item = list.itemAtIndex(row)
            if (!item || item.mDbid !== 107)
                continue
            found = true
            compare(item.mName.indexOf("<b>Mallory</b>"), 0)
            verify(item.mLastChat.indexOf("<img src=") === 0, item.mLastChat)
            compare(findChild(item, "name").textFormat, Text.PlainText)
            compare(findChild(item, "preview").textFormat, Text.PlainText)
        }
        verify(found)
    }

    function test_3_tabReachesTheControlsByName() {
        win.requestActivate()
        tryVerify(() => win.active, 10000)
        // From the composer of the conversation view, past its buttons and the tab bar.
        const names = viewBench.tabWalk(win, 12)
        verify(names.indexOf("chatsList") >= 0, JSON.stringify(names))
    }
}
