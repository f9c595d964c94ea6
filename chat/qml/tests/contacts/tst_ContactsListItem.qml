import QtQuick
import QtQuick.Window
import QtTest
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The contact row on its own, in a window of its own: clicks by mode and button, the check box
// and its reports, hover and the information button, a disabled row, a group row, the menu of a
// preferred row and the background by state.
ViewTestCase {
    id: testCase
    name: "ContactsListItem"

    Window {
        id: rowWindow
        width: 400
        height: 200
        visible: true
    }

    SignalSpy {
        id: clickSpy
        signalName: "contactClicked"
    }
    SignalSpy {
        id: checkSpy
        signalName: "checkedStateChanged"
    }

    function makeRow(aProperties) {
        const component = Qt.createComponent("qrc:/qt/qml/chat/qml/ListViewItems/ContactsListItem.qml")
        compare(component.status, Component.Ready, component.errorString())
        const row = createTemporaryObject(component, rowWindow.contentItem,
                                          Object.assign({ mName: "Bob Baker", mDbid: 102, mStatusString: "Online",
                                                          mStatus: 1 }, aProperties))
        verify(row !== null)
        row.width = 360
        row.y = 20
        clickSpy.clear()
        clickSpy.target = row
        checkSpy.clear()
        checkSpy.target = row
        return row
    }
    function background(aRow) {
        return findChild(aRow, "background")
    }
    function outside() {
        mouseMove(rowWindow.contentItem, 390, 190)
    }

    function init() {
        viewBench.watchWarnings()
        outside()
    }

    function test_defaultsAndLayout() {
        const row = makeRow({})
        compare(row.height, 60)
        compare(row.mAvatarUID, "??")
        compare(row.mAvatarColor, "#a6b9d3")
        compare(background(row).x, 6)
        compare(background(row).height, 59)
        const avatar = findChild(row, "avatar")
        compare(avatar.width, 40)
        compare(avatar.dbid, 102)
        compare(avatar.status, 1)
        compare(findChild(row, "name").textFormat, Text.PlainText)
        compare(findChild(row, "presence").text, "Online")
        compare(findChild(row, "presence").color, Qt.color("grey"))
        verify(!findChild(row, "checkBox").visible)
        verify(!findChild(row, "infoButton").visible)
        // Without a parent the row is 100 wide.
        const component = Qt.createComponent("qrc:/qt/qml/chat/qml/ListViewItems/ContactsListItem.qml")
        const alone = createTemporaryObject(component, null)
        compare(alone.width, 100)
    }

    function test_clicksByModeAndButton_data() {
        return [
            { tag: "click mode, left", props: {}, button: Qt.LeftButton, clicked: 1, menu: false },
            { tag: "click mode, right on a global row", props: {}, button: Qt.RightButton, clicked: 1, menu: false },
            { tag: "preferred, left", props: { mPreferred: true }, button: Qt.LeftButton, clicked: 1, menu: false },
            { tag: "preferred, right", props: { mPreferred: true }, button: Qt.RightButton, clicked: 0, menu: true },
            { tag: "check mode, left", props: { mHasCheckbox: true }, button: Qt.LeftButton, clicked: 0, toggled: true },
            { tag: "check mode, right", props: { mHasCheckbox: true }, button: Qt.RightButton, clicked: 0, toggled: true },
            { tag: "disabled", props: { mEnabled: false }, button: Qt.LeftButton, clicked: 0, menu: false },
            { tag: "disabled, preferred, right", props: { mEnabled: false, mPreferred: true }, button: Qt.RightButton,
              clicked: 0, menu: false },
            { tag: "disabled, check mode", props: { mEnabled: false, mHasCheckbox: true }, button: Qt.LeftButton,
              clicked: 0, toggled: false }
        ]
    }
    function test_clicksByModeAndButton(data) {
        const row = makeRow(data.props)
        mouseClick(row, 100, 30, data.button)
        compare(clickSpy.count, data.clicked)
        const menu = findChild(row, "contactMenu")
        if (data.menu)
            tryVerify(() => menu.opened, 10000)
        else
            verify(!menu.visible)
        const box = findChild(row, "checkBox")
        compare(box.checked, data.toggled === true)
        compare(checkSpy.count, data.toggled === true ? 1 : 0)
        if (data.toggled) {
            compare(checkSpy.signalArguments[0][0], true)
            compare(checkSpy.signalArguments[0][1], 102)
        }
        // The row never writes the selection itself.
        compare(row.mChecked, false)
        if (menu.visible) {
            menu.dismiss()
            tryVerify(() => !menu.visible, 10000)
        }
    }

    function test_checkBoxReportsOnlyTheUsersToggles() {
        // The first state, taken at completion, raises nothing.
        const row = makeRow({ mHasCheckbox: true, mChecked: true })
        const box = findChild(row, "checkBox")
        verify(box.completed)
        verify(box.checked)
        compare(checkSpy.count, 0)
        verify(findChild(row, "checkmark").visible)
        compare(findChild(row, "indicator").color, ThemeManager.accent)
        // A change from outside is copied without a report.
        row.mChecked = false
        verify(!box.checked)
        compare(findChild(row, "indicator").color, ThemeManager.alternateBackground)
        row.mChecked = true
        verify(box.checked)
        compare(checkSpy.count, 0)
        verify(row.handlerEnabled)
        // A click on the box itself toggles and reports.
        mouseClick(box)
        verify(!box.checked)
        compare(checkSpy.count, 1)
        compare(checkSpy.signalArguments[0][0], false)
        compare(row.mChecked, true)
        compare(clickSpy.count, 0)
        // A disabled box takes no click.
        row.mEnabled = false
        verify(!box.enabled)
        mouseClick(box)
        verify(!box.checked)
        compare(checkSpy.count, 1)
    }

    function test_hoverHandsOffToTheInformationButton() {
        const row = makeRow({})
        const info = findChild(row, "infoButton")
        mouseMove(row, 100, 30)
        tryVerify(() => background(row).hovered, 10000)
        compare(background(row).color, ThemeManager.buttonHover)
        verify(info.visible)
        // Onto the button: the row stays hovered.
        mouseMove(info, info.width / 2, info.height / 2)
        tryVerify(() => info.hovered, 10000)
        // The hand-off settles after both have seen the move.
        tryVerify(() => background(row).hovered && info.visible, 10000)
        // Back onto the row, then away.
        mouseMove(row, 100, 30)
        tryVerify(() => !info.hovered, 10000)
        tryVerify(() => background(row).hovered && info.visible, 10000)
        outside()
        tryVerify(() => !background(row).hovered, 10000)
        verify(!info.visible)
        compare(background(row).color, Qt.color("transparent"))
    }

    function test_theInformationButtonOnlyLogs() {
        const row = makeRow({ mPreferred: true })
        const info = findChild(row, "infoButton")
        mouseMove(row, 100, 30)
        tryVerify(() => info.visible, 10000)
        const before = viewBench.consoleCount("info button clicked")
        mouseMove(info, info.width / 2, info.height / 2)
        mouseClick(info)
        tryVerify(() => viewBench.consoleCount("info button clicked") === before + 1, 10000)
        compare(clickSpy.count, 0)
        verify(!findChild(row, "contactMenu").visible)
        // No information button in check mode, hovered or not.
        row.mHasCheckbox = true
        verify(!info.visible)
    }

    function test_aDisabledRowIgnoresHoverButShowsThePress() {
        const row = makeRow({ mEnabled: false })
        mouseMove(row, 100, 30)
        verify(!background(row).hovered)
        verify(!findChild(row, "infoButton").visible)
        mousePress(row, 100, 30)
        compare(background(row).color, ThemeManager.buttonPressed)
        mouseRelease(row, 100, 30)
        compare(background(row).color, Qt.color("transparent"))
        compare(clickSpy.count, 0)
    }

    function test_aGroupRowHasNoPresenceLine() {
        const row = makeRow({ mGroupChat: true, mName: "Team" })
        verify(!findChild(row, "presence").visible)
        verify(findChild(row, "avatar").isGroup)
        row.mGroupChat = false
        verify(findChild(row, "presence").visible)
        verify(!findChild(row, "avatar").isGroup)
    }

    function test_theMenuKeepsTheRowSelectedWhileOpen() {
        const row = makeRow({ mPreferred: true })
        const menu = findChild(row, "contactMenu")
        mouseClick(row, 100, 30, Qt.RightButton)
        tryVerify(() => menu.opened, 10000)
        verify(background(row).tmpSelected)
        compare(background(row).color, ThemeManager.background)
        compare(menu.count, 1)
        compare(menu.itemAt(0).text, "Remove contact")
        // Closed (the menu's own keys and presses outside are the kit's): the selection goes with it.
        menu.dismiss()
        tryVerify(() => !menu.visible, 10000)
        verify(!background(row).tmpSelected)
        // Back to the hover colour: the pointer is still over the row.
        compare(background(row).color, background(row).hovered ? ThemeManager.buttonHover : Qt.color("transparent"))
    }

    function test_backgroundByState_data() {
        return [
            { tag: "rest", state: {}, color: "transparent" },
            { tag: "hovered", state: { hovered: true }, color: "buttonHover" },
            { tag: "selected", state: { hovered: true, selected: true }, color: "background" },
            { tag: "menu open", state: { tmpSelected: true }, color: "background" },
            { tag: "pressed", state: { pressed: true, selected: true }, color: "buttonPressed" }
        ]
    }
    function test_backgroundByState(data) {
        const row = makeRow({ mSelected: data.state.selected === true })
        const shown = background(row)
        shown.hovered = data.state.hovered === true
        shown.pressed = data.state.pressed === true
        shown.tmpSelected = data.state.tmpSelected === true
        compare(shown.color, data.color === "transparent" ? Qt.color("transparent") : ThemeManager[data.color])
    }
}
