import QtQuick
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// A group event in the message list: its sentence on a centred pill under the day it opens. It
// takes no clicks and shows no selection. The sentence may carry a peer's name: plain text.
Item {
    id: main
    objectName: "ChatGenericMessage"

    property string text: ""
    property string date: ""
    // Accepted from the list, not shown.
    property bool selected: false

    // The day header, made the first time the row opens a day (most do not), then kept; made
    // after the pill, it is stacked below it as it would be declared. (The first day a row has
    // comes as a change of its date: nothing shows at the default.)
    property Item dateSection: null
    onDateChanged: if (!dateSection && date !== "") dateSection = MessageRowParts.makeDateSection(main)

    width: parent ? parent.width : 0
    height: rectangle.height + 20 + (dateSection ? dateSection.height : 0)

    Rectangle {
        id: rectangle
        objectName: "rectangle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: (main.dateSection ? main.dateSection.height : 0) + 8
        width: Math.min(main.width - 40, info.implicitWidth + 30)
        height: info.implicitHeight + 14
        radius: 20
        color: ThemeManager.bubbleInternalOverlay

        // (Placed rather than anchored; as high as its lines, drawn from its top either way.)
        Text {
            id: info
            objectName: "info"
            x: 15
            y: 7
            width: rectangle.width - 15
            wrapMode: Text.WordWrap
            text: main.text
            textFormat: Text.PlainText
            font.pixelSize: SettingsManager.textSize
            color: ThemeManager.foreground
        }
    }
}
