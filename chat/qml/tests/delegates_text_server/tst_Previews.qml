import QtQuick
import QtTest
import velkora.stateManagerKeld 1.0

// Link previews over the real list: bob's messages reach alice's open chat with him through the
// views' KELD test server; the model manager's link finder hands the first link to its preview
// cache, whose real fetcher (under its test limits) reads the page from the loopback web peer.
TextServerCase {
    id: testCase
    name: "Previews"

    readonly property int bob: 102
    property string titled: ""
    property string untitled: ""

    SignalSpy { id: rowClicks; signalName: "itemClicked" }

    function initTestCase() {
        // The titled page takes a second or two to arrive: its row is in the list before it.
        titled = webBench.servePage("/titled", "<html><head><title>The article</title>"
                                    + "<meta name=\"description\" content=\"What it is about\"></head>"
                                    + "<body>" + "x".repeat(200) + "</body></html>", 150)
        untitled = webBench.servePage("/untitle", "<html><head>"
                                      + "<meta name=\"description\" content=\"A page without a title\"></head></html>")
        verify(titled !== "" && untitled !== "")
        signIn()
        openInMain(bob)
    }

    function bobSends(aSn, aText) {
        verify(notificationBench.serverSendsChatOfKind(aSn, bob, StateManagerKeld.personalDBID, "Bob Baker", aText, 0, -1))
    }
    // A row's preview, made once the row has a title to show; a stand-in that shows nothing
    // before that.
    function previewOf(aItem) {
        const found = findChild(aItem, "webPreviewBox")
        return found === null ? { visible: false, height: 0 } : found
    }

    function test_1_untitledPageShowsNoPreview() {
        bobSends(21001, "page " + untitled)
        const item = snRow(21001)
        tryVerify(() => webBench.requestedTargets().indexOf("/untitle") >= 0, 20000, "the page was not asked for")
        // The next page is fetched only once this one's answer has been handled: the previews of a
        // run are fetched one after another.
        bobSends(21002, "page " + titled)
        const next = snRow(21002)
        tryVerify(() => previewOf(next).visible, 30000, "no preview for the titled page")
        compare(snRow(21001), item)
        compare(item.titleWebPreview, "")
        verify(!previewOf(item).visible)
        // A hidden preview takes no room: the two texts are as long, the rows differ by the preview.
        // (The column lays the preview out on its next polish.)
        const grown = () => part(next, "messageBubble").height - part(item, "messageBubble").height
        tryVerify(() => grown() === previewOf(next).height + next.custom_margin - 3, 5000, "grown by " + grown())
    }

    function test_2_previewArrivesIntoTheShownRow() {
        const path = "/later"
        const later = webBench.servePage(path, "<html><head><title>Arrives later</title>"
                                         + "<meta name=\"description\" content=\"Slowly\"></head>"
                                         + "<body>" + "y".repeat(200) + "</body></html>", 150)
        bobSends(21003, "slow " + later)
        const item = snRow(21003)
        // The row is shown before its preview's roles arrive, and the same row takes them.
        verify(!previewOf(item).visible)
        const before = item.height
        tryVerify(() => previewOf(item).visible, 30000, "no preview")
        compare(snRow(21003), item)
        compare(item.titleWebPreview, "Arrives later")
        compare(item.descriptionWebPreview, "Slowly")
        compare(item.linkWebPreview, later)
        compare(part(previewOf(item), "webPreviewTitle").text, "Arrives later")
        tryVerify(() => item.height === before + previewOf(item).height + item.custom_margin - 3, 5000,
                  "row height " + item.height + " from " + before)
        compare(item.height, part(item, "messageBubble").height + item.padding + headerHeight(item))
        // Above the text, inside the bubble's width.
        verify(previewOf(item).mapToItem(item, 0, 0).y < part(item, "body").mapToItem(item, 0, 0).y)
        compare(previewOf(item).width, part(item, "messageBubble").width - 2 * item.custom_margin)
    }

    function test_3_clickOpensTheStoredLink_data() {
        return [
            { tag: "left button", button: Qt.LeftButton },
            { tag: "right button", button: Qt.RightButton },
        ]
    }
    function test_3_clickOpensTheStoredLink(data) {
        const item = snRow(21002)
        tryVerify(() => previewOf(item).visible, 30000)
        rowClicks.clear()
        rowClicks.target = item
        const opened = viewBench.openedUrls().length
        const box = previewOf(item)
        mouseClick(box, box.width / 2, box.height / 2, data.button)
        // The link as the page's preview stores it, without a scheme added; the row's own click
        // area under the preview takes nothing.
        tryCompare(viewBench.openedUrls(), "length", opened + 1)
        compare(viewBench.openedUrls()[opened], titled)
        compare(rowClicks.count, 0)
        rowClicks.target = null
    }
}
