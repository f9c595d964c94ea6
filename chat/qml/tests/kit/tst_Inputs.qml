import QtQuick
import QtQuick.Controls
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle

Item {
    id: testCase
    width: 400
    height: 300

    TestCase {
        name: "TextFieldAndSlider"
        when: windowShown

        Component {
            id: passwordField
            TLStyle.TLTextField {
                width: 200
                height: 30
                echoMode: TextInput.Password
            }
        }
        Component {
            id: plainField
            TLStyle.TLTextField {
                width: 200
                height: 30
            }
        }
        Component {
            id: sliderComponent
            TLStyle.TLSlider {
                width: 200
                from: 10
                to: 18
                stepSize: 1
                value: 14
            }
        }
        Component {
            id: spyComponent
            SignalSpy {}
        }

        function sameColor(actual, expected, message) {
            verify(Qt.colorEqual(actual, expected), message + ": " + actual + " is not " + expected)
        }

        function test_eyeOnlyForAFieldMadeForAPassword() {
            const secret = createTemporaryObject(passwordField, testCase, {"text": "hunter2"})
            const eye = findChild(secret, "eye")
            const field = findChild(secret, "field")
            verify(eye.visible)
            compare(eye.source, Qt.resolvedUrl("qrc:/icons/eye.fill.svg"))
            compare(field.echoMode, TextInput.Password)
            mouseClick(eye)
            compare(field.echoMode, TextInput.Normal)
            compare(field.displayText, "hunter2")
            compare(eye.source, Qt.resolvedUrl("qrc:/icons/eye.slash.fill.svg"))
            mouseClick(eye)
            compare(field.echoMode, TextInput.Password)
            verify(field.displayText !== "hunter2")
            compare(eye.source, Qt.resolvedUrl("qrc:/icons/eye.fill.svg"))

            const plain = createTemporaryObject(plainField, testCase)
            verify(!findChild(plain, "eye").visible)
            plain.echoMode = TextInput.Password
            verify(!findChild(plain, "eye").visible, "decided at creation")
        }

        function test_errorBorder() {
            const field = createTemporaryObject(plainField, testCase)
            sameColor(field.border.color, Qt.rgba(1, 1, 1, 0.2), "faint border")
            field.error = true
            sameColor(field.border.color, ThemeManager.error, "error border")
            field.error = false
            sameColor(field.border.color, Qt.rgba(1, 1, 1, 0.2), "faint border again")
            compare(field.radius, 30 * 0.15)
        }

        function test_textChangedOncePerChange() {
            const field = createTemporaryObject(plainField, testCase)
            const spy = createTemporaryObject(spyComponent, testCase, {"target": field, "signalName": "tlTextChanged"})
            const inner = findChild(field, "field")
            inner.forceActiveFocus()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(spy.count, 2)
            compare(field.text, "ab")
            field.text = "server.example"
            compare(spy.count, 3)
            field.text = "server.example"
            compare(spy.count, 3, "an equal text is no change")
            keyClick(Qt.Key_Backspace)
            compare(spy.count, 4)
        }

        function test_sliderTakesWholeValuesAndFillsFromTheLeft() {
            const slider = createTemporaryObject(sliderComponent, testCase)
            const groove = findChild(slider, "groove")
            const filled = findChild(slider, "filled")
            compare(slider.snapMode, Slider.SnapAlways)
            let seen = []
            for (let x = 0; x <= slider.width; x += 13) {
                mousePress(slider, x, slider.height / 2)
                mouseRelease(slider, x, slider.height / 2)
                verify(Number.isInteger(slider.value), "value " + slider.value)
                verify(slider.value >= 10 && slider.value <= 18)
                fuzzyCompare(filled.width, slider.visualPosition * groove.width, 0.01)
                compare(filled.x, 0)
                seen.push(slider.value)
            }
            compare(seen[0], 10)
            compare(seen[seen.length - 1], 18)
            for (let i = 1; i < seen.length; ++i)
                verify(seen[i] >= seen[i - 1])
            sameColor(filled.color, ThemeManager.accent, "filled part")
            sameColor(groove.color, "#bdbebf", "groove")
        }
    }
}
