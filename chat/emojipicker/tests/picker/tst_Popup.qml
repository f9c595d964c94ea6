import QtQuick
import QtTest

// The popup: its first selected emoji, clicks that emit and leave it open, one closePopup per
// close whatever closes it, a closing that resets nothing, and the two colour sets.
PickerCase {
    id: testCase
    name: "Popup"

    SignalSpy {
        id: clickSpy
        signalName: "emojiClicked"
    }
    SignalSpy {
        id: closeSpy
        signalName: "closePopup"
    }

    function spyOn(aPicker) {
        clickSpy.target = aPicker
        closeSpy.target = aPicker
        clickSpy.clear()
        closeSpy.clear()
    }

    function test_theFirstSelectedEmojiIsTheGrinningFace_data() {
        return toneKeys.map((tone) => ({ tag: tone, tone: tone }))
    }
    function test_theFirstSelectedEmojiIsTheGrinningFace(data) {
        const picker = openPicker({ defaultSkinTone: data.tone })
        compare(picker.selectedEmoji, "\u{1F600}")
        compare(part(picker, "emojiView").selectedEmoji, "\u{1F600}")
    }

    function test_clicksEmitOnceEachAndLeaveThePopupOpen() {
        const picker = openPicker({ width: 310, height: 400, defaultSkinTone: "1f3fe" })
        spyOn(picker)
        const smileys = section(picker, 0)
        const clicked = [cellOf(smileys, "1f603"), cellOf(smileys, "263a-fe0f"), cellOf(smileys, "1f603"),
                         cellOf(smileys, "1f44b")]
        const texts = []
        for (const cell of clicked) {
            reveal(picker, cell)
            mouseClick(cell)
            texts.push(cell.emojiText)
            compare(clickSpy.count, texts.length)
            compare(clickSpy.signalArguments[texts.length - 1][0], cell.emojiText)
            compare(picker.selectedEmoji, cell.emojiText)
            verify(picker.opened, "the popup stays open")
        }
        compare(codePoints(texts[1]), [0x263A, 0xFE0F])
        compare(codePoints(texts[3]), [0x1F44B, 0x1F3FE])
        compare(closeSpy.count, 0)
    }

    // Asked to open where it would cross the window's edge, the picker (and its unfolded
    // skin-tone row) stays inside the window; its emoji are drawn with the colour emoji font.
    function test_staysInsideTheWindowAndDrawsWithTheEmojiFont_data() {
        return [
            { tag: "past the right edge", x: 700, y: 100 },
            { tag: "past the bottom edge", x: 100, y: 400 },
            { tag: "past the top left corner", x: -50, y: -50 },
        ]
    }
    function test_staysInsideTheWindowAndDrawsWithTheEmojiFont(data) {
        const picker = openPicker({ width: 310, height: 400, x: data.x, y: data.y })
        const panel = picker.contentItem
        compare(panel.objectName, "emojiPickerPanel")
        const window = panel.Window.window
        const topLeft = panel.mapToItem(null, 0, 0)
        verify(topLeft.x >= 0 && topLeft.y >= 0, "at " + topLeft.x + ", " + topLeft.y)
        verify(topLeft.x + panel.width <= window.width && topLeft.y + panel.height <= window.height,
               "ends at " + (topLeft.x + panel.width) + ", " + (topLeft.y + panel.height))
        const tones = part(picker, "skinTonePicker")
        mouseClick(findChild(tones, "skinTone0"))
        tryVerify(() => tones.open, 2000)
        for (let i = 0; i < 6; ++i) {
            const swatch = findChild(findChild(tones, "skinTone" + i), "swatch")
            const at = swatch.mapToItem(null, 0, 0)
            verify(at.x >= 0 && at.x + swatch.width <= window.width, "tone " + i + " at " + at.x)
        }
        compare(picker.emojiFontFamily, "Noto Color Emoji")
        const cell = cells(section(picker, 0))[0]
        let text = null
        const visit = (aItem) => {
            for (let i = 0; i < aItem.children.length; ++i) {
                const child = aItem.children[i]
                if (child.font !== undefined && child.text === cell.emojiText)
                    text = child
                visit(child)
            }
        }
        visit(cell)
        verify(text !== null)
        compare(text.font.family, "Noto Color Emoji")
    }

    function test_closePopupOncePerClose() {
        const picker = openPicker({ width: 310, height: 400, x: 200, y: 100 })
        spyOn(picker)
        // Escape, with the keyboard focus in the search field.
        mouseClick(part(picker, "emojiSearch"))
        tryVerify(() => part(picker, "searchInput").activeFocus, 5000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible, 5000)
        compare(closeSpy.count, 1)
        // Opening emits nothing.
        picker.open()
        tryVerify(() => picker.opened, 5000)
        compare(closeSpy.count, 1)
        // A press outside it.
        mouseClick(testCase, 100, 50)
        tryVerify(() => !picker.visible, 5000)
        compare(closeSpy.count, 2)
        // Its host.
        picker.open()
        tryVerify(() => picker.opened, 5000)
        picker.close()
        tryVerify(() => !picker.visible, 5000)
        compare(closeSpy.count, 3)
        // Clicks on the grid close nothing.
        picker.open()
        tryVerify(() => picker.opened, 5000)
        mouseClick(cells(section(picker, 0))[0])
        mouseClick(cells(section(picker, 0))[1])
        verify(picker.opened)
        compare(closeSpy.count, 3)
        compare(clickSpy.count, 2)
    }

    function test_closingResetsNothing() {
        const picker = openPicker({ width: 310, height: 400 })
        const view = list(picker)
        const selector = part(picker, "skinTonePicker")
        // A tone, the selector left unfolded, a category, a scroll, a click and a search text.
        mouseClick(findChild(selector, "skinTone0"))
        mouseClick(findChild(selector, "skinTone2"))
        mouseClick(findChild(selector, "skinTone2"))
        compare(selector.open, true)
        // The field's spring makes room for the unfolded selector.
        tryCompare(part(picker, "emojiSearch"), "width", 310 - 178, 10000)
        mouseClick(findChild(part(picker, "emojiNavigation"), "categoryButton1"))
        const cell = cells(section(picker, 1))[4]
        mouseClick(cell)
        const chosen = picker.selectedEmoji
        compare(chosen, cell.emojiText)
        view.contentY = view.contentY + 200
        const top = view.contentY
        picker.close()
        tryVerify(() => !picker.visible, 5000)
        picker.open()
        tryVerify(() => picker.opened, 5000)
        compare(selector.open, true)
        compare(selector.activeIndex, 2)
        compare(part(picker, "emojiView").skinTone, "1f3fc")
        compare(part(picker, "emojiNavigation").activeCategory, "animals_nature")
        compare(view.contentY, top)
        compare(picker.selectedEmoji, chosen)

        const input = part(picker, "searchInput")
        mouseClick(part(picker, "emojiSearch"))
        tryVerify(() => input.activeFocus, 5000)
        typeText("cat")
        picker.close()
        tryVerify(() => !picker.visible, 5000)
        picker.open()
        tryVerify(() => picker.opened, 5000)
        compare(input.text, "cat")
        compare(part(picker, "emojiView").search, "cat")
        verify(part(picker, "emojiNavigation").disabled)
    }

    function test_colourSets_data() {
        return [
            { tag: "light", theme: "light", background: "#FFF", border: "#E7E7E7", field: "#F6F6F6", text: "#858585", focus: "#E0F0FF" },
            { tag: "dark", theme: "dark", background: "#1A2630", border: "#151617", field: "#272F37", text: "#f2f2f2", focus: "#474747" },
            { tag: "Light", theme: "Light", background: "#1A2630", border: "#151617", field: "#272F37", text: "#f2f2f2", focus: "#474747" },
            { tag: "empty", theme: "", background: "#1A2630", border: "#151617", field: "#272F37", text: "#f2f2f2", focus: "#474747" }
        ]
    }
    function test_colourSets(data) {
        const picker = openPicker({ theme: data.theme })
        const panel = picker.contentItem
        verify(Qt.colorEqual(panel.color, data.background), "background")
        verify(Qt.colorEqual(panel.border.color, data.border), "border")
        verify(Qt.colorEqual(part(picker, "searchField").color, data.field), "field")
        verify(Qt.colorEqual(part(picker, "searchInput").color, data.text), "typed text")
        verify(Qt.colorEqual(findChild(section(picker, 0), "sectionTitle").color, data.text), "titles")
        compare(part(picker, "emojiView").highlightColor, data.focus)
        compare(part(picker, "emojiNavigation").highlightColor, "#88b0b0b0")
        compare(part(picker, "emojiSearch").borderColor, "#88b0b0b0")
        compare(part(picker, "emojiSearch").hoverColor, "#88b0b0b0")
        compare(part(picker, "skinTonePicker").indicatorBorderColor, "#88b0b0b0")
        // The field keeps its light icons with both colour sets.
        compare(part(picker, "emojiSearch").theme, "light")
        compare(String(part(picker, "searchIcon").source), "qrc:/pavokit/EmojiPicker/images/magnifyingglass.light.svg")
        compare(String(part(picker, "searchClearIcon").source), "qrc:/pavokit/EmojiPicker/images/close.light.svg")
        compare(part(picker, "searchPlaceholder").text, "Search")
        picker.searchPlaceholder = "Find"
        compare(part(picker, "searchPlaceholder").text, "Find")
    }
}
