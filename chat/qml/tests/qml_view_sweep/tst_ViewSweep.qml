import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// A sweep of the main window over the signed-in profile: on each tab of the left pane and with a
// conversation open, every
// shown and enabled control that takes the focus by Tab is reached by Tab from the window, and
// nothing the sweep shows writes a QML warning; and the window's keyboard shortcuts, one table.
ViewTestCase {
    id: testCase
    name: "ViewSweep"

    property var win: null

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 600
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() > 0, 60000)
    }

    function cleanupTestCase() {
        win.destroy()
    }

    function child(aName) {
        return findChild(win.contentItem, aName)
    }
    function activate() {
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }

    // The shown, enabled items under aItem that take the focus by Tab, by object name.
    function tabStops(aItem, aFound) {
        if (!aItem || !aItem.visible || !aItem.enabled)
            return aFound
        if (aItem.activeFocusOnTab && aItem.objectName !== "" && aItem.width > 0 && aItem.height > 0)
            aFound.push(aItem.objectName)
        for (let i = 0; i < aItem.children.length; ++i)
            tabStops(aItem.children[i], aFound)
        return aFound
    }

    function sweep(aTab) {
        if (aTab === "conversation") {
            mouseClick(child("chatsTabButton"))
            StateManagerKeld.openChat(firstChat())
            tryVerify(() => child("rightViewLoader").item && child("rightViewLoader").item.contact
                      && child("msgTextArea") && child("msgTextArea").visible, 10000)
            aTab = "chats"
        }
        mouseClick(child(aTab + "TabButton"))
        tryVerify(() => child("leftViewLoader").status === Loader.Ready, 10000)
        wait(0) // the pane's first layout
        activate()
        const stops = tabStops(win.contentItem, [])
        verify(stops.length > 0, aTab + ": no control takes the focus by Tab")
        const walked = viewBench.tabWalk(win, stops.length * 3 + 10)
        const missing = stops.filter(name => walked.indexOf(name) < 0)
        compare(missing, [], aTab + ": not reached by Tab (" + walked.join(",") + ")")
        compare(viewBench.takeWarnings(), [], aTab + ": QML warnings")
    }

    // The first chat of the chats list.
    function firstChat() {
        const list = child("chatsList")
        tryVerify(() => list && list.count > 0, 10000)
        return list.itemAtIndex(0).mDbid
    }

    function test_theTabsOfTheLeftPane_data() {
        return [{tag: "chats"}, {tag: "calls"}, {tag: "contacts"}, {tag: "settings"}, {tag: "conversation"}]
    }
    function test_theTabsOfTheLeftPane(data) {
        sweep(data.tag)
    }

    // Each shortcut in turn, from the chats tab: what it shows.
    function test_zz_theKeyboardShortcuts_data() {
        return [
            {tag: "Ctrl+2", file: "CallsListView.qml"},
            {tag: "Ctrl+3", file: "ContactsListView.qml"},
            {tag: "Ctrl+4", file: "SettingsView.qml"},
            {tag: "Ctrl+1", file: "ChatsListView.qml"},
            {tag: "Ctrl+N", file: "ChatsListView.qml", opens: "newChatPicker"},
            {tag: "Close", hides: true},
        ]
    }
    function test_zz_theKeyboardShortcuts(data) {
        if (child("leftViewLoader").file !== "ChatsListView.qml")
            mouseClick(child("chatsTabButton"))
        tryCompare(child("leftViewLoader"), "file", "ChatsListView.qml", 10000)
        activate()
        if (data.hides) {
            viewBench.pressStandardKey(win, StandardKey.Close)
            tryVerify(() => !win.visible, 10000)
            win.show()
            tryVerify(() => win.visible, 10000)
        } else {
            keySequence(data.tag)
            tryCompare(child("leftViewLoader"), "file", data.file, 10000)
            if (data.opens) {
                const popup = findChild(child("leftViewLoader").item, data.opens)
                tryVerify(() => popup.opened, 10000)
                popup.close()
                tryVerify(() => !popup.visible, 10000)
            }
        }
        compare(viewBench.takeWarnings(), [], data.tag + ": QML warnings")
    }
}
