import QtQuick
import velkora.settingsManager 1.0
import "../support"

// The chats list's pictures on an X server, in both themes: a search under way, and a chat's
// context menu open with its mute sub-menu's entries.
SignedInScreens {
    name: "ChatsListScreens"

    function test_list_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const state of ["searching", "menu"])
                rows.push({ tag: state + " " + theme, theme: theme, state: state,
                            reference: "chats_list_" + state + "_" + theme })
        return rows
    }
    function test_list(data) {
        SettingsManager.theme = data.theme
        resize(960, 640)
        const view = chatsView()
        const field = findChild(findChild(view, "searchBar"), "field")
        field.text = data.state === "searching" ? "a" : ""
        let menu = null
        if (data.state === "menu") {
            const list = findChild(view, "chatsList")
            tryVerify(() => list.count === 6, 10000)
            view.openMenuFor(list.itemAtIndex(1), 120, 30)
            menu = findChild(view, "chatContextMenu")
            tryVerify(() => menu.opened, 10000)
        }
        picture(data.reference)
        if (menu) {
            menu.dismiss()
            tryVerify(() => !menu.visible, 10000)
        }
    }
}
