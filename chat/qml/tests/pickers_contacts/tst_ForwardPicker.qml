import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.types 1.0
import "../support"

// The forward panel of the conversation view in the main window over the signed-in profile:
// the line of ticked names, the send button, the search, the resets on closing, and the
// forwarded messages as the views' KELD test server receives them (the picture sent again
// through the transfer service over memory).
ViewTestCase {
    id: testCase
    name: "ForwardPicker"

    property var win: null
    readonly property int chat: 104
    // Oldest first as stored; handed to the panel in another order.
    readonly property var stored: [
        { sn: 9601, kind: 0, outgoing: false, text: "first to forward" },
        { sn: 9602, kind: 1, outgoing: false, fileName: "photo.png", fileSize: 100, fileUid: "uid-photo" },
        { sn: 9603, kind: 5, outgoing: false, latitude: "45.1", longitude: "9.2" },
        { sn: 9604, kind: 4, outgoing: false, fileName: "never.pdf", fileSize: 11, fileUid: "uid-never" },
        { sn: 9605, kind: 6, outgoing: false, fileName: "card.vcf",
          vcard: "BEGIN:VCARD\nVERSION:3.0\nFN:Zed Zimmer\nEND:VCARD\n" },
        { sn: 9606, kind: 0, outgoing: true, text: "second to forward" }
    ]

    function initTestCase() {
        viewBench.watchWarnings()
        viewBench.installFakeTransfers()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 800
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        // The picture was downloaded once; the document never was.
        const kept = viewBench.writeChatFile(chat, "photo.png", "")
        verify(kept !== "")
        verify(mediaBench.copyOver(mediaBench.picture("photo-source.png", 40, 30), kept))
        viewBench.storeMessages(chat, stored)
        openInMain(chat)
        tryVerify(() => rowOf(9606) >= 0 && rowOf(9601) >= 0, 20000)
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function cleanup() {
        // Made at the view's first opening: none before.
        if (picker() && picker().visible) {
            picker().close()
            tryVerify(() => !picker().visible, 10000)
        }
        checkWarnings()
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function picker() {
        return findChild(view(), "forwardPicker")
    }
    function part(aName) {
        return findChild(picker().contentItem, aName)
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function openInMain(aDbid) {
        if (mainChat() !== aDbid)
            StateManagerKeld.openChat(aDbid)
        tryVerify(() => view() && view().chatDBID === aDbid && findChild(view(), "chatList").messageList
                  && findChild(view(), "list").count > 0, 20000)
    }
    function rowOf(aSn) {
        const model = findChild(view(), "chatList").messageList
        for (let row = 0; row < model.rowCount(); ++row) {
            if (model.getSN(row) === aSn)
                return row
        }
        return -1
    }
    function tagOf(aSn) {
        return findChild(view(), "chatList").messageList.getTag(rowOf(aSn))
    }
    function show(aTags) {
        view().showForwardPicker(aTags)
        tryVerify(() => picker().opened, 10000)
        tryCompare(part("main"), "opacity", 1, 10000)
    }
    // The list's rows as shown: their database ids in order.
    function shownIds() {
        const list = part("list")
        const ids = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            ids.push(list.itemAtIndex(i).mDbid)
        }
        return ids
    }
    function rowFor(aDbid) {
        const list = part("list")
        let found = null
        tryVerify(() => {
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                list.forceLayout()
                const item = list.itemAtIndex(i)
                if (item && item.mDbid === aDbid) {
                    found = item
                    return true
                }
            }
            return false
        }, 10000, "no row of " + aDbid)
        return found
    }
    // A click on the row, as the user ticks or unticks it.
    function toggle(aDbid) {
        const row = rowFor(aDbid)
        mouseClick(row, row.width / 3, row.height / 2)
    }
    function search(aText) {
        part("searchBar").text = aText
    }
    function nameOf(aDbid) {
        return ModelManager.getContact(aDbid).displayName
    }
    function sentSince(aFrom) {
        return notificationBench.serverReceivedChats().slice(aFrom)
    }

    function test_a_ticksInOrderAndTheSendButton() {
        show([tagOf(9601)])
        compare(part("titleText").text, "Forward")
        compare(part("messageText").text, "1 message")
        compare(part("listOfContactsSelected").text, "No contacts selected yet")
        verify(!part("sentForward").visible)
        compare(part("list").count, 6)
        toggle(105)
        verify(part("sentForward").visible, "shown from the first tick")
        toggle(102)
        toggle(107)
        compare(part("listOfContactsSelected").text, [nameOf(105), nameOf(102), nameOf(107)].join(", "))
        compare(ModelManager.forwardContactChats.selectedContactDBIDs(), [105, 102, 107])
        verify(rowFor(102).mChecked)
        toggle(102)
        compare(part("listOfContactsSelected").text, [nameOf(105), nameOf(107)].join(", "))
        toggle(105)
        toggle(107)
        compare(part("listOfContactsSelected").text, "No contacts selected yet")
        verify(!part("sentForward").visible)
        compare(ModelManager.forwardContactChats.selectedCount, 0)
    }

    function test_b_searches_data() {
        return [
            { tag: "two words in any order and case", text: "cooper CAROL", ids: [103] },
            { tag: "two words of one name", text: "ba bo", ids: [102] },
            { tag: "mixed case", text: "dAvE", ids: [104] },
            { tag: "a word of no name", text: "zz", ids: [] },
            { tag: "blanks only", text: "   ", ids: [] },
            { tag: "empty", text: "", ids: [102, 103, 104, 105, 106, 107] }
        ]
    }
    function test_b_searches(data) {
        show([tagOf(9601)])
        search(data.text)
        tryCompare(part("list"), "count", data.ids.length, 10000)
        compare(shownIds().sort(), data.ids)
    }

    function test_c_ticksSurviveTheFilter() {
        show([tagOf(9601), tagOf(9606)])
        compare(part("messageText").text, "2 messages")
        search("carol")
        tryCompare(part("list"), "count", 1, 10000)
        toggle(103)
        search("bob")
        tryCompare(part("list"), "count", 1, 10000)
        verify(!rowFor(102).mChecked)
        toggle(102)
        search("")
        tryCompare(part("list"), "count", 6, 10000)
        verify(rowFor(103).mChecked)
        verify(rowFor(102).mChecked)
        compare(part("listOfContactsSelected").text, [nameOf(103), nameOf(102)].join(", "))
        search("carol")
        tryCompare(part("list"), "count", 1, 10000)
        verify(rowFor(103).mChecked)
    }

    function test_d_closingWithoutSendingResetsEverything_data() {
        return [{ tag: "Escape", escape: true }, { tag: "a press outside", escape: false }]
    }
    function test_d_closingWithoutSendingResetsEverything(data) {
        const chatList = findChild(view(), "chatList")
        // The view's multiple selection, as its bar's forward button leaves it.
        chatList.enableSelection()
        verify(chatList.selectionEnabled)
        const before = notificationBench.serverReceivedChats().length
        show([tagOf(9601)])
        toggle(103)
        search("car")
        tryCompare(part("list"), "count", 1, 10000)
        if (data.escape) {
            keyClick(Qt.Key_Escape)
        } else {
            const at = picker().contentItem.mapToItem(win.contentItem, 0, 0)
            mouseClick(win.contentItem, at.x > 20 ? 10 : win.width - 10, win.height - 10)
        }
        tryVerify(() => !picker().visible, 10000)
        compare(picker().messages, [])
        compare(ModelManager.forwardContactChats.selectedCount, 0)
        compare(part("searchBar").text, "")
        verify(!chatList.selectionEnabled, "the view's selection ended")
        tryVerify(() => findChild(view(), "msgTextArea").activeFocus, 10000)
        // Reopened: the whole list from its top, nothing ticked.
        show([tagOf(9601)])
        compare(part("list").count, 6)
        compare(part("list").contentY, part("list").originY)
        compare(part("listOfContactsSelected").text, "No contacts selected yet")
        verify(!rowFor(103).mChecked)
        compare(notificationBench.serverReceivedChats().length, before, "nothing forwarded")
    }

    // The list follows the contacts while open; the ticks of the chats still listed stay (the
    // forward proxy keeps them across its rebuild), a ticked contact that leaves drops out.
    function test_e_aContactAddedOrRemovedWhileOpen() {
        show([tagOf(9601)])
        toggle(103)
        StateManagerKeld.addContact(109, "Frank", "Fischer")
        tryVerify(() => part("list").count === 7, 20000, "the new contact is listed")
        compare(ModelManager.forwardContactChats.selectedContactDBIDs(), [103])
        verify(rowFor(103).mChecked)
        toggle(109)
        compare(part("listOfContactsSelected").text, [nameOf(103), "Frank Fischer"].join(", "))
        StateManagerKeld.removeContact(109)
        tryVerify(() => part("list").count === 6, 20000, "the contact left the list")
        tryCompare(part("listOfContactsSelected"), "text", nameOf(103), 10000)
        compare(ModelManager.forwardContactChats.selectedContactDBIDs(), [103])
        verify(part("sentForward").visible)
    }

    function test_f_forwardToTwoChatsInTickOrder() {
        const before = notificationBench.serverReceivedChats().length
        const uploads = viewBench.logCount("ModelManager::uploadFileWithDBID - DBID:")
        // Newest first as a selection may hand them; forwarded oldest first.
        show(stored.slice().reverse().map((aMessage) => tagOf(aMessage.sn)))
        compare(part("messageText").text, "6 messages")
        toggle(103)
        toggle(102)
        mouseClick(part("sentForward"))
        tryVerify(() => !picker().visible, 10000)
        compare(viewBench.consoleCount("ForwardPicker.onClicked - messages: 6 contacts: 2"), 1)
        // Texts and the card at once; the picture once its new upload has ended.
        tryVerify(() => sentSince(before).length === 8, 30000, JSON.stringify(sentSince(before)))
        const sent = sentSince(before)
        for (const message of sent)
            compare(message.parentSN, -1, "no reply reference")
        const immediate = sent.filter((aMessage) => aMessage.kind !== 1)
        compare(immediate.map((aMessage) => aMessage.to), [103, 103, 103, 102, 102, 102])
        compare(immediate.map((aMessage) => aMessage.kind), [0, 3, 0, 0, 3, 0])
        compare(immediate[0].text, "first to forward")
        compare(immediate[2].text, "second to forward")
        compare(immediate[1].vcard, stored[4].vcard)
        const pictures = sent.filter((aMessage) => aMessage.kind === 1)
        compare(pictures.map((aMessage) => aMessage.to).sort(), [102, 103])
        for (const message of pictures)
            compare(message.fileName, "photo.png")
        // Sent again as new uploads, one a chat; the position and the document not at all.
        compare(viewBench.logCount("ModelManager::uploadFileWithDBID - DBID:"), uploads + 2)
        // Two chats: the conversation stays (an opening would have come with the database's
        // answer long before the uploads ended).
        compare(mainChat(), chat)
        compare(view().chatDBID, chat)
    }

    function test_g_forwardToOneChatOpensIt() {
        const before = notificationBench.serverReceivedChats().length
        show([tagOf(9606)])
        toggle(106)
        mouseClick(part("sentForward"))
        tryVerify(() => !picker().visible, 10000)
        tryVerify(() => sentSince(before).length === 1, 20000)
        compare(sentSince(before)[0].to, 106)
        compare(sentSince(before)[0].text, "second to forward")
        tryVerify(() => mainChat() === 106 && view() && view().chatDBID === 106, 20000)
        openInMain(chat)
    }
}
