import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The voice-message rows over the real rows of the signed-in profile's chat and the plug-in's one
// audio player, playing into the run's own sound server: WAV recordings of known length kept in
// the chat's folder; play, pause, a seek by a press and along a drag, the position and duration
// coming back into the rows and their texts, a second message pausing the first, the end bringing
// the play icon back, the pause icon following a theme switch, and the model's waveform as bars.
ViewTestCase {
    id: testCase
    name: "VoicePlayback"

    property var win: null
    readonly property int chat: 104
    readonly property int longMs: 5500
    readonly property int shortMs: 1500

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 700
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        keep("long.wav", longMs)
        keep("short.wav", shortMs)
        keep("mine.wav", shortMs)
        viewBench.storeMessages(chat, [
            { sn: 8201, kind: 3, outgoing: false, fileName: "long.wav", fileSize: 176044 },
            { sn: 8202, kind: 3, outgoing: false, fileName: "short.wav", fileSize: 48044 },
            { sn: 8203, kind: 3, outgoing: true, fileName: "mine.wav", fileSize: 48044 },
        ])
        StateManagerKeld.openChat(chat)
        tryVerify(() => mainChat() === chat && view() && view().chatDBID === chat && listView().count > 0, 20000)
        tryVerify(() => rowOf(8201) >= 0 && rowOf(8202) >= 0 && rowOf(8203) >= 0, 20000)
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        destroyWindow(win)
    }
    // A recording kept where the model manager looks for the chat's files.
    function keep(aName, aMs) {
        const kept = viewBench.writeChatFile(chat, aName, "")
        verify(kept !== "")
        verify(mediaBench.copyOver(mediaBench.wav("source-" + aName, aMs), kept))
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function chatList() {
        return findChild(view(), "chatList")
    }
    function listView() {
        return findChild(chatList(), "list")
    }
    function model() {
        return chatList().messageList
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function rowOf(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn)
                return row
        }
        return -1
    }
    function part(aItem, aName) {
        const found = findChild(aItem, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    // The row's delegate, wholly inside the list.
    function snRow(aSn) {
        const list = listView()
        let item = null
        tryVerify(() => {
            const row = rowOf(aSn)
            if (row < 0)
                return false
            list.positionViewAtIndex(row, ListView.Contain)
            list.forceLayout()
            item = list.itemAtIndex(row)
            if (!item || isPolishScheduled(part(item, "row")))
                return false
            const at = item.mapToItem(list, 0, 0)
            return at.y >= 0 && at.y + item.height <= list.height
        }, 20000, "row " + aSn + " in view")
        return item
    }
    function clickOn(aItem, aPart) {
        const centre = aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        mouseClick(aItem, centre.x, centre.y)
    }
    function getTime(aMs) {
        const seconds = Math.floor(aMs / 1000)
        const minutes = Math.floor(seconds / 60)
        return (minutes < 10 ? "0" : "") + minutes + ":" + (seconds % 60 < 10 ? "0" : "") + (seconds % 60)
    }

    function test_a_waveformFromTheModel() {
        const item = snRow(8201)
        compare(item.objectName, "ChatAudioExternal")
        tryVerify(() => item.fileState === Message.Available && !item.contentLoading, 20000)
        tryVerify(() => item.waveformValues.length === 40, 20000)
        const bars = []
        const children = part(part(item, "seekbar"), "greyBars").children
        for (let i = 0; i < children.length; ++i) {
            if (children[i].radius === 2)
                bars.push(children[i])
        }
        compare(bars.length, 40)
        for (let i = 0; i < 40; ++i) {
            const v = Math.min(1, Math.max(0, Number(item.waveformValues[i])))
            compare(bars[i].height, Math.max(1, v * 30), "bar " + i)
        }
    }

    function test_b_playPauseSeekAndResume() {
        SettingsManager.theme = "light"
        tryCompare(ThemeManager, "isDarkTheme", false)
        let item = snRow(8201)
        tryVerify(() => item.fileState === Message.Available, 20000)
        const image = part(part(item, "playButton"), "image")
        compare(image.source, Qt.url(TLStyle.TLIcons.play))
        clickOn(item, part(item, "playButton"))
        tryVerify(() => item.isPlaying, 20000)
        compare(image.source, Qt.url("qrc:/icons/pause.light.svg"))
        // The player's duration and position come back into the row and its texts.
        tryVerify(() => Math.abs(item.duration - longMs) < 100, 20000, "duration " + item.duration)
        compare(part(item, "audioSize").text, "00:05")
        tryVerify(() => item.position > 300, 20000)
        compare(part(item, "audioPosition").text, getTime(item.position))
        compare(part(item, "seekbar").value, item.position)
        // The theme switched while it plays: the new theme's pause icon.
        SettingsManager.theme = "dark"
        tryCompare(ThemeManager, "isDarkTheme", true)
        compare(image.source, Qt.url("qrc:/icons/pause.dark.svg"))
        // Paused: the position stays.
        clickOn(item, part(item, "playButton"))
        tryVerify(() => !item.isPlaying, 20000)
        compare(image.source, Qt.url("qrc:/icons/play.dark.svg"))
        const pausedAt = item.position
        verify(pausedAt > 0 && pausedAt < longMs)
        // A press on the bar moves the stored position at once.
        const bar = part(item, "seekbar")
        mousePress(bar, bar.width * 0.7, bar.height / 2)
        mouseRelease(bar, bar.width * 0.7, bar.height / 2)
        tryVerify(() => item.position > longMs * 0.55 && item.position < longMs * 0.85, 10000, "position " + item.position)
        const soughtTo = item.position
        // Played again: from the stored position, not from the start.
        clickOn(item, part(item, "playButton"))
        tryVerify(() => item.isPlaying, 20000)
        tryVerify(() => item.position > soughtTo + 100, 20000)
        verify(item.position >= soughtTo)
        // Along a drag of the handle, back towards the start: the position follows every move.
        clickOn(item, part(item, "playButton"))
        tryVerify(() => !item.isPlaying, 20000)
        const handle = bar.handle
        const start = handle.mapToItem(bar, handle.width / 2, handle.height / 2)
        mousePress(bar, start.x, bar.height / 2)
        let last = item.position
        for (let step = 1; step <= 4; ++step) {
            mouseMove(bar, start.x - step * 20, bar.height / 2)
            tryVerify(() => item.position < last, 5000, "step " + step)
            last = item.position
        }
        mouseRelease(bar, start.x - 80, bar.height / 2)
        verify(item.position < soughtTo)
    }

    function test_c_secondMessagePausesTheFirstAndPlaysToItsEnd() {
        const first = snRow(8201)
        clickOn(first, part(first, "playButton"))
        tryVerify(() => first.isPlaying, 20000)
        tryVerify(() => first.position > 200, 20000)
        const second = snRow(8202)
        tryVerify(() => second.fileState === Message.Available, 20000)
        clickOn(second, part(second, "playButton"))
        tryVerify(() => second.isPlaying, 20000)
        const firstRow = snRow(8201)
        tryVerify(() => !firstRow.isPlaying, 20000)
        const kept = firstRow.position
        verify(kept > 0, "the first keeps its position")
        // The end: the play icon again, the first still where it was left.
        const secondRow = snRow(8202)
        tryVerify(() => !secondRow.isPlaying, 20000)
        compare(part(part(secondRow, "playButton"), "image").source, Qt.url(TLStyle.TLIcons.play))
        tryVerify(() => Math.abs(secondRow.duration - shortMs) < 100, 20000)
        verify(Math.abs(snRow(8201).position - kept) < 300, "kept " + kept + ", now " + snRow(8201).position)
        verify(!snRow(8201).isPlaying)
    }

    // A sent recording without an upload date: the bar but no play button, the up arrow.
    function test_d_sentWithoutUploadDate() {
        const item = snRow(8203)
        compare(item.objectName, "ChatAudioPersonal")
        tryVerify(() => item.fileState === Message.Available, 20000)
        compare(item.fileDate, "")
        verify(!part(item, "playButton").visible)
        verify(part(item, "seekbar").visible)
        const button = part(item, "transferButton")
        verify(button.visible)
        compare(button.iconSource, "qrc:/icons/arrow.up.svg")
    }
}
