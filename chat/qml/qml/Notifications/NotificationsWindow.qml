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
    // A window manager holds the window to the size limits it last received: the size is asked
    // for again once the new limits are out, or it keeps the old height.
    onMinHChanged: Qt.callLater(() => {
        notifListWindow.height = notifListWindow.minH
    })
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

    // What each notification added to the height, by ID. The list makes and drops delegates as
    // they scroll in and out of view, so the height is given back when the notification leaves
    // the model, not when a delegate goes, and a delegate made again adds nothing twice.
    property var addedHeights: ({})

    // A card's settled height: the window grows by it while it stays below the available height
    // less 100 pixels; a card that does not fit is reached by scrolling and adds nothing.
    function cardLaidOut(aCard, aHeight) {
        aCard.realHeight = aHeight
        if (addedHeights[aCard.mID] !== undefined) {
            aCard.addedHeight = addedHeights[aCard.mID]
            return
        }
        let added = 0
        if (height < NotificationManager.primaryScreen.height - 100 - aHeight)
            added = aHeight
        addedHeights[aCard.mID] = added
        aCard.addedHeight = added
        minH += added
    }

    function forgetGoneCards() {
        const model = NotificationManager.notifications
        const present = {}
        for (let row = 0; row < model.rowCount(); ++row) {
            const item = model.get(row)
            if (item)
                present[item.ID] = true
        }
        for (const id in addedHeights) {
            if (!present[id]) {
                minH -= addedHeights[id]
                delete addedHeights[id]
            }
        }
    }

    // The list applies its model's changes when the window is next polished, which a window
    // that is not being drawn (a frame that never comes on a busy or minimised display) puts
    // off: the cards are made now, so that they report their heights and the window grows.
    function reportSettledCount() {
        notificationsListView.forceLayout()
        notificationsListView.positionViewAtBeginning()
        NotificationManager.qmlListViewSettledCount(notificationsListView.count)
    }

    onNotifPositionChanged: calculatePosition()
    onWidthChanged: calculatePosition()
    onHeightChanged: calculatePosition()
    Component.onCompleted: calculatePosition()

    // The view announces its count only once it has applied the change; the model's own rows
    // start the settling too.
    Connections {
        target: NotificationManager.notifications
        function onRowsInserted() {
            Qt.callLater(notifListWindow.reportSettledCount)
        }
        // Deferred: the list announces its removals under its own lock.
        function onRowsRemoved() {
            Qt.callLater(notifListWindow.forgetGoneCards)
        }
        function onModelReset() {
            Qt.callLater(notifListWindow.forgetGoneCards)
        }
    }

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
            // A card sorted in above the shown ones would keep them in place and stay above the
            // window's top: the settled list starts at its top.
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
                    }
                }
            }
        }
    }
}
