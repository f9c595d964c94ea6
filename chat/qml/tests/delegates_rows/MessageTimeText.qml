import QtQuick
import velkora.themeManager 1.0

// The time label of a message, "Edited  " before the time once the message was edited.
Text {
    property string time: ""
    property bool edited: false

    // Always as large as its text (its holders place it, never size it): no wrapping or
    // alignment to set, each of which would be one more binding in every row. Nor a format: a
    // time is never taken for markup, and its plain layout is the same.
    text: (edited ? "Edited  " : "") + time
    font.pixelSize: 9
    color: ThemeManager.secondaryForeground
}
