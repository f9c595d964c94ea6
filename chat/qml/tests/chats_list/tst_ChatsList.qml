import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../support"

// The chats list in the main window over the signed-in profile, against the views' KELD test
// server: the synchronisation strip, search and order over the real chat model, clicks and their
// debounce, the context menu with the real mute, clear and delete, files dropped on a row, the
// list's keys, and the rows' previews and marks.
ViewTestCase {
    id: testCase
    name: "ChatsList"

    property var win: null
    property var syncReports: []

    Connections {
        target: StateManagerKeld
        function onSyncStatus(aIsFinished) {
            testCase.syncReports.push(aIsFinished)
        }
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 600
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function chatsView() {
        return findChild(win.contentItem, "leftViewLoader").item
    }
    function list() {
        return findChild(chatsView(), "chatsList")
    }
    function rowAt(aIndex) {
        const view = list()
        view.positionViewAtIndex(aIndex, ListView.Contain)
        view.forceLayout()
        return view.itemAtIndex(aIndex)
    }
    function row(aDbid) {
        const view = list()
        for (let i = 0; i < view.count; ++i) {
            const item = rowAt(i)
            if (item && item.mDbid === aDbid)
                return item
        }
        return null
    }
    function shownRow(aDbid) {
        let found = null
        tryVerify(() => (found = row(aDbid)) !== null, 10000, "no row " + aDbid + " in " + JSON.stringify(names()))
        return found
    }
    function names() {
        const shown = []
        for (let i = 0; i < list().count; ++i)
            shown.push(rowAt(i).mName)
        return shown
    }
    function search(aText) {
        findChild(findChild(chatsView(), "searchBar"), "field").text = aText
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function chatView() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => mainChat() === aDbid && chatView().contact && chatView().contact.DBID === aDbid, 10000)
    }
    function activate() {
        // The window manager may lag: ask again while waiting.
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    // Made on its first opening.
    function menu() {
        return findChild(chatsView(), "chatContextMenu")
    }
    function dialog() {
        return findChild(chatsView(), "confirmDialog")
    }
    function entry(aName) {
        const shown = menu()
        for (let i = 0; i < shown.count; ++i) {
            const item = shown.itemAt(i)
            if (item && item.objectName === aName)
                return item
        }
        return null
    }

    function test_1_theSynchronisationRanAtStartAndLeftTheStripHidden() {
        tryVerify(() => syncReports.indexOf(false) > syncReports.indexOf(true) && syncReports.indexOf(true) >= 0,
                  30000, JSON.stringify(syncReports))
        compare(chatsView().syncing, false)
        compare(findChild(chatsView(), "syncStrip").visible, false)
        StateManagerKeld.syncStatus(true)
        verify(findChild(chatsView(), "syncStrip").visible)
        StateManagerKeld.syncStatus(false)
        verify(!findChild(chatsView(), "syncStrip").visible)
    }

    function test_2_searchFiltersTheChatModel_data() {
        return [
            { tag: "empty", text: "", expected: 6 },
            { tag: "one word", text: "bob", expected: ["Bob Baker"] },
            { tag: "two words, extra blanks, any order and case", text: "  baker    BOB ", expected: ["Bob Baker"] },
            { tag: "inside a name", text: "oo", expected: ["Carol Cooper"] },
            { tag: "right-to-left", text: "כהן", expected: ["שרה כהן"] },
            { tag: "nothing", text: "nobody at all", expected: [] }
        ]
    }
    function test_2_searchFiltersTheChatModel(data) {
        search(data.text)
        if (typeof data.expected === "number")
            tryCompare(list(), "count", data.expected, 10000)
        else
            tryVerify(() => JSON.stringify(names()) === JSON.stringify(data.expected), 10000, JSON.stringify(names()))
        // No placeholder text and no sections, whatever is listed.
        compare(list().section.property, "")
        compare(list().headerItem, null)
        search("")
        tryCompare(list(), "count", 6, 10000)
    }

    // Groups without messages beside the people: one named as a person is.
    readonly property var groups: [{ dbid: 9101, name: "Zulu Team" }, { dbid: 9102, name: "Bob Baker" },
                                   { dbid: 9103, name: "Alpha Team" }]

    function test_2a_groupsWithoutMessagesInTheOrder_data() {
        return [
            // Chats with messages first, newest first; then the groups without one, by name.
            { tag: "empty", text: "", tail: [["Alpha Team", true], ["Bob Baker", true], ["Zulu Team", true]], count: 9 },
            // The person and the group of the same name: the one with a message first.
            { tag: "a person and a group of one name", text: "bob baker", tail: [["Bob Baker", false], ["Bob Baker", true]],
              count: 2 },
            { tag: "groups only, by name, any case", text: "TEAM", tail: [["Alpha Team", true], ["Zulu Team", true]],
              count: 2 }
        ]
    }
    function test_2a_groupsWithoutMessagesInTheOrder(data) {
        groupBench.mergeGroups(groups)
        tryVerify(() => groups.every(group => ModelManager.getContact(group.dbid) !== null), 10000)
        search(data.text)
        const shown = () => {
            const rows = []
            for (let i = 0; i < list().count; ++i)
                rows.push([rowAt(i).mName, rowAt(i).mGroupChat])
            return rows
        }
        tryVerify(() => list().count === data.count
                  && JSON.stringify(shown().slice(-data.tail.length)) === JSON.stringify(data.tail), 10000,
                  JSON.stringify(shown()))
        // A group without messages shows no preview line and no time.
        if (data.text === "") {
            const group = shownRow(9103)
            verify(!findChild(group, "previewLine").visible)
            compare(group.mDate, "")
        }
        search("")
    }

    // Ties and a person without messages, over the groups of the case above: at one moment a
    // person comes before a group, and people of one moment by name; a person's chat without
    // messages is found by its name.
    function test_2b_tiesAndAPersonWithoutMessages_data() {
        return [
            { tag: "a person and a group at one moment", send: [[104, 101, false], [102, 9103, true]],
              rows: [["Dave Dalton", false], ["Alpha Team", true]] },
            { tag: "two people and a group at one moment, the people by name",
              send: [[104, 101, false], [102, 9103, true], [103, 101, false]],
              rows: [["Carol Cooper", false], ["Dave Dalton", false], ["Alpha Team", true]] },
            { tag: "a person without messages", emptied: 108, text: " EVANS   erin ", rows: [["Erin Evans", false]] }
        ]
    }
    function test_2b_tiesAndAPersonWithoutMessages(data) {
        groupBench.mergeGroups(groups)
        tryVerify(() => groups.every(group => ModelManager.getContact(group.dbid) !== null), 10000)
        search("")
        const shown = () => {
            const rows = []
            for (let i = 0; i < list().count; ++i)
                rows.push([rowAt(i).mName, rowAt(i).mGroupChat])
            return rows
        }
        if (data.send) {
            // Later than every chat of the fixture, one stamp for all, as the server gives it.
            const stamp = new Date(Date.now() - 1000).toISOString().replace("T", " ").replace("Z", "")
            let sn = 7300 + data.send.length * 10
            for (const [from, to, group] of data.send)
                verify(notificationBench.serverSendsChatOf(++sn, from, to, "", { text: "At one moment " + sn,
                                                                                 group: group, time: stamp }))
            tryVerify(() => JSON.stringify(shown().slice(0, data.rows.length)) === JSON.stringify(data.rows), 20000,
                      JSON.stringify(shown()))
            return
        }
        // A message from someone outside the contact list makes a person's chat, then emptied of
        // its messages: a search by name lists it, without a preview.
        verify(notificationBench.serverSendsChat(7390, data.emptied, 101, "Erin Evans", "Hello from outside"))
        tryVerify(() => row(data.emptied) !== null && row(data.emptied).mLastChat !== "", 20000, JSON.stringify(shown()))
        ModelManager.clearChat(data.emptied)
        tryVerify(() => row(data.emptied) && row(data.emptied).mLastChat === "", 10000)
        search(data.text)
        tryVerify(() => JSON.stringify(shown()) === JSON.stringify(data.rows), 10000, JSON.stringify(shown()))
        compare(rowAt(0).mLastChat, "")
        search("")
        ModelManager.deleteChat(data.emptied)
        tryVerify(() => row(data.emptied) === null, 10000)
    }

    function test_3_aPushedMessageMovesItsChatUpAndRaisesTheBadge() {
        search("")
        const before = win.badgeNumber
        verify(notificationBench.serverSendsChat(7001, 103, 101, "Carol", "Moved up"))
        tryVerify(() => rowAt(0) && rowAt(0).mDbid === 103 && rowAt(0).mLastChat === "Moved up", 20000,
                  JSON.stringify(names()) + " " + (rowAt(0) ? rowAt(0).mLastChat : ""))
        tryVerify(() => win.badgeNumber > before, 10000)
        const tab = findChild(win.contentItem, "chatsTabButton")
        compare(tab.mCounterValue, win.badgeNumber)
        // A message of today shows hours and minutes.
        verify(/^\d\d:\d\d$/.test(rowAt(0).mDate), rowAt(0).mDate)
        compare(findChild(rowAt(0), "time").color, ThemeManager.accent)
    }

    function test_4_aSingleClickOpensAfterTheDebounce() {
        openInMain(102)
        const carol = shownRow(103)
        const opens = viewBench.logCount("ModelManager::openChat - 103")
        mouseClick(carol)
        verify(carol.debouncing)
        compare(viewBench.logCount("ModelManager::openChat - 103"), opens)
        tryVerify(() => mainChat() === 103, 10000)
        tryVerify(() => shownRow(103).mSelected, 10000)
        verify(!shownRow(102).mSelected)
        compare(viewBench.logCount("ModelManager::openChatInWindow - 103"), 0)
    }

    function test_5_aFastDoubleClickOpensOnlyTheSeparateWindow() {
        openInMain(102)
        const dave = shownRow(104)
        const opens = viewBench.logCount("ModelManager::openChat - 104")
        mouseDoubleClickSequence(dave)
        tryVerify(() => viewBench.logCount("ModelManager::openChatInWindow - 104") === 1, 10000)
        tryVerify(() => !shownRow(104).debouncing, 10000)
        compare(viewBench.logCount("ModelManager::openChat - 104"), opens)
    }

    function test_6_aSlowDoubleClickOpensTheMainWindowOnly() {
        openInMain(102)
        const sara = shownRow(105)
        mouseClick(sara)
        tryVerify(() => mainChat() === 105, 10000)
        // The second click comes after the debounce: the row reports a double click that adds nothing.
        shownRow(105).doubleClicked()
        compare(viewBench.logCount("ModelManager::openChatInWindow - 105"), 0)
    }

    function test_7_nothingOpensWhileSyncing() {
        openInMain(102)
        const opens = viewBench.logCount("ModelManager::openChat - 106")
        const omar = shownRow(106)
        // A click just before the synchronisation starts: its timer fires during it.
        mouseClick(omar)
        StateManagerKeld.syncStatus(true)
        tryVerify(() => !shownRow(106).debouncing, 10000)
        mouseClick(shownRow(106))
        verify(!shownRow(106).debouncing)
        mouseDoubleClickSequence(shownRow(106))
        mouseClick(shownRow(106), 10, 10, Qt.RightButton)
        verify(!menu() || !menu().visible)
        compare(chatsView().indexChatSelected, -1)
        StateManagerKeld.syncStatus(false)
        compare(viewBench.logCount("ModelManager::openChat - 106"), opens)
        compare(viewBench.logCount("ModelManager::openChatInWindow - 106"), 0)
        compare(mainChat(), 102)
    }

    function test_8_menusByKindOfChat() {
        openInMain(102)
        const bob = shownRow(102)
        mouseClick(bob, 20, 20, Qt.RightButton)
        tryVerify(() => menu().opened, 10000)
        compare(chatsView().indexChatSelected, 102)
        verify(shownRow(102).mSelected)
        verify(entry("openInWindowEntry").visible)
        verify(entry("clearEntry").visible)
        verify(entry("deleteEntry").visible)
        const mute = findChild(chatsView(), "muteMenu")
        compare(mute.title, "Mute")
        // Escape closes it and clears the temporary selection; the shown chat stays selected.
        keyClick(Qt.Key_Escape)
        tryVerify(() => !menu().visible, 10000)
        compare(chatsView().indexChatSelected, -1)
        verify(shownRow(102).mSelected)

        // Another chat's menu, closed by a press outside it.
        mouseClick(shownRow(103), 20, 20, Qt.RightButton)
        tryVerify(() => menu().opened, 10000)
        verify(shownRow(103).mSelected)
        mouseClick(findChild(win.contentItem, "rightViewLoader"), 10, 10)
        tryVerify(() => !menu().visible, 10000)
        tryVerify(() => !row(103).mSelected, 10000)
    }

    function test_9_muteForEightHoursIsStoredAndReadBack() {
        const sara = shownRow(105)
        mouseClick(sara, 20, 20, Qt.RightButton)
        tryVerify(() => menu().opened, 10000)
        compare(findChild(chatsView(), "muteMenu").title, "Mute")
        findChild(chatsView(), "muteFirstEntry").clicked()
        menu().dismiss()
        tryVerify(() => shownRow(105).mMuted, 10000)
        verify(findChild(shownRow(105), "mutedMark").visible)
        compare(ModelManager.getDeltaTimeOnMutedContact(105), "Muted until 8 hours")
        // The end, 8 hours from now in UTC, is in the database.
        const stored = viewBench.storedMuteEnd(105)
        const end = Date.parse(stored.replace(" ", "T") + "Z")
        const hoursAhead = (end - Date.now()) / 3600000
        verify(hoursAhead > 7.9 && hoursAhead <= 8, stored)

        // The muted chat's menu: the remaining time, disabled, and Unmute; no Always.
        mouseClick(shownRow(105), 20, 20, Qt.RightButton)
        tryVerify(() => menu().opened, 10000)
        compare(findChild(chatsView(), "muteMenu").title, "Muted")
        const first = findChild(chatsView(), "muteFirstEntry")
        compare(first.text, "Muted until 8 hours")
        verify(!first.enabled)
        compare(findChild(chatsView(), "muteSecondEntry").text, "Unmute")
        verify(!findChild(chatsView(), "muteAlwaysEntry").visible)
        findChild(chatsView(), "muteSecondEntry").clicked()
        menu().dismiss()
        tryVerify(() => !shownRow(105).mMuted, 10000)
        compare(ModelManager.getDeltaTimeOnMutedContact(105), "")
        compare(viewBench.storedMuteEnd(105), "")
    }

    function test_9a_muteAlwaysAndForAWeek_data() {
        return [
            { tag: "always", entry: "muteAlwaysEntry", text: "Always muted", stored: "1970-01-01 00:00:00" },
            { tag: "a week", entry: "muteSecondEntry", text: "Muted until 7 days", stored: "20" }
        ]
    }
    function test_9a_muteAlwaysAndForAWeek(data) {
        mouseClick(shownRow(106), 20, 20, Qt.RightButton)
        tryVerify(() => menu().opened, 10000)
        findChild(chatsView(), data.entry).clicked()
        menu().dismiss()
        tryVerify(() => shownRow(106).mMuted, 10000)
        compare(ModelManager.getDeltaTimeOnMutedContact(106), data.text)
        verify(viewBench.storedMuteEnd(106).startsWith(data.stored), viewBench.storedMuteEnd(106))
        ModelManager.muteContact(106, 0)
        tryVerify(() => !shownRow(106).mMuted, 10000)
    }

    function test_b_clearAndDeleteAfterConfirmation() {
        // Mallory's name is markup: escaped in the dialog's text.
        mouseClick(shownRow(107), 20, 20, Qt.RightButton)
        tryVerify(() => menu().opened, 10000)
        entry("clearEntry").clicked()
        menu().dismiss()
        tryVerify(() => dialog().opened, 10000)
        compare(dialog().type, 0)
        compare(dialog().text, "Do you want to delete the messages with <b>&lt;b&gt;Mallory&lt;/b&gt; &amp;amp;&lt;img&gt;</b>?")
        dialog().rejected()
        tryVerify(() => !dialog().visible, 10000)
        verify(shownRow(107).mLastChat !== "")

        dialog().displayName = ""
        mouseClick(shownRow(107), 20, 20, Qt.RightButton)
        tryVerify(() => menu().opened, 10000)
        entry("clearEntry").clicked()
        menu().dismiss()
        tryVerify(() => dialog().opened, 10000)
        dialog().accepted()
        tryVerify(() => !dialog().visible, 10000)
        tryVerify(() => row(107) && row(107).mLastChat === "", 10000)

        // A chat without messages offers no clearing, but deleting.
        mouseClick(shownRow(107), 20, 20, Qt.RightButton)
        tryVerify(() => menu().opened, 10000)
        verify(!entry("clearEntry").visible)
        compare(entry("clearEntry").height, 0)
        verify(entry("deleteEntry").visible)
        entry("deleteEntry").clicked()
        menu().dismiss()
        tryVerify(() => dialog().opened, 10000)
        compare(dialog().type, 1)
        compare(dialog().text, "Do you want to remove <b>&lt;b&gt;Mallory&lt;/b&gt; &amp;amp;&lt;img&gt;</b> from your contact list?")
        dialog().accepted()
        tryVerify(() => !dialog().visible, 10000)
        tryVerify(() => row(107) === null, 10000)
    }

    function test_c_aDropOfTwoFilesAndAFolderOpensTheChatWithTheFiles() {
        openInMain(102)
        const first = viewBench.makeFile("notes.txt", 120)
        const second = viewBench.makeFile("photo.png", 3000)
        const folder = first.substring(0, first.lastIndexOf("/"))
        verify(viewBench.dropFiles(shownRow(103), [first, folder, second]))
        tryVerify(() => mainChat() === 103, 10000)
        tryVerify(() => chatView().droppedFiles.length === 2, 10000)
        compare(chatView().droppedFiles[0].path, first)
        compare(chatView().droppedFiles[1].path, second)
        compare(chatView().droppedTotalSize, 3120)
        // The review the files opened would hold the window's input.
        tryVerify(() => chatView().dropPicker && chatView().dropPicker.opened, 10000)
        chatView().dropPicker.close()
        compare(shownRow(103).dragFileCount, 0)

        // Only a folder: no highlight, nothing taken.
        const opens = viewBench.logCount("ModelManager::openChat - 104")
        verify(!viewBench.dropFiles(shownRow(104), [folder]))
        compare(shownRow(104).dragFileCount, 0)
        // The highlight is made only while it shows.
        const highlight = findChild(shownRow(104), "dropHighlight")
        verify(highlight === null || !highlight.visible)
        compare(viewBench.logCount("ModelManager::openChat - 104"), opens)
    }

    // One drop area serves the rows: the row under the drag is the one that shows it and counts
    // its files; another row, or the end of the drag, takes the highlight away.
    function test_c_theRowUnderADragShowsItsHighlight() {
        const file = viewBench.makeFile("agenda.txt", 40)
        const folder = file.substring(0, file.lastIndexOf("/"))
        verify(viewBench.dragOver(shownRow(103), [file, folder]))
        compare(shownRow(103).dragFileCount, 1)
        compare(shownRow(104).dragFileCount, 0)
        let highlight = findChild(shownRow(103), "dropHighlight")
        verify(highlight !== null && highlight.visible)
        compare(highlight.parent, shownRow(103))
        compare(Qt.rect(highlight.x, highlight.y, highlight.width, highlight.height),
                Qt.rect(0, 0, shownRow(103).width, shownRow(103).height))
        compare(highlight.border.color, ThemeManager.accent)

        verify(viewBench.dragOver(shownRow(104), [file]))
        compare(shownRow(103).dragFileCount, 0)
        compare(shownRow(104).dragFileCount, 1)
        verify(findChild(shownRow(103), "dropHighlight") === null)
        highlight = findChild(shownRow(104), "dropHighlight")
        verify(highlight !== null && highlight.visible)

        viewBench.leaveDrag()
        compare(shownRow(104).dragFileCount, 0)
        verify(findChild(shownRow(104), "dropHighlight") === null)
    }

    function test_d_listKeys() {
        activate()
        openInMain(102)
        const view = list()
        view.forceActiveFocus()
        view.currentIndex = -1
        keyClick(Qt.Key_Down)
        compare(view.currentIndex, 0)
        verify(rowAt(0).mCurrent)
        keyClick(Qt.Key_Down)
        compare(view.currentIndex, 1)
        keyClick(Qt.Key_Up)
        compare(view.currentIndex, 0)
        const target = rowAt(0).mDbid === 102 ? 1 : 0
        view.currentIndex = target
        const dbid = rowAt(target).mDbid
        keyClick(Qt.Key_Return)
        tryVerify(() => mainChat() === dbid, 10000)
        // The chat's new view gives its composer the focus; the list takes it back.
        tryVerify(() => findChild(chatView(), "msgTextArea").activeFocus, 10000)
        view.forceActiveFocus()
        tryVerify(() => view.activeFocus, 10000)
        const windows = viewBench.logCount("ModelManager::openChatInWindow - " + rowAt(target).mDbid)
        keyClick(Qt.Key_Return, Qt.ShiftModifier)
        tryVerify(() => viewBench.logCount("ModelManager::openChatInWindow - " + dbid) === windows + 1, 10000)
        // The chat's own window comes to the front; closed again, the main window is active.
        const title = rowAt(target).mName
        let detached = null
        tryVerify(() => {
            detached = viewBench.topLevelWindow(title)
            return detached !== null
        }, 20000, "no window " + title)
        detached.close()
        tryVerify(() => viewBench.topLevelWindow(title) === null, 10000)
        activate()
        // The main window's view may be made anew (the chat left it) and give its composer the
        // focus: the list takes it back.
        tryVerify(() => {
            if (!view.activeFocus)
                view.forceActiveFocus()
            return view.activeFocus
        }, 10000)
        keyClick(Qt.Key_Menu)
        tryVerify(() => menu().opened, 10000)
        compare(chatsView().indexChatSelected, dbid)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !menu().visible, 10000)
    }

    function test_a_theTitleBarPlacesItsButtonAtTheRightEnd() {
        const view = chatsView()
        const button = findChild(view, "newChatButton")
        const bar = findChild(view, "titleBar")
        compare(bar.height, 55)
        compare(button.width, 35)
        compare(button.height, 35)
        const right = button.mapToItem(view, button.width, 0).x
        compare(right, view.width - 8, "button at " + right + " of " + view.width)
        compare(findChild(view, "title").mapToItem(view, 0, 0).x, 15)
        compare(findChild(view, "searchBar").height, 40)

        // The new-chat pop-up, made on the first click: 330 wide, centred under the button, down
        // to 10 above the foot.
        mouseClick(button)
        const picker = findChild(view, "newChatPicker")
        verify(picker !== null)
        tryVerify(() => picker.opened, 10000)
        compare(picker.width, 330)
        const buttonCentre = button.mapToItem(view, button.width / 2, button.height / 2)
        const top = picker.contentItem.parent.mapToItem(view, 0, 0)
        verify(Math.abs(top.x + 165 - buttonCentre.x) <= 1, top.x + " " + buttonCentre.x)
        verify(Math.abs(top.y - (buttonCentre.y + 5)) <= 1, top.y + " " + buttonCentre.y)
        verify(Math.abs(top.y + picker.height - (view.height - 10)) <= 1, top.y + picker.height + " " + view.height)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible, 10000)
    }

    function test_e_theNarrowFormAtExactlyTheMinimumWidth() {
        const view = chatsView()
        const pane = findChild(win.contentItem, "leftPane")
        findChild(win.contentItem, "mainView").listPreferredWidth = view.mMinWidth
        tryCompare(view, "width", view.mMinWidth, 10000)
        compare(findChild(view, "titleBar").opacity, 0)
        compare(findChild(view, "titleBar").height, 55)
        verify(!findChild(view, "searchBar").visible)
        verify(!findChild(view, "newChatButton").visible)
        verify(rowAt(0).narrow)
        verify(!findChild(rowAt(0), "textColumn").visible)
        findChild(win.contentItem, "mainView").listPreferredWidth = view.mMinWidth + 1
        tryCompare(view, "width", view.mMinWidth + 1, 10000)
        verify(!rowAt(0).narrow)
        verify(findChild(rowAt(0), "textColumn").visible)
        findChild(win.contentItem, "mainView").listPreferredWidth = 300
        tryCompare(pane, "width", 300, 10000)
    }

    function test_f_thePlaceholderTakesRoomOnlyWithAnUpdate() {
        const view = chatsView()
        const placeholder = findChild(view, "updatePlaceholder")
        const area = findChild(view, "listArea")
        compare(view.hasUpdateAvailable, false)
        verify(!placeholder.visible)
        compare(list().height, area.height)
        win.hasPendingUpdate = true
        tryVerify(() => placeholder.visible && placeholder.height === 40, 10000)
        tryCompare(list(), "height", area.height - 40, 10000)
        compare(placeholder.y + placeholder.height, area.height)
        compare(win.isUpdateModalVisible, false)
        mouseClick(placeholder)
        compare(win.isUpdateModalVisible, true)
        win.isUpdateModalVisible = false
        win.hasPendingUpdate = false
        tryCompare(list(), "height", area.height, 10000)
        verify(!placeholder.visible)
    }

    function test_h_hostileMarkupInAChatFetchesNothing() {
        const port = viewBench.startHttpListener()
        verify(port > 0)
        const address = "http://127.0.0.1:" + port
        const text = "<img src=\"" + address + "/row.png\"> <a href=\"" + address + "/\">click</a> "
                     + "<div style=\"background-image: url(" + address + "/bg.png)\">x</div>"
        const before = viewBench.httpConnections()
        verify(notificationBench.serverSendsChat(7101, 106, 101, "Omar", text))
        tryVerify(() => rowAt(0) && rowAt(0).mDbid === 106 && rowAt(0).mLastChat === text, 20000,
                  rowAt(0) ? rowAt(0).mLastChat : "")
        compare(findChild(rowAt(0), "preview").text, text)
        compare(findChild(rowAt(0), "preview").textFormat, Text.PlainText)
        waitForRendering(list())
        // Its conversation shows it too.
        openInMain(106)
        waitForRendering(chatView())
        // A connection made now is counted after any fetch the views began: only it reaches the listener.
        verify(viewBench.connectToListener())
        compare(viewBench.httpConnections(), before + 1)
    }

    function test_g_rightToLeftNamesAndPreviewsKeepToTheirSide() {
        const sara = shownRow(105)
        compare(findChild(sara, "name").effectiveHorizontalAlignment, Text.AlignRight)
        compare(findChild(sara, "preview").effectiveHorizontalAlignment, Text.AlignRight)
        compare(findChild(shownRow(102), "name").effectiveHorizontalAlignment, Text.AlignLeft)
    }
}
