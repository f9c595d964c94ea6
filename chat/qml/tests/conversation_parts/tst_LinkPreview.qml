import QtQuick
import QtQuick.Layouts
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The link preview box alone in a host with the text bubbles' margin and radius: its width, one
// title line and two description lines, the text size resizing it, both buttons signalling, and
// the hover and click tints.
Item {
    id: root
    width: 500
    height: 400

    ViewTestCase {
        id: testCase
        name: "LinkPreview"

        Component {
            id: hostComponent
            Item {
                property int custom_margin: 8
                property int custom_radius: 6
                width: 300
                height: 300
                ColumnLayout {
                    objectName: "column"
                    width: 300
                    Chat.WebPreviewMessage {
                        objectName: "preview"
                        custom_width: 300
                        title: "A page title"
                        description: "What the page says"
                    }
                }
            }
        }

        function cleanup() {
            SettingsManager.textSize = 14
            mouseMove(root, 490, 390)
            checkWarnings()
        }
        function makePreview() {
            const host = createTemporaryObject(hostComponent, root, { x: 10, y: 10 })
            verify(host !== null)
            return findChild(host, "preview")
        }
        function box(aPreview) {
            return findChild(aPreview, "webPreviewRectangle")
        }

        function test_a_itsSizeAndLines() {
            const preview = makePreview()
            compare(preview.width, 300 - 16)
            const title = findChild(preview, "webPreviewTitle")
            const description = findChild(preview, "webPreviewDescription")
            compare(title.textFormat, Text.PlainText)
            compare(description.textFormat, Text.PlainText)
            const oneLine = title.height
            compare(box(preview).height, title.height + description.height + 16)
            compare(box(preview).radius, 3)
            preview.title = "a title long enough to need far more than one line in a box this narrow, again and again"
            preview.description = "a description long enough to need more than two lines in a box this narrow, "
                                  + "and it goes on, and on, and on, and on, and on, and on, and on"
            tryCompare(title, "height", oneLine)
            compare(title.lineCount, 1)
            verify(title.truncated)
            compare(description.lineCount, 2)
            verify(description.truncated)
            // An empty description still takes its line.
            preview.description = ""
            verify(description.height > 0)
        }

        function test_b_theTextSizeResizesIt() {
            const preview = makePreview()
            const before = box(preview).height
            SettingsManager.textSize = 22
            compare(findChild(preview, "webPreviewTitle").font.pixelSize, 22)
            compare(findChild(preview, "webPreviewDescription").font.pixelSize, 22)
            tryVerify(() => box(preview).height > before, 5000)
        }

        function test_c_bothButtonsSignal_data() {
            return [
                { tag: "left", button: Qt.LeftButton },
                { tag: "right", button: Qt.RightButton }
            ]
        }
        function test_c_bothButtonsSignal(data) {
            const preview = makePreview()
            let clicks = 0
            preview.itemClicked.connect(() => clicks++)
            mouseClick(box(preview), 20, 10, data.button)
            compare(clicks, 1)
        }

        function test_d_theHoverAndClickTints() {
            const preview = makePreview()
            const shadow = findChild(preview, "shadow")
            compare(shadow.opacity, 0)
            mouseMove(box(preview), 20, 10)
            tryCompare(shadow, "opacity", 0.1)
            // A click flashes it and fades back to the hover tint.
            mouseClick(box(preview), 20, 10)
            tryCompare(shadow, "opacity", 0.1, 5000)
            // Leaving during a flash clears it at once.
            mouseClick(box(preview), 20, 10)
            mouseMove(root, 490, 390)
            compare(shadow.opacity, 0)
            verify(!box(preview).hovered)
        }
    }
}
