import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Settings" as Settings
import "qrc:/qt/qml/chat/qml/TLComponents" as TLComponents
import "../support"

// The settings rows alone in a window, as the pages declare them: the separator, the badge, the
// reports of the switch and combo rows (none for the initial selection, whatever the order of
// the completion handlers), and a row whose own mouse handling is off.
ViewTestCase {
    id: testCase
    name: "Rows"

    property var win: null

    Component {
        id: windowComponent
        Window {
            width: 400
            height: 300
            visible: true
            color: ThemeManager.background
        }
    }
    Component {
        id: baseRow
        Settings.SettingsItemBase {
            width: 300
        }
    }
    Component {
        id: categoryRow
        Settings.SettingsItemCategory {
            width: 300
            mTitle: "Linked devices"
        }
    }
    Component {
        id: clickableRow
        Settings.SettingsItemClickable {
            width: 300
            mTitle: "Version"
            mValue: "4.12.7"
        }
    }
    // A page's switch row set by its completion handler, or bound to a stored value.
    Component {
        id: switchSetAtCompletion
        Settings.SettingsItemSwitch {
            property var reports: []
            width: 300
            mTitle: "Auto start at boot"
            Component.onCompleted: mChecked = true
            onCheckedChanged: aChecked => reports.push(aChecked)
        }
    }
    Component {
        id: switchBound
        Settings.SettingsItemSwitch {
            property bool stored: true
            property var reports: []
            width: 300
            mChecked: stored
            onCheckedChanged: aChecked => reports.push(aChecked)
        }
    }
    Component {
        id: comboModel
        ListModel {
            ListElement { key: "Native"; value: "Native" }
            ListElement { key: "Web"; value: "Web" }
            ListElement { key: "Other"; value: "Other" }
        }
    }
    Component {
        id: comboRow
        Settings.SettingsItemCombo {
            property var reports: []
            width: 300
            mTitle: "Connection method"
            mTextRole: "value"
            Component.onCompleted: mCurrentIndex = 1
            onCurrentIndexChanged: aIndex => reports.push("current " + aIndex)
            onHighlightedIndexChanged: aIndex => reports.push("highlight " + aIndex)
            onPopupDismissed: reports.push("dismissed")
        }
    }
    Component {
        id: unhandledRow
        Settings.SettingsItemBase {
            width: 300
            mHandleMouse: false
            mContentItem: TLComponents.TLSwitch {
                objectName: "hosted"
                x: 200
                y: 5
            }
        }
    }

    function initTestCase() {
        win = windowComponent.createObject(null)
        tryVerify(() => win.visible, 10000)
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function make(aComponent, aProperties) {
        const row = createTemporaryObject(aComponent, win.contentItem, aProperties || {})
        verify(row !== null)
        return row
    }
    function sameColor(aActual, aExpected, aMessage) {
        compare(Qt.color(aActual).toString(), Qt.color(aExpected).toString(), aMessage)
    }

    function test_theSeparatorFollowsTheBottomRadius_data() {
        return [
            { tag: "closing its group", top: 0, bottom: 10, separator: false },
            { tag: "alone, without a bottom radius", top: 10, bottom: 0, separator: true },
            { tag: "in the middle", top: 0, bottom: 0, separator: true },
            { tag: "a group of one", top: 10, bottom: 10, separator: false }
        ]
    }
    function test_theSeparatorFollowsTheBottomRadius(data) {
        const row = make(baseRow, { mTopRadius: data.top, mBottomRadius: data.bottom })
        compare(row.implicitHeight, 35)
        const separator = findChild(row, "separator")
        compare(separator.visible, data.separator)
        compare(separator.height, 0.5)
        compare(separator.x, 5)
        compare(separator.width, row.width - 5)
        compare(separator.y, row.height - 0.5)
        const foreground = ThemeManager.foreground
        sameColor(separator.color, Qt.rgba(foreground.r, foreground.g, foreground.b, 0.10), "line")
    }

    function test_theBadgeHidesAtZero() {
        const row = make(categoryRow)
        const badge = findChild(row, "badge")
        const title = findChild(row, "title")
        verify(!badge.visible)
        // Positions are placed by the row's layout before the next frame.
        tryVerify(() => title.width > 0 && findChild(row, "filler").x === title.x + title.width + 10, 10000)
        row.mBadge = 4
        verify(badge.visible)
        compare(findChild(badge, "count").text, "4")
        tryVerify(() => badge.x === title.x + title.width + 10, 10000)
        compare(findChild(row, "chevron").width, 10)
        compare(findChild(row, "iconTile").width, 22)
        compare(findChild(row, "iconTile").mapToItem(row, 0, 0).x, 8)
    }

    function test_hoverAndClick() {
        const row = make(clickableRow)
        const spy = createTemporaryObject(spyComponent, testCase, { target: row, signalName: "clicked" })
        compare(findChild(row, "value").text, "4.12.7")
        sameColor(findChild(row, "value").color, ThemeManager.secondaryForeground, "value")
        mouseMove(row, 50, 10)
        tryVerify(() => row.mHovered, 10000)
        sameColor(findChild(row, "background").fill, ThemeManager.buttonHover, "hovered")
        mouseClick(row, 50, 10)
        compare(spy.count, 1)
        mouseMove(win.contentItem, 350, 250)
        tryVerify(() => !row.mHovered, 10000)
        sameColor(findChild(row, "background").fill, ThemeManager.button, "left")
    }

    function test_aSwitchReportsOnlyLaterFlips_data() {
        return [
            { tag: "set by its page at completion", component: switchSetAtCompletion },
            { tag: "bound to the stored value", component: switchBound }
        ]
    }
    function test_aSwitchReportsOnlyLaterFlips(data) {
        const row = make(data.component)
        tryVerify(() => row.mReady, 10000)
        compare(row.mChecked, true)
        compare(row.reports, [], "the stored on is not reported")
        const toggle = findChild(row, "switch")
        mouseClick(toggle)
        compare(row.reports, [false])
        mouseClick(toggle)
        compare(row.reports, [false, true])
        // A click beside the switch changes nothing.
        mouseClick(row, 20, row.height / 2)
        compare(row.reports, [false, true])
        compare(row.mChecked, true)
        // A change by code after creation is reported too.
        if (row.stored !== undefined) {
            row.stored = false
            compare(row.reports, [false, true, false])
        }
    }

    function test_aComboReportsInTheSequence() {
        const model = createTemporaryObject(comboModel, testCase)
        const row = make(comboRow, { mModel: model })
        tryVerify(() => row.mReady, 10000)
        compare(row.mCurrentIndex, 1)
        compare(row.reports, [], "the stored entry is not reported")
        const combo = findChild(row, "comboBox")
        compare(combo.displayText, "Web")
        compare(combo.width, 150)
        compare(combo.height, 25)
        // Opening highlights the current entry, the keys move the highlight, Escape clears it. The
        // pointer stays away from the list, which would highlight the entry under it.
        mouseMove(win.contentItem, win.width - 5, win.height - 5)
        combo.forceActiveFocus()
        tryVerify(() => combo.activeFocus, 10000)
        keyClick(Qt.Key_Space)
        tryVerify(() => combo.popup.opened, 10000)
        compare(row.reports, ["highlight 1"])
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(row.reports, ["highlight 1", "highlight 2", "highlight 1", "highlight 0"])
        keyClick(Qt.Key_Escape)
        tryVerify(() => !combo.popup.visible, 10000)
        // Closing clears the highlight and reports the dismissal (in the order the control's own
        // handlers of the list's visibility run).
        compare(row.reports.slice(0, 4), ["highlight 1", "highlight 2", "highlight 1", "highlight 0"])
        compare(row.reports.slice(4).sort(), ["dismissed", "highlight -1"])
        compare(row.mCurrentIndex, 1)
        // Choosing another entry.
        row.reports = []
        mouseClick(combo)
        tryVerify(() => combo.popup.opened, 10000)
        const list = combo.popup.contentItem
        tryVerify(() => list.itemAtIndex(2) !== null, 10000)
        mouseClick(list.itemAtIndex(2))
        tryVerify(() => !combo.popup.visible, 10000)
        verify(row.reports.indexOf("current 2") >= 0, row.reports.join(", "))
        compare(row.reports.filter(r => r.startsWith("current")), ["current 2"])
        compare(row.reports.filter(r => r === "dismissed").length, 1)
        compare(row.reports.filter(r => r.startsWith("highlight")).pop(), "highlight -1")
        // Choosing the current entry reports no change.
        row.reports = []
        mouseClick(combo)
        tryVerify(() => combo.popup.opened, 10000)
        tryVerify(() => list.itemAtIndex(2) !== null, 10000)
        mouseClick(list.itemAtIndex(2))
        tryVerify(() => !combo.popup.visible, 10000)
        compare(row.reports.filter(r => r.startsWith("current")), [])
        // A change by code after creation is reported.
        row.reports = []
        row.mCurrentIndex = 0
        compare(row.reports, ["current 0"])
    }

    function test_withoutItsOwnMouseHandlingTheContentStaysUsable() {
        const row = make(unhandledRow)
        const spy = createTemporaryObject(spyComponent, testCase, { target: row, signalName: "clicked" })
        const hosted = findChild(row, "hosted")
        verify(hosted.enabled)
        mouseMove(row, 50, 10)
        mouseClick(row, 50, 10)
        compare(spy.count, 0)
        verify(!row.mHovered)
        mouseClick(hosted)
        verify(hosted.checked, "the hosted switch took the click")
        mouseClick(hosted)
        verify(!hosted.checked)
        row.mHandleMouse = true
        mouseMove(row, 60, 12)
        tryVerify(() => row.mHovered, 10000)
        mouseClick(row, 60, 12)
        compare(spy.count, 1)
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
