import QtQuick
import QtTest
import velkora.stateManagerKeld 1.0
import "../support"

// No chat database, the previous client's files in its folder: a signed-out start offers the
// migration first, and its end leads to the sign-in.
ViewTestCase {
    name: "MigrationOffer"

    function test_signedOutGoesToTheMigrationScreenThenToTheSignIn() {
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        const stack = findChild(win.contentItem, "mainStackLayout")
        verify(StateManagerKeld.shouldAskUserForMigration())
        StateManagerKeld.isAuthenticated(false)
        compare(stack.currentIndex, 1)
        compare(win.minimumWidth, 800)
        findChild(win.contentItem, "dbMigrationScreen").shouldClose()
        compare(stack.currentIndex, 2)
        // A sign-out from the main view offers it again.
        StateManagerKeld.successfulLogin()
        compare(stack.currentIndex, 3)
        StateManagerKeld.isAuthenticated(false)
        compare(stack.currentIndex, 1)
        destroyWindow(win)
    }
}
