import QtQuick
import "../TLComponents" as TLComponents

// A narrow chats row's unread counter at the lower right of the avatar. Made by the row when it
// is first narrow with something unread, and kept then.
TLComponents.TLCounterBadge {
    required property ChatsListItem row
    required property Item avatar

    objectName: "narrowBadge"
    otherVisibility: row.narrow
    mCount: row.mUnreadCount
    pixelSize: 9
    anchors.right: avatar.right
    anchors.rightMargin: -2
    anchors.bottom: avatar.bottom
    anchors.bottomMargin: -2
}
