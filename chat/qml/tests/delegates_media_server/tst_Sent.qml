import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.types 1.0

// Alice's picture and video to bob through the storage peer: the upload the peer refuses comes
// back with the up arrow on a row that still shows the file; the retry from the arrow reaches
// the storage peer, the row showing Uploading with its percentage while the peer holds it; then
// the file's date and no button, and the announcement with the storage's identifier at the
// server.
StorageCase {
    id: testCase
    name: "Sent"

    function initTestCase() {
        signIn()
    }
    function cleanup() {
        storageBench.holdUploads(false)
        checkWarnings()
    }

    function test_refusedUploadRetriedFromTheArrow_data() {
        return [
            { tag: "picture", kind: "ChatImagePersonal", name: "lighthouse.png" },
            { tag: "video", kind: "ChatVideoPersonal", name: "waves.mp4" },
        ]
    }
    function test_refusedUploadRetriedFromTheArrow(data) {
        const file = data.kind === "ChatImagePersonal" ? mediaBench.picture(data.name, 1000, 500)
                                                       : mediaBench.video(data.name, 320, 240, 2)
        verify(file !== "")
        const item = sendRefused(data.kind, data.name, () => StateManagerKeld.uploadFile([file], bob))
        const tag = item.tag
        if (data.kind === "ChatImagePersonal")
            tagRowWhen(tag, (aItem) => aItem.pictureShown, "the refused picture is not drawn")
        else
            // The thumbnail generator's picture of the local file, before any upload.
            tagRowWhen(tag, (aItem) => aItem.thumbExists && part(aItem, "image").status === Image.Ready
                                       && part(aItem, "playButton").visible, "no thumbnail or play button")
        // Nothing announced for the refused upload.
        verify(!announcedAs(tag))
        const done = clickRetriesAtTheStoragePeer(item, "transferButton")
        if (data.kind === "ChatImagePersonal") {
            verify(done.pictureShown)
            compare(part(done, "image").width, 270)
        } else {
            verify(part(done, "playButton").visible)
        }
        verify(!done.needsUpload)
        verify(!done.fileTransferInProgress)
        // The announcement names the identifier the storage peer gave the retried upload.
        expectAnnounced(tag, data.name)
    }
}
