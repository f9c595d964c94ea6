import QtQuick
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0

// The sender's header of received texts over the real rows of a group chat: the group "Book
// club" (dave, alice and sara) that the views' test server holds, its messages stored through
// the database worker. The first row of a sender's run shows the avatar and the coloured name;
// hovering the name underlines it, a click opens the chat with the sender.
TextServerCase {
    id: testCase
    name: "GroupHeader"

    readonly property int group: 4502

    function initTestCase() {
        signIn()
        groupBench.mergeGroups([{ dbid: group, name: "Book club" }])
        tryVerify(() => ModelManager.getContact(group) !== null, 10000)
        let updated = false
        const watch = (aDBID) => { if (aDBID === group) updated = true }
        ModelManager.groupChatMembersChanged.connect(watch)
        verify(groupBench.serverSetsMembers(group, [{ dbid: 104, admin: true }, { dbid: 101, admin: false },
                                                    { dbid: 105, admin: false }]))
        tryVerify(() => updated, 20000, "no update of the group")
        ModelManager.groupChatMembersChanged.disconnect(watch)
        viewBench.storeMessages(group, [
            { sn: 23001, text: "Chapter one tonight?", from: 104 },
            { sn: 23002, text: "and bring the book", from: 104 },
            { sn: 23003, text: "yes", from: 105 },
            { sn: 23004, text: "see you", outgoing: true },
        ])
    }
    function init() {
        viewBench.watchWarnings()
        SettingsManager.theme = "dark"
        openInMain(group)
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        destroyWindow(win)
    }

    function expectedColour(aSrc, aDark) {
        const size = ZevUtility.colorsSize()
        const colours = aDark ? ZevUtility.colorsAvatarLight : ZevUtility.colorsAvatarDark
        return Qt.color(colours[((aSrc % size) + size) % size]).toString()
    }

    function test_headerOnTheFirstRowOfARun_data() {
        return [
            { tag: "dave's first", sn: 23001, src: 104, name: "Dave Dalton", initials: "DD", shown: true },
            { tag: "dave's second", sn: 23002, src: 104, name: "Dave Dalton", initials: "DD", shown: false },
            { tag: "sara's", sn: 23003, src: 105, name: "\u05e9\u05e8\u05d4 \u05db\u05d4\u05df", shown: true },
        ]
    }
    function test_headerOnTheFirstRowOfARun(data) {
        const item = snRow(data.sn)
        compare(item.objectName, "ChatMessageExternal")
        verify(item.group)
        compare(item.src, data.src)
        compare(item.username, data.name)
        compare(item.show_group_info, data.shown)
        if (data.initials)
            compare(item.initial_avatar, data.initials)
        // Not shown, neither is drawn (the row makes them once they show).
        const hiddenAvatar = findChild(item, "avatar")
        const hiddenHeader = findChild(item, "usernameTextContainer")
        if (!data.shown) {
            verify(hiddenAvatar === null || !hiddenAvatar.visible)
            verify(hiddenHeader === null || !hiddenHeader.visible)
            return
        }
        const avatar = part(item, "avatar")
        const header = part(item, "usernameTextContainer")
        const name = part(item, "usernameText")
        verify(avatar.visible)
        verify(header.visible)
        compare(name.text, data.name)
        verify(name.font.bold)
        compare(name.color.toString(), expectedColour(data.src, true))
        // The avatar stands beside the bubble, the name at the top of it.
        const bubble = part(item, "messageBubble")
        verify(avatar.mapToItem(item, 0, 0).x + avatar.width <= bubble.mapToItem(item, 0, 0).x)
        verify(name.mapToItem(bubble, 0, 0).y < part(item, "body").mapToItem(bubble, 0, 0).y)
        // The light theme writes the name from the other palette.
        SettingsManager.theme = "light"
        tryCompare(ThemeManager, "isDarkTheme", false)
        compare(name.color.toString(), expectedColour(data.src, false))
    }

    function test_sendersTellApartByColour() {
        const dave = part(snRow(23001), "usernameText")
        const sara = part(snRow(23003), "usernameText")
        verify(dave.color.toString() !== sara.color.toString())
    }

    function test_hoverUnderlinesAndClickOpensTheSendersChat() {
        const item = snRow(23001)
        const name = part(item, "usernameText")
        const area = part(part(item, "usernameTextContainer"), "mouse")
        verify(!name.font.underline)
        mouseMove(name, name.width / 2, name.height / 2)
        tryVerify(() => name.font.underline, 5000)
        compare(area.cursorShape, Qt.PointingHandCursor)
        mouseMove(part(item, "body"), 2, 2)
        tryVerify(() => !name.font.underline, 5000)
        mouseMove(name, name.width / 2, name.height / 2)
        tryVerify(() => name.font.underline, 5000)
        mouseClick(name, name.width / 2, name.height / 2)
        tryVerify(() => mainChat() === 104 && view() && view().chatDBID === 104, 20000, "main chat " + mainChat())
    }
}
