import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// A sweep of the main window over the signed-in profile: on each tab of the left pane, with a
// conversation open, on each settings page, on the contact information pane and in each pop-up,
// every shown and enabled control that takes the focus by Tab is reached by Tab, every icon-only
// button has an accessible name, each pop-up takes the keyboard focus when it opens, and nothing
// the sweep shows writes a QML warning; and the window's keyboard shortcuts, one table. The
// writing aids are on, as the plug-in's engine has them.
ViewTestCase {
    id: testCase
    name: "ViewSweep"

    property var win: null

    function initTestCase() {
        viewBench.watchWarnings()
        settingsBench.setAiFunctionalities(true)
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
        destroyWindow(win)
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
            {tag: "ai", page: "aiSettingsView"},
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
            {tag: "newChatPicker", where: "chats", opens: "new chat button"},
            {tag: "chatContextMenu", where: "chats", opens: "right click on a chat"},
            {tag: "confirmDialog", where: "chats", opens: "the chat menu's confirmation"},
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
            {tag: "aiPicker", where: "conversation"},
            {tag: "dropPicker", where: "conversation", opens: "dropped files"},
            {tag: "messageMenu", name: "menu", where: "conversation", opens: "right click on a row"},
        ]
    }
    function test_thePopups(data) {
        let scope = null
        if (data.where === "conversation") {
            openConversation()
            scope = child("rightViewLoader").item
            // The view makes its pickers at their first opening: made here as its openers do.
            scope.picker(data.tag)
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
        activate()
        // The chats list makes its pop-ups when first used.
        if (data.opens === "new chat button") {
            mouseClick(findChild(scope, "newChatButton"))
            tryVerify(() => scope.newChatPicker, 10000)
        } else if (data.opens === "right click on a chat" || data.opens === "the chat menu's confirmation") {
            const row = child("chatsList").itemAtIndex(0)
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
            tryVerify(() => scope.contextMenu && scope.contextMenu.opened, 10000)
            if (data.opens === "the chat menu's confirmation") {
                scope.contextMenu.close()
                tryVerify(() => !scope.contextMenu.visible, 10000)
                scope.askConfirmation(0)
            }
        }
        const popup = findChild(scope, data.name || data.tag)
        verify(popup, data.tag + ": not found")
        if (data.opens === "dropped files")
            popup.openWithFiles([{path: "/nowhere/a.txt", name: "a.txt", size: 10},
                                 {path: "/nowhere/b.png", name: "b.png", size: 2048}], 2058, scope.chatDBID)
        else if (data.opens === "right click on a row")
            rightClickARow(findChild(scope, "chatList"), popup)
        else if (!data.opens)
            popup.open()
        tryVerify(() => popup.opened, 10000)
        wait(0) // the pop-up's first layout
        try {
            tryVerify(() => within(win.activeFocusItem, popup.contentItem.parent), 5000,
                      data.tag + ": no keyboard focus when open ("
                      + (win.activeFocusItem ? win.activeFocusItem.objectName : "none") + ")")
            checkScreen(data.tag, popup.contentItem.parent)
        } finally {
            popup.close()
            tryVerify(() => !popup.visible, 10000)
        }
        compare(viewBench.takeWarnings(), [], data.tag + ": QML warnings on closing")
    }

    // A right click beside the bubble of the newest row of aChatList that has a menu, as the
    // user opens aMenu.
    function rightClickARow(aChatList, aMenu) {
        const list = findChild(aChatList, "list")
        tryVerify(() => list.count > 0, 10000, "no rows in the conversation")
        for (let row = list.count - 1; row >= 0 && !aMenu.visible; --row) {
            list.positionViewAtIndex(row, ListView.Contain)
            list.forceLayout()
            const item = list.itemAtIndex(row)
            if (!item || item.height < 10)
                continue
            // Received bubbles sit left, sent ones right.
            const x = item.objectName.endsWith("Personal") ? 5 : item.width - 5
            mouseClick(item, x, item.height - 3, Qt.RightButton)
        }
        verify(aMenu.visible, "no row of the conversation opens the menu")
    }

    // The contact information pane of a person and of a group the user administers, and its
    // pop-ups: shown as the user shows it, by a click on the conversation header's name. The
    // group and its members come from the views' test server; it is swept last, after the tabs
    // and their pop-ups over the profile's own chats.
    readonly property int sweptGroup: 4601
    property bool groupMade: false
    function makeGroup() {
        if (groupMade)
            return
        let updates = 0
        const counter = () => ++updates
        ModelManager.groupChatMembersChanged.connect(counter)
        try {
            groupBench.mergeGroups([{dbid: sweptGroup, name: "Sweep team"}])
            tryVerify(() => ModelManager.getContact(sweptGroup) !== null, 10000)
            verify(groupBench.serverSetsMembers(sweptGroup, [{dbid: 101, admin: true}, {dbid: 102, admin: false}]))
            tryVerify(() => updates > 0, 20000, "no update of the group")
        } finally {
            ModelManager.groupChatMembersChanged.disconnect(counter)
        }
        groupMade = true
    }
    function showContactInformation(aDbid) {
        mouseClick(child("chatsTabButton"))
        tryCompare(child("leftViewLoader"), "file", "ChatsListView.qml", 10000)
        const contact = ModelManager.mainWindowChatContact
        if (!contact || contact.DBID !== aDbid)
            StateManagerKeld.openChat(aDbid)
        tryVerify(() => {
            const view = child("rightViewLoader").item
            return view && view.objectName === "chatView" && view.contact && view.contact.DBID === aDbid
        }, 20000)
        const header = findChild(child("rightViewLoader").item, "contactName")
        tryVerify(() => header.visible && header.width > 0, 10000)
        mouseClick(header, 5, header.height / 2)
        tryVerify(() => child("rightViewLoader").item && child("rightViewLoader").item.objectName === "contactInfo",
                  10000)
        const pane = child("rightViewLoader").item
        compare(pane.contact.DBID, aDbid)
        tryCompare(findChild(pane, "content"), "opacity", 1, 10000)
        tryCompare(findChild(pane, "content"), "y", 0, 10000)
        activate()
        return pane
    }
    function test_zy_theContactInformation_data() {
        return [
            {tag: "person"},
            {tag: "group", group: true},
            {tag: "callConfirmDialog"},
            {tag: "groupRenamingConfirmDialog", group: true},
            {tag: "addGroupMembersPicker", group: true},
        ]
    }
    function test_zy_theContactInformation(data) {
        let dbid = 102
        if (data.group) {
            makeGroup()
            dbid = sweptGroup
        }
        const pane = showContactInformation(dbid)
        if (data.tag === "person" || data.tag === "group") {
            checkScreen(data.tag, win.contentItem)
            return
        }
        const popup = findChild(pane, data.tag)
        verify(popup, data.tag + ": not found")
        popup.open()
        tryVerify(() => popup.opened, 10000)
        wait(0) // the pop-up's first layout
        try {
            tryVerify(() => within(win.activeFocusItem, popup.contentItem.parent), 5000,
                      data.tag + ": no keyboard focus when open")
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
