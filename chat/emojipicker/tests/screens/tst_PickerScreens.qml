import QtQuick
import QtQuick.Window
import QtTest
import im.pavo.EmojiPicker
import "../../../qml/tests/support"

// The picker's pictures under Xvfb at the conversation view's size: both colour sets, the
// skin-tone selector unfolded, and a search with matches in two categories. Each picture is taken
// with the animations at rest, no caret and the pointer off the picker.
ViewTestCase {
    id: testCase
    name: "PickerScreens"

    width: 330
    height: 420

    Component {
        id: pickerComponent
        EmojiPicker {
            x: 10
            y: 10
            width: 310
            height: 400
        }
    }

    function part(aPicker, aName) {
        const found = findChild(aPicker.contentItem, aName)
        verify(found !== null, aName)
        return found
    }

    function openPicker(aTheme) {
        const picker = createTemporaryObject(pickerComponent, testCase, { theme: aTheme })
        picker.open()
        tryVerify(() => picker.opened, 5000)
        tryVerify(() => part(picker, "emojiList").count === 8, 5000)
        // The pointer on the dimmed margin, off every cell and button.
        mouseMove(testCase, 2, 2)
        return picker
    }

    // The swatches' fades and the field's spring at rest, then the picture.
    function picture(aPicker, aName) {
        const selector = part(aPicker, "skinTonePicker")
        for (let i = 0; i < 6; ++i) {
            const swatch = findChild(findChild(selector, "skinTone" + i), "swatch")
            tryCompare(swatch, "opacity", selector.open || i === selector.activeIndex ? 1 : 0, 5000)
        }
        tryCompare(part(aPicker, "emojiSearch"), "width", 310 - selector.width, 10000)
        tryCompare(part(aPicker, "searchClear"), "opacity", part(aPicker, "searchInput").text.length > 0 ? 1 : 0, 5000)
        waitForRendering(aPicker.contentItem)
        const failure = viewBench.compareWithReference(testCase.Window.window, aName)
        compare(failure, "", failure)
    }

    function test_pictures_data() {
        return [{ tag: "light", theme: "light" }, { tag: "dark", theme: "dark" }]
    }
    function test_pictures(data) {
        const picker = openPicker(data.theme)
        picture(picker, "emoji_picker_" + data.theme)

        const selector = part(picker, "skinTonePicker")
        selector.activeIndex = 3
        selector.open = true
        picture(picker, "emoji_picker_tones_" + data.theme)
        selector.open = false

        // Typed without the keyboard focus: no caret in the picture.
        part(picker, "searchInput").text = "tree"
        const list = part(picker, "emojiList")
        list.forceLayout()
        let shown = 0
        for (let i = 0; i < list.count; ++i) {
            const section = list.itemAtIndex(i)
            if (section && section.visible)
                ++shown
        }
        compare(shown, 2)
        picture(picker, "emoji_picker_search_" + data.theme)
    }
}
