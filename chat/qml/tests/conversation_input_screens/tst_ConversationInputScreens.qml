import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The pictures of the composer's other states and the detached window under Xvfb, in both
// themes: the recording strip (held still, its dot red), the drop overlay and the review of
// dropped files, the add-contact bar of a removed person and of a group left, the compact
// message menu over the list, and a chat in a window of its own. Times of day and days are
// drawn as one fixed text; the caret is kept out of the picture.
SignedInScreens {
    id: screens
    name: "ConversationInputScreens"

    readonly property int group: 4502

    Component {
        id: menuComponent
        Chat.ChatSingleMenu {}
    }

    function view() {
        return child("rightViewLoader").item
    }
    function named(aName, aRoot) {
        const item = findChild(aRoot ? aRoot : view(), aName)
        verify(item !== null, "no item " + aName)
        return item
    }
    function list(aRoot) {
        return findChild(named("chatList", aRoot), "list")
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => view() && view().chatDBID === aDbid && list() && list().count > 0, 20000)
    }
    function quiet(aRoot) {
        const area = named("msgTextArea", aRoot)
        area.focus = false
        area.cursorVisible = false
        tryVerify(() => !area.activeFocus, 5000)
        // The list at rest: no floating day label.
        tryVerify(() => !named("chatList", aRoot).scroll, 10000)
        fixMessageTimes(list(aRoot))
    }
    // A drag over the view leaves the composer's caret shown: the composer is read-only for the
    // picture, which draws no caret.
    function still(aReference, aKeepFocus) {
        quiet()
        const area = named("msgTextArea")
        area.readOnly = true
        picture(aReference, aKeepFocus)
        area.readOnly = false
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
        viewBench.storeMessages(104, [{ sn: 9501, text: "Shall we plan the trip?" },
                                      { sn: 9502, text: "Yes, the plan is ready", outgoing: true }])
        viewBench.storeMessages(103, [{ sn: 9511, text: "Are you still on the list?" }])
        // A person removed from the list, and a group left.
        openInMain(103)
        const changes = directoryBench.prefChanges().length
        StateManagerKeld.removeContact(103)
        tryVerify(() => directoryBench.prefChanges().length === changes + 1, 20000)
        tryVerify(() => view().contact.isEliminated, 20000)
        groupBench.mergeGroups([{ dbid: group, name: "Book club" }])
        tryVerify(() => ModelManager.getContact(group) !== null, 10000)
        verify(groupBench.serverSetsMembers(group, [{ dbid: 104, admin: true }, { dbid: 101, admin: false }]))
        viewBench.storeMessages(group, [{ sn: 9601, text: "Welcome to the club", from: 104 }])
        openInMain(group)
        verify(groupBench.serverSetsMembers(group, [{ dbid: 104, admin: true }]))
        tryVerify(() => view().contact.isEliminated, 20000)
    }

    function test_pictures_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }
    function test_pictures(data) {
        SettingsManager.theme = data.theme
        resize(900, 600)

        // The recording strip, held still: no recorder behind it, the dot at its red.
        openInMain(104)
        view().isRecording = true
        const blink = named("blinkAnimation")
        blink.stop()
        named("dot").color = "red"
        named("audioTimer").text = "01:05"
        still("conversation-input-recording-" + data.theme)
        view().isRecording = false

        // The overlay while three files are dragged over the view.
        const files = [viewBench.makeFile("agenda.txt", 1200), viewBench.makeFile("photo.png", 48000),
                       viewBench.makeFile("notes.md", 300)]
        verify(viewBench.dragOver(view(), files))
        tryVerify(() => named("dropOverlay").visible, 5000)
        still("conversation-input-drop-overlay-" + data.theme)
        viewBench.leaveDrag()

        // The review of two dropped files.
        verify(viewBench.dropFiles(view(), files.slice(0, 2)))
        // Made by the view at the drop.
        tryVerify(() => view().dropPicker && view().dropPicker.opened && view().dropPicker.height > 0, 10000)
        const review = view().dropPicker
        review.forceActiveFocus()
        still("conversation-input-drop-review-" + data.theme, true)
        review.close()
        tryVerify(() => !review.visible, 5000)

        // The compact menu over the list.
        const menu = createTemporaryObject(menuComponent, view(), { x: 300, y: 120 })
        verify(menu !== null)
        still("conversation-input-compact-menu-" + data.theme)
        menu.destroy()

        // The add-contact bars.
        openInMain(103)
        still("conversation-input-add-contact-person-" + data.theme)
        openInMain(group)
        still("conversation-input-add-contact-group-" + data.theme)

        // A chat in a window of its own.
        StateManagerKeld.openChat(104, true)
        let window = null
        tryVerify(() => {
            window = viewBench.topLevelWindow("Dave Dalton")
            return window !== null
        }, 20000)
        const detached = findChild(window.contentItem, "contentLoader").item
        tryVerify(() => list(detached) && list(detached).count > 0, 20000)
        quiet(detached)
        let difference = ""
        for (let attempt = 0; attempt < 5; ++attempt) {
            waitForRendering(window.contentItem, 5000)
            wait(300)
            difference = viewBench.compareWithReference(window, "conversation-input-window-" + data.theme)
            if (fixMessageTimes(list(detached)) === 0)
                break
        }
        compare(difference, "")
        window.close()
        tryVerify(() => viewBench.topLevelWindow("Dave Dalton") === null, 10000)
    }
}
