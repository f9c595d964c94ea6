import QtQuick
import im.pavo.EmojiPicker

// The picker's grid of category sections. Its sections come with the picker's view; this form
// carries the grid's interface over its own provider.
Item {
    id: view

    required property string highlightColor
    required property string textColor
    required property string skinTone
    property string search: ""
    property string selectedEmoji: ""

    signal emojiClicked(string emoji)

    // The text of an emoji under a tone key.
    function parseEmoji(emoji, skinTone) {
        return ""
    }

    // Scrolls the list to the section of a category.
    function scrollToCategory(category) {
    }

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0

    EmojiDataProvider {
        id: provider
    }
}
