import QtQuick
import QtQuick.Layouts
import velkora.themeManager 1.0

// The three lines of a shared position: the title, the coordinates exactly as stored (never
// parsed here: the list builds the map link and refuses what is not a number) and the hint. The
// texts keep their fixed sizes whatever the text size, and the coordinates, which a peer wrote,
// are plain text.
ColumnLayout {
    id: card

    property string latitude: "0.0"
    property string longitude: "0.0"
    // The natural width of the coordinate line, which sizes the bubble.
    readonly property real coordinateWidth: latitudeText.implicitWidth

    spacing: 0
    Layout.margins: 10
    Layout.fillWidth: true

    Text {
        objectName: "titleText"
        text: "📌 Position"
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.bold: true
        color: ThemeManager.foreground
        maximumLineCount: 1
        elide: Text.ElideRight
        // Only the coordinate line sizes the card.
        Layout.preferredWidth: 0
        Layout.fillWidth: true
    }
    Text {
        id: latitudeText
        objectName: "latitudeText"
        text: "Coordinate: " + card.latitude + " - " + card.longitude
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: ThemeManager.foreground
        maximumLineCount: 1
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
    Text {
        id: longitudeText
        objectName: "longitudeText"
        text: "Double click to open it"
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.italic: true
        color: ThemeManager.foreground
        maximumLineCount: 1
        elide: Text.ElideRight
        Layout.preferredWidth: 0
        Layout.fillWidth: true
    }
}
