import QtQuick
import QtQuick.Controls
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLComponents" as TLComponents

Item {
    id: testCase
    width: 400
    height: 400

    TestCase {
        name: "SmallComponents"
        when: windowShown

        Component {
            id: radioComponent
            TLComponents.TLRadioButton {
                text: "Normal"
            }
        }
        Component {
            id: textButtonComponent
            TLComponents.TLTextButton {
                width: 80
                height: 30
                text: "Next"
                property int clicks: 0
                onClicked: clicks++
            }
        }
        Component {
            id: bannerComponent
            TLComponents.TLTextBanner {}
        }
        Component {
            id: listComponent
            TLComponents.TLListView {
                width: 200
                height: 100
                model: 2
                delegate: Rectangle {
                    width: 200
                    height: 30
                }
            }
        }
        Component {
            id: fieldComponent
            TLComponents.TLTextField {
                placeholderText: "Group Name"
            }
        }

        function init() {
            SettingsManager.theme = "dark"
        }
        function sameColor(actual, expected, message) {
            // By the colour's text: lighter and darker give fractions that round to the same pixel.
            compare(Qt.color(actual).toString(), Qt.color(expected).toString(), message)
        }

        function test_radioButtonDot() {
            for (const size of [16, 20]) {
                const radio = createTemporaryObject(radioComponent, testCase, {"mIndicatorSize": size, "checked": true})
                const circle = findChild(radio, "circle")
                const dot = findChild(radio, "dot")
                compare(circle.width, size)
                compare(dot.width, size / 2)
                compare(dot.x, size / 4)
                compare(dot.y, size / 4)
                verify(dot.visible)
                radio.checked = false
                verify(!dot.visible)
                sameColor(circle.border.color, "#4784ed", "ring")
                compare(findChild(radio, "label").leftPadding, size + radio.spacing)
            }
            const disabled = createTemporaryObject(radioComponent, testCase, {"enabled": false})
            fuzzyCompare(findChild(disabled, "label").opacity, 0.3, 0.001)
            compare(findChild(disabled, "circle").opacity, 1)
        }

        function test_textButton() {
            const button = createTemporaryObject(textButtonComponent, testCase, {"x": 100, "y": 100})
            sameColor(button.color, ThemeManager.accent, "at rest")
            mouseMove(button, 40, 15)
            tryVerify(() => button.color.toString() === Qt.lighter(ThemeManager.accent, 1.3).toString())
            mousePress(button, 40, 15)
            sameColor(button.color, Qt.darker(ThemeManager.accent, 1.3), "pressed")
            // Released outside: no click, back to rest.
            mouseMove(button, 200, 200)
            mouseRelease(button, 200, 200)
            compare(button.clicks, 0)
            sameColor(button.color, button.mColor, "back at rest")
            mouseClick(button, 40, 15)
            compare(button.clicks, 1)

            button.enabled = false
            sameColor(button.color, ThemeManager.disabled, "disabled")
            mouseClick(button, 40, 15)
            compare(button.clicks, 1)
            verify(!button.activeFocusOnTab)
        }

        function test_bannerGrowsWithItsMessage() {
            const banner = createTemporaryObject(bannerComponent, testCase, {"text": "One line."})
            const message = findChild(banner, "message")
            const icon = findChild(banner, "icon")
            compare(banner.width, 300)
            tryVerify(() => message.lineCount === 1)
            compare(banner.height, Math.max(icon.implicitHeight, message.implicitHeight) + 20)
            const oneLine = banner.height
            const lineHeight = message.implicitHeight
            banner.text = "A longer message that has to wrap over several lines inside the banner, "
                    + "because it does not fit into its width."
            tryVerify(() => message.lineCount === 3, 2000, "lines: " + message.lineCount)
            // Three lines of the message; the banner is the taller row element + 20.
            fuzzyCompare(message.implicitHeight, 3 * lineHeight, 2)
            tryCompare(banner, "height", Math.max(icon.implicitHeight, message.implicitHeight) + 20)
            verify(banner.height > oneLine)
            compare(message.width, 300 - 40 - 12 - icon.width)
        }

        // The text's format is the caller's: as before by default, plain text where it is asked for.
        function test_bannerTextFormat() {
            const banner = createTemporaryObject(bannerComponent, testCase, {"text": "<b>bold</b> &amp; more"})
            const message = findChild(banner, "message")
            compare(banner.textFormat, Text.AutoText)
            compare(message.textFormat, Text.AutoText)
            banner.textFormat = Text.PlainText
            compare(message.textFormat, Text.PlainText)
            compare(message.text, "<b>bold</b> &amp; more")
        }

        function test_listScrollBarOnlyWhenTheContentOverflows() {
            const list = createTemporaryObject(listComponent, testCase)
            const bar = findChild(list, "scrollBar")
            verify(!bar.visible)
            list.model = 10
            tryVerify(() => list.contentHeight > list.height)
            verify(bar.visible)
            compare(findChild(list, "handle").opacity, 0.75)
            list.model = 1
            tryVerify(() => !bar.visible)
        }

        function test_plainTextField() {
            const field = createTemporaryObject(fieldComponent, testCase)
            sameColor(field.color, ThemeManager.foreground, "text")
            sameColor(field.placeholderTextColor, ThemeManager.secondaryForeground, "placeholder")
            const background = findChild(field, "background")
            compare(background.border.width, 0.5)
            compare(background.radius, 5)
            sameColor(background.border.color, ThemeManager.border, "border")
        }
    }
}
