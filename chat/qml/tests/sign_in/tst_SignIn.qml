import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The sign-in screen inside the main window, against the views' KELD server on loopback TLS with
// the real worker and key store: what the server receives for each way of submitting, refusals,
// the busy state, a server that cannot be reached, the state manager's notices, the reset
// gesture and the keyboard.
ViewTestCase {
    id: testCase
    name: "SignIn"

    property var win: null

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, "no item " + name)
        return item
    }
    function screen() {
        return child("mainStackView").currentItem
    }
    function field(name) {
        return findChild(screen(), name)
    }
    function fill(user, password, server) {
        field("usernameField").text = user
        field("passwordField").text = password
        field("serverField").text = server
    }
    function submit(way) {
        if (way === "button") {
            mouseClick(field("loginButton"))
        } else {
            field("passwordField").input.forceActiveFocus()
            keyClick(way === "return" ? Qt.Key_Return : Qt.Key_Enter)
        }
    }
    function workerSignIns() {
        return viewBench.logCount("DBManager::onLogin | login result code")
    }
    // The sign-in's answer has come and the link is down again.
    function signOutIfSignedIn() {
        if (child("mainStackLayout").currentIndex === 3) {
            StateManagerKeld.logout()
            tryVerify(() => !win.isConnected, 30000)
        }
        compare(child("mainStackLayout").currentIndex, 2)
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        viewBench.startState()
        compare(child("mainStackLayout").currentIndex, 2)
        checkWarnings()
    }

    function cleanupTestCase() {
        signOutIfSignedIn()
        destroyWindow(win)
    }

    function init() {
        viewBench.watchWarnings()
        tryVerify(() => !screen().busy, 60000)
        signOutIfSignedIn()
        screen().error = false
        fill("", "", "")
    }

    function test_aSubmission_data() {
        return [
            { tag: "Return trims and signs in", user: "  alice ", password: " alice-pw ", server: " 127.0.0.1 ",
              way: "return", received: "alice", outcome: "accepted" },
            { tag: "the button sends as typed", user: "alice", password: " alice-pw", server: "127.0.0.1",
              way: "button", received: "alice", outcome: "refused" },
            { tag: "Return with a password of spaces", user: "alice", password: "   ", server: "127.0.0.1",
              way: "return", outcome: "incomplete" },
            { tag: "Return with an empty server", user: "alice", password: "alice-pw", server: "",
              way: "return", outcome: "incomplete" },
            { tag: "the keypad's Enter", user: "alice", password: "alice-pw", server: "127.0.0.1",
              way: "enter", outcome: "nothing" },
            { tag: "the button with an empty field", user: "alice", password: "", server: "127.0.0.1",
              way: "button", outcome: "nothing" },
        ]
    }

    function test_aSubmission(data) {
        fill(data.user, data.password, data.server)
        const requests = viewBench.signInRequests()
        const signIns = workerSignIns()
        submit(data.way)
        if (data.outcome === "accepted" || data.outcome === "refused") {
            tryVerify(() => viewBench.signInRequests() === requests + 1, 90000)
            compare(viewBench.lastSignInUser(), data.received)
            tryVerify(() => !screen().busy, 60000)
        } else {
            compare(screen().busy, false)
            compare(workerSignIns(), signIns)
        }
        if (data.outcome === "accepted") {
            tryCompare(child("mainStackLayout"), "currentIndex", 3, 30000)
            compare(field("passwordField").text, "")
            compare(child("loginView").password, "")
            compare(SettingsManager.server, "127.0.0.1")
        } else {
            compare(child("mainStackLayout").currentIndex, 2)
            compare(screen().error, data.outcome === "refused" || data.outcome === "incomplete")
            compare(field("usernameField").error, screen().error)
            compare(field("passwordField").error, screen().error)
            compare(field("serverField").error, false)
            // The texts stay, the password included.
            compare(field("passwordField").text, data.password)
        }
        compare(viewBench.signInRequests(), data.outcome === "accepted" || data.outcome === "refused"
                ? requests + 1 : requests)
    }

    function test_aWrongPasswordShowsTheBorderUntilTyped() {
        fill("alice", "wrong-pw", "127.0.0.1")
        const requests = viewBench.signInRequests()
        mouseClick(field("loginButton"))
        tryVerify(() => screen().error, 90000)
        compare(viewBench.signInRequests(), requests + 1)
        compare(field("serverField").error, false)
        compare(child("mainStackLayout").currentIndex, 2)
        // The server field and an emptied password leave it; a typed character clears it.
        field("serverField").input.forceActiveFocus()
        keyClick(Qt.Key_1)
        compare(screen().error, true)
        field("passwordField").text = ""
        compare(screen().error, true)
        field("passwordField").input.forceActiveFocus()
        keyClick(Qt.Key_X)
        compare(screen().error, false)
        compare(field("usernameField").error, false)
    }

    function test_busyRaisesNothingMore() {
        fill("alice", "alice-pw", "127.0.0.1")
        const signIns = workerSignIns()
        const sent = viewBench.logCount("StateManagerKeld::sendAuthReqMessage")
        mouseClick(field("loginButton"))
        compare(screen().busy, true)
        verify(findChild(field("loginButton"), "busySpinner").visible)
        mouseClick(field("loginButton"))
        field("usernameField").input.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 90000)
        compare(screen().busy, false)
        compare(workerSignIns(), signIns + 1)
        compare(viewBench.logCount("StateManagerKeld::sendAuthReqMessage"), sent + 1)
    }

    function test_aServerThatCannotBeReachedEndsBusyWithItsBorder() {
        // Nothing listens on this loopback address.
        fill("alice", "alice-pw", "127.0.0.2")
        mouseClick(field("loginButton"))
        compare(screen().busy, true)
        tryVerify(() => !screen().busy, 90000)
        compare(field("serverField").error, true)
        compare(screen().error, false)
        compare(child("mainStackLayout").currentIndex, 2)
        field("serverField").text = "127.0.0.1"
        compare(field("serverField").error, false)
    }

    function test_theStateManagersNotices() {
        screen().error = true
        StateManagerKeld.updateLogin("bob", "127.0.0.1")
        compare(field("usernameField").text, "bob")
        compare(field("serverField").text, "127.0.0.1")
        compare(screen().error, false)
        field("passwordField").text = "secret"
        StateManagerKeld.clearPassword()
        compare(field("passwordField").text, "")
    }

    function test_theTabChainAndReturnFromTheButton() {
        fill("alice", "wrong-pw", "127.0.0.1")
        // Keys go to the active window: the main window asks to be it first (the earlier cases
        // may have left another window of the plug-in active).
        win.requestActivate()
        tryVerify(() => win.active, 10000)
        field("usernameField").input.forceActiveFocus()
        const chain = [field("passwordField").input, field("serverField").input, field("loginButton"),
                       field("usernameField").input]
        for (const next of chain) {
            keyClick(Qt.Key_Tab)
            tryVerify(() => win.activeFocusItem === next, 5000)
        }
        // Return from the button submits too.
        field("loginButton").forceActiveFocus()
        const signIns = workerSignIns()
        keyClick(Qt.Key_Return)
        compare(screen().busy, true)
        tryVerify(() => !screen().busy, 90000)
        compare(workerSignIns(), signIns + 1)
    }

    function test_theResetGestureCountsBackgroundClicksOnly() {
        viewBench.setSetting("LoginData/user", "alice")
        viewBench.clearHostEvents()
        const loader = findChild(screen(), "resetDialogLoader")
        // Clicks on the controls do not count.
        const counter = findChild(screen(), "resetArea")
        for (let i = 0; i < 5; ++i) {
            mouseClick(field("usernameField"))
            mouseClick(findChild(screen(), "policyLabel"))
            mouseClick(field("loginButton"))
        }
        compare(counter.resetCounter, 0)
        compare(loader.item, null)
        const branding = findChild(screen(), "brandingHalf")
        for (let i = 0; i < 4; ++i)
            mouseClick(branding, 10, 10)
        compare(loader.item, null)
        mouseClick(branding, 10, 10)
        tryVerify(() => loader.item && loader.item.opened, 10000)
        loader.item.accepted()
        tryVerify(() => !loader.item.visible, 10000)
        compare(viewBench.hasSetting("LoginData/user"), false)
        tryVerify(() => viewBench.hostEventCount(1004) === 1, 10000)
    }
}
