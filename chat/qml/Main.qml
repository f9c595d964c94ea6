import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import QtQuick.Window
import velkora.application 1.0
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import velkora.settingsManager 1.0
import velkora.systemTrayManager 1.0
import velkora.zevUtility 1.0
import velkora.flvrConsts 1.0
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
        }
        function onConnectionStatus(aStatus) {
            mainWindow.isConnected = aStatus
        }
        function onAppStateClear() {
            mainWindow.isConnected = false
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

                Screen.SplashScreen {
                    id: splashScreen
                    objectName: "splashScreen"
                }
                Screen.DBMigrationScreen {
                    id: dbMigrationScreen
                    objectName: "dbMigrationScreen"
                    onShouldClose: mainStackLayout.currentIndex = 2
                }
                LoginView {
                    id: loginView
                    objectName: "loginView"
                }
                MainViewPlaceholder {
                    id: mainView
                    objectName: "mainView"
                }
            }
        }
    }
}
