import QtQuick
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// A chats row's muted mark under the time, left of the unread counter (3 between them), on the
// counter's line. Made by the row when it is first muted, and kept then.
TLStyle.TLIcon {
    required property ChatsListItem row
    required property Item badge

    objectName: "mutedMark"
    visible: row.mMuted
    x: parent.width - 15 - (badge.mCount !== 0 ? badge.width + 3 : 0)
    y: badge.y - 3
    width: 15
    height: 15
    size: 15
    source: TLStyle.TLIcons.no_notify
    color: ThemeManager.secondaryForeground
}
