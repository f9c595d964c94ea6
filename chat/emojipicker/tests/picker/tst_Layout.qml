import QtQuick
import QtTest

// The picker's layout at the conversation view's size and at its own default, with the search
// disabled and with the skin tones disabled.
PickerCase {
    id: testCase
    name: "Layout"

    function test_layout_data() {
        const rows = []
        for (const size of [{ width: 310, height: 400 }, { width: 350, height: 450 }]) {
            for (const flags of [{ search: false, tones: false }, { search: true, tones: false }, { search: false, tones: true }]) {
                rows.push({ tag: size.width + "x" + size.height + (flags.search ? ", search disabled" : "")
                                 + (flags.tones ? ", skin tones disabled" : ""),
                            width: size.width, height: size.height, searchDisabled: flags.search, skinTonesDisabled: flags.tones })
            }
        }
        return rows
    }

    function test_layout(data) {
        // The default size is the picker's own: only the other one is set.
        const properties = { searchDisabled: data.searchDisabled, skinTonesDisabled: data.skinTonesDisabled }
        if (data.width !== 350) {
            properties.width = data.width
            properties.height = data.height
        }
        const picker = openPicker(properties)
        compare(picker.width, data.width)
        compare(picker.height, data.height)
        const panel = picker.contentItem
        compare(inPanel(picker, panel), { x: 0, y: 0, width: data.width, height: data.height })
        compare(panel.radius, 8)
        compare(panel.border.width, 1)

        const header = part(picker, "emojiPickerHeader")
        const headerHeight = data.searchDisabled ? 0 : 40
        compare(inPanel(picker, header), { x: 0, y: 15, width: data.width, height: headerHeight })
        compare(header.visible, !data.searchDisabled)
        const search = part(picker, "emojiSearch")
        const tones = part(picker, "skinTonePicker")
        if (!data.searchDisabled) {
            verify(search.visible)
            compare(search.height, 30)
            compare(inPanel(picker, search).y, 20)
            compare(inPanel(picker, search).x, 0)
            // The field's width follows the header with a spring.
            tryCompare(search, "width", data.skinTonesDisabled ? data.width : data.width - 30, 10000)
            compare(tones.visible, !data.skinTonesDisabled)
            if (!data.skinTonesDisabled) {
                compare(inPanel(picker, tones), { x: data.width - 30, y: 25, width: 30, height: 20 })
            }
        } else {
            verify(!search.visible)
            verify(!tones.visible)
        }

        const bar = part(picker, "emojiCategoryBar")
        const barTop = 15 + headerHeight + 15
        compare(inPanel(picker, bar), { x: 0, y: barTop, width: data.width, height: 40 })
        const navigation = part(picker, "emojiNavigation")
        compare(inPanel(picker, navigation), inPanel(picker, bar))

        const view = part(picker, "emojiView")
        const bodyHeight = data.height - barTop - 40
        compare(inPanel(picker, view), { x: 5, y: barTop + 40, width: data.width - 10, height: bodyHeight })
        compare(inPanel(picker, list(picker)), inPanel(picker, view))
        compare(view.columns, Math.floor((data.width - 10) / 32))
        if (data.width === 310 && !data.searchDisabled) {
            // The conversation view's numbers.
            compare(view.width, 300)
            compare(view.height, 290)
            compare(view.columns, 9)
        }

        // A section: its title row over rows of 32-pixel cells, filled from the left.
        const first = section(picker, 0)
        const shown = cells(first)
        const count = provider().getEmojisByCategory("smileys_people").length
        compare(shown.length, count)
        compare(first.height, 30 + 32 * Math.ceil(count / view.columns))
        const title = findChild(first, "sectionTitle")
        compare(title.text, "Smileys & People")
        compare(title.x, 5)
        compare(title.height, 30)
        compare(title.font.pixelSize, 14)
        for (const index of [0, 1, view.columns - 1, view.columns, view.columns + 1]) {
            const cell = shown[index]
            const place = cell.mapToItem(first, 0, 0)
            compare({ x: place.x, y: place.y, width: cell.width, height: cell.height },
                    { x: (index % view.columns) * 32, y: 30 + Math.floor(index / view.columns) * 32, width: 32, height: 32 },
                    "cell " + index)
        }
        compare(shown[0].modelData.u, "1f600")
    }

    // Every cell holds its place and its emoji, but only the rows near the visible area draw: the others have made no text. Scrolling brings their faces and drops the far ones.
    function test_onlyRowsNearTheVisibleAreaDraw() {
        const picker = openPicker({ width: 310, height: 400 })
        const view = list(picker)
        const drawn = (aCell) => aCell.children[0].item !== null
        const first = section(picker, 0)
        let shown = cells(first)
        verify(Math.floor((shown.length - 1) / 9) > 20, "the first section is more than two screens tall")
        // From row 0 to the last one that begins within the margin below the 290 visible pixels.
        verify(first.liveMargin > 0 && first.liveMargin < 290)
        const live = shown.filter(drawn).length
        compare(live, 9 * (Math.floor((290 + first.liveMargin - 30) / 32) + 1))
        verify(!drawn(shown[shown.length - 1]))

        const last = shown[shown.length - 1]
        view.contentY = last.mapToItem(view.contentItem, 0, 0).y - 100
        view.forceLayout()
        shown = cells(section(picker, 0))
        verify(drawn(shown[shown.length - 1]))
        verify(!drawn(shown[0]))
        // A face draws its own cell's emoji and takes its clicks.
        const face = shown[shown.length - 1].children[0].item
        compare(face.cell, shown[shown.length - 1])
        mouseClick(face)
        compare(picker.selectedEmoji, shown[shown.length - 1].emojiText)
    }
}
