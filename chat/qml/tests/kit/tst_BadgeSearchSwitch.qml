import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "qrc:/qt/qml/chat/qml/TLComponents" as TLComponents

Item {
    id: testCase
    width: 400
    height: 300

    TestCase {
        name: "BadgeSearchSwitch"
        when: windowShown

        Component {
            id: badgeComponent
            TLComponents.TLCounterBadge {}
        }
        Component {
            id: searchComponent
            TLComponents.TLSearchBar {
                width: 300
                height: 40
            }
        }
        Component {
            id: switchComponent
            TLComponents.TLSwitch {}
        }
        Component {
            id: reportingSwitch
            TLComponents.TLSwitch {
                property int reports: 0
                onCheckedChanged: {
                    if (mIsCompleted)
                        reports++
                }
            }
        }
        Component {
            id: spyComponent
            SignalSpy {}
        }

        function init() {
            SettingsManager.theme = "dark"
        }
        function sameColor(actual, expected, message) {
            verify(Qt.colorEqual(actual, expected), message + ": " + actual + " is not " + expected)
        }

        function test_badgeVisibility_data() {
            return [
                {tag: "zero", count: 0, other: true, visible: false},
                {tag: "zero, not other", count: 0, other: false, visible: false},
                {tag: "five, not other", count: 5, other: false, visible: false},
                {tag: "five", count: 5, other: true, visible: true},
                {tag: "negative", count: -3, other: true, visible: true}
            ]
        }
        function test_badgeVisibility(data) {
            const badge = createTemporaryObject(badgeComponent, testCase,
                                                {"mCount": data.count, "otherVisibility": data.other})
            compare(badge.visible, data.visible)
            compare(findChild(badge, "count").text, String(data.count))
        }

        function test_badgeSize() {
            const badge = createTemporaryObject(badgeComponent, testCase, {"mCount": 5})
            const text = findChild(badge, "count")
            verify(text.height > 0)
            compare(badge.height, text.height + 2)
            compare(badge.width, badge.height, "one digit is a circle")
            compare(badge.radius, badge.height / 2)
            badge.mCount = 12
            compare(badge.width, text.width + 10)
            compare(badge.height, text.height + 2)
            badge.mCount = -3
            compare(text.text, "-3")
            badge.pixelSize = 9
            compare(text.font.pixelSize, 9)
            sameColor(badge.color, ThemeManager.accent, "fill")
            sameColor(text.color, ThemeManager.onAccentForeground, "number")
        }

        function test_searchReportsEveryChange() {
            const bar = createTemporaryObject(searchComponent, testCase)
            const spy = createTemporaryObject(spyComponent, testCase, {"target": bar, "signalName": "tlTextChanged"})
            const field = findChild(bar, "field")
            compare(field.placeholderText, "Search")
            // The clear button is made with the first text: an empty field shows none.
            const slot = findChild(bar, "clearSlot")
            let clear = findChild(bar, "clear")
            verify(clear === null || (clear.opacity === 0 && !clear.enabled))

            // A click where the hidden button lies changes nothing.
            tryVerify(() => slot.width > 10) // laid out at the next polish
            mouseClick(slot)
            compare(spy.count, 0)

            field.forceActiveFocus()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(spy.count, 2)
            compare(spy.signalArguments[0][0], "a")
            compare(spy.signalArguments[1][0], "ab")
            clear = findChild(bar, "clear")
            compare(clear.opacity, 1)
            verify(clear.enabled)
            tryVerify(() => clear.width > 10) // laid out at the next polish

            mouseClick(clear)
            compare(spy.count, 3)
            compare(spy.signalArguments[2][0], "")
            compare(bar.text, "")
            compare(clear.opacity, 0)
            verify(!clear.enabled)

            bar.text = "ada"
            compare(spy.count, 4)
            compare(spy.signalArguments[3][0], "ada")
            compare(clear.opacity, 1)
        }

        function test_searchGeometry() {
            const bar = createTemporaryObject(searchComponent, testCase)
            const inner = findChild(bar, "bar")
            compare(inner.height, 32)
            fuzzyCompare(inner.radius, 12.8, 0.001)
            compare(findChild(bar, "icon").sourceSize.height, 16)
            bar.text = "a" // the clear button shows
            const clear = findChild(bar, "clear")
            // The row lays its items out at the next polish.
            tryVerify(() => Math.abs(clear.width - 14.4) < 0.001)
            fuzzyCompare(clear.height, 14.4, 0.001)
            compare(clear.mRadius, 7)
            bar.height = bar.implicitHeight
            compare(bar.height, 35)
            compare(inner.height, 27)
            compare(findChild(bar, "icon").sourceSize.height, 13)
            sameColor(inner.color, ThemeManager.search, "bar")
        }

        function test_switchCreatedAtItsRestPositions() {
            const on = createTemporaryObject(switchComponent, testCase, {"checked": true})
            const onHandle = findChild(on, "handle")
            verify(on.mIsCompleted)
            compare(onHandle.x, 25)
            compare(onHandle.width, 16)
            compare(onHandle.height, 16)
            sameColor(findChild(on, "track").color, ThemeManager.accent, "checked track")
            sameColor(onHandle.color, "white", "checked handle")
            verify(!findChild(on, "slide").running, "no slide at creation")

            const off = createTemporaryObject(switchComponent, testCase)
            const offHandle = findChild(off, "handle")
            compare(offHandle.x, 4)
            sameColor(findChild(off, "track").color, "transparent", "unchecked track")
            sameColor(findChild(off, "track").border.color, ThemeManager.secondaryForeground, "outline")
            sameColor(offHandle.color, ThemeManager.secondaryForeground, "unchecked handle")
            verify(!findChild(off, "slide").running)
        }

        function test_switchSlidesOnAClick() {
            const control = createTemporaryObject(switchComponent, testCase)
            const handle = findChild(control, "handle")
            const slide = findChild(control, "slide")
            mouseClick(control)
            verify(control.checked)
            sameColor(findChild(control, "track").color, ThemeManager.accent, "coloured at once")
            verify(slide.running)
            verify(handle.x < 25)
            const started = Date.now()
            tryCompare(handle, "x", 25, 5000)
            verify(Date.now() - started >= 100, "slid over " + (Date.now() - started) + " ms")
            compare(slide.duration, 200)
            mouseClick(control)
            verify(!control.checked)
            verify(slide.running)
            tryCompare(handle, "x", 4, 5000)
        }

        function test_switchMargins() {
            const control = createTemporaryObject(switchComponent, testCase, {"mHandleMargins": 2})
            const handle = findChild(control, "handle")
            compare(handle.width, 20)
            compare(handle.x, 2)
            control.checked = true
            tryCompare(handle, "x", 23, 5000)
        }

        function test_aUserIgnoringTheValueGivenAtCreation() {
            const control = createTemporaryObject(reportingSwitch, testCase, {"checked": true})
            compare(control.reports, 0)
            mouseClick(control)
            compare(control.reports, 1)
            mouseClick(control)
            compare(control.reports, 2)
        }
    }
}
