import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The pictures of the forward, new chat and add-members panels on an X server, in both themes:
// the forward panel with two chats ticked, the new chat panel's three pages and the add-members
// panel's two pages, each with a tick and page 3 with a name.
SignedInScreens {
    id: screens
    name: "PickersScreens"

    readonly property int adminGroup: 4501
    property var updates: ({})

    Connections {
        target: ModelManager
        function onGroupChatMembersChanged(aDBID) {
            const counts = screens.updates
            counts[aDBID] = (counts[aDBID] || 0) + 1
            screens.updates = counts
        }
    }

    function initTestCase() {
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
        resize(960, 760)
        groupBench.mergeGroups([{ dbid: adminGroup, name: "Design team" }])
        tryVerify(() => ModelManager.contactChats.rowCount() === 7, 20000)
        verify(groupBench.serverSetsMembers(adminGroup, [{ dbid: 101, admin: true }, { dbid: 102, admin: true },
                                                         { dbid: 103, admin: false }]))
        tryVerify(() => (updates[adminGroup] || 0) > 0, 20000)
        // Every chat read before the first picture, so that no count changes while they are taken.
        for (const dbid of [102, 103, 104, 105, 106, 107]) {
            StateManagerKeld.openChat(dbid)
            tryVerify(() => {
                if (!win.active)
                    win.requestActivate()
                const row = chatsRow(dbid)
                return row !== null && row.mUnreadCount === 0
            }, 30000, "chat " + dbid + " is not read")
        }
    }
    function chatsRow(aDbid) {
        const list = findChild(chatsView(), "chatsList")
        list.forceLayout()
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i)
            if (row && row.mDbid === aDbid)
                return row
        }
        return null
    }
    function rightView() {
        return child("rightViewLoader").item
    }
    function openChat(aDbid) {
        if (!ModelManager.mainWindowChatContact || ModelManager.mainWindowChatContact.DBID !== aDbid)
            StateManagerKeld.openChat(aDbid)
        tryVerify(() => rightView() && rightView().objectName === "chatView" && rightView().chatDBID === aDbid
                  && findChild(rightView(), "list").count > 0, 20000)
    }
    function tick(aList, aDbid) {
        let found = null
        tryVerify(() => {
            aList.forceLayout()
            for (let i = 0; i < aList.count; ++i) {
                const item = aList.itemAtIndex(i)
                if (item && item.mDbid === aDbid) {
                    found = item
                    return true
                }
            }
            return false
        }, 10000, "no row of " + aDbid)
        // The row's own click, as a press on it gives it, without a pointer over the rows: their
        // hover would stay in the picture.
        found.click(Qt.LeftButton, 1, 1)
        verify(found.mChecked)
    }
    // The page aIndex of the panel's pages at rest.
    function onPage(aPopup, aIndex) {
        const swipe = findChild(aPopup.contentItem, "swipeView")
        tryCompare(swipe, "currentIndex", aIndex, 10000)
        const page = findChild(aPopup.contentItem, "page" + (aIndex + 1))
        tryVerify(() => page.visible && page.mapToItem(swipe, 0, 0).x === 0 && !swipe.contentItem.moving, 10000)
    }
    function settled(aPopup, aContent) {
        tryVerify(() => aPopup.opened, 10000)
        tryCompare(findChild(aPopup.contentItem, aContent), "opacity", 1, 10000)
    }

    function test_pickers_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }
    function test_pickers(data) {
        SettingsManager.theme = data.theme
        win.requestActivate()
        mouseMove(win.contentItem, 2, win.height / 2)

        // The forward panel over Dave's chat.
        openChat(104)
        rightView().showForwardPicker([findChild(rightView(), "chatList").messageList.getTag(0)])
        const forward = findChild(rightView(), "forwardPicker")
        settled(forward, "main")
        const forwardList = findChild(forward.contentItem, "list")
        tick(forwardList, 103)
        tick(forwardList, 102)
        fixMessageTimes(findChild(rightView(), "list"))
        picture("pickers_forward_" + data.theme)
        forward.close()
        tryVerify(() => !forward.visible, 10000)

        // The new chat panel's pages.
        mouseClick(findChild(chatsView(), "newChatButton"))
        const newChat = findChild(chatsView(), "newChatPicker")
        settled(newChat, "mainRect")
        onPage(newChat, 0)
        fixMessageTimes(findChild(rightView(), "list"))
        picture("pickers_new_chat_1_" + data.theme)
        mouseClick(findChild(newChat.contentItem, "newGroupBtn"))
        onPage(newChat, 1)
        tick(findChild(newChat.contentItem, "listView_p2"), 105)
        tick(findChild(newChat.contentItem, "listView_p2"), 103)
        fixMessageTimes(findChild(rightView(), "list"))
        picture("pickers_new_chat_2_" + data.theme)
        mouseClick(findChild(newChat.contentItem, "addBtn"))
        onPage(newChat, 2)
        findChild(newChat.contentItem, "groupNameTxtField").text = "Reviewers"
        fixMessageTimes(findChild(rightView(), "list"))
        picture("pickers_new_chat_3_" + data.theme)
        newChat.close()
        tryVerify(() => !newChat.visible, 10000)

        // The add-members panel of the group's pane.
        const answered = updates[adminGroup] || 0
        StateManagerKeld.openChat(adminGroup)
        tryVerify(() => rightView() && rightView().objectName === "chatView" && rightView().chatDBID === adminGroup
                  && (updates[adminGroup] || 0) > answered, 20000)
        const header = findChild(rightView(), "contactName")
        tryVerify(() => header.visible && header.width > 0, 10000)
        mouseClick(header, 5, header.height / 2)
        tryVerify(() => rightView().objectName === "contactInfo", 10000)
        const pane = rightView()
        tryCompare(findChild(pane, "content"), "opacity", 1, 10000)
        tryCompare(findChild(pane, "content"), "y", 0, 10000)
        const members = findChild(pane, "addGroupMembersPicker")
        mouseClick(findChild(pane, "addMembersButton"))
        settled(members, "mainRect")
        onPage(members, 0)
        tick(findChild(members.contentItem, "list"), 106)
        picture("pickers_members_1_" + data.theme)
        mouseClick(findChild(members.contentItem, "addBtn"))
        onPage(members, 1)
        picture("pickers_members_2_" + data.theme)
        members.close()
        tryVerify(() => !members.visible, 10000)
    }
}
