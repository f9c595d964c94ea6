import QtQuick
import QtQuick.Window
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import velkora.settingsManager 1.0
import velkora.zevUtility 1.0
import velkora.flvrConsts 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents

// The main window until the views replace it: the edition's name and logo, the sign-in state with
// the own presence, and the contacts and chats lists as the model manager holds them. Every text
// that comes from the server or a peer is shown as plain text.
Window {
    id: mainWindow

    // 0 not connected, 1 connecting, 2 connected, followed through the state manager's signals:
    // a restored sign-in announces itself with isAuthenticated(true) at start, an accepted one
    // with successfulLogin, a lost or refused one with connectionStatus(false) or the refusals.
    property int connectionState: 0
    property bool syncing: false
    readonly property var user: StateManagerKeld.currentUser
    readonly property string userName: {
        if (!user)
            return ""
        if (user.displayName !== "")
            return user.displayName
        return (user.name + " " + user.surname).trim()
    }

    width: 960
    height: 640
    minimumWidth: 480
    minimumHeight: 320
    visible: true
    title: FlvrConsts.chatAppName
    color: ThemeManager.windowBackground

    Connections {
        target: StateManagerKeld
        function onSyncStatus(aRunning) {
            mainWindow.syncing = aRunning
        }
        function onConnectionStatus(aConnected) {
            mainWindow.connectionState = aConnected ? 2 : 0
            if (!aConnected)
                mainWindow.syncing = false
        }
        function onSuccessfulLogin() {
            mainWindow.connectionState = 2
        }
        function onIsAuthenticated(aAuthenticated) {
            if (mainWindow.connectionState !== 2)
                mainWindow.connectionState = aAuthenticated ? 1 : 0
        }
        function onWrongPassword() {
            mainWindow.connectionState = 0
        }
        function onAppStateClear() {
            mainWindow.connectionState = 0
            mainWindow.syncing = false
        }
    }

    function stateText() {
        if (connectionState === 2)
            return userName !== "" ? "Signed in as " + userName : "Signed in"
        if (connectionState === 1)
            return "Connecting..."
        return "Not signed in"
    }

    Column {
        id: header
        objectName: "header"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        Item {
            width: parent.width
            height: 48

            Image {
                id: logo
                objectName: "logo"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                height: 36
                sourceSize.height: 36
                fillMode: Image.PreserveAspectFit
                source: ThemeManager.isDarkTheme ? TLStyle.TLIcons.darkMainIcon : TLStyle.TLIcons.lightMainIcon
            }
            Text {
                objectName: "appName"
                anchors.left: logo.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: FlvrConsts.chatAppName
                textFormat: Text.PlainText
                color: ThemeManager.foreground
                font.pixelSize: 26
                font.bold: true
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Dark theme"
                    color: ThemeManager.secondaryForeground
                    font.pixelSize: 13
                }
                TLComponents.TLSwitch {
                    id: themeSwitch
                    objectName: "themeSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: ThemeManager.isDarkTheme
                    onToggled: SettingsManager.theme = checked ? "dark" : "light"
                }
            }
        }

        Row {
            spacing: 10
            height: 28

            Image {
                objectName: "presenceIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                sourceSize.height: 18
                source: TLStyle.TLIcons.statusIcon(StateManagerKeld.status)
            }
            Text {
                objectName: "stateLine"
                anchors.verticalCenter: parent.verticalCenter
                text: mainWindow.stateText()
                textFormat: Text.PlainText
                color: ThemeManager.foreground
                font.pixelSize: 15
            }
            Text {
                objectName: "presenceText"
                anchors.verticalCenter: parent.verticalCenter
                text: "(" + ZevUtility.stringForStatus(StateManagerKeld.status) + ")"
                textFormat: Text.PlainText
                color: ThemeManager.secondaryForeground
                font.pixelSize: 13
            }
            TLComponents.CircleSpinner {
                objectName: "syncSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: mainWindow.syncing
                running: visible
                radius: 10
                color: ThemeManager.accent
            }
        }
    }

    Row {
        id: lists
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 16

        Repeater {
            model: [{
                    "title": "Contacts",
                    "icon": "contact",
                    "list": ModelManager.contacts,
                    "chats": false
                }, {
                    "title": "Chats",
                    "icon": "chats",
                    "list": ModelManager.contactChats,
                    "chats": true
                }]

            Rectangle {
                id: pane

                required property var modelData

                objectName: modelData.chats ? "chatsPane" : "contactsPane"
                width: (lists.width - lists.spacing) / 2
                height: lists.height
                radius: 8
                color: ThemeManager.leftViewRectBackground
                border.color: ThemeManager.border

                Row {
                    id: paneTitle
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 12
                    spacing: 8

                    TLStyle.TLIcon {
                        width: 18
                        height: 18
                        source: "qrc:/icons/" + pane.modelData.icon + (ThemeManager.isDarkTheme ? ".dark.svg" : ".light.svg")
                        color: ThemeManager.foreground
                    }
                    Text {
                        text: pane.modelData.title + " (" + paneList.count + ")"
                        color: ThemeManager.foreground
                        font.pixelSize: 15
                        font.bold: true
                    }
                }

                TLComponents.TLListView {
                    id: paneList
                    objectName: pane.modelData.chats ? "chatsList" : "contactsList"
                    anchors.top: paneTitle.bottom
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: 8
                    clip: true
                    model: pane.modelData.list

                    delegate: Item {
                        id: row

                        required property var model

                        // The chats list adds the last message, the unread count and the time.
                        readonly property int dbid: model.DBID
                        readonly property string name: model.name || ""
                        readonly property string surname: model.surname || ""
                        readonly property string displayName: model.displayName || ""
                        readonly property int status: model.status
                        readonly property string statusString: model.statusString || ""
                        readonly property bool isGroup: model.isGroup
                        readonly property string lastMessage: model.lastMessage || ""
                        readonly property int unread: model.unread || 0
                        readonly property string time: model.time || ""
                        readonly property string shownName: displayName !== "" ? displayName : (name + " " + surname).trim()

                        width: ListView.view.width - 8
                        height: 56

                        TLComponents.TLAvatar {
                            id: avatar
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            dbid: row.dbid
                            status: row.status
                            isGroup: row.isGroup
                            avatarText: (row.name.charAt(0) + row.surname.charAt(0)).toUpperCase()
                        }
                        Column {
                            anchors.left: avatar.right
                            anchors.leftMargin: 10
                            anchors.right: badge.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2

                            Text {
                                width: parent.width
                                text: row.shownName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: ThemeManager.foreground
                                font.pixelSize: 14
                            }
                            Row {
                                spacing: 6
                                width: parent.width

                                Image {
                                    width: 12
                                    height: 12
                                    sourceSize.height: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: !row.isGroup
                                    source: TLStyle.TLIcons.statusIcon(row.status)
                                }
                                Text {
                                    width: parent.width - 18
                                    text: pane.modelData.chats && row.lastMessage !== "" ? row.lastMessage : row.statusString
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: ThemeManager.secondaryForeground
                                    font.pixelSize: 12
                                }
                            }
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.topMargin: 8
                            visible: pane.modelData.chats
                            text: row.time
                            textFormat: Text.PlainText
                            color: ThemeManager.secondaryForeground
                            font.pixelSize: 11
                        }
                        TLComponents.TLCounterBadge {
                            id: badge
                            objectName: "unreadBadge"
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 8
                            mCount: row.unread
                            pixelSize: 11
                        }
                    }
                }
            }
        }
    }
}
