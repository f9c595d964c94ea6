import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle

TestCase {
    id: testCase
    name: "TLUtility"

    function init() {
        SettingsManager.theme = "dark"
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
    }

    function hex(aColor) {
        return Qt.color(aColor).toString()
    }

    function test_usernameColorForSrc() {
        const size = ZevUtility.colorsSize()
        verify(size > 0)
        for (const src of [0, 1, 5, size - 1, size, 3 * size + 2, 123456789]) {
            const idx = src % size
            compare(hex(TLStyle.TLUtility.usernameColorForSrc(src, true)), hex(ZevUtility.colorsAvatarLight[idx]), src)
            compare(hex(TLStyle.TLUtility.usernameColorForSrc(src, false)), hex(ZevUtility.colorsAvatarDark[idx]), src)
        }
        // A negative id: the same colour as the id moved up by multiples of the palette's size.
        for (const src of [-1, -size, -size - 3, -7 * size + 4]) {
            let positive = src
            while (positive < 0)
                positive += size
            compare(hex(TLStyle.TLUtility.usernameColorForSrc(src, true)),
                    hex(TLStyle.TLUtility.usernameColorForSrc(positive, true)), src)
            compare(hex(TLStyle.TLUtility.usernameColorForSrc(src, false)),
                    hex(TLStyle.TLUtility.usernameColorForSrc(positive, false)), src)
        }
        // The text is lower-case #rrggbb.
        verify(/^#[0-9a-f]{6}$/.test(hex(TLStyle.TLUtility.usernameColorForSrc(3, true))))
    }

    function test_getIconFromExtension_data() {
        return [
            {tag: "txt", ext: "txt", icon: "qrc:/icons/txt.png", light: ["#f2f2f2", "#d9d9d9"], dark: ["#595959", "#404040"]},
            {tag: "doc", ext: "doc", icon: "qrc:/icons/doc.png", light: ["#e9f1fb", "#bed6f3"], dark: ["#184781", "#102f56"]},
            {tag: "docx", ext: "docx", icon: "qrc:/icons/doc.png", light: ["#e9f1fb", "#bed6f3"], dark: ["#184781", "#102f56"]},
            {tag: "ppt", ext: "ppt", icon: "qrc:/icons/ppt.png", light: ["#fcede9", "#f6c8bc"], dark: ["#70230f", "#431509"]},
            {tag: "pptx", ext: "pptx", icon: "qrc:/icons/ppt.png", light: ["#fcede9", "#f6c8bc"], dark: ["#70230f", "#431509"]},
            {tag: "xls", ext: "xls", icon: "qrc:/icons/xls.png", light: ["#e9fbf2", "#a9efcc"], dark: ["#146c40", "#0c4126"]},
            {tag: "xlsx", ext: "xlsx", icon: "qrc:/icons/xls.png", light: ["#e9fbf2", "#a9efcc"], dark: ["#146c40", "#0c4126"]},
            {tag: "zip", ext: "zip", icon: "qrc:/icons/zip.png", light: ["#fff7e6", "#ffe7b3"], dark: ["#805700", "#4d3400"]},
            {tag: "pdf", ext: "pdf", icon: "qrc:/icons/pdf.png", light: ["#ffe6e6", "#ff9999"], dark: ["#990000", "#660000"]},
            {tag: "PDF upper case", ext: "PDF", icon: "qrc:/icons/gen.png", light: ["#f6f6f6", "#e6e6e6"], dark: ["#4d4d4d", "#333333"]},
            {tag: "Doc mixed case", ext: "Doc", icon: "qrc:/icons/gen.png", light: ["#f6f6f6", "#e6e6e6"], dark: ["#4d4d4d", "#333333"]},
            {tag: "unknown", ext: "mp3", icon: "qrc:/icons/gen.png", light: ["#f6f6f6", "#e6e6e6"], dark: ["#4d4d4d", "#333333"]},
            {tag: "empty", ext: "", icon: "qrc:/icons/gen.png", light: ["#f6f6f6", "#e6e6e6"], dark: ["#4d4d4d", "#333333"]}
        ]
    }
    function test_getIconFromExtension(data) {
        let look = TLStyle.TLUtility.getIconFromExtension(data.ext)
        compare(look.icon, data.icon)
        compare(look.color, data.dark[0])
        compare(look.background, data.dark[1])
        SettingsManager.theme = "light"
        look = TLStyle.TLUtility.getIconFromExtension(data.ext)
        compare(look.icon, data.icon)
        compare(look.color, data.light[0])
        compare(look.background, data.light[1])
    }

    // A file panel bound to the look changes with the theme while it is shown.
    Rectangle {
        id: panel
        color: TLStyle.TLUtility.getIconFromExtension("pdf").color
    }
    function test_panelFollowsTheTheme() {
        compare(hex(panel.color), "#990000")
        SettingsManager.theme = "light"
        compare(hex(panel.color), "#ffe6e6")
        SettingsManager.theme = "dark"
        compare(hex(panel.color), "#990000")
    }
}
