import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../../../qml/tests/support"

// The picker in the conversation view of the main window over the signed-in profile: the emojis
// its cells give go in at the composer's cursor, every close hands the focus back to the
// composer, and the picker opens again as it was left.
ViewTestCase {
    id: testCase
    name: "InConversation"

    property var win: null

    SignalSpy {
        id: closeSpy
        signalName: "closePopup"
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 700
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }
    function cleanupTestCase() {
        win.destroy()
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function named(aName) {
        return findChild(view(), aName)
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => view() && view().chatDBID === aDbid && named("chatList").messageList
                        && named("list").count > 0, 20000)
        named("msgTextArea").forceActiveFocus()
        tryVerify(() => named("msgTextArea").activeFocus, 10000)
    }
    function inPicker(aPicker, aName) {
        const found = findChild(aPicker.contentItem, aName)
        verify(found !== null, aName)
        return found
    }
    function openPicker() {
        mouseClick(named("emoji"))
        const picker = named("emojiPicker")
        tryVerify(() => picker.opened, 5000)
        return picker
    }
    // A cell of the smileys, brought into the grid's area (the list takes no clicks outside it).
    function smiley(aPicker, aCode) {
        const list = inPicker(aPicker, "emojiList")
        list.forceLayout()
        const section = list.itemAtIndex(0)
        if (section === null) {
            list.positionViewAtIndex(0, ListView.Beginning)
            list.forceLayout()
        }
        const grid = findChild(list.itemAtIndex(0), "sectionGrid")
        let cell = null
        for (let r = 0; r < grid.children.length && !cell; ++r) {
            const row = grid.children[r]
            for (let i = 0; i < row.children.length && !cell; ++i) {
                if (row.children[i].objectName === "emojiCell" && row.children[i].modelData.u === aCode)
                    cell = row.children[i]
            }
        }
        verify(cell !== null, aCode)
        const top = cell.mapToItem(list.contentItem, 0, 0).y
        if (top < list.contentY || top + cell.height > list.contentY + list.height)
            list.contentY = top - 32
        return cell
    }

    function test_emojisGoInAtTheCursorAndThePickerOpensAsLeft() {
        openInMain(104)
        const area = named("msgTextArea")
        area.text = "ab"
        area.cursorPosition = 1
        const picker = openPicker()
        closeSpy.target = picker
        closeSpy.clear()
        compare(picker.width, 310)
        compare(picker.selectedEmoji, "\u{1F600}")

        // Two UTF-16 units, then a sequence of two, the cursor behind each.
        mouseClick(smiley(picker, "1f600"))
        compare(area.text, "a\u{1F600}b")
        compare(area.cursorPosition, 3)
        mouseClick(smiley(picker, "263a-fe0f"))
        compare(area.text, "a\u{1F600}\u263A\uFE0Fb")
        compare(area.cursorPosition, 5)
        verify(picker.opened, "the picker stays open")

        // A tone, and a cell with variants under it.
        const selector = inPicker(picker, "skinTonePicker")
        mouseClick(findChild(selector, "skinTone0"))
        mouseClick(findChild(selector, "skinTone3"))
        compare(inPicker(picker, "emojiView").skinTone, "1f3fd")
        mouseClick(smiley(picker, "1f44b"))
        const wave = "\u{1F44B}\u{1F3FD}"
        compare(area.text, "a\u{1F600}\u263A\uFE0F" + wave + "b")
        compare(area.cursorPosition, 5 + wave.length)
        compare(closeSpy.count, 0)
        const list = inPicker(picker, "emojiList")
        const top = list.contentY

        // A press outside: closed once, the focus back in the composer.
        mouseClick(win.contentItem, 20, 20)
        tryVerify(() => !picker.visible, 5000)
        compare(closeSpy.count, 1)
        tryVerify(() => area.activeFocus, 5000)
        compare(view().chatDBID, 104)

        // Opened again as it was left.
        openPicker()
        compare(selector.activeIndex, 3)
        compare(inPicker(picker, "emojiView").skinTone, "1f3fd")
        compare(list.contentY, top)
        compare(picker.selectedEmoji, wave)

        // Escape with the keyboard focus in the picker's search field closes the picker alone.
        const input = inPicker(picker, "searchInput")
        tryCompare(inPicker(picker, "emojiSearch"), "width", 280, 10000)
        mouseClick(inPicker(picker, "emojiSearch"))
        tryVerify(() => input.activeFocus, 5000)
        for (const character of "cat")
            keyClick(character)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible, 5000)
        compare(closeSpy.count, 2)
        tryVerify(() => area.activeFocus, 5000)
        compare(view().chatDBID, 104)
        compare(area.text, "a\u{1F600}\u263A\uFE0F" + wave + "b")

        // And Escape from the composer, the view's own.
        openPicker()
        compare(input.text, "cat")
        compare(inPicker(picker, "emojiView").search, "cat")
        focusComposer(area)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible, 5000)
        compare(closeSpy.count, 3)
        tryVerify(() => area.activeFocus, 5000)
        compare(view().chatDBID, 104)
        area.text = ""
    }

    function focusComposer(aArea) {
        aArea.forceActiveFocus()
        tryVerify(() => aArea.activeFocus, 5000)
    }
}
