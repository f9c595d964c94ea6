import QtQuick
import velkora.settingsManager 1.0
import "../support"

// The main view's pictures on an X server, in both themes: wide with the tab bar and the unread
// badge, the chats list at its narrow width, the compact layout, and the connection bar.
SignedInScreens {
    name: "MainViewScreens"

    function test_layouts_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const layout of ["wide", "narrow", "compact", "offline"])
                rows.push({ tag: layout + " " + theme, theme: theme, layout: layout,
                            reference: "main_view_" + layout + "_" + theme })
        return rows
    }
    function test_layouts(data) {
        SettingsManager.theme = data.theme
        resize(data.layout === "compact" ? 600 : 960, 640)
        child("mainView").listPreferredWidth = data.layout === "narrow" ? chatsView().mMinWidth : 300
        tryCompare(child("leftPane"), "width", child("mainView").listPreferredWidth, 10000)
        win.isConnected = data.layout !== "offline"
        picture(data.reference)
        win.isConnected = true
    }
}
