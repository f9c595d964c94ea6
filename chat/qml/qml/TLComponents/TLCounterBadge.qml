import QtQuick
import velkora.themeManager 1.0

// A whole number in a filled pill: a circle for one digit, 10 wider than the digits otherwise.
Rectangle {
    id: badge

    property int mCount: 0
    property bool otherVisibility: true
    property int pixelSize: 10

    visible: mCount !== 0 && otherVisibility
    implicitWidth: chatItemUnreadedCount.width > 0 && chatItemUnreadedCount.height > 0
                   ? (chatItemUnreadedCount.width < chatItemUnreadedCount.height ? chatItemUnreadedCount.height + 2
                                                                                 : chatItemUnreadedCount.width + 10)
                   : 0
    implicitHeight: chatItemUnreadedCount.height > 0 ? chatItemUnreadedCount.height + 2 : 0
    radius: height / 2
    color: ThemeManager.accent
    border.width: 0

    Text {
        id: chatItemUnreadedCount
        objectName: "count"
        anchors.centerIn: parent
        text: badge.mCount.toString()
        color: ThemeManager.onAccentForeground
        font.pixelSize: badge.pixelSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
