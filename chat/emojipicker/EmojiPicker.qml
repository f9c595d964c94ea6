import QtQuick
import QtQuick.Controls
import im.pavo.EmojiPicker
import "./themes"
import "./components"

// The emoji picker: a modal popup over the module's data. Its panel, header, category bar and
// grid come with the picker's view; this form carries the picker's interface.
Popup {
    id: picker

    property string theme: "light"
    property string defaultSkinTone: "neutral"
    property bool skinTonesDisabled: false
    property bool searchDisabled: false
    property string searchPlaceholder: "Search"
    property string selectedEmoji: ""
    readonly property QtObject colorScheme: theme === "light" ? light : dark
    readonly property var skinTones: ({
            "neutral": 0,
            "1f3fb": 1,
            "1f3fc": 2,
            "1f3fd": 3,
            "1f3fe": 4,
            "1f3ff": 5
        })

    signal emojiClicked(string emoji)
    signal closePopup

    x: 0
    y: 0
    width: 350
    height: 450
    modal: true
    background: null
    onVisibleChanged: {
        if (!visible)
            closePopup()
    }

    Light {
        id: light
    }
    Dark {
        id: dark
    }
}
