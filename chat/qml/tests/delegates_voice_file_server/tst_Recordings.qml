import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.types 1.0
import "../delegates_media_server"

// A voice message recorded by the real recorder from the run's sound server (a tone through the
// speaker's monitor as the only microphone, as the media tests' sound server offers it) and sent
// from the composer, its upload refused by the storage peer: the sent row
// shows the seek bar and the up arrow but no play button; the retry from the arrow reaches the
// peer; once the row has its date it shows the play button and the model's waveform, and plays
// with the plug-in's player, whose length of the file the row shows.
StorageCase {
    id: testCase
    name: "Recordings"

    function initTestCase() {
        signIn()
    }
    function cleanup() {
        StateManagerKeld.deleteAudioRecordered()
        storageBench.holdUploads(false)
        checkWarnings()
    }

    function in_(aName) {
        const item = findChild(view(), aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function clickMic() {
        const mic = in_("sendOrMicBtn")
        tryVerify(() => mic.enabled, 10000, "the button's lock stays")
        mouseClick(mic)
    }
    function recordings() {
        return mediaBench.recordings(StateManagerKeld.personalDBID, "alice", bob)
    }
    function newestName(aBefore) {
        let name = ""
        tryVerify(() => {
            const now = recordings().filter((aPath) => aBefore.indexOf(aPath) < 0)
            if (now.length !== 1)
                return false
            name = now[0].substring(now[0].lastIndexOf("/") + 1)
            return true
        }, 30000, "no new recording")
        return name
    }

    function test_recordedVoiceMessageRefusedRetriedThenPlayable() {
        const before = recordings()
        clickMic()
        tryVerify(() => view().isRecording, 20000, "no recording")
        // A capture chain that delivers nothing is replaced after 4, 8 and 12 s.
        tryCompare(in_("audioTimer"), "text", "00:02", 60000)
        let name = ""
        const item = sendRefused("ChatAudioPersonal", () => (name = newestName(before)), () => clickMic())
        verify(!view().isRecording)
        const tag = item.tag
        // The recorder's file: sound, not a bare header, at most as long as the recording ran
        // (sent just after its second tick). Its length is not compared with the ticks: on a busy
        // machine the sound server drops blocks the capture did not take in time.
        const probed = mediaBench.probe(recordings().filter((aPath) => aPath.endsWith("/" + name))[0])
        compare(probed.format, "wav")
        verify(probed.duration > 0 && probed.duration <= 2.0 + 1.5, "duration " + probed.duration)
        // Not uploaded: the bar and the up arrow, no play button.
        verify(part(item, "seekbar").visible)
        verify(!part(item, "playButton").visible)
        verify(!announcedAs(tag))
        const done = clickRetriesAtTheStoragePeer(item, "transferButton")
        verify(part(done, "playButton").visible)
        verify(part(done, "seekbar").visible)
        tryVerify(() => tagItem(tag) !== null && tagItem(tag).waveformValues.length === 40, 20000, "no waveform")
        expectAnnounced(tag, name)
        // It plays from the start with the plug-in's player, and its length comes into the row.
        const playing = tagRow(tag)
        clickOn(playing, part(playing, "playButton"))
        tryVerify(() => tagItem(tag) !== null && tagItem(tag).isPlaying, 20000, "not playing")
        tryVerify(() => tagItem(tag) !== null && tagItem(tag).duration > 0, 20000, "no duration")
        tryVerify(() => tagItem(tag) !== null && tagItem(tag).position > 0, 20000, "the position stays")
        const row = tagRow(tag)
        // The player's length is the file's, and the row shows it.
        verify(Math.abs(row.duration / 1000 - probed.duration) <= 0.3, row.duration + " ms, the file " + probed.duration)
        compare(part(row, "audioSize").text, row.getTime(row.duration))
        clickOn(row, part(row, "playButton"))
        tryVerify(() => tagItem(tag) !== null && !tagItem(tag).isPlaying, 20000, "not paused")
    }
}
