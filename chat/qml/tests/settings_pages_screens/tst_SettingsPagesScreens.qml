import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.sessionsManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The pictures of the notifications, appearance and about pages and of the sessions screen on an
// X server, in both themes, and the appearance page at the largest text size. The pages are chosen
// by the keyboard, so that the pointer hovers no row. The texts that change with the build and
// the day (the build time, the sessions' times) are pinned before a picture.
ViewTestCase {
    id: screens
    name: "SettingsPagesScreens"

    property var win: null

    function child(aName) {
        const item = findChild(win.contentItem, aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function frame() {
        return child("leftViewLoader").item
    }
    function page() {
        return child("rightViewLoader").item
    }
    // The categories by their place in the frame's list.
    readonly property var places: ({ "appearance": 1, "notifications": 2, "devices": 3, "about": 5, "advanced": 6 })
    readonly property var names: ({ "appearance": "appearanceSettingsView", "notifications": "notificationsSettingsView",
                                    "devices": "sessionsScreen", "about": "aboutSettingsView",
                                    "advanced": "advancedSettingsView" })
    function showPage(aName) {
        const list = findChild(frame(), "categoryList")
        // A page made anew each time: through another one when it is shown already.
        for (const name of (page() && page().objectName === names[aName]) ? ["advanced", aName] : [aName]) {
            list.forceActiveFocus()
            tryVerify(() => list.activeFocus, 10000)
            list.currentIndex = places[name]
            keyClick(Qt.Key_Return)
            tryVerify(() => page() !== null && page().objectName === names[name], 10000)
        }
        for (const name of ["callSoundRow", "msgSoundRow", "darkModeRow"]) {
            const row = findChild(page(), name)
            if (!row)
                continue
            tryVerify(() => row.mReady, 10000, name)
            const slide = findChild(row, "slide")
            if (slide)
                tryVerify(() => !slide.running, 10000, name)
        }
    }
    function pinSessionTimes() {
        const rows = [findChild(page(), "personalSession")]
        const repeater = findChild(page(), "otherSessionsRepeater")
        for (let i = 0; i < repeater.count; ++i)
            rows.push(repeater.itemAt(i))
        for (const row of rows) {
            row.creation = "01 Jun 2026 09:30"
            row.lastLogin = "02 Jun 2026 18:05"
        }
    }
    function picture(aReference) {
        child("tabBar").forceActiveFocus()
        waitForRendering(win.contentItem, 5000)
        compare(viewBench.compareWithReference(win, aReference), "")
    }

    function initTestCase() {
        viewBench.watchWarnings()
        viewBench.setSetting("Preferences/stage", 2)
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 20000)
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        win.width = 960
        win.height = 640
        tryVerify(() => win.width === 960 && win.height === 640, 20000)
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
        mouseClick(child("settingsTabButton"))
        tryVerify(() => frame() !== null && frame().categorySelected !== undefined, 10000)
        verify(settingsBench.serverReportsDevices([
            { device: "device-a", os: "Windows 11", ip: "10.0.0.2" },
            { device: "device-b", os: "ANDROID 14", ip: "10.0.0.3" }]))
        tryVerify(() => SessionsManager.replicasCount === 2 && SessionsManager.personalReplica !== null, 20000)
    }

    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        SettingsManager.textSize = 14
        destroyWindow(win)
    }

    function test_pictures_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const shot of ["notifications", "appearance", "devices", "about"])
                rows.push({ tag: shot + " " + theme, theme: theme, shot: shot, size: 14,
                            reference: "settings_" + shot + "_" + theme })
        rows.push({ tag: "appearance largest text", theme: "dark", shot: "appearance", size: 18,
                    reference: "settings_appearance_large_dark" })
        return rows
    }
    function test_pictures(data) {
        SettingsManager.theme = data.theme
        SettingsManager.textSize = data.size
        showPage(data.shot)
        if (data.shot === "devices") {
            tryVerify(() => findChild(page(), "otherSessionsRepeater").count === 2, 10000)
            pinSessionTimes()
        } else if (data.shot === "about") {
            tryVerify(() => findChild(page(), "betaBox").visible, 10000)
            findChild(page(), "buildRow").mValue = "May 19 2026 18:26:03"
        }
        picture(data.reference)
    }
}
