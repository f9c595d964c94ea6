import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle

Item {
    id: testCase
    width: 400
    height: 300

    TestCase {
        name: "Button"
        when: windowShown

        Component {
            id: plainButton
            TLStyle.Button {
                width: 100
                height: 50
            }
        }
        Component {
            id: colouredButton
            TLStyle.Button {
                width: 100
                height: 50
                mColor: "#804020"
            }
        }

        function init() {
            SettingsManager.theme = "dark"
        }

        function sameColor(actual, expected, message) {
            verify(Qt.colorEqual(actual, expected), message + ": " + actual + " is not " + expected)
        }
        function background(button) {
            return findChild(button, "background").color
        }

        function test_textWinsOverIcon() {
            const button = createTemporaryObject(plainButton, testCase,
                                                 {"iconSource": "qrc:/icons/plus.dark.svg", "mText": "OK"})
            // Each part is made when it first shows.
            const holder = findChild(button, "iconHolder")
            verify(holder === null || !holder.visible)
            verify(findChild(button, "label").visible)
            compare(findChild(button, "label").font.pixelSize, 20)
            // Callers size a button by its content: the shown part's size in whole pixels.
            compare(button.implicitContentWidth, Math.ceil(findChild(button, "label").implicitWidth))
            compare(button.implicitContentHeight, Math.ceil(findChild(button, "label").implicitHeight))
            verify(button.implicitContentWidth > 0)
            button.mText = ""
            compare(button.implicitContentWidth, 30)
            compare(button.implicitContentHeight, 30)
            verify(findChild(button, "iconHolder").visible)
            verify(!findChild(button, "label").visible)
            compare(findChild(button, "iconPicture").sourceSize.height, 30)
            compare(findChild(button, "iconPicture").source, Qt.resolvedUrl("qrc:/icons/plus.dark.svg"))
            // Back to the text: the label shows again, the icon hides.
            button.mText = "OK"
            verify(findChild(button, "label").visible)
            verify(!findChild(button, "iconHolder").visible)
        }

        function test_disabledLook() {
            const button = createTemporaryObject(plainButton, testCase, {"mText": "Send", "mTextColor": "#123456"})
            button.enabled = false
            sameColor(background(button), button.mDisabledColor, "background")
            sameColor(background(button), "transparent", "background")
            sameColor(findChild(button, "label").color, "#123456", "text keeps its colour")
            // The icon's tint is made when the icon first shows.
            button.mText = ""
            sameColor(findChild(button, "tint").color, ThemeManager.disabled, "tint")
            button.mText = "Send"
            button.mDisabledColor = "#222222"
            sameColor(background(button), "#222222", "background")
        }

        function test_opaqueColourGivenAtCreation() {
            const button = createTemporaryObject(colouredButton, testCase)
            sameColor(button.mHoverColor, Qt.lighter("#804020", 1.2), "hover")
            sameColor(button.mPressedColor, Qt.darker("#804020", 1.3), "pressed")
            sameColor(background(button), "#804020", "at rest")
            mouseMove(button, 50, 25)
            tryVerify(() => button.hovered)
            sameColor(background(button), button.mHoverColor, "hovered")
            mousePress(button, 50, 25)
            sameColor(background(button), button.mPressedColor, "pressed")
            mouseRelease(button, 50, 25)
            mouseMove(testCase, 300, 250)
        }

        function test_opaqueColourGivenLaterAndTransparentAgain() {
            const button = createTemporaryObject(plainButton, testCase)
            sameColor(button.mHoverColor, ThemeManager.buttonHover, "theme hover")
            sameColor(button.mPressedColor, ThemeManager.buttonPressed, "theme pressed")
            button.mHoverColor = "#ff00ff" // replaced by the next reaction
            button.mColor = "#206080"
            sameColor(button.mHoverColor, Qt.lighter("#206080", 1.2), "hover")
            sameColor(button.mPressedColor, Qt.darker("#206080", 1.3), "pressed")
            button.mColor = "transparent"
            sameColor(button.mHoverColor, ThemeManager.buttonHover, "theme hover")
            sameColor(button.mPressedColor, ThemeManager.buttonPressed, "theme pressed")
        }

        function test_checkedSwitchesTheTextColour() {
            const button = createTemporaryObject(plainButton, testCase, {"mText": "Tab"})
            sameColor(button.mTextColor, ThemeManager.foreground, "unchecked")
            button.mChecked = true
            sameColor(button.mTextColor, ThemeManager.accent, "checked")
            sameColor(findChild(button, "label").color, ThemeManager.accent, "label")
            button.mChecked = false
            sameColor(button.mTextColor, ThemeManager.foreground, "unchecked again")
        }

        function test_emptyToolTipIsNeverShown() {
            const button = createTemporaryObject(plainButton, testCase)
            mouseMove(button, 50, 25)
            wait(1200)
            const tip = findChild(button, "toolTip")
            verify(tip === null || !tip.visible)
            mouseMove(testCase, 300, 250)
        }

        Component {
            id: namedIconButton
            TLStyle.Button {
                width: 100
                height: 50
                iconSource: "qrc:/icons/paperplane.dark.svg"
                Accessible.name: "Send"
            }
        }

        // An icon-only button shows its accessible name as its tool tip; a button with a text or
        // a tool tip of its own keeps those.
        function test_iconOnlyButtonShowsItsNameAsToolTip_data() {
            return [
                {tag: "icon with a name", component: namedIconButton, properties: {}, name: "Send", tip: "Send"},
                {tag: "icon with a tool tip", component: plainButton,
                 properties: {"iconSource": "qrc:/icons/mic.dark.svg", "toolTip": "Record"}, name: "Record", tip: "Record"},
                {tag: "text", component: plainButton, properties: {"mText": "Send"}, name: "Send", tip: ""}
            ]
        }
        function test_iconOnlyButtonShowsItsNameAsToolTip(data) {
            const button = createTemporaryObject(data.component, testCase, data.properties)
            compare(button.Accessible.name, data.name)
            // The tool tip is made by the first hover, only where it has a text to show.
            compare(findChild(button, "toolTip"), null)
            mouseMove(button, 50, 25)
            const tip = findChild(button, "toolTip")
            if (data.tip !== "") {
                compare(tip.text, data.tip)
                tryVerify(() => tip.visible, 3000)
            } else {
                compare(tip, null)
            }
            mouseMove(testCase, 300, 250)
        }

        function test_toolTipShowsAfterItsDelayAndHidesAfterItsTimeout() {
            const button = createTemporaryObject(plainButton, testCase, {"toolTip": "Send the message"})
            const entered = Date.now()
            mouseMove(button, 50, 25)
            const tip = findChild(button, "toolTip")
            compare(tip.delay, 800)
            compare(tip.timeout, 3000)
            verify(!tip.visible)
            tryVerify(() => tip.visible, 3000)
            const shown = Date.now()
            verify(shown - entered >= 700, "shown after " + (shown - entered) + " ms")
            // The pointer stays; the tip goes after its timeout.
            tryVerify(() => !tip.visible, 6000)
            verify(Date.now() - shown >= 2500, "hidden after " + (Date.now() - shown) + " ms")
            mouseMove(testCase, 300, 250)
        }
    }
}
