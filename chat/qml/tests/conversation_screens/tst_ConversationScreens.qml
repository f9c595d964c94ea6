import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The conversation view's pictures under Xvfb: the empty state, a chat's newest rows, older rows
// scrolled to, and a grown composer, in both themes. Times of day and days, which change from run
// to run, are drawn as one fixed text; the caret is kept out of the picture.
SignedInScreens {
    id: screens
    name: "ConversationScreens"

    function view() {
        return child("rightViewLoader").item
    }
    function list() {
        return findChild(findChild(view(), "chatList"), "list")
    }
    function openInMain(aDbid) {
        StateManagerKeld.openChat(aDbid)
        tryVerify(() => view() && view().chatDBID === aDbid && list().count > 0, 20000)
    }
    function still(aReference) {
        // No caret: the composer gives the focus away and hides its cursor.
        const area = findChild(view(), "msgTextArea")
        area.focus = false
        area.cursorVisible = false
        tryVerify(() => !area.activeFocus, 5000)
        // The list at rest: the floating day label it shows while it moves (as when the grown
        // composer shortens it) is hidden again.
        const day = findChild(findChild(view(), "chatList"), "floatingDate")
        tryVerify(() => !list().moving && !day.visible, 10000)
        fixMessageTimes(list())
        picture(aReference)
    }

    function test_pictures_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }
    function test_pictures(data) {
        SettingsManager.theme = data.theme
        resize(900, 600)
        StateManagerKeld.closeChat()
        tryVerify(() => view() && !view().isChatOpen, 20000)
        const empty = findChild(view(), "msgTextArea")
        empty.focus = false
        empty.cursorVisible = false
        picture("conversation-empty-" + data.theme)

        openInMain(103)
        tryVerify(() => list().count === 2, 20000)
        still("conversation-newest-" + data.theme)

        openInMain(102)
        tryVerify(() => list().count >= 50, 20000)
        list().positionViewAtIndex(30, ListView.Beginning)
        tryVerify(() => findChild(view(), "bottomButton").visible, 10000)
        still("conversation-older-" + data.theme)

        findChild(view(), "bottomButton").clicked()
        const area = findChild(view(), "msgTextArea")
        area.text = "A longer message\nover several lines\nthat makes the composer\ngrow upwards"
        // Not kept as the chat's draft: the next pictures of the chat show an empty composer.
        findChild(view(), "draftTimer").stop()
        tryVerify(() => findChild(view(), "textFieldBg").height > 35, 10000)
        // The column has given the list its new height (rows come into view at the top then).
        tryVerify(() => {
            const bar = findChild(view(), "messageBar")
            const rows = findChild(view(), "chatList")
            const bottom = rows.mapToItem(view(), 0, rows.height).y
            return bar.height > 50 && Math.abs(bottom + 5 - bar.y) < 1
        }, 10000, "the list keeps its height")
        still("conversation-composer-" + data.theme)
        area.text = ""
        // A change of the chat's contact meanwhile keeps the composer's text as the draft; the
        // cleared composer clears it again before the next pictures.
        tryVerify(() => view().contact.draft === "", 10000)
    }
}
