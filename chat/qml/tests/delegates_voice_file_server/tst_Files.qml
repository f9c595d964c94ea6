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
        const done = clickRetriesAtTheStoragePeer(item, "fileView")
        verify(!done.needsUpload)
        expectAnnounced(tag, "plan.txt")
    }
}
