import QtQuick
import QtTest

// The skin-tone selector: folded and unfolded, a press choosing and folding, the search field
// making room for it, the tone reaching only the emojis with variants, and the selector
// following the picker's default tone until its first press.
PickerCase {
    id: testCase
    name: "SkinTones"

    function tone(aPicker, aIndex) {
        return findChild(part(aPicker, "skinTonePicker"), "skinTone" + aIndex)
    }
    function swatch(aPicker, aIndex) {
        return findChild(tone(aPicker, aIndex), "swatch")
    }
    function frame(aPicker, aIndex) {
        return findChild(tone(aPicker, aIndex), "frame")
    }

    function checkFolded(aPicker, aActive) {
        const selector = part(aPicker, "skinTonePicker")
        compare(selector.open, false)
        compare(selector.width, 30)
        compare(selector.height, 20)
        compare(selector.activeIndex, aActive)
        for (let i = 0; i < 6; ++i) {
            compare(tone(aPicker, i).x, 10, "cell " + i + " stacked on the right end")
            compare(tone(aPicker, i).z > 0, i === aActive, "only the chosen cell on top")
            tryCompare(swatch(aPicker, i), "opacity", i === aActive ? 1 : 0, 5000)
            verify(!frame(aPicker, i).visible)
        }
        // Its right edge on the header's.
        compare(inPanel(aPicker, selector).x + 30, aPicker.width)
    }
    function checkUnfolded(aPicker, aActive) {
        const selector = part(aPicker, "skinTonePicker")
        compare(selector.open, true)
        compare(selector.width, 178)
        compare(selector.activeIndex, aActive)
        for (let i = 0; i < 6; ++i) {
            compare(tone(aPicker, i).x, 158 - 30 * i, "cell " + i)
            compare(selector.calcPositionX(i), 158 - 30 * i)
            verify(tone(aPicker, i).z > 0)
            tryCompare(swatch(aPicker, i), "opacity", 1, 5000)
            compare(frame(aPicker, i).visible, i === aActive)
            verify(Qt.colorEqual(swatch(aPicker, i).color, selector.colors[i]), "swatch " + i)
        }
        compare(inPanel(aPicker, selector).x + 178, aPicker.width)
        verify(Qt.colorEqual(frame(aPicker, aActive).border.color, "#88b0b0b0"))
    }

    // Every cell of the first section shows its emoji under the tone: the tone's variant where the
    // emoji has variants, its own sequence where it has none.
    function checkCells(aPicker, aTone) {
        const view = part(aPicker, "emojiView")
        compare(view.skinTone, aTone)
        let withVariants = 0
        for (const cell of cells(section(aPicker, 0))) {
            const plain = view.parseEmoji(cell.modelData, "neutral")
            if (cell.modelData.v.length === 0) {
                compare(cell.emojiText, plain, cell.modelData.u)
            } else {
                ++withVariants
                compare(cell.emojiText === plain, aTone === "neutral", cell.modelData.u)
                if (aTone !== "neutral")
                    verify(codePoints(cell.emojiText).indexOf(parseInt(aTone, 16)) >= 0, cell.modelData.u)
            }
        }
        verify(withVariants > 0)
    }

    function test_pressesUnfoldChooseAndFold() {
        const picker = openPicker({ width: 310, height: 400 })
        const search = part(picker, "emojiSearch")
        tryCompare(search, "width", 280, 10000)
        checkFolded(picker, 0)
        checkCells(picker, "neutral")

        // Folded, a press anywhere on the stack lands on the chosen cell: the tone stays.
        mouseClick(tone(picker, 3))
        checkUnfolded(picker, 0)
        compare(part(picker, "emojiView").skinTone, "neutral")
        // The field makes room: 148 pixels narrower.
        tryCompare(search, "width", 310 - 178, 10000)

        // Unfolded, a press chooses that tone and folds.
        mouseClick(tone(picker, 3))
        checkFolded(picker, 3)
        tryCompare(search, "width", 280, 10000)
        checkCells(picker, "1f3fd")
        const wave = cellOf(section(picker, 0), "1f44b")
        compare(codePoints(wave.emojiText), [0x1F44B, 0x1F3FD])

        // Back to neutral by the same two presses.
        mouseClick(tone(picker, 3))
        checkUnfolded(picker, 3)
        mouseClick(tone(picker, 0))
        checkFolded(picker, 0)
        checkCells(picker, "neutral")
    }

    function test_theSelectorFollowsTheDefaultToneUntilItsFirstPress() {
        const picker = openPicker({ defaultSkinTone: "1f3fd" })
        checkFolded(picker, 3)
        checkCells(picker, "1f3fd")
        picker.defaultSkinTone = "1f3fe"
        compare(part(picker, "skinTonePicker").activeIndex, 4)
        checkCells(picker, "1f3fe")
        // Neutral and every key it does not know put the selector on neutral.
        picker.defaultSkinTone = "neutral"
        compare(part(picker, "skinTonePicker").activeIndex, 0)
        checkCells(picker, "neutral")
        picker.defaultSkinTone = "1f3fb"
        compare(part(picker, "skinTonePicker").activeIndex, 1)

        // A press that keeps the tone still ends the following.
        mouseClick(tone(picker, 1))
        checkUnfolded(picker, 1)
        mouseClick(tone(picker, 1))
        checkFolded(picker, 1)
        picker.defaultSkinTone = "1f3ff"
        compare(part(picker, "skinTonePicker").activeIndex, 1)
        checkCells(picker, "1f3fb")
    }

    function test_anUnknownDefaultToneEmptiesTheCellsWithVariants() {
        const before = viewBench.consoleCount("Invalid code point: undefined")
        const picker = openPicker({ defaultSkinTone: "sepia" })
        checkFolded(picker, 0)
        const view = part(picker, "emojiView")
        compare(view.skinTone, "sepia")
        let empty = 0
        for (const cell of cells(section(picker, 0))) {
            if (cell.modelData.v.length === 0) {
                compare(cell.emojiText, view.parseEmoji(cell.modelData, "neutral"))
            } else {
                compare(cell.emojiText, "", cell.modelData.u)
                ++empty
            }
        }
        verify(empty > 0)
        verify(viewBench.consoleCount("Invalid code point: undefined") - before >= empty)
        // A tone chosen in the selector puts a known key into the grid.
        mouseClick(tone(picker, 0))
        mouseClick(tone(picker, 2))
        checkFolded(picker, 2)
        checkCells(picker, "1f3fc")
        const warnings = Array.from(viewBench.takeWarnings())
        verify(warnings.length > 0)
        compare(warnings.filter((line) => line !== "Invalid code point: undefined"), [])
    }

    function test_disabledSkinTonesKeepTheDefaultTone() {
        const picker = openPicker({ skinTonesDisabled: true, defaultSkinTone: "1f3ff" })
        verify(!part(picker, "skinTonePicker").visible)
        tryCompare(part(picker, "emojiSearch"), "width", 350, 10000)
        checkCells(picker, "1f3ff")
    }
}
