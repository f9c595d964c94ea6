import QtQuick
import QtQuick.Controls
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import velkora.settingsManager 1.0
import velkora.zevUtility 1.0
import velkora.flvrConsts 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents

// The signed-in screen of the main window's stack until the main view takes its place: the chats
// list in a resizable left pane, and at the right the own presence, the theme switch and the
// contacts. Every text that comes from the server or a peer is shown as plain text.
Item {
    id: mainViewPlaceholder

    // The left pane's width, restored and stored by the main window.
    property int listPreferredWidth: 300
    // What takes the focus back when the window is activated and nothing else held it.
    readonly property Item detailItem: rightViewLoader.item

    property bool syncing: false
    readonly property var user: StateManagerKeld.currentUser
    readonly property string userName: {
        if (!user)
            return ""
        if (user.displayName !== "")
            return user.displayName
        return (user.name + " " + user.surname).trim()
    }

    Connections {
        target: StateManagerKeld
        function onSyncStatus(aRunning) {
            mainViewPlaceholder.syncing = aRunning
        }
        function onConnectionStatus(aConnected) {
            if (!aConnected)
                mainViewPlaceholder.syncing = false
        }
        function onAppStateClear() {
            mainViewPlaceholder.syncing = false
        }
    }

    component PlaceholderList: Rectangle {
        id: pane

        property string title
        property string icon
        property var listModel
        property bool chats

        objectName: chats ? "chatsPane" : "contactsPane"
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
                source: "qrc:/icons/" + pane.icon + (ThemeManager.isDarkTheme ? ".dark.svg" : ".light.svg")
                color: ThemeManager.foreground
            }
            Text {
                text: pane.title + " (" + paneList.count + ")"
                color: ThemeManager.foreground
                font.pixelSize: 15
                font.bold: true
            }
        }

        TLComponents.TLListView {
            id: paneList
            objectName: pane.chats ? "chatsList" : "contactsList"
            anchors.top: paneTitle.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 8
            clip: true
            model: pane.listModel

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
                            text: pane.chats && row.lastMessage !== "" ? row.lastMessage : row.statusString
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
                    visible: pane.chats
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
            SplitView.minimumWidth: 80
            SplitView.preferredWidth: mainViewPlaceholder.listPreferredWidth
            color: ThemeManager.leftViewRectBackground
            onWidthChanged: {
                if (splitView.resizing)
                    mainViewPlaceholder.listPreferredWidth = width
            }

            PlaceholderList {
                anchors.fill: parent
                title: "Chats"
                icon: "chats"
                listModel: ModelManager.contactChats
                chats: true
            }
        }

        Loader {
            id: rightViewLoader
            objectName: "rightViewLoader"
            SplitView.minimumWidth: 400
            SplitView.fillWidth: true
            sourceComponent: Item {
                id: signedInPane
                objectName: "signedInPane"
                activeFocusOnTab: false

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
                            source: TLStyle.TLIcons.mainIcon
                        }
                        Text {
                            id: appName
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
                            id: presenceIcon
                            objectName: "presenceIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            sourceSize.height: 18
                            source: TLStyle.TLIcons.statusIcon(StateManagerKeld.status)
                        }
                        Text {
                            id: stateLine
                            objectName: "stateLine"
                            anchors.verticalCenter: parent.verticalCenter
                            text: mainViewPlaceholder.userName !== ""
                                  ? "Signed in as \u2068" + mainViewPlaceholder.userName + "\u2069" : "Signed in"
                            textFormat: Text.PlainText
                            color: ThemeManager.foreground
                            font.pixelSize: 15
                        }
                        Text {
                            id: presenceText
                            objectName: "presenceText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "(" + ZevUtility.stringForStatus(StateManagerKeld.status) + ")"
                            textFormat: Text.PlainText
                            color: ThemeManager.secondaryForeground
                            font.pixelSize: 13
                        }
                        TLComponents.CircleSpinner {
                            id: syncSpinner
                            objectName: "syncSpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: mainViewPlaceholder.syncing
                            running: visible
                            radius: 10
                            color: ThemeManager.accent
                        }
                    }
                }

                PlaceholderList {
                    anchors.top: header.bottom
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: 16
                    title: "Contacts"
                    icon: "contact"
                    listModel: ModelManager.contacts
                    chats: false
                }
            }
        }
    }
}
