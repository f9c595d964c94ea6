import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The missed-call entry alone over the real theme and settings: a card of fixed size, a call
// back for every click of either button on the inner card and for nothing else, one flash for
// clicks inside it that ends on the hover tint, and no selection.
Item {
    id: root
    width: 600
    height: 800

    Component {
        id: missed
        Chat.ChatMissedCall {}
    }
    SignalSpy { id: calls; signalName: "callBack" }
    SignalSpy { id: flashes; signalName: "started" }

    ViewTestCase {
        id: testCase
        name: "MissedCall"

        function cleanup() {
            calls.target = null
            calls.clear()
            flashes.target = null
            flashes.clear()
            mouseMove(root, root.width - 2, root.height - 2)
            checkWarnings()
        }
        function part(aItem, aName) {
            const found = findChild(aItem, aName)
            verify(found !== null, "no " + aName)
            return found
        }
        function make(aProperties) {
            const item = createTemporaryObject(missed, root, Object.assign({ time: "09:12" }, aProperties || {}))
            verify(item !== null)
            tryVerify(() => !isPolishScheduled(part(item, "columnText")), 5000)
            calls.target = item
            return item
        }
        // Puts the pointer on the inner card; its flash, made once the pointer is there, is spied on.
        function hover(aItem) {
            const centre = centreOf(aItem, part(aItem, "callBackBox"))
            mouseMove(aItem, centre.x, centre.y)
            tryCompare(part(aItem, "callBackBox"), "hovered", true, 5000)
            flashes.target = part(aItem, "shadowAnimation")
            return centre
        }
        function centreOf(aItem, aPart) {
            return aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        }

        function test_sizes_data() {
            return [
                { tag: "one to one", group: false, edge: 30 },
                { tag: "group", group: true, edge: 70 },
            ]
        }
        function test_sizes(data) {
            const item = make({ group: data.group, padding: 6 })
            const card = part(item, "messageBubble")
            compare(card.width, 280)
            compare(card.height, 90)
            compare(card.x, data.edge)
            compare(item.height, 96)
            verify(Qt.colorEqual(card.color, ThemeManager.incomingBubble))
            const inner = part(item, "callBackBox")
            compare(inner.width, 272)
            compare(inner.height, 60)
            compare(inner.mapToItem(card, 0, 0).x, 4)
            compare(inner.mapToItem(card, 0, 0).y, 4)
            compare(part(item, "image").source, Qt.url(TLStyle.TLIcons.missedCall))
            const holder = part(item, "image")
            compare(holder.width, 28)
            compare(holder.height, 28)
            compare(holder.mapToItem(inner, 0, 0).x, 16)
            compare(holder.mapToItem(inner, 0, 0).y, 16)
            tryCompare(part(item, "image"), "status", Image.Ready, 5000)
            compare(part(item, "image").paintedWidth, 28)
            // Both texts in the 212 pixels beside the icon, one line each, cut at the right.
            for (const name of ["missedCallText", "callBackText"]) {
                const line = part(item, name)
                compare(line.width, 212)
                compare(line.mapToItem(inner, 0, 0).x, 60)
                compare(line.maximumLineCount, 1)
                compare(line.elide, Text.ElideRight)
                compare(line.font.pixelSize, 14)
            }
            compare(part(item, "missedCallText").text, "Missed call")
            verify(part(item, "missedCallText").font.bold)
            compare(part(item, "callBackText").text, "Click to call back")
            compare(part(item, "messageTimeText").text, "09:12")
            // The row's width moves nothing.
            root.width = 320
            compare(card.width, 280)
            compare(part(item, "callBackText").width, 212)
            root.width = 600
            item.date = "28 DEC 2026"
            tryVerify(() => part(item, "dateSection").height > 0, 5000)
            compare(item.height, 96 + part(item, "dateSection").height)
            compare(card.height, 90)
        }

        function test_clicksCallBack_data() {
            return [ { tag: "left", button: Qt.LeftButton }, { tag: "right", button: Qt.RightButton } ]
        }
        function test_clicksCallBack(data) {
            const item = make({ selected: true })
            const centre = hover(item)
            mouseClick(item, centre.x, centre.y, data.button)
            compare(calls.count, 1)
            compare(flashes.count, 1)
            // A second click inside the flash calls back again and flashes no more.
            verify(part(item, "shadowAnimation").running)
            mouseClick(item, centre.x, centre.y, data.button)
            compare(calls.count, 2)
            compare(flashes.count, 1)
            // The flash ends on the hover tint, the pointer still on the card.
            tryVerify(() => !part(item, "shadowAnimation").running, 5000)
            compare(part(item, "shadow").opacity, 0.1)
        }

        // The card's margin and the time take no click.
        function test_clicksBesideTheCard() {
            const item = make({})
            hover(item)
            mouseMove(root, root.width - 2, root.height - 2)
            tryCompare(part(item, "callBackBox"), "hovered", false, 5000)
            const card = part(item, "messageBubble")
            const time = centreOf(item, part(item, "messageTimeText"))
            for (const button of [Qt.LeftButton, Qt.RightButton]) {
                mouseClick(item, time.x, time.y, button)
                mouseClick(item, card.x + 2, card.y + 2, button)
                mouseClick(item, card.x + card.width / 2, card.y + card.height - 3, button)
                // Outside the card, on the row.
                mouseClick(item, card.x + card.width + 20, card.y + 10, button)
            }
            compare(calls.count, 0)
            compare(flashes.count, 0)
        }

        // Hovering tints the card; leaving during the flash stops it and clears the tint.
        function test_hoverAndLeave() {
            const item = make({})
            const inner = part(item, "callBackBox")
            const shadow = part(item, "shadow")
            const centre = centreOf(item, inner)
            mouseMove(item, centre.x, centre.y)
            tryCompare(inner, "hovered", true, 5000)
            compare(shadow.opacity, 0.1)
            mouseClick(item, centre.x, centre.y)
            verify(part(item, "shadowAnimation").running)
            mouseMove(root, root.width - 2, root.height - 2)
            tryCompare(inner, "hovered", false, 5000)
            verify(!part(item, "shadowAnimation").running)
            compare(shadow.opacity, 0)
            // A flash that starts away from the card ends clear.
            inner.hovered = false
            part(item, "shadowAnimation").start()
            tryVerify(() => !part(item, "shadowAnimation").running, 5000)
            compare(shadow.opacity, 0)
        }

        // Selected, as the list never makes it, it still looks the same.
        function test_selectionNeverShown() {
            const item = make({ selected: false })
            verify(findChild(item, "selection") === null)
            const before = grabImage(item)
            item.selected = true
            const after = grabImage(item)
            verify(before.equals(after), "the selected entry looks different")
        }
    }
}
