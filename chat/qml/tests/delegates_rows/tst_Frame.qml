import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The message row frame through a delegate built from its parts, as every message delegate
// builds it, and the notice: the spacer, the bubble's place, the avatar and name, the tick, the
// shimmer, the row height, the clicks, the reply box's flash; over the real singletons and, for
// the click on a sender's name, the real state manager with the signed-in profile's chats.
Item {
    id: root
    width: 600
    height: 500

    Component {
        id: frameDelegate
        FrameTestDelegate {}
    }
    Component {
        id: notice
        Chat.ChatGenericMessage {}
    }

    SignalSpy { id: clicks; signalName: "itemClicked" }
    SignalSpy { id: replies; signalName: "replyClicked" }
    SignalSpy { id: boxClicks; signalName: "itemClicked" }

    ViewTestCase {
        id: testCase
        name: "Frame"

        property var win: null

        function initTestCase() {
            viewBench.watchWarnings()
            const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            win = component.createObject(null)
            tryVerify(() => win.visible, 10000)
            viewBench.startState()
            tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
            tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        }
        function cleanupTestCase() {
            destroyWindow(win)
        }
        function cleanup() {
            SettingsManager.theme = "dark"
            SettingsManager.textSize = 14
            clicks.target = null
            replies.target = null
            boxClicks.target = null
            clicks.clear()
            replies.clear()
            boxClicks.clear()
            checkWarnings()
        }

        function make(aProperties) {
            const item = createTemporaryObject(frameDelegate, root, aProperties || {})
            verify(item !== null)
            return item
        }
        function part(aItem, aName) {
            const found = findChild(aItem, aName)
            verify(found !== null, "no " + aName)
            return found
        }
        function mainChat() {
            const contact = ModelManager.mainWindowChatContact
            return contact ? contact.DBID : -1
        }

        function test_spacerAndRowHeight_data() {
            return [
                { tag: "padding 2, no date", padding: 2, date: "" },
                { tag: "padding 6, no date", padding: 6, date: "" },
                { tag: "padding 2 under a date", padding: 2, date: "28 DEC 2026" },
                { tag: "padding 6 under a date", padding: 6, date: "28 DEC 2026" },
            ]
        }
        function test_spacerAndRowHeight(data) {
            const item = make({ padding: data.padding, date: data.date })
            const header = part(item, "dateSection")
            const spacer = part(item, "spacer")
            const bubble = part(item, "messageBubble")
            compare(header.height > 0, data.date !== "")
            compare(spacer.y, header.height)
            compare(spacer.height, data.padding - 1)
            compare(spacer.opacity, 0)
            compare(spacer.width, item.width)
            compare(bubble.y, header.height + data.padding - 1)
            compare(item.height, bubble.height + data.padding + header.height)
            // One pixel of the padding stays below the bubble.
            compare(item.height - (bubble.y + bubble.height), 1)
            compare(bubble.height, part(item, "columnText").implicitHeight + 2)
            // The click area and the selection cover the row below the header.
            const area = part(item, "rowClickArea")
            compare(area.y, header.height)
            compare(area.height, item.height - header.height)
            const selection = part(item, "selection")
            compare(selection.y, header.height + 1)
            compare(selection.height, item.height - header.height - 2)
            compare(selection.width, item.width)
        }

        function test_bubbleMarginsByGroupAlone_data() {
            return [
                { tag: "received in a group", received: true, group: true, show: true, left: 70 },
                { tag: "received in a group, no info", received: true, group: true, show: false, left: 70 },
                { tag: "received one to one", received: true, group: false, show: true, left: 30 },
                { tag: "sent in a group", received: false, group: true, show: true, right: 50 },
                { tag: "sent one to one", received: false, group: false, show: false, right: 30 },
            ]
        }
        function test_bubbleMarginsByGroupAlone(data) {
            const item = make({ received: data.received, group: data.group, show_group_info: data.show })
            const bubble = part(item, "messageBubble")
            if (data.received) {
                compare(bubble.x, data.left)
                verify(Qt.colorEqual(bubble.color, ThemeManager.incomingBubble))
            } else {
                compare(item.width - bubble.x - bubble.width, data.right)
                verify(Qt.colorEqual(bubble.color, ThemeManager.outgoingBubble))
            }
            compare(bubble.radius, 10)
            SettingsManager.theme = "light"
            verify(Qt.colorEqual(bubble.color, data.received ? "#cff1fc" : "#d9fdd3"))
        }

        function test_avatarAndNameOnlyWithBothFlags_data() {
            return [
                { tag: "both", group: true, show: true, shown: true },
                { tag: "group only", group: true, show: false, shown: false },
                { tag: "info only", group: false, show: true, shown: false },
                { tag: "neither", group: false, show: false, shown: false },
            ]
        }
        function test_avatarAndNameOnlyWithBothFlags(data) {
            const item = make({ group: data.group, show_group_info: data.show, date: "28 DEC 2026" })
            const avatar = part(item, "avatar")
            const name = part(item, "usernameTextContainer")
            compare(avatar.visible, data.shown)
            compare(name.visible, data.shown)
            compare(avatar.x, 25)
            compare(avatar.y, part(item, "spacer").y + part(item, "spacer").height)
            compare(avatar.width, 32)
            compare(avatar.height, 32)
            compare(avatar.dbid, 104)
            compare(avatar.avatarText, "DD")
            verify(!avatar.isGroup)
            verify(avatar.removeStatus)
            const text = part(item, "usernameText")
            compare(text.text, "Dave Dalton")
            compare(text.textFormat, Text.PlainText)
            verify(text.font.bold)
            compare(text.font.pixelSize, SettingsManager.textSize)
            compare(text.color, TLStyle.TLUtility.usernameColorForSrc(104, ThemeManager.isDarkTheme))
            // With the name, the content starts under it; without, at the column's top.
            const content = part(item, "content")
            if (data.shown) {
                compare(name.y, 4)
                compare(name.x, 8)
                verify(content.y >= name.y + name.height)
            } else {
                compare(content.y, 8)
            }
        }

        function test_tickForEachFlag_data() {
            return [
                { tag: "-1", flag: -1, icon: "toSend" },
                { tag: "0", flag: 0, icon: "readDownloaded" },
                { tag: "1", flag: 1, icon: "read" },
                { tag: "2", flag: 2, icon: "downloaded" },
                { tag: "3", flag: 3, icon: "delivered" },
                { tag: "4", flag: 4, icon: "sent" },
                { tag: "5", flag: 5, icon: "toSend" },
                { tag: "6", flag: 6, icon: "toSend" },
            ]
        }
        function test_tickForEachFlag(data) {
            const item = make({ received: false, flag: data.flag })
            const tick = part(item, "messageFlag")
            verify(tick.visible)
            compare(tick.source, Qt.resolvedUrl(TLStyle.TLIcons[data.icon]))
            compare(tick.status, Image.Ready)
            compare(tick.width, 14)
            compare(tick.height, 11)
            const time = part(item, "messageTimeText")
            compare(time.text, "11:51")
            compare(time.font.pixelSize, 9)
            verify(Qt.colorEqual(time.color, ThemeManager.secondaryForeground))
            verify(tick.x >= time.x + time.width, "the tick right of the time")
            item.isEdited = true
            compare(time.text, "Edited  11:51")
        }

        function test_shimmerByThemeAndOnlyWhileLoading() {
            const item = make()
            const shimmer = part(item, "loadingEffect")
            const column = part(item, "columnText")
            verify(!shimmer.visible)
            verify(column.visible)
            compare(shimmer.opacity, 0.075)
            compare(shimmer.z, 1)
            compare(shimmer.radius, 10)
            verify(Qt.colorEqual(shimmer.color, "white"))
            // Nothing pulses before the content loads (the pulse is made only then).
            verify(findChild(shimmer, "pulse") === null || !findChild(shimmer, "pulse").running)
            item.contentLoading = true
            verify(part(shimmer, "pulse").running)
            verify(shimmer.visible)
            verify(!column.visible)
            // It pulses between 0.07 and 0.15 and back while the content loads.
            tryVerify(() => shimmer.opacity > 0.149, 10000, "up " + shimmer.opacity)
            tryVerify(() => shimmer.opacity < 0.071, 10000, "down " + shimmer.opacity)
            SettingsManager.theme = "light"
            verify(Qt.colorEqual(shimmer.color, "black"))
            SettingsManager.theme = "dark"
            verify(Qt.colorEqual(shimmer.color, "white"))
            item.contentLoading = false
            verify(!shimmer.visible)
            verify(column.visible)
            verify(!part(shimmer, "pulse").running, "the pulse stopped with the loading")
        }

        function test_rowClicks_data() {
            return [
                { tag: "left", button: Qt.LeftButton, selected: false, args: [7, false, false] },
                { tag: "left while selected", button: Qt.LeftButton, selected: true, args: [7, false, false] },
                { tag: "right", button: Qt.RightButton, selected: false, args: [7, true, false] },
                { tag: "right while selected", button: Qt.RightButton, selected: true, args: [7, true, true] },
            ]
        }
        function test_rowClicks(data) {
            const item = make({ selected: data.selected, date: "28 DEC 2026" })
            clicks.target = item
            const selection = part(item, "selection")
            verify(Qt.colorEqual(selection.color, data.selected ? ThemeManager.msgSelectionBg : "transparent"))
            // Beside the bubble: the row's own area.
            mouseClick(item, item.width - 10, item.height - 5, data.button)
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][0], data.args[0])
            compare(clicks.signalArguments[0][1], data.args[1])
            compare(clicks.signalArguments[0][2], data.args[2])
            // The date header takes no click.
            mouseClick(item, item.width / 2, 5, data.button)
            compare(clicks.count, 1)
            // A deleted message takes none at all.
            item.isDeleted = true
            mouseClick(item, item.width - 10, item.height - 5, data.button)
            compare(clicks.count, 1)
        }

        function test_aClickOnTheSenderNameOpensTheChat() {
            const target = mainChat() === 104 ? 103 : 104
            const item = make({ group: true, show_group_info: true, src: target })
            const name = part(item, "usernameTextContainer")
            const mouse = part(item, "mouse")
            verify(mouse.hoverEnabled)
            mouseMove(name, 2, 2)
            tryVerify(() => mouse.containsMouse, 2000)
            compare(mouse.cursorShape, Qt.PointingHandCursor)
            verify(part(item, "usernameText").font.underline)
            clicks.target = item
            mouseClick(name, 2, 2)
            tryVerify(() => mainChat() === target, 20000, "open chat " + mainChat())
            compare(clicks.count, 0, "the name's click is its own")
            mouseMove(item, item.width - 5, item.height - 2)
            compare(mouse.cursorShape, Qt.ArrowCursor)
        }

        function test_aDisabledSenderNameDoesNothing() {
            const other = mainChat() === 103 ? 104 : 103
            const before = mainChat()
            const item = make({ group: true, show_group_info: true, src: other, isDeleted: true })
            const name = part(item, "usernameTextContainer")
            verify(!part(item, "mouse").enabled)
            mouseClick(name, 2, 2)
            // What the click would have set off has had its turn.
            viewBench.settleWorker()
            wait(0)
            compare(mainChat(), before)
        }

        function test_replyBoxInTheFrame() {
            const item = make({ reply: false })
            const box = part(item, "replyBox")
            const content = part(item, "content")
            verify(!box.visible)
            const hiddenHeight = box.height
            // No room while hidden: the content sits at its own margin.
            compare(content.y, 8)
            item.reply = true
            compare(box.height, hiddenHeight)
            verify(box.visible)
            compare(box.width, part(item, "columnText").width - 16)
            // The column lays out again on its next polish.
            tryCompare(box, "x", 8, 2000)
            tryCompare(box, "y", 5, 2000)
            tryVerify(() => content.y >= box.y + box.height + 8, 2000, "content at " + content.y)
            compare(box.height, part(box, "messageReplyUsernameText").height + part(box, "messageReplyMessageText").height + 16)
            // The delegate's radius and margin, read from it.
            compare(part(box, "replyRectangle").radius, 10)
            compare(box.custom_margin, 8)
            const bar = part(box, "leftBorder")
            compare(bar.width, 8)
            compare(bar.height, box.height)
            verify(Qt.colorEqual(bar.children[0].color, ThemeManager.incomingReplyBorder))
            const user = part(box, "messageReplyUsernameText")
            const place = user.mapToItem(box, 0, 0)
            compare(place.x, 14)
            compare(place.y, 8)
            compare(box.width - (place.x + user.width), 11)
            // Theme and text size restyle it, the size its height too.
            SettingsManager.theme = "light"
            verify(Qt.colorEqual(part(box, "replyRectangle").color, ThemeManager.bubbleInternalOverlay))
            verify(Qt.colorEqual(bar.children[0].color, ThemeManager.incomingReplyBorder))
            verify(Qt.colorEqual(user.color, "#1e1e1e"))
            const before = box.height
            SettingsManager.textSize = 20
            tryVerify(() => box.height > before, 2000)
        }

        function test_replyLinesAreOneLineWithAnEllipsis_data() {
            const longText = "a quoted message far longer than the narrow bubble it is quoted in, on and on"
            return [
                { tag: "long", user: "Someone With A Very Long Name Indeed, Longer Than The Box", text: longText, truncated: true },
                { tag: "several lines", user: "Bob", text: "first line\nsecond line\nthird", truncated: true },
                { tag: "markup", user: "<b>Bob</b>", text: "<i>it</i> <img src=\"http://127.0.0.1:9/x.png\">", truncated: false },
                { tag: "empty", user: "", text: "", truncated: false },
            ]
        }
        function test_replyLinesAreOneLineWithAnEllipsis(data) {
            const item = make({ reply: true, reply_user: data.user, reply_text: data.text })
            const box = part(item, "replyBox")
            const user = part(box, "messageReplyUsernameText")
            const text = part(box, "messageReplyMessageText")
            compare(user.text, data.user)
            compare(text.text, data.text)
            compare(user.textFormat, Text.PlainText)
            compare(text.textFormat, Text.PlainText)
            compare(user.maximumLineCount, 1)
            compare(text.maximumLineCount, 1)
            compare(text.elide, Text.ElideRight)
            verify(text.lineCount <= 1)
            verify(user.lineCount <= 1)
            if (data.truncated)
                verify(text.truncated, "the quote ends in an ellipsis")
            // Empty lines keep the box's two-line height.
            verify(user.height > 0 && text.height > 0)
            compare(box.height, user.height + text.height + 16)
        }

        function test_replyBoxClicksAndTheFlash() {
            const item = make({ reply: true })
            const box = part(item, "replyBox")
            const shadow = part(box, "shadow")
            const flash = part(box, "shadowAnimation")
            replies.target = item
            boxClicks.target = box
            clicks.target = item
            compare(shadow.opacity, 0)
            mouseMove(box, box.width / 2, box.height / 2)
            tryCompare(shadow, "opacity", 0.1, 2000)
            mouseClick(box, box.width / 2, box.height / 2)
            compare(boxClicks.count, 1)
            compare(replies.count, 1)
            verify(flash.running)
            // A second click inside the flash emits again and leaves it running as it was.
            mouseClick(box, box.width / 2, box.height / 2, Qt.RightButton)
            compare(boxClicks.count, 2)
            compare(replies.count, 2)
            compare(clicks.count, 0, "the row beneath takes no click from the box")
            tryVerify(() => !flash.running, 5000)
            // Hovered at the end: back to the hover's 0.1.
            compare(shadow.opacity, 0.1)
            // Leaving during the flash stops it and clears the overlay at once.
            mouseClick(box, box.width / 2, box.height / 2)
            verify(flash.running)
            mouseMove(item, item.width - 2, item.height - 2)
            verify(!flash.running)
            compare(shadow.opacity, 0)
            compare(replies.count, 3)
        }

        function test_theNotice_data() {
            return [
                { tag: "short", text: "Dave joined", width: 600, wraps: false },
                { tag: "long in a narrow row", text: "Dave added Erin Example, Frank Example and Grace Example to the group", width: 200, wraps: true },
                { tag: "markup", text: "<b>Dave</b> <img src=\"http://127.0.0.1:9/x.png\"> joined", width: 600, wraps: false },
            ]
        }
        function test_theNotice(data) {
            const holder = createTemporaryObject(frameHolder, root, { width: data.width })
            const item = notice.createObject(holder, { text: data.text, date: "28 DEC 2026" })
            const header = part(item, "dateText").parent.parent
            const pill = part(item, "rectangle")
            const info = part(item, "info")
            compare(item.width, data.width)
            compare(info.text, data.text)
            compare(info.textFormat, Text.PlainText)
            compare(pill.y, header.height + 8)
            compare(pill.width, Math.min(data.width - 40, info.implicitWidth + 30))
            verify(Math.abs(pill.x - (data.width - pill.width) / 2) <= 0.5)
            compare(pill.height, info.implicitHeight + 14)
            compare(pill.radius, 20)
            compare(info.x, 15)
            compare(info.y, 7)
            compare(info.font.pixelSize, SettingsManager.textSize)
            verify(Qt.colorEqual(info.color, ThemeManager.foreground))
            verify(Qt.colorEqual(pill.color, ThemeManager.bubbleInternalOverlay))
            compare(item.height, header.height + pill.height + 20)
            compare(info.lineCount > 1, data.wraps)
            item.date = ""
            compare(pill.y, 8)
            compare(item.height, pill.height + 20)
            item.destroy()
        }
    }

    Component {
        id: frameHolder
        Item { height: 300 }
    }
}
