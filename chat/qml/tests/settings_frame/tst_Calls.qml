import QtQuick
import QtTest
import velkora.settingsManager 1.0

// The "Calls" page over the profile's real settings file: the defaults, the timeout written (a
// stored value outside the list shown as the first entry and kept until another entry is
// chosen), and automatic answering stored.
SettingsCase {
    id: testCase
    name: "Calls"

    // A stored value as the settings file holds it, as text.
    function stored(aKey) {
        return String(viewBench.setting(aKey))
    }
    function row(aName) {
        return findChild(page(), aName)
    }
    function combo() {
        return findChild(row("timeoutRow"), "comboBox")
    }

    function test_1_theDefaultsAndNothingWritten() {
        openSettings()
        verify(!viewBench.hasSetting("Calls/timeout"))
        verify(!viewBench.hasSetting("Calls/autoAnswer"))
        const settings = settingsBench.settingsFileBytes()
        openPage("calls")
        compare(findChild(page(), "title").text, "Calls")
        compare(findChild(row("autoAnswerRow"), "title").text, "Auto answer calls")
        compare(findChild(row("timeoutRow"), "title").text, "Incoming call timeout")
        compare(row("autoAnswerRow").mChecked, false)
        compare(row("autoAnswerRow").mTopRadius, 10)
        verify(findChild(row("autoAnswerRow"), "separator").visible)
        compare(row("timeoutRow").mBottomRadius, 10)
        compare(row("timeoutRow").mCurrentIndex, 3)
        compare(combo().displayText, "30 seconds")
        const texts = []
        for (let i = 0; i < combo().count; ++i)
            texts.push(combo().textAt(i))
        compare(texts, ["5 seconds", "10 seconds", "20 seconds", "30 seconds", "45 seconds", "60 seconds"])
        compare(settingsBench.settingsFileBytes(), settings)
        verify(!viewBench.hasSetting("Calls/timeout"))
    }

    function test_2_aTimeoutIsWritten() {
        openPage("calls")
        chooseEntry(row("timeoutRow"), 1)
        compare(SettingsManager.callsTimeout, 10)
        compare(stored("Calls/timeout"), "10")
        const settings = settingsBench.settingsFileBytes()
        chooseEntry(row("timeoutRow"), 1)
        compare(settingsBench.settingsFileBytes(), settings, "the current entry writes nothing")
        openPage("calls")
        compare(combo().displayText, "10 seconds")
    }

    function test_3_aStoredValueOutsideTheList() {
        SettingsManager.callsTimeout = 25
        compare(stored("Calls/timeout"), "25")
        openPage("calls")
        compare(row("timeoutRow").mCurrentIndex, 0)
        compare(combo().displayText, "5 seconds")
        const settings = settingsBench.settingsFileBytes()
        chooseEntry(row("timeoutRow"), 0)
        compare(settingsBench.settingsFileBytes(), settings)
        compare(SettingsManager.callsTimeout, 25)
        chooseEntry(row("timeoutRow"), 4)
        compare(SettingsManager.callsTimeout, 45)
        compare(stored("Calls/timeout"), "45")
    }

    function test_4_autoAnswerIsStored() {
        openPage("calls")
        const toggle = findChild(row("autoAnswerRow"), "switch")
        mouseClick(toggle)
        compare(SettingsManager.autoAnswerCalls, true)
        compare(stored("Calls/autoAnswer"), "true")
        openPage("calls")
        compare(row("autoAnswerRow").mChecked, true)
        mouseClick(findChild(row("autoAnswerRow"), "switch"))
        compare(SettingsManager.autoAnswerCalls, false)
        compare(stored("Calls/autoAnswer"), "false")
    }

    function test_5_theTabChain() {
        openPage("calls")
        activate()
        const toggle = findChild(row("autoAnswerRow"), "switch")
        toggle.forceActiveFocus()
        tryVerify(() => win.activeFocusItem === toggle, 10000)
        compare(viewBench.tabWalk(win, 1), ["comboBox"])
        // The combo row takes its standard keys: Down chooses the next entry.
        const before = SettingsManager.callsTimeout
        keyClick(Qt.Key_Down)
        verify(SettingsManager.callsTimeout !== before)
        compare(SettingsManager.callsTimeout, combo().model.get(combo().currentIndex).key)
    }
}
