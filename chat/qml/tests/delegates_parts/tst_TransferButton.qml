import QtQuick
import QtTest
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The transfer button: its percentage text, its four looks, clicks only while idle and
// interactive (passing through to what lies below otherwise), the hover growth, the pulse while a
// transfer runs, and the 40-pixel form's text.
Item {
    id: root
    width: 500
    height: 400

    ViewTestCase {
        id: testCase
        name: "TransferActionButton"

        Component {
            id: bench
            Item {
                width: 200
                height: 200
                property int below: 0
                property int retries: 0
                property alias button: button
                // What lies under the button takes the clicks the button lets through.
                MouseArea { anchors.fill: parent; onClicked: ++parent.below }
                Chat.TransferActionButton {
                    id: button
                    x: 50
                    y: 50
                    onRetryClicked: ++parent.retries
                }
            }
        }

        function make() {
            const item = createTemporaryObject(bench, root)
            verify(item !== null)
            return item
        }
        function circle(aButton) {
            return findChild(aButton, "bgCircle")
        }
        function inset(aButton) {
            return circle(aButton).x
        }

        function test_percentageText_data() {
            return [
                { tag: "0", progress: 0, text: "\u00a00%" },
                { tag: "7.4", progress: 7.4, text: "\u00a07%" },
                { tag: "9.49", progress: 9.49, text: "\u00a09%" },
                { tag: "9.5", progress: 9.5, text: "10%" },
                { tag: "42", progress: 42, text: "42%" },
                { tag: "99.5", progress: 99.5, text: "99%" },
                { tag: "99.6", progress: 99.6, text: "99%" },
                { tag: "100", progress: 100, text: "99%" },
            ]
        }
        function test_percentageText(data) {
            const item = make()
            item.button.fileState = Message.Uploading
            item.button.transferProgress = data.progress
            compare(findChild(item.button, "inProgressText").text, data.text)
        }

        function test_fourLooks_data() {
            return [
                { tag: "idle, away", state: Message.Missing, interactive: true, hover: false, arrow: true, inset: 3, clickable: true },
                { tag: "idle, over", state: Message.Available, interactive: true, hover: true, arrow: true, inset: 0, clickable: true },
                { tag: "not interactive", state: Message.Missing, interactive: false, hover: true, arrow: true, inset: 3, clickable: false },
                { tag: "downloading", state: Message.Downloading, interactive: true, hover: true, arrow: false, inset: -1, clickable: false },
                { tag: "uploading", state: Message.Uploading, interactive: false, hover: false, arrow: false, inset: -1, clickable: false },
            ]
        }
        function test_fourLooks(data) {
            const item = make()
            const button = item.button
            button.fileState = data.state
            button.interactive = data.interactive
            compare(button.transferInProgress, data.state === Message.Downloading || data.state === Message.Uploading)
            compare(button.width, 50)
            compare(button.height, 50)
            mouseMove(item, data.hover ? 75 : 5, data.hover ? 75 : 5)
            compare(findChild(button, "btnImage").visible, data.arrow)
            // The percentage is made only once a transfer runs.
            const progress = findChild(button, "inProgressText")
            compare(progress !== null && progress.visible, !data.arrow)
            compare(findChild(button, "btnImage").source, Qt.resolvedUrl("qrc:/icons/arrow.down.svg"))
            if (data.inset >= 0)
                tryCompare(circle(button), "x", data.inset, 2000)
            compare(circle(button).opacity, 0.25)
            compare(circle(button).radius, circle(button).width / 2)
            mouseClick(item, 75, 75)
            compare(item.retries, data.clickable ? 1 : 0)
            compare(item.below, data.clickable ? 0 : 1, "the click passes through to what lies below")
            mouseClick(item, 75, 75, Qt.RightButton)
            compare(item.retries, data.clickable ? 1 : 0, "a right click retries nothing")
        }

        function test_hoverGrowsTheCircleIn150Ms() {
            const item = make()
            const button = item.button
            mouseMove(item, 5, 5)
            compare(inset(button), 3)
            const started = Date.now()
            mouseMove(item, 75, 75)
            // Eased, not a jump: it moves through the values between, and lands on 0.
            verify(inset(button) > 0, "the circle grew at once")
            tryCompare(circle(button), "x", 0, 2000)
            verify(Date.now() - started >= 140, "grown in " + (Date.now() - started) + " ms")
            mouseMove(item, 5, 5)
            tryCompare(circle(button), "x", 3, 2000)
        }

        function test_pulseWhileATransferRuns() {
            const item = make()
            const button = item.button
            // Nothing pulses before a transfer (the pulse is made only then).
            verify(findChild(button, "pulse") === null || !findChild(button, "pulse").running)
            button.fileState = Message.Downloading
            const pulse = findChild(button, "pulse")
            verify(pulse !== null)
            verify(pulse.running)
            verify(pulse.loops < 0, "infinite")
            // Out to 3 and back to 0, and again: it keeps going.
            for (let cycle = 0; cycle < 2; ++cycle) {
                tryVerify(() => inset(button) > 2.9, 5000, "out, cycle " + cycle)
                tryVerify(() => inset(button) < 0.1, 5000, "back, cycle " + cycle)
            }
            compare(pulse.animations[0].duration, 800)
            compare(pulse.animations[1].duration, 800)
            compare(pulse.animations[0].easing.type, Easing.InOutQuad)
            button.fileState = Message.Available
            verify(!pulse.running)
            tryCompare(circle(button), "x", 3, 2000)
            verify(findChild(button, "btnImage").visible)
        }

        function test_fortyPixelFormShrinksItsTextNeverBelowEight_data() {
            return [
                { tag: "40", size: 40, margins: 8 },
                { tag: "26", size: 26, margins: 8 },
                { tag: "50 with wide margins", size: 50, margins: 20 },
            ]
        }
        function test_fortyPixelFormShrinksItsTextNeverBelowEight(data) {
            const item = make()
            const button = item.button
            button.buttonWidth = data.size
            button.buttonHeight = data.size
            button.textMargins = data.margins
            button.fileState = Message.Uploading
            button.transferProgress = 88
            const text = findChild(button, "inProgressText")
            compare(text.width, data.size - 2 * data.margins)
            compare(text.font.pixelSize, 12)
            compare(text.minimumPixelSize, 8)
            compare(text.fontSizeMode, Text.Fit)
            verify(text.fontInfo.pixelSize <= 12)
            verify(text.fontInfo.pixelSize >= 8, "drawn at " + text.fontInfo.pixelSize)
            if (text.width >= 24)
                verify(text.contentWidth <= text.width + 0.5, text.contentWidth + " in " + text.width)
            // The icon keeps its own inset.
            compare(findChild(button, "btnImage").anchors.margins, 8)
        }
    }
}
