import QtQuick
import velkora.themeManager 1.0

// The round play/pause button of a playable voice message: the circle, the icon for the playing
// state and the theme, and the pointer area, which grows the circle while the pointer is over it
// and sends play or pause as the row's own signal.
Rectangle {
    id: face

    // The voice-message row whose recording the button plays: its isPlaying, play() and pause().
    required property Item holder

    color: ThemeManager.bubbleInternalOverlay
    radius: 25
    width: 50
    height: 50
    transform: Scale {
        id: scaleTransform
        objectName: "scaleTransform"
        origin.x: 25
        origin.y: 25
        xScale: 0.9
        // Always the same in both directions: one animation drives both.
        yScale: xScale
    }

    // The hover's animations, made the first time the pointer comes over it.
    property QtObject scaling: null

    function makeScaling() {
        if (!scaling)
            scaling = scalingComponent.createObject(face)
    }

    Component {
        id: scalingComponent

        QtObject {
            readonly property NumberAnimation up: NumberAnimation {
                objectName: "scaleAnimationUp"
                target: scaleTransform; property: "xScale"; from: 0.9; to: 1.0; duration: 100
            }
            readonly property NumberAnimation down: NumberAnimation {
                objectName: "scaleAnimationDown"
                target: scaleTransform; property: "xScale"; from: 1.0; to: 0.9; duration: 100
            }
        }
    }
    Image {
        id: image
        objectName: "image"
        anchors.fill: parent
        anchors.margins: 12
        // The icon set's pause and play for the theme, named here: a read of the
        // set in every playable row costs about as much as the rest of the
        // picture's set-up.
        source: face.holder.isPlaying
                ? (ThemeManager.isDarkTheme ? "qrc:/icons/pause.dark.svg" : "qrc:/icons/pause.light.svg")
                : (ThemeManager.isDarkTheme ? "qrc:/icons/play.dark.svg" : "qrc:/icons/play.light.svg")
        fillMode: Image.PreserveAspectFit
    }
    MouseArea {
        objectName: "playMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        onEntered: {
            face.makeScaling()
            face.scaling.up.start()
        }
        onExited: {
            face.makeScaling()
            face.scaling.down.start()
        }
        onClicked: {
            if (face.holder.isPlaying)
                face.holder.pause()
            else
                face.holder.play()
        }
    }
}
