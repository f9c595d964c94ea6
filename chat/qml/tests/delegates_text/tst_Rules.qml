import QtQuick
import QtTest
import "qrc:/qt/qml/chat/qml/Chat/MessageText.js" as MessageText
import "../support"

// The rules that turn a message text into what its bubble shows, as tables: the rich text body,
// the search mark over the visible text, the link a click opens, the single-emoji test.
ViewTestCase {
    id: testCase
    name: "Rules"

    readonly property string open: "<span style='white-space: pre-wrap;'>"
    readonly property string mark: "<span style='background-color: orange'>"
    readonly property string close: "</span>"
    readonly property string anchorOpen: "<a href=\"example.org\" style=\"color:#08C4F7;\">"
    readonly property string emojiSpan: "<span style=\"font-family:'Noto Color Emoji'\">"

    function test_body_data() {
        return [
            { tag: "one line", text: "plain", body: "plain" },
            { tag: "a line feed", text: "two\nlines", body: "two<br>lines" },
            { tag: "every line feed", text: "a\n\nb\n", body: "a<br><br>b<br>" },
            { tag: "a carriage return stays", text: "a\r\nb", body: "a\r<br>b" },
            { tag: "runs of blanks stay", text: "a    b", body: "a    b" },
            { tag: "converted text unchanged", text: "a &amp; b<br>c", body: "a &amp; b<br>c" },
        ]
    }
    function test_body(data) {
        compare(MessageText.body(data.text, open, close), open + data.body + close)
    }

    function test_captionEscapedFirst_data() {
        return [
            { tag: "markup", text: "<b>bold</b>\nnext", body: "&lt;b&gt;bold&lt;/b&gt;<br>next" },
            { tag: "an entity's name", text: "a &amp; b", body: "a &amp;amp; b" },
            { tag: "quotes", text: "\"q\" 'a'", body: "&quot;q&quot; 'a'" },
            { tag: "blanks and lines", text: "a  b\n\nc", body: "a  b<br><br>c" },
        ]
    }
    function test_captionEscapedFirst(data) {
        compare(MessageText.captionBody(data.text, open, close), open + data.body + close)
    }

    function test_highlight_data() {
        return [
            { tag: "no search", text: "Hello World", search: "", shown: "Hello World" },
            { tag: "letter case: the text's own", text: "Hello World", search: "WORLD",
              shown: "Hello " + mark + "World" + close },
            { tag: "every match", text: "ab cd ab", search: "ab", shown: mark + "ab" + close + " cd " + mark + "ab" + close },
            { tag: "matches in a row, not overlapping", text: "aaa", search: "aa", shown: mark + "aa" + close + "a" },
            { tag: "every match, letter case aside", text: "Go go GO", search: "go",
              shown: mark + "Go" + close + " " + mark + "go" + close + " " + mark + "GO" + close },
            { tag: "no match", text: "abc", search: "x", shown: "abc" },
            { tag: "one character", text: "Xyz yY", search: "Y",
              shown: "X" + mark + "y" + close + "z " + mark + "yY" + close },
            { tag: "in a link's text", text: "see " + anchorOpen + "example.org</a>", search: "EXAMPLE",
              shown: "see " + anchorOpen + mark + "example" + close + ".org</a>" },
            { tag: "only inside a tag", text: "see " + anchorOpen + "x</a>", search: "href",
              shown: "see " + anchorOpen + "x</a>" },
            { tag: "only inside a tag's style", text: anchorOpen + "x</a>", search: "color", shown: anchorOpen + "x</a>" },
            { tag: "a letter of a tag", text: "x<br>y", search: "b", shown: "x<br>y" },
            { tag: "an entity's name", text: "salt &amp; pepper", search: "amp", shown: "salt &amp; pepper" },
            { tag: "an entity's character", text: "salt &amp; pepper", search: "&",
              shown: "salt " + mark + "&amp;" + close + " pepper" },
            { tag: "entities in a row", text: "a &lt;b&gt; c", search: "<B>", shown: "a " + mark + "&lt;b&gt;" + close + " c" },
            { tag: "across a link's edge", text: "go " + anchorOpen + "example.org</a> now", search: "org no",
              shown: "go " + anchorOpen + "example." + mark + "org" + close + "</a>" + mark + " no" + close + "w" },
            { tag: "across a line break", text: "one<br>two", search: "e\nt",
              shown: "on" + mark + "e" + close + "<br>" + mark + "t" + close + "wo" },
            { tag: "a search in markup-like text", text: "&lt;i&gt;", search: "<i>", shown: mark + "&lt;i&gt;" + close },
            { tag: "the search is not markup", text: "a<b", search: "<b", shown: "a" + mark + "<b" + close },
        ]
    }
    function test_highlight(data) {
        compare(MessageText.highlight(data.text, data.search, mark, open, close), open + data.shown + close)
    }

    function test_activation_data() {
        return [
            { tag: "no scheme", link: "example.org/a", opened: "https://example.org/a", openable: true },
            { tag: "a host with its port", link: "example.org:8080/a", opened: "https://example.org:8080/a", openable: true },
            { tag: "http", link: "http://example.org", opened: "http://example.org", openable: true },
            { tag: "upper-case scheme", link: "HTTP://example.org", opened: "HTTP://example.org", openable: true },
            { tag: "mixed-case https", link: "hTTpS://example.org", opened: "hTTpS://example.org", openable: true },
            { tag: "file", link: "file:///etc/passwd", opened: "file:///etc/passwd", openable: false },
            { tag: "ftp", link: "FTP://example.org", opened: "FTP://example.org", openable: false },
            { tag: "javascript", link: "javascript:alert(1)", opened: "javascript:alert(1)", openable: false },
            { tag: "the mark removed", link: "exa" + mark + "mple" + close + ".org", opened: "https://example.org", openable: true },
        ]
    }
    function test_activation(data) {
        const opened = MessageText.withScheme(MessageText.unmarkedLink(data.link, mark, close))
        compare(opened, data.opened)
        compare(MessageText.isOpenable(opened), data.openable)
    }

    function test_singleEmoji_data() {
        const cp = (aCode) => String.fromCodePoint(aCode)
        const rows = []
        const edges = [[0x2600, 0x27bf], [0x1f1e6, 0x1f1ff], [0x1f300, 0x1f9ff], [0x1fa70, 0x1faff]]
        for (const edge of edges) {
            const low = edge[0].toString(16)
            const high = edge[1].toString(16)
            rows.push({ tag: "first of " + low, text: cp(edge[0]), single: true })
            rows.push({ tag: "before " + low, text: cp(edge[0] - 1), single: false })
            rows.push({ tag: "last of " + high, text: cp(edge[1]), single: true })
            rows.push({ tag: "after " + high, text: cp(edge[1] + 1), single: false })
        }
        return rows.concat([
            { tag: "a face", text: cp(0x1f600), single: true },
            { tag: "U+FE0F after it", text: cp(0x1f600) + "\ufe0f", single: false },
            { tag: "U+FE0F after a sun", text: cp(0x2600) + "\ufe0f", single: false },
            { tag: "a skin tone", text: cp(0x1f44d) + cp(0x1f3fb), single: false },
            { tag: "two regional indicators", text: cp(0x1f1e9) + cp(0x1f1ea), single: false },
            { tag: "one regional indicator", text: cp(0x1f1e9), single: true },
            { tag: "two emoji", text: cp(0x1f600) + cp(0x1f601), single: false },
            { tag: "five units", text: "abcde", single: false },
            { tag: "an emoji in five units", text: cp(0x1f600) + "   ", single: false },
            { tag: "a letter", text: "a", single: false },
            { tag: "empty", text: "", single: false },
            { tag: "a lone surrogate", text: "\ud83d", single: false },
            { tag: "a face in the emoji font's span", text: emojiSpan + cp(0x1f600) + "</span>", single: true },
            { tag: "two faces in the span", text: emojiSpan + cp(0x1f600) + cp(0x1f601) + "</span>", single: false },
        ])
    }
    function test_singleEmoji(data) {
        compare(MessageText.isSingleEmoji(data.text), data.single)
    }
}
