import QtQuick
import velkora.themeManager 1.0

// The time label of a message, "Edited  " before the time once the message was edited.
Text {
    property string time: ""
    property bool edited: false

    text: (edited ? "Edited  " : "") + time
    textFormat: Text.PlainText
    font.pixelSize: 9
    color: ThemeManager.secondaryForeground
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignRight
    verticalAlignment: Text.AlignBottom
}
