// The notifications window as the manager expects it: invisible at first, frameless, a tool
// window on top that takes no focus, 350 wide at the top right of the primary screen, listing
// the notifications and reporting the settled row count after each change.
import QtQuick
import QtQuick.Window
import velkora.notificationManager 1.0

Window {
    id: root
    objectName: "notificationsWindow"
    visible: false
    flags: Qt.FramelessWindowHint | Qt.Tool | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    width: 350
    height: 400
    x: NotificationManager.primaryScreen.x + NotificationManager.primaryScreen.width - width
    y: NotificationManager.primaryScreen.y

    property int placements: 0
    property int reports: 0

    Connections {
        target: NotificationManager
        function onAvailableGeometryChanged() { root.placements++ }
    }

    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        model: NotificationManager.notifications
        delegate: Text {
            text: model.bodyText
            textFormat: Text.PlainText
        }
        onCountChanged: Qt.callLater(root.report)
    }

    function report() {
        root.reports++
        NotificationManager.qmlListViewSettledCount(list.count)
    }
}
