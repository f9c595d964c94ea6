import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../conversation_tools"

// The review of dropped files in the conversation view over the real state manager, model
// manager and database worker, with the transfer service over memory: its texts by the number of
// files, the byte texts, removals, Send handing on the paths in order (the view uploading them),
// entries without a path, an upload's refusal reaching the banner, events for other chats, a
// chat change, and files dropped on the row of a chat not shown opening that chat's review.
ToolsCase {
    id: testCase
    name: "DropReview"

    function initTestCase() {
        signIn()
        viewBench.storeMessages(103, [{ sn: 9831, text: "drop here" }])
        viewBench.storeMessages(104, [{ sn: 9841, text: "or here" }])
        viewBench.storeMessages(105, [{ sn: 9851, text: "or there" }])
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function cleanup() {
        const v = view()
        if (v && v.dropPicker && v.dropPicker.opened)
            v.dropPicker.close()
        checkWarnings()
    }

    function picker() {
        // Made by the view at its first opening, as a drop's offer makes it.
        return view().picker("dropPicker")
    }
    function inPicker(aName) {
        const item = findChild(picker().contentItem, aName)
        verify(item !== null, "no item " + aName + " in the review")
        return item
    }
    // The chats list's row of aDbid, laid out.
    function chatRow(aDbid) {
        const list = findChild(win.contentItem, "chatsList")
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            const item = list.itemAtIndex(i)
            if (item && item.mDbid === aDbid)
                return item
        }
        return null
    }
    function entries(aSizes) {
        return aSizes.map((aSize, aIndex) => ({ "path": "/nowhere/file-" + aIndex, "name": "file-" + aIndex,
                                                "size": aSize }))
    }

    function test_a_textsByCount_data() {
        return [
            { tag: "one", sizes: [1536], total: 1536, title: "Send this file?", subtitle: "1.5kB", send: "Send" },
            { tag: "two", sizes: [100, 200], total: 300, title: "Send 2 files?", subtitle: "2 items, 300B",
              send: "Send 2" },
            { tag: "three", sizes: [1024, 1024, 1048576], total: 1050624, title: "Send 3 files?",
              subtitle: "3 items, 1.0MB", send: "Send 3" }
        ]
    }
    function test_a_textsByCount(data) {
        openInMain(103)
        picker().openWithFiles(entries(data.sizes), data.total, 103)
        tryVerify(() => picker().opened, 5000)
        compare(picker().fileCount, data.sizes.length)
        compare(inPicker("dropTitle").text, data.title)
        compare(inPicker("dropSubtitle").text, data.subtitle)
        compare(inPicker("dropSend").mText, data.send)
        verify(inPicker("dropSend").enabled)
        compare(inPicker("dropCancel").mText, "Cancel")
        // One row per entry, with the entry's size text.
        const list = inPicker("dropFileList")
        tryCompare(list, "count", data.sizes.length)
        const row = list.itemAtIndex(0)
        compare(findChild(row, "dropFileName").text, "file-0")
        compare(findChild(row, "dropFileSize").text, picker().formatBytes(data.sizes[0]))
    }

    function test_b_formatBytes_data() {
        return [
            { tag: "nothing", bytes: 0, text: "0B" },
            { tag: "512", bytes: 512, text: "512B" },
            { tag: "1023", bytes: 1023, text: "1023B" },
            { tag: "1024", bytes: 1024, text: "1.0kB" },
            { tag: "1536", bytes: 1536, text: "1.5kB" },
            { tag: "just under a megabyte", bytes: 1048575, text: "1024.0kB" },
            { tag: "1048576", bytes: 1048576, text: "1.0MB" },
            { tag: "2.25 MB", bytes: 2359296, text: "2.3MB" },
            { tag: "1073741824", bytes: 1073741824, text: "1.0GB" },
            { tag: "5 GB", bytes: 5368709120, text: "5.0GB" },
            { tag: "absent", bytes: undefined, text: "0B" }
        ]
    }
    function test_b_formatBytes(data) {
        openInMain(103)
        compare(picker().formatBytes(data.bytes), data.text)
    }

    function test_c_removalsLowerCountAndTotalAndTheLastCloses() {
        openInMain(103)
        // The sizes add up to more than the total given: the total stops at 0.
        picker().openWithFiles(entries([1000, 3000, 500]), 3500, 103)
        tryVerify(() => picker().opened, 5000)
        picker().removeFileAt(5)
        picker().removeFileAt(-1)
        compare(picker().fileCount, 3)
        const list = inPicker("dropFileList")
        tryCompare(list, "count", 3)
        mouseClick(findChild(list.itemAtIndex(0), "dropFileRemove"))
        compare(picker().fileCount, 2)
        compare(picker().totalSize, 2500)
        compare(inPicker("dropTitle").text, "Send 2 files?")
        compare(inPicker("dropSubtitle").text, "2 items, 2.4kB")
        compare(picker().fileItems.map((aItem) => aItem.name), ["file-1", "file-2"])
        picker().removeFileAt(0)
        compare(picker().totalSize, 0)
        compare(inPicker("dropSubtitle").text, "0B")
        compare(inPicker("dropTitle").text, "Send this file?")
        picker().removeFileAt(0)
        tryVerify(() => !picker().visible, 5000, "the last removal leaves it open")
        compare(picker().fileCount, 0)
        compare(picker().dbid, -1)
        // A later opening starts from its own entries only.
        picker().openWithFiles(entries([7]), 7, 103)
        tryVerify(() => picker().opened, 5000)
        compare(picker().fileCount, 1)
        compare(picker().totalSize, 7)
    }

    function test_d_sendHandsOnThePathsInOrderAndTheViewUploads() {
        openInMain(103)
        const first = viewBench.makeFile("first.txt", 11)
        const second = viewBench.makeFile("second.txt", 22)
        const third = viewBench.makeFile("third.txt", 33)
        verify(viewBench.dropFiles(view(), [first, second, third]))
        tryVerify(() => picker().opened, 10000, "no review")
        // An entry without a path is shown and left out of the send.
        const items = picker().fileItems.slice()
        items.splice(1, 0, { "name": "no-path.txt", "size": 5 })
        picker().openWithFiles(items, picker().totalSize + 5, 103)
        compare(picker().fileCount, 4)
        compare(picker().selectedFilePaths(), [first, second, third])
        sendSpy.target = picker()
        sendSpy.clear()
        const before = serverChats().length
        const rows = child("chatList").messageList.rowCount()
        listView().positionViewAtEnd()
        mouseClick(inPicker("dropSend"))
        tryVerify(() => !picker().visible, 5000)
        compare(sendSpy.count, 1)
        compare(sendSpy.signalArguments[0][0], [first, second, third])
        compare(sendSpy.signalArguments[0][1], 103)
        tryVerify(() => child("chatList").messageList.rowCount() === rows + 3, 20000)
        tryVerify(() => serverChats().length === before + 3, 60000, "the files did not reach the server")
        for (const sent of serverChats().slice(before))
            compare(sent.to, 103)
        tryVerify(() => listView().atYEnd, 10000, "the list is not at its newest row")
    }

    function test_e_noPathLeftMeansSendDoesNothing() {
        openInMain(103)
        picker().openWithFiles([{ "name": "a", "size": 1 }, { "path": "", "name": "b", "size": 2 }], 3, 103)
        tryVerify(() => picker().opened, 5000)
        sendSpy.target = picker()
        sendSpy.clear()
        const logged = viewBench.logCount("ModelManager::uploadFileWithDBID - DBID: 103")
        verify(inPicker("dropSend").enabled)
        mouseClick(inPicker("dropSend"))
        verify(picker().opened, "the review closed")
        compare(sendSpy.count, 0)
        compare(viewBench.logCount("ModelManager::uploadFileWithDBID - DBID: 103"), logged)
        // A press outside does not close it; the close button does, and empties it.
        mouseClick(win.contentItem, 5, 5)
        verify(picker().opened)
        mouseClick(inPicker("dropClose"))
        tryVerify(() => !picker().visible, 5000)
        compare(picker().fileCount, 0)
        compare(picker().totalSize, 0)
    }

    function test_f_anEmptyFilesRefusalReachesTheBanner() {
        openInMain(103)
        const empty = viewBench.makeFile("empty.txt", 0)
        verify(viewBench.dropFiles(view(), [empty]))
        tryVerify(() => picker().opened, 10000)
        compare(inPicker("dropSubtitle").text, "0B")
        // The transfer service refuses it as the file server's worker does an empty file.
        verify(viewBench.failNextUpload(11, "File is empty"))
        mouseClick(inPicker("dropSend"))
        tryVerify(() => !picker().visible, 5000)
        tryCompare(child("chatViewBg"), "infoBannerText", "File is empty", 20000)
    }

    function test_g_anotherChatsEventIsIgnoredAndAChatChangeCloses() {
        openInMain(103)
        picker().openWithFiles(entries([10, 20]), 30, 103)
        tryVerify(() => picker().opened, 5000)
        // Another chat's drop event leaves the review as it is.
        StateManagerKeld.dropFilesEvent([{ "path": "/nowhere/x", "name": "x", "size": 1 }], 1, 104)
        compare(picker().fileCount, 2)
        compare(picker().dbid, 103)
        // The same chat's replaces the entries, it does not add to them.
        StateManagerKeld.dropFilesEvent([{ "path": "/nowhere/y", "name": "y", "size": 4 }], 4, 103)
        compare(picker().fileCount, 1)
        compare(picker().totalSize, 4)
        const old = view()
        StateManagerKeld.openChat(104)
        tryVerify(() => view() && view().chatDBID === 104, 20000)
        verify(!old || !old.dropPicker || !old.dropPicker.opened)
        verify(!view().dropPicker || !view().dropPicker.opened)
    }

    function test_h_aDropOnAnotherChatsRowOpensThatChatWithItsReview() {
        openInMain(103)
        const first = viewBench.makeFile("row-a.txt", 100)
        const second = viewBench.makeFile("row-b.txt", 250)
        const row = chatRow(105)
        verify(row !== null, "no row of chat 105")
        verify(viewBench.dropFiles(row, [first, second]))
        tryVerify(() => mainChat() === 105 && view() && view().chatDBID === 105, 20000)
        tryVerify(() => picker().opened, 10000, "the review of the chat the drop opened")
        compare(picker().dbid, 105)
        compare(picker().fileItems.map((aItem) => aItem.path), [first, second])
        compare(picker().totalSize, 350)
        // Given once (the view asked when it was made): the next view of the chat opens none.
        settle()
        compare(Object.keys(StateManagerKeld.takePendingDrop(105)).length, 0)
        picker().close()
        openInMain(103)
        openInMain(105)
        settle()
        verify(!view().dropPicker || !view().dropPicker.opened)
    }

    SignalSpy {
        id: sendSpy
        target: null
        signalName: "sendFiles"
    }
}
