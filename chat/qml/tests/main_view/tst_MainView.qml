import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.application 1.0
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The main view of the main window over the signed-in profile: the tabs and what each shows in
// the two panes, the list width rule and the minimum widths, the compact layout, the chat switch,
// the connection bar, the unread badge, the shortcuts and the Tab chain.
ViewTestCase {
    id: testCase
    name: "MainView"

    property var win: null
    property int showRequests: 0

    Connections {
        target: TLApp
        function onShowMainWindowRequested() {
            testCase.showRequests += 1
        }
    }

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
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function child(aName) {
        return findChild(win.contentItem, aName)
    }
    function activate() {
        // The window manager may lag: ask again while waiting.
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => mainChat() === aDbid && child("rightViewLoader").item.contact
                  && child("rightViewLoader").item.contact.DBID === aDbid, 10000)
    }
    function tab(aName) {
        return child(aName + "TabButton")
    }

    function test_1_theConnectionBarFollowsTheLink() {
        verify(!child("connectionBar").visible)
        StateManagerKeld.connectionStatus(false)
        verify(child("connectionBar").visible)
        compare(child("connectionBar").height, 30)
        compare(child("connectionBar").y, 0)
        compare(child("paneArea").mapToItem(child("mainView"), 0, 0).y, 30)
        compare(child("connectionText").text, "Waiting for network")
        StateManagerKeld.connectionStatus(true)
        verify(!child("connectionBar").visible)
        compare(child("paneArea").mapToItem(child("mainView"), 0, 0).y, 0)
    }

    function test_2_theBadgeShowsTheUnreadTotal() {
        ModelManager.globalUnreadCounterChanged(0)
        compare(win.badgeNumber, 0)
        // The counter is made when it first shows.
        const badge = findChild(tab("chats"), "badge")
        verify(badge === null || !badge.visible)
        ModelManager.globalUnreadCounterChanged(5)
        compare(win.badgeNumber, 5)
        verify(findChild(tab("chats"), "badge").visible)
        compare(tab("chats").mCounterValue, 5)
    }

    function test_3_tabsFillThePanes_data() {
        return [
            { tag: "calls", button: "calls", file: "CallsListView.qml", minimum: 180, chatView: false, widened: true },
            { tag: "contacts", button: "contacts", file: "ContactsListView.qml", minimum: 180, chatView: true, widened: true },
            { tag: "settings", button: "settings", file: "SettingsView.qml", minimum: 180, chatView: false, widened: true },
            { tag: "chats", button: "chats", file: "ChatsListView.qml", minimum: 80, chatView: true, widened: false }
        ]
    }
    function test_3_tabsFillThePanes(data) {
        const mainView = child("mainView")
        const pane = child("leftPane")
        const loader = child("leftViewLoader")
        const right = child("rightViewLoader")
        // Start from the chats tab with the list collapsed and a placeholder component in the right pane.
        mouseClick(tab("chats"))
        mainView.listPreferredWidth = 90
        tryCompare(pane, "width", 90, 10000)
        const shownBefore = right.item
        mouseClick(tab(data.button))
        compare(loader.file, data.file)
        compare(pane.SplitView.minimumWidth, data.minimum)
        compare(right.SplitView.minimumWidth, 400)
        verify(tab(data.button).checked)
        compare(win.selectedTabButton, tab(data.button))
        for (const name of ["chats", "calls", "contacts", "settings"])
            compare(tab(name).checked, name === data.button, name)
        compare(mainView.listPreferredWidth, data.widened ? 300 : 90)
        tryCompare(pane, "width", data.widened ? 300 : 90, 10000)
        // The chat view shown stays the same view.
        compare(right.item, shownBefore)
        // The files that exist so far load; the others leave the pane empty.
        if (mainView.leftViewFiles.indexOf(data.file) >= 0)
            verify(loader.item !== null)
        else
            compare(loader.item, null)
        mainView.listPreferredWidth = 300
        mouseClick(tab("chats"))
    }

    function test_4_theSameTabKeepsItsViewAndAnotherTabMakesANewOne() {
        mouseClick(tab("chats"))
        const list = child("leftViewLoader").item
        mouseClick(tab("chats"))
        compare(child("leftViewLoader").item, list)
        mouseClick(tab("calls"))
        mouseClick(tab("chats"))
        verify(child("leftViewLoader").item !== list)
        verify(child("leftViewLoader").item !== null)
    }

    function test_5_theChatSwitchMakesANewViewAndBringsTheWindowForward() {
        mouseClick(tab("settings"))
        openInMain(102)
        const first = child("rightViewLoader").item
        const requests = showRequests
        openInMain(103)
        const second = child("rightViewLoader").item
        verify(second !== first)
        compare(second.contact.DBID, 103)
        verify(showRequests > requests)
        // The left pane keeps its tab.
        compare(child("leftViewLoader").file, "SettingsView.qml")
        // The same chat again makes a new view too.
        const again = showRequests
        ModelManager.mainWindowChatContactChanged(second.contact)
        verify(child("rightViewLoader").item !== second)
        compare(showRequests, again + 1)
        // The end of call details keeps the chat view that is shown.
        const shown = child("rightViewLoader").item
        StateManagerKeld.callInfoClosed()
        compare(child("rightViewLoader").item, shown)
        // A closed chat: a fresh empty view, the window stays where it is.
        const closedRequests = showRequests
        ModelManager.mainWindowChatContactChanged(null)
        compare(child("rightViewLoader").item.contact, null)
        compare(showRequests, closedRequests)
        mouseClick(tab("chats"))
        openInMain(102)
    }

    function test_6_compactAndBack() {
        mouseClick(tab("settings"))
        win.width = 649
        tryVerify(() => win.isCompact, 10000)
        verify(!child("tabBar").visible)
        compare(child("paneArea").x, 0)
        compare(child("leftViewLoader").file, "ChatsListView.qml")
        verify(tab("chats").checked)
        compare(win.selectedTabButton, tab("chats"))
        verify(!tab("settings").checked)
        win.width = 1000
        tryVerify(() => !win.isCompact, 10000)
        verify(child("tabBar").visible)
        compare(child("tabBar").width, 52)
        // The panes give the tab bar its room again.
        compare(child("paneArea").x, 53)
        verify(tab("chats").checked)
    }

    function test_7_shortcutsChooseTheTabsAndOpenTheNewChatPicker() {
        activate()
        const keys = [[Qt.Key_2, "calls"], [Qt.Key_3, "contacts"], [Qt.Key_4, "settings"], [Qt.Key_1, "chats"]]
        for (const [key, name] of keys) {
            keyClick(key, Qt.ControlModifier)
            tryVerify(() => tab(name).checked, 10000, name)
            compare(win.selectedTabButton, tab(name))
        }
        compare(child("leftViewLoader").file, "ChatsListView.qml")
        keyClick(Qt.Key_N, Qt.ControlModifier)
        const picker = findChild(child("leftViewLoader").item, "newChatPicker")
        tryVerify(() => picker.opened, 10000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible, 10000)
    }

    function test_8_theTabChain() {
        activate()
        tab("chats").forceActiveFocus()
        tryVerify(() => win.activeFocusItem === tab("chats"), 10000)
        const names = viewBench.tabWalk(win, 6)
        compare(names, ["callsTabButton", "contactsTabButton", "settingsTabButton", "newChatButton", "field",
                        "chatsList"])
    }

    // The focus frame of aItem's control: the nearest one among its own items or those of an
    // item around it.
    function focusShown(aItem) {
        for (let item = aItem; item; item = item.parent) {
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === "focusFrame")
                    return item.children[i].visible
            }
        }
        return false
    }

    function test_9_aFocusFrameShowsWhereTheKeyboardBringsTheFocus() {
        activate()
        tab("chats").forceActiveFocus()
        tryVerify(() => win.activeFocusItem === tab("chats"), 10000)
        // A focus the keyboard did not bring shows no frame.
        verify(!focusShown(tab("chats")))
        // The kit's buttons and the search field; the chats list shows its focus by its keys'
        // current row.
        const names = ["callsTabButton", "contactsTabButton", "settingsTabButton", "newChatButton", "field"]
        let previous = null
        for (const name of names) {
            keyClick(Qt.Key_Tab)
            compare(win.activeFocusItem.objectName, name)
            verify(focusShown(win.activeFocusItem), name)
            if (previous)
                verify(!focusShown(previous), "still framed after " + name)
            previous = win.activeFocusItem
        }
        keyClick(Qt.Key_Tab)
        compare(win.activeFocusItem.objectName, "chatsList")
        verify(!focusShown(previous))
        // Back again: the frame follows.
        keyClick(Qt.Key_Backtab)
        compare(win.activeFocusItem.objectName, "field")
        verify(focusShown(win.activeFocusItem))
        keyClick(Qt.Key_Backtab)
        compare(win.activeFocusItem.objectName, "newChatButton")
        verify(focusShown(win.activeFocusItem))
        const searchFrame = findChild(findChild(child("leftViewLoader").item, "searchBar"), "focusFrame")
        verify(!searchFrame || !searchFrame.visible)
    }
}
