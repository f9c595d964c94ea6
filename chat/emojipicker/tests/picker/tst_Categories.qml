import QtQuick
import QtTest

// The category bar and the search: eight buttons edge to edge, a click scrolling its section to
// the top (the last ones stopping at the list's end), the active category's button scrolling
// nothing, and a search text hiding the sections without matches while the buttons ignore
// clicks.
PickerCase {
    id: testCase
    name: "Categories"

    readonly property var glyphs: [0x1F600, 0x1F412, 0x1F347, 0x1F30D, 0x1F388, 0x1F4A1, 0x1F6AB, 0x1F6A9]

    function button(aPicker, aIndex) {
        return findChild(part(aPicker, "emojiNavigation"), "categoryButton" + aIndex)
    }
    // The section begins at the top of the grid, or, where that would leave room below the last
    // section, the list ends at the grid's bottom.
    function checkScrolledTo(aPicker, aIndex) {
        const view = list(aPicker)
        const item = section(aPicker, aIndex)
        verify(item !== null, "section " + aIndex)
        const last = section(aPicker, 7)
        if (last !== null && last.y + last.height < item.y + view.height) {
            fuzzyCompare(last.y + last.height, view.contentY + view.height, 0.5, "the list ends at its end")
            verify(item.y > view.contentY, "section " + aIndex + " below the top")
        } else {
            fuzzyCompare(item.y, view.contentY, 0.5, "section " + aIndex + " at the top")
        }
    }
    // The section at the grid's top and how far it begins above it: the list estimates the
    // place of the sections it has not made yet, so its content coordinates may shift as it
    // makes them.
    function topOf(aPicker) {
        const view = list(aPicker)
        view.forceLayout()
        const index = view.indexAt(10, view.contentY + 1)
        const item = view.itemAtIndex(index)
        return { index: index, offset: Math.round(view.contentY - item.y) }
    }
    function typeSearch(aPicker, aText) {
        const input = part(aPicker, "searchInput")
        mouseClick(part(aPicker, "emojiSearch"))
        tryVerify(() => input.activeFocus, 5000)
        typeText(aText)
        compare(input.text, aText)
    }

    function test_eightButtonsEdgeToEdge() {
        const picker = openPicker({ width: 310, height: 400 })
        const navigation = part(picker, "emojiNavigation")
        compare(navigation.categories.length, 8)
        compare(navigation.activeCategory, "smileys_people")
        const spacing = (310 - 8 * 30) / 7
        for (let i = 0; i < 8; ++i) {
            const place = button(picker, i).mapToItem(navigation, 0, 0)
            compare(button(picker, i).width, 30)
            compare(button(picker, i).height, 30)
            compare(place.y, 5)
            fuzzyCompare(place.x, i * (30 + spacing), 0.01, "button " + i)
            compare(codePoints(navigation.getEmojiForCategory(i)), [glyphs[i]])
        }
        fuzzyCompare(button(picker, 7).mapToItem(navigation, 0, 0).x + 30, navigation.width, 0.01)
        compare(navigation.getEmojiForCategory(8), "")
    }

    function test_aClickScrollsItsSectionToTheTop() {
        const picker = openPicker({ width: 310, height: 400 })
        const view = list(picker)
        const navigation = part(picker, "emojiNavigation")
        const names = provider().categories.map((category) => category.name)
        let logged = viewBench.consoleCount("Category")
        // Each category in turn, and the first again last.
        for (const index of [1, 2, 3, 4, 5, 6, 7, 0]) {
            mouseClick(button(picker, index))
            compare(viewBench.consoleCount("Category"), ++logged)
            compare(navigation.activeCategory, names[index])
            checkScrolledTo(picker, index)
            compare(section(picker, index).visible, true)
        }
        mouseClick(button(picker, 7))
        checkScrolledTo(picker, 7)

        // The active category's button again scrolls nothing, however far the list was moved.
        view.contentY = view.contentY - 700
        const before = topOf(picker)
        mouseClick(button(picker, 7))
        compare(viewBench.consoleCount("Category"), logged + 2)
        compare(topOf(picker), before)
    }

    function test_aSectionNearTheEndStopsTheListAtItsEnd() {
        const picker = openPicker({ width: 310, height: 400 })
        const view = list(picker)
        // Forty hands among the smileys, one each among the food and the objects: the objects'
        // section at the top would leave room below it.
        typeSearch(picker, "hand")
        const objects = provider().getEmojisByCategory("objects", "hand").length
        verify(objects > 0 && objects <= 9)
        part(picker, "emojiView").scrollToCategory("objects")
        const item = section(picker, 5)
        verify(item.y > view.contentY)
        fuzzyCompare(item.y + item.height, view.contentY + view.height, 0.5)
        // A section that can begin at the top does.
        part(picker, "emojiView").scrollToCategory("smileys_people")
        fuzzyCompare(section(picker, 0).y, view.contentY, 0.5)
    }

    function test_theFirstButtonIsActiveAtTheStart() {
        const picker = openPicker()
        const view = list(picker)
        view.contentY = view.originY + 600
        const before = topOf(picker)
        compare(before.index, 0)
        mouseClick(button(picker, 0))
        compare(topOf(picker), before)
        mouseClick(button(picker, 1))
        checkScrolledTo(picker, 1)
    }

    function test_searchHidesTheSectionsWithoutMatches_data() {
        return [
            { tag: "cat", text: "cat" },
            { tag: "capitals", text: "FLAG" },
            { tag: "middle of a name", text: "inning" },
            { tag: "nothing", text: "no such emoji at all" }
        ]
    }
    function test_searchHidesTheSectionsWithoutMatches(data) {
        const picker = openPicker({ width: 310, height: 400 })
        const view = list(picker)
        typeSearch(picker, data.text)
        compare(part(picker, "emojiView").search, data.text)
        let shown = 0
        for (let i = 0; i < 8; ++i) {
            const category = provider().categories[i]
            const matches = provider().getEmojisByCategory(category.name, data.text)
            const item = section(picker, i)
            verify(item !== null, category.name)
            compare(item.visible, matches.length > 0, category.name)
            compare(item.height, matches.length > 0 ? 30 + 32 * Math.ceil(matches.length / 9) : 0, category.name)
            compare(cells(item).map((cell) => cell.modelData.u), matches.map((emoji) => emoji.u), category.name)
            if (matches.length > 0)
                ++shown
        }
        if (data.text === "no such emoji at all") {
            compare(shown, 0)
            compare(view.contentHeight, 0)
        } else {
            verify(shown > 0)
        }
        // Emptied, every section is back.
        mouseClick(part(picker, "searchClear"))
        compare(part(picker, "searchInput").text, "")
        for (let i = 0; i < 8; ++i) {
            const item = section(picker, i)
            if (item)
                verify(item.visible && item.height > 30, "section " + i)
        }
        compare(cells(section(picker, 0)).length, provider().getEmojisByCategory("smileys_people").length)
    }

    function test_buttonsIgnoreClicksWhileThereIsSearchText() {
        const picker = openPicker({ width: 310, height: 400 })
        const view = list(picker)
        const navigation = part(picker, "emojiNavigation")
        typeSearch(picker, "a")
        verify(navigation.disabled)
        const top = view.contentY
        const logged = viewBench.consoleCount("Category")
        mouseClick(button(picker, 3))
        mouseClick(button(picker, 6))
        // Each click is still logged.
        compare(viewBench.consoleCount("Category"), logged + 2)
        compare(navigation.activeCategory, "smileys_people")
        compare(view.contentY, top)
        mouseClick(part(picker, "searchClear"))
        verify(!navigation.disabled)
        mouseClick(button(picker, 3))
        compare(navigation.activeCategory, "travel_places")
        checkScrolledTo(picker, 3)
    }
}
