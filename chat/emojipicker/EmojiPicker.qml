import QtQuick
import QtQuick.Controls
import im.pavo.EmojiPicker
import "./themes"
import "./components"

// The emoji picker: a modal popup with a search field and a skin-tone selector over a bar of
// category buttons and the grid of every category's emojis. A click on a cell emits its text and
// leaves the popup open; closing it resets nothing, so the next opening finds the picker as it
// was left.
Popup {
    id: picker
    // Keyboard users reach its search and its emojis once it is open.
    focus: true

    property string theme: "light"
    property string defaultSkinTone: "neutral"
    property bool skinTonesDisabled: false
    property bool searchDisabled: false
    // The emoji are drawn with the colour emoji font: the default family has black outlines of
    // many of them, and a joined sequence split between two fonts shows as two pictures.
    property string emojiFontFamily: "Noto Color Emoji"
    property alias searchPlaceholder: search.placeholder
    property alias selectedEmoji: emojiView.selectedEmoji
    readonly property QtObject colorScheme: theme === "light" ? light : dark
    readonly property var skinTones: ({
            "neutral": 0,
            "1f3fb": 1,
            "1f3fc": 2,
            "1f3fd": 3,
            "1f3fe": 4,
            "1f3ff": 5
        })
    // The tone keys by index, in the order of the tone table.
    readonly property var skinToneKeys: ["neutral", "1f3fb", "1f3fc", "1f3fd", "1f3fe", "1f3ff"]

    signal emojiClicked(string emoji)
    signal closePopup

    x: 0
    y: 0
    width: 350
    height: 450
    // The layout's numbers hold whatever padding the style in effect would give.
    padding: 0
    // Placed wherever it is asked to be, the picker stays inside its window.
    margins: 0
    modal: true
    background: null
    onVisibleChanged: {
        if (!visible)
            closePopup()
    }

    // The category bar's categories; the grid answers its sections from a provider of its own.
    EmojiDataProvider {
        id: provider
    }

    contentItem: Rectangle {
        id: panel
        objectName: "emojiPickerPanel"

        radius: 8
        color: picker.colorScheme.background
        border.width: 1
        border.color: picker.colorScheme.border

        Light {
            id: light
        }
        Dark {
            id: dark
        }

        Item {
            id: inner
            objectName: "emojiPickerInner"
            anchors.fill: parent
            anchors.topMargin: 15

            Item {
                id: header
                objectName: "emojiPickerHeader"
                x: picker.padding
                y: 0
                width: inner.width - 2 * picker.padding
                height: picker.searchDisabled ? 0 : 40
                visible: !picker.searchDisabled

                Search {
                    id: search
                    objectName: "emojiSearch"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    height: Math.max(header.height - 10, 0)
                    width: picker.skinTonesDisabled ? header.width : header.width - skinTonePicker.width
                    color: picker.colorScheme.searchInputBg
                    borderColor: picker.colorScheme.highlight
                    hoverColor: picker.colorScheme.highlight
                    textColor: picker.colorScheme.text
                }

                SkinTonePicker {
                    id: skinTonePicker
                    objectName: "skinTonePicker"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !picker.skinTonesDisabled
                    activeIndex: picker.skinTones[picker.defaultSkinTone] > 0 ? picker.skinTones[picker.defaultSkinTone] : 0
                    indicatorBorderColor: picker.colorScheme.highlight
                    onActiveIndexChanged: emojiView.skinTone = picker.skinToneKeys[activeIndex]
                }
            }

            Item {
                id: categoryBar
                objectName: "emojiCategoryBar"
                x: picker.padding
                y: header.y + header.height + 15
                width: inner.width - 2 * picker.padding
                height: 40

                Navigation {
                    id: navigation
                    objectName: "emojiNavigation"
                    anchors.fill: parent
                    categories: provider.categories
                    highlightColor: picker.colorScheme.highlight
                    emojiFontFamily: picker.emojiFontFamily
                    disabled: search.text.length > 0
                    onActiveCategoryChanged: emojiView.scrollToCategory(activeCategory)
                }
            }

            Item {
                id: body
                objectName: "emojiPickerBody"
                anchors.top: categoryBar.bottom
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 5
                anchors.rightMargin: 5

                EmojiView {
                    id: emojiView
                    objectName: "emojiView"
                    search: search.text
                    skinTone: picker.defaultSkinTone
                    textColor: picker.colorScheme.text
                    highlightColor: picker.colorScheme.focus
                    emojiFontFamily: picker.emojiFontFamily
                    onEmojiClicked: (emoji) => picker.emojiClicked(emoji)
                }
            }
        }
    }
}
