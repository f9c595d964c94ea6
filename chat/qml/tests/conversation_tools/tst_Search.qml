import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// The in-chat search bar over the model manager's search in the chat database's full-text index:
// short texts, the counter and the highlighted match, the ways up and down, prefixes and accents,
// a text typed while a search runs, other chats' reports, a match outside the loaded rows, the
// ways of closing and a chat switch.
ToolsCase {
    id: testCase
    name: "Search"

    // The reports for the chat 103, "index/total", oldest first.
    property var reports: []

    Connections {
        target: ModelManager
        function onSearchNumberChanged(aChatDBID, aIndex, aTotal) {
            if (aChatDBID === 103)
                testCase.reports = testCase.reports.concat([aIndex + "/" + aTotal])
        }
    }

    function initTestCase() {
        signIn()
        // Four messages with a word that starts with "plan", the newest of them the second row.
        viewBench.storeMessages(103, [
            { sn: 901, text: "Planning the garden party" },
            { sn: 902, text: "The planner is ready", outgoing: true },
            { sn: 903, text: "Nothing to see here" },
            { sn: 904, text: "plans for Friday" },
            { sn: 905, text: "We planned it together", outgoing: true },
            { sn: 906, text: "Un café au lait" }
        ])
        // A newer message of the long chat that shares a word with its oldest one.
        viewBench.storeMessages(102, [{ sn: 5001, text: "The review went well" }])
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function field() {
        return child("searchTextField")
    }
    function counter() {
        return view().searchCurrentMsgIndex + "/" + view().searchResultsCount
    }
    function shownCounter() {
        return child("searchCurrentIndexText").text + "/" + child("searchResultsCountText").text
    }
    function openSearch(aDbid) {
        openInMain(aDbid)
        tryVerify(() => listView().count > 0, 20000)
        activate()
        if (!view().visibleSearchBar)
            mouseClick(child("filterButton"))
        waitForBar()
        waitForFocusIn("searchTextField")
        compare(counter(), "0/0")
    }
    // The text typed into the field, then the counter awaited.
    function searchFor(aText, aCounter) {
        field().text = aText
        tryVerify(() => counter() === aCounter, 20000, "counter " + counter() + " for " + aText)
        compare(shownCounter(), aCounter)
    }
    // The serial number of the highlighted row, once it is highlighted.
    function highlightedSn() {
        const list = listView()
        const row = list.selectedSearchMessagePosition
        if (row < 0)
            return -1
        const item = list.itemAtIndex(row)
        return item ? item.sn : -1
    }
    // The bar shown has taken its place under the header at the right edge, with its buttons
    // inside it. Its layout is settled at the next frame, which a busy machine delays; until then
    // the bar lies at the view's top left, and a click meant for one of its buttons (a disabled
    // one lets it through) lands on the header beneath, whose contact name opens the contact's
    // details in place of the chat.
    function waitForBar() {
        const bar = child("searchBar")
        const header = child("chatHeader")
        const placed = (aName) => {
            const button = child(aName)
            const centre = button.mapToItem(bar, button.width / 2, button.height / 2)
            return centre.x > 0 && centre.x < bar.width && centre.y > 0 && centre.y < bar.height
        }
        tryVerify(() => bar.visible && bar.width > 0 && Math.abs(bar.x + bar.width - view().width) < 1
                  && bar.y >= header.y + header.height && placed("searchUp") && placed("searchDown")
                  && placed("closeButton"), 10000, "the search bar takes no place")
    }
    // A click on the bar's close button, once the bar has taken its place.
    function clickClose() {
        waitForBar()
        mouseClick(child("closeButton"))
    }
    function buttons() {
        return (child("searchUp").enabled ? "up" : "-") + " " + (child("searchDown").enabled ? "down" : "-")
    }

    function test_a_shortTextsSearchNothing() {
        openSearch(103)
        const searches = viewBench.logCount("ModelManager::executeSearch")
        const ups = viewBench.logCount("ModelManager::searchUp")
        for (const text of ["p", "pl"]) {
            field().text = text
            compare(counter(), "0/0")
            compare(buttons(), "- -")
            keyClick(Qt.Key_Return)
            mouseClick(child("searchUp"))
            mouseClick(child("searchDown"))
        }
        compare(viewBench.logCount("ModelManager::searchUp"), ups)
        compare(viewBench.logCount("ModelManager::searchDown"), 0)
        // The clicks on the disabled buttons reached nothing beneath them: the chat is still shown.
        compare(findChild(win.contentItem, "rightViewLoader").page, "chatView")
        compare(view().chatDBID, 103)
        // A longer text searched and then cut back: 0/0 again.
        searchFor("plan", "4/4")
        field().text = "pl"
        tryVerify(() => counter() === "0/0", 10000)
        compare(viewBench.logCount("ModelManager::executeSearch"), searches + 1)
        field().text = ""
    }

    function test_b_upAndDownThroughTheMatches_data() {
        // The matches, oldest first: 901, 902, 904, 905.
        return [{ tag: "from the newest", steps: [
            { way: "start", counter: "4/4", sn: 905, buttons: "up -" },
            { way: "up", counter: "3/4", sn: 904, buttons: "up down" },
            { way: "return", counter: "2/4", sn: 902, buttons: "up down" },
            { way: "up", counter: "1/4", sn: 901, buttons: "- down" },
            { way: "return", counter: "1/4", sn: 901, buttons: "- down" },
            { way: "up", counter: "1/4", sn: 901, buttons: "- down" },
            { way: "down", counter: "2/4", sn: 902, buttons: "up down" },
            { way: "down", counter: "3/4", sn: 904, buttons: "up down" },
            { way: "down", counter: "4/4", sn: 905, buttons: "up -" },
            { way: "down", counter: "4/4", sn: 905, buttons: "up -" }
        ] }]
    }
    function test_b_upAndDownThroughTheMatches(data) {
        openSearch(103)
        for (const step of data.steps) {
            const finds = viewBench.logCount("ModelManager::searchUp") + viewBench.logCount("ModelManager::searchDown")
            if (step.way === "start") {
                field().text = "plan"
            } else if (step.way === "return") {
                verify(field().activeFocus)
                keyClick(Qt.Key_Return)
            } else {
                const button = child(step.way === "up" ? "searchUp" : "searchDown")
                // A disabled button takes no click: its call is made as its click would make it.
                if (button.enabled)
                    mouseClick(button)
                else
                    button.clicked()
            }
            if (step.way !== "start")
                tryVerify(() => viewBench.logCount("ModelManager::searchUp")
                          + viewBench.logCount("ModelManager::searchDown") === finds + 1, 10000)
            tryVerify(() => counter() === step.counter, 20000, step.way + ": counter " + counter())
            tryVerify(() => highlightedSn() === step.sn, 20000, step.way + ": highlighted " + highlightedSn())
            compare(buttons(), step.buttons, step.way)
            if (step.way === "up" || step.way === "down")
                field().forceActiveFocus()
        }
        // The highlight goes after its time.
        tryVerify(() => listView().selectedSearchMessagePosition === -1, 10000)
        field().text = ""
        tryVerify(() => counter() === "0/0", 10000)
    }

    function test_c_prefixesAndAccents_data() {
        return [
            { tag: "a word's start", text: "gard", counter: "1/1", sn: 901 },
            { tag: "no accent for an accented word", text: "cafe", counter: "1/1", sn: 906 },
            { tag: "an accent for a plain word", text: "plánned", counter: "4/4", sn: 905 },
            { tag: "capitals", text: "FRIDAY", counter: "1/1", sn: 904 },
            { tag: "nothing", text: "zebra", counter: "0/0", sn: -1 }
        ]
    }
    function test_c_prefixesAndAccents(data) {
        openSearch(103)
        const searches = viewBench.logCount("ModelManager::executeSearch")
        field().text = data.text
        tryVerify(() => viewBench.logCount("ModelManager::executeSearch") > searches, 20000)
        tryVerify(() => counter() === data.counter, 20000, "counter " + counter())
        if (data.sn !== -1)
            tryVerify(() => highlightedSn() === data.sn, 20000)
        compare(buttons(), data.counter === "4/4" ? "up -" : "- -")
        field().text = ""
        tryVerify(() => counter() === "0/0", 10000)
    }

    // The running search reports first, the newest text after it; nothing between them.
    function test_d_aTextTypedWhileASearchRuns() {
        openSearch(103)
        const searches = viewBench.logCount("ModelManager::executeSearch")
        reports = []
        field().text = "plan"
        tryVerify(() => viewBench.logCount("ModelManager::executeSearch") > searches, 20000)
        field().text = "cafe"
        tryVerify(() => counter() === "1/1" && reports.length >= 2, 20000, "reports " + reports)
        compare(reports, ["4/4", "1/1"])
        tryVerify(() => highlightedSn() === 906, 20000)
        field().text = ""
        tryVerify(() => counter() === "0/0", 10000)
    }

    function test_e_anotherChatsReportIsIgnored() {
        openSearch(103)
        searchFor("plan", "4/4")
        ModelManager.searchNumberChanged(104, 1, 9)
        ModelManager.searchNumberChanged(-1, 2, 2)
        compare(counter(), "4/4")
        // The counter stays as reported until the next report.
        ModelManager.searchNumberChanged(103, 2, 4)
        compare(counter(), "2/4")
        field().text = ""
        tryVerify(() => counter() === "0/0", 10000)
    }

    // The oldest message of the long chat lies far beyond the loaded rows: the list shows a
    // window around it, and the newer match is reached from there.
    function test_f_aMatchOutsideTheLoadedRows() {
        openSearch(102)
        const list = listView()
        tryVerify(() => list.count >= 50, 20000)
        const messages = ModelManager.messagesForChat(102)
        searchFor("review", "2/2")
        tryVerify(() => highlightedSn() === 5001, 20000)
        mouseClick(child("searchUp"))
        tryVerify(() => counter() === "1/2", 20000)
        tryVerify(() => highlightedSn() === 1, 20000, "highlighted " + highlightedSn())
        verify(messages.hasNewerMessages, "the list shows a window of older rows")
        // The rows around the match are laid out after the jump: the match's row is looked for
        // once the view has placed it.
        tryVerify(() => {
            const item = list.itemAtIndex(list.selectedSearchMessagePosition)
            if (item === null)
                return false
            const top = item.mapToItem(list, 0, 0).y
            return top + item.height > 0 && top < list.height
        }, 10000, "the match is in view")
        mouseClick(child("searchDown"))
        tryVerify(() => counter() === "2/2", 20000)
        tryVerify(() => highlightedSn() === 5001, 20000, "highlighted " + highlightedSn())
        field().text = ""
        tryVerify(() => counter() === "0/0", 10000)
    }

    function test_g_everyWayOfClosingEmptiesTheText_data() {
        return [
            { tag: "close button", way: "button" },
            { tag: "Ctrl+F", way: "ctrlF" },
            { tag: "Escape", way: "escape" },
            { tag: "the header's button", way: "header" }
        ]
    }
    function test_g_everyWayOfClosingEmptiesTheText(data) {
        openSearch(103)
        searchFor("plan", "4/4")
        if (data.way === "button")
            clickClose()
        else if (data.way === "ctrlF")
            keyClick(Qt.Key_F, Qt.ControlModifier)
        else if (data.way === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(child("filterButton"))
        tryVerify(() => !view().visibleSearchBar, 10000)
        compare(field().text, "")
        tryVerify(() => counter() === "0/0", 10000)
        waitForFocusIn("msgTextArea")
        compare(view().chatDBID, 103)
        compare(child("chatList").mSearchText, "")
        // Opened again by the keys: empty, at 0/0.
        keyClick(Qt.Key_F, Qt.ControlModifier)
        waitForFocusIn("searchTextField")
        compare(field().text, "")
        compare(shownCounter(), "0/0")
        keyClick(Qt.Key_F, Qt.ControlModifier)
        tryVerify(() => !view().visibleSearchBar, 10000)
    }

    function test_h_aChatSwitchResetsTheSearch() {
        openSearch(103)
        searchFor("plan", "4/4")
        openInMain(104)
        verify(!view().visibleSearchBar)
        compare(field().text, "")
        compare(counter(), "0/0")
    }

    // The search field, its buttons and the close button, in the order they are drawn.
    function test_i_theTabChain() {
        openSearch(103)
        searchFor("plan", "4/4")
        mouseClick(child("searchUp"))
        tryVerify(() => counter() === "3/4", 20000)
        field().forceActiveFocus()
        waitForFocusIn("searchTextField")
        const names = viewBench.tabWalk(win, 3)
        compare(names, ["searchUp", "searchDown", "closeButton"])
        field().text = ""
        clickClose()
        tryVerify(() => !view().visibleSearchBar, 10000)
    }
}
