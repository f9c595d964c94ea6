import QtQuick

// A tab button's avatar, centred in its content under the icon and the counter.
TLAvatar {
    required property TLTabButton tab

    objectName: "avatar"
    z: -1
    visible: tab.avatar
    anchors.centerIn: parent
    width: tab.width * 0.65
    height: tab.height * 0.65
    avatarText: tab.initial
    avatarColor: tab.colorAvatar
    isGroup: false
}
