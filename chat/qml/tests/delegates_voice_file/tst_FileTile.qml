import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The file rows' tile and frame: the type icon and colour by the path's extension in both themes,
// the name on one line with its tooltip only when cut, the clicks on the tile and on the row, the
// caption as sent, the sender's name as plain text, the delivery tick and the bubble's place.
Item {
    id: root
    width: 600
    height: 500

    Component {
        id: fileReceived
        Chat.ChatFileExternal {}
    }
    Component {
        id: fileSent
        Chat.ChatFilePersonal {}
    }
    SignalSpy { id: files; signalName: "fileClicked" }
    SignalSpy { id: clicks; signalName: "itemClicked" }

    ViewTestCase {
        id: testCase
        name: "FileTile"

        function cleanupTestCase() {
            SettingsManager.theme = "dark"
        }
        function cleanup() {
            files.target = null
            files.clear()
            clicks.target = null
            clicks.clear()
            checkWarnings()
        }
        function part(aItem, aName) {
            const found = findChild(aItem, aName)
            verify(found !== null, "no " + aName)
            return found
        }
        function settle(aItem) {
            const column = part(aItem, "columnText")
            tryVerify(() => !isPolishScheduled(column) && part(aItem, "messageBubble").height === column.implicitHeight + 2, 5000)
        }
        function make(aSent, aProperties) {
            const properties = Object.assign({ fileName: "report.txt", filePath: "/home/alice/report.txt", fileSize: 1536,
                                               text: "", time: "10:00", tag: "tile" }, aProperties || {})
            const item = createTemporaryObject(aSent ? fileSent : fileReceived, root, properties)
            verify(item !== null)
            settle(item)
            files.target = item
            clicks.target = item
            return item
        }
        function centreOf(aItem, aPart) {
            return aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        }

        function test_iconAndColourByName_data() {
            // path, icon, then the light and the dark colour of the received tile.
            const table = [
                ["/home/alice/notes.txt", TLStyle.TLIcons.txt, "#f2f2f2", "#595959"],
                ["/home/alice/letter.docx", TLStyle.TLIcons.doc, "#e9f1fb", "#184781"],
                ["/home/alice/letter.doc", TLStyle.TLIcons.doc, "#e9f1fb", "#184781"],
                ["/home/alice/slides.pptx", TLStyle.TLIcons.ppt, "#fcede9", "#70230f"],
                ["/home/alice/sheet.xls", TLStyle.TLIcons.xls, "#e9fbf2", "#146c40"],
                ["/home/alice/paper.pdf", TLStyle.TLIcons.pdf, "#ffe6e6", "#990000"],
                // Case counts: an upper-case extension is the generic one.
                ["/home/alice/PAPER.PDF", TLStyle.TLIcons.gen, "#f6f6f6", "#4d4d4d"],
                // The last dot decides.
                ["/home/alice/archive.tar.zip", TLStyle.TLIcons.zip, "#fff7e6", "#805700"],
                ["/home/alice/README", TLStyle.TLIcons.gen, "#f6f6f6", "#4d4d4d"],
                // A dot only in a folder's name: what follows it is no extension of the table.
                ["/home/alice/my.docs/README", TLStyle.TLIcons.gen, "#f6f6f6", "#4d4d4d"],
            ]
            return table.map((r) => ({ tag: r[0], path: r[0], icon: r[1], light: r[2], dark: r[3] }))
        }
        function test_iconAndColourByName(data) {
            SettingsManager.theme = "light"
            tryCompare(ThemeManager, "isDarkTheme", false)
            const received = make(false, { filePath: data.path })
            const sent = make(true, { filePath: data.path })
            // Both themes, the second one reached with the rows already shown.
            for (const theme of ["light", "dark"]) {
                SettingsManager.theme = theme
                tryCompare(ThemeManager, "isDarkTheme", theme === "dark")
                for (const item of [received, sent])
                    compare(part(part(item, "fileView"), "fileIcon").source, Qt.url(data.icon), theme)
                const colour = part(received, "fileView").color
                verify(Qt.colorEqual(colour, theme === "light" ? data.light : data.dark), theme + ": " + colour)
                // The sent tile shows the bubble's colour.
                verify(Qt.colorEqual(part(sent, "fileView").color, "transparent"), theme)
            }
        }

        function test_nameCutAndItsTooltip_data() {
            return [ { tag: "received", sent: false }, { tag: "sent", sent: true } ]
        }
        function test_nameCutAndItsTooltip(data) {
            const item = make(data.sent, { fileName: "short.txt" })
            const tile = part(item, "fileView")
            const name = part(tile, "fileNameText")
            compare(name.textFormat, Text.PlainText)
            verify(!name.isTruncated)
            const centre = centreOf(item, tile)
            mouseMove(item, centre.x, centre.y)
            tryVerify(() => tile.hovered, 5000)
            // (The tip is made the first time the pointer comes over the tile.)
            const tip = part(tile, "fileNameTip")
            compare(tip.delay, 1000)
            verify(!tip.visible)
            // Cut to one line with an ellipsis: the tooltip with the whole name, a second after.
            const started = Date.now()
            item.fileName = "the-minutes-of-the-long-meeting-about-the-harbour-works-of-next-spring.txt"
            verify(name.isTruncated)
            compare(name.lineCount, 1)
            tryVerify(() => tip.opened, 5000)
            // A coarse timer may fire up to 5 % early.
            verify(Date.now() - started >= 950, "opened after " + (Date.now() - started) + " ms")
            compare(tip.text, item.fileName)
            // A name that fits again closes it.
            item.fileName = "short.txt"
            tryVerify(() => !tip.visible, 5000)
            // Off the tile, a cut name shows no tooltip.
            item.fileName = "the-minutes-of-the-long-meeting-about-the-harbour-works-of-next-spring.txt"
            tryVerify(() => tip.opened, 5000)
            mouseMove(item, 5, item.height - 2)
            tryVerify(() => !tile.hovered && !tip.visible, 5000)
        }

        // A name from a peer is shown as typed, never as markup: the name in the tile and the
        // sender's name above the bubble.
        function test_namesArePlainText() {
            const item = make(false, { fileName: "<b>bold</b>.txt", group: true, show_group_info: true,
                                       username: "<i>Mallory</i> <img src='http://127.0.0.1:9/x.png'>", src: 104 })
            const name = part(item, "fileNameText")
            compare(name.textFormat, Text.PlainText)
            compare(name.text, "<b>bold</b>.txt")
            const sender = part(item, "usernameText")
            compare(sender.textFormat, Text.PlainText)
            verify(sender.visible)
            const sent = make(true, { fileName: "<b>bold</b>.txt" })
            compare(part(sent, "fileNameText").textFormat, Text.PlainText)
        }

        function test_captionAsSent_data() {
            return [ { tag: "received", sent: false }, { tag: "sent", sent: true } ]
        }
        function test_captionAsSent(data) {
            const caption = "two  blanks,   three\nthen a new line <b>not bold</b> <img src='http://127.0.0.1:9/x.png'>"
            const item = make(data.sent, { text: caption })
            const body = part(item, "msgBodyText")
            verify(body.visible)
            compare(body.textFormat, TextEdit.RichText)
            const shown = body.getText(0, body.length).replace(/[\u2028\u2029]/g, "\n")
            compare(shown, caption)
            verify(body.lineCount >= 2)
            // Without a caption the row has none.
            item.text = ""
            verify(!body.visible)
            settle(item)
            const withoutHeight = part(item, "messageBubble").height
            item.text = "a"
            settle(item)
            verify(part(item, "messageBubble").height > withoutHeight)
        }

        function test_clicks_data() {
            return [
                { tag: "received", sent: false, state: Message.Available, date: "" },
                { tag: "sent, uploaded", sent: true, state: Message.Available, date: "2026-12-28 10:00:00" },
                { tag: "sent, waiting for its upload", sent: true, state: Message.Available, date: "", retries: true },
                { tag: "sent, uploading without date", sent: true, state: Message.Uploading, date: "", retries: true },
            ]
        }
        function test_clicks(data) {
            const tag = "tile-clicks-" + data.tag
            const properties = { fileState: data.state, tag: tag, selected: true }
            if (data.sent)
                properties.fileDate = data.date
            const item = make(data.sent, properties)
            const retryLine = "ModelManager::retryUpload - Missing data for tag " + tag
            const retries = () => viewBench.logCount(retryLine)
            const tile = part(item, "fileView")
            const onTile = centreOf(item, tile)
            // Left on the tile: the file's action, or the upload retried while it waits for it.
            mouseClick(item, onTile.x, onTile.y)
            compare(files.count, data.retries ? 0 : 1)
            compare(retries(), data.retries ? 1 : 0)
            compare(clicks.count, 0)
            // The press flash follows.
            verify(part(tile, "shadowAnimation").running)
            files.clear()
            // Right on the tile: the menu, with the row's selection.
            mouseClick(item, onTile.x, onTile.y, Qt.RightButton)
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][1], true)
            compare(clicks.signalArguments[0][2], true)
            compare(files.count, 0)
            clicks.clear()
            // A left double click: the click's action, then the file's for the double click.
            mouseDoubleClickSequence(item, onTile.x, onTile.y)
            compare(files.count, data.retries ? 1 : 2)
            compare(retries(), data.retries ? 2 : 0)
            compare(clicks.count, 0)
            files.clear()
            // A right double click asks for the menu twice.
            mouseDoubleClickSequence(item, onTile.x, onTile.y, Qt.RightButton)
            compare(clicks.count, 2)
            compare(files.count, 0)
            clicks.clear()
            // On the row beside the bubble: a left click feeds the selection, a right one asks for
            // the menu, a double click with either button opens.
            const x = data.sent ? 5 : item.width - 5
            const y = item.height - 3
            mouseClick(item, x, y)
            compare(clicks.count, 1)
            compare(clicks.signalArguments[0][1], false)
            compare(clicks.signalArguments[0][2], false)
            mouseClick(item, x, y, Qt.RightButton)
            compare(clicks.count, 2)
            compare(clicks.signalArguments[1][1], true)
            compare(clicks.signalArguments[1][2], true)
            compare(files.count, 0)
            clicks.clear()
            mouseDoubleClickSequence(item, x, y)
            compare(files.count, 1)
            mouseDoubleClickSequence(item, x, y, Qt.RightButton)
            compare(files.count, 2)
            compare(retries(), data.retries ? 2 : 0)
        }

        function test_deliveryTick_data() {
            return [
                { tag: "read, downloaded", flag: 0, icon: TLStyle.TLIcons.readDownloaded },
                { tag: "read", flag: 1, icon: TLStyle.TLIcons.read },
                { tag: "delivered, downloaded", flag: 2, icon: TLStyle.TLIcons.downloaded },
                { tag: "delivered", flag: 3, icon: TLStyle.TLIcons.delivered },
                { tag: "sent", flag: 4, icon: TLStyle.TLIcons.sent },
                { tag: "to send", flag: 5, icon: TLStyle.TLIcons.toSend },
                { tag: "below the table", flag: -1, icon: TLStyle.TLIcons.toSend },
                { tag: "above the table", flag: 99, icon: TLStyle.TLIcons.toSend },
            ]
        }
        function test_deliveryTick(data) {
            const item = make(true, { flag: data.flag })
            const tick = part(item, "messageFlag")
            compare(tick.source, Qt.url(data.icon))
            tryCompare(tick, "width", 14)
            tryCompare(tick, "height", 11)
        }

        function test_bubblePlace_data() {
            return [
                { tag: "received, group", sent: false, group: true, edge: 70 },
                { tag: "received, one to one", sent: false, group: false, edge: 30 },
                { tag: "sent, group", sent: true, group: true, edge: 50 },
                { tag: "sent, one to one", sent: true, group: false, edge: 30 },
            ]
        }
        function test_bubblePlace(data) {
            const item = make(data.sent, data.sent ? { group: data.group } : { group: data.group, show_group_info: false })
            const bubble = part(item, "messageBubble")
            compare(bubble.width, 280)
            if (data.sent)
                compare(item.width - (bubble.x + bubble.width), data.edge)
            else
                compare(bubble.x, data.edge)
            // The tile: 272 x 60, the text column narrower by the button's room while it shows.
            const tile = part(item, "fileView")
            compare(tile.width, 272)
            compare(tile.height, 60)
            compare(item.height, bubble.height + item.padding)
            if (!data.sent) {
                // The avatar and the sender's name are made only once they show.
                verify(findChild(item, "avatar") === null || !findChild(item, "avatar").visible)
                item.show_group_info = true
                compare(findChild(item, "avatar") !== null && findChild(item, "avatar").visible, data.group)
                compare(findChild(item, "usernameTextContainer") !== null
                        && findChild(item, "usernameTextContainer").visible, data.group)
            }
        }
    }
}
