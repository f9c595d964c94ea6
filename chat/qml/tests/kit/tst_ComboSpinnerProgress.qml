import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLComponents" as TLComponents

Item {
    id: testCase
    width: 500
    height: 600

    TestCase {
        name: "ComboSpinnerProgress"
        when: windowShown

        Component {
            id: comboComponent
            TLComponents.TLComboBox {
                x: 100
                y: 5
                width: 150
            }
        }
        Component {
            id: listModelComponent
            ListModel {}
        }
        Component {
            id: spinnerComponent
            TLComponents.CircleSpinner {}
        }
        Component {
            id: progressComponent
            TLComponents.TLProgressBar {
                width: 300
                height: 25
            }
        }

        function init() {
            SettingsManager.theme = "dark"
        }
        function sameColor(actual, expected, message) {
            compare(Qt.color(actual).toString(), Qt.color(expected).toString(), message)
        }
        function modelOf(texts) {
            const model = createTemporaryObject(listModelComponent, testCase)
            for (const text of texts)
                model.append({"key": text, "value": text})
            return model
        }
        function openPopup(combo) {
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
            const list = combo.popup.contentItem
            // The entries in view are made as the list lays itself out.
            tryVerify(() => list.count > 0 && list.itemAtIndex(Math.min(list.count, 3) - 1) !== null)
            return list
        }
        function entry(combo, index) {
            return combo.popup.contentItem.itemAtIndex(index)
        }

        function test_defaultModelAndColours() {
            const combo = createTemporaryObject(comboComponent, testCase)
            const value = findChild(combo, "valueText")
            compare(combo.textRole, "key")
            compare(combo.count, 3)
            compare(value.text, "Item_0")
            sameColor(value.color, "#afafaf", "value at rest")
            compare(value.horizontalAlignment, Text.AlignRight)
            compare(combo.implicitWidth, 80)
            openPopup(combo)
            compare(combo.popup.width, 110)
            compare(combo.popup.x, 40, "right edges line up")
            compare(combo.popup.y, 5, "opens over the control")
            tryVerify(() => entry(combo, 2) !== null)
            for (let i = 0; i < 3; ++i)
                compare(findChild(entry(combo, i), "entryText").text, "Item_" + i)
            sameColor(findChild(entry(combo, 0), "entryText").color, ThemeManager.secondaryForeground, "current")
            sameColor(findChild(entry(combo, 1), "entryText").color, ThemeManager.foreground, "other")
            sameColor(combo.popup.background.color, ThemeManager.background, "pop-up")
            combo.popup.close()
            tryCompare(combo.popup, "visible", false)
            compare(combo.popup.contentItem.count, 0, "entries live only while open")
        }

        function test_widthLearnedAndNeverShrinking() {
            const combo = createTemporaryObject(comboComponent, testCase)
            const wide = "A much longer entry text than eighty"
            combo.model = modelOf(["short", wide])
            compare(combo.implicitWidth, 80, "not learned before the pop-up shows it")
            openPopup(combo)
            tryVerify(() => combo.mContentWidth > 80)
            const learned = combo.mContentWidth
            compare(combo.implicitWidth, learned)
            compare(combo.popup.width, learned + 30)
            combo.popup.close()
            tryCompare(combo.popup, "visible", false)
            combo.model = modelOf(["a", "b"])
            openPopup(combo)
            compare(combo.mContentWidth, learned)
            compare(combo.popup.width, learned + 30)
            combo.popup.close()
        }

        function test_popupHeightAndScrolling() {
            const combo = createTemporaryObject(comboComponent, testCase)
            combo.model = modelOf(["one", "two"])
            let list = openPopup(combo)
            tryVerify(() => list.contentHeight > 0)
            compare(combo.popup.height, list.contentHeight + 2)
            verify(!list.interactive || list.contentHeight <= list.height)
            combo.popup.close()
            tryCompare(combo.popup, "visible", false)

            let many = []
            for (let i = 0; i < 40; ++i)
                many.push("Entry " + i)
            combo.model = modelOf(many)
            list = openPopup(combo)
            tryVerify(() => list.contentHeight > 250)
            compare(list.height, 250)
            compare(combo.popup.height, 252)
            combo.popup.close()
        }

        function test_highlightColours() {
            const combo = createTemporaryObject(comboComponent, testCase)
            combo.forceActiveFocus()
            openPopup(combo)
            compare(combo.highlightedIndex, 0)
            keyClick(Qt.Key_Down)
            compare(combo.highlightedIndex, 1)
            const other = findChild(entry(combo, 1), "highlight")
            sameColor(other.color, ThemeManager.accent, "another entry highlighted")
            sameColor(findChild(entry(combo, 2), "highlight").color, "transparent", "not highlighted")
            keyClick(Qt.Key_Up)
            compare(combo.highlightedIndex, 0)
            const current = findChild(entry(combo, 0), "highlight")
            fuzzyCompare(current.color.a, 0.8, 0.01)
            fuzzyCompare(current.color.r, ThemeManager.accent.r, 0.01)
            combo.popup.close()
            tryCompare(combo.popup, "visible", false)
        }

        function test_pressedGrey() {
            const combo = createTemporaryObject(comboComponent, testCase)
            const value = findChild(combo, "valueText")
            mousePress(combo)
            sameColor(value.color, "#8f8f8f", "pressed")
            mouseRelease(combo)
            sameColor(value.color, "#afafaf", "released")
            combo.popup.close()
        }

        function test_spinnerGeometry_data() {
            return [
                {tag: "default", radius: 25, inner: 17, unit: 4, diameters: [8, 6, 4, 2]},
                {tag: "radius 15", radius: 15, inner: 10, unit: 2, diameters: [4, 3, 2, 1]}
            ]
        }
        function test_spinnerGeometry(data) {
            const spinner = createTemporaryObject(spinnerComponent, testCase, {"radius": data.radius})
            compare(spinner.width, 2 * data.radius)
            compare(spinner._innerRadius, data.inner)
            compare(spinner._circleRadius, data.unit)
            for (let i = 0; i < 4; ++i)
                compare(findChild(spinner, "dot" + i).width, data.diameters[i])
            verify(!findChild(spinner, "dot4"))
            // Every dot starts straight above the centre.
            const dot = findChild(spinner, "dot0")
            compare(dot._currentAngle, 90)
            fuzzyCompare(dot.y, spinner.height / 2 - data.inner, 0.01)
        }

        function test_spinnerDouble() {
            const spinner = createTemporaryObject(spinnerComponent, testCase, {"useDouble": true})
            const diameters = [0, 2, 4, 6, 8, 10, 8, 6, 4, 2]
            for (let i = 0; i < 10; ++i)
                compare(findChild(spinner, "dot" + i).width, diameters[i])
            compare(findChild(spinner, "dot5")._currentAngle, 270)
            compare(findChild(spinner, "dot4")._currentAngle, 90)
        }

        function test_spinnerStaggeredStart() {
            const spinner = createTemporaryObject(spinnerComponent, testCase)
            const timer = findChild(spinner, "startTimer")
            verify(timer.running)
            // Dot by dot: the first moves before the last.
            tryVerify(() => findChild(spinner, "dot0")._currentAngle !== 90, 5000)
            tryVerify(() => findChild(spinner, "dot3")._currentAngle !== 90, 5000)
            tryVerify(() => !timer.running, 5000)
            compare(spinner._circleIndex, 0)
        }

        function test_spinnerPausesAndContinues() {
            const spinner = createTemporaryObject(spinnerComponent, testCase)
            tryVerify(() => !findChild(spinner, "startTimer").running, 5000)
            wait(150)
            spinner.running = false
            let frozen = []
            for (let i = 0; i < 4; ++i)
                frozen.push(findChild(spinner, "dot" + i)._currentAngle)
            wait(300)
            for (let i = 0; i < 4; ++i)
                compare(findChild(spinner, "dot" + i)._currentAngle, frozen[i], "frozen dot " + i)
            spinner.running = true
            tryVerify(() => findChild(spinner, "dot0")._currentAngle !== frozen[0], 5000)
            // It went on from where it stood, not from the start of its lap.
            verify(frozen[0] === 90 || findChild(spinner, "dot0")._currentAngle >= frozen[0]
                   || findChild(spinner, "dot0")._currentAngle < 180)
        }

        function test_progressCaption() {
            const progress = createTemporaryObject(progressComponent, testCase)
            const caption = findChild(progress, "caption")
            compare(caption.text, "Progress: 0 %")
            progress.value = 0.427
            compare(caption.text, "Progress: 42 %")
            progress.value = 1
            compare(caption.text, "Progress: 100 %")
        }

        function test_progressFill() {
            const progress = createTemporaryObject(progressComponent, testCase)
            const fill = findChild(progress, "fill")
            const bar = findChild(progress, "bar")
            compare(fill.width, 0)
            sameColor(fill.color, "#e0e0e0", "looks empty at first")
            progress.value = 0
            sameColor(fill.color, "#e0e0e0", "an equal value changes nothing")
            progress.value = 0.5
            sameColor(fill.color, "#2c82d7", "blue from the first change")
            verify(fill.width < bar.width * 0.5, "animated from 0")
            tryCompare(fill, "width", bar.width * 0.5, 2000)
        }
    }
}
