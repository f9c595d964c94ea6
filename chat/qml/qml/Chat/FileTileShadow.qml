import QtQuick

// The shadow over a file tile while the pointer is over it, and the flash a click on the tile
// sets off: made the first time the pointer reaches the tile.
Rectangle {
    id: shadow

    // The tile it shades (its hover decides where the flash ends).
    required property Item tile
    readonly property Animation flash: SequentialAnimation {
        objectName: "shadowAnimation"
        NumberAnimation { target: shadow; property: "opacity"; from: 0.0; to: 0.5; duration: 10 }
        PauseAnimation { duration: 100 }
        NumberAnimation { target: shadow; property: "opacity"; to: shadow.tile.hovered ? 0.1 : 0.0; duration: 500 }
    }

    objectName: "shadow"
    anchors.fill: parent
    color: "lightgray"
    radius: 7
    opacity: 0.0
}
