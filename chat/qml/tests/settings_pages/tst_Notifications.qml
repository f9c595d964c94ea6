import QtQuick
import QtTest
import QtMultimedia
import velkora.settingsManager 1.0

// The "Notifications" page over the profile's real settings file and real players on the run's
// own sound server: the defaults and nothing written on opening, the preview of the highlighted
// entry after its delay (the call sound repeating, the message sound once, "None" silent, closing
// silent), a choice stored under the settings' group, and a stored sound outside the list.
PagesCase {
    id: testCase
    name: "Notifications"

    function row(aName) {
        return findChild(page(), aName)
    }
    function combo(aRow) {
        return findChild(row(aRow), "comboBox")
    }
    // Opens a row's list by the keyboard, the pointer kept away from the list.
    function openList(aRow) {
        mouseMove(win.contentItem, win.width - 5, win.height - 5)
        activate()
        const box = combo(aRow)
        box.forceActiveFocus()
        tryVerify(() => box.activeFocus, 10000)
        keyClick(Qt.Key_Space)
        tryVerify(() => box.popup.opened, 10000)
        return box
    }
    function closeList(aRow) {
        keyClick(Qt.Key_Escape)
        tryVerify(() => !combo(aRow).popup.visible, 10000)
    }
    function playing(aPlayer) {
        return aPlayer.playbackState === MediaPlayer.PlayingState
    }

    // The playing starts of the call player, counted while a case runs.
    property int callStarts: 0

    function test_1_theDefaultsAndNothingWritten() {
        openSettings()
        verify(!viewBench.hasSetting("Notfications/callSound"))
        verify(!viewBench.hasSetting("Notfications/msgSound"))
        const settings = settingsBench.settingsFileBytes()
        openPage("notifications")
        compare(findChild(page(), "title").text, "Notifications")
        compare(findChild(row("callSoundRow"), "title").text, "Call sound")
        compare(findChild(row("msgSoundRow"), "title").text, "Message sound")
        compare(row("callSoundRow").mTopRadius, 10)
        verify(findChild(row("callSoundRow"), "separator").visible)
        compare(row("msgSoundRow").mBottomRadius, 10)
        compare(combo("callSoundRow").displayText, "Glass")
        compare(combo("msgSoundRow").displayText, "Frog")
        const texts = aCombo => {
            const all = []
            for (let i = 0; i < aCombo.count; ++i)
                all.push(aCombo.textAt(i))
            return all
        }
        compare(texts(combo("callSoundRow")), ["None", "Blow", "Call", "Glass", "Ping", "Pop", "Purr", "Submarine"])
        compare(texts(combo("msgSoundRow")), ["None", "Basso", "Bottle", "Frog", "Funk", "Hero", "Morse", "Sosumi", "Tink"])
        compare(page().callPlayer.source.toString(), "")
        compare(page().msgPlayer.source.toString(), "")
        compare(settingsBench.settingsFileBytes(), settings)
    }

    function test_2_theCallSoundRepeatsWhileHighlighted() {
        openPage("notifications")
        const player = page().callPlayer
        const timer = page().callTimer
        const countStart = () => {
            if (player.playbackState === MediaPlayer.PlayingState)
                callStarts += 1
        }
        player.playbackStateChanged.connect(countStart)
        // Opening previews the current entry after the delay.
        openList("callSoundRow")
        compare(row("callSoundRow").soundPath, "qrc:/sounds/Glass.wav")
        tryVerify(() => playing(player), 10000)
        compare(player.source.toString(), "qrc:/sounds/Glass.wav")
        // Another entry: a new source, played after the delay, and again after each end.
        callStarts = 0
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(row("callSoundRow").soundPath, "qrc:/sounds/Pop.wav")
        verify(!playing(player))
        tryVerify(() => callStarts >= 2, 20000, "the call sound comes back after its end")
        compare(player.source.toString(), "qrc:/sounds/Pop.wav")
        // "None" stops the sound and plays nothing.
        for (let i = 0; i < 5; ++i)
            keyClick(Qt.Key_Up)
        compare(combo("callSoundRow").highlightedIndex, 0)
        compare(row("callSoundRow").soundPath, "")
        verify(!playing(player))
        tryVerify(() => !timer.running, 10000)
        verify(!playing(player))
        // Back on an entry, then the list closes: everything stops.
        keyClick(Qt.Key_Down)
        tryVerify(() => playing(player), 10000)
        closeList("callSoundRow")
        verify(!playing(player))
        verify(!timer.running)
        // The last previewed sound is kept: reopening on the current entry ("Glass") previews it,
        // as it differs from "Blow".
        openList("callSoundRow")
        compare(row("callSoundRow").soundPath, "qrc:/sounds/Glass.wav")
        closeList("callSoundRow")
        // Reopened with the entry previewed last: nothing new is previewed.
        openList("callSoundRow")
        verify(!timer.running)
        verify(!playing(player))
        closeList("callSoundRow")
        compare(SettingsManager.callNotifSound, "qrc:/sounds/Glass.wav", "previews write nothing")
        player.playbackStateChanged.disconnect(countStart)
    }

    function test_3_theMessageSoundPlaysOnce() {
        openPage("notifications")
        const player = page().msgPlayer
        const timer = page().msgTimer
        openList("msgSoundRow")
        for (let i = 0; i < 5; ++i)
            keyClick(Qt.Key_Down)
        compare(row("msgSoundRow").soundPath, "qrc:/sounds/Tink.wav")
        tryVerify(() => playing(player), 10000)
        compare(player.source.toString(), "qrc:/sounds/Tink.wav")
        tryCompare(player, "mediaStatus", MediaPlayer.EndOfMedia, 10000)
        verify(!timer.running, "the message sound does not come back")
        verify(!playing(player))
        closeList("msgSoundRow")
    }

    function test_4_aChoiceIsStored() {
        openPage("notifications")
        const box = openList("callSoundRow")
        const list = box.popup.contentItem
        tryVerify(() => list.itemAtIndex(4) !== null, 10000)
        mouseClick(list.itemAtIndex(4))
        tryVerify(() => !box.popup.visible, 10000)
        compare(SettingsManager.callNotifSound, "qrc:/sounds/Ping.wav")
        compare(String(viewBench.setting("Notfications/callSound")), "qrc:/sounds/Ping.wav")
        verify(!playing(page().callPlayer), "choosing closes the list and stops the preview")
        verify(!page().callTimer.running)
        // "None" is stored as the empty sound.
        const messages = openList("msgSoundRow")
        for (let i = 0; i < 3; ++i)
            keyClick(Qt.Key_Up)
        compare(messages.highlightedIndex, 0)
        keyClick(Qt.Key_Return)
        tryVerify(() => !messages.popup.visible, 10000)
        compare(SettingsManager.msgNotifSound, "")
        compare(String(viewBench.setting("Notfications/msgSound")), "")
        openPage("notifications")
        compare(combo("callSoundRow").displayText, "Ping")
        compare(combo("msgSoundRow").displayText, "None")
    }

    function test_5_anUnknownStoredSound() {
        // A message sound stored as the call sound: no entry of the call list.
        SettingsManager.callNotifSound = "qrc:/sounds/Frog.wav"
        openPage("notifications")
        compare(row("callSoundRow").mCurrentIndex, 0)
        compare(combo("callSoundRow").displayText, "None")
        const settings = settingsBench.settingsFileBytes()
        const box = openList("callSoundRow")
        keyClick(Qt.Key_Return)
        tryVerify(() => !box.popup.visible, 10000)
        compare(settingsBench.settingsFileBytes(), settings, "the current entry writes nothing")
        compare(SettingsManager.callNotifSound, "qrc:/sounds/Frog.wav")
    }

    function test_6_theTabChain() {
        openPage("notifications")
        activate()
        const first = combo("callSoundRow")
        first.forceActiveFocus()
        tryVerify(() => win.activeFocusItem === first, 10000)
        const walk = viewBench.tabWalk(win, 1)
        compare(walk, ["comboBox"])
        verify(win.activeFocusItem === combo("msgSoundRow"))
    }
}
