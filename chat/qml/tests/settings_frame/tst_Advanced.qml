import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0

// The "Advanced" page over the profile's real settings file and autostart entry: opening writes
// nothing, the switch writes and removes the entry at once, the connection method is stored (an
// unknown stored one selects nothing and stays until another entry is chosen), and the reset asks
// first, then clears the settings and asks the host for a restart.
SettingsCase {
    id: testCase
    name: "Advanced"

    readonly property int restartEvent: 1004

    // A stored value as the settings file holds it, as text.
    function stored(aKey) {
        return String(viewBench.setting(aKey))
    }
    function row(aName) {
        return findChild(page(), aName)
    }

    function test_1_openingWritesNothing() {
        openSettings()
        const settings = settingsBench.settingsFileBytes()
        const entry = settingsBench.autostartEntryBytes()
        verify(settings !== "missing")
        openPage("advanced")
        compare(findChild(page(), "title").text, "Advanced")
        compare(findChild(row("autoStartRow"), "title").text, "Auto start at boot")
        compare(row("autoStartRow").mChecked, SettingsManager.autoStartup)
        compare(row("autoStartRow").mTopRadius, 10)
        compare(row("autoStartRow").mBottomRadius, 10)
        compare(findChild(page(), "communicationTitle").font.capitalization, Font.AllUppercase)
        compare(findChild(row("connectionMethodRow"), "title").text, "Connection method")
        compare(findChild(row("connectionMethodRow"), "comboBox").displayText, "Native")
        compare(row("connectionMethodRow").mCurrentIndex, 0)
        compare(findChild(page(), "resetButton").mText, "Reset Settings")
        compare(settingsBench.settingsFileBytes(), settings)
        compare(settingsBench.autostartEntryBytes(), entry)
        // Leaving it writes nothing either.
        openPage("calls")
        compare(settingsBench.settingsFileBytes(), settings)
        compare(settingsBench.autostartEntryBytes(), entry)
    }

    function test_2_theSwitchWritesAndRemovesTheEntry() {
        openPage("advanced")
        const startsOn = SettingsManager.autoStartup
        const toggle = findChild(row("autoStartRow"), "switch")
        if (!startsOn) {
            mouseClick(toggle)
            tryVerify(() => SettingsManager.autoStartup, 10000)
        }
        verify(settingsBench.autostartEntryBytes() !== "missing", settingsBench.autostartEntryFile())
        mouseClick(toggle)
        compare(SettingsManager.autoStartup, false)
        compare(stored("Advanced/autoStartup"), "false")
        compare(settingsBench.autostartEntryBytes(), "missing")
        // The switch takes its standard key.
        activate()
        toggle.forceActiveFocus()
        tryVerify(() => toggle.activeFocus, 10000)
        keyClick(Qt.Key_Space)
        tryVerify(() => SettingsManager.autoStartup, 10000)
        compare(stored("Advanced/autoStartup"), "true")
        verify(settingsBench.autostartEntryBytes() !== "missing")
        // A new page shows what is stored.
        openPage("advanced")
        compare(row("autoStartRow").mChecked, true)
    }

    function test_3_theMethodIsStored() {
        openPage("advanced")
        chooseEntry(row("connectionMethodRow"), 1)
        compare(SettingsManager.commMode, "Web")
        compare(stored("Advanced/commMode"), "Web")
        openPage("advanced")
        compare(row("connectionMethodRow").mCurrentIndex, 1)
        compare(findChild(row("connectionMethodRow"), "comboBox").displayText, "Web")
        // The current entry again writes nothing.
        const settings = settingsBench.settingsFileBytes()
        chooseEntry(row("connectionMethodRow"), 1)
        compare(settingsBench.settingsFileBytes(), settings)
        chooseEntry(row("connectionMethodRow"), 0)
        compare(SettingsManager.commMode, "Native")
        compare(stored("Advanced/commMode"), "Native")
    }

    function test_4_anUnknownStoredMethodSelectsNothing() {
        SettingsManager.commMode = "Carrier"
        compare(stored("Advanced/commMode"), "Carrier")
        openPage("advanced")
        compare(row("connectionMethodRow").mCurrentIndex, 0)
        compare(findChild(row("connectionMethodRow"), "comboBox").displayText, "Native")
        const settings = settingsBench.settingsFileBytes()
        chooseEntry(row("connectionMethodRow"), 0)
        compare(settingsBench.settingsFileBytes(), settings, "Native was already the current entry")
        compare(SettingsManager.commMode, "Carrier")
        chooseEntry(row("connectionMethodRow"), 1)
        compare(stored("Advanced/commMode"), "Web")
        chooseEntry(row("connectionMethodRow"), 0)
        compare(stored("Advanced/commMode"), "Native")
    }

    function test_5_theTabChain() {
        openPage("advanced")
        activate()
        const toggle = findChild(row("autoStartRow"), "switch")
        toggle.forceActiveFocus()
        tryVerify(() => win.activeFocusItem === toggle, 10000)
        compare(viewBench.tabWalk(win, 2), ["comboBox", "resetButton"])
    }

    function test_6_theResetAsksFirst_data() {
        return [
            { tag: "cancel", way: "cancel" },
            { tag: "escape", way: "escape" }
        ]
    }
    function test_6_theResetAsksFirst(data) {
        openPage("advanced")
        viewBench.clearHostEvents()
        const settings = settingsBench.settingsFileBytes()
        const dialog = findChild(page(), "resetDialog")
        mouseClick(findChild(page(), "resetButton"))
        tryVerify(() => dialog.opened, 10000)
        compare(dialog.width, 320)
        compare(dialog.height, 150)
        compare(findChild(dialog.contentItem, "message").text,
                "Are you sure you want to reset all application settings?\n\n"
                + "This action cannot be undone. App will restart and you will need to login again.")
        // Centred over the whole window.
        const middle = dialog.contentItem.mapToItem(win.contentItem, 0, 0)
        compare(Math.round(dialog.x + dialog.width / 2), Math.round(win.contentItem.width / 2))
        verify(middle.y > 0)
        if (data.way === "cancel")
            mouseClick(findChild(dialog.contentItem, "cancel"))
        else {
            activate()
            keyClick(Qt.Key_Escape)
        }
        tryVerify(() => !dialog.visible, 10000)
        compare(settingsBench.settingsFileBytes(), settings)
        compare(viewBench.hostEventCount(restartEvent), 0)
    }

    function test_7_confirmClearsTheSettingsAndAsksForARestart() {
        openPage("advanced")
        SettingsManager.callsTimeout = 45
        SettingsManager.commMode = "Web"
        verify(viewBench.hasSetting("Calls/timeout"))
        const deviceId = stored("LoginData/device_id")
        const cipherToken = stored("LoginData/cipher_token")
        verify(viewBench.hasSetting("LoginData/device_id"))
        verify(viewBench.hasSetting("LoginData/cipher_token"))
        viewBench.clearHostEvents()
        const dialog = findChild(page(), "resetDialog")
        mouseClick(findChild(page(), "resetButton"))
        tryVerify(() => dialog.opened, 10000)
        mouseClick(findChild(dialog.contentItem, "confirm"))
        tryVerify(() => !dialog.visible, 10000)
        tryVerify(() => viewBench.hostEventCount(restartEvent) === 1, 10000)
        verify(!viewBench.hasSetting("Calls/timeout"))
        verify(!viewBench.hasSetting("Advanced/commMode"))
        verify(!viewBench.hasSetting("LoginData/authenticated"))
        compare(stored("LoginData/device_id"), deviceId)
        compare(stored("LoginData/cipher_token"), cipherToken)
    }
}
