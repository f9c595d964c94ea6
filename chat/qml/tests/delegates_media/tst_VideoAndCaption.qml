import QtQuick
import QtTest
import velkora.themeManager 1.0
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The video rows' thumbnail and play button, the file-name tooltip of the four rows, and their
// captions, which show what was sent as text, never as markup.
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
    SignalSpy { id: clicks; signalName: "itemClicked" }
    SignalSpy { id: grows; signalName: "started" }
    SignalSpy { id: shrinks; signalName: "started" }

    ViewTestCase {
        id: testCase
        name: "VideoAndCaption"

        property string videoPath: ""
        property string thumbPath: ""

        function initTestCase() {
            videoPath = mediaBench.picture("movie.mp4", 16, 16)
            thumbPath = mediaBench.picture("movie-thumb.jpg", 640, 120)
            verify(videoPath !== "" && thumbPath !== "")
        }
        function cleanup() {
            clicks.target = null
            clicks.clear()
            grows.target = null
            grows.clear()
            shrinks.target = null
            shrinks.clear()
            mouseMove(root, root.width - 2, root.height - 2)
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
        function makeVideo(aKind, aProperties) {
            const properties = Object.assign({ imagePath: videoPath, thumbPath: mediaBench.urlOf(thumbPath), thumbExists: true,
                                               fileState: Message.Available, fileDate: "2026-12-28 10:00:00", fileName: "movie.mp4",
                                               text: "" }, aProperties || {})
            if (aKind === "video in")
                delete properties.fileDate
            const item = createTemporaryObject(componentOf(aKind), root, properties)
            verify(item !== null)
            return item
        }

        function test_thumbnailByItsFlag_data() {
            return [ { tag: "received", kind: "video in" }, { tag: "sent", kind: "video out" } ]
        }
        function test_thumbnailByItsFlag(data) {
            const item = makeVideo(data.kind, { thumbExists: false })
            const image = part(item, "image")
            verify(image.asynchronous)
            compare(image.source, Qt.url(TLStyle.TLIcons.empty))
            item.thumbExists = true
            compare(image.source, Qt.url(mediaBench.urlOf(thumbPath)))
            tryCompare(image, "status", Image.Ready, 10000)
            // Cropped to cover the square, never letterboxed.
            compare(image.fillMode, Image.PreserveAspectCrop)
            compare(image.width, 250)
            compare(image.height, 250)
            compare(image.paintedHeight, 250)
            verify(image.paintedWidth > 250)
            // Whatever the file's state, the thumbnail stays.
            item.fileState = Message.Missing
            compare(image.source, Qt.url(mediaBench.urlOf(thumbPath)))
            item.fileState = Message.Downloading
            compare(image.source, Qt.url(mediaBench.urlOf(thumbPath)))
            compare(part(item, "imageContainer").height, 260)
        }

        function test_playButtonOpensWithoutARowClick_data() {
            return [ { tag: "received", kind: "video in" }, { tag: "sent", kind: "video out" } ]
        }
        function test_playButtonOpensWithoutARowClick(data) {
            const item = makeVideo(data.kind, { selected: true })
            settle(item)
            clicks.target = item
            const play = part(item, "playButton")
            verify(play.visible)
            compare(play.width, 52)
            const scale = part(play, "scaleTransform")
            compare(scale.xScale, 0.93)
            compare(scale.yScale, 0.93)
            verify(Qt.colorEqual(play.color, data.kind === "video in" ? ThemeManager.incomingBubble : ThemeManager.outgoingBubble))
            compare(part(play, "playIcon").source, Qt.url(TLStyle.TLIcons.play))
            const opened = viewBench.openedUrls().length
            const centre = play.mapToItem(item, play.width / 2, play.height / 2)
            mouseClick(item, centre.x, centre.y)
            compare(viewBench.openedUrls().length, opened + 1)
            compare(viewBench.openedUrls()[opened], mediaBench.urlOf(videoPath))
            compare(clicks.count, 0)
            verify(item.selected)
            // A right click on it asks for the row's menu.
            mouseClick(item, centre.x, centre.y, Qt.RightButton)
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][1], true)
            compare(clicks.signalArguments[0][2], true)
            // Without the file here there is no play button to click.
            item.fileState = data.kind === "video in" ? Message.Downloading : Message.Missing
            verify(!play.visible)
        }

        function test_scaleAnimationsOnAQuickPass() {
            const item = makeVideo("video in")
            settle(item)
            const play = part(item, "playButton")
            const centre = play.mapToItem(item, play.width / 2, play.height / 2)
            // The animations are made the first time the pointer comes over the button: one slow
            // pass makes them, then they are spied on through a quick one.
            mouseMove(item, centre.x, centre.y)
            const up = part(item, "scaleAnimationUp")
            const down = part(item, "scaleAnimationDown")
            mouseMove(item, centre.x + 60, centre.y)
            tryVerify(() => !up.running && !down.running, 5000)
            grows.target = up
            shrinks.target = down
            mouseMove(item, centre.x - 60, centre.y)
            mouseMove(item, centre.x, centre.y)
            mouseMove(item, centre.x + 60, centre.y)
            // Both start, the second without stopping the first.
            tryCompare(grows, "count", 1, 5000)
            tryCompare(shrinks, "count", 1, 5000)
            const scale = part(play, "scaleTransform")
            tryVerify(() => !up.running && !down.running, 5000)
            compare(scale.xScale, 0.93)
            compare(scale.yScale, 0.93)
        }

        function test_tooltipOverTheSquareOnly_data() {
            return [
                { tag: "received video", kind: "video in" },
                { tag: "sent video", kind: "video out" },
                { tag: "received picture", kind: "image in" },
                { tag: "sent picture", kind: "image out" },
            ]
        }
        function test_tooltipOverTheSquareOnly(data) {
            const item = createTemporaryObject(componentOf(data.kind), root, { fileName: "", fileState: Message.Missing, text: "" })
            settle(item)
            const area = part(item, "bubbleMouseArea")
            const inside = area.mapToItem(item, 15, 15)
            mouseMove(item, inside.x, inside.y)
            tryVerify(() => area.containsMouse, 5000)
            // (The tip is made the first time the pointer comes over the square.)
            const tip = part(item, "fileNameTip")
            compare(tip.delay, 500)
            compare(tip.timeout, 3000)
            // Never for an empty name.
            verify(!tip.visible)
            item.fileName = "holiday.mp4"
            tryVerify(() => tip.opened, 5000)
            compare(tip.text, "holiday.mp4")
            // Off the square (the time line below it), it hides.
            const time = part(item, "messageTimeText")
            const below = time.mapToItem(item, time.width / 2, time.height / 2)
            mouseMove(item, below.x, below.y)
            tryVerify(() => !area.containsMouse, 5000)
            tryVerify(() => !tip.visible, 5000)
        }

        function test_captionShownAsText_data() {
            return [
                { tag: "received picture", kind: "image in" },
                { tag: "sent picture", kind: "image out" },
                { tag: "received video", kind: "video in" },
                { tag: "sent video", kind: "video out" },
            ]
        }
        function test_captionShownAsText(data) {
            const item = createTemporaryObject(componentOf(data.kind), root, { text: "" , fileState: Message.Missing })
            // Without a caption nothing of one shows (its text area is made only once there is one).
            verify(findChild(item, "msgBodyText") === null)
            const before = part(item, "messageBubble").height
            item.text = "<b>bold</b> & <img src=\"file:///etc/hosts\">\nsecond  line"
            const caption = part(item, "msgBodyText")
            verify(caption.visible)
            settle(item)
            compare(caption.getText(0, caption.length).replace(/[\u2028\u2029]/g, "\n"),
                    "<b>bold</b> & <img src=\"file:///etc/hosts\">\nsecond  line")
            verify(caption.text.indexOf("<b>bold") < 0)
            compare(caption.font.pixelSize, 14)
            compare(caption.width, (data.kind.startsWith("video") ? 260 : 280) - 16)
            tryVerify(() => part(item, "messageBubble").height > before, 5000)
        }
    }
}
