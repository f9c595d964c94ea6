import QtQuick
import im.pavo.EmojiPicker

// The picker's category bar. Its buttons come with the picker's view; this form carries the
// bar's interface.
Rectangle {
    id: navigation

    property list<category> categories
    property string activeCategory: categories.length > 0 ? categories[0].name : ""
    property bool disabled: false
    required property string highlightColor

    // The fixed glyph of the button at a position.
    function getEmojiForCategory(index) {
        const glyphs = [0x1F600, 0x1F412, 0x1F347, 0x1F30D, 0x1F388, 0x1F4A1, 0x1F6AB, 0x1F6A9]
        return index >= 0 && index < glyphs.length ? String.fromCodePoint(glyphs[index]) : ""
    }

    color: "transparent"
}
