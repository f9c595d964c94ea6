import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import velkora.notificationManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLComponents" as TLComponents
import "../TLStyle" as TLStyle

// The frame of one in-app notification: a 350-pixel card with an avatar cell on the left and the
// kind's content on the right, a × in the top-left corner while the pointer is over it, and a
// single report of its settled height for the lists that stack the cards.
Item {
    id: notification

    property string mID: ""
    property int mContactDBID: -1
    property string mTitleText: ""
    property string mBodyText: ""
    property alias mContentItem: contentHolder.children
    property bool mHovered: false
    property alias mAvatarUID: avatar.avatarText
    property alias mIsGroup: avatar.isGroup
    property bool mNoAvatar: false
    property bool mCenteredAvatar: false

    // The argument carries the DBID of the contact or chat, whatever its name says.
    signal notificationClicked(int notificationID)
    signal itemLaidOut(int aHeight)

    QtObject {
        id: priv
        property bool componentComplete: false
        property bool layoutComplete: false

        // The first height below 200 pixels counts as the settled one; reported once.
        function reportIfSettled() {
            if (!componentComplete || layoutComplete || notification.height >= 200)
                return
            layoutComplete = true
            notification.itemLaidOut(notification.height)
        }
    }

    visible: true
    width: 350
    height: Math.max(containerRowLayout.height, contentHolder.height) + 30

    onHeightChanged: priv.reportIfSettled()
    Component.onCompleted: {
        priv.componentComplete = true
        priv.reportIfSettled()
    }

    MouseArea {
        id: hoverArea
        objectName: "hoverArea"
        anchors.fill: parent
        hoverEnabled: true
        onEntered: notification.mHovered = true
        onExited: notification.mHovered = false
        onClicked: notification.notificationClicked(notification.mContactDBID)

        Rectangle {
            id: notifBackground
            objectName: "notifBackground"
            anchors.fill: parent
            anchors.margins: 5
            radius: 8
            border.width: 0.5
            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.5)
            color: ThemeManager.notificationsHaveSystemColor ? StateManagerKeld.systemBackgroundColor
                                                             : ThemeManager.background

            RowLayout {
                id: containerRowLayout
                objectName: "containerRowLayout"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                spacing: 10

                Item {
                    id: avatarItem
                    objectName: "avatarItem"
                    Layout.minimumWidth: 50
                    Layout.minimumHeight: 50
                    Layout.preferredWidth: 50
                    Layout.preferredHeight: 50
                    Layout.alignment: notification.mCenteredAvatar ? Qt.AlignVCenter
                                                                   : (Qt.AlignLeft | Qt.AlignTop)

                    TLComponents.TLAvatar {
                        id: avatar
                        objectName: "avatar"
                        anchors.centerIn: parent
                        implicitWidth: 45
                        implicitHeight: 45
                        dbid: notification.mContactDBID
                        removeStatus: true
                        visible: !notification.mNoAvatar
                    }

                    Image {
                        id: appIcon
                        objectName: "appIcon"
                        source: "qrc:/FlavorAssets/icons/sendaro.svg"
                        sourceSize.height: notification.mNoAvatar ? 45 : 20
                        // Decided once: large in the middle for notices, a badge otherwise.
                        Component.onCompleted: {
                            if (notification.mNoAvatar) {
                                anchors.centerIn = avatarItem
                            } else {
                                anchors.right = avatarItem.right
                                anchors.bottom = avatarItem.bottom
                            }
                        }
                    }
                }

                Item {
                    id: contentHolder
                    objectName: "contentHolder"
                    Layout.fillWidth: true
                    Layout.preferredHeight: childrenRect.height
                    implicitHeight: childrenRect.height
                }
            }
        }
    }

    Rectangle {
        id: dismissBtnContainer
        objectName: "dismissBtnContainer"
        anchors.left: parent.left
        anchors.top: parent.top
        width: 16
        height: 16
        radius: 8
        color: StateManagerKeld.systemBackgroundColor
        border.width: 0.5
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.5)
        visible: notification.mHovered

        Image {
            id: dismissIcon
            anchors.centerIn: parent
            source: "qrc:/icons/xmark.svg"
            sourceSize.height: 6
            visible: false
        }
        ColorOverlay {
            anchors.fill: dismissIcon
            source: dismissIcon
            color: StateManagerKeld.systemForegroundColor
        }
        MouseArea {
            id: dismissArea
            objectName: "dismissArea"
            anchors.fill: parent
            // No hover of its own: the pointer over the × stays over the card.
            onClicked: NotificationManager.dismissNotificationWithID(notification.mID)
        }
    }
}
