import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The two text delegates alone, as the appearance page shows them (defaults, no model), over the
// real theme and settings: the bubble's width rule, the single-emoji form in and out, the deleted
// state, the link preview and the links, whose opened addresses the bench captures.
Item {
    id: root
    width: 600
    height: 500

    Component {
        id: received
        Chat.ChatMessageExternal {}
    }
    Component {
        id: sent
        Chat.ChatMessagePersonal {}
    }
    SignalSpy { id: clicks; signalName: "itemClicked" }

    ViewTestCase {
        id: testCase
        name: "Samples"

        function cleanup() {
            SettingsManager.textSize = 14
            clicks.target = null
            clicks.clear()
            checkWarnings()
        }
        function make(aKind, aProperties) {
            const item = createTemporaryObject(aKind === "sent" ? sent : received, root, aProperties || {})
            verify(item !== null)
            return item
        }
        function part(aItem, aName) {
            const found = findChild(aItem, aName)
            verify(found !== null, "no " + aName)
            return found
        }
        // A part the row makes only once it shows: none made or not visible, it is not drawn.
        function notDrawn(aItem, aName) {
            const found = findChild(aItem, aName)
            return found === null || !found.visible
        }
        function headerHeight(aItem) {
            const found = findChild(aItem, "dateSection")
            return found === null ? 0 : found.height
        }
        function bubble(aItem) {
            return part(aItem, "messageBubble")
        }

        function test_defaults() {
            const ext = make("received", { text: "Sample text", reply: true, reply_user: "Jane Roe", reply_text: "Quoted", src: 3 })
            compare(part(ext, "messageTimeText").text, "11:51")
            compare(ext.group, true)
            compare(ext.padding, 6)
            verify(notDrawn(ext, "avatar"))
            verify(notDrawn(ext, "usernameTextContainer"))
            compare(headerHeight(ext), 0)
            compare(bubble(ext).x, 70)
            verify(part(ext, "quoted").visible)
            const own = make("sent", { text: "Sample text" })
            compare(own.padding, 0)
            compare(own.flag, 0)
            compare(part(own, "messageFlag").source, Qt.url(TLStyle.TLIcons.readDownloaded))
            compare(root.width - bubble(own).x - bubble(own).width, 50)
            compare(own.height, bubble(own).height + 0 + 0)
            compare(bubble(own).height, part(own, "columnText").implicitHeight + 2)
        }

        function test_bubbleWidth_data() {
            const longText = "a long message that goes on and on well past the width of any bubble in this row, wrapping"
            return [
                { tag: "received, short", kind: "received", text: "Hi", width: 116 },
                { tag: "sent, short", kind: "sent", text: "Hi", width: 116 },
                { tag: "received, long", kind: "received", text: longText, width: 0.7 * 600 + 16 },
                { tag: "sent, long", kind: "sent", text: longText, width: 0.7 * 600 + 16 },
                { tag: "received, a long name", kind: "received", text: "Hi", name: "Bartholomew Fitzgerald-Montgomery Smythe", byName: true },
                { tag: "received, a long name hidden", kind: "received", text: "Hi", name: "Bartholomew Fitzgerald-Montgomery Smythe",
                  byName: true, group: false },
            ]
        }
        function test_bubbleWidth(data) {
            const properties = { text: data.text }
            if (data.name)
                properties.username = data.name
            if (data.group !== undefined)
                properties.group = data.group
            const item = make(data.kind, properties)
            if (data.byName) {
                // The name as its header shows it, in a row that shows it; hidden or not, the
                // bubble makes room for it.
                const named = make(data.kind, { text: data.text, username: data.name, group: true, show_group_info: true })
                const name = part(named, "usernameTextContainer")
                verify(name.implicitWidth > 100)
                compare(bubble(named).width, name.implicitWidth + 16)
                compare(bubble(item).width, name.implicitWidth + 16)
            } else {
                compare(bubble(item).width, data.width)
            }
            if (data.width > 200) {
                // Wrapped inside the bubble: more than one line high.
                const text = part(item, "body")
                verify(text.lineCount > 1, "lines " + text.lineCount)
                verify(text.x + text.width <= bubble(item).width)
            }
        }

        // The room made for the name follows the text size and the name on a live row, and is
        // the width its header takes at every size (the width is measured once per name and size
        // for all rows).
        function test_nameRoomFollowsSizeAndName_data() {
            return [
                { tag: "size 10", size: 10 },
                { tag: "size 14", size: 14 },
                { tag: "size 18", size: 18 },
                { tag: "size 24", size: 24 },
            ]
        }
        function test_nameRoomFollowsSizeAndName(data) {
            const first = "Bartholomew Fitzgerald-Montgomery"
            const second = "Wilhelmina Oppenheimer-Castellanos"
            const hidden = make("received", { text: "Hi", username: first, group: true })
            const shown = make("received", { text: "Hi", username: first, group: true, show_group_info: true })
            SettingsManager.textSize = data.size
            for (const name of [first, second]) {
                hidden.username = name
                shown.username = name
                const header = part(shown, "usernameTextContainer")
                tryVerify(() => !isPolishScheduled(header) && !isPolishScheduled(part(shown, "usernameText")))
                verify(header.implicitWidth > 100)
                const room = Math.min(0.7 * root.width, header.implicitWidth) + 16
                compare(bubble(shown).width, room, name)
                compare(bubble(hidden).width, room, name)
            }
        }

        // A name wider than the widest bubble wraps inside it: the text and its time stay in the
        // bubble, below the name.
        function test_aNameWiderThanTheBubbleWraps() {
            const name = "Bartholomew Fitzgerald-Montgomery Smythe of the Northern Marches and the Western Isles"
            const item = make("received", { text: "Hi", username: name, group: true, show_group_info: true })
            const header = part(item, "usernameTextContainer")
            const box = bubble(item)
            verify(header.implicitWidth > 0.7 * root.width)
            compare(box.width, 0.7 * root.width + 16)
            verify(header.x + header.width <= box.width - 8, "name to " + (header.x + header.width))
            verify(part(item, "usernameText").lineCount > 1)
            const body = part(item, "body")
            const time = part(item, "messageTimeText")
            verify(body.mapToItem(box, 0, 0).y >= header.y + header.height)
            const end = time.mapToItem(box, time.width, time.height)
            verify(end.x <= box.width && end.y <= box.height, "time ends at " + end.x + ", " + end.y)
        }

        function test_singleEmojiInAndOut_data() {
            return [ { tag: "received", kind: "received", colour: "incomingBubble" },
                     { tag: "sent", kind: "sent", colour: "outgoingBubble" } ]
        }
        function test_singleEmojiInAndOut(data) {
            const item = make(data.kind, { text: String.fromCodePoint(0x1f600) })
            const text = part(item, "body")
            verify(item.singleEmoji)
            verify(Qt.colorEqual(bubble(item).color, "transparent"))
            compare(text.font.pixelSize, SettingsManager.textSize + 35)
            // An edit out of the form brings the bubble back.
            item.text = "edited to words"
            verify(!item.singleEmoji)
            verify(Qt.colorEqual(bubble(item).color, ThemeManager[data.colour]))
            compare(text.font.pixelSize, SettingsManager.textSize)
            item.text = String.fromCodePoint(0x2764)
            verify(item.singleEmoji)
        }

        function test_deletedTakesNoClicks_data() {
            return [ { tag: "received", kind: "received" }, { tag: "sent", kind: "sent" } ]
        }
        function test_deletedTakesNoClicks(data) {
            const item = make(data.kind, { text: "gone", isDeleted: true, isEdited: true, group: true, show_group_info: true })
            clicks.target = item
            const text = part(item, "body")
            verify(text.font.italic)
            verify(Qt.colorEqual(text.color, ThemeManager.secondaryForeground))
            verify(!text.selectByMouse && !text.selectByKeyboard && !text.cursorVisible)
            compare(part(item, "messageTimeText").text, "Edited  11:51")
            const area = part(item, "rowClickArea")
            verify(!area.enabled)
            mouseClick(item, 5, item.height - 3, Qt.RightButton)
            mouseClick(item, 5, item.height - 3, Qt.LeftButton)
            compare(clicks.count, 0)
            if (data.kind === "sent")
                verify(!part(item, "messageFlag").visible)
            else
                verify(!part(item, "usernameTextContainer").children[0].enabled)
            // Not deleted, the same clicks reach the list.
            item.isDeleted = false
            mouseClick(item, 5, item.height - 3, Qt.RightButton)
            compare(clicks.count, 1)
            if (data.kind === "sent")
                verify(part(item, "messageFlag").visible)
        }

        function test_previewShownByTitleAndOpened_data() {
            return [
                { tag: "received, web", kind: "received", link: "https://example.org/a", opened: "https://example.org/a" },
                { tag: "sent, web", kind: "sent", link: "http://example.org/b", opened: "http://example.org/b" },
                { tag: "sent, a file", kind: "sent", link: "file:///etc/passwd", opened: "" },
                { tag: "received, no scheme", kind: "received", link: "example.org", opened: "" },
            ]
        }
        function test_previewShownByTitleAndOpened(data) {
            const item = make(data.kind, { text: "see it", linkWebPreview: data.link, isDeleted: data.kind === "received" })
            verify(notDrawn(item, "webPreviewBox"))
            const before = bubble(item).height
            item.titleWebPreview = "A page"
            item.descriptionWebPreview = "What the page says"
            const preview = part(item, "webPreviewBox")
            verify(preview.visible)
            tryVerify(() => bubble(item).height > before, 5000)
            compare(part(item, "webPreviewTitle").text, "A page")
            const opened = viewBench.openedUrls().length
            // A deleted message's preview still works.
            tryVerify(() => preview.height > 0 && preview.width > 0, 5000)
            mouseClick(preview)
            if (data.opened === "") {
                compare(viewBench.openedUrls().length, opened)
            } else {
                compare(viewBench.openedUrls().length, opened + 1)
                compare(viewBench.openedUrls()[opened], data.opened)
            }
        }

        function test_linkActivation_data() {
            const mark = "<span style='background-color: orange'>"
            return [
                { tag: "no scheme", link: "example.org/x", logged: "example.org/x", opened: "https://example.org/x" },
                { tag: "upper-case scheme", link: "HTTP://example.org/x", logged: "HTTP://example.org/x", opened: "http://example.org/x" },
                { tag: "the mark removed", link: "exa" + mark + "mple</span>.org", logged: "example.org", opened: "https://example.org" },
                { tag: "file refused", link: "file:///etc/passwd", logged: "file:///etc/passwd", opened: "" },
                { tag: "ftp refused", link: "ftp://example.org", logged: "ftp://example.org", opened: "" },
                { tag: "javascript refused", link: "javascript:alert(1)", logged: "javascript:alert(1)", opened: "" },
            ]
        }
        function test_linkActivation(data) {
            const item = make("received", { text: "<a href=\"" + data.link + "\">link</a>" })
            const line = "Link activated to: `" + data.logged + "`"
            const logged = viewBench.consoleCount(line)
            const opened = viewBench.openedUrls().length
            part(item, "body").linkActivated(data.link)
            compare(viewBench.consoleCount(line), logged + 1)
            if (data.opened === "") {
                compare(viewBench.openedUrls().length, opened)
            } else {
                compare(viewBench.openedUrls().length, opened + 1)
                compare(viewBench.openedUrls()[opened], data.opened)
            }
        }

        // Over a link the pointer is a pointing hand; over the rest of the text it is not.
        function test_pointingHandOverALink() {
            const item = make("received", { text: "<a href=\"https://example.org\">example.org</a> and then a few plain words" })
            const text = part(item, "body")
            verify(text.linkCursor === null)
            mouseMove(text, 10, text.height / 2)
            tryVerify(() => text.hoveredLink === "https://example.org", 2000)
            verify(text.linkCursor !== null)
            compare(text.linkCursor.cursorShape, Qt.PointingHandCursor)
            verify(text.linkCursor.enabled)
            mouseMove(text, text.contentWidth - 5, text.height / 2)
            tryVerify(() => text.hoveredLink === "", 2000)
            verify(!text.linkCursor.enabled)
            // Back over the link, the hand shows as the pointer moves on it.
            mouseMove(text, 12, text.height / 2)
            tryVerify(() => text.linkCursor.enabled, 2000)
            mouseMove(text, 14, text.height / 2)
            tryVerify(() => text.linkCursor.hovered, 2000)
        }

        function test_searchMarksTheShownText() {
            const item = make("sent", { text: "Hello <a href=\"hello.org\" style=\"color:#08C4F7;\">hello.org</a>" })
            const text = part(item, "body")
            item.searchText = "HREF"
            verify(text.text.indexOf("#ffa500") < 0)
            item.searchText = "LO"
            compare(text.getText(0, text.length), "Hello hello.org")
            verify(/Hel<span[^>]*#ffa500;">lo<\/span>/.test(text.text), text.text)
            item.searchText = ".ORG"
            verify(/#ffa500;">\.org<\/span><\/a>/.test(text.text), text.text)
            item.searchText = ""
            verify(text.text.indexOf("#ffa500") < 0)
        }

        function test_rightToLeftAlignedRight() {
            const item = make("received", { text: "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd" })
            const text = part(item, "body")
            compare(text.effectiveHorizontalAlignment, TextEdit.AlignRight)
            const ltr = make("received", { text: "hello world" })
            compare(part(ltr, "body").effectiveHorizontalAlignment, TextEdit.AlignLeft)
        }

        // The drawn text, right to left or left to right, one line or wrapped, keeps clear of its
        // time: every line's right end lies left of the time by a few pixels.
        function test_textKeepsClearOfItsTime_data() {
            return [
                { tag: "right to left", kind: "received", text: "\u05e9\u05dc\u05d5\u05dd \u05d0\u05dc\u05d9\u05e1, \u05d4\u05db\u05dc \u05de\u05d5\u05db\u05df \u05dc\u05de\u05d7\u05e8" },
                { tag: "right to left, sent", kind: "sent", text: "\u05e9\u05dc\u05d5\u05dd \u05d0\u05dc\u05d9\u05e1, \u05d4\u05db\u05dc \u05de\u05d5\u05db\u05df \u05dc\u05de\u05d7\u05e8" },
                { tag: "right to left, wrapped", kind: "received", text: Array(12).join("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ") },
                { tag: "left to right", kind: "received", text: "hello world, all is set for tomorrow" },
            ]
        }
        function test_textKeepsClearOfItsTime(data) {
            const item = make(data.kind, { text: data.text })
            const body = part(item, "body")
            const time = part(item, "messageTimeText")
            waitForItemPolished(item)
            // A right-aligned line ends at the text's right edge, a left-aligned one at its width.
            const drawnRight = body.mapToItem(time.parent, body.effectiveHorizontalAlignment === TextEdit.AlignRight
                                                           ? body.width : body.contentWidth, 0).x
            verify(drawnRight <= time.x - 4, "text ends at " + drawnRight + ", its time starts at " + time.x)
        }
    }
}
