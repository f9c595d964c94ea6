import QtQuick
import QtQuick.Controls
import QtTest
import im.pavo.EmojiPicker
import "../../../qml/tests/support"

// The fixture of the picker's cases: a picker made for the case over the real providers and the
// shipped data, opened in the test's window, and the ways to its parts.
ViewTestCase {
    id: fixture

    width: 800
    height: 600

    readonly property var toneKeys: ["neutral", "1f3fb", "1f3fc", "1f3fd", "1f3fe", "1f3ff"]

    Component {
        id: pickerComponent
        EmojiPicker {}
    }

    // The test's own provider: what the picker's sections should hold.
    EmojiDataProvider {
        id: dataProvider
    }

    function provider() {
        return dataProvider
    }

    // A new picker with the given properties, opened.
    function openPicker(aProperties) {
        const picker = createTemporaryObject(pickerComponent, fixture, aProperties ? aProperties : {})
        verify(picker !== null)
        picker.open()
        tryVerify(() => picker.opened, 5000)
        // The grid lays its sections out at its next polish.
        tryVerify(() => part(picker, "emojiList").count === 8, 5000)
        return picker
    }

    function part(aPicker, aName) {
        const found = findChild(aPicker.contentItem, aName)
        verify(found !== null, aName)
        return found
    }

    function list(aPicker) {
        return part(aPicker, "emojiList")
    }

    // The section of a category, laid out (the list builds only those near its visible area).
    function section(aPicker, aIndex) {
        const view = list(aPicker)
        view.forceLayout()
        return view.itemAtIndex(aIndex)
    }

    // The cells of a laid-out section, in grid order (row by row).
    function cells(aSection) {
        const grid = findChild(aSection, "sectionGrid")
        const found = []
        for (let r = 0; r < grid.children.length; ++r) {
            const row = grid.children[r]
            if (row.objectName !== "emojiRow")
                continue
            for (let i = 0; i < row.children.length; ++i) {
                if (row.children[i].objectName === "emojiCell")
                    found.push(row.children[i])
            }
        }
        return found
    }

    // The first cell of a section whose emoji has the given code sequence.
    function cellOf(aSection, aCode) {
        return cells(aSection).find((cell) => cell.modelData.u === aCode)
    }

    // Scrolls the grid so that a cell lies inside it (the list takes no clicks outside its area).
    function reveal(aPicker, aCell) {
        const view = list(aPicker)
        const top = aCell.mapToItem(view.contentItem, 0, 0).y
        if (top < view.contentY || top + aCell.height > view.contentY + view.height)
            view.contentY = top - 32
        view.forceLayout()
    }

    function codePoints(aText) {
        const points = []
        for (let i = 0; i < aText.length; ++i) {
            const point = aText.codePointAt(i)
            points.push(point)
            if (point > 0xFFFF)
                ++i
        }
        return points
    }

    // Types a text into the item that holds the keyboard focus.
    function typeText(aText) {
        for (const character of aText)
            keyClick(character)
    }

    // Where an item lies in the panel's coordinates.
    function inPanel(aPicker, aItem) {
        const point = aItem.mapToItem(aPicker.contentItem, 0, 0)
        return { x: Math.round(point.x), y: Math.round(point.y), width: aItem.width, height: aItem.height }
    }
}
