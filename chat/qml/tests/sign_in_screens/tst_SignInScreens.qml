import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The pictures of the sign-in screen (empty, refused, busy), the old-password page with its
// pop-up and each step of the migration screen, in both themes, on an X server.
ViewTestCase {
    id: testCase
    name: "SignInScreens"

    property var win: null

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, "no item " + name)
        return item
    }
    function makeWindow() {
        if (win)
            destroyWindow(win)
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible && win.active, 20000)
        win.width = 800
        win.height = 480
        tryVerify(() => win.width === 800 && win.height === 480, 20000)
    }
    function picture(reference) {
        waitForRendering(win.contentItem, 5000)
        wait(300)
        compare(viewBench.compareWithReference(win, reference), "")
    }
    function loginScreen() {
        return child("mainStackView").get(0)
    }

    function initTestCase() {
        viewBench.watchWarnings()
        viewBench.placePreviousClient()
        makeWindow()
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function test_signIn_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const state of ["empty", "error", "busy"])
                rows.push({ tag: state + " " + theme, theme: theme, state: state,
                            reference: "sign_in_" + state + "_" + theme })
        return rows
    }

    function test_signIn(data) {
        SettingsManager.theme = data.theme
        child("mainStackLayout").currentIndex = 2
        const screen = loginScreen()
        const spinner = findChild(screen, "busySpinner")
        screen.busy = data.state === "busy"
        if (data.state === "empty") {
            findChild(screen, "usernameField").text = ""
            findChild(screen, "passwordField").text = ""
            findChild(screen, "serverField").text = ""
        } else {
            findChild(screen, "usernameField").text = "alice"
            findChild(screen, "passwordField").text = "secret"
            findChild(screen, "serverField").text = "127.0.0.1"
        }
        // After the texts: a typed text clears the error.
        screen.error = data.state === "error"
        // A still picture of the spinner.
        spinner.running = false
        picture(data.reference)
        screen.busy = false
        screen.error = false
    }

    function test_oldPassword_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }

    function test_oldPassword(data) {
        SettingsManager.theme = data.theme
        child("mainStackLayout").currentIndex = 2
        const stack = child("mainStackView")
        ModelManager.requireOldPassword()
        tryVerify(() => stack.currentItem.objectName === "OldPassword" && !stack.busy, 20000)
        const page = stack.currentItem
        picture("old_password_" + data.theme)
        ModelManager.requireOldPassword()
        compare(page.error, true)
        picture("old_password_error_" + data.theme)
        mouseClick(findChild(page, "eraseButton"))
        const popup = findChild(page, "erasePopup")
        tryVerify(() => popup.opened, 10000)
        picture("old_password_erase_" + data.theme)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popup.visible, 10000)
        mouseClick(findChild(page, "backButton"))
        tryVerify(() => stack.depth === 1 && !stack.busy, 20000)
    }

    function test_migration_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }

    function test_migration(data) {
        makeWindow()
        SettingsManager.theme = data.theme
        child("mainStackLayout").currentIndex = 1
        picture("migration_choice_" + data.theme)
        viewBench.installMigrator("steps", [50], true)
        mouseClick(child("nextButton"))
        tryVerify(() => Math.abs(child("progressBar").value - 0.5) < 1e-9, 20000)
        picture("migration_importing_" + data.theme)
        viewBench.releaseMigrator()
        tryCompare(child("dbMigrationScreen"), "step", 2, 20000)
        picture("migration_imported_" + data.theme)

        makeWindow()
        child("mainStackLayout").currentIndex = 1
        viewBench.installMigrator("steps", [10], false, "The previous client's database cannot be opened.")
        mouseClick(child("nextButton"))
        tryCompare(child("dbMigrationScreen"), "step", 3, 20000)
        picture("migration_failed_" + data.theme)
    }
}
