import QtQuick
import QtQuick.Layouts
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.notificationManager 1.0

// A message or a notice: a bold title over at most eight lines of body. A click opens the chat
// and dismisses the card; the card dismisses itself 10 s after it was made.
BaseNotification {
    id: messageNotification

    // A peer's text is shown as typed; only the device notice that the client itself builds
    // (its values escaped) carries markup.
    readonly property int _textFormat: mID.startsWith("service_") ? Text.RichText : Text.PlainText

    mContentItem: ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0

        Text {
            id: titleText
            objectName: "titleText"
            Layout.fillWidth: true
            font.bold: true
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            visible: messageNotification.mTitleText !== ""
            textFormat: messageNotification._textFormat
            text: messageNotification.mTitleText
            font.pixelSize: SettingsManager.textSize
            color: StateManagerKeld.systemForegroundColor
        }
        Text {
            id: bodyText
            objectName: "bodyText"
            Layout.fillWidth: true
            Layout.rightMargin: 5
            Layout.bottomMargin: 5
            maximumLineCount: 8
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            elide: Text.ElideRight
            textFormat: messageNotification._textFormat
            text: messageNotification.mBodyText
            font.pixelSize: SettingsManager.textSize
            color: StateManagerKeld.systemForegroundColor
        }
    }

    Connections {
        target: messageNotification
        function onNotificationClicked(notificationID) {
            // Notices carry -1: nothing to open.
            if (notificationID < 1)
                return
            StateManagerKeld.openChat(notificationID)
            NotificationManager.dismissNotificationWithID(messageNotification.mID)
        }
    }

    Timer {
        id: removalTimer
        objectName: "removalTimer"
        interval: 10000
        running: true
        repeat: false
        onTriggered: NotificationManager.dismissNotificationWithID(messageNotification.mID)
    }
}
