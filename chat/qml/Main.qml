import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import velkora.application 1.0
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import velkora.settingsManager 1.0
import velkora.systemTrayManager 1.0
import velkora.zevUtility 1.0
import velkora.flvrConsts 1.0
import velkora.notificationManager 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents
import "qml/Screen" as Screen

// The application's main window: the screen stack from the splash screen through the database
// migration and the sign-in to the main view. It restores its place and size, tells the
// application state when it is active, hides on the close shortcut and comes forward when asked.
// It never stores its own geometry: the plug-in does on the host's save-window event.
Window {
    id: mainWindow

    property string theme: SettingsManager.theme
    property Item lastFocusedItem: null
    readonly property bool isCompact: width < 650
    readonly property int btnSize: 40
    property bool isConnected: false
    readonly property int distanceAnimation: 15
    property int badgeNumber: 0
    property bool isUpdateModalVisible: false
    property bool hasPendingUpdate: false
    property var updateReminderSignalSource: null
    property var selectedTabButton: null

    // The item that held the focus when the update layer was shown: it gets it back on close.
    property Item updateLayerReturnFocus: null

    // The update banner, made when an update is first offered (or the layer first shown) and
    // kept then; null before.
    property var updaterBox: null

    function makeUpdateBanner() {
        if (updaterBox)
            return updaterBox
        const component = Qt.createComponent("qml/Updater/UpdateBanner.qml")
        const made = component.createObject(updaterHolder, { "objectName": "updaterBox", "visible": true })
        if (!made) {
            console.warn("Main: could not make the update banner:", component.errorString())
            return null
        }
        made.anchors.centerIn = updaterHolder
        made.width = Qt.binding(() => Math.min(made.implicitWidth, updaterHolder.width - 32))
        made.height = Qt.binding(() => Math.min(made.implicitHeight, updaterHolder.height - 32))
        made.closeRequested.connect(() => mainWindow.isUpdateModalVisible = false)
        updaterBox = made
        return made
    }

    // Shows the update layer with its banner, the entrance animation from its start.
    function showUpdateBannerModal() {
        if (!makeUpdateBanner())
            return
        isUpdateModalVisible = true
        updaterVisibleAnim.stop()
        updaterVisibleAnim.start()
    }

    // Links a view the left pane has just loaded to the update state: the reminder of a chats
    // list shows while an update is pending and brings the banner back; the link of a view left
    // behind is undone.
    function linkUpdateReminder(aView) {
        const source = updateReminderSignalSource
        if (source && source !== aView) {
            // A view already destroyed took its connection with it.
            if (source.showUpdateBanner)
                source.showUpdateBanner.disconnect(showUpdateBannerModal)
            updateReminderSignalSource = null
        }
        // Bound rather than set: the pending flag is never cleared, so both show the same.
        if (aView.hasUpdateAvailable !== undefined)
            aView.hasUpdateAvailable = Qt.binding(() => mainWindow.hasPendingUpdate)
        if (aView.showUpdateBanner && aView !== updateReminderSignalSource) {
            aView.showUpdateBanner.connect(showUpdateBannerModal)
            updateReminderSignalSource = aView
        }
    }

    function showLoginView() {
        mainStackLayout.currentIndex = 2
    }

    // Brings the window forward, unless it is already shown and active. A window manager may
    // leave the input focus on a minimised window: that one is not shown.
    function showRequested() {
        if (mainWindow.visible && mainWindow.active && mainWindow.visibility !== Window.Minimized)
            return
        switch (mainWindow.visibility) {
        case Window.Hidden:
        case Window.Minimized:
            mainWindow.show()
            mainWindow.raise()
            mainWindow.requestActivate()
            break
        case Window.Windowed:
        case Window.Maximized:
        case Window.FullScreen:
            mainWindow.raise()
            mainWindow.requestActivate()
            break
        default:
            console.log("Unexpected window visibility state:", mainWindow.visibility)
            mainWindow.requestActivate()
            break
        }
        SettingsManager.setWindowCustomTitleBarColor(mainWindow)
    }

    width: 800
    height: 480
    minimumWidth: mainStackLayout.currentIndex < 3 ? 800 : 480
    minimumHeight: 480
    visible: false
    title: FlvrConsts.chatAppName
    color: ThemeManager.windowBackground

    onThemeChanged: SettingsManager.setWindowCustomTitleBarColor(mainWindow)

    onActiveChanged: {
        StateManagerKeld.setAppActive(active)
        const contact = ModelManager.mainWindowChatContact
        if (contact && contact.DBID !== -1) {
            if (active)
                ModelManager.chatActivated(contact.DBID)
            else
                ModelManager.chatDeactivated(contact.DBID)
        }
        if (active)
            Qt.callLater(restoreFocus)
    }

    function restoreFocus() {
        if (lastFocusedItem)
            lastFocusedItem.forceActiveFocus()
        else if (mainView.detailItem)
            mainView.detailItem.forceActiveFocus()
    }

    onActiveFocusItemChanged: {
        if (activeFocusItem)
            lastFocusedItem = activeFocusItem
    }

    onWindowStateChanged: windowState => {
        if (windowState === Qt.WindowMinimized)
            StateManagerKeld.setAppActive(false)
        else if (windowState === Qt.WindowActive || windowState === Qt.WindowMaximized
                 || windowState === Qt.WindowFullScreen)
            StateManagerKeld.setAppActive(true)
    }

    // The title bar's close button hides the window as usual; the application keeps running.
    onClosing: StateManagerKeld.setAppActive(false)

    Component.onCompleted: {
        // Placed and sized before it shows: it opens where it was left, in one first frame,
        // rather than drawn at the default place first and again at each step of its move.
        SettingsManager.restoreWindowGeometry(mainWindow)
        mainWindow.show()
        mainWindow.raise()
        mainWindow.requestActivate()
        mainView.listPreferredWidth = SettingsManager.restoreChatListGeometry()
        makeInAppNotificationsForRows()
    }

    Component.onDestruction: SettingsManager.saveChatListGeometry(mainView.listPreferredWidth)

    Shortcut {
        objectName: "closeShortcut"
        sequences: [StandardKey.Close]
        onActivated: {
            if (mainWindow.visibility !== Window.Hidden)
                mainWindow.hide()
        }
    }

    Connections {
        target: TLApp
        function onShowMainWindowRequested() {
            mainWindow.showRequested()
        }
    }

    Connections {
        target: StateManagerKeld
        function onIsAuthenticated(aStatus) {
            console.log("is authenticated: " + aStatus)
            if (aStatus)
                mainStackLayout.currentIndex = 3
            else if (StateManagerKeld.shouldAskUserForMigration())
                mainStackLayout.currentIndex = 1
            else
                mainWindow.showLoginView()
        }
        function onSuccessfulLogin() {
            console.log("Successful login")
            mainStackLayout.currentIndex = 3
            mainView.resetToChats()
        }
        function onConnectionStatus(aStatus) {
            console.log("Connection status changed: " + aStatus)
            mainWindow.isConnected = aStatus
        }
        function onAppStateClear() {
            mainWindow.isConnected = false
        }
        function onPackageAvailable(aUrl, aVersion, aCreateAt, aNotes, aKind) {
            const updaterBox = mainWindow.makeUpdateBanner()
            if (!updaterBox)
                return
            updaterBox.notesTextBody = aNotes
            updaterBox.versionTextBody = aVersion
            updaterBox.dateTextBody = aCreateAt
            updaterBox.packageUrl = aUrl
            updaterBox.resetState()
            mainWindow.hasPendingUpdate = true
            const view = mainView.detailItem
            if (view && view.hasUpdateAvailable !== undefined && view.hasUpdateAvailable !== true)
                view.hasUpdateAvailable = true
            mainWindow.showUpdateBannerModal()
        }
        // Only a shown banner starts a download.
        function onPackageProgress(aSent, aTotal) {
            if (mainWindow.updaterBox)
                mainWindow.updaterBox.updateProgress(aSent, aTotal)
        }
        function onPackageDownloadFailed() {
            if (mainWindow.updaterBox)
                mainWindow.updaterBox.downloadFailed()
        }
    }

    Item {
        id: container
        objectName: "container"
        anchors.centerIn: parent
        width: mainWindow.width
        height: mainWindow.height

        Rectangle {
            id: background
            objectName: "background"
            anchors.fill: parent
            color: ThemeManager.background

            // Drawn only by editions that ask for it: the shape is not even made otherwise.
            Loader {
                id: glowLoader
                objectName: "glowLoader"
                active: ThemeManager.hasGradientBackground
                anchors.centerIn: parent
                width: mainWindow.width * 1.3
                height: mainWindow.height
                sourceComponent: Shape {
                    id: glow

                    readonly property real radius: width / 2

                    ShapePath {
                        strokeColor: "transparent"
                        fillGradient: RadialGradient {
                            centerX: glow.width / 2
                            centerY: glow.radius * 1.4
                            focalX: centerX
                            focalY: centerY
                            centerRadius: glow.radius
                            focalRadius: 0
                            GradientStop { position: 0; color: Qt.rgba(0, 191 / 255, 189 / 255, 0.6) }
                            GradientStop { position: 1; color: Qt.rgba(0, 191 / 255, 189 / 255, 0) }
                        }
                        startX: glow.width / 2 + glow.radius
                        startY: glow.radius * 1.4
                        PathAngleArc {
                            centerX: glow.width / 2
                            centerY: glow.radius * 1.4
                            radiusX: glow.radius
                            radiusY: glow.radius
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                }
            }

            StackLayout {
                id: mainStackLayout
                objectName: "mainStackLayout"
                anchors.fill: parent
                currentIndex: 0

                // The migration offer and the sign-in screen are made when first shown and kept
                // then: only the previous client's user meets the one, a stored session never
                // shows the other. (The sign-in stack itself is made at once: it answers the
                // database's request for the previous password whatever is shown.)
                onCurrentIndexChanged: {
                    if (currentIndex === 1)
                        dbMigrationLoader.active = true
                    else if (currentIndex === 2)
                        loginView.makeScreen()
                    else if (currentIndex === 3)
                        mainView.made = true
                }

                Screen.SplashScreen {
                    id: splashScreen
                    objectName: "splashScreen"
                }
                Loader {
                    id: dbMigrationLoader
                    objectName: "dbMigrationLoader"
                    active: false
                    // By address: its document is read only for the user who meets it.
                    source: "qml/Screen/DBMigrationScreen.qml"
                    onLoaded: {
                        item.objectName = "dbMigrationScreen"
                        item.shouldClose.connect(() => mainStackLayout.currentIndex = 2)
                    }
                }
                LoginView {
                    id: loginView
                    objectName: "loginView"
                }
                // The main view: the connection bar, the tab bar and the two panes (MainView.qml),
                // made when first shown, or when a chat is opened before, and kept then: the
                // splash, the migration offer and the sign-in make none of it. This holder keeps
                // what is asked of the view before it is made.
                Item {
                    id: mainView
                    objectName: "mainView"

                    // The left pane's width, restored and stored by the main window.
                    property int listPreferredWidth: 300
                    // Whether the view is made (it is made as this turns true).
                    property bool made: false
                    // The view once made, null before.
                    readonly property Item content: viewLoader.item
                    readonly property bool shown: mainStackLayout.currentIndex === 3
                    // What takes the focus back when the window is activated and nothing else held it.
                    readonly property Item detailItem: content ? content.detailItem : null

                    // The left pane's files that exist so far; a tab naming another file leaves
                    // the pane empty.
                    readonly property var leftViewFiles: ["ChatsListView.qml", "CallsListView.qml", "ContactsListView.qml",
                                                      "SettingsView.qml"]
                    // The settings categories and the right pane's pages that exist so far.
                    readonly property var settingsCategories: ({
                        "qml/Settings/AdvancedSettingsView.qml": "advancedSettingsView",
                        "qml/Settings/CallsSettingsView.qml": "callsSettingsView",
                        "qml/Settings/NotificationsSettingsView.qml": "notificationsSettingsView",
                        "qml/Settings/AppearanceSettingsView.qml": "appearanceSettingsView",
                        "qml/Settings/AboutSettingsView.qml": "aboutSettingsView",
                        "qml/Settings/AiSettingsView.qml": "aiSettingsView",
                        "qml/Screen/SessionsScreen.qml": "sessionsScreen"
                    })

                    // The right pane's page and chat the view starts on, as asked before it is made.
                    property string firstPage: "chatView"
                    property var firstChatContact: null

                    // A drop is announced before the view that will show its chat exists (the
                    // chat opens, or opens again when it is the one shown, once the database has
                    // loaded it): kept for that view.
                    property var pendingDrop: null

                    function keepDrop(aFiles, aTotalSize, aDbid) {
                        pendingDrop = { "files": aFiles, "totalSize": aTotalSize, "dbid": aDbid }
                    }

                    function resetToChats() {
                        if (content)
                            content.resetToChats()
                        else
                            firstPage = "chatView"
                    }

                    onMadeChanged: {
                        if (made && !viewLoader.item)
                            viewLoader.setSource("MainView.qml", { "mainWindow": mainWindow, "mainView": mainView })
                    }

                    Loader {
                        id: viewLoader
                        objectName: "mainViewLoader"
                        anchors.fill: parent
                    }

                    Connections {
                        target: ModelManager
                        function onGlobalUnreadCounterChanged(value) {
                            mainWindow.badgeNumber = value
                        }
                    }
                    // Before the view is made; the view answers these itself afterwards.
                    Connections {
                        target: ModelManager
                        enabled: !mainView.made
                        function onMainWindowChatContactChanged(aContact) {
                            mainView.firstPage = "chatView"
                            mainView.firstChatContact = aContact
                            if (!aContact) {
                                mainView.pendingDrop = null
                                return
                            }
                            // A chat opened before the main view was shown makes its views now.
                            mainView.made = true
                            if (mainView.content)
                                mainView.content.chatOpened(aContact)
                        }
                    }
                    Connections {
                        target: StateManagerKeld
                        function onAppStateClear() {
                            mainView.pendingDrop = null
                            if (!mainView.made)
                                mainView.firstPage = "chatView"
                        }
                        function onCallInfoOpened() {
                            if (!mainView.made)
                                mainView.firstPage = "callInfo"
                        }
                        function onCallInfoClosed() {
                            if (!mainView.made)
                                mainView.firstPage = "chatView"
                        }
                        function onDropFileEvent(aFilePath, aFileName, aFileSize, aDbid) {
                            mainView.keepDrop([{ "path": aFilePath, "name": aFileName, "size": aFileSize }], aFileSize, aDbid)
                        }
                        function onDropFilesEvent(aFiles, aTotalSize, aDbid) {
                            mainView.keepDrop(aFiles, aTotalSize, aDbid)
                        }
                    }
                    Connections {
                        target: mainWindow
                        enabled: !mainView.made
                        function onIsCompactChanged() {
                            if (mainWindow.isCompact)
                                mainView.firstPage = "chatView"
                        }
                    }
                }
            }
        }
    }

    // The in-app call notifications at the top centre, over every screen: incoming audio and video
    // calls and the user's own outgoing call. Other notifications go to the notifications window:
    // they are not in this list's model, so a backlog's thousands of messages make no rows here.
    // The list is made with the first call notification, and kept then: a window that shows none
    // makes none of it.
    property ListView inAppNotificationsList: null

    function makeInAppNotifications() {
        if (!inAppNotificationsList)
            inAppNotificationsList = inAppNotificationsComponent.createObject(mainWindow.contentItem)
    }
    function makeInAppNotificationsForRows() {
        const calls = NotificationManager.callNotifications
        if (calls && calls.rowCount() > 0)
            makeInAppNotifications()
    }

    Connections {
        target: inAppNotificationsList ? null : NotificationManager.callNotifications
        function onRowsAboutToBeInserted() {
            mainWindow.makeInAppNotifications()
        }
        function onModelReset() {
            mainWindow.makeInAppNotificationsForRows()
        }
    }

    Component {
        id: inAppNotificationsComponent

        ListView {
            id: inAppNotificationsListView
            objectName: "inAppNotificationsListView"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            // As high as its rows, so they show from the top without a height of their own.
            height: contentHeight
            interactive: false
            z: 1000
            model: NotificationManager.callNotifications

            // Set once made, the list being made for a notification (one already in the model
            // or about to be inserted).
            delegate: null

            function useChooser() {
                if (delegate)
                    return
                // By address: the cards' documents are read with the first notification.
                const component = Qt.createComponent("qml/Notifications/CallNotificationChooser.qml")
                delegate = component.createObject(inAppNotificationsListView)
                if (!delegate)
                    console.warn("Main: could not make the call notifications' cards:", component.errorString())
            }

            Component.onCompleted: useChooser()
        }
    }

    // The update layer over everything: the window dimmed, every click outside the banner
    // swallowed, the banner centred and cut to the window. Only the banner's close hides it.
    Item {
        id: updateLayer
        objectName: "updateLayer"
        anchors.fill: parent
        z: 2000
        visible: mainWindow.isUpdateModalVisible

        // The keyboard goes into the banner while it shows and back where it was afterwards.
        onVisibleChanged: {
            if (visible) {
                let current = mainWindow.activeFocusItem
                for (let item = current; item; item = item.parent) {
                    if (item === mainWindow.updaterBox)
                        current = null
                }
                if (current)
                    mainWindow.updateLayerReturnFocus = current
                if (mainWindow.updaterBox)
                    mainWindow.updaterBox.focusControls()
            } else {
                const previous = mainWindow.updateLayerReturnFocus
                mainWindow.updateLayerReturnFocus = null
                if (previous && previous.visible)
                    previous.forceActiveFocus()
            }
        }

        Rectangle {
            objectName: "updateDimmer"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.35)
        }
        MouseArea {
            objectName: "updateClickBlocker"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
        // The banner's place, centred in it (made by makeUpdateBanner).
        Item {
            id: updaterHolder
            objectName: "updaterHolder"
            anchors.fill: parent
        }
        ParallelAnimation {
            id: updaterVisibleAnim
            objectName: "updaterVisibleAnim"
            NumberAnimation {
                target: mainWindow.updaterBox
                property: "scale"
                from: 0.93
                to: 1.0
                duration: 500
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: mainWindow.updaterBox
                property: "opacity"
                from: 0.8
                to: 1
                duration: 700
                easing.type: Easing.OutCubic
            }
        }
    }
}
