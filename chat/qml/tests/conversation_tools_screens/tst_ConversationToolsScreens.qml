import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The conversation tools' pictures under Xvfb, in both themes: the header of a person and of a
// group, the reply box, the search bar with its counter, the floating date and the position
// bar's date box, and the info banner fully open. Times of day and days, which change from run
// to run, are drawn as one fixed text; the caret is kept out of the picture.
SignedInScreens {
    id: screens
    name: "ConversationToolsScreens"

    function view() {
        return child("rightViewLoader").item
    }
    function named(aName) {
        const item = findChild(view(), aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function list() {
        return findChild(named("chatList"), "list")
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => view() && view().chatDBID === aDbid && list() && list().count > 0, 20000)
    }
    function still(aReference) {
        const area = named("msgTextArea")
        area.focus = false
        area.cursorVisible = false
        const field = named("searchTextField")
        field.cursorVisible = false
        tryVerify(() => !area.activeFocus, 5000)
        fixMessageTimes(list())
        picture(aReference)
    }

    function initTestCase() {
        // The stored session, and a group to show.
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 20000)
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        tryVerify(() => !chatsView().syncing, 60000)
        groupBench.mergeGroups([{ dbid: 4502, name: "Book club" }])
        tryVerify(() => ModelManager.getContact(4502) !== null, 10000)
        verify(notificationBench.serverSetsPresence(104, 1))
        tryVerify(() => notificationBench.contactStatus(104) === 1, 20000)
        viewBench.storeMessages(104, [{ sn: 9501, text: "Shall we plan the trip?" },
                                      { sn: 9502, text: "Yes, the plan is ready", outgoing: true }])
        viewBench.storeMessages(4502, [{ sn: 9601, text: "Welcome to the club", from: 104 }])
    }

    function test_pictures_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }
    function test_pictures(data) {
        SettingsManager.theme = data.theme
        resize(900, 600)

        // A person online: the header with its status and the call buttons enabled.
        openInMain(104)
        tryVerify(() => named("videoCallButton").enabled, 20000)
        still("conversation-tools-header-person-" + data.theme)

        // The reply box over the composer.
        view().replySN = 9501
        view().replyUsername = ""
        view().replyMsg = "Shall we plan the trip?"
        view().visibleReplyMessage = true
        still("conversation-tools-reply-" + data.theme)
        view().clearReply()

        // The search bar with its counter.
        mouseClick(named("filterButton"))
        tryVerify(() => view().visibleSearchBar, 5000)
        named("searchTextField").text = "plan"
        tryVerify(() => view().searchResultsCount === "2", 20000)
        // The found row's highlight comes with the rows around it, and goes after its time.
        tryVerify(() => list().selectedSearchMessagePosition !== -1, 20000)
        tryVerify(() => list().selectedSearchMessagePosition === -1, 10000)
        still("conversation-tools-search-" + data.theme)
        mouseClick(named("closeButton"))
        tryVerify(() => !view().visibleSearchBar, 5000)

        // The banner, fully open.
        StateManagerKeld.showInfoMessageInChat(104, "File is greater than max file permitted")
        const wrapper = named("infoBannerWrapper")
        tryVerify(() => wrapper.visible && wrapper.rollProgress === 1, 5000)
        named("infoBannerHideTimer").stop()
        still("conversation-tools-banner-" + data.theme)
        mouseClick(wrapper)
        tryVerify(() => !wrapper.visible, 5000)

        // A group: no status line.
        openInMain(4502)
        still("conversation-tools-header-group-" + data.theme)

        // The long chat: the floating date held, then the bar's date box while pressed.
        openInMain(102)
        tryVerify(() => list().count >= 50, 20000)
        const chatList = named("chatList")
        list().contentY -= 200
        findChild(chatList, "dateTimer").stop()
        chatList.scroll = true
        tryVerify(() => findChild(chatList, "floatingDate").visible, 5000)
        chatList.mainDate = "01 Jan 2026"
        still("conversation-tools-date-" + data.theme)
        chatList.scroll = false
        tryVerify(() => !findChild(chatList, "floatingDate").visible && list().y === 0, 5000)
        const bar = findChild(chatList, "scrollBar")
        const box = findChild(chatList, "dateBox")
        mousePress(bar, bar.width / 2, bar.height - 5)
        mouseMove(bar, bar.width / 2, bar.height / 2)
        tryVerify(() => box.visible && Math.abs(bar.position - 0.5) < 0.1, 5000)
        findChild(box, "date").text = "01 Jan 2026"
        still("conversation-tools-datebox-" + data.theme)
        mouseRelease(bar, bar.width / 2, bar.height / 2)
        tryVerify(() => !box.visible, 5000)
        chatList.showNewest()
    }
}
