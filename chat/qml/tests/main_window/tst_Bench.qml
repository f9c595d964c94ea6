import QtQuick
import QtTest
import "../support"

// The bench itself: a warning of a module document fails the case, a hostile text fetches
// nothing through the views' network access, and screenshots differ where pixels do.
ViewTestCase {
    id: testCase
    name: "Bench"

    function test_aWarningOfAModuleDocumentIsCaught() {
        viewBench.takeWarnings()
        const probe = Qt.createQmlObject("import QtQuick; Item { Component.onCompleted: console.warn('probe warning') }",
                                         testCase, "qrc:/qt/qml/chat/Probe.qml")
        const warnings = viewBench.takeWarnings()
        compare(warnings.length, 1)
        verify(warnings[0].indexOf("probe warning") >= 0, warnings[0])
        // Warnings of other documents are not the views' own.
        Qt.createQmlObject("import QtQuick; Item { Component.onCompleted: console.warn('elsewhere') }",
                           testCase, "qrc:/elsewhere/Probe.qml")
        compare(viewBench.takeWarnings().length, 0)
        probe.destroy()
    }

    function test_hostileMarkupFetchesNothingFromTheNetwork() {
        const port = viewBench.startHttpListener()
        verify(port > 0)
        const address = "http://127.0.0.1:" + port + "/x.png"
        const image = Qt.createQmlObject("import QtQuick; Image { source: '" + address + "' }", testCase)
        tryCompare(image, "status", Image.Error, 10000)
        const text = Qt.createQmlObject("import QtQuick; Text { textFormat: Text.RichText; text: '<img src=\""
                                        + address + "\">' }", testCase)
        let request = new XMLHttpRequest()
        let done = false
        request.onreadystatechange = function () {
            if (request.readyState === XMLHttpRequest.DONE)
                done = true
        }
        request.open("GET", address)
        request.send()
        tryVerify(() => done, 10000)
        compare(request.status, 0)
        // The listener does count a client that reaches it.
        verify(viewBench.connectToListener())
        compare(viewBench.httpConnections(), 1)
        image.destroy()
        text.destroy()
        viewBench.takeWarnings()
    }

    function test_realFilesDropOnAnItem() {
        const window = Qt.createQmlObject("import QtQuick; import QtQuick.Window; Window { id: target; width: 200; "
                                          + "height: 200; visible: true; property var droppedUrls: []; "
                                          + "property int enteredCount: 0; DropArea { objectName: 'area'; "
                                          + "anchors.fill: parent; onEntered: target.enteredCount++; "
                                          + "onDropped: (drop) => { const urls = []; for (let i = 0; i < drop.urls.length; ++i) "
                                          + "urls.push(String(drop.urls[i])); target.droppedUrls = urls; drop.accept() } } }",
                                          testCase)
        waitForRendering(window.contentItem)
        const first = viewBench.makeFile("report.pdf", 10000)
        const second = viewBench.makeFile("photo one.jpg", 1)
        verify(viewBench.dropFiles(findChild(window.contentItem, "area"), [first, second]))
        compare(window.enteredCount, 1)
        compare(window.droppedUrls.length, 2)
        compare(window.droppedUrls[0], "file://" + first)
        compare(window.droppedUrls[1], "file://" + second)
        destroyWindow(window)
    }

    function test_aMismatchHasADifferenceImage() {
        const window = Qt.createQmlObject("import QtQuick; import QtQuick.Window; Window { width: 64; height: 48; "
                                          + "visible: true; color: 'black'; Rectangle { objectName: 'box'; width: 16; "
                                          + "height: 16; color: 'white' } }", testCase)
        waitForRendering(window.contentItem)
        const box = findChild(window.contentItem, "box")
        // The bench's own reference: a black window with a white square at the top left.
        compare(viewBench.compareWithReference(window, "bench_probe"), "")
        if (viewBench.updatingReferences()) {
            destroyWindow(window)
            return
        }
        box.x = 40
        waitForRendering(window.contentItem)
        const mismatch = viewBench.compareWithReference(window, "bench_probe")
        verify(mismatch.indexOf("bench_probe.difference.png") > 0, mismatch)
        destroyWindow(window)
    }
}
