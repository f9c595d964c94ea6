import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The fixture of the contact information pane's cases: the main window signed in over the
// signed-in profile, and two group chats whose members the views' test server holds. The user
// (alice, 101) administers "Design team" beside bob; "Book club" is dave's, with alice and sara
// as plain members. Erin is in nobody's contact list. The pane is shown as a user shows it, by a
// click on the conversation header's name.
ViewTestCase {
    id: fixture

    property var win: null
    readonly property int adminGroup: 4501
    readonly property int memberGroup: 4502
    readonly property var adminGroupMembers: [{ dbid: 101, admin: true }, { dbid: 102, admin: true },
                                              { dbid: 103, admin: false }, { dbid: 108, admin: false }]
    readonly property var memberGroupMembers: [{ dbid: 104, admin: true }, { dbid: 101, admin: false },
                                               { dbid: 105, admin: false }]

    // The group updates that reached the model manager, by group.
    property var updates: ({})

    Connections {
        target: ModelManager
        function onGroupChatMembersChanged(aDBID) {
            const counts = fixture.updates
            counts[aDBID] = (counts[aDBID] || 0) + 1
            fixture.updates = counts
        }
    }

    function updatesOf(aGroup) {
        return updates[aGroup] || 0
    }

    function signIn() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 700
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contacts.rowCount() === 6, 60000)
        groupBench.mergeGroups([{ dbid: adminGroup, name: "Design team" }, { dbid: memberGroup, name: "Book club" }])
        tryVerify(() => ModelManager.getContact(adminGroup) !== null && ModelManager.getContact(memberGroup) !== null,
                  10000)
        setMembers(adminGroup, adminGroupMembers)
        setMembers(memberGroup, memberGroupMembers)
    }

    // The server's group update with these members; waits until the model manager has it.
    function setMembers(aGroup, aMembers) {
        const before = updatesOf(aGroup)
        verify(groupBench.serverSetsMembers(aGroup, aMembers))
        tryVerify(() => updatesOf(aGroup) > before, 20000, "no update of group " + aGroup)
        compare(ModelManager.groupChatMembers(aGroup).rowCount(), aMembers.length)
    }

    function child(aName) {
        return findChild(win.contentItem, aName)
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function rightItem() {
        return child("rightViewLoader").item
    }
    function chatView() {
        const item = rightItem()
        return item && item.objectName === "chatView" ? item : null
    }
    function pane() {
        const item = rightItem()
        return item && item.objectName === "contactInfo" ? item : null
    }
    function paneChild(aName) {
        return findChild(pane(), aName)
    }
    function activate() {
        // The window manager may lag: ask again while waiting.
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    // The chat of aDbid in the main window, freshly opened (a group's opening asks the server for
    // its details, whose answer is waited for).
    function openInMain(aDbid) {
        if (mainChat() === aDbid) {
            // Shown once its messages are loaded: a later opening must not overtake it.
            const other = aDbid === 102 ? 103 : 102
            StateManagerKeld.openChat(other)
            tryVerify(() => mainChat() === other && chatView() && chatView().contact
                      && chatView().contact.DBID === other, 10000)
        }
        const group = ModelManager.getContact(aDbid).isGroup
        const before = updatesOf(aDbid)
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => mainChat() === aDbid && chatView() && chatView().contact
                  && chatView().contact.DBID === aDbid, 10000)
        if (group)
            tryVerify(() => updatesOf(aDbid) > before, 20000, "the server did not answer the details request")
    }
    // The pane of aDbid, shown by a click on the conversation header's name, its entry finished.
    function showPane(aDbid) {
        openInMain(aDbid)
        const header = findChild(chatView(), "contactName")
        tryVerify(() => header.visible && header.width > 0, 10000)
        mouseClick(header, 5, header.height / 2)
        tryVerify(() => pane() !== null, 10000)
        compare(pane().contact.DBID, aDbid)
        tryCompare(paneChild("content"), "opacity", 1, 10000)
        tryCompare(paneChild("content"), "y", 0, 10000)
        activate()
        return pane()
    }
    function membersList() {
        return paneChild("membersList")
    }
    function memberRow(aDbid) {
        const list = membersList()
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            const item = list.itemAtIndex(i)
            if (item && item.mDBID === aDbid)
                return item
        }
        return null
    }
    function shownRow(aDbid) {
        let found = null
        tryVerify(() => (found = memberRow(aDbid)) !== null, 10000, "no row of " + aDbid)
        return found
    }
    function memberIds() {
        const list = membersList()
        const ids = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            ids.push(list.itemAtIndex(i).mDBID)
        }
        return ids
    }
    function groupRequestsSince(aFrom) {
        return groupBench.serverGroupRequests().slice(aFrom).filter(r => r.op !== 8)
    }
}
