import QtQuick
import QtTest
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0

// Edits and deletions of messages already shown, pushed by the views' KELD test server: bob's of
// his own messages, and the user's own deletion from another device of a message she sent. The
// row the list shows takes each change; it is not made again.
TextServerCase {
    id: testCase
    name: "ServerChanges"

    readonly property int bob: 102
    readonly property int alice: 101
    readonly property int edit: 11
    readonly property int deletion: 10

    SignalSpy { id: rowClicks; signalName: "itemClicked" }

    function initTestCase() {
        signIn()
        viewBench.storeMessages(bob, [{ sn: 22001, kind: 0, outgoing: true, text: "sent, then taken back" },
                                      { sn: 22002, kind: 0, outgoing: true, text: "mine to keep" }])
        openInMain(bob)
        snRow(22001)
        for (const [sn, text] of [[22101, "first words"], [22102, "\u{1F600}"], [22103, "to be deleted"],
                                  [22104, "stays as it is"]])
            verify(notificationBench.serverSendsChatOfKind(sn, bob, alice, "Bob Baker", text, 0, -1))
        snRow(22104)
    }

    function bobChanges(aSn, aKind, aParentSn, aText) {
        verify(notificationBench.serverSendsChatOfKind(aSn, bob, alice, "Bob Baker", aText, aKind, aParentSn))
    }
    function clicksTaken(aItem) {
        rowClicks.clear()
        rowClicks.target = aItem
        // A left click beside the bubble (the text takes its own for selecting), a right click
        // on the text.
        const beside = aItem.objectName === "ChatMessagePersonal" ? 5 : aItem.width - 5
        mouseClick(aItem, beside, aItem.height - 3, Qt.LeftButton)
        const body = part(aItem, "body")
        mouseClick(body, 4, body.height / 2, Qt.RightButton)
        const count = rowClicks.count
        rowClicks.target = null
        // The message menu a right click opened goes again.
        const menu = findChild(chatList(), "menu")
        if (menu && menu.opened) {
            keyClick(Qt.Key_Escape)
            tryVerify(() => !menu.opened, 5000)
        }
        return count
    }

    function test_editFollowedByTheShownRow() {
        const item = snRow(22101)
        compare(shown(item), "first words")
        compare(part(item, "messageTimeText").text, item.time)
        // An edit whose text links a page: escaped at once, its link marked up by the link finder
        // (the page is the loopback peer's, where the row's preview is fetched).
        const page = webBench.servePage("/edited", "<html><head><title>Edited link</title></head></html>")
        bobChanges(22111, edit, 22101, "now <b>see</b> " + page)
        tryVerify(() => item.isEdited && part(item, "body").text.indexOf("href=\"" + page + "\"") >= 0, 20000,
                  "the edit did not reach the row: " + part(item, "body").text)
        compare(snRow(22101), item)
        compare(shown(item), "now <b>see</b> " + page)
        compare(part(item, "messageTimeText").text, "Edited  " + item.time)
        compare(item.height, part(item, "messageBubble").height + item.padding + headerHeight(item))
    }

    function test_editOutOfTheSingleEmojiForm() {
        const item = snRow(22102)
        verify(item.singleEmoji)
        compare(part(item, "messageBubble").color, Qt.color("transparent"))
        const tall = item.height
        bobChanges(22112, edit, 22102, "\u{1F600} and words")
        tryVerify(() => item.isEdited && !item.singleEmoji, 20000)
        compare(snRow(22102), item)
        compare(part(item, "messageBubble").color, ThemeManager.incomingBubble)
        tryVerify(() => item.height < tall, 5000, "row height " + item.height + " from " + tall)
    }

    function test_deletionOfAReceivedMessage() {
        const item = snRow(22103)
        const other = snRow(22104)
        // Before: the row takes both clicks.
        compare(clicksTaken(item), 2)
        bobChanges(22113, deletion, 22103, "")
        tryVerify(() => item.isDeleted, 20000, "the deletion did not reach the row")
        compare(snRow(22103), item)
        const body = part(item, "body")
        verify(body.font.italic)
        compare(body.color, ThemeManager.secondaryForeground)
        verify(!body.selectByMouse && !body.selectByKeyboard)
        compare(clicksTaken(item), 0)
        // Its neighbour still takes them.
        compare(clicksTaken(other), 2)
        compare(other.isDeleted, false)
    }

    function test_deletionOfASentMessageFromAnotherDevice() {
        const item = snRow(22001)
        compare(item.objectName, "ChatMessagePersonal")
        verify(part(item, "messageFlag").visible)
        compare(clicksTaken(item), 2)
        // The user's own deletion, made on another of her devices, relayed by the server.
        verify(notificationBench.serverSendsChatOfKind(22114, alice, bob, "Alice Archer", "", deletion, 22001))
        tryVerify(() => item.isDeleted, 20000, "the deletion did not reach the row")
        compare(snRow(22001), item)
        verify(!part(item, "messageFlag").visible)
        verify(part(item, "messageTimeText").visible)
        verify(part(item, "body").font.italic)
        compare(clicksTaken(item), 0)
    }

    function test_editOfAnotherAuthorsMessageIgnored() {
        // Bob may edit only what he wrote: the user's own message keeps its text.
        const item = snRow(22002)
        const before = viewBench.logCount("edit ignored")
        bobChanges(22115, edit, 22002, "changed by bob")
        tryVerify(() => viewBench.logCount("edit ignored") > before, 20000)
        compare(snRow(22002), item)
        compare(shown(item), "mine to keep")
        verify(!item.isEdited)
    }
}
