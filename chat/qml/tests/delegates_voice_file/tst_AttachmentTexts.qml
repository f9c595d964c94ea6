import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "qrc:/qt/qml/chat/qml/Chat/AttachmentText.js" as AttachmentText
import "../support"

// The size and time texts of the file and voice-message rows as tables: each delegate's own
// function, the shared one behind them (which the dropped-files picker calls too), and the texts
// the rows show; and the file rows' look by type, the style's own in both themes.
Item {
    id: root
    width: 600
    height: 400

    Component {
        id: fileReceived
        Chat.ChatFileExternal {}
    }
    Component {
        id: fileSent
        Chat.ChatFilePersonal {}
    }
    Component {
        id: voiceReceived
        Chat.ChatAudioExternal {}
    }
    Component {
        id: voiceSent
        Chat.ChatAudioPersonal {}
    }

    ViewTestCase {
        name: "AttachmentTexts"

        function test_getTime_data() {
            return [
                { tag: "nothing", ms: 0, text: "00:00" },
                { tag: "a millisecond under a minute", ms: 59999, text: "00:59" },
                { tag: "a minute", ms: 60000, text: "01:00" },
                { tag: "ten minutes and five seconds", ms: 605000, text: "10:05" },
                { tag: "a hundred minutes", ms: 6000000, text: "100:00" },
            ]
        }
        function test_getTime(data) {
            compare(AttachmentText.getTime(data.ms), data.text)
            for (const kind of [voiceReceived, voiceSent]) {
                const properties = { fileState: Message.Available, duration: data.ms, position: data.ms }
                if (kind === voiceSent)
                    properties.fileDate = "2026-12-28 10:00:00"
                const item = createTemporaryObject(kind, root, properties)
                verify(item !== null)
                compare(item.getTime(data.ms), data.text)
                // The position and the duration in the row, either side of the bar.
                compare(findChild(item, "audioPosition").text, data.text)
                compare(findChild(item, "audioSize").text, data.text)
            }
        }

        function test_formatBytes_data() {
            return [
                { tag: "empty", bytes: 0, text: "0B" },
                { tag: "one byte", bytes: 1, text: "1B" },
                { tag: "half a kilobyte", bytes: 512, text: "512B" },
                { tag: "a byte under a kilobyte", bytes: 1023, text: "1023B" },
                { tag: "a kilobyte", bytes: 1024, text: "1.0kB" },
                { tag: "a kilobyte and a half", bytes: 1536, text: "1.5kB" },
                { tag: "the decimal rounded, not cut", bytes: 1996, text: "1.9kB" },
                { tag: "the decimal rounded up", bytes: 2000, text: "2.0kB" },
                { tag: "a byte under a megabyte", bytes: 1048575, text: "1024.0kB" },
                { tag: "a megabyte", bytes: 1048576, text: "1.0MB" },
                { tag: "a megabyte and a quarter", bytes: 1310720, text: "1.3MB" },
                { tag: "a byte under a gigabyte", bytes: 1073741823, text: "1024.0MB" },
                { tag: "a gigabyte", bytes: 1073741824, text: "1.0GB" },
                { tag: "the largest 32-bit size", bytes: 2147483647, text: "2.0GB" },
            ]
        }
        function test_formatBytes(data) {
            compare(AttachmentText.formatBytes(data.bytes), data.text)
            for (const kind of [fileReceived, fileSent]) {
                const item = createTemporaryObject(kind, root, { fileSize: data.bytes, filePath: "/tmp/a.txt", text: "" })
                verify(item !== null)
                compare(item.formatBytes(data.bytes), data.text)
                compare(findChild(item, "fileSizeText").text, data.text)
            }
        }

        function cleanupTestCase() {
            SettingsManager.theme = "dark"
        }
        // Every type of the style's table, a case it does not know, no extension at all and a
        // dot earlier in the path.
        function test_fileLook_data() {
            return [
                { tag: "txt", path: "/tmp/notes.txt", ext: "txt" },
                { tag: "doc", path: "/tmp/a.doc", ext: "doc" },
                { tag: "docx", path: "/tmp/a.docx", ext: "docx" },
                { tag: "ppt", path: "/tmp/a.ppt", ext: "ppt" },
                { tag: "pptx", path: "/tmp/a.pptx", ext: "pptx" },
                { tag: "xls", path: "/tmp/a.xls", ext: "xls" },
                { tag: "xlsx", path: "/tmp/a.xlsx", ext: "xlsx" },
                { tag: "zip", path: "/tmp/a.zip", ext: "zip" },
                { tag: "pdf", path: "/tmp/a.pdf", ext: "pdf" },
                { tag: "upper case", path: "/tmp/A.PDF", ext: "PDF" },
                { tag: "unknown", path: "/tmp/song.mp3", ext: "mp3" },
                { tag: "dots before", path: "/tmp/v1.2/archive.tar.zip", ext: "zip" },
                { tag: "no extension", path: "/tmp/README", ext: "/tmp/README" },
                { tag: "no path", path: "", ext: "" },
            ]
        }
        function test_fileLook(data) {
            for (const theme of ["dark", "light"]) {
                SettingsManager.theme = theme
                const style = TLStyle.TLUtility.getIconFromExtension(data.ext)
                // The rows draw the style's look of the type, and follow a change of theme while
                // they are shown.
                for (const kind of [fileReceived, fileSent]) {
                    const item = createTemporaryObject(kind, root, { filePath: data.path, text: "" })
                    verify(item !== null)
                    const tile = findChild(item, "fileView")
                    compare(findChild(tile, "fileIcon").source, Qt.resolvedUrl(style.icon), theme)
                    if (item.objectName === "ChatFileExternal") {
                        compare(tile.color, Qt.color(style.color), theme)
                        SettingsManager.theme = theme === "dark" ? "light" : "dark"
                        compare(tile.color, Qt.color(TLStyle.TLUtility.getIconFromExtension(data.ext).color))
                        SettingsManager.theme = theme
                    }
                }
            }
        }
    }
}
