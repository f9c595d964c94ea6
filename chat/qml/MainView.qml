import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import QtQuick.Templates as T
import QtQuick.Window
import velkora.application 1.0
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents

// The main view of a signed-in user: the connection bar, the tab bar and the two panes. The main
// window makes it when it is first shown (or a chat is opened before) and keeps it then; what
// must be known before, the left pane's width, the drop waiting for its chat and the right pane's
// first page, the window's holder of the view keeps (mainView).
Item {
    id: view
    objectName: "mainViewContent"

    required property var mainWindow
    required property Item mainView

    // What takes the focus back when the window is activated and nothing else held it.
    readonly property Item detailItem: leftViewLoader.item

    function selectTab(aButton, aFile, aChatView) {
        aButton.checked = true
        mainWindow.selectedTabButton = aButton
        if (leftViewLoader.file !== aFile)
            leftViewLoader.file = aFile
        if (aChatView)
            rightViewLoader.show("chatView")
        if (aFile !== "ChatsListView.qml" && mainView.listPreferredWidth <= 100)
            mainView.listPreferredWidth = 300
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
        const page = mainView.settingsCategories[aCategory]
        if (page)
            rightViewLoader.show(page)
    }

    // The chat now shown in the main window has its view: a drop kept for it is offered there,
    // and the window comes forward.
    function chatOpened(aContact) {
        if (aContact && mainView.pendingDrop && mainView.pendingDrop.dbid === aContact.DBID)
            rightViewLoader.item.offerDroppedFiles(mainView.pendingDrop.files,
                                                   mainView.pendingDrop.totalSize, aContact.DBID)
        mainView.pendingDrop = null
        if (aContact)
            TLApp.showMainWindowRequested()
    }

    // The right pane's first view is made with the main view's, on the page and chat asked for
    // before; an empty chat view (nothing to read in it yet) once the first frame with the chats
    // list is out, or at once when the window shows no frame.
    Component.onCompleted: {
        if (leftPane.T.SplitView.preferredWidth !== mainView.listPreferredWidth)
            leftPane.T.SplitView.preferredWidth = mainView.listPreferredWidth
        rightViewLoader.chatContact = mainView.firstChatContact
        rightViewLoader.page = mainView.firstPage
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

    Connections {
        target: mainView
        function onListPreferredWidthChanged() {
            if (leftPane.T.SplitView.preferredWidth !== mainView.listPreferredWidth)
                leftPane.T.SplitView.preferredWidth = mainView.listPreferredWidth
        }
    }

    Connections {
        target: ModelManager
        function onMainWindowChatContactChanged(aContact) {
            rightViewLoader.chatContact = aContact
            // A new view for every switch, also when the chat view is shown.
            rightViewLoader.source = ""
            rightViewLoader.page = "chatView"
            rightViewLoader.load()
            view.chatOpened(aContact)
        }
    }

    Connections {
        target: StateManagerKeld
        function onAppStateClear() {
            rightViewLoader.show("chatView")
        }
        function onCallInfoOpened() {
            rightViewLoader.show("callInfo")
        }
        function onCallInfoClosed() {
            rightViewLoader.show("chatView")
        }
    }

    Connections {
        target: mainWindow
        function onIsCompactChanged() {
            if (mainWindow.isCompact)
                view.resetToChats()
        }
    }

    Shortcut {
        sequence: "Ctrl+1"
        enabled: mainView.shown && !mainWindow.isCompact
        onActivated: chatsTabButton.clicked()
    }
    Shortcut {
        sequence: "Ctrl+2"
        enabled: mainView.shown && !mainWindow.isCompact
        onActivated: callsTabButton.clicked()
    }
    Shortcut {
        sequence: "Ctrl+3"
        enabled: mainView.shown && !mainWindow.isCompact
        onActivated: contactsTabButton.clicked()
    }
    Shortcut {
        sequence: "Ctrl+4"
        enabled: mainView.shown && !mainWindow.isCompact
        onActivated: settingsTabButton.clicked()
    }
    Shortcut {
        sequence: "Ctrl+N"
        enabled: mainView.shown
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

                // The attached properties of the controls are named through the templates, whose
                // types the documents' compiler knows: named through the style's module, each
                // item with one looked its type up by name as it was made.
                T.ButtonGroup {
                    id: tabGroup
                    exclusive: true
                }

                // A column of the window's 40 x 40 buttons (mainWindow.btnSize) 2 apart, centred
                // in the bar, 24 from the top, the settings 10 from the foot; placed by constants
                // where they are constant, as bindings would cost every tab at creation.
                Item {
                    anchors.fill: parent

                    TLComponents.TLTabButton {
                        id: chatsTabButton
                        objectName: "chatsTabButton"
                        y: 24
                        Accessible.name: qsTr("Chats")
                        x: 6
                        width: 40
                        height: 40
                        icon.source: TLStyle.TLIcons.chat
                        checkable: true
                        checked: true
                        T.ButtonGroup.group: tabGroup
                        mCounterValue: mainWindow.badgeNumber
                        onClicked: view.selectTab(chatsTabButton, "ChatsListView.qml", true)
                    }
                    TLComponents.TLTabButton {
                        id: callsTabButton
                        objectName: "callsTabButton"
                        y: 66
                        Accessible.name: qsTr("Calls")
                        x: 6
                        width: 40
                        height: 40
                        icon.source: TLStyle.TLIcons.phone
                        checkable: true
                        T.ButtonGroup.group: tabGroup
                        onClicked: view.selectTab(callsTabButton, "CallsListView.qml", false)
                    }
                    TLComponents.TLTabButton {
                        id: contactsTabButton
                        objectName: "contactsTabButton"
                        y: 108
                        Accessible.name: qsTr("Contacts")
                        x: 6
                        width: 40
                        height: 40
                        icon.source: TLStyle.TLIcons.person
                        checkable: true
                        T.ButtonGroup.group: tabGroup
                        onClicked: view.selectTab(contactsTabButton, "ContactsListView.qml", true)
                    }
                    TLComponents.TLTabButton {
                        id: settingsTabButton
                        objectName: "settingsTabButton"
                        y: parent.height - 10 - height
                        Accessible.name: qsTr("Settings")
                        x: 6
                        width: 40
                        height: 40
                        icon.source: TLStyle.TLIcons.gear
                        checkable: true
                        T.ButtonGroup.group: tabGroup
                        onClicked: view.selectTab(settingsTabButton, "SettingsView.qml", false)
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
                        T.SplitView.minimumWidth: leftViewLoader.file === "ChatsListView.qml" ? 80 : 180
                        T.SplitView.preferredWidth: 300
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
                                    item.categorySelected.connect(view.handleSettingsCategorySelected)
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

                        T.SplitView.minimumWidth: 400
                        T.SplitView.fillWidth: true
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
