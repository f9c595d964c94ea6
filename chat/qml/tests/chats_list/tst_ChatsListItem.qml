import QtQuick
import QtQuick.Window
import QtTest
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The chats list's row on its own: the preview by a table of chats, the delivery marks by flag,
// the time's colour and place, the muted mark, the narrow form at exactly its minimum width, the
// colour emoji of a preview, and peer texts that stay text.
ViewTestCase {
    id: testCase
    name: "ChatsListItem"

    // Rows are drawn in a window of their own: visibility is the window's too.
    Window {
        id: rowWindow
        width: 400
        height: 100
        visible: true
    }

    // The muted mark and the narrow counter are made only where they show.
    function shown(aRow, aName) {
        const item = findChild(aRow, aName)
        return item !== null && item.visible
    }
    function makeRow(aProperties) {
        const component = Qt.createComponent("qrc:/qt/qml/chat/qml/ListViewItems/ChatsListItem.qml")
        compare(component.status, Component.Ready, component.errorString())
        const row = createTemporaryObject(component, rowWindow.contentItem, aProperties)
        verify(row !== null)
        row.width = 360
        return row
    }

    function test_previews_data() {
        const base = { mName: "Bob Baker", mLastChat: "See you", mStatusString: "Online", personal: false }
        const grey = "#787778"
        return [
            { tag: "draft over own message", props: { mDraft: "half a thought", personal: true, flag: 0 },
              text: "Draft: \u2068half a thought\u2069", color: "#33adff", mark: false, line: true },
            { tag: "no message", props: { mLastChat: "" }, text: "Online", color: grey, mark: false, line: true },
            { tag: "group with sender", props: { mGroupChat: true, mSenderName: "Carol" },
              text: "\u2068Carol\u2069: See you", color: grey, mark: false, line: true },
            { tag: "group event", props: { mGroupChat: true, mSenderName: "Carol", mKind: 21 },
              text: "See you", color: grey, mark: false, line: true },
            { tag: "group, own message", props: { mGroupChat: true, mSenderName: "Alice", personal: true, flag: 3 },
              text: "See you", color: grey, mark: true, line: true },
            { tag: "group, empty sender", props: { mGroupChat: true, mSenderName: "" },
              text: "See you", color: grey, mark: false, line: true },
            { tag: "group without message, with a draft", props: { mGroupChat: true, mLastChat: "", mDraft: "x" },
              text: "Draft: \u2068x\u2069", color: "#33adff", mark: false, line: false },
            { tag: "own", props: { personal: true, flag: 4 }, text: "See you", color: grey, mark: true, line: true },
            { tag: "deleted", props: { personal: true, mLastChat: "\u29b8 Message deleted", mLastMessageDeleted: true },
              text: "\u29b8 Message deleted", color: grey, mark: false, line: true, italic: true },
            { tag: "right-to-left sender", props: { mGroupChat: true, mSenderName: "\u05e9\u05e8\u05d4" },
              text: "\u2068\u05e9\u05e8\u05d4\u2069: See you", color: grey, mark: false, line: true }
        ].map(entry => {
            const props = Object.assign({}, base, entry.props)
            return Object.assign(entry, { props: props })
        })
    }
    function test_previews(data) {
        const row = makeRow(data.props)
        const preview = findChild(row, "preview")
        compare(preview.text, data.text)
        compare(preview.textFormat, Text.PlainText)
        compare(preview.color, Qt.color(data.color))
        compare(preview.font.italic, data.italic === true)
        compare(findChild(row, "deliveryMark").visible, data.mark)
        compare(findChild(row, "previewLine").visible, data.line)
    }

    function test_deliveryMarksByFlag_data() {
        return [
            { tag: "0", flag: 0, icon: "readDownloaded" }, { tag: "1", flag: 1, icon: "read" },
            { tag: "2", flag: 2, icon: "downloaded" }, { tag: "3", flag: 3, icon: "delivered" },
            { tag: "4", flag: 4, icon: "sent" }, { tag: "5", flag: 5, icon: "toSend" },
            { tag: "9", flag: 9, icon: "toSend" }
        ]
    }
    function test_deliveryMarksByFlag(data) {
        const row = makeRow({ mName: "Bob", mLastChat: "hi", personal: true, flag: data.flag })
        const mark = findChild(row, "deliveryMark")
        verify(mark.visible)
        verify(String(TLStyle.TLIcons[data.icon]).length > 0)
        compare(String(mark.source), String(TLStyle.TLIcons[data.icon]))
    }

    function test_timeColourPlaceAndMutedMark_data() {
        return [
            { tag: "read, not muted", unread: 0, muted: false, color: "secondaryForeground", margin: 13, badge: false },
            { tag: "unread", unread: 3, muted: false, color: "accent", margin: 2, badge: true },
            { tag: "muted, read", unread: 0, muted: true, color: "secondaryForeground", margin: 2, badge: false }
        ]
    }
    function test_timeColourPlaceAndMutedMark(data) {
        const row = makeRow({ mName: "Bob", mLastChat: "hi", mDate: "09:41", mUnreadCount: data.unread, mMuted: data.muted })
        const time = findChild(row, "time")
        compare(time.text, "09:41")
        compare(time.color, ThemeManager[data.color])
        compare(time.y, data.margin)
        compare(shown(row, "mutedMark"), data.muted)
        compare(shown(row, "badge"), data.badge)
        verify(!shown(row, "narrowBadge"))
    }

    // Under the time, at the column's right: the counter, and left of it the muted mark with 3
    // between them, the mark on the line 1 under the time and the counter 3 lower; the column as
    // wide as the time or the marks.
    function test_marksUnderTheTime_data() {
        return [
            { tag: "unread", unread: 3, muted: false },
            { tag: "muted", unread: 0, muted: true },
            { tag: "muted and unread", unread: 3, muted: true },
            { tag: "muted, a count wider than the time", unread: 123456, muted: true }
        ]
    }
    function test_marksUnderTheTime(data) {
        const row = makeRow({ mName: "Bob", mLastChat: "hi", mDate: "09:41", mUnreadCount: data.unread, mMuted: data.muted })
        const column = findChild(row, "timeColumn")
        const time = findChild(row, "time")
        const badge = findChild(row, "badge")
        const mark = findChild(row, "mutedMark")
        const underTime = time.y + time.height + 1
        let marksWidth = 0
        if (data.unread !== 0) {
            compare(badge.x + badge.width, column.width)
            compare(badge.y, underTime + 3)
            marksWidth = badge.width
        }
        if (data.muted) {
            compare(mark.width, 15)
            compare(mark.x + 15 + (data.unread !== 0 ? 3 + badge.width : 0), column.width)
            compare(mark.y, underTime)
            marksWidth += 15 + (data.unread !== 0 ? 3 : 0)
        }
        compare(column.width, Math.max(time.implicitWidth, marksWidth))
        if (data.unread === 123456)
            verify(marksWidth > time.implicitWidth)
        // Unmuted, the counter alone is left.
        row.mMuted = false
        verify(!shown(row, "mutedMark"))
        compare(column.width, Math.max(time.implicitWidth, data.unread !== 0 ? badge.width : 0))
    }

    function test_theNarrowFormAtExactlyTheMinimumWidth() {
        const row = makeRow({ mName: "Bob", mLastChat: "hi", mUnreadCount: 2, mMinWidth: 130 })
        row.width = 130
        verify(row.narrow)
        verify(!findChild(row, "textColumn").visible)
        verify(!findChild(row, "timeColumn").visible)
        verify(shown(row, "narrowBadge"))
        compare(findChild(row, "narrowBadge").pixelSize, 9)
        row.width = 131
        verify(!row.narrow)
        verify(findChild(row, "textColumn").visible)
        verify(!shown(row, "narrowBadge"))
    }

    function test_backgroundByState() {
        const row = makeRow({ mName: "Bob" })
        const background = findChild(row, "background")
        compare(background.color, Qt.color("transparent"))
        row.hovered = true
        compare(background.color, ThemeManager.buttonHover)
        row.mSelected = true
        compare(background.color, ThemeManager.background)
        row.pressed = true
        compare(background.color, ThemeManager.buttonPressed)
        compare(background.x, 6)
    }

    function test_markupInANameStaysText() {
        const row = makeRow({ mName: "<b>Mallory</b> <img src=\"http://127.0.0.1:9/x.png\">",
                              mLastChat: "<img src=\"http://127.0.0.1:9/y.png\">" })
        compare(findChild(row, "name").textFormat, Text.PlainText)
        compare(findChild(row, "name").text, "<b>Mallory</b> <img src=\"http://127.0.0.1:9/x.png\">")
        compare(findChild(row, "preview").textFormat, Text.PlainText)
    }

    // The glyphs of an emoji line by family: {family: glyphs}.
    function glyphsByFamily(aLine) {
        const families = {}
        for (const run of aLine.glyphRuns())
            families[run.family] = (families[run.family] || 0) + run.glyphs
        return families
    }
    // Pixels of the line's place in the row's picture whose channels differ by more than 60 (the
    // grey text has none). (A grab is cut from the window at the item's own x and y: the row's.)
    function colourPixels(aRow, aLine) {
        const image = grabImage(aRow)
        const origin = aLine.mapToItem(aRow, 0, 0)
        let count = 0
        for (let x = Math.ceil(origin.x); x < origin.x + aLine.width; ++x) {
            for (let y = Math.ceil(origin.y); y < origin.y + aLine.height; ++y) {
                const c = image.pixel(x, y)
                if (Math.max(c.r, c.g, c.b) - Math.min(c.r, c.g, c.b) > 60 / 255)
                    ++count
            }
        }
        return count
    }

    function test_emojiInThePreview_data() {
        const longText = "\u{1F600} " + "a long line of words ".repeat(20)
        const rtl = "\u05e9\u05dc\u05d5\u05dd \u{1F600} " + "\u05e2\u05d5\u05dc\u05dd ".repeat(20)
        return [
            // text, emoji glyphs, other glyphs when it fits (-1: elided)
            { tag: "letters and emoji", text: "hi \u{1F600}\u{1F609}\u{1F60A} 1", emoji: 3, letters: 5 },
            { tag: "markup stays characters", text: "<b>x</b> \u{1F600}", emoji: 1, letters: 9 },
            { tag: "joined sequence", text: "\u{1F469}\u200d\u{1F4BB} ok", emoji: 1, letters: 3 },
            { tag: "long", text: longText, emoji: 1, letters: -1 },
            { tag: "long, right to left", text: rtl, emoji: 1, letters: -1, rtl: true }
        ]
    }
    function test_emojiInThePreview(data) {
        const row = makeRow({ mName: "Bob Baker", mLastChat: data.text, personal: false })
        const preview = findChild(row, "preview")
        const line = findChild(row, "previewEmoji")
        const plainRow = makeRow({ mName: "Bob Baker", mLastChat: "hi 1", personal: false })
        const plainLine = findChild(plainRow, "previewEmoji")
        plainRow.y = row.height
        // The Text keeps the line's text and place; the emoji line draws it.
        compare(preview.text, data.text)
        compare(preview.textFormat, Text.PlainText)
        verify(line.visible)
        compare(preview.opacity, 0)
        verify(!plainLine.visible)
        compare(findChild(plainRow, "preview").opacity, 1)
        compare(line.x, preview.x)
        compare(line.width, preview.width)
        compare(line.height, findChild(plainRow, "preview").height)
        compare(findChild(row, "previewLine").height, findChild(plainRow, "previewLine").height)
        compare(line.font.pixelSize, preview.font.pixelSize)
        compare(line.font.family, preview.font.family)
        compare(line.font.italic, preview.font.italic)
        compare(line.color, preview.color)
        compare(line.horizontalAlignment, data.rtl === true ? Text.AlignRight : Text.AlignLeft)
        compare(preview.effectiveHorizontalAlignment, data.rtl === true ? Text.AlignRight : Text.AlignLeft)

        // Emoji in the colour font, the rest in the interface font (what a line without emoji uses).
        const interfaceFamily = plainLine.glyphRuns()[0].family
        verify(interfaceFamily !== "Noto Color Emoji")
        const families = glyphsByFamily(line)
        compare(families["Noto Color Emoji"], data.emoji)
        if (data.letters >= 0) {
            compare(line.truncated, false)
            compare(line.shownText, data.text)
            compare(families[interfaceFamily], data.letters)
            compare(Object.keys(families).length, 2)
        } else {
            // One line, cut at its logical end, within the row's width.
            verify(line.truncated)
            verify(line.shownText.endsWith("\u2026"))
            verify(data.text.startsWith(line.shownText.slice(0, -1)))
            verify(line.shownWidth() <= line.width)
            verify(line.shownWidth() > line.width - 40, "a cut that leaves room: " + line.shownWidth())
        }
        verify(colourPixels(row, line) > 20, "the emoji are drawn in colour")
        compare(line.rightToLeft, data.rtl === true)
    }
}
