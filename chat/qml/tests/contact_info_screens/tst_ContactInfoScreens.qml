import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The contact information pane's pictures on an X server, in both themes: a person, a group,
// and a group the user administers with a member's administrator menu open and with the rename
// confirmation open.
SignedInScreens {
    id: screens
    name: "ContactInfoScreens"

    readonly property int adminGroup: 4501
    readonly property int memberGroup: 4502
    // The group updates that reached the model manager, by group.
    property var updates: ({})

    Connections {
        target: ModelManager
        function onGroupChatMembersChanged(aDBID) {
            const counts = screens.updates
            counts[aDBID] = (counts[aDBID] || 0) + 1
            screens.updates = counts
        }
    }
    function updatesOf(aGroup) {
        return updates[aGroup] || 0
    }

    function pane() {
        const item = child("rightViewLoader").item
        return item && item.objectName === "contactInfo" ? item : null
    }
    function paneChild(aName) {
        return findChild(pane(), aName)
    }
    function setMembers(aGroup, aMembers) {
        const before = updatesOf(aGroup)
        verify(groupBench.serverSetsMembers(aGroup, aMembers))
        tryVerify(() => updatesOf(aGroup) > before, 20000)
    }
    function showPane(aDbid) {
        const view = () => child("rightViewLoader").item
        if (ModelManager.mainWindowChatContact && ModelManager.mainWindowChatContact.DBID === aDbid) {
            // A group in between, which has no unread count to change the pictures; shown once
            // loaded, so that the next opening is not overtaken by it.
            const other = aDbid === memberGroup ? adminGroup : memberGroup
            const answered = updatesOf(other)
            StateManagerKeld.openChat(other)
            tryVerify(() => view() && view().objectName === "chatView" && view().contact
                      && view().contact.DBID === other && updatesOf(other) > answered, 20000)
        }
        const before = updatesOf(aDbid)
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => view() && view().objectName === "chatView" && view().contact
                  && view().contact.DBID === aDbid, 10000)
        if (ModelManager.getContact(aDbid).isGroup)
            tryVerify(() => updatesOf(aDbid) > before, 20000)
        const header = findChild(view(), "contactName")
        tryVerify(() => header.visible && header.width > 0, 10000)
        mouseClick(header, 5, header.height / 2)
        tryVerify(() => pane() !== null, 10000)
        tryCompare(paneChild("content"), "opacity", 1, 10000)
        tryCompare(paneChild("content"), "y", 0, 10000)
        const list = paneChild("membersList")
        if (pane().isGroup)
            tryVerify(() => list.count === ModelManager.groupChatMembers(aDbid).rowCount(), 10000)
    }
    function memberRow(aDbid) {
        const list = paneChild("membersList")
        list.forceLayout()
        for (let i = 0; i < list.count; ++i) {
            const item = list.itemAtIndex(i)
            if (item && item.mDBID === aDbid)
                return item
        }
        return null
    }

    function initTestCase() {
        signIn()
    }
    function signIn() {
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
        resize(960, 640)
        groupBench.mergeGroups([{ dbid: adminGroup, name: "Design team" }, { dbid: memberGroup, name: "Book club" }])
        tryVerify(() => ModelManager.getContact(adminGroup) !== null && ModelManager.getContact(memberGroup) !== null,
                  10000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 8, 20000)
        setMembers(adminGroup, [{ dbid: 101, admin: true }, { dbid: 102, admin: true }, { dbid: 103, admin: false },
                                { dbid: 108, admin: false }])
        setMembers(memberGroup, [{ dbid: 104, admin: true }, { dbid: 101, admin: false }, { dbid: 105, admin: false }])
        // Bob's chat, which the pictures open, read before the first of them: its count drawn
        // the same whenever the reading lands.
        StateManagerKeld.openChat(102)
        win.requestActivate()
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            const row = chatsRow(102)
            return row !== null && row.mUnreadCount === 0
        }, 30000, "bob's chat is not read")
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

    function test_pane_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const state of ["person", "group", "admin_menu", "admin_rename"])
                rows.push({ tag: state + " " + theme, theme: theme, state: state,
                            reference: "contact_info_" + state + "_" + theme })
        return rows
    }
    function test_pane(data) {
        SettingsManager.theme = data.theme
        showPane(data.state === "person" ? 102 : data.state === "group" ? memberGroup : adminGroup)
        if (data.state === "admin_menu") {
            const row = memberRow(103)
            verify(row !== null)
            row.click(Qt.RightButton, 120, 30)
            const menu = findChild(row, "adminMenu")
            tryVerify(() => menu.opened, 10000)
            picture(data.reference)
            menu.dismiss()
            tryVerify(() => !menu.visible, 10000)
            return
        }
        if (data.state === "admin_rename") {
            const field = paneChild("contactName")
            field.remove(0, field.length)
            field.insert(0, "Design crew")
            field.editingFinished()
            const dialog = paneChild("groupRenamingConfirmDialog")
            tryVerify(() => dialog.opened, 10000)
            picture(data.reference)
            mouseClick(findChild(dialog.contentItem, "cancel"))
            tryVerify(() => !dialog.visible, 10000)
            compare(field.text, "Design team")
            return
        }
        picture(data.reference)
    }
}
