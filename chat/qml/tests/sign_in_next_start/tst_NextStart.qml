import QtQuick
import QtTest
import velkora.stateManagerKeld 1.0
import "../support"

// The start after a sign-in whose server was typed with its scheme: the stored session resumes
// from the splash screen, and its database opens (a database that did not would sign out).
ViewTestCase {
    name: "NextStart"

    function test_theStoredSessionResumesFromTheSplash() {
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        const stack = findChild(win.contentItem, "mainStackLayout")
        compare(stack.currentIndex, 0)
        viewBench.startState()
        tryCompare(stack, "currentIndex", 3, 10000)
        tryVerify(() => viewBench.logCount("DBManager::onOpen | open db result code : 0") === 1, 90000)
        tryVerify(() => win.isConnected, 60000)
        compare(viewBench.signInRequests(), 1)
        compare(viewBench.logCount("StateManagerKeld::logout"), 0)
        compare(stack.currentIndex, 3)
        destroyWindow(win)
    }
}
