import QtQuick
import QtQuick.Window
import QtTest
import "../support"
import "qrc:/qt/qml/chat/qml/Updater" as Updater

// The update banner alone in a window of its own, over the real state manager whose update
// client records the downloads it is asked for: the notes by a table, the progress by a table,
// both states, the install click, the failure line, the title cut at two lines and the notes
// area's scroll limit.
ViewTestCase {
    id: testCase
    name: "UpdateBanner"

    property var window: null
    property var banner: null

    Component {
        id: windowComponent

        Window {
            property alias banner: card
            width: 460
            height: 760
            visible: true

            Updater.UpdateBanner {
                id: card
                visible: true
                x: 30
                y: 16
                width: Math.min(implicitWidth, parent.width - 32)
                height: Math.min(implicitHeight, parent.height - 32)
            }
        }
    }

    SignalSpy {
        id: closeSpy
        signalName: "closeRequested"
    }

    function part(aName) {
        const found = findChild(banner, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    // The texts of the notes list's rows, in order.
    function rowTexts() {
        const list = part("notesList")
        const texts = []
        for (let i = 0; i < list.children.length; ++i) {
            const row = list.children[i]
            if (row.objectName === "noteRow")
                texts.push(findChild(row, "noteText").text)
        }
        return texts
    }
    // The notes list positions its rows in a polish of its own, after which the card's column
    // lays out again: heights are read once both have run.
    function settled() {
        waitForItemPolished(part("notesList"))
        waitForItemPolished(part("contentColumn"))
    }
    function inReadyState() {
        return part("installButton").visible && !part("containerProgress").visible
    }

    function initTestCase() {
        viewBench.watchWarnings()
        window = windowComponent.createObject(null)
        banner = window.banner
        closeSpy.target = banner
        tryVerify(() => window.visible && banner.width > 0, 10000)
    }
    function cleanupTestCase() {
        if (window)
            destroyWindow(window)
    }
    function init() {
        viewBench.watchWarnings()
        banner.notesTextBody = ""
        banner.packageUrl = ""
        banner.resetState()
        closeSpy.clear()
    }

    function test_1_theCardAtRest() {
        compare(banner.implicitWidth, 400)
        compare(banner.width, 400)
        compare(banner.horizontalPadding, 28)
        compare(banner.verticalPadding, 24)
        compare(banner.dataImplicitHeight, banner.implicitHeight)
        compare(banner.radius, 28)
        verify(Qt.colorEqual(banner.color, "#162338"))
        compare(part("titleText").text, "New update available")
        compare(findChild(part("versionChip"), "text").text, "v1.0.0")
        compare(findChild(part("dateChip"), "text").text, "01/01/2026")
        compare(part("notesHeading").text, "WHAT'S NEW")
        compare(findChild(part("installButton"), "installLabel").text, "Install and Restart")
        verify(inReadyState())
        compare(rowTexts(), ["No release notes provided."])
        // The chips follow their texts; a date that could not be read leaves the icon alone.
        banner.versionTextBody = "4.13.0"
        banner.dateTextBody = ""
        compare(findChild(part("versionChip"), "text").text, "4.13.0")
        const dateChip = part("dateChip")
        tryCompare(dateChip, "width", 10 + 28)
        compare(findChild(dateChip, "text").implicitWidth, 0)
        banner.dateTextBody = "20 May 2026"
        // The close square only asks.
        mouseClick(part("closeArea"))
        compare(closeSpy.count, 1)
        verify(banner.visible)
    }

    function test_2_theNotes_data() {
        const five = ["- One", "", "* Two", "\u2022Three", "  -  "]
        return [
            { tag: "five lines by CR LF", notes: five.join("\r\n"), lines: ["One", "Two", "Three"] },
            { tag: "five lines by LF", notes: five.join("\n"), lines: ["One", "Two", "Three"] },
            { tag: "one mark removed", notes: "- - kept\n** star", lines: ["- kept", "* star"] },
            { tag: "blanks around", notes: "   Faster start   \n\t- Fewer crashes\t", lines: ["Faster start", "Fewer crashes"] },
            { tag: "a lone CR does not break", notes: "One\rTwo", lines: ["One\rTwo"] },
            { tag: "only marks and blanks", notes: "-\n *\n\u2022\n   \n", lines: [] },
            { tag: "nothing", notes: "", lines: [] },
            { tag: "markup stays text", notes: "<b>bold</b> & <i>new</i>", lines: ["<b>bold</b> & <i>new</i>"] },
        ]
    }
    function test_2_theNotes(data) {
        banner.notesTextBody = data.notes
        compare(banner.notesLines, data.lines)
        compare(rowTexts(), data.lines.length > 0 ? data.lines : ["No release notes provided."])
        const list = part("notesList")
        for (let i = 0; i < list.children.length; ++i) {
            if (list.children[i].objectName === "noteRow")
                compare(findChild(list.children[i], "noteText").textFormat, Text.PlainText)
        }
        // The same text again runs no handler, the reset rebuilds the list all the same.
        banner.notesLines = ["stale"]
        banner.notesTextBody = data.notes
        compare(banner.notesLines, ["stale"])
        banner.resetState()
        compare(banner.notesLines, data.lines)
    }

    function test_3_theProgress_data() {
        return [
            { tag: "a quarter", sent: 50, total: 200, text: "25.0%", share: 0.25 },
            { tag: "a third", sent: 1, total: 3, text: "33.3%", share: 1 / 3 },
            { tag: "nothing yet", sent: 0, total: 200, text: "0.0%", share: 0 },
            { tag: "more than the total", sent: 300, total: 200, text: "100.0%", share: 1 },
            { tag: "the whole", sent: 200, total: 200, text: "100.0%", share: 1 },
            { tag: "a total of 0", sent: 10, total: 0, text: "0%", share: 0 },
            { tag: "an unknown total", sent: 10, total: -1, text: "0%", share: 0 },
        ]
    }
    function test_3_theProgress(data) {
        settled()
        const before = banner.implicitHeight
        // Also before any click.
        banner.updateProgress(data.sent, data.total)
        verify(!part("installButton").visible)
        verify(part("containerProgress").visible)
        compare(part("progressText").text, data.text)
        settled()
        compare(part("progress").width, part("containerProgress").width * data.share)
        compare(banner.implicitHeight, before - 20, "the bar takes 20 less than the button")
    }

    function test_4_theBarIsAssignedNotBound() {
        banner.updateProgress(50, 200)
        settled()
        const width = part("progress").width
        compare(width, part("containerProgress").width / 4)
        window.width = 420
        tryCompare(banner, "width", 388)
        settled()
        compare(part("progress").width, width, "the next report resizes it")
        banner.updateProgress(50, 200)
        compare(part("progress").width, part("containerProgress").width / 4)
        window.width = 460
        tryCompare(banner, "width", 400)
    }

    function test_5_theResetAndTheInstallClick() {
        banner.updateProgress(150, 200)
        banner.resetState()
        verify(inReadyState())
        compare(part("progress").width, 0)
        compare(part("progressText").text, "0%")

        // An empty address: the bar shows, nothing is fetched.
        const asked = settingsBench.packageDownloads().length
        mouseClick(part("installArea"))
        verify(part("containerProgress").visible)
        verify(!part("installButton").visible)
        compare(part("progressText").text, "0%")
        compare(settingsBench.packageDownloads().length, asked)

        banner.resetState()
        banner.packageUrl = "https://updates.invalid/dl/setup_9.1.exe"
        mouseClick(part("installArea"))
        verify(part("containerProgress").visible)
        compare(settingsBench.packageDownloads().length, asked + 1)
        compare(settingsBench.packageDownloads()[asked], "https://updates.invalid/dl/setup_9.1.exe")
    }

    // A failed download brings the button back with its line; the next try or report hides it.
    function test_6_aFailureOffersTheInstallAgain() {
        banner.updateProgress(120, 200)
        verify(!part("errorText").visible)
        banner.downloadFailed()
        verify(inReadyState())
        verify(part("errorText").visible)
        compare(part("errorText").text, "The download failed. Please try again.")
        compare(part("progress").width, 0)
        mouseClick(part("installArea"))
        verify(!part("errorText").visible)
        compare(part("progressText").text, "0%")
        banner.downloadFailed()
        banner.updateProgress(1, 2)
        verify(!part("errorText").visible)
        banner.downloadFailed()
        banner.resetState()
        verify(!part("errorText").visible)
    }

    // The title is one line at the card's width; a text that needs more than two lines there is
    // cut at two, the second ending in an ellipsis.
    function test_7_aLongTitleIsCutAtTwoLines() {
        const title = part("titleText")
        compare(title.lineCount, 1)
        verify(!title.truncated)
        compare(title.maximumLineCount, 2)
        compare(title.elide, Text.ElideRight)
        const oneLine = title.height
        title.text = "New update available with a title far too long to be shown on only two lines of the card"
        // The column lays the title out again at its new height.
        tryVerify(() => title.truncated && title.lineCount === 2, 10000)
        verify(title.height < 2.5 * oneLine, "two lines high")
        title.text = "New update available"
        tryVerify(() => !title.truncated && title.lineCount === 1, 10000)
    }

    function test_8_theNotesAreaStopsAtItsBounds() {
        const area = part("notesArea")
        const view = part("notesView")
        banner.notesTextBody = "- One\n- Two"
        tryVerify(() => area.height === part("notesList").implicitHeight && rowTexts().length === 2, 10000)
        verify(area.height < 250)
        verify(!view.interactive, "short notes do not move")

        const lines = []
        for (let i = 1; i <= 30; ++i)
            lines.push("- Change number " + i + " of this release, told in a few words")
        banner.notesTextBody = lines.join("\n")
        tryCompare(area, "height", 250)
        verify(view.interactive)
        const end = view.contentHeight - view.height
        verify(end > 0)
        mouseWheel(view, view.width / 2, view.height / 2, 0, -12000)
        tryCompare(view, "contentY", end, 10000)
        mouseWheel(view, view.width / 2, view.height / 2, 0, -1200)
        compare(view.contentY, end, "no overshoot past the end")
        mouseWheel(view, view.width / 2, view.height / 2, 0, 24000)
        tryCompare(view, "contentY", 0, 10000)
    }
}
