import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.sessionsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents
import "qml/Settings" as Settings

// The settings frame of the left pane: the signed-in user with the presence menu, the seven
// categories and "Logout". Choosing a category only reports the path of its page; the main view
// shows the page in the right pane. The category list is one Tab stop: Up and Down move its
// current row, Return chooses it.
ColumnLayout {
    id: settingsView

    property int pRadius: 10

    signal categorySelected(string aCategory)

    spacing: 0

    // The rows in order: title, tile colour, icon, the path reported.
    readonly property var categories: [
        { name: "calls", title: qsTr("Calls"), color: "#1195F4", icon: TLStyle.TLIcons.phoneFill,
          path: "qml/Settings/CallsSettingsView.qml" },
        { name: "appearance", title: qsTr("Appearance"), color: "#CE78E0", icon: TLStyle.TLIcons.scribble,
          path: "qml/Settings/AppearanceSettingsView.qml" },
        { name: "notifications", title: qsTr("Notifications"), color: "#FF4238", icon: TLStyle.TLIcons.bellBadge,
          path: "qml/Settings/NotificationsSettingsView.qml" },
        { name: "devices", title: qsTr("Linked devices"), color: "#51D670", icon: TLStyle.TLIcons.devices,
          path: "qml/Screen/SessionsScreen.qml" },
        { name: "ai", title: qsTr("A.I. settings"), color: "#32AAD8", icon: TLStyle.TLIcons.darkWandStars,
          path: "qml/Settings/AiSettingsView.qml" },
        { name: "about", title: qsTr("About"), color: "#FD9630", icon: TLStyle.TLIcons.infoFill,
          path: "qml/Settings/AboutSettingsView.qml" },
        { name: "advanced", title: qsTr("Advanced"), color: "#8E8E93", icon: TLStyle.TLIcons.gearsFill,
          path: "qml/Settings/AdvancedSettingsView.qml" }
    ]

    Text {
        objectName: "title"
        Layout.topMargin: 15
        Layout.leftMargin: 15
        text: qsTr("Settings")
        color: ThemeManager.foreground
        font.weight: Font.DemiBold
        font.pixelSize: 15
    }

    Item {
        Layout.topMargin: 10
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.fillWidth: true
        Layout.fillHeight: true

        ScrollView {
            id: scrollView
            objectName: "scrollView"
            anchors.fill: parent
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scrollView.availableWidth
                spacing: 20

                Rectangle {
                    id: profileHeader
                    objectName: "profileHeader"

                    property bool hovered: false

                    Layout.fillWidth: true
                    Layout.preferredHeight: 50
                    radius: settingsView.pRadius
                    color: hovered ? ThemeManager.buttonHover : ThemeManager.button

                    // Tracks the pointer only; a click on the header outside the avatar does nothing.
                    MouseArea {
                        objectName: "headerMouseArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                        onContainsMouseChanged: profileHeader.hovered = containsMouse
                    }

                    RowLayout {
                        anchors.fill: parent
                        spacing: 0

                        TLComponents.TLAvatar {
                            id: avatar
                            objectName: "avatar"

                            property int currentStatus: StateManagerKeld.status

                            Layout.margins: 5
                            Layout.preferredHeight: profileHeader.height - 10
                            Layout.preferredWidth: profileHeader.height - 10
                            isGroup: false
                            avatarText: StateManagerKeld.currentUser ? StateManagerKeld.currentUser.avatarUID : ""
                            dbid: StateManagerKeld.currentUser ? StateManagerKeld.currentUser.DBID : 1
                            status: currentStatus

                            MouseArea {
                                objectName: "avatarMouseArea"
                                anchors.fill: parent
                                onClicked: mouse => {
                                    if (!ZevUtility.isStatusInConference(avatar.currentStatus))
                                        statusMenu.popup(mouse.x, mouse.y)
                                }

                                TLStyle.TLMenu {
                                    id: statusMenu
                                    objectName: "statusMenu"
                                    implicitWidth: 170

                                    function allows(aStatus) {
                                        return avatar.currentStatus !== aStatus
                                               && !ZevUtility.isStatusInConference(avatar.currentStatus)
                                    }
                                    // The entries' own area takes the click, so the menu is closed here.
                                    function choose(aStatus) {
                                        StateManagerKeld.status = aStatus
                                        close()
                                    }

                                    TLStyle.TLMenuItem {
                                        objectName: "status1Entry"
                                        text: qsTr("Online")
                                        mIconPath: TLStyle.TLIcons.status_online
                                        enabled: statusMenu.allows(1)
                                        onClicked: statusMenu.choose(1)
                                    }
                                    TLStyle.TLMenuItem {
                                        objectName: "status2Entry"
                                        text: qsTr("Do not disturb")
                                        mIconPath: TLStyle.TLIcons.status_busy
                                        enabled: statusMenu.allows(2)
                                        onClicked: statusMenu.choose(2)
                                    }
                                    TLStyle.TLMenuItem {
                                        objectName: "status101Entry"
                                        text: qsTr("Not present")
                                        mIconPath: TLStyle.TLIcons.status_away
                                        enabled: statusMenu.allows(101)
                                        onClicked: statusMenu.choose(101)
                                    }
                                    TLStyle.TLMenuItem {
                                        objectName: "status102Entry"
                                        text: qsTr("Busy")
                                        mIconPath: TLStyle.TLIcons.status_not_available
                                        enabled: statusMenu.allows(102)
                                        onClicked: statusMenu.choose(102)
                                    }
                                }
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 0

                            Text {
                                objectName: "displayName"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                text: StateManagerKeld.currentUser ? StateManagerKeld.currentUser.displayName : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.bold: true
                                color: ThemeManager.foreground
                            }
                            Text {
                                objectName: "presenceText"
                                Layout.fillWidth: true
                                text: ZevUtility.stringForStatus(StateManagerKeld.status)
                                font.pixelSize: 12
                                color: "#7A7A7A"
                            }
                        }
                    }
                }

                ColumnLayout {
                    id: categoryList
                    objectName: "categoryList"

                    // The row Up and Down move to and Return chooses.
                    property int currentIndex: 0
                    readonly property bool aiShown: typeof AI_FUNCTIONALITIES !== "undefined" && AI_FUNCTIONALITIES

                    function shown(aIndex) {
                        return categories[aIndex].name !== "ai" || aiShown
                    }
                    function move(aStep) {
                        let next = currentIndex + aStep
                        while (next >= 0 && next < categories.length && !shown(next))
                            next += aStep
                        if (next >= 0 && next < categories.length)
                            currentIndex = next
                    }

                    Layout.fillWidth: true
                    spacing: 0
                    activeFocusOnTab: true
                    Keys.onUpPressed: move(-1)
                    Keys.onDownPressed: move(1)
                    Keys.onReturnPressed: settingsView.categorySelected(categories[currentIndex].path)
                    Keys.onEnterPressed: settingsView.categorySelected(categories[currentIndex].path)

                    Repeater {
                        id: categoryRows
                        model: settingsView.categories

                        Settings.SettingsItemCategory {
                            required property var modelData
                            required property int index
                            readonly property bool shownRow: modelData.name !== "ai" || categoryList.aiShown

                            objectName: modelData.name + "Category"
                            Layout.fillWidth: true
                            Layout.preferredHeight: shownRow ? 35 : 0
                            visible: shownRow
                            mTitle: modelData.title
                            mIconColor: modelData.color
                            mIconSource: modelData.icon
                            mTopRadius: index === 0 ? settingsView.pRadius : 0
                            mBottomRadius: index === settingsView.categories.length - 1 ? settingsView.pRadius : 0
                            mBadge: modelData.name === "devices" && SessionsManager.replicasCount > 0
                                    ? SessionsManager.replicasCount + 1 : 0
                            onClicked: {
                                categoryList.currentIndex = index
                                settingsView.categorySelected(modelData.path)
                            }

                            // The keyboard's current row, while the list has the focus.
                            Rectangle {
                                objectName: "focusFrame"
                                anchors.fill: parent
                                visible: categoryList.activeFocus && categoryList.currentIndex === index
                                color: "transparent"
                                radius: 5
                                border.width: 1
                                border.color: ThemeManager.accent
                            }
                        }
                    }
                    Item {
                        objectName: "filler"
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    TLStyle.Button {
        objectName: "logoutButton"
        Layout.preferredHeight: 30
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 15
        Layout.bottomMargin: 15
        mText: qsTr("Logout")
        mTextColor: ThemeManager.onAccentForeground
        mColor: ThemeManager.accent
        onClicked: StateManagerKeld.logout()
    }
}
