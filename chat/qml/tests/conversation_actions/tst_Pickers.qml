import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.aiManager 1.0
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"
import "qrc:/qt/qml/chat/qml/Chat"

// The pickers of the conversation body and the writing aids' answer box, in the main window and
// in detached views over the signed-in profile: their placing by the size of the list, the emojis
// put in at the cursor, a calendar day moving the list of the long chat, and the requests and
// answers of the writing aids at the recording prompt layer.
ViewTestCase {
    id: testCase
    name: "Pickers"

    property var win: null

    Component {
        id: detachedView
        Item {
            property alias chat: chat
            property var shown: null
            width: 500
            height: 500
            ChatView {
                id: chat
                anchors.fill: parent
                contact: parent.shown
                isFloatingWindow: true
            }
        }
    }

    function initTestCase() {
        viewBench.watchWarnings()
        // Before the writing aids' manager is first used.
        viewBench.installPromptLayer()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 640
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        AIManager.saveEndpoint("https://ai.invalid/v1/chat/completions")
        AIManager.saveToken("sk-views")
        AIManager.setStatus(true)
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function cleanup() {
        AIManager.cleanModelResponse()
        checkWarnings()
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function named(aName, aView) {
        return findChild(aView ? aView : view(), aName)
    }
    function openInMain(aDbid) {
        const contact = ModelManager.mainWindowChatContact
        if (!contact || contact.DBID !== aDbid)
            StateManagerKeld.openChat(aDbid)
        tryVerify(() => view() && view().chatDBID === aDbid && named("chatList").messageList
                        && named("list").count > 0, 20000)
        named("msgTextArea").forceActiveFocus()
        tryVerify(() => named("msgTextArea").activeFocus, 10000)
    }
    function contactOf(aDbid) {
        openInMain(aDbid)
        return view().contact
    }
    // Over the main window's content, where it is shown (the test case's own item is not).
    function detached(aContact, aWidth, aHeight) {
        const holder = createTemporaryObject(detachedView, win.contentItem,
                                             { "shown": aContact, "width": aWidth, "height": aHeight, "z": 100 })
        verify(holder !== null)
        tryVerify(() => named("chatList", holder.chat).height > 0, 10000)
        return holder.chat
    }

    function test_a_placing_data() {
        // Each list size on each picker: the short list (below 400 and 700), the narrow one
        // (below 310 and 330) and a roomy one.
        const sizes = [
            { size: "short", width: 700, height: 380 },
            { size: "narrow", width: 300, height: 900 },
            { size: "roomy", width: 800, height: 950 }
        ]
        const rows = []
        for (const picker of ["emojiPicker", "forwardPicker", "filePicker", "aiPicker"]) {
            for (const size of sizes)
                rows.push({ tag: picker + ", " + size.size, picker: picker, width: size.width, height: size.height })
        }
        return rows
    }
    function test_a_placing(data) {
        const dave = contactOf(104)
        const chat = detached(dave, data.width, data.height)
        const list = named("chatList", chat)
        const area = named("msgTextArea", chat)
        area.text = "something to send"
        const w = list.width
        const h = list.height
        // Each picker is made at its first opening: looked up after it.
        let picker
        let expected
        if (data.picker === "emojiPicker") {
            named("emoji", chat).clicked()
            picker = named(data.picker, chat)
            expected = { width: w < 310 ? w - 10 : 310, height: h < 400 ? h - 10 : 400 }
            expected.x = w < 310 ? 5 : w - expected.width
            expected.y = h < 400 ? 5 : h - expected.height
            // A chat taller than the test's window: the picker stays inside the window.
            const windowBottom = picker.parent.mapFromItem(null, 0, picker.parent.Window.height).y
            expected.y = Math.min(expected.y, windowBottom - expected.height)
        } else if (data.picker === "forwardPicker") {
            chat.showForwardPicker(["t1"])
            picker = named(data.picker, chat)
            expected = { width: w < 330 ? w - 10 : 330, height: h < 700 ? h - 10 : 700 }
            expected.x = w < 330 ? 5 : (w - 330) / 2
            expected.y = h < 700 ? 5 : h - 700 - 5
        } else if (data.picker === "filePicker") {
            named("attach", chat).clicked()
            picker = named(data.picker, chat)
            expected = { width: 220, x: 5, y: h - picker.height - 10, height: picker.height }
        } else {
            tryVerify(() => named("aiButton", chat).enabled, 10000)
            named("aiButton", chat).clicked()
            picker = named(data.picker, chat)
            expected = { width: 220, x: w - 220 - 10, y: h - picker.height - 10, height: picker.height }
        }
        tryVerify(() => picker.opened, 5000)
        compare(picker.width, expected.width, "width")
        compare(picker.height, expected.height, "height")
        compare(picker.x, expected.x, "x")
        compare(picker.y, expected.y, "y")
        picker.close()
        tryVerify(() => !picker.visible, 5000)
        // The test's window is not the active one: the focus, not the active focus.
        tryVerify(() => area.focus, 5000)
        area.text = ""
    }

    function test_b_emojisGoInAtTheCursorAndThePickerStaysOpen() {
        openInMain(104)
        const area = named("msgTextArea")
        area.text = "ab"
        area.cursorPosition = 1
        mouseClick(named("emoji"))
        const picker = named("emojiPicker")
        tryVerify(() => picker.opened, 5000)
        // A single unit, a surrogate pair, and a family of seven units.
        const family = "\u{1F469}\u200D\u{1F469}\u200D\u{1F467}"
        picker.emojiClicked("\u263A")
        picker.emojiClicked("\u{1F600}")
        picker.emojiClicked(family)
        verify(picker.opened, "the picker stays open")
        compare(area.text, "a\u263A\u{1F600}" + family + "b")
        compare(area.cursorPosition, 1 + 1 + 2 + family.length)
        // The view's Escape closes the picker and nothing else.
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible, 5000)
        tryVerify(() => area.activeFocus, 5000)
        compare(view().chatDBID, 104)
        area.text = ""
    }

    function test_c_aCalendarDayMovesTheList() {
        openInMain(102)
        const list = named("list")
        // The days of the chat's messages are known once their dates are read.
        tryVerify(() => ModelManager.getCalendarListOfDays(0, 102).length > 0, 20000)
        keyClick(Qt.Key_G, Qt.ControlModifier)
        const picker = named("calendarPicker")
        tryVerify(() => picker.opened, 5000)
        compare(picker.chatDBID, 102)
        // A day of the newest month with messages.
        const day = -picker.listOfDays.find((aEntry) => aEntry < 0)
        verify(day > 0, "a day with messages: " + JSON.stringify(picker.listOfDays))
        const moves = moveSpy.count
        const cell = findChild(picker.contentItem, "day-" + day)
        // The grid places its cells at its next layout.
        tryVerify(() => cell.width > 0 && cell.height > 0 && cell.x + cell.width <= picker.contentItem.width + 1, 5000)
        mouseClick(cell)
        tryVerify(() => !picker.visible, 5000)
        tryVerify(() => moveSpy.count > moves, 20000)
        const row = moveSpy.signalArguments[moveSpy.count - 1][1]
        list.forceLayout()
        const item = list.itemAtIndex(row)
        verify(item !== null, "the day's first message is laid out")
        verify(item.y + item.height > list.contentY && item.y < list.contentY + list.height, "and in view")
        tryVerify(() => named("msgTextArea").activeFocus, 5000)
    }
    SignalSpy {
        id: moveSpy
        target: ModelManager
        signalName: "findMessage"
    }

    function askFor(aChat, aButton) {
        const area = named("msgTextArea", aChat)
        tryVerify(() => named("aiButton", aChat).enabled, 10000)
        named("aiButton", aChat).clicked()
        const picker = named("aiPicker", aChat)
        tryVerify(() => picker.opened, 5000)
        const before = viewBench.promptRequests().length
        findChild(picker, aButton).pickerClicked()
        tryVerify(() => !picker.visible, 5000)
        compare(viewBench.promptRequests().length, before + 1)
        return viewBench.promptRequests()[before]
    }

    function test_d_theAnswerOfARequestAndApplyChanges_data() {
        return [
            { tag: "translate", button: "translateButton", kind: "translation" },
            { tag: "correct", button: "correctButton", kind: "correction" }
        ]
    }
    function test_d_theAnswerOfARequestAndApplyChanges(data) {
        openInMain(104)
        const area = named("msgTextArea")
        area.text = "helo wrld"
        const request = askFor(view(), data.button)
        compare(request.kind, data.kind)
        compare(request.text, "helo wrld")
        compare(request.chat, 104)
        const box = named("aiResponseBox")
        verify(!box.visible, "nothing to show before the answer")
        viewBench.answerPrompt("<b>Hello</b> world", 104)
        tryVerify(() => box.visible, 5000)
        const answer = findChild(box, "answer")
        compare(answer.textFormat, Text.PlainText)
        compare(answer.text, "<b>Hello</b> world")
        compare(box.width, 200, "a short answer gives the least width")
        mouseClick(findChild(box, "applyButton"))
        compare(area.text, "<b>Hello</b> world")
        verify(!box.visible)
        compare(AIManager.modelAIResponse, "")
        area.text = ""
    }

    function test_e_theBoxsSizeRules() {
        openInMain(104)
        const box = named("aiResponseBox")
        const background = named("chatBackground")
        compare(box.maxWidth, background.width - 24)
        compare(box.maxHeight, background.height - 24)
        viewBench.answerPrompt("word ".repeat(400), 104)
        tryVerify(() => box.visible, 5000)
        compare(box.width, box.maxWidth, "a long answer wraps within the room")
        // The lines are counted when the layout has placed the text.
        tryCompare(box, "height", box.maxHeight, 5000, "and scrolls within it")
        const answer = findChild(box, "answer")
        verify(answer.width <= box.maxWidth - 20)
        verify(findChild(box, "scrollArea").contentHeight > box.height)
        // A new answer replaces the one shown.
        viewBench.answerPrompt("short", 104)
        tryCompare(answer, "text", "short")
        verify(box.visible)
        compare(box.width, 200)
        mouseClick(findChild(box, "closeButton"))
        verify(!box.visible)
        compare(AIManager.modelAIResponse, "")
    }

    function test_f_aDetachedWindowsAnswerIsShownThereOnly() {
        const carol = contactOf(103)
        openInMain(104)
        const chat = detached(carol, 600, 600)
        const area = named("msgTextArea", chat)
        area.text = "bonjour"
        const request = askFor(chat, "translateButton")
        compare(request.chat, 103, "the detached view's own chat")
        compare(request.text, "bonjour")
        viewBench.answerPrompt("hello", 103)
        const own = named("aiResponseBox", chat)
        tryVerify(() => own.visible, 5000)
        compare(findChild(own, "answer").text, "hello")
        verify(!named("aiResponseBox").visible, "the main window's box shows nothing")
        const mainArea = named("msgTextArea")
        mainArea.text = "main text"
        findChild(own, "applyButton").clicked()
        compare(area.text, "hello")
        compare(mainArea.text, "main text")
        mainArea.text = ""
    }

    // The view's Escape closes the open picker first, this one too, and leaves the chat open.
    function test_g_escapeClosesTheAiPickerAndNotTheChat() {
        openInMain(104)
        const area = named("msgTextArea")
        area.text = "to be checked"
        tryVerify(() => named("aiButton").enabled, 10000)
        mouseClick(named("aiButton"))
        const picker = named("aiPicker")
        tryVerify(() => picker.opened, 5000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible, 5000)
        tryVerify(() => area.activeFocus, 5000)
        compare(view().chatDBID, 104)
        compare(viewBench.promptRequests().filter((aRequest) => aRequest.text === "to be checked").length, 0)
        area.text = ""
    }

    // A chat's name is its peer's own text: the forward list shows markup in it as it is.
    function test_h_theForwardListShowsNamesAsTheyAre() {
        openInMain(104)
        view().showForwardPicker(["t1"])
        const picker = named("forwardPicker")
        tryVerify(() => picker.opened, 5000)
        const entries = findChild(picker.contentItem, "list")
        tryVerify(() => entries.count === 6, 5000)
        let found = null
        for (let i = 0; i < entries.count; ++i) {
            entries.positionViewAtIndex(i, ListView.Contain)
            entries.forceLayout()
            const entry = entries.itemAtIndex(i)
            if (entry && entry.mName === "<b>Mallory</b> &amp;<img>")
                found = entry
        }
        verify(found !== null, "Mallory's entry")
        const label = findChild(found, "name")
        compare(label.textFormat, Text.PlainText)
        compare(label.text, "<b>Mallory</b> &amp;<img>")
        picker.close()
        tryVerify(() => !picker.visible, 5000)
    }
}
