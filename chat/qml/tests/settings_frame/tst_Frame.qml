import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.sessionsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0

// The settings frame in the signed-in main window: its categories, the pages the main view
// shows for them, the linked devices' badge from the server's report, the A.I. row, the presence
// menu through the server, the header's hover, the keyboard, the short window, and the sign-out.
SettingsCase {
    id: testCase
    name: "Frame"

    SignalSpy {
        id: categorySpy
        signalName: "categorySelected"
    }

    Component {
        id: frameWindow
        Window {
            width: 320
            height: 250
            visible: true
            property alias frame: loader.item
            Loader {
                id: loader
                anchors.fill: parent
                source: "qrc:/qt/qml/chat/SettingsView.qml"
            }
        }
    }

    // The window's content takes the window's size when the platform reports it, and the frame's
    // layout places its rows before the next frame.
    function waitForFrame(aWindow) {
        tryVerify(() => aWindow.frame !== null && aWindow.frame.width === aWindow.width
                  && aWindow.frame.height === aWindow.height, 10000)
        tryCompare(findChild(aWindow.frame, "avatar"), "width", 40, 10000)
        tryVerify(() => findChild(aWindow.frame, "scrollView").height > 0, 10000)
    }
    function sameColor(aActual, aExpected, aMessage) {
        compare(Qt.color(aActual).toString(), Qt.color(aExpected).toString(), aMessage)
    }
    function rowNames() {
        return ["calls", "appearance", "notifications", "devices", "ai", "about", "advanced"]
    }
    function menu() {
        return findChild(frame(), "statusMenu")
    }
    function entry(aStatus) {
        return findChild(frame(), "status" + aStatus + "Entry")
    }
    function openMenu() {
        mouseClick(findChild(frame(), "avatar"))
        tryVerify(() => menu().opened, 10000)
    }
    function closeMenu() {
        keyClick(Qt.Key_Escape)
        tryVerify(() => !menu().visible, 10000)
    }
    function setStatus(aStatus) {
        StateManagerKeld.status = aStatus
        compare(StateManagerKeld.status, aStatus)
    }

    function init() {
        viewBench.watchWarnings()
        activate()
        openSettings()
        categorySpy.target = frame()
        categorySpy.clear()
    }

    function test_1_theCategoriesInOrderWithTheirPaths_data() {
        return [
            { tag: "calls", title: "Calls", color: "#1195F4", icon: "phone.fill", path: "qml/Settings/CallsSettingsView.qml", page: "callsSettingsView", top: 10, bottom: 0 },
            { tag: "appearance", title: "Appearance", color: "#CE78E0", icon: "scribble", path: "qml/Settings/AppearanceSettingsView.qml", page: "appearanceSettingsView", top: 0, bottom: 0 },
            { tag: "notifications", title: "Notifications", color: "#FF4238", icon: "bell.badge", path: "qml/Settings/NotificationsSettingsView.qml", page: "notificationsSettingsView", top: 0, bottom: 0 },
            { tag: "devices", title: "Linked devices", color: "#51D670", icon: "devices", path: "qml/Screen/SessionsScreen.qml", page: "sessionsScreen", top: 0, bottom: 0 },
            { tag: "ai", title: "A.I. settings", color: "#32AAD8", icon: "wand_stars", path: "qml/Settings/AiSettingsView.qml", page: "aiSettingsView", top: 0, bottom: 0 },
            { tag: "about", title: "About", color: "#FD9630", icon: "info", path: "qml/Settings/AboutSettingsView.qml", page: "aboutSettingsView", top: 0, bottom: 0 },
            { tag: "advanced", title: "Advanced", color: "#8E8E93", icon: "gearshape.2", path: "qml/Settings/AdvancedSettingsView.qml", page: "advancedSettingsView", top: 0, bottom: 10 }
        ]
    }
    function test_1_theCategoriesInOrderWithTheirPaths(data) {
        const names = rowNames()
        const position = names.indexOf(data.tag)
        const row = category(data.tag)
        verify(row.visible)
        compare(row.height, 35)
        compare(row.width, findChild(frame(), "categoryList").width)
        if (position > 0)
            compare(row.y, category(names[position - 1]).y + 35, "right under the row before it")
        compare(findChild(row, "title").text, data.title)
        sameColor(findChild(row, "iconTile").color, data.color, "icon tile")
        verify(String(findChild(row, "icon").source).indexOf(data.icon) >= 0, String(findChild(row, "icon").source))
        compare(row.mTopRadius, data.top)
        compare(row.mBottomRadius, data.bottom)
        compare(findChild(row, "separator").visible, data.bottom === 0)

        // Start from the chat view: a page the main view has not got leaves it in place.
        mouseClick(child("chatsTabButton"))
        openSettings()
        categorySpy.target = frame()
        const shownBefore = page()
        verify(shownBefore !== null)
        mouseClick(category(data.tag))
        compare(categorySpy.count, 1)
        compare(categorySpy.signalArguments[0][0], data.path)
        if (data.page === "") {
            compare(page(), shownBefore)
        } else {
            compare(page().objectName, data.page)
            // The same category again keeps the page.
            const shown = page()
            mouseClick(category(data.tag))
            compare(page(), shown)
        }
    }

    function test_2_theHeaderShowsTheUser() {
        const user = StateManagerKeld.currentUser
        verify(user !== null)
        compare(findChild(frame(), "displayName").text, user.displayName)
        verify(user.displayName.length > 0)
        compare(findChild(frame(), "avatar").avatarText, user.avatarUID)
        compare(findChild(frame(), "avatar").dbid, user.DBID)
        compare(findChild(frame(), "avatar").isGroup, false)
        compare(findChild(frame(), "avatar").width, 40)
        compare(findChild(frame(), "avatar").height, 40)
        compare(findChild(frame(), "presenceText").text, "Online")
        compare(findChild(frame(), "title").text, "Settings")
        compare(findChild(frame(), "logoutButton").mText, "Logout")
    }

    function test_3_theHeaderOnlyHovers() {
        const header = findChild(frame(), "profileHeader")
        sameColor(header.color, ThemeManager.button, "at rest")
        mouseMove(header, header.width - 20, header.height / 2)
        tryVerify(() => header.hovered, 10000)
        sameColor(header.color, ThemeManager.buttonHover, "hovered")
        mouseClick(header, header.width - 20, header.height / 2)
        verify(!menu().visible, "only the avatar opens the menu")
        compare(categorySpy.count, 0)
        mouseMove(findChild(frame(), "title"), 2, 2)
        tryVerify(() => !header.hovered, 10000)
        sameColor(header.color, ThemeManager.button, "left")
    }

    function test_y_theStatusMenuFollowsThePresence_data() {
        return [
            { tag: "online", status: 1, opens: true },
            { tag: "do not disturb", status: 2, opens: true },
            { tag: "not present", status: 101, opens: true },
            { tag: "not available", status: 102, opens: true },
            { tag: "conference 3", status: 3, opens: false },
            { tag: "conference 4", status: 4, opens: false },
            { tag: "conference 5", status: 5, opens: false },
            { tag: "conference 6", status: 6, opens: false },
            { tag: "conference 7", status: 7, opens: false }
        ]
    }
    function test_y_theStatusMenuFollowsThePresence(data) {
        setStatus(data.status)
        compare(findChild(frame(), "avatar").currentStatus, data.status)
        compare(findChild(frame(), "avatar").status, data.status)
        for (const value of [1, 2, 101, 102])
            compare(entry(value).enabled, data.opens && value !== data.status, "entry " + value)
        mouseClick(findChild(frame(), "avatar"))
        if (data.opens) {
            tryVerify(() => menu().opened, 10000)
            compare(menu().width, 170)
            closeMenu()
        } else {
            verify(!menu().visible, "no menu during a conference")
        }
        setStatus(1)
    }

    function test_5_aChoiceReachesTheServer() {
        setStatus(1)
        const before = settingsBench.serverStatusRequests().length
        openMenu()
        compare(findChild(entry(102), "label").text, "Busy")
        mouseClick(entry(102))
        tryVerify(() => !menu().visible, 10000)
        compare(StateManagerKeld.status, 102)
        compare(findChild(frame(), "presenceText").text, "Not available")
        compare(findChild(frame(), "avatar").status, 102)
        // (The opening status of this case may reach the server after the count above was taken:
        // what is waited for is the choice itself among the requests that came after it.)
        tryVerify(() => {
            const sent = settingsBench.serverStatusRequests()
            for (let i = before; i < sent.length; ++i) {
                if (sent[i] === 102)
                    return true
            }
            return false
        }, 20000, "the choice did not reach the server")
        verify(!entry(102).enabled)
        openMenu()
        mouseClick(entry(1))
        tryVerify(() => !menu().visible, 10000)
        compare(findChild(frame(), "presenceText").text, "Online")
        tryVerify(() => {
            const sent = settingsBench.serverStatusRequests()
            return sent[sent.length - 1] === 1
        }, 20000)
    }

    function test_6_theAiRowFollowsTheFlag() {
        settingsBench.setAiFunctionalities(false)
        tryVerify(() => !category("ai").visible, 10000)
        tryCompare(category("about"), "y", category("devices").y + 35, 10000)
        settingsBench.setAiFunctionalities(true)
        tryVerify(() => category("ai").visible, 10000)
        tryCompare(category("about"), "y", category("ai").y + 35, 10000)
        compare(category("ai").height, 35)
    }

    function test_7_theCategoryListIsOneTabStop() {
        activate()
        const list = findChild(frame(), "categoryList")
        list.forceActiveFocus()
        tryVerify(() => win.activeFocusItem === list, 10000)
        compare(viewBench.tabWalk(win, 1), ["logoutButton"])
        list.forceActiveFocus()
        list.currentIndex = 0
        settingsBench.setAiFunctionalities(false)
        for (let i = 0; i < 3; ++i)
            keyClick(Qt.Key_Down)
        compare(list.currentIndex, 3)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 5, "the hidden row is passed over")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 6, "the last row stays current")
        verify(findChild(category("advanced"), "focusFrame").visible)
        keyClick(Qt.Key_Return)
        compare(categorySpy.count, 1)
        compare(categorySpy.signalArguments[0][0], "qml/Settings/AdvancedSettingsView.qml")
        tryCompare(page(), "objectName", "advancedSettingsView", 10000)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(list.currentIndex, 3)
        settingsBench.setAiFunctionalities(true)
        keyClick(Qt.Key_Up)
        compare(list.currentIndex, 2)
        for (let i = 0; i < 3; ++i)
            keyClick(Qt.Key_Up)
        compare(list.currentIndex, 0)
        keyClick(Qt.Key_Return)
        tryCompare(page(), "objectName", "callsSettingsView", 10000)
    }

    function test_8_theBadgeCountsTheOtherDevices_data() {
        return [
            { tag: "one other", others: 1, shown: true, text: "2" },
            { tag: "three others", others: 3, shown: true, text: "4" },
            { tag: "none", others: 0, shown: false, text: "" }
        ]
    }
    function test_8_theBadgeCountsTheOtherDevices(data) {
        verify(settingsBench.serverReportsSessions(data.others))
        tryCompare(SessionsManager, "replicasCount", data.others, 20000)
        const row = category("devices")
        const badge = findChild(row, "badge")
        compare(badge.visible, data.shown)
        compare(row.mBadge, data.shown ? data.others + 1 : 0)
        if (data.shown)
            compare(findChild(badge, "count").text, data.text)
        else
            tryVerify(() => findChild(row, "filler").x === findChild(row, "title").x + findChild(row, "title").width + 10,
                      10000, "the title is followed by the filler")
        for (const name of ["calls", "appearance", "notifications", "about", "advanced"])
            verify(!findChild(category(name), "badge").visible, name)
    }

    function test_9_aShortWindowScrollsTheHeaderAndRows() {
        const shortWindow = createTemporaryObject(frameWindow, testCase)
        waitForFrame(shortWindow)
        const view = findChild(shortWindow.frame, "scrollView")
        const title = findChild(shortWindow.frame, "title")
        const logout = findChild(shortWindow.frame, "logoutButton")
        const flick = view.contentItem
        // Laid out before the next frame.
        tryVerify(() => view.height > 0 && flick.contentHeight > view.height, 10000)
        const titleY = title.mapToItem(shortWindow.contentItem, 0, 0).y
        const logoutY = logout.mapToItem(shortWindow.contentItem, 0, 0).y
        verify(logoutY + logout.height <= shortWindow.height, "Logout stays in the window")
        const header = findChild(shortWindow.frame, "profileHeader")
        const headerY = header.mapToItem(shortWindow.contentItem, 0, 0).y
        mouseWheel(view, view.width / 2, view.height / 2, 0, -240)
        tryVerify(() => flick.contentY > 0, 10000)
        tryVerify(() => !flick.moving, 10000)
        verify(header.mapToItem(shortWindow.contentItem, 0, 0).y < headerY, "the header scrolled")
        compare(title.mapToItem(shortWindow.contentItem, 0, 0).y, titleY)
        compare(logout.mapToItem(shortWindow.contentItem, 0, 0).y, logoutY)
        compare(flick.contentWidth, view.availableWidth)
    }

    function test_z_logoutReturnsToTheSignInScreen() {
        verify(settingsBench.serverSessionOpen())
        mouseClick(findChild(frame(), "logoutButton"))
        tryCompare(child("mainStackLayout"), "currentIndex", 2, 20000)
        tryVerify(() => !settingsBench.serverSessionOpen(), 20000)
        compare(StateManagerKeld.currentUser, null)
        compare(StateManagerKeld.status, -1)

        // Without a user: an empty header, every entry enabled, and a choice that changes nothing.
        const lone = createTemporaryObject(frameWindow, testCase, { height: 480 })
        waitForFrame(lone)
        compare(findChild(lone.frame, "displayName").text, "")
        compare(findChild(lone.frame, "presenceText").text, "")
        const loneMenu = findChild(lone.frame, "statusMenu")
        mouseClick(findChild(lone.frame, "avatar"))
        tryVerify(() => loneMenu.opened, 10000)
        for (const value of [1, 2, 101, 102])
            verify(findChild(lone.frame, "status" + value + "Entry").enabled, "entry " + value)
        mouseClick(findChild(lone.frame, "status2Entry"))
        tryVerify(() => !loneMenu.visible, 10000)
        compare(StateManagerKeld.status, -1)
        compare(findChild(lone.frame, "presenceText").text, "")
    }
}
