import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// The floating date, the position bar and its date box over the long chat's date table (1,002
// messages, 50 loaded), and the info banner of a failed upload through the transfer service over
// memory: rolling open and closing by itself, a click, a second notice, another chat's, one
// during the exit and the next one.
ToolsCase {
    id: testCase
    name: "DatesAndBanner"

    readonly property int longChat: 102

    function initTestCase() {
        signIn()
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function bar() {
        return findChild(child("chatList"), "scrollBar")
    }
    function dateBox() {
        return findChild(child("chatList"), "dateBox")
    }
    function label() {
        return findChild(child("chatList"), "floatingDate")
    }
    function model() {
        return child("chatList").messageList
    }
    function topRow() {
        const list = listView()
        return list.indexAt(1, list.contentY)
    }
    function openLongChat() {
        openInMain(longChat)
        tryVerify(() => model() && listView().count >= 50, 20000)
        listView().forceLayout()
    }
    // The rows shown, by serial number.
    function shownSns() {
        const list = listView()
        const sns = []
        for (let row = 0; row < list.count; ++row) {
            const item = list.itemAtIndex(row)
            if (!item || !item.visible)
                continue
            const y = item.mapToItem(list, 0, 0).y
            if (y + item.height > 0 && y < list.height)
                sns.push(model().getSN(row))
        }
        return sns
    }

    function test_a_theLabelShowsTheTopRowsDayWhileTheListMoves() {
        openLongChat()
        const list = listView()
        tryVerify(() => !label().visible, 5000)
        list.contentY -= 120
        tryVerify(() => label().visible, 5000)
        const top = topRow()
        verify(top >= 0)
        compare(findChild(label(), "textDate").text, model().getDate(top))
        verify(findChild(label(), "textDate").text !== "")
        // Gone once the list has been still for the timer's 300 ms.
        compare(findChild(child("chatList"), "dateTimer").interval, 300)
        tryVerify(() => !label().visible, 5000)
        compare(child("chatList").mainDate, model().getDate(top))
    }

    // The message texts a shown pill lies over: each text's part inside the list's clip that
    // meets the pill's rectangle.
    function textsUnderThePill() {
        const chatList = child("chatList")
        const list = listView()
        const pill = label()
        const p = pill.mapToItem(chatList, 0, 0)
        const clip = list.mapToItem(chatList, 0, 0)
        const covered = []
        for (let row = 0; row < list.count; ++row) {
            const item = list.itemAtIndex(row)
            const body = item ? findChild(item, "body") : null
            if (!body || !body.visible)
                continue
            const at = body.mapToItem(chatList, 0, 0)
            const top = Math.max(at.y, clip.y)
            const bottom = Math.min(at.y + body.height, clip.y + list.height)
            const left = at.x
            const right = at.x + body.width
            if (bottom > top && bottom > p.y && top < p.y + pill.height
                    && right > p.x && left < p.x + pill.width)
                covered.push(row + " (" + Math.round(top) + ".." + Math.round(bottom) + ")")
        }
        return covered
    }

    function test_a2_theLabelLiesOverNoMessageText() {
        openLongChat()
        const list = listView()
        tryVerify(() => !label().visible, 5000)
        // A few positions, so that a text at the top edge is among them whatever the rows' heights.
        for (let step = 0; step < 4; ++step) {
            list.contentY -= 37
            tryVerify(() => label().visible && textsUnderThePill().length === 0, 5000,
                      "the day lies over the texts of rows " + textsUnderThePill())
        }
        // The rows stay where they are on screen when the label comes and goes.
        const row = list.indexAt(1, list.contentY + list.height / 2)
        verify(row >= 0)
        const before = list.itemAtIndex(row).mapToItem(child("chatList"), 0, 0).y
        tryVerify(() => !label().visible && list.y === 0, 5000)
        compare(list.itemAtIndex(row).mapToItem(child("chatList"), 0, 0).y, before)
        list.contentY -= 1
        tryVerify(() => label().visible, 5000)
        compare(list.itemAtIndex(row).mapToItem(child("chatList"), 0, 0).y, before + 1)
        compare(textsUnderThePill(), [])
        tryVerify(() => !label().visible, 5000)
    }

    function test_b_theBarSitsNearTheBottomAndHoldsAsPagesAppend() {
        openLongChat()
        const list = listView()
        verify(bar().visible)
        list.contentY -= 60
        tryVerify(() => bar().position > 0.94 && bar().position <= 1, 5000, "position " + bar().position)
        const near = bar().position
        compare(near, ModelManager.getDatePositionFromIndex(topRow(), longChat))
        // Pages of older rows come in while the user scrolls up; the bar follows the top row only.
        const loaded = list.count
        let last = near
        while (list.count < loaded + 50) {
            list.contentY -= list.height / 2
            list.returnToBounds()
            const position = bar().position
            verify(position <= last + 0.0001, "the bar moved down: " + position + " after " + last)
            verify(last - position < 0.05, "the bar jumped: " + position + " after " + last)
            last = position
            tryVerify(() => list.count > loaded || list.contentY > list.originY - list.topMargin + 1, 10000)
        }
        verify(bar().position > 0.85, "position " + bar().position)
        child("chatList").showNewest()
        compare(bar().position, 1)
    }

    function test_c_pressingShowsTheDayAndReleasingAtTheTopShowsTheFirstMessage() {
        openLongChat()
        const newest = model().getSN(0)
        const b = bar()
        const box = dateBox()
        verify(!box.visible)
        mousePress(b, b.width / 2, b.height - 5)
        tryVerify(() => box.visible, 5000)
        const description = findChild(box, "description")
        compare(description.text, "Press ctrl + G\nto open the calendar")
        mouseMove(b, b.width / 2, b.height / 2)
        tryVerify(() => Math.abs(b.position - 0.5) < 0.1, 5000, "position " + b.position)
        compare(findChild(box, "date").text, ModelManager.getDateFromPosition(b.position, longChat))
        verify(findChild(box, "date").text !== "")
        compare(box.y, child("chatList").height * b.position - box.height)
        mouseMove(b, b.width / 2, 1)
        mouseMove(b, b.width / 2, 0)
        tryCompare(b, "position", 0, 5000)
        mouseRelease(b, b.width / 2, 0)
        tryVerify(() => !box.visible, 5000)
        // The chat's first message, without the search highlight.
        tryVerify(() => shownSns().indexOf(1) >= 0, 20000, "shown " + shownSns())
        compare(listView().selectedSearchMessagePosition, -1)

        // Released at the bottom: the newest one.
        mousePress(b, b.width / 2, b.height - 1)
        mouseMove(b, b.width / 2, b.height)
        tryCompare(b, "position", 1, 5000)
        mouseRelease(b, b.width / 2, b.height)
        tryVerify(() => !box.visible, 5000)
        tryVerify(() => shownSns().indexOf(newest) >= 0, 20000, "shown " + shownSns())
        compare(listView().selectedSearchMessagePosition, -1)
    }

    function test_d_aChatThatFitsHidesTheBar() {
        openInMain(103)
        tryVerify(() => listView().count > 0, 20000)
        listView().forceLayout()
        verify(listView().contentHeight < child("chatList").height)
        verify(!bar().visible)
    }

    function wrapper() {
        return child("infoBannerWrapper")
    }
    function bannerText() {
        return child("chatViewBg").infoBannerText
    }
    function bannerOpen() {
        return wrapper().visible && wrapper().rollProgress === 1
    }

    // A failed upload's error text: open under the header, centred, and closed by itself.
    function test_e_aFailedUploadRollsTheBannerOpen() {
        openInMain(104)
        tryVerify(() => viewBench.failNextUpload(413, "File is greater than <b>max</b> file permitted"), 20000,
                  "no transfer service made")
        const file = viewBench.makeFile("big.bin", 64)
        StateManagerKeld.uploadFile([file], 104)
        tryVerify(() => wrapper().visible, 20000, "no banner")
        compare(bannerText(), "File is greater than <b>max</b> file permitted")
        const message = findChild(child("infoBanner"), "message")
        compare(message.text, bannerText())
        compare(message.textFormat, Text.PlainText)
        tryVerify(() => bannerOpen(), 5000)
        const bg = child("chatViewBg")
        compare(wrapper().y, 70)
        compare(wrapper().x, (bg.width - wrapper().width) / 2)
        compare(wrapper().width, 300)
        verify(child("infoBannerHideTimer").running)
        compare(child("infoBannerHideTimer").interval, 5000)
        tryVerify(() => !wrapper().visible, 15000, "the banner stays")
        compare(bannerText(), "")
        verify(!child("infoBannerHideTimer").running)
    }

    function test_f_aClickClosesAtOnceAndTheNextNoticeOpensAgain() {
        openInMain(104)
        // Another chat's notice leaves the view as it is.
        StateManagerKeld.showInfoMessageInChat(103, "not for this chat")
        compare(bannerText(), "")
        verify(!wrapper().visible)

        StateManagerKeld.showInfoMessageInChat(104, "File is empty")
        tryVerify(() => bannerOpen(), 5000)
        // A second notice replaces the text in place: no new entrance.
        StateManagerKeld.showInfoMessageInChat(104, "Second notice")
        compare(bannerText(), "Second notice")
        compare(wrapper().rollProgress, 1)
        verify(child("infoBannerHideTimer").running)

        mouseClick(wrapper())
        tryVerify(() => wrapper().rollProgress < 1, 2000, "no exit")
        // A notice during the exit is dropped with the banner; another click does nothing more.
        StateManagerKeld.showInfoMessageInChat(104, "During the exit")
        mouseClick(wrapper())
        tryVerify(() => !wrapper().visible, 5000)
        compare(bannerText(), "")

        // The next one opens with a fresh timer.
        StateManagerKeld.showInfoMessageInChat(104, "The next notice")
        tryVerify(() => wrapper().visible, 5000)
        tryVerify(() => bannerOpen(), 5000)
        compare(bannerText(), "The next notice")
        verify(child("infoBannerHideTimer").running)
        mouseClick(wrapper())
        tryVerify(() => !wrapper().visible, 5000)
    }
}
