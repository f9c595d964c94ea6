import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The sent and received contact cards alone over the real theme and settings: their fixed sizes,
// the name and number on one line each as plain text, the shimmer while the card is prepared,
// and which clicks reach the row, the quoted message and the sender's name.
Item {
    id: root
    width: 600
    height: 800

    Component {
        id: received
        Chat.ChatContactExternal {}
    }
    Component {
        id: sent
        Chat.ChatContactPersonal {}
    }
    // The name as a plain text of the card's font, for the widths the cards must show.
    Text {
        id: plain
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.bold: true
    }
    SignalSpy { id: clicks; signalName: "itemClicked" }
    SignalSpy { id: replies; signalName: "replyClicked" }

    ViewTestCase {
        id: testCase
        name: "ContactCards"

        property int textSize: 14

        function initTestCase() {
            textSize = SettingsManager.textSize
        }
        function cleanup() {
            SettingsManager.textSize = textSize
            clicks.target = null
            clicks.clear()
            replies.target = null
            replies.clear()
            mouseMove(root, root.width - 2, root.height - 2)
            checkWarnings()
        }
        function part(aItem, aName) {
            const found = findChild(aItem, aName)
            verify(found !== null, "no " + aName)
            return found
        }
        function make(aSent, aProperties) {
            const properties = Object.assign({ name: "Bob Brown", number: "+39 333 1234567", time: "10:42" }, aProperties || {})
            const item = createTemporaryObject(aSent ? sent : received, root, properties)
            verify(item !== null)
            tryVerify(() => !isPolishScheduled(part(item, "columnText")), 5000)
            return item
        }
        function centreOf(aItem, aPart) {
            return aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        }

        function test_sizes_data() {
            return [
                { tag: "sent, one to one", sent: true, group: false, reply: false, height: 90, edge: 30 },
                { tag: "sent, group", sent: true, group: true, reply: false, height: 90, edge: 50 },
                { tag: "sent, reply", sent: true, group: false, reply: true, height: 150, edge: 30 },
                { tag: "sent, group asking for its header", sent: true, group: true, info: true, reply: true, height: 150, edge: 50 },
                { tag: "received, one to one", sent: false, group: false, info: false, reply: false, height: 90, edge: 30 },
                { tag: "received, one to one asking for a header", sent: false, group: false, info: true, reply: false, height: 90, edge: 30 },
                { tag: "received, group without header", sent: false, group: true, info: false, reply: false, height: 90, edge: 70 },
                { tag: "received, group with its header", sent: false, group: true, info: true, reply: false, height: 105, edge: 70 },
                { tag: "received, reply", sent: false, group: false, info: false, reply: true, height: 150, edge: 30 },
                { tag: "received, reply with the header", sent: false, group: true, info: true, reply: true, height: 165, edge: 70 },
            ]
        }
        function test_sizes(data) {
            const properties = { group: data.group, reply: data.reply, reply_user: "Carol White", reply_text: "who?", padding: 6 }
            if (!data.sent)
                Object.assign(properties, { show_group_info: data.info, username: "Bob Brown", initial_avatar: "BB", src: 102 })
            const item = make(data.sent, properties)
            const bubble = part(item, "messageBubble")
            compare(bubble.width, 200)
            compare(bubble.height, data.height)
            compare(item.height, data.height + 6)
            if (data.sent)
                compare(item.width - (bubble.x + bubble.width), data.edge)
            else
                compare(bubble.x, data.edge)
            // The quote is made only once the card answers a message.
            const box = findChild(item, "quoted")
            compare(box !== null && box.visible, data.reply)
            if (data.reply)
                verify(box.mapToItem(bubble, 0, 0).y < part(item, "containerIcon").mapToItem(bubble, 0, 0).y)
            // A sent card never has an avatar or a sender's name; a received one only when both
            // flags hold.
            const shown = !data.sent && data.group && data.info
            compare(findChild(item, "avatar") !== null && findChild(item, "avatar").visible, shown)
            compare(findChild(item, "usernameTextContainer") !== null && findChild(item, "usernameTextContainer").visible, shown)
            // The icon's circle and its person.
            const icon = part(item, "containerIcon")
            compare(icon.width, 50)
            compare(icon.height, 50)
            compare(icon.radius, 25)
            compare(icon.mapToItem(bubble, 0, 0).x, data.sent ? 6 : 10)
            compare(part(item, "userImage").source, Qt.url(TLStyle.TLIcons.personFill))
            // A day above: the row grows by the header, the bubble does not.
            item.date = "28 DEC 2026"
            tryVerify(() => part(item, "dateSection").height > 0, 5000)
            compare(item.height, data.height + 6 + part(item, "dateSection").height)
            compare(bubble.height, data.height)
            // A padding of 2 after one's own message.
            item.padding = 2
            compare(item.height, data.height + 2 + part(item, "dateSection").height)
        }

        function test_longAndEmptyFields_data() {
            return [ { tag: "sent", sent: true }, { tag: "received", sent: false } ]
        }
        function test_longAndEmptyFields(data) {
            const item = make(data.sent, { name: "Bartholomew Montgomery-Fitzwilliam the Third of Somewhere",
                                          number: "+3933312345678901234567890123456789" })
            const bubble = part(item, "messageBubble")
            const name = part(item, "contactUsername")
            const number = part(item, "contactNumber")
            for (const line of [name, number]) {
                compare(line.lineCount, 1)
                verify(line.truncated, line.objectName + " not elided")
                verify(line.mapToItem(bubble, line.width, 0).x <= bubble.width, line.objectName + " leaves the bubble")
            }
            compare(bubble.width, 200)
            compare(bubble.height, 90)
            // A vCard without FN and TEL: the circle and two empty lines, the same size.
            item.name = ""
            item.number = ""
            compare(bubble.width, 200)
            compare(bubble.height, 90)
            verify(part(item, "containerIcon").visible)
            compare(name.text, "")
            compare(number.text, "")
        }

        // A peer writes the vCard: its fields are shown as they are, never drawn as markup.
        function test_fieldsArePlainText_data() {
            return [ { tag: "sent", sent: true }, { tag: "received", sent: false } ]
        }
        function test_fieldsArePlainText(data) {
            const markup = "<b>Bob</b><img src=\"x.png\">"
            const item = make(data.sent, { name: markup, number: "<i>555</i>" })
            const name = part(item, "contactUsername")
            compare(name.text, markup)
            compare(name.textFormat, Text.PlainText)
            compare(part(item, "contactNumber").textFormat, Text.PlainText)
            plain.text = markup
            compare(name.implicitWidth, plain.implicitWidth)
        }

        // The card's texts keep 14 pixels (the time 9) whatever the text size.
        function test_fixedTextSizes() {
            SettingsManager.textSize = 20
            for (const sentCard of [true, false]) {
                const item = make(sentCard, {})
                compare(part(item, "contactUsername").font.pixelSize, 14)
                verify(part(item, "contactUsername").font.bold)
                compare(part(item, "contactNumber").font.pixelSize, 14)
                verify(!part(item, "contactNumber").font.bold)
                compare(part(item, "messageTimeText").font.pixelSize, 9)
                compare(part(item, "messageTimeText").text, "10:42")
                compare(part(item, "messageBubble").height, 90)
            }
        }

        function test_shimmerWhilePrepared_data() {
            return [ { tag: "sent", sent: true }, { tag: "received with its header", sent: false } ]
        }
        function test_shimmerWhilePrepared(data) {
            const properties = { contentLoading: true, reply: true }
            if (!data.sent)
                Object.assign(properties, { group: true, show_group_info: true })
            const item = make(data.sent, properties)
            const shimmer = part(item, "loadingEffect")
            verify(shimmer.visible)
            verify(part(shimmer, "pulse").running)
            verify(!part(item, "columnText").visible)
            compare(part(item, "messageBubble").height, data.sent ? 150 : 165)
            if (!data.sent)
                verify(part(item, "avatar").visible)
            item.contentLoading = false
            verify(!shimmer.visible)
            verify(!part(shimmer, "pulse").running)
            verify(part(item, "columnText").visible)
            compare(part(item, "messageBubble").height, data.sent ? 150 : 165)
        }

        function test_clicks_data() {
            return [ { tag: "sent", sent: true }, { tag: "received", sent: false } ]
        }
        function test_clicks(data) {
            const properties = { reply: true, selected: true, group: true }
            if (!data.sent)
                properties.show_group_info = true
            const item = make(data.sent, properties)
            clicks.target = item
            replies.target = item
            const bubble = part(item, "messageBubble")
            // The card: a left click for the selection, a right one for the menu.
            const icon = centreOf(item, part(item, "containerIcon"))
            mouseClick(item, icon.x, icon.y)
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][1], false)
            compare(clicks.signalArguments[0][2], false)
            mouseClick(item, icon.x, icon.y, Qt.RightButton)
            compare(clicks.count, 2)
            compare(clicks.signalArguments[1][1], true)
            compare(clicks.signalArguments[1][2], true)
            // A double click is its clicks and nothing more.
            mouseDoubleClickSequence(item, icon.x, icon.y)
            compare(clicks.count, 4)
            compare(replies.count, 0)
            // The quoted message takes either button for itself.
            const quoted = centreOf(item, part(item, "quoted"))
            mouseClick(item, quoted.x, quoted.y)
            mouseClick(item, quoted.x, quoted.y, Qt.RightButton)
            compare(replies.count, 2)
            compare(clicks.count, 4)
        }

        // The sender's name keeps its left click (the chat opens) and lets a right one through.
        function test_senderNameClicks() {
            const item = make(false, { group: true, show_group_info: true, username: "Bob Brown", src: -1 })
            clicks.target = item
            const header = part(item, "usernameTextContainer")
            verify(header.visible)
            const centre = centreOf(item, header)
            const refused = viewBench.logCount("Try to open invalid chat")
            mouseClick(item, centre.x, centre.y)
            compare(clicks.count, 0)
            // The state manager was asked (a card without a sender's id opens nothing).
            tryVerify(() => viewBench.logCount("Try to open invalid chat") === refused + 1, 5000)
            mouseClick(item, centre.x, centre.y, Qt.RightButton)
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][1], true)
        }

        function test_deliveryTick_data() {
            return [ { tag: "read", flag: 1, icon: TLStyle.TLIcons.read }, { tag: "sent", flag: 4, icon: TLStyle.TLIcons.sent },
                     { tag: "out of range", flag: 7, icon: TLStyle.TLIcons.toSend } ]
        }
        function test_deliveryTick(data) {
            const item = make(true, { flag: data.flag })
            compare(part(item, "messageFlag").source, Qt.url(data.icon))
        }
    }
}
