import QtQuick
import QtQuick.Window
import QtTest
import velkora.aiManager 1.0
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The attachment menu, the writing aids' menu, the review of dropped files and the calendar (its
// day page over a chat's stored days of February 2027, and its month page), under Xvfb in both
// themes. The calendar shows the month of the chat's stored messages, not the present one; the
// message rows' times are drawn as fixed texts and the caret is kept out of the pictures.
SignedInScreens {
    id: screens
    name: "PickersScreens"

    readonly property int chat: 104

    function prepare() {
        // Before the writing aids' manager is first used.
        viewBench.installPromptLayer()
    }
    function initTestCase() {
        viewBench.watchWarnings()
        prepare()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 20000)
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        tryVerify(() => !chatsView().syncing, 60000)
        viewBench.storeMessages(chat, [
            { sn: 1900000101, text: "the first of February", time: "2027-02-01 08:00:00.000" },
            { sn: 1900000102, text: "mid-month", time: "2027-02-14 12:00:00.000" },
            { sn: 1900000103, outgoing: true, text: "the last word", time: "2027-02-26 12:00:00.000" }
        ])
        AIManager.saveEndpoint("https://ai.invalid/v1/chat/completions")
        AIManager.saveToken("sk-views")
        AIManager.setStatus(true)
    }
    function cleanup() {
        for (const name of ["filePicker", "aiPicker", "calendarPicker", "dropPicker"]) {
            const popup = view() ? findChild(view(), name) : null
            if (popup && popup.visible)
                closed(popup)
        }
    }

    function view() {
        return child("rightViewLoader").item
    }
    function named(aName) {
        const item = findChild(view(), aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function list() {
        return named("list")
    }
    function closed(aPopup) {
        aPopup.close()
        tryVerify(() => !aPopup.visible, 5000)
    }
    function still(aReference) {
        // The pointer off the pop-ups: a hovered entry would show.
        viewBench.placeCursor(child("tabBar"), 2, 2)
        named("msgTextArea").cursorVisible = false
        fixMessageTimes(list())
        const day = findChild(named("chatList"), "floatingDate")
        tryVerify(() => !list().moving && !day.visible, 10000)
        picture(aReference, true)
    }
    function openChat() {
        resize(900, 640)
        const contact = ModelManager.mainWindowChatContact
        if (!contact || contact.DBID !== chat)
            StateManagerKeld.openChat(chat)
        tryVerify(() => view() && view().chatDBID === chat && named("chatList").messageList
                        && named("chatList").messageList.rowCount() > 0
                        && named("chatList").messageList.getSN(0) === 1900000103, 20000)
        named("bottomButton").clicked()
        tryVerify(() => list().atYEnd, 10000)
    }

    function test_pictures_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }
    function test_pictures(data) {
        SettingsManager.theme = data.theme
        openChat()

        viewBench.placeCursor(child("tabBar"), 2, 2)
        named("attach").clicked()
        // Each picker is made at its first opening: looked up after it.
        const files = named("filePicker")
        tryVerify(() => files.opened, 5000)
        still("pickers-files-attachment-" + data.theme)
        closed(files)

        const area = named("msgTextArea")
        area.text = "helo wrld"
        tryVerify(() => named("aiButton").enabled, 10000)
        named("aiButton").clicked()
        const ai = named("aiPicker")
        tryVerify(() => ai.opened, 5000)
        still("pickers-files-ai-" + data.theme)
        closed(ai)
        area.text = ""

        keyClick(Qt.Key_G, Qt.ControlModifier)
        const calendar = named("calendarPicker")
        tryVerify(() => calendar.opened, 5000)
        compare(findChild(calendar.contentItem, "dayTitleText").text, "February 2027")
        // The day page's entrance (it runs when a close turns the card back to it) is over.
        tryVerify(() => !calendar.turning, 5000)
        still("pickers-files-calendar-days-" + data.theme)
        mouseClick(findChild(calendar.contentItem, "dayTitle"))
        tryCompare(calendar, "currentPage", 1)
        tryVerify(() => !calendar.turning, 5000)
        still("pickers-files-calendar-months-" + data.theme)
        closed(calendar)

        const dropped = [viewBench.makeFile("minutes of the meeting.txt", 1536),
                         viewBench.makeFile("holiday.png", 2411724),
                         viewBench.makeFile("a-rather-long-file-name-that-is-elided-in-the-middle.pdf", 512)]
        verify(viewBench.dropFiles(view(), dropped))
        const review = named("dropPicker")
        tryVerify(() => review.opened, 10000)
        still("pickers-files-drop-review-" + data.theme)
        closed(review)
        SettingsManager.theme = "dark"
    }
}
