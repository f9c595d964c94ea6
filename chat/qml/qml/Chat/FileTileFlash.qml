import QtQuick

// The flash of a file tile's shadow that a click on the tile sets off, made the first time the
// pointer reaches the tile.
SequentialAnimation {
    id: flash

    // The shadow it flashes and the tile, whose hover decides where the flash ends.
    required property Item shadow
    required property Item tile

    objectName: "shadowAnimation"
    NumberAnimation { target: flash.shadow; property: "opacity"; from: 0.0; to: 0.5; duration: 10 }
    PauseAnimation { duration: 100 }
    NumberAnimation { target: flash.shadow; property: "opacity"; to: flash.tile.hovered ? 0.1 : 0.0; duration: 500 }
}
