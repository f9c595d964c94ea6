import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// A first sign-in whose server is typed with its scheme, through the sign-in screen. The home it
// leaves is the one the next start (qml_view_sign_in_next_start) resumes.
ViewTestCase {
    name: "SchemeSignIn"

    function test_aServerTypedWithItsSchemeSignsIn() {
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const win = component.createObject(null)
        // Keys go to the active window.
        tryVerify(() => win.visible && win.active, 10000)
        viewBench.startState()
        const stack = findChild(win.contentItem, "mainStackLayout")
        compare(stack.currentIndex, 2)
        const screen = findChild(win.contentItem, "mainStackView").currentItem
        findChild(screen, "usernameField").text = "alice"
        findChild(screen, "passwordField").text = "alice-pw"
        findChild(screen, "serverField").text = "tls://127.0.0.1"
        findChild(screen, "serverField").input.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryCompare(stack, "currentIndex", 3, 90000)
        tryVerify(() => win.isConnected, 30000)
        compare(viewBench.lastSignInUser(), "alice")
        compare(viewBench.setting("LoginData/server"), "127.0.0.1")
        // Everything the sign-in asked of the worker is done before the process ends.
        viewBench.settleWorker()
        destroyWindow(win)
    }
}
