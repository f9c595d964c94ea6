import QtQuick

// A tab button's unread counter in the top right corner of its content.
TLCounterBadge {
    id: badge

    required property TLTabButton tab

    objectName: "badge"
    mCount: tab.mCounterValue
    pixelSize: 10
    anchors.top: parent.top
    anchors.right: parent.right
    anchors.topMargin: badge.width * 0.10
    anchors.rightMargin: badge.width * 0.10
}
