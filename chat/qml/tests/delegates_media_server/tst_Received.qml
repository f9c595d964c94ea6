import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.types 1.0

// Bob's picture and video reaching alice through the storage peer: uploaded by bob's own
// transfer service and announced by the server; the download alice's client starts by itself
// failing at the storage peer, so the row stays Missing with the down arrow; a click whose
// download fails again bringing the arrow back; a click whose download the peer writes slowly
// showing the percentage rising; then the picture drawn by the sizing rule, the video with the
// thumbnail the thumbnail generator made and its play button.
StorageCase {
    id: testCase
    name: "Received"

    function initTestCase() {
        signIn()
    }
    function cleanup() {
        storageBench.serveDownloadsAt(0)
        storageBench.serveDownloadsInSteps(0)
        checkWarnings()
    }

    function test_a_pictureDownloadedThenShown() {
        const file = mediaBench.picture("harbour.png", 1000, 500)
        verify(file !== "")
        const tag = bobSends(26001, file, "the harbour")
        const item = tagRow(tag)
        compare(item.objectName, "ChatImageExternal")
        expectDownArrow(item)
        verify(!item.pictureShown)
        tryCompare(part(item, "imageContainer"), "height", 280, 5000)
        const done = clickDownloadsWithARisingPercentage(tag, "transferButton", mediaBench.sizeOf(file))
        tryVerify(() => done.pictureShown, 10000, "the picture is not drawn")
        compare(done.imageSourceUrl, mediaBench.urlOf(done.imagePath))
        compare(part(done, "image").width, 270)
        compare(part(done, "image").height, 135)
        tryCompare(part(done, "imageContainer"), "height", 140, 5000)
        // Here now: a double click opens the downloaded file.
        const opened = viewBench.openedUrls().length
        const corner = part(done, "imageContainer").mapToItem(done, 20, 20)
        tagRow(tag)
        mouseDoubleClickSequence(done, corner.x, corner.y)
        compare(viewBench.openedUrls().length, opened + 1)
        compare(viewBench.openedUrls()[opened], mediaBench.urlOf(done.imagePath))
    }

    // The download alice's client starts by itself, written slowly by the peer: the row shows
    // the percentage rising from its first report, then the picture.
    function test_c_pictureDownloadedAsItArrives() {
        const file = mediaBench.picture("jetty.png", 1000, 250)
        const size = mediaBench.sizeOf(file)
        const uid = bobUploads(file)
        storageBench.serveDownloadsAt(Math.max(1000, Math.floor(size / 4)))
        const tag = bobAnnounces(26003, file, uid, "")
        const item = tagRowWhen(tag, (aItem) => !aItem.contentLoading, "no row")
        compare(item.objectName, "ChatImageExternal")
        const seen = [item.transferProgress]
        const watch = () => seen.push(item.transferProgress)
        item.transferProgressChanged.connect(watch)
        // Downloading, or already further, once its row is made.
        verify(item.fileState === Message.Downloading || item.fileState === Message.Available, item.fileState)
        tryCompare(item, "fileState", Message.Available, 60000)
        item.transferProgressChanged.disconnect(watch)
        expectRising(seen)
        const done = tagRowWhen(tag, (aItem) => aItem.pictureShown, "the picture is not drawn")
        compare(part(done, "image").width, 270)
        compare(part(done, "image").height, 270 * 250 / 1000)
        verify(!buttonShown(done), "the transfer button still shows")
        compare(mediaBench.sizeOf(done.imagePath), size)
    }

    function test_b_videoFailedAgainThenDownloadedWithItsThumbnail() {
        const file = mediaBench.video("regatta.mp4", 320, 240, 2)
        verify(file !== "", "ffmpeg made no video")
        const tag = bobSends(26002, file, "")
        const item = tagRow(tag)
        compare(item.objectName, "ChatVideoExternal")
        expectDownArrow(item)
        verify(!item.thumbExists)
        verify(!part(item, "playButton").visible)
        // A click whose download fails: the arrow again, and still no thumbnail.
        const back = clickFailsTheDownload(tag, "transferButton")
        verify(!back.thumbExists)
        verify(!part(back, "playButton").visible)
        const done = clickDownloadsWithARisingPercentage(tag, "transferButton", mediaBench.sizeOf(file))
        // The thumbnail generator's picture of the downloaded file, 250 x 250 cropped.
        tryVerify(() => done.thumbExists, 30000, "no thumbnail made")
        verify(done.thumbPath !== "")
        const image = part(done, "image")
        tryCompare(image, "status", Image.Ready, 10000)
        compare(String(image.source), String(done.thumbPath))
        compare(image.width, 250)
        compare(image.height, 250)
        compare(image.fillMode, Image.PreserveAspectCrop)
        verify(part(done, "playButton").visible)
        verify(!buttonShown(done), "the transfer button still shows")
    }
}
