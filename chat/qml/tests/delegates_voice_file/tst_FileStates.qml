import QtQuick
import QtTest
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The file rows' state tables as (state, upload date) pairs: whether the tile's transfer button
// shows, its look, whether it takes a click, what its own action does, and what a left click on
// the tile does (the file's action the list carries out, or the upload retried at the model
// manager, which knows no message of these tags and says so).
Item {
    id: root
    width: 600
    height: 400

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
        name: "FileStates"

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

        function test_table_data() {
            const date = "2026-12-28 10:00:00"
            // sent, state, date, button, look, takes a click, its action, a left click on the tile.
            const table = [
                [false, Message.Missing, "", true, "down", true, "file", "file"],
                [false, Message.Downloading, "", true, "progress", false, "", "file"],
                [false, Message.Available, "", false, "", false, "", "file"],
                [false, Message.Uploading, "", true, "progress", false, "", "file"],
                [true, Message.Missing, "", false, "", false, "", "file"],
                [true, Message.Missing, date, true, "down", true, "file", "file"],
                [true, Message.Downloading, "", true, "progress", false, "", "file"],
                [true, Message.Downloading, date, true, "progress", false, "", "file"],
                [true, Message.Available, "", true, "up", true, "retry", "retry"],
                [true, Message.Available, date, false, "", false, "", "file"],
                // Retried also while the upload runs: the way out of a state left at Uploading.
                [true, Message.Uploading, "", true, "progress", false, "", "retry"],
                [true, Message.Uploading, date, true, "progress", false, "", "file"],
            ]
            const names = ["Missing", "Downloading", "Available", "Uploading"]
            return table.map((r, i) => ({ tag: (r[0] ? "sent, " : "received, ") + names[r[1]] + (r[2] === "" ? "" : ", uploaded"),
                                           sent: r[0], state: r[1], date: r[2], button: r[3], look: r[4],
                                           interactive: r[5], action: r[6], click: r[7], index: i }))
        }
        function test_table(data) {
            const tag = "file-state-" + data.index
            const properties = { fileState: data.state, transferProgress: 99.6, tag: tag, fileName: "plan.pdf",
                                 filePath: "/home/alice/plan.pdf", fileSize: 2048, text: "" }
            if (data.sent)
                properties.fileDate = data.date
            const item = createTemporaryObject(data.sent ? fileSent : fileReceived, root, properties)
            verify(item !== null)
            files.target = item
            clicks.target = item
            const tile = part(item, "fileView")
            // The button is made the first time it shows: a file with no transfer to offer has none.
            const button = findChild(tile, "transferButton")
            const retryLine = "ModelManager::retryUpload - Missing data for tag " + tag
            compare(button !== null && button.visible, data.button)
            // A hidden button leaves its room to the name and the size.
            tryCompare(part(tile, "textColumn"), "width", data.button ? 152 : 212, 5000)
            if (data.button) {
                const arrow = part(button, "btnImage")
                // The percentage is made only once a transfer runs.
                const progress = findChild(button, "inProgressText")
                compare(arrow.visible, data.look === "up" || data.look === "down")
                compare(progress !== null && progress.visible, data.look === "progress")
                if (data.look === "progress")
                    compare(progress.text, "99%")
                else
                    compare(button.iconSource, data.look === "up" ? "qrc:/icons/arrow.up.svg" : "qrc:/icons/arrow.down.svg")
                compare(part(button, "mouseArea").enabled, data.interactive)
                if (data.interactive) {
                    // The button's own action (the tile's pointer area lies over it).
                    button.retryClicked()
                    compare(files.count, data.action === "file" ? 1 : 0)
                    compare(viewBench.logCount(retryLine), data.action === "retry" ? 1 : 0)
                    files.clear()
                }
            }
            const before = viewBench.logCount(retryLine)
            const centre = data.button ? button.mapToItem(item, button.width / 2, button.height / 2)
                                          : tile.mapToItem(item, tile.width / 2, tile.height / 2)
            mouseClick(item, centre.x, centre.y)
            compare(files.count, data.click === "file" ? 1 : 0)
            compare(viewBench.logCount(retryLine), before + (data.click === "retry" ? 1 : 0))
            compare(clicks.count, 0)
        }

        // A file that was here and is gone again offers the download from then on: the button,
        // made only then, shows the down arrow, takes the click and leaves the texts their room.
        function test_buttonMadeWhenFirstNeeded_data() {
            return [ { tag: "received", sent: false }, { tag: "sent", sent: true } ]
        }
        function test_buttonMadeWhenFirstNeeded(data) {
            const properties = { fileState: Message.Available, tag: "file-gone", fileName: "plan.pdf",
                                 filePath: "/home/alice/plan.pdf", fileSize: 2048, text: "" }
            if (data.sent)
                properties.fileDate = "2026-12-28 10:00:00"
            const item = createTemporaryObject(data.sent ? fileSent : fileReceived, root, properties)
            verify(item !== null)
            files.target = item
            const tile = part(item, "fileView")
            tryCompare(part(tile, "textColumn"), "width", 212, 5000)
            verify(findChild(tile, "transferButton") === null || !findChild(tile, "transferButton").visible)
            item.fileState = Message.Missing
            const button = part(tile, "transferButton")
            verify(button.visible)
            compare(button.iconSource, "qrc:/icons/arrow.down.svg")
            compare(part(button, "btnImage").visible, true)
            compare(part(button, "mouseArea").enabled, true)
            tryCompare(part(tile, "textColumn"), "width", 152, 5000)
            const centre = button.mapToItem(item, button.width / 2, button.height / 2)
            mouseClick(item, centre.x, centre.y)
            compare(files.count, 1)
            // Here again: the button goes, the texts take the room back.
            item.fileState = Message.Available
            verify(!button.visible)
            tryCompare(part(tile, "textColumn"), "width", 212, 5000)
        }

        // A sent file follows the model's moves: a refused upload with the file still here brings
        // the up arrow, the retry the percentage, the finished upload no button; a file on the
        // server only, the down arrow.
        function test_sentFollowsTheModel() {
            const item = createTemporaryObject(fileSent, root, { fileState: Message.Uploading, transferProgress: 5, text: "" })
            const button = part(item, "transferButton")
            verify(item.fileLocalAvailable && item.fileTransferInProgress && item.needsUpload && !item.needsDownload)
            compare(part(button, "inProgressText").text, "\u00a05%")
            item.fileState = Message.Available
            verify(button.visible && item.needsUpload)
            compare(button.iconSource, "qrc:/icons/arrow.up.svg")
            item.fileState = Message.Uploading
            item.transferProgress = 100
            compare(part(button, "inProgressText").text, "99%")
            item.fileDate = "2026-12-28 10:00:00"
            item.fileState = Message.Available
            verify(!button.visible)
            item.fileState = Message.Missing
            verify(item.needsDownload && button.visible)
            compare(button.iconSource, "qrc:/icons/arrow.down.svg")
        }
    }
}
