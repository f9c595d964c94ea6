import QtQuick
import velkora.themeManager 1.0

// The strip at the foot of the chats list that reminds of an announced update once its banner
// was closed; a click brings the banner back.
Rectangle {
    id: updatePlaceholder

    signal clicked

    color: ThemeManager.accent

    Text {
        objectName: "label"
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: "UPDATE AVAILABLE"
        textFormat: Text.PlainText
        color: "white"
        font.bold: true
        elide: Text.ElideRight
    }

    MouseArea {
        objectName: "clickArea"
        anchors.fill: parent
        onClicked: updatePlaceholder.clicked()
    }
}
