import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The fixture of the conversation tools' cases: the main window signed in over the signed-in
// profile, with the transfer service over memory and the group "Book club" (dave, alice and
// sara) whose members the views' test server holds.
ViewTestCase {
    id: fixture

    property var win: null
    readonly property int group: 4502

    function signIn() {
        viewBench.watchWarnings()
        viewBench.installFakeTransfers()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 700
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }
    function addGroup() {
        groupBench.mergeGroups([{ dbid: group, name: "Book club" }])
        tryVerify(() => ModelManager.getContact(group) !== null, 10000)
        let updated = false
        const watch = (aDBID) => { if (aDBID === group) updated = true }
        ModelManager.groupChatMembersChanged.connect(watch)
        verify(groupBench.serverSetsMembers(group, [{ dbid: 104, admin: true }, { dbid: 101, admin: false },
                                                    { dbid: 105, admin: false }]))
        tryVerify(() => updated, 20000, "no update of the group")
        ModelManager.groupChatMembersChanged.disconnect(watch)
    }

    function view() {
        return findChild(win.contentItem, "rightViewLoader").item
    }
    function child(aName) {
        const item = findChild(view(), aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function textArea() {
        return child("msgTextArea")
    }
    function listView() {
        return findChild(child("chatList"), "list")
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function activate() {
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    function openInMain(aDbid) {
        const switching = mainChat() !== aDbid
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => mainChat() === aDbid && view() && view().chatDBID === aDbid && listView() !== null, 20000,
                  "main chat " + mainChat())
        // The new view gives its composer the focus, some of it deferred.
        // The new view's own focus moves, some of them deferred, are over; then the composer has
        // the focus, as after a click into it.
        settle()
        if (switching) {
            activate()
            // The window may replace the view once more (a group's details arriving): the
            // composer asked for is the current view's.
            // The window may also have lost its activation meanwhile (a window of an earlier case
            // closing): without it no item has the active focus.
            tryVerify(() => {
                if (!win.active)
                    win.requestActivate()
                if (!textArea().activeFocus)
                    textArea().forceActiveFocus()
                return textArea().activeFocus
            }, 10000, "the composer takes no focus")
        }
    }
    // Every call deferred so far (the views' focus moves among them) has run.
    function settle() {
        let done = false
        Qt.callLater(() => Qt.callLater(() => { done = true }))
        tryVerify(() => done, 10000)
    }
    // The keyboard focus, once the deferred restore has run (the item holds it within the
    // window while another window, a call's, is active).
    function waitForFocusIn(aName) {
        tryVerify(() => child(aName).activeFocus || !win.active && child(aName).focus, 10000, "the focus is not in " + aName + " but in "
                  + (win.activeFocusItem ? win.activeFocusItem.objectName + " " + win.activeFocusItem : "nothing")
                  + ", window active " + win.active)
    }
    function serverChats() {
        return notificationBench.serverReceivedChats()
    }
    function lastServerChat() {
        const chats = serverChats()
        return chats.length > 0 ? chats[chats.length - 1] : null
    }
}
