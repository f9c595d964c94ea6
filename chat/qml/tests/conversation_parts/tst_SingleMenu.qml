import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The compact message menu alone: its size, the hover tint of one row at a time, the signals
// that are all it does, and a theme switch while it is shown.
Item {
    id: root
    width: 400
    height: 300

    ViewTestCase {
        id: testCase
        name: "SingleMenu"

        Component {
            id: menuComponent
            Chat.ChatSingleMenu { x: 20; y: 20 }
        }

        function cleanup() {
            SettingsManager.theme = "dark"
            checkWarnings()
        }
        function makeMenu() {
            const menu = createTemporaryObject(menuComponent, root)
            verify(menu !== null)
            return menu
        }
        function row(aMenu, aTitle) {
            const item = findChild(aMenu, "menuRow" + aTitle)
            verify(item !== null, "no row " + aTitle)
            return item
        }

        function test_a_itsSize() {
            const menu = makeMenu()
            const container = findChild(menu, "container")
            compare(container.width, 120)
            tryCompare(container, "height", 3 * 28 + 12)
            for (const title of ["Reply", "Forward", "Delete"]) {
                compare(row(menu, title).width, 116)
                compare(row(menu, title).height, 28)
            }
            menu.main_width = 160
            compare(container.width, 160)
            tryCompare(row(menu, "Delete"), "width", 156)
            compare(findChild(row(menu, "Delete"), "rowBar").color, Qt.color("red"))
            compare(findChild(row(menu, "Reply"), "rowBar").color, Qt.color("gray"))
        }

        function test_b_theHoverTintsOneRowAtATime() {
            const menu = makeMenu()
            const reply = row(menu, "Reply")
            const forward = row(menu, "Forward")
            mouseMove(reply, 30, 14)
            tryCompare(findChild(reply, "shadow"), "opacity", 0.6)
            compare(findChild(forward, "shadow").opacity, 0)
            mouseMove(forward, 30, 14)
            tryCompare(findChild(forward, "shadow"), "opacity", 0.6)
            tryCompare(findChild(reply, "shadow"), "opacity", 0)
            mouseMove(root, 390, 290)
            tryCompare(findChild(forward, "shadow"), "opacity", 0)
        }

        function test_c_aClickOnlySignals_data() {
            return [
                { tag: "reply", title: "Reply", signal: "reply" },
                { tag: "forward", title: "Forward", signal: "forward" },
                { tag: "delete", title: "Delete", signal: "deleteMessage" }
            ]
        }
        function test_c_aClickOnlySignals(data) {
            const menu = makeMenu()
            const counts = { reply: 0, forward: 0, deleteMessage: 0 }
            menu.reply.connect(() => counts.reply++)
            menu.forward.connect(() => counts.forward++)
            menu.deleteMessage.connect(() => counts.deleteMessage++)
            mouseClick(row(menu, data.title))
            for (const name in counts)
                compare(counts[name], name === data.signal ? 1 : 0, name)
            // It stays shown: hiding it is its user's task.
            verify(menu.visible)
            compare(menu.getIconForTitle("Other"), "")
        }

        function test_d_aThemeSwitchWhileShown() {
            SettingsManager.theme = "dark"
            const menu = makeMenu()
            const icon = findChild(row(menu, "Reply"), "rowIcon")
            tryVerify(() => String(icon.source) === "qrc:/icons/reply.dark.svg", 5000, String(icon.source))
            compare(String(findChild(row(menu, "Delete"), "rowIcon").source), "qrc:/icons/trash.dark.svg")
            compare(findChild(menu, "menuBackground").color, ThemeManager.background)
            compare(findChild(row(menu, "Reply"), "rowTitle").color, ThemeManager.foreground)
            const darkBackground = String(ThemeManager.background)
            SettingsManager.theme = "light"
            tryVerify(() => String(icon.source) === "qrc:/icons/reply.light.svg", 5000, String(icon.source))
            compare(String(findChild(row(menu, "Forward"), "rowIcon").source), "qrc:/icons/forward.light.svg")
            verify(String(ThemeManager.background) !== darkBackground)
            compare(findChild(menu, "menuBackground").color, ThemeManager.background)
            compare(findChild(menu, "menuShadow").color, ThemeManager.alternateBackground)
            compare(findChild(row(menu, "Reply"), "rowTitle").color, ThemeManager.foreground)
        }
    }
}
