import QtQuick
import QtQuick.Window
import QtTest
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The chats list's row on its own: the preview by a table of chats, the delivery marks by flag,
// the time's colour and place, the muted mark, the narrow form at exactly its minimum width, and
// peer texts that stay text.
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

    // The counters are made only where they show.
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
        compare(findChild(row, "mutedMark").visible, data.muted)
        compare(shown(row, "badge"), data.badge)
        verify(!shown(row, "narrowBadge"))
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
}
