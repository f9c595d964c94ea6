import QtQuick
import QtTest
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/Chat/MessageText.js" as MessageText
import "../support"

// A very long message (the import carries one whole, a peer can send one): its bubble shows a
// first part and "Show more", each click a part more, while the row keeps the whole text for
// copying and forwarding; the cut never splits a tag, an entity or a character.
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

    ViewTestCase {
        id: testCase
        name: "LongText"

        function test_shownPrefix_data() {
            return [
                { tag: "short text whole", text: "abc", limit: 10, shown: "abc" },
                { tag: "exactly the limit", text: "abcde", limit: 5, shown: "abcde" },
                { tag: "plain cut", text: "abcdefgh", limit: 5, shown: "abcde" },
                { tag: "not inside a tag", text: "ab<a href=\"x\">link</a>", limit: 6, shown: "ab" },
                { tag: "after a closed tag", text: "ab<br>cdef", limit: 7, shown: "ab<br>c" },
                { tag: "not inside an entity", text: "ab&amp;cd", limit: 5, shown: "ab" },
                { tag: "after a whole entity", text: "ab&amp;cd", limit: 8, shown: "ab&amp;c" },
                { tag: "a lone ampersand far back", text: "a&bcdefghijklmnopq", limit: 16, shown: "a&bcdefghijklmno" },
                { tag: "not between surrogates", text: "ab\ud83d\ude00cd", limit: 3, shown: "ab" },
            ]
        }
        function test_shownPrefix(data) {
            compare(MessageText.shownPrefix(data.text, data.limit), data.shown)
        }

        function test_longTextShowsAPartAndMore_data() {
            return [{ tag: "sent", kind: sent }, { tag: "received", kind: received }]
        }
        function test_longTextShowsAPartAndMore(data) {
            // Ten megabytes, with line breaks and entities as the model converts them.
            const line = "a line of a very long message &amp; more<br>"
            const whole = line.repeat(Math.ceil(10 * 1024 * 1024 / line.length))
            const row = createTemporaryObject(data.kind, root, { text: whole, tag: "long", chatDBID: 7 })
            verify(row !== null)
            const body = findChild(row, "body")
            verify(body !== null)
            // The row keeps the whole text: what copying and forwarding read.
            compare(row.text.length, whole.length)
            compare(body.source, whole)
            // What is laid out is the first part only.
            verify(body.shortened)
            verify(body.shown.length <= body.shownStep)
            verify(whole.startsWith(body.shown))
            verify(body.length <= body.shownStep, body.length)
            const more = findChild(body, "showMore")
            verify(more !== null)
            verify(more.visible)
            verify(more.y >= body.contentHeight)
            verify(body.height >= body.contentHeight + more.height)
            const firstHeight = body.contentHeight

            mouseClick(more)
            tryVerify(() => body.shown.length > body.shownStep)
            verify(body.shown.length <= 2 * body.shownStep)
            verify(whole.startsWith(body.shown))
            verify(body.contentHeight > firstHeight)
            verify(more.visible)
        }

        function test_shortTextHasNoShowMore() {
            const row = createTemporaryObject(sent, root, { text: "short" })
            const body = findChild(row, "body")
            verify(!body.shortened)
            compare(body.shown, "short")
            compare(findChild(body, "showMore"), null)
            compare(body.height, body.implicitHeight)
        }

        function test_theLastPartShownEndsShowMore() {
            const whole = "x".repeat(4000 + 10)
            const row = createTemporaryObject(received, root, { text: whole })
            const body = findChild(row, "body")
            const more = findChild(body, "showMore")
            verify(more !== null && more.visible)
            mouseClick(more)
            tryVerify(() => !body.shortened)
            compare(body.shown, whole)
            verify(!more.visible)
            compare(body.height, body.implicitHeight)
        }
    }
}
