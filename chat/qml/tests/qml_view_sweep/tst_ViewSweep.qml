import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// A sweep of the main window over the signed-in profile: on each tab of the left pane, with a
// conversation open, on each settings page and in each pop-up, every shown and enabled control
// that takes the focus by Tab is reached by Tab, every icon-only button has an accessible name,
// and nothing the sweep shows writes a QML warning; and the window's keyboard shortcuts, one
// table.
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

    // The shown, enabled items under aItem that take the focus by Tab and have an object name.
    function tabStops(aItem, aFound) {
        if (!aItem || !aItem.visible || !aItem.enabled)
            return aFound
        if (aItem.activeFocusOnTab && aItem.objectName !== "" && aItem.width > 0 && aItem.height > 0)
            aFound.push(aItem)
        for (let i = 0; i < aItem.children.length; ++i)
            tabStops(aItem.children[i], aFound)
        return aFound
    }
    // Whether aItem is aStop or lies inside it (a container such as a swipe view hands the focus
    // it takes by Tab on to its current page).
    function within(aItem, aStop) {
        for (let item = aItem; item; item = item.parent) {
            if (item === aStop)
                return true
        }
        return false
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
        checkScreen(aTab, win.contentItem)
    }

    // What every screen, page and pop-up must show: each of its Tab stops reached by Tab, every
    // icon-only button named for assistive technology, and no QML warning.
    function checkScreen(aWhat, aRoot) {
        const stops = tabStops(aRoot, [])
        verify(stops.length > 0, aWhat + ": no control takes the focus by Tab")
        const walked = viewBench.tabWalkItems(win, stops.length * 3 + 10)
        const missing = stops.filter(stop => !walked.some(item => within(item, stop))).map(stop => stop.objectName)
        compare(missing, [], aWhat + ": not reached by Tab ("
                + walked.map(item => item ? item.objectName : "").join(",") + ")")
        compare(viewBench.unnamedButtons(aRoot), [], aWhat + ": icon-only buttons without a name")
        compare(viewBench.takeWarnings(), [], aWhat + ": QML warnings")
    }

    function openConversation() {
        if (child("leftViewLoader").file !== "ChatsListView.qml")
            mouseClick(child("chatsTabButton"))
        tryCompare(child("leftViewLoader"), "file", "ChatsListView.qml", 10000)
        StateManagerKeld.openChat(firstChat())
        tryVerify(() => child("rightViewLoader").item && child("rightViewLoader").item.contact
                  && child("msgTextArea") && child("msgTextArea").visible, 10000)
    }

    function openSettingsPage(aCategory, aPage) {
        if (child("leftViewLoader").file !== "SettingsView.qml")
            mouseClick(child("settingsTabButton"))
        tryCompare(child("leftViewLoader"), "file", "SettingsView.qml", 10000)
        const category = findChild(child("leftViewLoader").item, aCategory + "Category")
        verify(category, aCategory + ": no such category")
        mouseClick(category)
        tryVerify(() => child("rightViewLoader").item && child("rightViewLoader").item.objectName === aPage,
                  10000)
        wait(0) // the page's first layout
        return child("rightViewLoader").item
    }

    // Each settings page on its own, as its category in the settings tab shows it.
    function test_theSettingsPages_data() {
        return [
            {tag: "calls", page: "callsSettingsView"},
            {tag: "appearance", page: "appearanceSettingsView"},
            {tag: "notifications", page: "notificationsSettingsView"},
            {tag: "devices", page: "sessionsScreen"},
            {tag: "about", page: "aboutSettingsView"},
            {tag: "advanced", page: "advancedSettingsView"},
        ]
    }
    function test_theSettingsPages(data) {
        openSettingsPage(data.tag, data.page)
        activate()
        checkScreen(data.tag, win.contentItem)
    }

    // Each pop-up, opened where the user opens it; its Tab stops are its own (a pop-up fences the
    // Tab chain in).
    function test_thePopups_data() {
        return [
            {tag: "newChatPicker", where: "chats"},
            {tag: "confirmDialog", where: "chats"},
            {tag: "enterConference", where: "calls"},
            {tag: "addPopup", where: "contacts"},
            {tag: "statusMenu", where: "settings"},
            {tag: "scalingPopup", where: "appearance"},
            {tag: "resetDialog", where: "advanced"},
            {tag: "sessionsConfirmDialog", name: "confirmDialog", where: "devices"},
            {tag: "emojiPicker", where: "conversation"},
            {tag: "filePicker", where: "conversation"},
            {tag: "calendarPicker", where: "conversation"},
            {tag: "forwardPicker", where: "conversation"},
            {tag: "callConfirmDialog", where: "conversation"},
        ]
    }
    function test_thePopups(data) {
        let scope = null
        if (data.where === "conversation") {
            openConversation()
            scope = child("rightViewLoader").item
        } else if (data.where === "appearance") {
            scope = openSettingsPage("appearance", "appearanceSettingsView")
        } else if (data.where === "advanced") {
            scope = openSettingsPage("advanced", "advancedSettingsView")
        } else if (data.where === "devices") {
            scope = openSettingsPage("devices", "sessionsScreen")
        } else {
            mouseClick(child(data.where + "TabButton"))
            tryVerify(() => child("leftViewLoader").status === Loader.Ready
                      && child("leftViewLoader").file.toLowerCase().startsWith(data.where), 10000)
            scope = child("leftViewLoader").item
        }
        const popup = findChild(scope, data.name || data.tag)
        verify(popup, data.tag + ": not found")
        activate()
        popup.open()
        tryVerify(() => popup.opened, 10000)
        wait(0) // the pop-up's first layout
        try {
            checkScreen(data.tag, popup.contentItem.parent)
        } finally {
            popup.close()
            tryVerify(() => !popup.visible, 10000)
        }
        compare(viewBench.takeWarnings(), [], data.tag + ": QML warnings on closing")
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
