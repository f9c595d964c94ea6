import QtQuick
import Qt.labs.qmlmodels
import velkora.notificationManager 1.0

// The main window's in-app call notifications, one card per row by its kind: incoming audio and
// video calls and the user's own outgoing call; any other kind takes no room. Made with the first
// notification: a window that shows none reads none of the cards' documents.
DelegateChooser {
    role: "type"

    DelegateChoice {
        roleValue: NotificationManager.AudioCallType
        CallNotification {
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
        CallNotification {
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
        CallNotification {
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
