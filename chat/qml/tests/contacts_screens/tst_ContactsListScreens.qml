import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import "../support"

// The contacts pane's pictures on an X server, in both themes: a search waiting for the server
// (its spinner stopped at its start), the global results, the add pop-up over them, and a
// preferred row's menu. The server holds its answer back while the wait is drawn.
ViewTestCase {
    id: screens
    name: "ContactsListScreens"

    property var win: null

    function child(aName) {
        const item = findChild(win.contentItem, aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function contactsView() {
        return child("leftViewLoader").item
    }
    function part(aName) {
        return findChild(contactsView(), aName)
    }
    function field() {
        return findChild(part("searchBar"), "field")
    }
    function answered() {
        return answerSpy.count === directoryBench.searches().length && directoryBench.heldSearchAnswers() === 0
    }
    function picture(aReference) {
        tryCompare(part("contentArea"), "opacity", 1, 10000)
        tryCompare(part("contentColumn"), "y", 0, 10000)
        // No pointer over a row, no caret.
        mouseMove(child("tabBar"), 1, 1)
        child("tabBar").forceActiveFocus()
        waitForRendering(win.contentItem, 5000)
        compare(viewBench.compareWithReference(win, aReference), "")
    }

    SignalSpy {
        id: answerSpy
        target: ModelManager
        signalName: "serverSearchContactsChanged"
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 20000)
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contacts.rowCount() === 6, 60000)
        win.width = 960
        win.height = 640
        tryVerify(() => win.width === 960 && win.height === 640, 20000)
        mouseClick(child("contactsTabButton"))
        tryVerify(() => contactsView() && part("preferredList") !== null, 10000)
    }

    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        destroyWindow(win)
    }

    function test_pane_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const state of ["searching", "results", "add", "menu"])
                rows.push({ tag: state + " " + theme, theme: theme, state: state,
                            reference: "contacts_list_" + state + "_" + theme })
        return rows
    }
    function test_pane(data) {
        SettingsManager.theme = data.theme
        field().text = ""
        tryVerify(answered, 20000)
        const from = directoryBench.searches().length
        if (data.state === "searching") {
            directoryBench.holdSearchAnswers(true)
            field().text = "er"
            tryVerify(() => directoryBench.searches().length > from, 20000)
            const spinner = part("spinner")
            tryVerify(() => !findChild(spinner, "startTimer").running, 10000)
            spinner.running = false
            for (let i = 0; i < 4; ++i) {
                const dot = findChild(spinner, "dot" + i)
                dot._currentAngle = dot._getStartAngle()
            }
            picture(data.reference)
            directoryBench.releaseSearchAnswers()
            tryVerify(answered, 20000)
            return
        }
        if (data.state === "menu") {
            const list = part("preferredList")
            const row = list.itemAtIndex(1)
            row.click(Qt.RightButton, 120, 30)
            const menu = findChild(row, "contactMenu")
            tryVerify(() => menu.opened, 10000)
            picture(data.reference)
            menu.dismiss()
            tryVerify(() => !menu.visible, 10000)
            return
        }
        field().text = "er"
        tryVerify(() => directoryBench.searches().length > from && answered() && !contactsView().waitingForServer,
                  20000)
        tryVerify(() => part("globalList").count === 2, 10000)
        const popup = part("addPopup")
        if (data.state === "add") {
            part("globalList").itemAtIndex(0).click(Qt.LeftButton, 0, 0)
            tryVerify(() => popup.opened, 10000)
        }
        picture(data.reference)
        popup.close()
        tryVerify(() => !popup.visible, 10000)
    }
}
