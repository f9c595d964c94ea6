import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The day header: no room while hidden; shown, its text on a pill 8 pixels below its top, two
// pixels under the text size; theme and text size restyle it at once.
Item {
    id: root
    width: 500
    height: 400

    ViewTestCase {
        id: testCase
        name: "DateSection"

        Component {
            id: holder
            Item {
                width: 300
                height: 200
                Chat.DateSection { objectName: "header"; section: "28 DEC 2026" }
            }
        }
        Component {
            id: bare
            Chat.DateSection { section: "01 JAN 2027" }
        }

        function cleanup() {
            SettingsManager.theme = "dark"
            SettingsManager.textSize = 14
            checkWarnings()
        }

        function header() {
            return findChild(createTemporaryObject(holder, root), "header")
        }

        function test_aHiddenHeaderHasNoHeight() {
            const item = header()
            item.visible = false
            compare(item.height, 0)
            compare(item.width, 300)
            const loose = bare.createObject(null)
            compare(loose.width, 0)
            loose.destroy()
        }

        function test_aShownHeaderIsThePillAndTwentyPixels() {
            const item = header()
            const text = findChild(item, "dateText")
            const pill = findChild(item, "datePill")
            compare(text.text, "28 DEC 2026")
            verify(text.height > 0)
            compare(item.height, text.height + 20)
            compare(pill.y, 8)
            compare(pill.width, text.implicitWidth + 20)
            compare(pill.height, text.implicitHeight + 10)
            compare(pill.radius, pill.height / 2)
            // Centred, to the whole pixel.
            verify(Math.abs(pill.x - (300 - pill.width) / 2) <= 0.5, "pill at " + pill.x)
            // The pill ends two pixels above what follows the header.
            compare(item.height - (pill.y + pill.height), 2)
            compare(text.font.pixelSize, 12)
            verify(text.font.bold)
            compare(text.textFormat, Text.PlainText)
        }

        function test_themeAndTextSizeRestyleIt_data() {
            return [
                { tag: "light", theme: "light", size: 14, foreground: "#1e1e1e" },
                { tag: "dark", theme: "dark", size: 14, foreground: "#d1d2d4" },
                { tag: "light at 20", theme: "light", size: 20, foreground: "#1e1e1e" },
                { tag: "dark at 10", theme: "dark", size: 10, foreground: "#d1d2d4" },
            ]
        }
        function test_themeAndTextSizeRestyleIt(data) {
            const item = header()
            const text = findChild(item, "dateText")
            const pill = findChild(item, "datePill")
            SettingsManager.theme = data.theme === "dark" ? "light" : "dark"
            SettingsManager.textSize = 14
            const before = text.height
            SettingsManager.theme = data.theme
            SettingsManager.textSize = data.size
            verify(Qt.colorEqual(text.color, data.foreground), "text " + text.color)
            verify(Qt.colorEqual(pill.color, Qt.rgba(text.color.r, text.color.g, text.color.b, 0.08)), "pill " + pill.color)
            compare(text.font.pixelSize, data.size - 2)
            compare(item.height, text.height + 20)
            if (data.size > 14)
                verify(text.height > before)
            else if (data.size < 14)
                verify(text.height < before)
        }
    }
}
