import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The contact-card, position and missed-call rows of bob's person chat and of a group, pushed by
// the views' KELD test server and read by the real model manager into the chat database: the
// vCard's name and number as plain text, the coordinates as stored and the list's map link at
// the bench's capture, the sender's name opening bob's chat, a quoted message moving the list,
// and the call back reaching the server as a voice call request (a group's with its online
// members only).
ViewTestCase {
    id: testCase
    name: "CardRows"

    property var win: null
    readonly property int bob: 102
    readonly property int group: 4391
    readonly property string longText: "45.51234567890123456789012345678901234567890123456789"

    function vcard(aFields) {
        return "BEGIN:VCARD\nVERSION:3.0\n" + aFields + "END:VCARD\n"
    }
    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 760
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        // The group: bob (online, as he signs in elsewhere), alice and carol (offline).
        groupBench.mergeGroups([{ dbid: group, name: "Card team" }])
        tryVerify(() => ModelManager.getContact(group) !== null, 10000)
        let updated = false
        const watch = (aDBID) => { if (aDBID === group) updated = true }
        ModelManager.groupChatMembersChanged.connect(watch)
        verify(groupBench.serverSetsMembers(group, [{ dbid: bob, admin: true }, { dbid: 101, admin: false },
                                                    { dbid: 103, admin: false }]))
        tryVerify(() => updated, 20000, "no update of the group")
        ModelManager.groupChatMembersChanged.disconnect(watch)
        verify(notificationBench.serverAcceptsCalls(7401))
        verify(notificationBench.serverSetsPresence(bob, 1))
        tryVerify(() => notificationBench.contactStatus(bob) === 1, 20000, "bob is not online")

        const sends = [
            [9501, { kind: 6, vcard: vcard("FN:Paolo Rossi\nTEL;TYPE=CELL:+39 333 1234567\n") }],
            [9502, { kind: 6, vcard: vcard("N:;;;;\n") }],
            [9503, { kind: 6, vcard: vcard("FN:<b>Bold</b><img src=\"x.png\">\nTEL:<i>555</i>\n") }],
            [9504, { kind: 5, latitude: "45.5", longitude: "-9.2" }],
            [9505, { kind: 5, latitude: "", longitude: "" }],
            [9506, { kind: 5, latitude: longText, longitude: "-9.2" }],
            // Quoting bob's first message of the chat.
            [9507, { kind: 6, vcard: vcard("FN:Anna\nTEL:+1 555\n"), parentSN: 1 }],
        ]
        openInMain(bob)
        for (const send of sends)
            verify(notificationBench.serverSendsChatOf(send[0], bob, 101, "Bob Baker", send[1]))
        // An invitation alice leaves unanswered until bob stops it; the server then records it.
        verify(notificationBench.serverSendsInvite(bob, "Bob Baker", 7301, false))
        verify(notificationBench.serverStopsInvite(bob, 7301))
        verify(notificationBench.serverSendsChatOf(9508, bob, 101, "Bob Baker", { kind: 50 }))
        tryVerify(() => rowOf(9508) >= 0 && sends.every((aSend) => rowOf(aSend[0]) >= 0), 30000, "bob's rows did not come")
        // In the group.
        openInMain(group)
        verify(notificationBench.serverSendsChatOf(9601, bob, group, "Bob Baker",
                                                   { kind: 6, group: true, vcard: vcard("FN:Paolo Rossi\nTEL:+39 333\n") }))
        verify(notificationBench.serverSendsChatOf(9602, bob, group, "Bob Baker",
                                                   { kind: 5, group: true, latitude: "45.5", longitude: "-9.2" }))
        verify(notificationBench.serverSendsChatOf(9603, bob, group, "Bob Baker", { kind: 50, group: true }))
        tryVerify(() => rowOf(9601) >= 0 && rowOf(9602) >= 0 && rowOf(9603) >= 0, 30000, "the group's rows did not come")
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function cleanup() {
        if (menu() && menu().visible)
            menu().close()
        checkWarnings()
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
    function menu() {
        return view() && chatList() ? findChild(chatList(), "menu") : null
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
        tryVerify(() => mainChat() === aDbid && view() && view().chatDBID === aDbid && listView() && model(), 20000,
                  "main chat " + mainChat())
    }
    function rowOf(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn)
                return row
        }
        return -1
    }
    function part(aItem, aName) {
        const found = findChild(aItem, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    // The row's delegate, wholly inside the list and laid out.
    function snRow(aSn) {
        const list = listView()
        let item = null
        tryVerify(() => {
            const row = rowOf(aSn)
            if (row < 0)
                return false
            list.positionViewAtIndex(row, ListView.Contain)
            list.forceLayout()
            item = list.itemAtIndex(row)
            if (!item || isPolishScheduled(part(item, "columnText")))
                return false
            const at = item.mapToItem(list, 0, 0)
            return at.y >= 0 && at.y + item.height <= list.height
        }, 10000, "row " + aSn + " in view")
        return item
    }
    // The call the server accepted is given up before the next one.
    function giveUpCall() {
        const stops = notificationBench.serverStopCalls()
        tryVerify(() => {
            StateManagerKeld.callingHangUp()
            return notificationBench.serverStopCalls() > stops
        }, 20000, "the call was not given up")
        tryVerify(() => notificationBench.serverStopsAnswered() >= notificationBench.serverStopCalls(), 20000)
        tryVerify(() => !StateManagerKeld.calling, 20000)
    }
    function centreOf(aItem, aPart) {
        return aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
    }

    function test_a_contactCards_data() {
        return [
            { tag: "name and number", sn: 9501, name: "Paolo Rossi", number: "+39 333 1234567" },
            { tag: "neither", sn: 9502, name: "", number: "" },
            { tag: "markup", sn: 9503, name: "<b>Bold</b><img src=\"x.png\">", number: "<i>555</i>" },
        ]
    }
    function test_a_contactCards(data) {
        openInMain(bob)
        const item = snRow(data.sn)
        compare(item.objectName, "ChatContactExternal")
        tryVerify(() => !item.contentLoading && item.name === data.name && item.number === data.number, 20000,
                  "card " + item.name + " / " + item.number)
        compare(part(item, "contactUsername").text, data.name)
        compare(part(item, "contactNumber").text, data.number)
        compare(part(item, "contactUsername").textFormat, Text.PlainText)
        const bubble = part(item, "messageBubble")
        compare(bubble.width, 200)
        compare(bubble.height, 90)
        compare(bubble.x, 30)
        // (The avatar is made only once it shows.)
        verify(findChild(item, "avatar") === null || !findChild(item, "avatar").visible)
    }

    function test_b_positionsAndTheirLink_data() {
        return [
            { tag: "signed", sn: 9504, line: "Coordinate: 45.5 - -9.2", link: "https://maps.example/?q=45.5,-9.2" },
            { tag: "empty", sn: 9505, line: "Coordinate:  - ", link: "" },
        ]
    }
    function test_b_positionsAndTheirLink(data) {
        viewBench.setSetting("Advanced/mapServiceUrl", "https://maps.example/")
        openInMain(bob)
        const item = snRow(data.sn)
        compare(item.objectName, "ChatPositionExternal")
        compare(part(item, "latitudeText").text, data.line)
        compare(part(item, "messageBubble").height, 100)
        // (The day header is made only for a row that opens a day.)
        const header = findChild(item, "dateSection")
        compare(item.height, 100 + item.padding + (header ? header.height : 0))
        const opened = viewBench.openedUrls().length
        const line = centreOf(item, part(item, "latitudeText"))
        mouseDoubleClickSequence(item, line.x, line.y)
        if (data.link === "") {
            // The list refuses what is no number.
            compare(viewBench.openedUrls().length, opened)
        } else {
            tryVerify(() => viewBench.openedUrls().length === opened + 1, 10000)
            compare(viewBench.openedUrls()[opened], data.link)
        }
    }

    function test_c_longPosition() {
        openInMain(bob)
        const item = snRow(9506)
        compare(part(item, "latitudeText").text, "Coordinate: " + longText + " - -9.2")
        compare(part(item, "messageBubble").width, part(item, "latitudeText").implicitWidth + 20)
        verify(part(item, "messageBubble").width > 400)
    }

    // The quoted message moves the list to bob's first message, and opens no menu.
    function test_d_quotedMessageMovesTheList() {
        openInMain(bob)
        const item = snRow(9507)
        tryVerify(() => !item.contentLoading && item.name === "Anna", 20000)
        verify(item.reply)
        const quoted = part(item, "quoted")
        verify(quoted.visible)
        compare(part(item, "messageBubble").height, 150)
        const centre = centreOf(item, quoted)
        mouseClick(item, centre.x, centre.y, Qt.RightButton)
        verify(!menu().visible)
        // Bob's first message, far up the long chat, comes into view.
        tryVerify(() => {
            const row = rowOf(1)
            if (row < 0)
                return false
            const found = listView().itemAtIndex(row)
            if (!found)
                return false
            const at = found.mapToItem(listView(), 0, 0)
            return at.y + found.height > 0 && at.y < listView().height
        }, 30000, "the quoted message is not in view")
        verify(!menu().visible)
    }

    function test_e_groupRows() {
        openInMain(group)
        const card = snRow(9601)
        compare(card.objectName, "ChatContactExternal")
        tryVerify(() => !card.contentLoading && card.name === "Paolo Rossi", 20000)
        compare(part(card, "messageBubble").x, 70)
        const position = snRow(9602)
        compare(position.objectName, "ChatPositionExternal")
        compare(part(position, "messageBubble").x, 70)
        const missed = snRow(9603)
        compare(missed.objectName, "ChatMissedCall")
        compare(part(missed, "messageBubble").x, 70)
        // The card shows bob's name where the group-info rule says so; a left click on it opens
        // bob's chat.
        const shown = card.show_group_info ? card : position.show_group_info ? position : null
        verify(shown !== null, "no row shows bob's name")
        const header = part(shown, "usernameTextContainer")
        verify(header.visible)
        compare(part(shown, "usernameText").text, "Bob Baker")
        compare(part(shown, "messageBubble").height, shown === card ? 105 : 115)
        const centre = centreOf(shown, header)
        // Its right click asks for the message menu.
        viewBench.placeCursor(shown, centre.x, centre.y)
        mouseClick(shown, centre.x, centre.y, Qt.RightButton)
        tryVerify(() => menu().opened, 5000, "no menu")
        menu().close()
        tryVerify(() => !menu().visible, 5000)
        mouseClick(shown, centre.x, centre.y)
        tryVerify(() => mainChat() === bob, 20000, "bob's chat did not open")
    }

    // The missed call: each click of either button on the card asks the server for a voice call
    // with bob; a right click opens no menu.
    function test_f_missedCallCallsBack() {
        openInMain(bob)
        const item = snRow(9508)
        compare(item.objectName, "ChatMissedCall")
        const before = notificationBench.serverCallRequests().length
        const box = part(item, "callBackBox")
        const centre = centreOf(item, box)
        mouseClick(item, centre.x, centre.y)
        tryVerify(() => notificationBench.serverCallRequests().length === before + 1, 20000, "no call request")
        giveUpCall()
        mouseClick(item, centre.x, centre.y, Qt.RightButton)
        tryVerify(() => notificationBench.serverCallRequests().length === before + 2, 20000, "no second call request")
        verify(!menu().visible)
        giveUpCall()
        for (const request of notificationBench.serverCallRequests().slice(before)) {
            compare(request.invitees, [bob])
            verify(request.onlyAudio)
        }
        // The time and the margin call nobody.
        const time = centreOf(item, part(item, "messageTimeText"))
        mouseClick(item, time.x, time.y)
        wait(0)
        compare(notificationBench.serverCallRequests().length, before + 2)
    }

    function test_g_groupCallBackInvitesItsOnlineMembers() {
        openInMain(group)
        const item = snRow(9603)
        const before = notificationBench.serverCallRequests().length
        const centre = centreOf(item, part(item, "callBackBox"))
        mouseClick(item, centre.x, centre.y)
        tryVerify(() => notificationBench.serverCallRequests().length === before + 1, 20000, "no call request")
        const request = notificationBench.serverCallRequests()[before]
        compare(request.invitees, [bob])
        verify(request.onlyAudio)
        giveUpCall()
    }
}
