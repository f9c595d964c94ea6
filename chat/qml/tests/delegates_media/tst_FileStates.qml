import QtQuick
import QtTest
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The file-state tables of the picture and video rows, as (state, date) pairs: what the picture
// area shows, the transfer button's look, whether it takes a click and what the click does (a
// download asked of the list, an upload retried at the model manager, or a click on the row),
// and what a left double click opens. The opened files and addresses are the bench's captures.
Item {
    id: root
    width: 600
    height: 800

    Component {
        id: imageReceived
        Chat.ChatImageExternal {}
    }
    Component {
        id: imageSent
        Chat.ChatImagePersonal {}
    }
    Component {
        id: videoReceived
        Chat.ChatVideoExternal {}
    }
    Component {
        id: videoSent
        Chat.ChatVideoPersonal {}
    }
    SignalSpy { id: downloads; signalName: "downloadFile" }
    SignalSpy { id: clicks; signalName: "itemClicked" }

    ViewTestCase {
        id: testCase
        name: "FileStates"

        property string picturePath: ""
        // What a double click opens: the plain path, never the picture's address.
        property string openedPath: ""
        property string videoPath: ""
        property string thumbPath: ""

        function initTestCase() {
            picturePath = mediaBench.picture("state.png", 600, 400)
            openedPath = mediaBench.picture("state-on-disk.png", 60, 40)
            // Any local file stands for the video: the desktop's handler is the bench's capture.
            videoPath = mediaBench.picture("clip.mp4", 16, 16)
            thumbPath = mediaBench.picture("clip-thumb.jpg", 320, 180)
            verify(picturePath !== "" && videoPath !== "" && thumbPath !== "" && openedPath !== "")
        }
        function cleanup() {
            downloads.target = null
            downloads.clear()
            clicks.target = null
            clicks.clear()
            checkWarnings()
        }
        // Until the column has laid its children out, their places are not yet known.
        function settle(aItem) {
            const column = part(aItem, "columnText")
            tryVerify(() => !isPolishScheduled(column) && part(aItem, "messageBubble").height === column.implicitHeight + 2, 5000)
        }
        function part(aItem, aName) {
            const found = findChild(aItem, aName)
            verify(found !== null, "no " + aName)
            return found
        }
        function componentOf(aKind) {
            return { "image in": imageReceived, "image out": imageSent, "video in": videoReceived, "video out": videoSent }[aKind]
        }
        function make(aKind, aState, aDate, aTag) {
            const video = aKind.startsWith("video")
            const properties = {
                imagePath: video ? videoPath : openedPath,
                fileName: "file",
                fileState: aState,
                transferProgress: 42.4,
                tag: aTag,
                text: "",
                time: "10:00"
            }
            if (video) {
                properties.thumbPath = mediaBench.urlOf(thumbPath)
                properties.thumbExists = true
            } else {
                properties.imageSourceUrl = mediaBench.urlOf(picturePath)
            }
            if (aKind.endsWith("out"))
                properties.fileDate = aDate
            const item = createTemporaryObject(componentOf(aKind), root, properties)
            verify(item !== null)
            settle(item)
            downloads.target = item
            clicks.target = item
            return item
        }

        function test_table_data() {
            const date = "2026-12-28 10:00:00"
            const rows = []
            // kind, state, date, picture shown (images) or play button (videos), button, look,
            // takes a click, what the click does, whether a double click opens.
            const table = [
                ["image in", Message.Missing, "", false, true, "down", true, "download", false],
                ["image in", Message.Downloading, "", false, true, "progress", false, "row", false],
                ["image in", Message.Available, "", true, false, "", false, "", true],
                ["image in", Message.Uploading, "", false, true, "progress", false, "row", false],
                ["image out", Message.Missing, "", false, false, "", false, "", false],
                ["image out", Message.Missing, date, false, true, "down", true, "download", false],
                ["image out", Message.Downloading, "", false, true, "progress", false, "row", false],
                ["image out", Message.Downloading, date, false, true, "progress", false, "row", false],
                ["image out", Message.Available, "", true, true, "up", true, "retry", true],
                ["image out", Message.Available, date, true, false, "", false, "", true],
                ["image out", Message.Uploading, "", true, true, "progress", false, "row", true],
                ["image out", Message.Uploading, date, true, true, "progress", false, "row", true],
                ["video in", Message.Missing, "", false, true, "down", true, "download", false],
                ["video in", Message.Downloading, "", false, true, "progress", false, "row", false],
                ["video in", Message.Available, "", true, false, "", false, "", true],
                ["video in", Message.Uploading, "", false, true, "progress", false, "row", false],
                ["video out", Message.Missing, "", false, false, "", false, "", false],
                ["video out", Message.Missing, date, false, true, "down", true, "download", false],
                ["video out", Message.Downloading, date, false, true, "progress", false, "row", false],
                ["video out", Message.Available, "", true, true, "up", true, "retry", true],
                ["video out", Message.Available, date, true, false, "", false, "", true],
                // The busy button takes no click: the play button beneath it does.
                ["video out", Message.Uploading, "", true, true, "progress", false, "open", true],
            ]
            const names = ["Missing", "Downloading", "Available", "Uploading"]
            for (let i = 0; i < table.length; ++i) {
                const r = table[i]
                rows.push({ tag: r[0] + ", " + names[r[1]] + (r[2] === "" ? "" : ", uploaded"), kind: r[0], state: r[1],
                            date: r[2], shown: r[3], button: r[4], look: r[5], interactive: r[6], click: r[7],
                            opens: r[8], index: i })
            }
            return rows
        }
        function test_table(data) {
            const rowTag = "media-row-" + data.index
            const item = make(data.kind, data.state, data.date, rowTag)
            const video = data.kind.startsWith("video")
            const image = part(item, "image")
            // The button is made the first time it shows: a file with no transfer to offer has none.
            const button = findChild(item, "transferButton")
            const container = part(item, "imageContainer")
            if (video) {
                // The thumbnail whatever the state; the play button only with the file here.
                compare(image.source, Qt.url(mediaBench.urlOf(thumbPath)))
                compare(part(item, "playButton").visible, data.shown)
                compare(container.width, 260)
                compare(container.height, 260)
            } else {
                compare(item.pictureShown, data.shown)
                compare(image.source, Qt.url(data.shown ? mediaBench.urlOf(picturePath) : TLStyle.TLIcons.empty))
                compare(image.width, data.shown ? 270 : 100)
                compare(container.height, data.shown ? 280 * 400 / 600 : 280)
            }
            compare(button !== null && button.visible, data.button)
            if (data.button) {
                const arrow = part(button, "btnImage")
                // The percentage is made only once a transfer runs.
                const progress = findChild(button, "inProgressText")
                compare(arrow.visible, data.look === "up" || data.look === "down")
                compare(progress !== null && progress.visible, data.look === "progress")
                if (data.look === "progress")
                    compare(progress.text, "42%")
                else
                    compare(button.iconSource, data.look === "up" ? "qrc:/icons/arrow.up.svg" : "qrc:/icons/arrow.down.svg")
                compare(part(button, "mouseArea").enabled, data.interactive)
                const retries = viewBench.logCount("ModelManager::retryUpload - Missing data for tag " + rowTag)
                const openedBefore = viewBench.openedUrls().length
                const centre = button.mapToItem(item, button.width / 2, button.height / 2)
                mouseClick(item, centre.x, centre.y)
                compare(downloads.count, data.click === "download" ? 1 : 0)
                // The retry reaches the model manager, which knows no message of this tag.
                compare(viewBench.logCount("ModelManager::retryUpload - Missing data for tag " + rowTag),
                        retries + (data.click === "retry" ? 1 : 0))
                compare(clicks.count, data.click === "row" ? 1 : 0)
                compare(viewBench.openedUrls().length, openedBefore + (data.click === "open" ? 1 : 0))
                if (data.click === "row")
                    compare(clicks.signalArguments[0][1], false)
                // A right click on the button asks for the row's menu.
                clicks.clear()
                mouseClick(item, centre.x, centre.y, Qt.RightButton)
                compare(clicks.count, 1)
                compare(clicks.signalArguments[0][1], true)
                clicks.clear()
            }
            // A left double click on the picture beside the buttons opens the plain path, a right
            // one never does.
            const opened = viewBench.openedUrls().length
            const corner = container.mapToItem(item, 20, 20)
            mouseDoubleClickSequence(item, corner.x, corner.y, Qt.RightButton)
            compare(viewBench.openedUrls().length, opened)
            mouseDoubleClickSequence(item, corner.x, corner.y)
            if (data.opens) {
                compare(viewBench.openedUrls().length, opened + 1)
                compare(viewBench.openedUrls()[opened], mediaBench.urlOf(video ? videoPath : openedPath))
            } else {
                compare(viewBench.openedUrls().length, opened)
            }
            compare(downloads.count, data.click === "download" ? 1 : 0)
        }

        // A file that was here and is gone again offers the download from then on: the button,
        // made only then, shows the down arrow over the placeholder and takes the click.
        function test_buttonMadeWhenFirstNeeded_data() {
            return ["image in", "image out", "video in", "video out"].map((k) => ({ tag: k, kind: k }))
        }
        function test_buttonMadeWhenFirstNeeded(data) {
            const item = make(data.kind, Message.Available, "2026-12-28 10:00:00", "gone-" + data.kind)
            const found = findChild(item, "transferButton")
            verify(found === null || !found.visible)
            item.fileState = Message.Missing
            const button = part(item, "transferButton")
            verify(button.visible)
            compare(button.iconSource, "qrc:/icons/arrow.down.svg")
            compare(part(button, "mouseArea").enabled, true)
            const centre = button.mapToItem(item, button.width / 2, button.height / 2)
            compare(centre.x, item.mapFromItem(part(item, "imageContainer"), part(item, "imageContainer").width / 2, 0).x)
            mouseClick(item, centre.x, centre.y)
            compare(downloads.count, 1)
        }

        // A sent row follows the model's moves: an upload that failed with the file still here
        // offers the up arrow, the retry brings the progress back, the finished upload leaves
        // the picture without a button.
        function test_sentFlags() {
            const item = make("image out", Message.Uploading, "", "flags")
            verify(item.fileLocalAvailable && item.fileTransferInProgress && item.needsUpload && !item.needsDownload)
            item.fileState = Message.Available
            verify(item.fileLocalAvailable && !item.fileTransferInProgress && item.needsUpload)
            compare(part(item, "transferButton").iconSource, "qrc:/icons/arrow.up.svg")
            item.fileDate = "2026-12-28 10:00:00"
            verify(!item.needsUpload && !item.needsDownload)
            verify(!part(item, "transferButton").visible)
            item.fileState = Message.Missing
            verify(!item.fileLocalAvailable && item.needsDownload)
            compare(part(item, "transferButton").iconSource, "qrc:/icons/arrow.down.svg")
        }
    }
}
