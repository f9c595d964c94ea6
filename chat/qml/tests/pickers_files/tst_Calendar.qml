import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../conversation_tools"

// The conversation's calendar over the real model manager's date table of a chat with messages on
// chosen days of three months (February 2027, the newest, begins on a Monday and has 28 days;
// August 2026 begins on a Saturday, March 2026 on a Sunday, both of 31 days): the grids, the
// marked days, which cells answer, a marked day moving the real list there, the arrows, the month
// page, the pages after a reopening, and a chat without messages.
ToolsCase {
    id: testCase
    name: "Calendar"

    readonly property int chat: 106
    readonly property int quietGroup: 4611

    function initTestCase() {
        signIn()
        // Numbers above the profile's and the server's, so that the newest is February 2027's.
        viewBench.storeMessages(chat, [
            { sn: 1900000001, text: "march first", time: "2026-03-01 09:00:00.000" },
            { sn: 1900000002, text: "march last", time: "2026-03-31 21:00:00.000" },
            { sn: 1900000003, text: "august last", time: "2026-08-31 12:00:00.000" },
            { sn: 1900000004, text: "february first", time: "2027-02-01 08:00:00.000" },
            // Two on the 14th: the earlier one is the day's first, whatever the numbers.
            { sn: 1900000006, text: "valentine early", time: "2027-02-14 07:30:00.000" },
            { sn: 1900000005, text: "valentine late", time: "2027-02-14 18:00:00.000" },
            { sn: 1900000007, text: "february last", time: "2027-02-28 12:00:00.000" }
        ])
        viewBench.addGroupChat(quietGroup, "Quiet room")
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function cleanup() {
        if (view() && calendar() && calendar().opened)
            calendar().close()
        checkWarnings()
    }

    function calendar() {
        return view().calendarPicker
    }
    function inCalendar(aName) {
        const item = findChild(calendar().contentItem, aName)
        verify(item !== null, "no item " + aName + " in the calendar")
        return item
    }
    function openCalendar() {
        openInMain(chat)
        tryVerify(() => ModelManager.getCalendarListOfDays(0, chat).length === 42, 20000, "no dates of the chat")
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryVerify(() => calendar().opened, 5000, "the calendar does not open")
    }
    // The 42 entries of a month: the previous month's last days up to the first weekday, the
    // month's days (negative when marked), the next month's first days.
    function grid(aPreviousDays, aFirstWeekday, aDays, aMarked) {
        const entries = []
        for (let d = aPreviousDays - aFirstWeekday + 2; d <= aPreviousDays; ++d)
            entries.push(d)
        for (let d = 1; d <= aDays; ++d)
            entries.push(aMarked.indexOf(d) >= 0 ? -d : d)
        for (let d = 1; entries.length < 42; ++d)
            entries.push(d)
        return entries
    }
    function cells() {
        const found = []
        const gridItem = inCalendar("dayGrid")
        for (let i = 0; i < gridItem.children.length; ++i) {
            const child = gridItem.children[i]
            if (child.objectName.startsWith("day") && child.clickable !== undefined)
                found.push(child)
        }
        return found
    }

    function test_a_grids_data() {
        return [
            { tag: "February 2027: a Monday start, 28 days", steps: 0, title: "February 2027",
              days: grid(31, 1, 28, [1, 14, 28]), leading: 0, trailing: 14 },
            { tag: "August 2026: a Saturday start, the 31st in the sixth row", steps: 6, title: "August 2026",
              days: grid(31, 6, 31, [31]), leading: 5, trailing: 6 },
            { tag: "March 2026: a Sunday start, 31 days", steps: 11, title: "March 2026",
              days: grid(28, 7, 31, [1, 31]), leading: 6, trailing: 5 },
            { tag: "January 2026: nothing marked", steps: 13, title: "January 2026",
              days: null, leading: 3, trailing: 8 }
        ]
    }
    function test_a_grids(data) {
        openCalendar()
        for (let i = 0; i < data.steps; ++i)
            mouseClick(inCalendar("previousMonth"))
        compare(calendar().delta, -data.steps)
        compare(inCalendar("dayTitleText").text, data.title)
        compare(calendar().listOfDays.length, 42)
        if (data.days)
            compare(calendar().listOfDays, data.days)
        tryCompare(inCalendar("dayGrid").children, "length", 43)
        const shown = cells()
        compare(shown.length, 42)
        for (let i = 0; i < 42; ++i) {
            const entry = calendar().listOfDays[i]
            const cell = shown[i]
            const neighbour = i < data.leading || i >= 42 - data.trailing
            compare(cell.clickable, !neighbour, "cell " + i)
            compare(findChild(cell, "dayNumber").text, String(Math.abs(entry)))
            compare(findChild(cell, "dayDot").visible, entry < 0, "the dot of cell " + i)
            verify(Qt.colorEqual(findChild(cell, "dayNumber").color,
                                 neighbour ? ThemeManager.secondaryForeground : ThemeManager.foreground))
        }
        // The weekday header, Monday first, in English.
        compare(calendar().listOfDaysInAWeek, ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"])
    }

    function test_b_onlyMarkedDaysOfTheMonthAnswer() {
        openCalendar()
        const shown = cells()
        const moves = moveSpy.count
        // A day without messages, a grey day of the next month: no hover, no move, still open.
        for (const index of [2, 30]) {
            const cell = shown[index]
            mouseMove(cell, cell.width / 2, cell.height / 2)
            compare(findChild(cell, "dayHover").opacity, 0)
            mouseClick(cell)
            verify(calendar().opened, "cell " + index + " closed it")
        }
        compare(moveSpy.count, moves)
        // The 14th: hovered, it lights; clicked, the list goes to its first message and the
        // calendar closes.
        const marked = shown[13]
        compare(calendar().listOfDays[13], -14)
        // Moved again while it waits: a move that came before the cell took hovers is not lost.
        const hover = findChild(marked, "dayHover")
        tryVerify(() => {
            if (hover.opacity !== 1)
                mouseMove(marked, marked.width / 2, marked.height / 2)
            return hover.opacity === 1
        }, 10000, "the marked day does not light")
        mouseClick(marked)
        tryVerify(() => !calendar().visible, 5000, "still open")
        tryVerify(() => moveSpy.count > moves, 20000, "the list did not move")
        const last = moveSpy.signalArguments[moveSpy.count - 1]
        compare(last[0], chat)
        const list = listView()
        list.forceLayout()
        const item = list.itemAtIndex(last[1])
        verify(item !== null, "the day's first message is laid out")
        verify(item.y + item.height > list.contentY && item.y < list.contentY + list.height, "and in view")
        compare(child("chatList").messageList.getSN(last[1]), 1900000006)
        waitForFocusIn("msgTextArea")
    }

    function test_c_theArrows() {
        openCalendar()
        const next = inCalendar("nextMonth")
        verify(!next.visible)
        verify(!next.enabled)
        mouseClick(inCalendar("previousMonth"))
        compare(calendar().delta, -1)
        compare(inCalendar("dayTitleText").text, "January 2027")
        verify(next.visible)
        verify(next.enabled)
        mouseClick(next)
        compare(calendar().delta, 0)
        compare(inCalendar("dayTitleText").text, "February 2027")
        verify(!next.visible)
        // No lower bound: far back the grids keep coming, without marks.
        for (let i = 0; i < 30; ++i)
            mouseClick(inCalendar("previousMonth"))
        compare(calendar().delta, -30)
        compare(inCalendar("dayTitleText").text, "August 2024")
        compare(calendar().listOfDays.filter((aEntry) => aEntry < 0).length, 0)
    }

    function test_d_theMonthPage() {
        // The list a March title gives: 231 months, back to January 19 years before.
        openCalendar()
        calendar().generateMonthsWithYears(2026, "March", 20)
        compare(calendar().listOfMonthsInAYear.length, 231)
        compare(calendar().listOfMonthsInAYear[0], "Mar\n2026")
        compare(calendar().listOfMonthsInAYear[230], "Jan\n2007")
        calendar().generateMonthsWithYears(2026, "Marzo", 2)
        compare(calendar().listOfMonthsInAYear.length, 12)
        compare(calendar().listOfMonthsInAYear[0], "Dec\n2025")
        calendar().close()
        tryVerify(() => !calendar().visible, 5000)

        // Opened again, the list starts anew at the reference month, the shown one marked.
        openCalendar()
        for (let i = 0; i < 6; ++i)
            mouseClick(inCalendar("previousMonth"))
        compare(inCalendar("dayTitleText").text, "August 2026")
        mouseClick(inCalendar("dayTitle"))
        tryCompare(calendar(), "currentPage", 1)
        compare(calendar().listOfMonthsInAYear.length, 2 + 19 * 12)
        compare(calendar().listOfMonthsInAYear[0], "Feb\n2027")
        compare(calendar().selectedMonthInList, "Aug\n2026")
        tryVerify(() => findChild(calendar().contentItem, "monthCell6") !== null, 5000)
        const august = inCalendar("monthCell6")
        compare(findChild(august, "monthLabel").text, "Aug\n2026")
        verify(Qt.colorEqual(august.color, ThemeManager.buttonSelected))
        verify(Qt.colorEqual(inCalendar("monthCell0").color, "transparent"))
        // Cell 11 is eleven months back: March 2026, on the day page.
        mouseClick(inCalendar("monthCell11"))
        tryCompare(calendar(), "currentPage", 0)
        compare(calendar().delta, -11)
        compare(inCalendar("dayTitleText").text, "March 2026")
        compare(calendar().listOfDays, grid(28, 7, 31, [1, 31]))
        compare(calendar().selectedMonthInList, "Mar\n2026")
        // The month page's title leads back to the day page.
        mouseClick(inCalendar("dayTitle"))
        tryCompare(calendar(), "currentPage", 1)
        mouseClick(inCalendar("monthTitleText"))
        tryCompare(calendar(), "currentPage", 0)
    }

    function test_e_reopenedOnTheMonthPageItShowsTheDays() {
        openCalendar()
        mouseClick(inCalendar("dayTitle"))
        tryCompare(calendar(), "currentPage", 1)
        calendar().close()
        tryVerify(() => !calendar().visible, 5000)
        compare(calendar().currentPage, 0)
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryVerify(() => calendar().opened, 5000)
        compare(calendar().currentPage, 0)
        compare(calendar().delta, 0)
        compare(calendar().listOfMonthsInAYear[0], "Feb\n2027")
        compare(calendar().selectedMonthInList, "Feb\n2027")
    }

    function test_f_aChatWithoutMessagesHasAnEmptyGrid() {
        openInMain(quietGroup)
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryVerify(() => calendar().opened, 5000)
        compare(calendar().listOfDays.length, 0)
        compare(cells().length, 0)
        compare(calendar().listOfMonthsInAYear.length, 0)
        // The arrows still step; each fetch is empty again.
        mouseClick(inCalendar("previousMonth"))
        compare(calendar().delta, -1)
        compare(calendar().listOfDays.length, 0)
    }

    SignalSpy {
        id: moveSpy
        target: ModelManager
        signalName: "findMessage"
    }
}
