import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import velkora.notificationManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The one window of the in-app notifications: frameless, transparent, kept on top, never taking
// the focus, in a corner of the primary screen's available area. It is as tall as the cards it
// counts (plus one pixel) until that would reach the available height less 100 pixels; further
// cards are reached by scrolling.
Window {
    id: notifListWindow
    objectName: "notificationsWindow"

    enum Position {
        TopLeft,
        Center,
        TopRight,
        BottomRight,
        BottomLeft
    }
    enum NType {
        Message,
        AudioCall,
        VideoCall
    }

    property int minW: 350
    property int minH: 1
    property int notifPosition: NotificationsWindow.Position.TopRight

    visible: false
    color: "transparent"
    // The fixed-size hint only means something on Windows.
    flags: Qt.Tool | Qt.WindowStaysOnTopHint | Qt.FramelessWindowHint | Qt.MSWindowsFixedSizeDialogHint
           | Qt.WindowDoesNotAcceptFocus
    width: minW
    height: minH
    minimumWidth: minW
    maximumWidth: minW
    minimumHeight: minH
    maximumHeight: minH

    // Measured from the available area's origin, so that a primary screen right of another one
    // or below a panel gets the window, not the screen at the origin.
    function calculatePosition() {
        const screen = NotificationManager.primaryScreen
        const offset = 0
        switch (notifPosition) {
        case NotificationsWindow.Position.TopLeft:
            x = screen.x + offset
            y = screen.y + offset
            break
        case NotificationsWindow.Position.Center:
            x = screen.x + (screen.width - width) / 2
            y = screen.y + offset
            break
        case NotificationsWindow.Position.TopRight:
            x = screen.x + screen.width - width - offset
            y = screen.y + offset
            break
        case NotificationsWindow.Position.BottomRight:
            x = screen.x + screen.width - width - offset
            y = screen.y + screen.height - height - offset
            break
        default:
            // BottomLeft and anything else: the window stays where it is.
            break
        }
    }

    // A delegate's settled height: the window grows by it while it stays below the available
    // height less 100 pixels; the height added is what the delegate gives back when it goes.
    function cardLaidOut(aCard, aHeight) {
        aCard.realHeight = aHeight
        if (height < NotificationManager.primaryScreen.height - 100 - aHeight) {
            aCard.addedHeight = aHeight
            minH += aHeight
        }
    }

    function cardGone(aCard) {
        minH -= aCard.addedHeight
        aCard.addedHeight = 0
    }

    function reportSettledCount() {
        NotificationManager.qmlListViewSettledCount(notificationsListView.count)
    }

    onNotifPositionChanged: calculatePosition()
    onWidthChanged: calculatePosition()
    onHeightChanged: calculatePosition()
    Component.onCompleted: calculatePosition()

    Connections {
        target: NotificationManager
        function onAvailableGeometryChanged() {
            console.log("QML onPrimaryScreenChanged")
            notifListWindow.calculatePosition()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"

        ListView {
            id: notificationsListView
            objectName: "notificationsListView"
            anchors.fill: parent
            model: NotificationManager.notifications
            // Settled after the delegates of this change are made or gone.
            onCountChanged: Qt.callLater(notifListWindow.reportSettledCount)

            delegate: DelegateChooser {
                id: chooser
                role: "type"

                DelegateChoice {
                    roleValue: NotificationManager.MessageType
                    MessageNotification {
                        id: messageCard
                        property int realHeight: 0
                        property int addedHeight: 0
                        objectName: "notification_" + model.ID
                        mID: model.ID
                        mContactDBID: model.opponentDBID
                        mTitleText: model.opponentDisplayName
                        mBodyText: model.bodyText
                        mAvatarUID: model.avatarUID
                        mIsGroup: model.isGroup
                        onItemLaidOut: aHeight => notifListWindow.cardLaidOut(messageCard, aHeight)
                        Component.onDestruction: notifListWindow.cardGone(messageCard)
                    }
                }
                DelegateChoice {
                    roleValue: NotificationManager.AudioCallType
                    CallNotification {
                        id: audioCard
                        property int realHeight: 0
                        property int addedHeight: 0
                        objectName: "notification_" + model.ID
                        mID: model.ID
                        mContactDBID: model.srcDBID
                        mTitleText: model.srcDisplayName
                        mBodyText: model.bodyText
                        mAvatarUID: model.avatarUID
                        mIsGroup: model.isGroup
                        onItemLaidOut: aHeight => notifListWindow.cardLaidOut(audioCard, aHeight)
                        Component.onDestruction: notifListWindow.cardGone(audioCard)
                    }
                }
                DelegateChoice {
                    roleValue: NotificationManager.VideoCallType
                    CallNotification {
                        id: videoCard
                        property int realHeight: 0
                        property int addedHeight: 0
                        objectName: "notification_" + model.ID
                        mID: model.ID
                        mContactDBID: model.srcDBID
                        mTitleText: model.srcDisplayName
                        mBodyText: model.bodyText
                        mAvatarUID: model.avatarUID
                        mIsGroup: model.isGroup
                        onItemLaidOut: aHeight => notifListWindow.cardLaidOut(videoCard, aHeight)
                        Component.onDestruction: notifListWindow.cardGone(videoCard)
                    }
                }
                DelegateChoice {
                    roleValue: NotificationManager.OutgoingCallType
                    CallNotification {
                        id: outgoingCard
                        property int realHeight: 0
                        property int addedHeight: 0
                        objectName: "notification_" + model.ID
                        mOutgoing: true
                        mID: model.ID
                        mContactDBID: model.srcDBID
                        mTitleText: model.srcDisplayName
                        mBodyText: model.bodyText
                        onItemLaidOut: aHeight => notifListWindow.cardLaidOut(outgoingCard, aHeight)
                        Component.onDestruction: notifListWindow.cardGone(outgoingCard)
                    }
                }
                DelegateChoice {
                    roleValue: NotificationManager.ServiceType
                    MessageNotification {
                        id: serviceCard
                        property int realHeight: 0
                        property int addedHeight: 0
                        objectName: "notification_" + model.ID
                        mNoAvatar: true
                        mID: model.ID
                        mContactDBID: model.srcDBID
                        mTitleText: model.srcDisplayName
                        mBodyText: model.bodyText
                        mIsGroup: model.isGroup
                        onItemLaidOut: aHeight => notifListWindow.cardLaidOut(serviceCard, aHeight)
                        Component.onDestruction: notifListWindow.cardGone(serviceCard)
                    }
                }
            }
        }
    }
}
