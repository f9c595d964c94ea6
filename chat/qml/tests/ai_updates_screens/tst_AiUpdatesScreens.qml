import QtQuick
import QtQuick.Window
import QtTest
import velkora.aiManager 1.0
import velkora.notificationManager 1.0
import velkora.settingsManager 1.0
import "../support"

// The pictures of the A.I. settings page (no token, a token, a refused endpoint), of the update
// layer with its banner ready, downloading and failed over the main view and over the sign-in
// screen, and of the in-app call rows, in both themes, on an X server. The layer is taken once
// its entrance animation has ended; the controls are driven without the pointer, which would
// leave a hovered row or button in the picture.
SignedInScreens {
    id: screens
    name: "AiUpdatesScreens"

    function prepare() {
        viewBench.installPromptLayer()
        settingsBench.setAiFunctionalities(true)
    }
    function page() {
        return child("rightViewLoader").item
    }
    function box() {
        return child("updaterBox")
    }
    function openAiPage() {
        if (child("leftViewLoader").file !== "SettingsView.qml")
            child("settingsTabButton").clicked()
        tryVerify(() => chatsView() !== null && chatsView().categorySelected !== undefined, 10000)
        const list = findChild(chatsView(), "categoryList")
        for (const place of (page() && page().objectName === "aiSettingsView") ? [5, 4] : [4]) {
            list.forceActiveFocus()
            tryVerify(() => list.activeFocus, 10000)
            list.currentIndex = place
            keyClick(Qt.Key_Return)
            tryVerify(() => page() !== null && page().objectName !== "", 10000)
        }
        tryCompare(page(), "objectName", "aiSettingsView")
        for (const name of ["statusRow", "inputLanguageRow", "messageLanguageRow"])
            tryVerify(() => findChild(page(), name).mReady, 10000, name)
    }
    // The X server's own pointer may rest over the window where it maps: it goes to the free
    // corner at the bottom right, over nothing that reacts.
    function parkPointer() {
        mouseMove(win.contentItem, win.width - 2, win.height - 2)
    }
    function still(aReference) {
        parkPointer()
        child("tabBar").forceActiveFocus()
        waitForRendering(win.contentItem, 5000)
        wait(300)
        compare(viewBench.compareWithReference(win, aReference), "")
    }
    function showLayer() {
        win.showUpdateBannerModal()
        tryVerify(() => !findChild(child("updateLayer"), "updaterVisibleAnim").running, 10000)
    }
    function closeLayer() {
        box().closeRequested()
        tryVerify(() => !win.isUpdateModalVisible, 10000)
    }
    function showChats() {
        child("chatsTabButton").clicked()
        tryVerify(() => chatsView() !== null && chatsView().showUpdateBanner !== undefined, 10000)
    }

    function init() {
        viewBench.watchWarnings()
        resize(960, 640)
        AIManager.resetData()
        AIManager.setStatus(true)
    }

    function test_1_theAiPage_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const shot of ["no_token", "token", "refused_endpoint"])
                rows.push({ tag: shot + " " + theme, theme: theme, shot: shot, reference: "ai_" + shot + "_" + theme })
        return rows
    }
    function test_1_theAiPage(data) {
        // The whole page, its endpoint card included.
        resize(960, 1000)
        SettingsManager.theme = data.theme
        if (data.shot !== "no_token")
            AIManager.saveToken("sk-proj-0123456789abcdefghijklmnop")
        openAiPage()
        if (data.shot === "refused_endpoint") {
            findChild(page(), "endpointField").text = "http://ai.invalid/v1/chat/completions"
            findChild(page(), "saveEndpointButton").clicked()
            verify(findChild(page(), "saveEndpointButton").visible)
        }
        still(data.reference)
    }

    function test_2_theLayer_data() {
        const rows = []
        for (const theme of ["dark", "light"])
            for (const shot of ["ready", "downloading", "failed", "sign_in"])
                rows.push({ tag: shot + " " + theme, theme: theme, shot: shot, reference: "update_" + shot + "_" + theme })
        return rows
    }
    function test_2_theLayer(data) {
        SettingsManager.theme = data.theme
        showChats()
        if (data.shot === "sign_in")
            win.showLoginView()
        verify(settingsBench.serviceAnnounces("https://updates.invalid/dl/setup_9.1.exe", "9.1.0",
                                              "2026-05-19T12:00:00.000Z",
                                              "- Faster start\n- Calls join from the notification\n* Fewer crashes"))
        tryVerify(() => win.isUpdateModalVisible, 10000)
        box().dateTextBody = "19 May 2026"
        if (data.shot === "downloading") {
            box().install()
            verify(settingsBench.downloadProgresses(50, 200))
        } else if (data.shot === "failed") {
            box().install()
            verify(settingsBench.requestFails("Connection closed"))
        }
        showLayer()
        parkPointer()
        if (data.shot === "sign_in") {
            waitForRendering(win.contentItem, 5000)
            wait(300)
            compare(viewBench.compareWithReference(win, data.reference), "")
        } else {
            picture(data.reference, true)
        }
        closeLayer()
        if (data.shot === "sign_in") {
            child("mainStackLayout").currentIndex = 3
        }
    }

    // One invitation rings at a time: both themes are taken over the same rows.
    function test_3_theCallRows() {
        showChats()
        verify(notificationBench.serverSendsInvite(102, "Bob Baker", 9201, true))
        // The list is made with the first call notification.
        tryVerify(() => findChild(win.contentItem, "inAppNotificationsListView") !== null, 20000)
        const list = child("inAppNotificationsListView")
        tryVerify(() => findChild(list, "callNotification_9201") !== null, 20000)
        notificationBench.placeOutgoingCall(103, "Carol Clark", false)
        tryVerify(() => list.count >= 2, 20000)
        parkPointer()
        for (const theme of ["dark", "light"]) {
            SettingsManager.theme = theme
            picture("call_rows_" + theme, false)
        }
        const rows = list.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            if (String(rows[i].objectName).startsWith("callNotification_") && rows[i].mOutgoing)
                NotificationManager.dismissNotificationWithID(rows[i].mID)
        }
        findChild(findChild(list, "callNotification_9201"), "declineBtn").clicked()
        tryVerify(() => findChild(list, "callNotification_9201") === null, 20000)
    }
}
