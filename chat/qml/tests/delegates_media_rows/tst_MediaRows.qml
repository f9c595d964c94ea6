import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.types 1.0
import "../support"

// The picture and video rows over the real rows of the signed-in profile's chats: the model
// manager's file states and paths for a picture kept in the chat's folder and one that is not
// there, the picture drawn by the sizing rule in the conversation list, a double click opening
// the model's path at the bench's capture, a right click on the picture or its button opening the
// message menu, and the download button's click reaching the model manager with the row's tag.
ViewTestCase {
    id: testCase
    name: "MediaRows"

    property var win: null
    readonly property int chat: 104

    function initTestCase() {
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
        // The received picture is kept where the model manager looks for it.
        const kept = viewBench.writeChatFile(chat, "harbour.png", "")
        verify(kept !== "")
        verify(mediaBench.copyOver(mediaBench.picture("harbour-source.png", 1000, 500), kept))
        viewBench.storeMessages(chat, [
            { sn: 8101, kind: 1, outgoing: false, fileName: "harbour.png", fileSize: 4000, text: "the <b>harbour</b>" },
            { sn: 8102, kind: 1, outgoing: false, fileName: "not-here.png", fileSize: 4000 },
            { sn: 8103, kind: 2, outgoing: false, fileName: "not-here.mp4", fileSize: 4000 },
        ])
        StateManagerKeld.openChat(chat)
        tryVerify(() => mainChat() === chat && view() && view().chatDBID === chat && listView().count > 0, 20000)
        tryVerify(() => rowOf(8101) >= 0 && rowOf(8102) >= 0 && rowOf(8103) >= 0, 20000)
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function cleanup() {
        if (menu() && menu().visible)
            menu().close()
        tryVerify(() => !menu().visible, 5000)
        checkWarnings()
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
    function menu() {
        return findChild(chatList(), "menu")
    }
    function model() {
        return chatList().messageList
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function rowOf(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn)
                return row
        }
        return -1
    }
    function snRow(aSn) {
        let row = -1
        tryVerify(() => (row = rowOf(aSn)) >= 0, 20000, "no row with serial " + aSn)
        const list = listView()
        list.positionViewAtIndex(row, ListView.Contain)
        list.forceLayout()
        const item = list.itemAtIndex(row)
        verify(item !== null)
        tryVerify(() => !isPolishScheduled(part(item, "columnText")), 5000)
        return item
    }
    function part(aItem, aName) {
        const found = findChild(aItem, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    // The row's delegate wholly inside the list: rows above it change height as their pictures
    // and the model's preparation come in, which moves it.
    function inView(aItem, aSn) {
        const list = listView()
        tryVerify(() => {
            list.positionViewAtIndex(rowOf(aSn), ListView.Contain)
            list.forceLayout()
            const at = aItem.mapToItem(list, 0, 0)
            return at.y >= 0 && at.y + aItem.height <= list.height
        }, 10000)
    }
    function rightClickOn(aItem, aPart) {
        const centre = aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        viewBench.placeCursor(aItem, centre.x, centre.y)
        mouseClick(aItem, centre.x, centre.y, Qt.RightButton)
        tryVerify(() => menu().opened, 5000)
        menu().close()
        tryVerify(() => !menu().visible, 5000)
    }

    function test_keptPictureShownAndOpened() {
        const item = snRow(8101)
        compare(item.objectName, "ChatImageExternal")
        tryVerify(() => item.fileState === Message.Available && !item.contentLoading, 20000)
        verify(item.imagePath !== "")
        compare(item.imageSourceUrl, mediaBench.urlOf(item.imagePath))
        tryVerify(() => item.pictureShown, 10000)
        const image = part(item, "image")
        compare(image.width, 270)
        compare(image.height, 135)
        tryCompare(part(item, "imageContainer"), "height", 140, 5000)
        // The caption as sent.
        const caption = part(item, "msgBodyText")
        compare(caption.getText(0, caption.length), "the <b>harbour</b>")
        const opened = viewBench.openedUrls().length
        const corner = part(item, "imageContainer").mapToItem(item, 20, 20)
        inView(item, 8101)
        mouseDoubleClickSequence(item, corner.x, corner.y)
        compare(viewBench.openedUrls().length, opened + 1)
        compare(viewBench.openedUrls()[opened], mediaBench.urlOf(item.imagePath))
        inView(item, 8101)
        rightClickOn(item, image)
    }

    function test_missingFileAskedForByItsTag_data() {
        return [ { tag: "picture", sn: 8102, kind: "ChatImageExternal" }, { tag: "video", sn: 8103, kind: "ChatVideoExternal" } ]
    }
    function test_missingFileAskedForByItsTag(data) {
        const item = snRow(data.sn)
        compare(item.objectName, data.kind)
        tryVerify(() => !item.contentLoading, 20000)
        compare(item.fileState, Message.Missing)
        const button = part(item, "transferButton")
        verify(button.visible)
        compare(button.iconSource, "qrc:/icons/arrow.down.svg")
        if (data.kind === "ChatImageExternal") {
            verify(!item.pictureShown)
            tryCompare(part(item, "imageContainer"), "height", 280, 5000)
        } else {
            verify(!part(item, "playButton").visible)
        }
        // A right click on the button asks for the menu, like one on the rest of the picture.
        inView(item, data.sn)
        rightClickOn(item, button)
        const centre = button.mapToItem(item, button.width / 2, button.height / 2)
        mouseClick(item, centre.x, centre.y)
        // The model manager marks the row's message as downloading.
        tryCompare(item, "fileState", Message.Downloading, 10000)
        compare(model().getTag(rowOf(data.sn)), item.tag)
        verify(part(button, "inProgressText").visible)
        verify(!part(button, "mouseArea").enabled)
    }
}
