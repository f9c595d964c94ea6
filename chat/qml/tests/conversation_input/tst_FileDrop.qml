import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../conversation_tools"

// Files dragged onto the conversation view or pasted into its composer: the overlay's title by
// the count of real files, the review pop-up with only the files that exist, its size limits and
// place, Send uploading (the file messages at the views' test server), Cancel and removing every
// file sending nothing, a chat switch closing it, and no drop without a chat.
ToolsCase {
    id: testCase
    name: "FileDrop"

    property string folder: ""

    function initTestCase() {
        signIn()
        viewBench.storeMessages(103, [{ sn: 9901, text: "send me files" }])
        viewBench.storeMessages(104, [{ sn: 9911, text: "another chat" }])
        const probe = viewBench.makeFile("probe.txt", 1)
        folder = probe.substring(0, probe.lastIndexOf("/"))
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function cleanup() {
        viewBench.leaveDrag()
        const v = view()
        if (v && v.dropPicker && v.dropPicker.opened)
            v.dropPicker.close()
        checkWarnings()
    }

    function picker() {
        return view().dropPicker
    }
    // The view makes its review at the first drop: none before.
    function reviewOpen() {
        const review = view() ? view().dropPicker : null
        return !!review && review.opened
    }
    function inPicker(aName) {
        const item = findChild(picker().contentItem, aName)
        verify(item !== null, "no item " + aName + " in the review")
        return item
    }
    function fileMessagesAtServer() {
        return serverChats().length
    }

    function test_a_theOverlayTitleFollowsTheRealFiles_data() {
        return [
            { tag: "one file", items: ["one.txt"], count: 1, title: "Drop file to send" },
            { tag: "three files", items: ["a.txt", "b.txt", "c.txt"], count: 3, title: "Drop 3 files to send" },
            { tag: "a folder", items: [], folder: true, count: 0, title: "Drop file to send" },
            { tag: "a web link", items: [], link: "https://example.org/page", count: 0, title: "Drop file to send" }
        ]
    }
    function test_a_theOverlayTitleFollowsTheRealFiles(data) {
        openInMain(103)
        const items = data.items.map((aName) => viewBench.makeFile(aName, 10))
        if (data.folder)
            items.push(folder)
        if (data.link)
            items.push(data.link)
        const overlay = child("dropOverlay")
        verify(!overlay.visible)
        verify(viewBench.dragOver(view(), items))
        verify(overlay.visible)
        compare(child("dropArea").dragFileCount, data.count)
        compare(child("dropOverlayTitle").text, data.title)
        compare(child("dropOverlayHint").text, "Review before sending")
        compare(child("dropCard").width, 320)
        compare(child("dropCard").height, 118)
        viewBench.leaveDrag()
        verify(!overlay.visible)
        compare(child("dropArea").dragFileCount, 0)
        if (data.count === 0) {
            // Dropped, it does nothing.
            viewBench.dropFiles(view(), items)
            compare(child("dropArea").dragFileCount, 0)
            verify(!reviewOpen())
        }
    }

    function test_b_twoFilesOneGoneGiveOneRecordAndCancelSendsNothing() {
        openInMain(103)
        const kept = viewBench.makeFile("kept.txt", 120)
        verify(viewBench.dropFiles(view(), [kept, folder + "/gone.txt"]))
        tryVerify(() => reviewOpen(), 10000, "no review")
        compare(picker().fileItems.length, 1)
        compare(picker().fileItems[0].path, kept)
        compare(picker().fileItems[0].name, "kept.txt")
        compare(picker().dbid, 103)
        compare(inPicker("dropTitle").text, "Send this file?")
        compare(inPicker("dropSend").mText, "Send")
        const before = fileMessagesAtServer()
        mouseClick(inPicker("dropCancel"))
        tryVerify(() => !reviewOpen(), 10000)
        compare(picker().fileItems.length, 0)
        compare(picker().dbid, -1)
        compare(fileMessagesAtServer(), before)
    }

    function test_c_aPasteTakesTheSameRoadAndSendUploads() {
        openInMain(103)
        const first = viewBench.makeFile("paste-a.txt", 30)
        const second = viewBench.makeFile("paste-b.txt", 40)
        viewBench.setClipboardFiles([first, second])
        textArea().forceActiveFocus()
        keyClick(Qt.Key_V, Qt.ControlModifier)
        tryVerify(() => reviewOpen(), 10000, "no review")
        compare(picker().fileItems.map((aItem) => aItem.path), [first, second])
        compare(picker().totalSize, 70)
        compare(inPicker("dropTitle").text, "Send 2 files?")
        compare(inPicker("dropSend").mText, "Send 2")
        const before = fileMessagesAtServer()
        mouseClick(inPicker("dropSend"))
        tryVerify(() => !reviewOpen(), 10000)
        tryVerify(() => fileMessagesAtServer() === before + 2, 60000, "the files did not reach the server")
        for (const sent of serverChats().slice(before))
            compare(sent.to, 103)
        tryVerify(() => listView().atYEnd, 10000, "the list is not at its newest row")
    }

    function test_d_theReviewIsLimitedAndCentredAndEmptiedItCloses() {
        openInMain(103)
        const files = []
        for (let i = 0; i < 14; ++i)
            files.push(viewBench.makeFile("a-rather-long-file-name-to-widen-the-review-number-" + i + ".txt", 5))
        verify(viewBench.dropFiles(view(), files))
        tryVerify(() => reviewOpen(), 10000)
        const v = view()
        tryVerify(() => picker().height > 0, 10000)
        verify(picker().width <= v.width * 0.7 + 0.5, "width " + picker().width)
        verify(picker().height <= v.height * 0.7 + 0.5, "height " + picker().height)
        verify(picker().width >= 320)
        fuzzyCompare(picker().x, Math.max(0, (v.width - picker().width) / 2), 1)
        fuzzyCompare(picker().y, Math.max(0, (v.height - picker().height) / 2), 1)
        // Removing every file closes the review without sending.
        const before = fileMessagesAtServer()
        let guard = 0
        while (reviewOpen() && guard++ < 20) {
            const list = inPicker("dropFileList")
            list.positionViewAtBeginning()
            const row = list.itemAtIndex(0)
            verify(row !== null)
            mouseClick(findChild(row, "dropFileRemove"))
        }
        verify(!reviewOpen())
        compare(fileMessagesAtServer(), before)
    }

    function test_e_aChatSwitchClosesTheReview() {
        openInMain(103)
        verify(viewBench.dropFiles(view(), [viewBench.makeFile("switch.txt", 7)]))
        tryVerify(() => reviewOpen(), 10000)
        StateManagerKeld.openChat(104)
        tryVerify(() => view() && view().chatDBID === 104, 20000)
        verify(!reviewOpen())
        openInMain(103)
        verify(!reviewOpen())
    }

    function test_f_noDropWithoutAChat() {
        openInMain(103)
        StateManagerKeld.closeChat()
        tryVerify(() => view() && !view().isChatOpen, 20000)
        verify(!child("dropArea").enabled)
        viewBench.dragOver(view(), [viewBench.makeFile("nowhere.txt", 3)])
        verify(!child("dropOverlay").visible)
        viewBench.leaveDrag()
    }
}
