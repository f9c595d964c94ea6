import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../conversation_tools"

// Voice messages from the composer with the real recorder on the run's sound server (a sine
// microphone): the recording mode and its time, the send as an answer (a WAV in the chat's media
// folder, uploaded in place, the parent at the test server), the discard keeping the reply, a
// second view refused while one records, and a chat switch or a closed window discarding.
ToolsCase {
    id: testCase
    name: "Voice"

    readonly property int chat: 104

    function initTestCase() {
        signIn()
        viewBench.storeMessages(chat, [{ sn: 9701, text: "the question" }])
        viewBench.storeMessages(103, [{ sn: 9711, text: "another chat" }])
    }
    function cleanupTestCase() {
        const window = viewBench.topLevelWindow("Carol Cooper")
        if (window)
            window.close()
        win.destroy()
    }

    function cleanup() {
        // A case that failed half-way leaves no recording for the next one.
        StateManagerKeld.deleteAudioRecordered()
        const window = viewBench.topLevelWindow("Carol Cooper")
        if (window) {
            window.close()
            tryVerify(() => viewBench.topLevelWindow("Carol Cooper") === null, 10000)
        }
        checkWarnings()
    }
    function openedWindow() {
        let window = null
        tryVerify(() => {
            window = viewBench.topLevelWindow("Carol Cooper")
            return window !== null
        }, 20000, "no window")
        return window
    }
    // The discarded recording's file goes. Not checked when the recorder replaced its capture
    // chain during the case (a loaded machine, no sound for seconds): a file discarded then is
    // written again by the finishing chain and stays (a fault of the recorder, reported).
    // A discarded recording's file goes, also when its capture chain was replaced meanwhile.
    function expectRemoved(aChat, aCount) {
        tryVerify(() => recordings(aChat).length === aCount, 30000, "the discarded file stays")
    }
    function in_(aView, aName) {
        const item = findChild(aView, aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function clickMic(aView) {
        const mic = in_(aView, "sendOrMicBtn")
        tryVerify(() => mic.enabled, 10000, "the button's lock stays")
        mouseClick(mic)
    }
    function recordings(aChat) {
        return mediaBench.recordings(StateManagerKeld.personalDBID, "alice", aChat)
    }
    function armReply(aView) {
        aView.replyTag = "tag-9701"
        aView.replySN = 9701
        aView.replyUsername = "Dave Dalton"
        aView.replyMsg = "the question"
        aView.visibleReplyMessage = true
    }
    function startRecording(aView) {
        clickMic(aView)
        tryVerify(() => aView.isRecording, 20000, "no recording")
    }
    function waitForTicks(aView, aText) {
        tryCompare(in_(aView, "audioTimer"), "text", aText, 30000)
    }

    function test_a_theTimeShownFormsMinutesAndSeconds_data() {
        return [
            { tag: "start", seconds: 0, text: "00:00" },
            { tag: "first report", seconds: 1, text: "00:01" },
            { tag: "a minute and five", seconds: 65, text: "01:05" },
            { tag: "seventy-five minutes", seconds: 4500, text: "75:00" },
            { tag: "an hour", seconds: 3600, text: "60:00" },
            { tag: "uncapped", seconds: 6000, text: "100:00" }
        ]
    }
    function test_a_theTimeShownFormsMinutesAndSeconds(data) {
        openInMain(chat)
        compare(view().getTime(data.seconds), data.text)
    }

    function test_b_recordAndSendAsAnAnswer() {
        openInMain(chat)
        const v = view()
        armReply(v)
        const shown = []
        const timer = in_(v, "audioTimer")
        const watch = () => shown.push(timer.text)
        timer.textChanged.connect(watch)
        verify(!in_(v, "recordingRectangle").visible)
        verify(!in_(v, "blinkAnimation").running)
        startRecording(v)
        verify(in_(v, "recordingRectangle").visible)
        verify(!in_(v, "attach").visible)
        verify(!in_(v, "emoji").visible)
        compare(String(in_(v, "sendOrMicBtn").iconSource), "qrc:/icons/paperplane.dark.svg")
        verify(in_(v, "blinkAnimation").running)
        waitForTicks(v, "00:02")
        timer.textChanged.disconnect(watch)
        compare(shown.slice(0, 2), ["00:01", "00:02"])
        const sentAt = 2
        const chatsBefore = serverChats().length
        clickMic(v)
        verify(!v.isRecording)
        verify(!in_(v, "recordingRectangle").visible)
        verify(!in_(v, "blinkAnimation").running)
        compare(String(in_(v, "dot").color), "#ff0000")
        compare(v.replySN, -1)
        compare(v.replyTag, "")
        verify(!v.visibleReplyMessage)
        // The file in the chat's media folder is the one sent: a WAV about as long as shown.
        tryVerify(() => recordings(chat).length === 1, 30000)
        const path = recordings(chat)[0]
        verify(/\/Audio_\d{4}_\d\d_\d\d-\d\d_\d\d_\d\d_\d{3}\.wav$/.test(path), path)
        tryVerify(() => serverChats().length > chatsBefore, 60000, "nothing reached the server")
        const sent = lastServerChat()
        compare(sent.to, chat)
        compare(sent.parentSN, 9701)
        const probed = mediaBench.probe(path)
        compare(probed.format, "wav")
        // Sound, not a bare header; the length is not compared: the sound server's sine source
        // hands out blocks larger than the capture buffer, which loses part of them.
        verify(probed.duration > 0 && probed.duration <= sentAt + 2.5, "duration " + probed.duration)
        compare(recordings(chat).length, 1, "sent in place, not copied")
    }

    function test_c_discardKeepsTheReplyAndRemovesTheFile() {
        openInMain(chat)
        const v = view()
        const before = recordings(chat)
        armReply(v)
        startRecording(v)
        waitForTicks(v, "00:01")
        tryVerify(() => recordings(chat).length === before.length + 1, 20000)
        const chatsBefore = serverChats().length
        mouseClick(in_(v, "deleteAudio"))
        verify(!v.isRecording)
        compare(v.replySN, 9701)
        verify(v.visibleReplyMessage)
        expectRemoved(chat, before.length)
        compare(serverChats().length, chatsBefore)
        v.clearReply()
    }

    function test_d_aSecondViewIsRefusedWhileOneRecords() {
        // The window first: a chat opened in a window of its own closes the main window's.
        StateManagerKeld.openChat(103, true)
        const window = openedWindow()
        const recording = findChild(window.contentItem, "contentLoader").item
        startRecording(recording)
        openInMain(chat)
        const v = view()
        const ownBefore = recordings(chat).length
        const refused = viewBench.logCount("A recording is running, chat " + chat + " cannot start one")
        clickMic(v)
        tryVerify(() => viewBench.logCount("A recording is running, chat " + chat + " cannot start one") === refused + 1,
                  10000)
        verify(!v.isRecording)
        verify(!in_(v, "recordingRectangle").visible)
        verify(in_(v, "attach").visible)
        verify(recording.isRecording)
        // The running one counts on in its own view and is sent from there.
        waitForTicks(recording, "00:02")
        const before = recordings(103).length
        const chatsBefore = serverChats().length
        clickMic(recording)
        verify(!recording.isRecording)
        tryVerify(() => serverChats().length > chatsBefore, 60000, "nothing reached the server")
        compare(lastServerChat().to, 103)
        compare(recordings(103).length, before)
        compare(recordings(chat).length, ownBefore, "nothing recorded for the refused chat")
        window.close()
        tryVerify(() => viewBench.topLevelWindow("Carol Cooper") === null, 10000)
    }

    function test_e_aChatSwitchDiscardsTheRecording() {
        openInMain(chat)
        const before = recordings(chat).length
        startRecording(view())
        waitForTicks(view(), "00:01")
        tryVerify(() => recordings(chat).length === before + 1, 20000)
        openInMain(103)
        verify(!view().isRecording)
        verify(!in_(view(), "recordingRectangle").visible)
        expectRemoved(chat, before)
    }

    function test_f_aClosedWindowDiscardsItsRecording() {
        StateManagerKeld.openChat(103, true)
        const window = openedWindow()
        const other = findChild(window.contentItem, "contentLoader").item
        const before = recordings(103).length
        startRecording(other)
        waitForTicks(other, "00:01")
        tryVerify(() => recordings(103).length === before + 1, 20000)
        window.close()
        tryVerify(() => viewBench.topLevelWindow("Carol Cooper") === null, 10000)
        expectRemoved(103, before)
    }
}
