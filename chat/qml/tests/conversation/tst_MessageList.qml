import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The message list of the conversation view in the main window over the signed-in profile: the
// chat model of the real model manager and database worker, pages read from the database while
// scrolling, messages of every kind stored through the worker, jumps to quoted messages far back,
// the clicks on files and positions, the bottom button, a resize and an arrival from the views'
// KELD test server while the user reads older messages.
ViewTestCase {
    id: testCase
    name: "MessageList"

    property var win: null
    // Rows of the chat with dave (104), stored once: every kind and direction, a row of a kind no
    // delegate names, a group event and a missed call.
    readonly property var kinds: [
        { sn: 9001, kind: 0, outgoing: false, text: "plain text in", role: "0in", delegate: "ChatMessageExternal" },
        { sn: 9002, kind: 0, outgoing: true, text: "plain text out", role: "0out", delegate: "ChatMessagePersonal" },
        { sn: 9003, kind: 1, outgoing: false, fileName: "photo.png", role: "1in", delegate: "ChatImageExternal" },
        { sn: 9004, kind: 1, outgoing: true, fileName: "mine.png", role: "1out", delegate: "ChatImagePersonal" },
        { sn: 9005, kind: 2, outgoing: false, fileName: "clip.mp4", role: "2in", delegate: "ChatVideoExternal" },
        { sn: 9006, kind: 2, outgoing: true, fileName: "myclip.mp4", role: "2out", delegate: "ChatVideoPersonal" },
        { sn: 9007, kind: 3, outgoing: false, fileName: "voice.wav", role: "3in", delegate: "ChatAudioExternal" },
        { sn: 9008, kind: 3, outgoing: true, fileName: "myvoice.wav", role: "3out", delegate: "ChatAudioPersonal" },
        { sn: 9009, kind: 4, outgoing: false, fileName: "notes.jpg", fileSize: 20, role: "4in", delegate: "ChatFileExternal" },
        { sn: 9010, kind: 4, outgoing: true, fileName: "sent.txt", role: "4out", delegate: "ChatFilePersonal" },
        { sn: 9011, kind: 5, outgoing: false, latitude: "45.5", longitude: "9.25", role: "5in", delegate: "ChatPositionExternal" },
        { sn: 9012, kind: 5, outgoing: true, latitude: "1&q=evil", longitude: "2", role: "5out", delegate: "ChatPositionPersonal" },
        { sn: 9013, kind: 6, outgoing: false, vcard: "BEGIN:VCARD\nVERSION:3.0\nFN:Erin Example\nTEL:+1555\nEND:VCARD", role: "6in", delegate: "ChatContactExternal" },
        { sn: 9014, kind: 6, outgoing: true, vcard: "BEGIN:VCARD\nVERSION:3.0\nFN:Frank Example\nTEL:+1666\nEND:VCARD", role: "6out", delegate: "ChatContactPersonal" },
        { sn: 9015, kind: 7, outgoing: false, text: "a kind of its own", role: "7in", delegate: "unknownRow" },
        { sn: 9016, kind: 21, outgoing: false, text: "Dave joined", role: "20", delegate: "ChatGenericMessage" },
        { sn: 9017, kind: 50, outgoing: false, text: "", role: "50", delegate: "ChatMissedCall" },
        { sn: 9018, kind: 4, outgoing: false, fileName: "letter.txt", fileSize: 24, role: "4in", delegate: "ChatFileExternal" },
        { sn: 9019, kind: 4, outgoing: false, fileName: "missing.pdf", fileSize: 5, role: "4in", delegate: "ChatFileExternal" },
        { sn: 9022, kind: 4, outgoing: false, fileName: "coming.pdf", fileSize: 7, role: "4in", delegate: "ChatFileExternal" },
        { sn: 9023, kind: 4, outgoing: true, fileName: "outbox.txt", fileSize: 9, role: "4out", delegate: "ChatFilePersonal" },
        { sn: 9020, kind: 0, outgoing: false, text: "second in a row", role: "0in", delegate: "ChatMessageExternal" },
        { sn: 9021, kind: 0, outgoing: false, text: "third in a row", role: "0in", delegate: "ChatMessageExternal" }
    ]
    property bool kindsStored: false

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 640
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function chatList() {
        return findChild(view(), "chatList")
    }
    function listView() {
        return findChild(chatList(), "list")
    }
    function model() {
        return chatList().messageList
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => mainChat() === aDbid && view() && view().chatDBID === aDbid && listView().count > 0, 20000)
        listView().forceLayout()
    }
    function bottomRow() {
        const list = listView()
        return list.indexAt(1, list.contentY + list.height - 1)
    }
    function topRow() {
        const list = listView()
        return list.indexAt(1, list.contentY + 1)
    }
    function rowItem(aRow) {
        const list = listView()
        list.positionViewAtIndex(aRow, ListView.Contain)
        list.forceLayout()
        return list.itemAtIndex(aRow)
    }
    function rowOf(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn)
                return row
        }
        return -1
    }
    // Where the rows in view stand on the screen, by their tags, to compare after the rows changed.
    // A row is placed by its foot: the list runs bottom to top, and a row that stops opening a day
    // or showing its sender loses that header at its top while its message stays where it is.
    // (On the screen, as the day's band at the list's top comes and goes while it moves.)
    function placesInView() {
        const list = listView()
        list.forceLayout()
        const top = topRow()
        const bottom = bottomRow()
        verify(top >= 0 && bottom >= 0, "no rows in view")
        const places = []
        for (let row = bottom; row <= top; ++row) {
            const item = list.itemAtIndex(row)
            if (item)
                places.push({ tag: model().getTag(row), foot: item.mapToItem(chatList(), 0, item.height).y })
        }
        verify(places.length > 0, "no rows laid out in view")
        return places
    }
    // The first of aPlaces whose row stands elsewhere now, as a text, or "" when all stand still.
    function movedPlace(aPlaces) {
        const list = listView()
        list.forceLayout()
        const rows = model().rowCount()
        for (const place of aPlaces) {
            let now = "gone"
            for (let row = 0; row < rows; ++row) {
                if (model().getTag(row) !== place.tag)
                    continue
                const item = list.itemAtIndex(row)
                if (!item) {
                    now = "row " + row + " not laid out"
                    break
                }
                const foot = item.mapToItem(chatList(), 0, item.height).y
                if (Math.abs(foot - place.foot) <= 1)
                    now = ""
                else
                    now = "row " + row + " foot at " + foot
                break
            }
            if (now !== "")
                return place.tag + " stood with its foot at " + place.foot + ", now " + now
        }
        return ""
    }
    // Waits until the rows of aPlaces stand where they stood; the failure says which went where.
    function waitSamePlaces(aPlaces, aWhat) {
        for (let i = 0; i < 250 && movedPlace(aPlaces) !== ""; ++i)
            wait(20)
        const moved = movedPlace(aPlaces)
        verify(moved === "", aWhat + ": " + moved)
    }
    function storeKinds() {
        if (kindsStored)
            return
        viewBench.writeChatFile(104, "notes.jpg", "#!/bin/sh\necho owned\n")
        viewBench.writeChatFile(104, "letter.txt", "Dear Alice, see you soon.\n")
        viewBench.writeChatFile(104, "outbox.txt", "on its way\n")
        viewBench.storeMessages(104, kinds)
        kindsStored = true
    }
    function kindRow(aSn) {
        const row = rowOf(aSn)
        verify(row >= 0, "no row with serial " + aSn)
        return rowItem(row)
    }

    function test_a_aShortChatStandsAtTheBottomWithItsMargin() {
        openInMain(103)
        const list = listView()
        tryCompare(list, "count", 2, 10000)
        const newest = rowItem(0)
        const older = rowItem(1)
        verify(newest.y > older.y, "the newest message is below the older one")
        compare(list.bottomMargin, Math.max(0, list.height - list.contentHeight))
        verify(list.contentHeight + list.bottomMargin <= list.height + 1, "no room to scroll")
        verify(!chatList().buttonScrollDownVisibility)
        verify(!findChild(chatList(), "bottomButton").visible)
    }

    function test_b_olderPagesComeFromTheDatabaseWhileScrollingUpAndTheRowsStayInPlace() {
        openInMain(102)
        const list = listView()
        // The newest page, and on a fast machine perhaps the next one already, which the view
        // asks for while it lays its first rows out.
        tryVerify(() => list.count >= 50, 10000)
        verify(bottomRow() === 0)
        for (let page = 1; page <= 3; ++page) {
            // Scrolled up to the oldest loaded row: the next page comes in above it.
            const before = list.count
            list.contentY = list.originY - list.topMargin
            list.forceLayout()
            const places = placesInView()
            tryVerify(() => list.count > before, 20000, "page " + page + " after " + before + " rows")
            waitSamePlaces(places, "the rows in view moved when page " + page + " came in")
            verify(chatList().buttonScrollDownVisibility)
        }
        verify(list.count >= 150)
        findChild(chatList(), "bottomButton").clicked()
        tryVerify(() => bottomRow() === 0, 10000)
        verify(!chatList().buttonScrollDownVisibility)
    }

    function test_c_everyRoleCreatesItsDelegate() {
        storeKinds()
        openInMain(104)
        tryVerify(() => rowOf(9021) === 0, 20000)
        for (const entry of kinds) {
            const row = rowOf(entry.sn)
            verify(row >= 0, entry.role)
            const item = rowItem(row)
            verify(item !== null, entry.role)
            compare(item.objectName, entry.delegate, entry.role)
            if (entry.delegate === "unknownRow")
                compare(item.height, 0)
        }
        // Shown as typed, and each body from its own role.
        // A text row's body is rich text: its shown characters, not its markup.
        const textBody = findChild(kindRow(9001), "body")
        compare(textBody.getText(0, textBody.length), "plain text in")
        compare(findChild(kindRow(9009), "fileNameText").text, "notes.jpg")
        compare(findChild(kindRow(9011), "latitudeText").text, "Coordinate: 45.5 - 9.25")
    }

    function test_d_separatorAndPadding_data() {
        // Rows after the first stored one, on the same day: no separator; 2 below a row of the
        // same sender, else 6.
        return [
            { tag: "sent after received", sn: 9002, padding: 6 },
            { tag: "received after sent", sn: 9003, padding: 6 },
            { tag: "received after received", sn: 9019, padding: 2 },
            { tag: "received after received, once more", sn: 9021, padding: 2 }
        ]
    }
    function test_d_separatorAndPadding(data) {
        storeKinds()
        openInMain(104)
        tryVerify(() => rowOf(9021) === 0, 20000)
        const item = kindRow(data.sn)
        compare(item.date, "")
        compare(item.padding, data.padding)
        if (item.objectName.endsWith("External"))
            compare(item.show_group_info, false, "no group: no sender's name")
    }

    function test_e_findMessageScrollsToTheRowAndHighlightsItForAWhile() {
        openInMain(102)
        const list = listView()
        tryVerify(() => list.count >= 50, 10000)
        ModelManager.findMessage(103, 3, true)
        compare(list.selectedSearchMessagePosition, -1, "another chat's request is ignored")
        ModelManager.findMessage(102, 40, true)
        compare(list.selectedSearchMessagePosition, 40)
        list.forceLayout()
        const item = list.itemAtIndex(40)
        verify(item !== null)
        verify(item.y >= list.contentY - 1 && item.y + item.height <= list.contentY + list.height + 1, "row 40 in view")
        verify(item.selected)
        tryCompare(list, "selectedSearchMessagePosition", -1, 10000)
        verify(!item.selected)
    }

    function test_f_fileClicksByState_data() {
        // state: 0 Missing, 1 Downloading, 2 Available, 3 Uploading.
        return [
            { tag: "a shell script named like a picture is shown in its folder", sn: 9009, state: 2, revealed: true },
            { tag: "a letter opens with the desktop's handler", sn: 9018, state: 2, opened: "/letter.txt" },
            { tag: "a missing file is downloaded", sn: 9019, state: 0, download: true },
            { tag: "a file being downloaded ignores the click", sn: 9022, state: 1 },
            { tag: "a file being uploaded opens its local copy", sn: 9023, state: 3, opened: "/outbox.txt" }
        ]
    }
    function test_f_fileClicksByState(data) {
        storeKinds()
        openInMain(104)
        tryVerify(() => rowOf(9021) === 0, 20000)
        const tag = model().getTag(rowOf(data.sn))
        // The roads that lead to the two transfer states: a download asked for (no transfer
        // service answers it here), and the transfer's report of a started upload.
        if (data.state === 1)
            ModelManager.downloadFile(tag)
        else if (data.state === 3)
            viewBench.startUpload(tag)
        const item = kindRow(data.sn)
        tryVerify(() => item.fileState === data.state, 10000, "state " + item.fileState)
        const revealed = viewBench.revealedFiles().length
        const opened = viewBench.openedUrls().length
        const downloads = viewBench.logCount("ModelManager::downloadFile")
        // A sent file still without its upload date retries its upload on a click of its tile:
        // a double click on its row opens it.
        if (data.state === 3)
            mouseDoubleClickSequence(item, 5, item.height - 3)
        else
            mouseClick(findChild(item, "fileView"))
        if (data.revealed) {
            tryVerify(() => viewBench.revealedFiles().length === revealed + 1, 10000)
            verify(viewBench.revealedFiles()[revealed].indexOf("notes.jpg") >= 0)
        } else if (data.opened) {
            tryVerify(() => viewBench.openedUrls().length === opened + 1, 10000)
            verify(viewBench.openedUrls()[opened].endsWith(data.opened), viewBench.openedUrls()[opened])
        } else if (data.download) {
            tryVerify(() => viewBench.logCount("ModelManager::downloadFile") === downloads + 1, 10000)
            tryCompare(item, "fileState", 1, 10000)
        } else {
            // The click went nowhere: a later one on a file that opens is the next thing seen.
            mouseClick(findChild(kindRow(9018), "fileView"))
            tryVerify(() => viewBench.openedUrls().length === opened + 1, 10000)
            verify(viewBench.openedUrls()[opened].endsWith("/letter.txt"))
        }
        compare(viewBench.logCount("ModelManager::downloadFile"), downloads + (data.download ? 1 : 0))
        compare(viewBench.openedUrls().length, opened + (data.opened || data.state === 1 ? 1 : 0))
        compare(viewBench.revealedFiles().length, revealed + (data.revealed ? 1 : 0))
    }

    // A group's rows: the sender's name and avatar where the sender or the day changes or after
    // a group event, the separator where a day begins, the tighter padding below a row of the
    // same sender and day.
    readonly property int groupChat: 500
    readonly property var groupRows: [
        { sn: 9101, from: 102, time: "2026-03-02 11:00:00.000", text: "first from bob", show: true, separator: true, padding: 6 },
        { sn: 9102, from: 102, time: "2026-03-02 11:01:00.000", text: "bob again", show: false, separator: false, padding: 2 },
        { sn: 9103, from: 103, time: "2026-03-02 11:02:00.000", text: "carol joins in", show: true, separator: false, padding: 6 },
        { sn: 9104, from: 103, kind: 21, time: "2026-03-02 11:03:00.000", text: "", event: true, separator: false },
        { sn: 9105, from: 103, time: "2026-03-02 11:04:00.000", text: "carol after the event", show: true, separator: false, padding: 2 },
        { sn: 9106, from: 103, time: "2026-03-03 11:00:00.000", text: "carol the next day", show: true, separator: true, padding: 6 },
        { sn: 9107, outgoing: true, time: "2026-03-03 11:01:00.000", text: "mine in the group", separator: false, padding: 6 },
        { sn: 9108, from: 102, time: "2026-03-03 11:02:00.000", text: "bob after me", show: true, separator: false, padding: 6 },
        { sn: 9109, from: 102, time: "2026-03-03 11:03:00.000", text: "bob once more", show: false, separator: false, padding: 2 }
    ]
    function test_k_groupSenderRows_data() {
        return groupRows.map((row) => ({ tag: row.sn + " " + (row.event ? "group event" : row.text), row: row }))
    }
    function test_k_groupSenderRows(data) {
        if (rowOfGroup(9109) < 0) {
            viewBench.addGroupChat(groupChat, "Review team")
            tryVerify(() => ModelManager.getContact(groupChat) !== null, 10000)
            viewBench.storeMessages(groupChat, groupRows)
        }
        if (mainChat() !== groupChat)
            openInMain(groupChat)
        tryVerify(() => rowOf(9109) === 0 && rowOf(9101) === groupRows.length - 1, 20000)
        const item = kindRow(data.row.sn)
        verify(item !== null)
        const expectedDate = data.row.separator ? model().getDate(rowOf(data.row.sn)) : ""
        compare(item.date, expectedDate)
        if (data.row.separator)
            verify(expectedDate !== "")
        if (data.row.event) {
            compare(item.objectName, "ChatGenericMessage")
            return
        }
        compare(item.group, true)
        compare(item.padding, data.row.padding)
        if (data.row.outgoing) {
            compare(item.objectName, "ChatMessagePersonal")
            return
        }
        compare(item.objectName, "ChatMessageExternal")
        compare(item.show_group_info, data.row.show)
        const header = findChild(item, "usernameTextContainer")
        compare(header !== null && header.visible, data.row.show, "the sender's name drawn")
        compare(item.username, data.row.from === 102 ? "Bob Baker" : "Carol Cooper")
    }
    function rowOfGroup(aSn) {
        return mainChat() === groupChat && model() ? rowOf(aSn) : -1
    }

    function test_g_aPositionOpensTheMapServicesAddress() {
        storeKinds()
        openInMain(104)
        tryVerify(() => rowOf(9021) === 0, 20000)
        let opened = viewBench.openedUrls().length
        // No service set: nothing opens.
        mouseDoubleClickSequence(kindRow(9011))
        compare(viewBench.openedUrls().length, opened)
        viewBench.setSetting("Advanced/mapServiceUrl", "https://maps.example/search?z=5")
        mouseDoubleClickSequence(kindRow(9011))
        tryVerify(() => viewBench.openedUrls().length === opened + 1, 10000)
        compare(viewBench.openedUrls()[opened], "https://maps.example/search?z=5&q=45.5,9.25")
        // A peer's text that is no number reaches no address.
        opened = viewBench.openedUrls().length
        mouseDoubleClickSequence(kindRow(9012))
        compare(viewBench.openedUrls().length, opened)
    }

    function test_h_theBottomButtonPageKeysAndAResize() {
        openInMain(102)
        const list = listView()
        tryVerify(() => list.count >= 50, 10000)
        const button = findChild(chatList(), "bottomButton")
        list.forceActiveFocus()
        keyClick(Qt.Key_PageUp)
        tryVerify(() => bottomRow() > 0, 10000)
        verify(button.visible)
        keyClick(Qt.Key_PageDown)
        tryVerify(() => bottomRow() === 0, 10000)
        list.contentY -= 1500
        tryVerify(() => button.visible, 10000)
        mouseClick(button)
        tryVerify(() => bottomRow() === 0 && !button.visible, 10000)
        // A smaller window keeps the newest message in view.
        win.height = 480
        tryVerify(() => win.height === 480 && list.height < 400, 10000)
        tryVerify(() => bottomRow() === 0, 10000)
        win.height = 640
        tryVerify(() => win.height === 640, 10000)
        tryVerify(() => bottomRow() === 0, 10000)
    }

    function test_i_anArrivalWhileScrolledUpKeepsTheRowsInView() {
        openInMain(102)
        const list = listView()
        tryVerify(() => list.count >= 50, 10000)
        list.contentY -= 1200
        tryVerify(() => chatList().buttonScrollDownVisibility, 10000)
        const places = placesInView()
        const before = list.count
        verify(notificationBench.serverSendsChat(20001, 102, 101, "Bob Baker", "arrived while reading"))
        tryVerify(() => list.count === before + 1, 20000)
        compare(model().getSN(0), 20001)
        waitSamePlaces(places, "the rows in view moved")
        verify(chatList().buttonScrollDownVisibility)
        findChild(chatList(), "bottomButton").clicked()
        tryVerify(() => bottomRow() === 0, 10000)
    }

    function test_j_aJumpToAnOldQuotedMessageThenDownThroughTheNewerPagesAndBack_data() {
        return [
            { tag: "back by the bottom button", sn: 30001, back: "button" },
            { tag: "back by Ctrl+End", sn: 30002, back: "keys" }
        ]
    }
    function test_j_aJumpToAnOldQuotedMessageThenDownThroughTheNewerPagesAndBack(data) {
        openInMain(102)
        let list = listView()
        // From the newest rows, whatever a case before left.
        if (model().hasNewerMessages)
            ModelManager.showNewestMessages(102)
        tryVerify(() => !model().hasNewerMessages && list.count >= 50, 20000)
        // A message far below the loaded rows, and a reply to it, stored as the newest.
        const target = model().getSN(list.count - 1) - 600
        verify(target > 0)
        viewBench.storeMessages(102, [{ sn: data.sn, kind: 0, outgoing: false, text: "about that old one", parentSN: target }])
        openInMain(103)
        openInMain(102)
        list = listView()
        tryVerify(() => model().getSN(0) === data.sn, 20000, "row 0 " + model().getSN(0) + " row 1 " + model().getSN(1) + " " + model().getTag(0))
        // The quote is clicked once the chat's first pages are in: the older pages the list asks
        // for on opening move its rows while they come in.
        for (let round = 0; round < 3; ++round) {
            viewBench.settleWorker()
            wait(0)
        }
        const reply = rowItem(0)
        verify(reply.reply)
        mouseClick(findChild(reply, "quoted"))
        tryVerify(() => list.selectedSearchMessagePosition >= 0 && model().getSN(list.selectedSearchMessagePosition) === target, 20000,
                  "target " + target + " position " + list.selectedSearchMessagePosition + " rows " + list.count
                  + " first " + model().getSN(0) + " last " + model().getSN(list.count - 1))
        verify(model().hasNewerMessages)
        verify(chatList().buttonScrollDownVisibility)
        list.forceLayout()
        const found = list.itemAtIndex(list.selectedSearchMessagePosition)
        verify(found !== null && found.y >= list.contentY - 1 && found.y + found.height <= list.contentY + list.height + 1)
        verify(found.selected)

        // Down through the newer pages: each comes in below without moving the rows in view.
        for (let page = 0; page < 4 && model().hasNewerMessages; ++page) {
            const before = list.count
            list.contentY = list.originY + list.contentHeight + list.bottomMargin - list.height
            list.forceLayout()
            const places = placesInView()
            tryVerify(() => list.count > before || !model().hasNewerMessages, 20000, "newer page " + page)
            if (list.count > before)
                waitSamePlaces(places, "the rows in view moved when newer page " + page + " came in")
        }
        verify(model().hasNewerMessages, "still far from the newest")
        // The bottom button and Ctrl+End ask for the newest page instead of paging up to it.
        if (data.back === "button") {
            findChild(chatList(), "bottomButton").clicked()
        } else {
            list.forceActiveFocus()
            tryVerify(() => list.activeFocus, 10000)
            keyClick(Qt.Key_End, Qt.ControlModifier)
        }
        tryVerify(() => !model().hasNewerMessages && list.count > 0 && model().getSN(0) === data.sn, 20000)
        tryVerify(() => bottomRow() === 0 && !chatList().buttonScrollDownVisibility, 10000)
    }

    // A long group chat of one sender over two days, stored oldest first: 50 messages on the first
    // day, 150 on the second, so that pages from the database meet the oldest loaded row both
    // within its day and across the day's start.
    readonly property int longGroupChat: 501
    function storeLongGroupChat() {
        if (ModelManager.getContact(longGroupChat) !== null)
            return
        viewBench.addGroupChat(longGroupChat, "Two long days")
        tryVerify(() => ModelManager.getContact(longGroupChat) !== null, 10000)
        const rows = []
        for (let i = 0; i < 200; ++i) {
            const day = i < 50 ? "2026-04-01" : "2026-04-02"
            const minute = i < 50 ? i : i - 50
            const time = day + " " + String(10 + Math.floor(minute / 60)).padStart(2, "0") + ":"
                    + String(minute % 60).padStart(2, "0") + ":00.000"
            rows.push({ sn: 9501 + i, from: 102, time: time, text: "line " + i })
        }
        viewBench.storeMessages(longGroupChat, rows)
    }

    // Each older page that comes in below the oldest loaded row decides that row's day header,
    // sender and padding anew: the same day and sender below it take them away, the day before
    // keeps them, and the rows in view stay where they stood.
    function test_m_anOlderPageDecidesTheFormerOldestRowsDayAndSenderAgain() {
        storeLongGroupChat()
        openInMain(longGroupChat)
        const list = listView()
        tryVerify(() => list.count >= 50 && model().getSN(0) === 9700, 20000)
        let sameDay = 0
        let dayBefore = 0
        for (let page = 0; page < 4 && list.count < 200; ++page) {
            const before = list.count
            list.contentY = list.originY - list.topMargin
            list.forceLayout()
            const formerOldest = before - 1
            const item = list.itemAtIndex(formerOldest)
            verify(item !== null, "the oldest row is laid out at the top")
            const tag = model().getTag(formerOldest)
            // As the oldest row, it opens its day and shows its sender.
            compare(item.date, model().getDate(formerOldest))
            compare(item.show_group_info, true)
            compare(item.padding, 6)
            const places = placesInView()
            tryVerify(() => list.count > before, 20000, "page " + page + " after " + before + " rows")
            compare(model().getTag(formerOldest), tag)
            const same = model().getDate(formerOldest) === model().getDate(formerOldest + 1)
            const what = "page " + page + ", " + tag + (same ? " on the day of the row below it" : " after the day before")
            tryCompare(item, "date", same ? "" : model().getDate(formerOldest), 5000, what)
            const dateSection = findChild(item, "dateSection")
            verify(dateSection !== null && dateSection.visible === !same, what + ": the day header drawn")
            compare(item.show_group_info, !same, what)
            const sender = findChild(item, "usernameTextContainer")
            verify(sender !== null && sender.visible === !same, what + ": the sender's name drawn")
            compare(item.padding, same ? 2 : 6, what)
            waitSamePlaces(places, "the rows in view moved when " + what + " came in")
            if (same)
                ++sameDay
            else
                ++dayBefore
        }
        compare(list.count, 200)
        verify(sameDay > 0 && dayBefore > 0, "pages within the day " + sameDay + ", across it " + dayBefore)
    }

    // A message sent while the user reads further up brings the list down to it, also among
    // pictures tall enough to fill the view, whose bubbles take their height once their files
    // are read.
    function test_l_sendingWhileScrolledUpShowsTheSentMessage() {
        const picture = mediaBench.picture("tall.png", 300, 900)
        verify(picture !== "")
        const rows = []
        for (let i = 0; i < 12; ++i) {
            const name = "tall" + i + ".png"
            verify(mediaBench.copyOver(picture, viewBench.writeChatFile(106, name, "")))
            rows.push({ sn: 9301 + i, kind: 1, outgoing: i % 2 === 1, fileName: name, fileSize: 1000 })
        }
        viewBench.storeMessages(106, rows)
        openInMain(106)
        const list = listView()
        tryVerify(() => list.count >= 12, 10000)
        waitForRendering(list)
        list.contentY -= 1500
        tryVerify(() => chatList().buttonScrollDownVisibility, 10000)
        verify(bottomRow() > 0)

        const area = findChild(view(), "msgTextArea")
        area.text = "sent while reading"
        mouseClick(findChild(view(), "sendOrMicBtn"))
        tryVerify(() => model().getSN(0) === 0 && model().getTag(0) !== "bench-106-9312", 10000, "not sent")
        // The list is at the new message, and stays there once the rows in view settled.
        tryVerify(() => bottomRow() === 0 && !chatList().buttonScrollDownVisibility, 10000,
                  "the sent message is out of view, bottom row " + bottomRow())
        waitForRendering(list)
        let turns = 0
        const settled = () => { ++turns; if (turns < 5) Qt.callLater(settled) }
        Qt.callLater(settled)
        tryVerify(() => turns >= 5, 10000)
        list.forceLayout()
        compare(bottomRow(), 0, "the list went back up to " + bottomRow())
        verify(!chatList().buttonScrollDownVisibility)
    }
}
