import QtQuick
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// A group event or another generic row of the message list: a centred line of text under the
// day it opens.
Item {
    id: root
    objectName: "ChatGenericMessage"

    property string text: ""
    property string date: ""
    property bool selected: false

    width: ListView.view ? ListView.view.width : 0
    height: dateSection.height + line.height + 8

    DateSection {
        id: dateSection
        text: root.date
    }
    Text {
        id: line
        objectName: "body"
        anchors.top: dateSection.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, root.width - 20)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.text
        textFormat: Text.PlainText
        color: ThemeManager.secondaryForeground
        font.pixelSize: SettingsManager.textSize - 2
    }
}
