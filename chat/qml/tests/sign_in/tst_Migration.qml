import QtQuick
import QtTest
import velkora.stateManagerKeld 1.0
import "../support"

// The migration screen inside the main window, with the previous client's files in place and the
// importer stand-in the state manager makes: the steps and the progress, the end, the importer's
// failure, a build without importer, and the choice of a new database. Each case makes its own
// window: the screen is never reset.
ViewTestCase {
    id: testCase
    name: "Migration"

    property var win: null

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, "no item " + name)
        return item
    }
    function screen() {
        return child("dbMigrationScreen")
    }
    function next() {
        mouseClick(child("nextButton"))
    }

    function init() {
        viewBench.watchWarnings()
        viewBench.placePreviousClient()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        verify(StateManagerKeld.shouldAskUserForMigration())
        StateManagerKeld.isAuthenticated(false)
        compare(child("mainStackLayout").currentIndex, 1)
        compare(screen().step, 0)
        compare(child("stepLine").text, "How would you like to proceed?")
        verify(child("description").visible)
        verify(child("importChoice").checked)
    }

    function cleanup() {
        viewBench.releaseMigrator()
        destroyWindow(win)
        win = null
        wait(0)
        checkWarnings()
    }

    function test_anImportShowsItsStepsProgressAndEnd() {
        const runs = viewBench.migratorRuns()
        viewBench.installMigrator("steps", [25, 50], true)
        next()
        compare(child("nextButton").visible, false)
        compare(screen().step, 1)
        compare(child("stepLine").text, "Importing data from the old database. Please wait...")
        verify(child("progressBar").visible)
        compare(child("description").visible, false)
        tryVerify(() => Math.abs(child("progressBar").value - 0.5) < 1e-9, 30000)
        compare(viewBench.migratorRuns(), runs + 1)
        viewBench.releaseMigrator()
        tryCompare(screen(), "step", 2, 30000)
        compare(child("progressBar").value, 1)
        compare(child("progressBar").visible, false)
        compare(child("stepLine").text,
                "Your data has been imported successfully. You can start using the app!")
        verify(child("nextButton").visible)
        next()
        compare(child("mainStackLayout").currentIndex, 2)
    }

    function test_aFailedImportSaysSoAndLeadsToTheSignIn_data() {
        return [
            { tag: "the importer fails", kind: "steps", reason: "The previous client's database cannot be opened." },
            { tag: "no importer", kind: "none", reason: "This version cannot import the previous client's data." },
        ]
    }

    function test_aFailedImportSaysSoAndLeadsToTheSignIn(data) {
        viewBench.installMigrator(data.kind, [10], false, data.kind === "steps" ? data.reason : "")
        next()
        tryCompare(screen(), "step", 3, 30000)
        compare(child("stepLine").text, "The import did not succeed: " + data.reason
                + " You can sign in and start with a brand-new database.")
        compare(child("progressBar").visible, false)
        verify(child("nextButton").visible)
        next()
        compare(child("mainStackLayout").currentIndex, 2)
    }

    function test_aNewDatabaseGoesToTheSignInAtOnce() {
        const runs = viewBench.migratorRuns()
        viewBench.installMigrator("steps", [10], false)
        mouseClick(child("newDatabaseChoice"))
        verify(child("newDatabaseChoice").checked)
        verify(!child("importChoice").checked)
        next()
        compare(child("mainStackLayout").currentIndex, 2)
        compare(child("nextButton").visible, false)
        compare(viewBench.migratorRuns(), runs)
    }
}
