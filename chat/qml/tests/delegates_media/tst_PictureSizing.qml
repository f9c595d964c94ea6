import QtQuick
import QtTest
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The picture rows' sizing rules over real files: the picture drawn at most 270 wide with its
// proportions, the container following them at 280, the placeholder for a missing file, an empty
// address, a file that cannot be decoded and the files too large to decode, and a JPEG drawn
// upright by its EXIF orientation. No value is ever not a number.
Item {
    id: root
    width: 600
    height: 800

    Component {
        id: received
        Chat.ChatImageExternal {}
    }
    Component {
        id: sent
        Chat.ChatImagePersonal {}
    }

    ViewTestCase {
        id: testCase
        name: "PictureSizing"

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
        function fileOf(aMaker) {
            switch (aMaker.kind) {
            case "picture": return mediaBench.picture(aMaker.name, aMaker.width, aMaker.height)
            case "oriented": return mediaBench.orientedJpeg(aMaker.name, aMaker.width, aMaker.height, aMaker.orientation)
            case "blank": return mediaBench.blankPng(aMaker.name, aMaker.width, aMaker.height)
            case "header": return mediaBench.pngHeader(aMaker.name, aMaker.width, aMaker.height)
            case "svg": return mediaBench.svg(aMaker.name, aMaker.width, aMaker.height)
            case "truncated": {
                const whole = mediaBench.picture(aMaker.name + ".whole.png", 400, 300)
                return mediaBench.truncated(aMaker.name, whole, 300)
            }
            }
            return ""
        }

        function test_sizing_data() {
            const placeholder = { image: [100, 100], container: 280, shown: false }
            return [
                { tag: "1000 x 500", file: { kind: "picture", name: "a.png", width: 1000, height: 500 },
                  image: [270, 135], container: 140, shown: true },
                { tag: "100 x 50", file: { kind: "picture", name: "b.png", width: 100, height: 50 },
                  image: [100, 50], container: 140, shown: true },
                { tag: "1000 x 250", file: { kind: "picture", name: "c.png", width: 1000, height: 250 },
                  image: [270, 67.5], container: 70, shown: true },
                { tag: "sent 120 x 90", sent: true, file: { kind: "picture", name: "d.jpg", width: 120, height: 90 },
                  image: [120, 90], container: 210, shown: true },
                // Wider than twice its height: the picture reaches below the container.
                { tag: "sent 1000 x 200", sent: true, file: { kind: "picture", name: "e.png", width: 1000, height: 200 },
                  image: [270, 54], container: 56, shown: true },
                { tag: "an SVG drawing", file: { kind: "svg", name: "f.svg", width: 400, height: 200 },
                  image: [270, 135], container: 140, shown: true },
                { tag: "turned upright by its EXIF orientation", file: { kind: "oriented", name: "g.jpg", width: 200, height: 100, orientation: 6 },
                  image: [100, 200], container: 560, shown: true },
                Object.assign({ tag: "missing", state: Message.Missing, file: { kind: "picture", name: "h.png", width: 300, height: 100 } }, placeholder),
                Object.assign({ tag: "sent, missing", sent: true, state: Message.Missing, date: "2026-12-28 10:00:00",
                                file: { kind: "picture", name: "i.png", width: 300, height: 100 } }, placeholder),
                Object.assign({ tag: "empty address", url: "" }, placeholder),
                Object.assign({ tag: "sent, empty address", sent: true, url: "" }, placeholder),
                Object.assign({ tag: "cut short", file: { kind: "truncated", name: "j.png" }, warned: true }, placeholder),
                // Within the reader's allocation limit: read, then kept 540 wide.
                { tag: "8000 x 8000", file: { kind: "blank", name: "k.png", width: 8000, height: 8000 },
                  image: [270, 270], container: 280, shown: true },
                Object.assign({ tag: "sent, 20000 x 20000 header", sent: true, file: { kind: "header", name: "l.png", width: 20000, height: 20000 },
                                warned: true }, placeholder),
            ]
        }
        function test_sizing(data) {
            const path = data.file ? fileOf(data.file) : "/nowhere/picture.png"
            verify(path !== "", "the picture file was not written")
            const properties = {
                imagePath: path,
                imageSourceUrl: data.url !== undefined ? data.url : mediaBench.urlOf(path),
                fileState: data.state !== undefined ? data.state : Message.Available,
                fileName: "picture",
                text: ""
            }
            if (data.sent)
                properties.fileDate = data.date !== undefined ? data.date : "2026-12-28 10:00:00"
            const item = createTemporaryObject(data.sent ? sent : received, root, properties)
            verify(item !== null)
            if (data.warned) {
                // The reader's complaint about the file names the delegate's document.
                const warnings = viewBench.takeWarnings()
                verify(warnings.length > 0)
                for (const warning of warnings)
                    verify(/QQuickImage: Error decoding/.test(warning), warning)
            }
            settle(item)
            const image = part(item, "image")
            const container = part(item, "imageContainer")
            compare(item.pictureShown, data.shown)
            compare(image.width, data.image[0])
            compare(image.height, data.image[1])
            compare(container.width, 280)
            compare(container.height, data.container)
            compare(image.y, 5)
            compare(image.x, (280 - data.image[0]) / 2)
            if (data.state !== undefined || data.url === "")
                compare(image.source, Qt.url(TLStyle.TLIcons.empty))
            tryVerify(() => isFinite(item.height) && item.height > container.height, 5000, "row height " + item.height)
            tryVerify(() => part(item, "messageBubble").height === part(item, "columnText").implicitHeight + 2, 5000)
        }

        // The decoder reads a large file scaled down to 540 wide, a small one at its own size.
        function test_decodedAtMost540Wide() {
            const large = mediaBench.picture("m.png", 2000, 1000)
            const item = createTemporaryObject(received, root, { imagePath: large, imageSourceUrl: mediaBench.urlOf(large),
                                                                  fileState: Message.Available })
            const image = part(item, "image")
            compare(image.sourceSize.width, 540)
            compare(image.implicitWidth, 540)
            compare(image.implicitHeight, 270)
            const small = mediaBench.picture("n.png", 90, 60)
            item.imageSourceUrl = mediaBench.urlOf(small)
            compare(image.implicitWidth, 90)
            compare(image.implicitHeight, 60)
            compare(image.width, 90)
            tryCompare(part(item, "imageContainer"), "height", 280 * 60 / 90, 5000)
        }
    }
}
