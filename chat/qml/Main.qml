import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import QtQuick.Window
import Qt.labs.qmlmodels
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
import "qml/Notifications" as Notifications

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
        mainWindow.show()
        mainWindow.raise()
        mainWindow.requestActivate()
        SettingsManager.restoreWindowGeometry(mainWindow)
        mainView.listPreferredWidth = SettingsManager.restoreChatListGeometry()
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
            const view = leftViewLoader.item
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
                // The main view: the connection bar, the tab bar and the two panes.
                Item {
                    id: mainView
                    objectName: "mainView"

                    // The left pane's width, restored and stored by the main window.
                    property int listPreferredWidth: 300
                    // The panes' views are made when the main view is first shown, and kept then:
                    // the splash, the migration offer and the sign-in show none of them.
                    property bool made: false
                    // What takes the focus back when the window is activated and nothing else held it.
                    readonly property Item detailItem: leftViewLoader.item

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

                    function selectTab(aButton, aFile, aChatView) {
                        aButton.checked = true
                        mainWindow.selectedTabButton = aButton
                        if (leftViewLoader.file !== aFile)
                            leftViewLoader.file = aFile
                        if (aChatView)
                            rightViewLoader.show("chatView")
                        if (aFile !== "ChatsListView.qml" && listPreferredWidth <= 100)
                            listPreferredWidth = 300
                    }

                    function resetToChats() {
                        if (mainWindow.selectedTabButton !== chatsTabButton) {
                            if (mainWindow.selectedTabButton)
                                mainWindow.selectedTabButton.checked = false
                            mainWindow.selectedTabButton = chatsTabButton
                            chatsTabButton.checked = true
                        }
                        if (leftViewLoader.file !== "ChatsListView.qml")
                            leftViewLoader.file = "ChatsListView.qml"
                        rightViewLoader.show("chatView")
                    }

                    function handleSettingsCategorySelected(aCategory) {
                        const page = settingsCategories[aCategory]
                        if (page)
                            rightViewLoader.show(page)
                    }

                    // The right pane's first view is made with the main view's; an empty chat view
                    // (nothing to read in it yet) once the first frame with the chats list is out,
                    // or at once when the window shows no frame.
                    onMadeChanged: {
                        if (!made)
                            return
                        if (rightViewLoader.page === "chatView" && !rightViewLoader.chatContact && mainWindow.visible
                                && mainWindow.visibility !== Window.Minimized) {
                            rightViewLoader.loadAfterFrame = true
                            rightViewLoader.focusBeforeDelay = mainWindow.activeFocusItem
                        } else {
                            rightViewLoader.load()
                        }
                    }

                    // After the frame, not inside its signal: the frame is out before the view is made.
                    Timer {
                        id: afterFrameTimer
                        interval: 0
                        onTriggered: {
                            if (rightViewLoader.loadAfterFrame)
                                rightViewLoader.load()
                        }
                    }
                    Connections {
                        target: mainWindow
                        enabled: rightViewLoader.loadAfterFrame
                        function onFrameSwapped() {
                            afterFrameTimer.start()
                        }
                        function onVisibilityChanged() {
                            if (rightViewLoader.loadAfterFrame && (!mainWindow.visible || mainWindow.visibility === Window.Minimized))
                                rightViewLoader.load()
                        }
                    }

                    onListPreferredWidthChanged: {
                        if (leftPane.SplitView.preferredWidth !== listPreferredWidth)
                            leftPane.SplitView.preferredWidth = listPreferredWidth
                    }

                    Connections {
                        target: ModelManager
                        function onGlobalUnreadCounterChanged(value) {
                            mainWindow.badgeNumber = value
                        }
                        function onMainWindowChatContactChanged(aContact) {
                            rightViewLoader.chatContact = aContact
                            // A new view for every switch, also when the chat view is shown.
                            rightViewLoader.source = ""
                            rightViewLoader.page = "chatView"
                            // A chat opened before the main view was shown makes its views now
                            // (the old view gone first: one made and dropped at once would run
                            // its deferred start in a context already cleared).
                            if (aContact && !mainView.made)
                                mainView.made = true
                            else
                                rightViewLoader.load()
                            if (aContact && mainView.pendingDrop && mainView.pendingDrop.dbid === aContact.DBID)
                                rightViewLoader.item.offerDroppedFiles(mainView.pendingDrop.files,
                                                                       mainView.pendingDrop.totalSize, aContact.DBID)
                            mainView.pendingDrop = null
                            if (aContact)
                                TLApp.showMainWindowRequested()
                        }
                    }

                    // A drop is announced before the view that will show its chat exists (the
                    // chat opens, or opens again when it is the one shown, once the database has
                    // loaded it): kept for that view.
                    property var pendingDrop: null

                    function keepDrop(aFiles, aTotalSize, aDbid) {
                        pendingDrop = { "files": aFiles, "totalSize": aTotalSize, "dbid": aDbid }
                    }

                    Connections {
                        target: StateManagerKeld
                        function onAppStateClear() {
                            mainView.pendingDrop = null
                            rightViewLoader.show("chatView")
                        }
                        function onCallInfoOpened() {
                            rightViewLoader.show("callInfo")
                        }
                        function onCallInfoClosed() {
                            rightViewLoader.show("chatView")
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
                        function onIsCompactChanged() {
                            if (mainWindow.isCompact)
                                mainView.resetToChats()
                        }
                    }

                    Shortcut {
                        sequence: "Ctrl+1"
                        enabled: mainStackLayout.currentIndex === 3 && !mainWindow.isCompact
                        onActivated: chatsTabButton.clicked()
                    }
                    Shortcut {
                        sequence: "Ctrl+2"
                        enabled: mainStackLayout.currentIndex === 3 && !mainWindow.isCompact
                        onActivated: callsTabButton.clicked()
                    }
                    Shortcut {
                        sequence: "Ctrl+3"
                        enabled: mainStackLayout.currentIndex === 3 && !mainWindow.isCompact
                        onActivated: contactsTabButton.clicked()
                    }
                    Shortcut {
                        sequence: "Ctrl+4"
                        enabled: mainStackLayout.currentIndex === 3 && !mainWindow.isCompact
                        onActivated: settingsTabButton.clicked()
                    }
                    Shortcut {
                        sequence: "Ctrl+N"
                        enabled: mainStackLayout.currentIndex === 3
                        onActivated: {
                            if (leftViewLoader.item && leftViewLoader.item.openNewChatPicker)
                                leftViewLoader.item.openNewChatPicker()
                        }
                    }

                    // Placed by anchors: a row layout kept the room of the tab bar hidden for
                    // the compact layout after it came back.
                    Item {
                        anchors.fill: parent

                        Rectangle {
                            id: connectionBar
                            objectName: "connectionBar"
                            visible: !mainWindow.isConnected
                            anchors.top: parent.top
                            anchors.left: parent.left
                            anchors.right: parent.right
                            height: visible ? 30 : 0
                            color: ThemeManager.accent

                            Row {
                                anchors.centerIn: parent
                                spacing: 10

                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    sourceSize.height: 20
                                    source: TLStyle.TLIcons.unavailableNetwork
                                }
                                Text {
                                    objectName: "connectionText"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: qsTr("Waiting for network")
                                    color: "white"
                                }
                            }
                        }

                        Item {
                            anchors.top: connectionBar.bottom
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom

                            Item {
                                id: tabBar
                                objectName: "tabBar"
                                visible: !mainWindow.isCompact
                                anchors.top: parent.top
                                anchors.bottom: parent.bottom
                                anchors.left: parent.left
                                width: 52

                                ButtonGroup {
                                    id: tabGroup
                                    exclusive: true
                                }

                                // A column of buttons 2 apart, 22 from the top, the settings 8 from
                                // the foot; placed by bindings rather than a layout.
                                Item {
                                    anchors.fill: parent

                                    TLComponents.TLTabButton {
                                        id: chatsTabButton
                                        objectName: "chatsTabButton"
                                        y: 24
                                        Accessible.name: qsTr("Chats")
                                        x: (parent.width - width) / 2
                                        width: mainWindow.btnSize
                                        height: mainWindow.btnSize
                                        icon.source: TLStyle.TLIcons.chat
                                        checkable: true
                                        checked: true
                                        ButtonGroup.group: tabGroup
                                        mCounterValue: mainWindow.badgeNumber
                                        onClicked: mainView.selectTab(chatsTabButton, "ChatsListView.qml", true)
                                    }
                                    TLComponents.TLTabButton {
                                        id: callsTabButton
                                        objectName: "callsTabButton"
                                        y: chatsTabButton.y + chatsTabButton.height + 2
                                        Accessible.name: qsTr("Calls")
                                        x: (parent.width - width) / 2
                                        width: mainWindow.btnSize
                                        height: mainWindow.btnSize
                                        icon.source: TLStyle.TLIcons.phone
                                        checkable: true
                                        ButtonGroup.group: tabGroup
                                        onClicked: mainView.selectTab(callsTabButton, "CallsListView.qml", false)
                                    }
                                    TLComponents.TLTabButton {
                                        id: contactsTabButton
                                        objectName: "contactsTabButton"
                                        y: callsTabButton.y + callsTabButton.height + 2
                                        Accessible.name: qsTr("Contacts")
                                        x: (parent.width - width) / 2
                                        width: mainWindow.btnSize
                                        height: mainWindow.btnSize
                                        icon.source: TLStyle.TLIcons.person
                                        checkable: true
                                        ButtonGroup.group: tabGroup
                                        onClicked: mainView.selectTab(contactsTabButton, "ContactsListView.qml", true)
                                    }
                                    TLComponents.TLTabButton {
                                        id: settingsTabButton
                                        objectName: "settingsTabButton"
                                        y: parent.height - 10 - height
                                        Accessible.name: qsTr("Settings")
                                        x: (parent.width - width) / 2
                                        width: mainWindow.btnSize
                                        height: mainWindow.btnSize
                                        icon.source: TLStyle.TLIcons.gear
                                        checkable: true
                                        ButtonGroup.group: tabGroup
                                        onClicked: mainView.selectTab(settingsTabButton, "SettingsView.qml", false)
                                    }
                                }
                            }

                            Item {
                                id: paneArea
                                objectName: "paneArea"
                                anchors.top: parent.top
                                anchors.bottom: parent.bottom
                                anchors.right: parent.right
                                // The row's spacing of 1 after the tab bar.
                                anchors.left: tabBar.visible ? tabBar.right : parent.left
                                anchors.leftMargin: tabBar.visible ? 1 : 0

                                SplitView {
                                    id: splitView
                                    objectName: "splitView"
                                    anchors.fill: parent
                                    orientation: Qt.Horizontal

                                    handle: Rectangle {
                                        implicitWidth: 1
                                        color: ThemeManager.background
                                        containmentMask: Item {
                                            x: -2
                                            width: 5
                                            height: splitView.height
                                        }
                                    }

                                    Rectangle {
                                        id: leftPane
                                        objectName: "leftPane"
                                        SplitView.minimumWidth: leftViewLoader.file === "ChatsListView.qml" ? 80 : 180
                                        SplitView.preferredWidth: 300
                                        color: ThemeManager.leftViewRectBackground
                                        onWidthChanged: {
                                            if (splitView.resizing)
                                                mainView.listPreferredWidth = width
                                        }

                                        Loader {
                                            id: leftViewLoader
                                            objectName: "leftViewLoader"

                                            // The file the tabs name, compared as set.
                                            property string file: "ChatsListView.qml"

                                            anchors.fill: parent
                                            active: mainView.made
                                            source: mainView.leftViewFiles.indexOf(file) >= 0 ? file : ""
                                            onLoaded: {
                                                if (!item)
                                                    return
                                                mainWindow.linkUpdateReminder(item)
                                                if (item.categorySelected)
                                                    item.categorySelected.connect(mainView.handleSettingsCategorySelected)
                                            }
                                        }
                                    }

                                    Loader {
                                        id: rightViewLoader
                                        objectName: "rightViewLoader"

                                        property var chatContact: null
                                        // The page the pane shows, a name of pages.
                                        property string page: "chatView"
                                        // Loaded by address, so that a page's document is read
                                        // only when the page is first shown.
                                        readonly property var pages: ({
                                            "chatView": "qml/Chat/ChatView.qml",
                                            "contactInfo": "qml/Screen/ContactInfo.qml",
                                            "callInfo": "qml/Screen/CallInfo.qml",
                                            "aboutSettingsView": "qml/Settings/AboutSettingsView.qml",
                                            "advancedSettingsView": "qml/Settings/AdvancedSettingsView.qml",
                                            "aiSettingsView": "qml/Settings/AiSettingsView.qml",
                                            "appearanceSettingsView": "qml/Settings/AppearanceSettingsView.qml",
                                            "callsSettingsView": "qml/Settings/CallsSettingsView.qml",
                                            "notificationsSettingsView": "qml/Settings/NotificationsSettingsView.qml",
                                            "sessionsScreen": "qml/Screen/SessionsScreen.qml"
                                        })

                                        // Putting in the page already shown (or about to be) keeps its view.
                                        function show(aPage) {
                                            if (page === aPage && (!mainView.made || loadAfterFrame
                                                                   || String(source) === String(Qt.resolvedUrl(pages[aPage]))))
                                                return
                                            page = aPage
                                            load()
                                        }
                                        // The empty chat view waits for the first frame (above).
                                        property bool loadAfterFrame: false

                                        // What held the focus when the empty chat view was put off.
                                        property Item focusBeforeDelay: null

                                        // Makes the view of page (nothing before the main view is made).
                                        function load() {
                                            if (!mainView.made)
                                                return
                                            // A view made late takes the focus only where a view
                                            // made at once would have kept it.
                                            const delayed = loadAfterFrame
                                            const focusBefore = focusBeforeDelay
                                            const focusNow = mainWindow.activeFocusItem
                                            loadAfterFrame = false
                                            focusBeforeDelay = null
                                            const properties = page === "callInfo" ? {} : { "objectName": page }
                                            if (page === "chatView" || page === "contactInfo")
                                                properties.contact = chatContact
                                            if (page === "contactInfo")
                                                properties.onCloseCallback = () => rightViewLoader.show("chatView")
                                            setSource(pages[page], properties)
                                            if (delayed && focusNow && focusNow !== focusBefore)
                                                focusNow.forceActiveFocus()
                                        }

                                        SplitView.minimumWidth: 400
                                        SplitView.fillWidth: true
                                        onLoaded: {
                                            // Only the pages' own views (a host may load another view here).
                                            if (!item || String(source) !== String(Qt.resolvedUrl(pages[page])))
                                                return
                                            // The chat follows the pane's: a view sees its chat
                                            // change (and stores its draft) before it goes.
                                            if (page === "chatView" || page === "contactInfo")
                                                item.contact = Qt.binding(() => rightViewLoader.chatContact)
                                            if (page === "chatView")
                                                item.contactInfoRequested.connect(() => rightViewLoader.show("contactInfo"))
                                        }
                                    }
                                }

                                // Rounds the left pane's top-left corner.
                                Shape {
                                    objectName: "corner"
                                    width: 10
                                    height: 10

                                    ShapePath {
                                        strokeColor: "transparent"
                                        fillColor: ThemeManager.background
                                        startX: 0
                                        startY: 10
                                        PathCubic { x: 10; y: 0; control1X: 0; control1Y: 2.5; control2X: 2.5; control2Y: 0 }
                                        PathLine { x: 0; y: 0 }
                                    }
                                }
                            }
                        }
                    }

                }
            }
        }
    }

    // The in-app call notifications at the top centre, over every screen: incoming audio and video
    // calls and the user's own outgoing call. Other notifications go to the notifications window:
    // they are not in this list's model, so a backlog's thousands of messages make no rows here.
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

        // The delegates' chooser is made with the first notification: a window that shows
        // none makes none of it.
        delegate: null

        function useChooser() {
            if (!delegate)
                delegate = notificationChooser.createObject(inAppNotificationsListView)
        }
        function useChooserForRows() {
            if (model && model.rowCount() > 0)
                useChooser()
        }

        Component.onCompleted: useChooserForRows()
        onModelChanged: useChooserForRows()

        Connections {
            target: NotificationManager.callNotifications
            function onRowsAboutToBeInserted() {
                inAppNotificationsListView.useChooser()
            }
            function onModelReset() {
                inAppNotificationsListView.useChooserForRows()
            }
        }

        Component {
            id: notificationChooser

            DelegateChooser {
                role: "type"

                DelegateChoice {
                    roleValue: NotificationManager.AudioCallType
                    Notifications.CallNotification {
                        objectName: "callNotification_" + model.ID
                        mID: model.ID
                        mContactDBID: model.srcDBID
                        mTitleText: model.srcDisplayName
                        mBodyText: model.bodyText
                        mAvatarUID: model.avatarUID
                        mIsGroup: model.isGroup
                    }
                }
                DelegateChoice {
                    roleValue: NotificationManager.VideoCallType
                    Notifications.CallNotification {
                        objectName: "callNotification_" + model.ID
                        mID: model.ID
                        mContactDBID: model.srcDBID
                        mTitleText: model.srcDisplayName
                        mBodyText: model.bodyText
                        mAvatarUID: model.avatarUID
                        mIsGroup: model.isGroup
                    }
                }
                DelegateChoice {
                    roleValue: NotificationManager.OutgoingCallType
                    Notifications.CallNotification {
                        objectName: "callNotification_" + model.ID
                        mOutgoing: true
                        mID: model.ID
                        mContactDBID: model.srcDBID
                        mTitleText: model.srcDisplayName
                        mBodyText: model.bodyText
                    }
                }
                // Any other kind takes no room here.
                DelegateChoice {
                    Item {
                        objectName: "otherNotification"
                        width: 0
                        height: 0
                    }
                }
            }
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
