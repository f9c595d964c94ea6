import QtQuick
import QtQuick.Window
import QtTest
import velkora.aiManager 1.0
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The conversation view's menus and tools under Xvfb, in both themes: the message menu on a text
// and on a picture, the selection bar in its two modes, the writing aids' answer box, and the
// body's pickers but the emoji picker, whose pictures are the picker's own tests'. Times of day,
// days and the calendar's month, which change from run to run, are drawn as fixed texts; the
// caret is kept out of the picture.
SignedInScreens {
    id: screens
    name: "ConversationActionsScreens"

    readonly property int chat: 104
    readonly property var fixture: [
        { sn: 9301, kind: 0, outgoing: false, text: "hello from dave" },
        { sn: 9302, kind: 1, outgoing: false, fileName: "photo.png" },
        { sn: 9303, kind: 0, outgoing: true, text: "my own words" }
    ]

    function prepare() {
        // Before the writing aids' manager is first used.
        viewBench.installPromptLayer()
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
    function model() {
        return named("chatList").messageList
    }
    function rowItem(aSn) {
        const rows = model().rowCount()
        for (let row = 0; row < rows; ++row) {
            if (model().getSN(row) === aSn) {
                list().positionViewAtIndex(row, ListView.Contain)
                list().forceLayout()
                const item = list().itemAtIndex(row)
                verify(item !== null, "no delegate for " + aSn)
                return item
            }
        }
        fail("no row with serial " + aSn)
    }
    function noCaret() {
        const area = named("msgTextArea")
        area.cursorVisible = false
    }
    // The list has stopped: the floating day label, shown while it moves, is hidden again.
    function listAtRest() {
        const day = findChild(named("chatList"), "floatingDate")
        tryVerify(() => !list().moving && !day.visible, 10000)
    }
    function still(aReference) {
        noCaret()
        fixMessageTimes(list())
        listAtRest()
        picture(aReference, true)
    }
    function openMenuOn(aSn) {
        // The fixed times can wrap a text's last line otherwise than the real ones: the rows take
        // their final places before the menu opens where the pointer is.
        fixMessageTimes(list())
        const item = rowItem(aSn)
        listAtRest()
        // Near the row's top: the menu opens below the pointer, which stays off its items (a
        // menu pushed up over the pointer would show an item hovered).
        const x = item.objectName.endsWith("Personal") ? 5 : item.width - 5
        const y = Math.min(item.height - 3, 10)
        viewBench.placeCursor(item, x, y)
        mouseClick(item, x, y, Qt.RightButton)
        const menu = findChild(named("chatList"), "menu")
        tryVerify(() => menu.opened, 5000)
        return menu
    }
    function closed(aPopup) {
        aPopup.close()
        tryVerify(() => !aPopup.visible, 5000)
    }

    function initTestCase() {
        // The base case's start-up, then the chat's rows and the writing aids' service.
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
        viewBench.storeMessages(chat, fixture)
        AIManager.saveEndpoint("https://ai.invalid/v1/chat/completions")
        AIManager.saveToken("sk-views")
        AIManager.setStatus(true)
    }

    // A failed step leaves no pop-up open over the next theme's pictures.
    function cleanup() {
        for (const name of ["forwardPicker", "filePicker", "aiPicker", "calendarPicker"]) {
            const popup = findChild(view(), name)
            if (popup && popup.visible)
                closed(popup)
        }
        const menu = findChild(named("chatList"), "menu")
        if (menu.visible)
            closed(menu)
        if (named("chatList").selectionEnabled)
            named("chatList").closeSelection()
    }

    function openFixtureChat() {
        resize(900, 640)
        const contact = ModelManager.mainWindowChatContact
        if (!contact || contact.DBID !== chat)
            StateManagerKeld.openChat(chat)
        tryVerify(() => view() && view().chatDBID === chat && findChild(view(), "chatList").messageList
                        && model().rowCount() > 0 && model().getSN(0) === 9303, 20000)
        named("bottomButton").clicked()
        tryVerify(() => list().atYEnd, 10000)
    }

    function test_pictures_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }
    function test_pictures(data) {
        SettingsManager.theme = data.theme
        openFixtureChat()

        let menu = openMenuOn(9301)
        still("conversation-menu-text-" + data.theme)
        closed(menu)
        menu = openMenuOn(9302)
        still("conversation-menu-picture-" + data.theme)

        // The selection bar with copy and forward, and in its delete-only mode.
        mouseClick(findChild(menu, "menuItemSelect"))
        tryVerify(() => !menu.visible && named("selectionBar").visible, 5000)
        still("conversation-selection-" + data.theme)
        mouseClick(named("closeButtonSelection"))
        menu = openMenuOn(9301)
        mouseClick(findChild(menu, "menuItemDelete"))
        tryVerify(() => !menu.visible && named("selectionBar").visible, 5000)
        still("conversation-selection-delete-" + data.theme)
        mouseClick(named("closeButtonSelection"))
        tryVerify(() => !named("selectionBar").visible, 5000)

        // The writing aids' picker, then its answer in the box.
        const area = named("msgTextArea")
        area.text = "helo wrld"
        tryVerify(() => named("aiButton").enabled, 10000)
        named("aiButton").clicked()
        const ai = named("aiPicker")
        tryVerify(() => ai.opened, 5000)
        still("conversation-picker-ai-" + data.theme)
        findChild(ai, "translateButton").pickerClicked()
        tryVerify(() => !ai.visible, 5000)
        const box = named("aiResponseBox")
        viewBench.answerPrompt("Hello world, in the words the service chose.", chat)
        tryVerify(() => box.visible && findChild(box, "answer").text !== "", 5000)
        still("conversation-answer-" + data.theme)
        mouseClick(findChild(box, "closeButton"))
        tryVerify(() => !box.visible, 5000)
        area.text = ""

        // Each picker is made at its first opening: looked up after it.
        named("attach").clicked()
        const files = named("filePicker")
        tryVerify(() => files.opened, 5000)
        still("conversation-picker-files-" + data.theme)
        closed(files)

        view().showForwardPicker([model().getTag(0)])
        const forward = named("forwardPicker")
        tryVerify(() => forward.opened, 5000)
        // Made at its first opening, the panel slides in then: pictured once it stands.
        tryCompare(findChild(forward.contentItem, "main"), "opacity", 1, 10000)
        still("conversation-picker-forward-" + data.theme)
        closed(forward)

        // The calendar's grid and title follow the present month: a fixed month stands in.
        keyClick(Qt.Key_G, Qt.ControlModifier)
        const calendar = named("calendarPicker")
        tryVerify(() => calendar.opened, 5000)
        const march = []
        for (let i = 0; i < 42; ++i) {
            // Monday the 23rd of February starts the grid; April's first days end it.
            const day = i - 6 + 1
            march.push(day < 1 ? 28 + day : day > 31 ? day - 31 : (day === 3 || day === 17 ? -day : day))
        }
        calendar.listOfDays = march
        calendar.selectedMonth = "March 2026"
        const cell = findChild(calendar.contentItem, "day-17")
        tryVerify(() => cell && cell.width > 0 && cell.x + cell.width <= calendar.contentItem.width + 1, 5000)
        still("conversation-picker-calendar-" + data.theme)
        closed(calendar)
    }
}
