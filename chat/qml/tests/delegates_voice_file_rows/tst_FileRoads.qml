import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.types 1.0
import "../support"

// The sent file and voice-message rows over the real rows of the signed-in profile's chat, the
// model manager and the transfer service over memory: an upload the service refuses comes back
// with the up arrow, the retry from the row shows the percentage while it runs and ends with the
// file's date and no button (the recording then playable); a retry whose file has gone leaves
// the row with no control.
ViewTestCase {
    id: testCase
    name: "FileRoads"

    property var win: null
    readonly property int chat: 104

    function initTestCase() {
        viewBench.watchWarnings()
        viewBench.installFakeTransfers()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 700
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        // Two received files not here: one the service serves, one it does not know.
        viewBench.storeMessages(chat, [
            { sn: 8301, kind: 4, outgoing: false, fileName: "agenda.pdf", fileSize: 11, fileUid: "uid-agenda" },
            { sn: 8302, kind: 4, outgoing: false, fileName: "lost.pdf", fileSize: 11, fileUid: "uid-lost" },
        ])
        StateManagerKeld.openChat(chat)
        tryVerify(() => mainChat() === chat && view() && view().chatDBID === chat && listView().count > 0, 20000)
        tryVerify(() => rowOf(8301) >= 0 && rowOf(8302) >= 0, 20000)
    }
    function rowOf(aSn) {
        const model = chatList().messageList
        const rows = model.rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model.getSN(row) === aSn)
                return row
        }
        return -1
    }
    // The row's delegate, wholly inside the list.
    function snRow(aSn) {
        const list = listView()
        let item = null
        tryVerify(() => {
            const row = rowOf(aSn)
            if (row < 0)
                return false
            list.positionViewAtIndex(row, ListView.Contain)
            list.forceLayout()
            item = list.itemAtIndex(row)
            if (!item || isPolishScheduled(part(item, "columnText")))
                return false
            const at = item.mapToItem(list, 0, 0)
            return at.y >= 0 && at.y + item.height <= list.height
        }, 20000, "row " + aSn + " in view")
        return item
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function chatList() {
        return findChild(view(), "chatList")
    }
    function listView() {
        return findChild(chatList(), "list")
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    // Whether the row's transfer button shows: it is made only the first time it shows, so a
    // row made after its transfer ended has none.
    function buttonShown(aItem) {
        const button = findChild(aItem, "transferButton")
        return button !== null && button.visible
    }
    function part(aItem, aName) {
        const found = findChild(aItem, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    function rowOfTag(aTag) {
        const model = chatList().messageList
        const rows = model.rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model.getTag(row) === aTag)
                return row
        }
        return -1
    }
    // The tag of the sent row of kind aKind named aFileName, among the newest rows.
    function sentTag(aKind, aFileName) {
        const list = listView()
        let tag = ""
        tryVerify(() => {
            for (let row = 0; row < Math.min(6, list.count); ++row) {
                list.positionViewAtIndex(row, ListView.Contain)
                list.forceLayout()
                const item = list.itemAtIndex(row)
                if (item && item.objectName === aKind && item.fileName === aFileName && item.tag !== "") {
                    tag = item.tag
                    return true
                }
            }
            return false
        }, 20000, "no " + aKind + " row for " + aFileName)
        return tag
    }
    // The delegate of the row of aTag, wholly in view, or null.
    function tagItem(aTag) {
        const list = listView()
        const row = rowOfTag(aTag)
        if (row < 0)
            return null
        list.positionViewAtIndex(row, ListView.Contain)
        list.forceLayout()
        const item = list.itemAtIndex(row)
        if (!item || isPolishScheduled(part(item, "columnText")))
            return null
        const at = item.mapToItem(list, 0, 0)
        return at.y >= 0 && at.y + item.height <= list.height ? item : null
    }
    function tagRow(aTag) {
        let item = null
        tryVerify(() => (item = tagItem(aTag)) !== null, 20000, "row " + aTag + " in view")
        return item
    }
    // Sends through aSend and waits until the service's refusal has come back to the row.
    function sendRefused(aKind, aFileName, aSend) {
        tryVerify(() => viewBench.failNextUpload(503, "storage refused"), 20000, "no transfer service made")
        const errors = viewBench.logCount("ModelManager::onFileTransferUploadErrorOccurred")
        aSend()
        tryVerify(() => viewBench.logCount("ModelManager::onFileTransferUploadErrorOccurred") === errors + 1, 20000,
                  "the refusal never came")
        const tag = sentTag(aKind, aFileName)
        tryVerify(() => {
            const item = tagItem(tag)
            return item !== null && item.fileState === Message.Available && item.fileDate === ""
        }, 20000, "not refused")
        return tagRow(tag)
    }
    function uploadedAgain(aTag) {
        tryVerify(() => {
            const item = tagItem(aTag)
            return item !== null && item.fileState === Message.Available && item.fileDate !== ""
        }, 20000, "not uploaded again")
        return tagRow(aTag)
    }
    function clickOn(aItem, aPart) {
        const centre = aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        mouseClick(aItem, centre.x, centre.y)
    }
    function test_a_refusedFileUploadRetriedFromTheTile() {
        const file = viewBench.makeFile("plan.txt", 64)
        const item = sendRefused("ChatFilePersonal", "plan.txt", () => StateManagerKeld.uploadFile([file], chat))
        const tag = item.tag
        const button = part(item, "transferButton")
        verify(button.visible)
        compare(button.iconSource, "qrc:/icons/arrow.up.svg")
        verify(part(item, "messageFlag").visible)
        // The retry from the tile: the percentage while it runs, then the date and no button.
        verify(viewBench.holdTransfers())
        clickOn(item, part(item, "fileView"))
        tryCompare(item, "fileState", Message.Uploading, 10000)
        verify(button.visible)
        verify(part(button, "inProgressText").visible)
        verify(/^\u00a0?\d+%$/.test(part(button, "inProgressText").text), part(button, "inProgressText").text)
        verify(!part(button, "mouseArea").enabled)
        verify(viewBench.releaseTransfers())
        const done = uploadedAgain(tag)
        verify(!buttonShown(done), "the transfer button still shows")
    }

    function test_b_sentRecordingRefusedThenRetriedThenPlayable() {
        const kept = viewBench.writeChatFile(chat, "road.wav", "")
        verify(kept !== "")
        verify(mediaBench.copyOver(mediaBench.wav("road-source.wav", 1200), kept))
        const item = sendRefused("ChatAudioPersonal", "road.wav", () => viewBench.sendRecording(kept, chat))
        const tag = item.tag
        // Not uploaded: the bar, the up arrow, no play button.
        verify(part(item, "seekbar").visible)
        verify(!part(item, "playButton").visible)
        const button = part(item, "transferButton")
        verify(button.visible)
        compare(button.iconSource, "qrc:/icons/arrow.up.svg")
        clickOn(item, button)
        const done = uploadedAgain(tag)
        verify(!buttonShown(done), "the transfer button still shows")
        verify(part(done, "playButton").visible)
        verify(part(done, "seekbar").visible)
    }

    function test_c_retryWhoseFileHasGone() {
        const file = viewBench.makeFile("gone.txt", 64)
        const item = sendRefused("ChatFilePersonal", "gone.txt", () => StateManagerKeld.uploadFile([file], chat))
        verify(item.filePath !== "")
        verify(mediaBench.removeFile(item.filePath))
        const tag = item.tag
        const before = viewBench.logCount("ModelManager::retryUpload - Missing file on disk for tag " + tag)
        clickOn(item, part(item, "fileView"))
        tryVerify(() => {
            const row = tagItem(tag)
            return row !== null && row.fileState === Message.Missing
        }, 10000, "not missing")
        compare(viewBench.logCount("ModelManager::retryUpload - Missing file on disk for tag " + tag), before + 1)
        // Gone here and never uploaded: no control.
        const gone = tagRow(tag)
        verify(!buttonShown(gone), "the transfer button still shows")
        compare(gone.fileDate, "")
    }

    // A received file downloaded: the percentage while it runs, rising with each report, then the
    // file here and no button.
    function test_d_receivedFileDownloadedWithARisingPercentage() {
        const item = snRow(8301)
        compare(item.objectName, "ChatFileExternal")
        tryVerify(() => !item.contentLoading, 20000)
        compare(item.fileState, Message.Missing)
        const button = part(item, "transferButton")
        verify(button.visible)
        compare(button.iconSource, "qrc:/icons/arrow.down.svg")
        tryVerify(() => viewBench.serveFile("uid-agenda", "the agenda", 4), 20000, "no transfer service made")
        const seen = []
        const watch = () => seen.push(item.transferProgress)
        item.transferProgressChanged.connect(watch)
        verify(viewBench.holdTransfers())
        clickOn(item, part(item, "fileView"))
        tryCompare(item, "fileState", Message.Downloading, 10000)
        verify(part(button, "inProgressText").visible)
        verify(!part(button, "mouseArea").enabled)
        verify(viewBench.releaseTransfers())
        tryCompare(item, "fileState", Message.Available, 20000)
        item.transferProgressChanged.disconnect(watch)
        verify(!button.visible)
        const reports = seen.filter((v) => v > 0)
        verify(reports.length >= 3, "progress seen: " + seen.join(", "))
        for (let i = 1; i < reports.length; ++i)
            verify(reports[i] > reports[i - 1], "progress seen: " + seen.join(", "))
        // Here now: a click on the tile opens it with the desktop's handler.
        const opened = viewBench.openedUrls().length
        clickOn(item, part(item, "fileView"))
        tryVerify(() => viewBench.openedUrls().length === opened + 1, 10000)
        verify(viewBench.openedUrls()[opened].endsWith("agenda.pdf"), viewBench.openedUrls()[opened])
    }

    // A download the service fails: the down arrow again, ready for another try.
    function test_e_failedDownloadBringsTheArrowBack() {
        const item = snRow(8302)
        tryVerify(() => !item.contentLoading, 20000)
        compare(item.fileState, Message.Missing)
        const errors = viewBench.logCount("ModelManager::onFileTransferDownloadErrorOccurred")
        clickOn(item, part(item, "fileView"))
        tryVerify(() => viewBench.logCount("ModelManager::onFileTransferDownloadErrorOccurred") === errors + 1, 20000)
        tryCompare(item, "fileState", Message.Missing, 10000)
        const button = part(item, "transferButton")
        verify(button.visible)
        verify(part(button, "btnImage").visible)
        compare(button.iconSource, "qrc:/icons/arrow.down.svg")
        verify(part(button, "mouseArea").enabled)
    }
}
