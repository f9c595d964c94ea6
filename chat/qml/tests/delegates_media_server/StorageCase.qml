import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.types 1.0
import "../support"

// The fixture of the attachment rows' cases over the views' KELD test server and the web peer's
// storage role that its directory names: the main window signed in over the signed-in profile,
// whose sign-in made the real transfer service; bob's attachments uploaded through a transfer
// service of his own and announced by the server; the helpers that find a row of the open chat
// and take a transfer through the storage peer's faults.
ViewTestCase {
    id: fixture

    property var win: null
    readonly property int bob: 102

    function signIn() {
        viewBench.watchWarnings()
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
        tryVerify(() => storageBench.ready(), 20000, "no transfer service made against the storage peer")
        StateManagerKeld.openChat(bob)
        tryVerify(() => mainChat() === bob && view() && view().chatDBID === bob && listView().count > 0, 20000)
    }
    function cleanupTestCase() {
        storageBench.holdUploads(false)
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
    function model() {
        return chatList().messageList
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
    function clickOn(aItem, aPart) {
        const centre = aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        mouseClick(aItem, centre.x, centre.y)
    }
    function rowOfTag(aTag) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getTag(row) === aTag)
                return row
        }
        return -1
    }
    // The delegate of the row of aTag, wholly in view and laid out, or null: rows above it change
    // height as their pictures come in, which moves it.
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
    // The row of aTag once aCondition holds for its delegate.
    function tagRowWhen(aTag, aCondition, aWhat) {
        let item = null
        tryVerify(() => (item = tagItem(aTag)) !== null && aCondition(item), 30000, aWhat)
        return item
    }
    // The tag of the newest sent row of kind aKind named aFileName.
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

    // Bob's file aPath uploaded through his own transfer service; the storage's identifier.
    function bobUploads(aPath) {
        const handle = storageBench.bobUploads(aPath, StateManagerKeld.personalDBID)
        verify(handle !== "", "bob's upload did not start")
        let uid = ""
        tryVerify(() => (uid = storageBench.uploadedUid(handle)) !== "", 30000, "bob's upload did not end")
        verify(/^[0-9a-f]{64}$/.test(uid), uid)
        return uid
    }
    // The server's announcement of bob's file aPath, stored as aUid, as the message aSn (the
    // wire's kind 1 for every file: the client takes picture, video, voice or file from its
    // name); the row's tag.
    function bobAnnounces(aSn, aPath, aUid, aCaption) {
        const name = aPath.substring(aPath.lastIndexOf("/") + 1)
        verify(notificationBench.serverSendsChatOf(aSn, bob, StateManagerKeld.personalDBID, "Bob Baker",
                                                   { kind: 1, text: aCaption, fileUid: aUid, fileName: name,
                                                     fileSize: mediaBench.sizeOf(aPath) }))
        return "bench-" + bob + "-" + aSn
    }
    // Bob's file aPath sent to alice as the message aSn, the first download alice's client starts
    // by itself failing at the storage peer, so that the row waits for a click with the down
    // arrow. The row's tag.
    function bobSends(aSn, aPath, aCaption) {
        const uid = bobUploads(aPath)
        const failed = storageBench.state().failed_downloads
        storageBench.failDownloads(1, 500)
        const errors = viewBench.logCount("ModelManager::onFileTransferDownloadErrorOccurred")
        const tag = bobAnnounces(aSn, aPath, uid, aCaption)
        tryVerify(() => storageBench.state().failed_downloads === failed + 1, 30000, "the download never came")
        tryVerify(() => viewBench.logCount("ModelManager::onFileTransferDownloadErrorOccurred") === errors + 1, 20000,
                  "the failure never reached the model manager")
        tagRowWhen(tag, (aItem) => !aItem.contentLoading && aItem.fileState === Message.Missing, "not missing")
        return tag
    }
    // Progress values above 0 and below 100 in aSeen: at least three, each above the one before.
    function expectRising(aSeen) {
        const reports = aSeen.filter((v) => v > 0 && v < 100)
        verify(reports.length >= 3, "progress seen: " + aSeen.join(", "))
        for (let i = 1; i < reports.length; ++i)
            verify(reports[i] > reports[i - 1], "progress seen: " + aSeen.join(", "))
    }
    // The local file of a picture, video or file row.
    function localPath(aItem) {
        return aItem.imagePath !== undefined ? aItem.imagePath : aItem.filePath
    }
    // The down arrow of a row whose download is not here, ready for a click.
    function expectDownArrow(aItem) {
        compare(aItem.fileState, Message.Missing)
        const button = part(aItem, "transferButton")
        verify(button.visible)
        compare(button.iconSource, "qrc:/icons/arrow.down.svg")
        verify(part(button, "btnImage").visible)
        verify(part(button, "mouseArea").enabled)
    }
    // A click on aPart of the row of aTag whose download the storage peer fails: the down arrow
    // comes back.
    function clickFailsTheDownload(aTag, aPartName) {
        const item = tagRow(aTag)
        const failed = storageBench.state().failed_downloads
        storageBench.failDownloads(1, 500)
        const seen = []
        const watch = () => seen.push(item.transferProgress)
        item.transferProgressChanged.connect(watch)
        clickOn(item, part(item, aPartName))
        tryVerify(() => storageBench.state().failed_downloads === failed + 1, 30000, "the download never came")
        const back = tagRowWhen(aTag, (aItem) => aItem.fileState === Message.Missing, "not missing again")
        item.transferProgressChanged.disconnect(watch)
        expectDownArrow(back)
        // The peer's error text is no part of the file.
        verify(seen.every((v) => v === 0), "progress seen: " + seen.join(", "))
        return back
    }
    // A click on aPart of the row of aTag, the storage peer writing the file of aSize bytes in
    // four pieces, each after the first only once the row has shown the progress of the one
    // before (however late a busy machine delivers it): Downloading with the percentage shown,
    // rising with each piece, then here with no button. The row.
    function clickDownloadsWithARisingPercentage(aTag, aPartName, aSize) {
        const item = tagRow(aTag)
        storageBench.serveDownloadsInSteps(4)
        const seen = []
        const watch = () => seen.push(item.transferProgress)
        item.transferProgressChanged.connect(watch)
        const button = part(item, "transferButton")
        clickOn(item, part(item, aPartName))
        let shown = 0
        for (let piece = 1; item.fileState !== Message.Available; ++piece) {
            tryVerify(() => item.fileState === Message.Available || item.transferProgress > shown, 30000,
                      "no progress after piece " + piece + ": " + seen.join(", "))
            if (item.fileState === Message.Available)
                break
            shown = item.transferProgress
            if (piece === 1) {
                compare(item.fileState, Message.Downloading)
                tryVerify(() => part(button, "inProgressText").visible, 10000)
                verify(/^\u00a0?\d+%$/.test(part(button, "inProgressText").text), part(button, "inProgressText").text)
                verify(!part(button, "mouseArea").enabled)
            }
            storageBench.releaseDownloadStep()
        }
        item.transferProgressChanged.disconnect(watch)
        storageBench.serveDownloadsInSteps(0)
        expectRising(seen)
        const done = tagRowWhen(aTag, (aItem) => aItem.fileState === Message.Available && !aItem.contentLoading,
                                "not here")
        verify(!buttonShown(done), "the transfer button still shows")
        // The file here whole (a voice message's row does not name its path).
        if (localPath(done) !== undefined)
            compare(mediaBench.sizeOf(localPath(done)), aSize)
        return done
    }

    // Sends through aSend while the storage peer refuses the next upload and waits until the
    // refusal has come back to the row of kind aKind named aFileName (or the name aFileName()
    // gives once sent): here, without a date, with the up arrow. The row.
    function sendRefused(aKind, aFileName, aSend) {
        const refused = storageBench.state().refused_uploads
        storageBench.refuseUploads(1, 503)
        const errors = viewBench.logCount("ModelManager::onFileTransferUploadErrorOccurred")
        aSend()
        tryVerify(() => storageBench.state().refused_uploads === refused + 1, 30000, "the upload never came")
        tryVerify(() => viewBench.logCount("ModelManager::onFileTransferUploadErrorOccurred") === errors + 1, 20000,
                  "the refusal never reached the model manager")
        const tag = sentTag(aKind, typeof aFileName === "function" ? aFileName() : aFileName)
        const item = tagRowWhen(tag, (aItem) => aItem.fileState === Message.Available && aItem.fileDate === "",
                                "not refused")
        const button = part(item, "transferButton")
        verify(button.visible)
        compare(button.iconSource, "qrc:/icons/arrow.up.svg")
        verify(part(button, "mouseArea").enabled)
        return item
    }
    // A click on aPart of the refused row aItem: the retry reaches the storage peer, which holds
    // it while the row shows Uploading with its percentage; released, the row has its date and
    // no button. The row.
    function clickRetriesAtTheStoragePeer(aItem, aPartName) {
        const tag = aItem.tag
        const puts = storageBench.requests("PUT")
        const files = storageBench.state().files
        storageBench.holdUploads(true)
        clickOn(aItem, part(aItem, aPartName))
        tryVerify(() => storageBench.state().held_uploads === 1, 30000, "the retry never reached the storage peer")
        compare(storageBench.requests("PUT"), puts + 1)
        const running = tagRowWhen(tag, (aItem) => aItem.fileState === Message.Uploading, "not uploading")
        const button = part(running, "transferButton")
        verify(button.visible)
        verify(part(button, "inProgressText").visible)
        verify(/^\u00a0?\d+%$/.test(part(button, "inProgressText").text), part(button, "inProgressText").text)
        verify(!part(button, "mouseArea").enabled)
        storageBench.holdUploads(false)
        const done = tagRowWhen(tag, (aItem) => aItem.fileState === Message.Available && aItem.fileDate !== "",
                                "not uploaded")
        verify(!buttonShown(done), "the transfer button still shows")
        compare(storageBench.state().files, files + 1)
        return done
    }
    // The newest chat message of the tag aTag the test server received from the client, or null.
    function announcedAs(aTag) {
        const chats = notificationBench.serverReceivedChats()
        for (let i = chats.length - 1; i >= 0; --i) {
            if (chats[i].tag === aTag)
                return chats[i]
        }
        return null
    }
    // The announcement of the sent row aTag at the server: to bob, named aFileName, with an
    // identifier of the storage's.
    function expectAnnounced(aTag, aFileName) {
        let chat = null
        tryVerify(() => (chat = announcedAs(aTag)) !== null, 30000, "nothing announced")
        compare(chat.to, bob)
        compare(chat.fileName, aFileName)
        verify(/^[0-9a-f]{64}$/.test(chat.fileUid), chat.fileUid)
    }
}
