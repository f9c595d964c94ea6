import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The old-password road with the real database: alice's chat database was made under an earlier
// password and no database key is stored, so a sign-in with her current password needs the
// previous one. The page is pushed, a wrong previous password is shown, the right one opens the
// database and signs in; back, a refused sign-in and erase remove the page.
ViewTestCase {
    id: testCase
    name: "OldPassword"

    property var win: null
    readonly property string previous: "alice-earlier-pw"

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, "no item " + name)
        return item
    }
    function stack() {
        return child("mainStackView")
    }
    function page() {
        const top = stack().currentItem
        return top && top.objectName === "OldPassword" ? top : null
    }
    function loginScreen() {
        return stack().get(0)
    }
    function signIn(password) {
        const screen = loginScreen()
        findChild(screen, "usernameField").text = "alice"
        findChild(screen, "passwordField").text = password
        findChild(screen, "serverField").text = "127.0.0.1"
        mouseClick(findChild(screen, "loginButton"))
    }
    function waitForPage() {
        tryVerify(() => page() !== null && !stack().busy, 90000)
        tryVerify(() => !loginScreen().busy, 10000)
    }
    function retry(password, way) {
        const field = findChild(page(), "oldPasswordField")
        field.text = password
        if (way === "return") {
            field.input.forceActiveFocus()
            keyClick(Qt.Key_Return)
        } else {
            mouseClick(findChild(page(), "loginButton"))
        }
        compare(field.text, "")
    }
    function signOut() {
        if (child("mainStackLayout").currentIndex === 3) {
            StateManagerKeld.logout()
            tryVerify(() => !win.isConnected, 30000)
        }
    }
    function remakeDatabase() {
        viewBench.settleWorker()
        verify(viewBench.makeDatabaseUnderPassword("127.0.0.1", "alice", previous))
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible && win.active, 10000)
        viewBench.startState()
        compare(child("mainStackLayout").currentIndex, 2)
        checkWarnings()
    }

    function cleanupTestCase() {
        signOut()
        destroyWindow(win)
    }

    function init() {
        viewBench.watchWarnings()
        signOut()
        tryVerify(() => page() === null && !stack().busy, 20000)
        remakeDatabase()
    }

    function test_aRefusedSignInRemovesThePage() {
        // The database opens with the previous password, the server refuses the new one.
        signIn("alice-typo")
        waitForPage()
        const requests = viewBench.signInRequests()
        retry(previous, "button")
        tryVerify(() => page() === null && !stack().busy, 90000)
        compare(viewBench.signInRequests(), requests + 1)
        compare(loginScreen().error, true)
        compare(child("mainStackLayout").currentIndex, 2)
    }

    function test_backRemovesThePageAndForgetsThePassword() {
        signIn("alice-pw")
        waitForPage()
        compare(child("loginView").password, "alice-pw")
        findChild(page(), "oldPasswordField").text = "half typed"
        const pushed = page()
        // The keyboard starts in the field; Tab goes round the page's controls (keys go to the
        // active window: the main window asks to be it first).
        win.requestActivate()
        tryVerify(() => win.active, 10000)
        tryVerify(() => findChild(pushed, "oldPasswordField").input.activeFocus, 5000)
        const chain = [findChild(pushed, "loginButton"), findChild(pushed, "eraseButton"),
                       findChild(pushed, "backButton"), findChild(pushed, "oldPasswordField").input]
        for (const next of chain) {
            keyClick(Qt.Key_Tab)
            tryVerify(() => win.activeFocusItem === next, 5000)
        }
        mouseClick(findChild(pushed, "backButton"))
        tryVerify(() => page() === null && !stack().busy, 20000)
        compare(child("loginView").password, "")
        compare(child("mainStackLayout").currentIndex, 2)
    }

    function test_eraseRemovesTheFolderThenRestarts() {
        signIn("alice-pw")
        waitForPage()
        viewBench.clearHostEvents()
        mouseClick(findChild(page(), "eraseButton"))
        const popup = findChild(page(), "erasePopup")
        tryVerify(() => popup.opened, 10000)
        // Escape closes it and raises nothing.
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popup.visible, 10000)
        verify(page() !== null)
        mouseClick(findChild(page(), "eraseButton"))
        tryVerify(() => popup.opened, 10000)
        mouseClick(findChild(popup.contentItem, "popupEraseButton"))
        tryVerify(() => viewBench.hostEventCount(1004) === 1, 30000)
        compare(viewBench.databaseFolderExists(), false)
        compare(page(), null)
        compare(child("loginView").password, "")
        compare(child("mainStackLayout").currentIndex, 2)
    }

    function test_theRightPreviousPasswordOpensTheDatabaseAndSignsIn() {
        const requests = viewBench.signInRequests()
        signIn("alice-pw")
        waitForPage()
        // Nothing went to the server while the database needs the previous password.
        compare(viewBench.signInRequests(), requests)
        const pushed = page()
        compare(pushed.error, false)
        verify(findChild(pushed, "oldPasswordField").input.activeFocus)

        // A wrong one: the notice again, the error shown and the field focused.
        findChild(pushed, "backButton").forceActiveFocus()
        retry("not it", "return")
        tryVerify(() => pushed.error, 90000)
        compare(findChild(pushed, "errorLine").opacity, 1)
        tryVerify(() => findChild(pushed, "oldPasswordField").input.activeFocus, 10000)
        compare(page(), pushed)
        compare(viewBench.signInRequests(), requests)

        // The right one, by the button, which hides the error at once.
        retry("  " + previous + " ", "button")
        compare(pushed.error, false)
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 90000)
        compare(viewBench.signInRequests(), requests + 1)
        compare(child("loginView").password, "")
        tryVerify(() => page() === null, 20000)
        // The database stays open: no sign-out followed.
        tryVerify(() => win.isConnected, 30000)
        compare(child("mainStackLayout").currentIndex, 3)
    }
}
