import QtQuick
import QtQuick.Controls
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "qrc:/qt/qml/chat/qml/TLComponents" as TLComponents

Item {
    id: testCase
    width: 400
    height: 300

    TestCase {
        name: "AvatarAndTabButton"
        when: windowShown

        Component {
            id: avatarComponent
            TLComponents.TLAvatar {}
        }
        Component {
            id: tabComponent
            TLComponents.TLTabButton {
                icon.source: TLStyle.TLIcons.chat
            }
        }

        function init() {
            SettingsManager.theme = "dark"
        }
        function sameColor(actual, expected, message) {
            verify(Qt.colorEqual(actual, expected), message + ": " + actual + " is not " + expected)
        }
        function ringStops(avatar) {
            const rings = findChild(avatar, "rings")
            return [rings.ringStart, rings.ringEnd]
        }

        function test_coloursByIdentity() {
            const size = ZevUtility.colorsSize()
            compare(size, 9)
            const pairs = [[3, 3], [3, 3 + size], [3, -3], [-12, 12], [0, 2 * size]]
            for (const pair of pairs) {
                const a = createTemporaryObject(avatarComponent, testCase, {"dbid": pair[0], "isGroup": false})
                const b = createTemporaryObject(avatarComponent, testCase, {"dbid": pair[1], "isGroup": false})
                sameColor(a.avatarColor, b.avatarColor, pair.join(" and "))
                sameColor(a.avatarColorLight, b.avatarColorLight, pair.join(" and "))
                sameColor(a.avatarColor, ZevUtility.colorsAvatarDark[Math.abs(pair[0] % size)], "dark palette")
                sameColor(a.avatarColorLight, ZevUtility.colorsAvatarLight[Math.abs(pair[0] % size)], "light palette")
                sameColor(ringStops(a)[0], a.avatarColor, "ring start")
                sameColor(ringStops(a)[1], a.avatarColorLight, "ring end")
            }
            const other = createTemporaryObject(avatarComponent, testCase, {"dbid": 4, "isGroup": false})
            verify(!Qt.colorEqual(other.avatarColor,
                                  createTemporaryObject(avatarComponent, testCase, {"dbid": 3}).avatarColor))
        }

        function test_callerColourReplacesOneColourOnly() {
            const avatar = createTemporaryObject(avatarComponent, testCase,
                                                 {"dbid": 5, "isGroup": false, "avatarColor": "#d2d200"})
            sameColor(avatar.avatarColor, "#d2d200", "given")
            sameColor(avatar.avatarColorLight, ZevUtility.colorsAvatarLight[5], "still the palette's")
        }

        // The relative luminance and contrast ratio of the colour rules for text.
        function luminance(aColor) {
            const channel = (c) => c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)
            return 0.2126 * channel(aColor.r) + 0.7152 * channel(aColor.g) + 0.0722 * channel(aColor.b)
        }
        function contrast(aFirst, aSecond) {
            const a = luminance(aFirst)
            const b = luminance(aSecond)
            return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
        }

        function test_opacitiesByStatus_data() {
            const rows = []
            for (const theme of ["dark", "light"]) {
                rows.push({tag: "offline, " + theme, theme: theme, status: 0, remove: false, ring: 0.15, quiet: true},
                          {tag: "busy, " + theme, theme: theme, status: 2, remove: false, ring: 1, quiet: true},
                          {tag: "online, " + theme, theme: theme, status: 1, remove: false, ring: 1, quiet: false},
                          {tag: "offline, removed, " + theme, theme: theme, status: 0, remove: true, ring: 1, quiet: false},
                          {tag: "busy, removed, " + theme, theme: theme, status: 2, remove: true, ring: 1, quiet: false})
            }
            return rows
        }
        function test_opacitiesByStatus(data) {
            SettingsManager.theme = data.theme
            const avatar = createTemporaryObject(avatarComponent, testCase, {
                "isGroup": false, "status": data.status, "removeStatus": data.remove, "avatarText": "AL"
            })
            fuzzyCompare(findChild(avatar, "rings").ringOpacity, data.ring, 0.001)
            const initials = findChild(avatar, "initials")
            // The initials are drawn whole, in the quieter text colour for someone not online,
            // and read at 4.5:1 or more on the disc.
            compare(initials.opacity, 1)
            sameColor(initials.color, data.quiet ? ThemeManager.secondaryForeground : ThemeManager.foreground, "initials")
            const ratio = contrast(initials.color, findChild(avatar, "rings").discColor)
            verify(ratio >= 4.5, "contrast " + ratio.toFixed(2))
            verify(initials.visible)
            // A person's avatar makes no group symbol.
            compare(findChild(avatar, "groupSymbol"), null)
            compare(initials.text, "AL")
            compare(initials.font.pixelSize, 16)
        }

        function test_groupLookByDefault() {
            const avatar = createTemporaryObject(avatarComponent, testCase, {"avatarText": "AL", "status": 0})
            verify(avatar.isGroup)
            verify(findChild(avatar, "groupSymbol").visible)
            verify(!findChild(avatar, "initials").visible)
            sameColor(ringStops(avatar)[0], ThemeManager.groupAvatarGradient0, "group start")
            sameColor(ringStops(avatar)[1], ThemeManager.groupAvatarGradient1, "group end")
            compare(findChild(avatar, "rings").ringOpacity, 1)
            sameColor(findChild(avatar, "groupSymbol").color, ThemeManager.groupAvatarGradient1, "symbol")
            compare(findChild(avatar, "groupSymbol").source, Qt.resolvedUrl("qrc:/icons/person.3.svg"))
            sameColor(findChild(avatar, "rings").discColor, ThemeManager.avatarCentralColor, "disc")
        }

        // The ring and the disc are one picture at the avatar's size, drawn anew for new colours.
        function test_ringsPictureFollowsColoursAndSize() {
            const avatar = createTemporaryObject(avatarComponent, testCase, {
                "isGroup": false, "status": 0, "avatarColor": "#d2d200", "avatarColorLight": "#d2d200",
                "width": 42, "height": 42
            })
            const rings = findChild(avatar, "rings")
            // Left in the ring, 2 wide: the ring's colour at full opacity, faint while offline.
            const ringRed = pixel => Math.abs(pixel.r - 0xd2 / 255)
            compare(rings.width, 42)
            compare(rings.height, 42)
            waitForRendering(avatar)
            let image = grabImage(avatar)
            sameColor(image.pixel(21, 21), ThemeManager.avatarCentralColor, "the middle is the disc")
            verify(ringRed(image.pixel(1, 21)) > 0.1, "an offline ring is faint: " + image.pixel(1, 21))
            avatar.status = 1
            compare(rings.ringOpacity, 1)
            waitForRendering(avatar)
            image = grabImage(avatar)
            verify(ringRed(image.pixel(1, 21)) < 0.05, "an online ring is not: " + image.pixel(1, 21))
            SettingsManager.theme = "light"
            sameColor(rings.discColor, ThemeManager.avatarCentralColor, "light disc")
            waitForRendering(avatar)
            sameColor(grabImage(avatar).pixel(21, 21), ThemeManager.avatarCentralColor, "light middle")
            avatar.width = 60
            compare(rings.width, 60)
        }

        function test_tabBackgroundWhileCheckedOrHovered() {
            const tab = createTemporaryObject(tabComponent, testCase, {"x": 200, "y": 200})
            const background = findChild(tab, "background")
            sameColor(background.color, "transparent", "at rest")
            mouseMove(tab, 25, 25)
            tryVerify(() => tab.hovered)
            sameColor(background.color, ThemeManager.buttonTabHover, "hovered")
            mouseMove(testCase, 5, 5)
            tryVerify(() => !tab.hovered)
            sameColor(background.color, "transparent", "left")
            tab.checked = true
            sameColor(background.color, ThemeManager.buttonTabHover, "checked, pointer elsewhere")
        }

        Component {
            id: namedTabComponent
            TLComponents.TLTabButton {
                x: 200
                y: 200
                icon.source: TLStyle.TLIcons.chat
                Accessible.name: "Chats"
            }
        }

        // An icon tab shows its name as its tool tip while hovered; an avatar tab shows none.
        function test_tabToolTipIsItsName() {
            const tab = createTemporaryObject(namedTabComponent, testCase)
            mouseMove(tab, 25, 25)
            tryVerify(() => tab.hovered)
            compare(tab.ToolTip.text, "Chats")
            compare(tab.ToolTip.delay, 800)
            compare(tab.ToolTip.timeout, 3000)
            tryVerify(() => tab.ToolTip.visible && tab.ToolTip.toolTip.text === "Chats")
            mouseMove(testCase, 5, 5)
            tryVerify(() => !tab.hovered)
            tryVerify(() => !tab.ToolTip.visible)

            mouseMove(tab, 25, 25)
            tryVerify(() => tab.ToolTip.visible)
            tab.avatar = true
            tryVerify(() => !tab.ToolTip.visible)
            mouseMove(testCase, 5, 5)
        }

        function test_tabBadgeAndAvatar() {
            const tab = createTemporaryObject(tabComponent, testCase)
            // The counter is made when it first shows, and hidden when there is nothing to count.
            compare(findChild(tab, "badge"), null)
            verify(findChild(tab, "icon").visible)
            compare(findChild(tab, "icon").sourceSize.width, Math.round(50 * 0.55)) // a whole-pixel size
            tab.mCounterValue = 5
            const badge = findChild(tab, "badge")
            verify(badge.visible)
            const content = findChild(tab, "content")
            fuzzyCompare(badge.x + badge.width, content.width - badge.width * 0.10, 0.01)
            fuzzyCompare(badge.y, badge.width * 0.10, 0.01)
            compare(badge.pixelSize, 10)
            tab.mCounterValue = 0
            verify(!badge.visible)
            tab.mCounterValue = 5

            tab.avatar = true
            const avatar = findChild(tab, "avatar")
            verify(avatar.visible)
            verify(!findChild(tab, "icon").visible)
            compare(avatar.width, 50 * 0.65)
            compare(avatar.avatarText, "XX")
            sameColor(avatar.avatarColor, "#d2d200", "ring colour")
            verify(!avatar.isGroup)
        }
    }
}
