import QtQuick
import QtQuick.Layouts
import velkora.emojiLine 1.0
import velkora.themeManager 1.0

// The three lines of a shared position: the title, the coordinates exactly as stored (never
// parsed here: the list builds the map link and refuses what is not a number) and the hint. The
// texts keep their fixed sizes whatever the text size, and the coordinates, which a peer wrote,
// are plain text. The lines are placed by hand; to the bubble's column around it the card sizes
// itself as the column it replaced did: as wide as the coordinate line and exactly as tall as
// its lines.
Item {
    id: card

    property string latitude: "0.0"
    property string longitude: "0.0"
    // The natural width of the coordinate line, which sizes the bubble (and so the card, in its
    // holders' columns); the other lines are cut at it.
    readonly property real coordinateWidth: latitudeText.implicitWidth

    implicitWidth: latitudeText.implicitWidth
    implicitHeight: longitudeText.y + longitudeText.implicitHeight
    Layout.margins: 10
    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.minimumHeight: implicitHeight
    Layout.maximumHeight: implicitHeight

    // The title's pin comes from the emoji cache (a Text would decode the colour font's picture
    // again in every row it is shaped in), its words from a Text after it: the line, size and
    // elision of one Text of the whole title.
    Item {
        id: titleText
        objectName: "titleText"
        readonly property string text: "📌 Position"
        property alias font: titleWords.font
        width: card.coordinateWidth
        implicitHeight: Math.max(titlePin.implicitHeight, titleWords.implicitHeight)

        Text {
            id: titleWords
            x: titlePin.implicitWidth
            width: titleText.width - x
            text: " Position"
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: ThemeManager.foreground
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        // Written after the words, it is completed before them: the words are laid out once,
        // already after the pin's advance.
        EmojiLine {
            id: titlePin
            text: "📌"
            font: titleWords.font
        }
    }
    Text {
        id: longitudeText
        objectName: "longitudeText"
        y: latitudeText.y + latitudeText.implicitHeight
        width: card.coordinateWidth
        text: "Double click to open it"
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.italic: true
        color: ThemeManager.foreground
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    // Declared last, so that it is complete (and its width known) before the lines that take
    // its width: each line is laid out once, at its width. It is as wide as its text, which is
    // the card's width.
    Text {
        id: latitudeText
        objectName: "latitudeText"
        y: titleText.implicitHeight
        text: "Coordinate: " + card.latitude + " - " + card.longitude
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: ThemeManager.foreground
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
