import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.types 1.0
import "../delegates_media_server"

// Files through the storage peer: bob's file reaching alice, the download her client starts by
// itself and the next one from the tile failing at the peer (the down arrow back each time),
// then one the peer writes slowly, its percentage rising, and the file here, opened by a click;
// alice's file whose upload the peer refuses, the up arrow, the retry from the tile reaching the
// peer, and the date, no button and the announcement with the storage's identifier.
StorageCase {
    id: testCase
    name: "Files"

    function initTestCase() {
        signIn()
    }
    function cleanup() {
        storageBench.serveDownloadsAt(0)
        storageBench.serveDownloadsInSteps(0)
        storageBench.holdUploads(false)
        checkWarnings()
    }

    function test_a_receivedFileFailedThenDownloadedWithARisingPercentage() {
        const file = viewBench.makeFile("agenda.pdf", 48000)
        const tag = bobSends(26101, file, "")
        const item = tagRow(tag)
        compare(item.objectName, "ChatFileExternal")
        expectDownArrow(item)
        clickFailsTheDownload(tag, "fileView")
        const done = clickDownloadsWithARisingPercentage(tag, "fileView", 48000)
        verify(done.filePath.endsWith("/agenda.pdf"), done.filePath)
        // Here now: a click on the tile opens it with the desktop's handler.
        const opened = viewBench.openedUrls().length
        clickOn(done, part(done, "fileView"))
        tryVerify(() => viewBench.openedUrls().length === opened + 1, 10000)
        verify(viewBench.openedUrls()[opened].endsWith("agenda.pdf"), viewBench.openedUrls()[opened])
    }

    function test_b_sentFileRefusedThenRetriedFromTheTile() {
        const file = viewBench.makeFile("plan.txt", 3000)
        const item = sendRefused("ChatFilePersonal", "plan.txt", () => StateManagerKeld.uploadFile([file], bob))
        const tag = item.tag
        verify(part(item, "messageFlag").visible)
        verify(!announcedAs(tag))
        // A retry the peer refuses again: the up arrow again, nothing announced.
        const refused = storageBench.state().refused_uploads
        storageBench.refuseUploads(1, 503)
        clickOn(item, part(item, "fileView"))
        tryVerify(() => storageBench.state().refused_uploads === refused + 1, 30000, "the retry never came")
        const again = tagRowWhen(tag, (aItem) => aItem.fileState === Message.Available && aItem.fileDate === ""
                                 && buttonShown(aItem)
                                 && part(part(aItem, "transferButton"), "mouseArea").enabled, "not refused again")
        compare(part(again, "transferButton").iconSource, "qrc:/icons/arrow.up.svg")
        verify(!announcedAs(tag))
        const done = clickRetriesAtTheStoragePeer(again, "fileView")
        verify(!done.needsUpload)
        expectAnnounced(tag, "plan.txt")
    }

    // Bob's voice message: the down arrow after the failed first download, the percentage rising
    // as it comes, then the play button, the model's waveform and the player's length.
    function test_c_receivedVoiceMessageDownloadedThenPlayable() {
        const file = mediaBench.wav("Audio_2026_01_02-10_00_00_000.wav", 1500)
        verify(file !== "")
        const tag = bobSends(26102, file, "")
        const item = tagRow(tag)
        compare(item.objectName, "ChatAudioExternal")
        expectDownArrow(item)
        verify(!part(item, "playButton").visible)
        const done = clickDownloadsWithARisingPercentage(tag, "transferButton", mediaBench.sizeOf(file))
        verify(part(done, "playButton").visible)
        tryVerify(() => tagItem(tag) !== null && tagItem(tag).waveformValues.length === 40, 20000, "no waveform")
        const row = tagRow(tag)
        clickOn(row, part(row, "playButton"))
        tryVerify(() => tagItem(tag) !== null && tagItem(tag).isPlaying && tagItem(tag).duration > 0, 20000,
                  "not playing")
        const playing = tagRow(tag)
        verify(Math.abs(playing.duration - 1500) <= 100, playing.duration)
        tryVerify(() => tagItem(tag) !== null && !tagItem(tag).isPlaying, 20000, "the end did not come")
    }
}
