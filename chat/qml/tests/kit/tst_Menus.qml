import QtQuick
import QtTest
import QtQuick.Layouts
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle

Item {
    id: testCase
    width: 500
    height: 500

    TestCase {
        name: "Menus"
        when: windowShown

        Component {
            id: narrowMenu
            TLStyle.TLMenu {
                property int clicks: 0
                TLStyle.TLMenuItem {
                    objectName: "first"
                    text: "Copy"
                    mIconPath: TLStyle.TLIcons.copy
                    onClicked: clicks++
                }
                TLStyle.TLMenuItem {
                    objectName: "second"
                    text: "Paste"
                    enabled: false
                    mIconPath: TLStyle.TLIcons.paste
                }
                TLStyle.TLMenuItem {
                    objectName: "plain"
                    text: "Select all"
                    icon.source: "qrc:/icons/plus.dark.svg"
                }
            }
        }
        Component {
            id: hiddenItemsMenu
            TLStyle.TLMenu {
                TLStyle.TLMenuItem {
                    text: "Shown"
                    height: 30
                }
                TLStyle.TLMenuItem {
                    objectName: "hiddenWithHeight"
                    text: "Hidden"
                    visible: false
                    height: 30
                }
                TLStyle.TLMenuItem {
                    objectName: "hiddenFlat"
                    text: "Hidden too"
                    visible: false
                    height: 0
                }
            }
        }
        Component {
            id: subMenus
            TLStyle.TLMenu {
                TLStyle.TLMenu {
                    title: "Mute"
                    TLStyle.TLMenuItem {
                        text: "1 hour"
                    }
                }
                TLStyle.TLMenu {
                    title: "Muted"
                    TLStyle.TLMenuItem {
                        text: "Unmute"
                    }
                }
            }
        }
        Component {
            id: longMenu
            TLStyle.TLMenu {
                Repeater {
                    model: 40
                    TLStyle.TLMenuItem {
                        text: "Entry " + index
                        height: 30
                    }
                }
            }
        }

        function init() {
            SettingsManager.theme = "dark"
        }
        function sameColor(actual, expected, message) {
            verify(Qt.colorEqual(actual, expected), message + ": " + actual + " is not " + expected)
        }
        function named(menu, name) {
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i).objectName === name)
                    return menu.itemAt(i)
            }
            return null
        }

        function test_widthOfNarrowItemsAndAnExplicitWidth() {
            const menu = createTemporaryObject(narrowMenu, testCase)
            compare(menu.implicitWidth, 145)
            const wide = createTemporaryObject(narrowMenu, testCase, {"implicitWidth": 170})
            compare(wide.implicitWidth, 170)
            wide.open()
            tryCompare(wide, "opened", true)
            compare(wide.width, 170)
        }

        function test_heightCountsHiddenItemsWithHeight() {
            const menu = createTemporaryObject(hiddenItemsMenu, testCase)
            compare(menu.count, 3)
            compare(menu.implicitHeight, 30 + 30 + 0 + 2 * 5)
            named(menu, "hiddenWithHeight").height = 0
            compare(menu.implicitHeight, 30 + 2 * 5)
        }

        function test_hoverColours() {
            const menu = createTemporaryObject(narrowMenu, testCase)
            menu.popup(testCase, 10, 10)
            tryCompare(menu, "opened", true)
            const first = named(menu, "first")
            const label = findChild(first, "label")
            sameColor(findChild(first, "background").color, ThemeManager.alternateBackground, "at rest")
            sameColor(label.color, ThemeManager.foreground, "text at rest")
            compare(findChild(first, "label").Layout.leftMargin, 8)
            mouseMove(first, first.width / 2, first.height / 2)
            tryVerify(() => findChild(first, "background").hovered)
            sameColor(findChild(first, "background").color, ThemeManager.accent, "hovered")
            sameColor(label.color, ThemeManager.onAccentForeground, "text hovered")

            const second = named(menu, "second")
            mouseMove(second, second.width / 2, second.height / 2)
            tryVerify(() => !findChild(first, "background").hovered)
            sameColor(findChild(second, "background").color, ThemeManager.alternateBackground, "disabled")
            sameColor(findChild(second, "label").color, ThemeManager.disabled, "disabled text")
            compare(findChild(second, "icon").opacity, 0.5)
            compare(findChild(first, "icon").opacity, 1)
            menu.close()
        }

        function test_noIconWithoutIconPath() {
            const menu = createTemporaryObject(narrowMenu, testCase)
            menu.popup(testCase, 10, 10)
            tryCompare(menu, "opened", true)
            verify(findChild(named(menu, "first"), "icon").visible)
            const plain = named(menu, "plain")
            verify(!findChild(plain, "icon").visible)
            compare(findChild(plain, "label").Layout.leftMargin, 0)
            verify(!findChild(plain, "chevron").visible)
        }

        function test_subMenuIcons() {
            const menu = createTemporaryObject(subMenus, testCase)
            menu.popup(testCase, 10, 10)
            tryCompare(menu, "opened", true)
            compare(menu.count, 2)
            const mute = menu.itemAt(0)
            const muted = menu.itemAt(1)
            compare(mute.text, "Mute")
            verify(mute.subMenu !== null)
            compare(findChild(mute, "icon").source, Qt.resolvedUrl(TLStyle.TLIcons.no_notify))
            compare(findChild(muted, "icon").source, Qt.resolvedUrl(TLStyle.TLIcons.notify))
            verify(findChild(mute, "chevron").visible)
            verify(findChild(muted, "chevron").visible)
            compare(findChild(mute, "chevron").source, Qt.resolvedUrl(TLStyle.TLIcons.chevronRight))
        }

        function test_aClickClosesTheMenuAndRunsTheEntryOnce() {
            const menu = createTemporaryObject(narrowMenu, testCase)
            menu.popup(testCase, 10, 10)
            tryCompare(menu, "opened", true)
            const first = named(menu, "first")
            mouseClick(first)
            compare(menu.clicks, 1)
            tryCompare(menu, "visible", false)
            compare(menu.clicks, 1)
        }

        function test_scrollsOnlyWhenTheContentIsTaller() {
            const fitting = createTemporaryObject(narrowMenu, testCase)
            fitting.popup(testCase, 0, 0)
            tryCompare(fitting, "opened", true)
            verify(!findChild(fitting, "list").interactive)
            fitting.close()
            tryCompare(fitting, "visible", false)

            const tall = createTemporaryObject(longMenu, testCase)
            verify(tall.implicitHeight > testCase.height)
            tall.popup(testCase, 0, 0)
            tryCompare(tall, "opened", true)
            verify(tall.height <= testCase.height)
            verify(findChild(tall, "list").interactive)
            tall.close()
        }
    }
}
