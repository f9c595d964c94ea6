import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The sent and received positions alone over the real theme and settings: the coordinate line
// exactly as the texts come, the bubble as wide as that line, the fixed heights, and a double
// click of either button asking once for the map after the click of its first press.
Item {
    id: root
    width: 600
    height: 800

    Component {
        id: received
        Chat.ChatPositionExternal {}
    }
    Component {
        id: sent
        Chat.ChatPositionPersonal {}
    }
    // The coordinate line as a plain text of the card's font.
    Text {
        id: plain
        textFormat: Text.PlainText
        font.pixelSize: 14
    }

    ViewTestCase {
        id: testCase
        name: "Positions"

        property int textSize: 14
        // What the delegate emitted, in order.
        property var heard: []

        function initTestCase() {
            textSize = SettingsManager.textSize
        }
        function cleanup() {
            SettingsManager.textSize = textSize
            heard = []
            mouseMove(root, root.width - 2, root.height - 2)
            checkWarnings()
        }
        function part(aItem, aName) {
            const found = findChild(aItem, aName)
            verify(found !== null, "no " + aName)
            return found
        }
        function make(aSent, aProperties) {
            const item = createTemporaryObject(aSent ? sent : received, root, aProperties || {})
            verify(item !== null)
            item.itemClicked.connect((aIndex, aRight, aSelected) => heard.push("click " + aRight + " " + aSelected))
            item.positionClicked.connect(() => heard.push("position"))
            item.replyClicked.connect(() => heard.push("reply"))
            tryVerify(() => !isPolishScheduled(part(item, "columnText")), 5000)
            return item
        }
        function centreOf(aItem, aPart) {
            return aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        }

        function test_coordinateLine_data() {
            const longText = "45.50000000000000000000000000000000000000000000000001"
            return [
                { tag: "default, sent", sent: true, line: "Coordinate: 0.0 - 0.0" },
                { tag: "default, received", sent: false, line: "Coordinate: 0.0 - 0.0" },
                { tag: "signed, sent", sent: true, latitude: "45.5", longitude: "-9.2", line: "Coordinate: 45.5 - -9.2" },
                { tag: "signed, received", sent: false, latitude: "45.5", longitude: "-9.2", line: "Coordinate: 45.5 - -9.2" },
                { tag: "empty, sent", sent: true, latitude: "", longitude: "", line: "Coordinate:  - " },
                { tag: "empty, received", sent: false, latitude: "", longitude: "", line: "Coordinate:  - " },
                { tag: "long, sent", sent: true, latitude: longText, longitude: longText, line: "Coordinate: " + longText + " - " + longText },
                { tag: "long, received", sent: false, latitude: longText, longitude: longText, line: "Coordinate: " + longText + " - " + longText },
                { tag: "markup, received", sent: false, latitude: "<img src=\"x.png\">", longitude: "<b>9</b>",
                  line: "Coordinate: <img src=\"x.png\"> - <b>9</b>" },
            ]
        }
        function test_coordinateLine(data) {
            const properties = {}
            if (data.latitude !== undefined)
                Object.assign(properties, { latitude: data.latitude, longitude: data.longitude })
            const item = make(data.sent, properties)
            const line = part(item, "latitudeText")
            compare(line.text, data.line)
            compare(line.textFormat, Text.PlainText)
            compare(line.lineCount, 1)
            verify(!line.truncated)
            plain.text = data.line
            compare(line.implicitWidth, plain.implicitWidth)
            // The bubble is the line and the card's margins, with no limit.
            const bubble = part(item, "messageBubble")
            compare(bubble.width, plain.implicitWidth + 20)
            if (data.tag.startsWith("long"))
                verify(bubble.width > root.width, "the long line was limited")
            // However short the line, the title, the hint and the time stay inside, elided.
            for (const name of ["titleText", "latitudeText", "longitudeText", "messageTimeText"]) {
                const inside = part(item, name)
                verify(inside.mapToItem(bubble, inside.width, 0).x <= bubble.width, name + " leaves the bubble")
            }
            if (data.tag.startsWith("empty"))
                verify(part(item, "longitudeText").truncated)
            compare(part(item, "titleText").text, "📌 Position")
            compare(part(item, "longitudeText").text, "Double click to open it")
        }

        // The width follows the texts as they change; the title, the hint and the sender's name
        // never set it.
        function test_widthFollowsTheCoordinates() {
            const item = make(false, { latitude: "1", longitude: "2", group: true, show_group_info: true,
                                       username: "Maximilian Alexander Bartholomew-Montgomery" })
            const bubble = part(item, "messageBubble")
            const narrow = bubble.width
            verify(part(item, "usernameText").implicitWidth > narrow)
            plain.text = "Coordinate: 1 - 2"
            compare(narrow, plain.implicitWidth + 20)
            item.latitude = "45.123456"
            plain.text = "Coordinate: 45.123456 - 2"
            tryCompare(bubble, "width", plain.implicitWidth + 20, 5000)
            verify(bubble.width > narrow)
        }

        function test_sizes_data() {
            return [
                { tag: "sent, one to one", sent: true, group: false, reply: false, height: 100, edge: 30 },
                { tag: "sent, group", sent: true, group: true, reply: false, height: 100, edge: 50 },
                { tag: "sent, reply", sent: true, group: false, reply: true, height: 160, edge: 30 },
                { tag: "received, one to one", sent: false, group: false, info: false, reply: false, height: 100, edge: 30 },
                { tag: "received, one to one asking for a header", sent: false, group: false, info: true, reply: false, height: 100, edge: 30 },
                { tag: "received, group without header", sent: false, group: true, info: false, reply: false, height: 100, edge: 70 },
                { tag: "received, group with its header", sent: false, group: true, info: true, reply: false, height: 115, edge: 70 },
                { tag: "received, reply with the header", sent: false, group: true, info: true, reply: true, height: 175, edge: 70 },
                { tag: "received, reply", sent: false, group: false, info: false, reply: true, height: 160, edge: 30 },
            ]
        }
        function test_sizes(data) {
            const properties = { latitude: "45.5", longitude: "-9.2", group: data.group, reply: data.reply,
                                 reply_user: "Carol White", reply_text: "where?", padding: 6 }
            if (!data.sent)
                Object.assign(properties, { show_group_info: data.info, username: "Bob Brown", initial_avatar: "BB", src: 102 })
            const item = make(data.sent, properties)
            const bubble = part(item, "messageBubble")
            compare(bubble.height, data.height)
            compare(item.height, data.height + 6)
            if (data.sent)
                compare(item.width - (bubble.x + bubble.width), data.edge)
            else
                compare(bubble.x, data.edge)
            // The quote is made only once the position answers a message.
            compare(findChild(item, "quoted") !== null && findChild(item, "quoted").visible, data.reply)
            const shown = !data.sent && data.group && data.info
            compare(findChild(item, "avatar") !== null && findChild(item, "avatar").visible, shown)
            compare(findChild(item, "usernameTextContainer") !== null && findChild(item, "usernameTextContainer").visible, shown)
            // The text size moves nothing: the card's lines keep 14 and 12 pixels.
            SettingsManager.textSize = 22
            compare(bubble.height, data.height)
            compare(part(item, "titleText").font.pixelSize, 14)
            verify(part(item, "titleText").font.bold)
            compare(part(item, "latitudeText").font.pixelSize, 14)
            compare(part(item, "longitudeText").font.pixelSize, 12)
            verify(part(item, "longitudeText").font.italic)
            plain.text = "Coordinate: 45.5 - -9.2"
            compare(bubble.width, plain.implicitWidth + 20)
            // The reply box comes and goes with 60 pixels.
            item.reply = !data.reply
            compare(bubble.height, data.height + (data.reply ? -60 : 60))
            item.reply = data.reply
            item.date = "28 DEC 2026"
            tryVerify(() => part(item, "dateSection").height > 0, 5000)
            compare(item.height, data.height + 6 + part(item, "dateSection").height)
        }

        function test_doubleClickAsksForTheMap_data() {
            return [
                { tag: "sent, left", sent: true, button: Qt.LeftButton },
                { tag: "sent, right", sent: true, button: Qt.RightButton },
                { tag: "received, left", sent: false, button: Qt.LeftButton },
                { tag: "received, right", sent: false, button: Qt.RightButton },
            ]
        }
        function test_doubleClickAsksForTheMap(data) {
            const item = make(data.sent, { latitude: "45.5", longitude: "-9.2", reply: true, selected: true })
            const line = centreOf(item, part(item, "latitudeText"))
            mouseDoubleClickSequence(item, line.x, line.y, data.button)
            const right = data.button === Qt.RightButton
            const click = "click " + right + " " + right
            // The first press's click, the map once, and the second press's click.
            compare(heard.slice(0, 2), [click, "position"])
            compare(heard.filter((aWhat) => aWhat === "position").length, 1)
            // The quoted message: its own click, no map.
            heard = []
            const quoted = centreOf(item, part(item, "quoted"))
            mouseDoubleClickSequence(item, quoted.x, quoted.y, data.button)
            compare(heard, ["reply", "reply"])
        }

        // A left click on the sender's name asks the state manager to open the chat and stays
        // there; a right one reaches the row.
        function test_senderName() {
            const item = make(false, { group: true, show_group_info: true, src: -1 })
            const name = centreOf(item, part(item, "usernameTextContainer"))
            const refused = viewBench.logCount("Try to open invalid chat")
            mouseClick(item, name.x, name.y)
            tryVerify(() => viewBench.logCount("Try to open invalid chat") === refused + 1, 5000)
            compare(heard, [])
            mouseClick(item, name.x, name.y, Qt.RightButton)
            compare(heard, ["click true false"])
        }
    }
}
