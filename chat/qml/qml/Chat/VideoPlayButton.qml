import QtQuick

// The round play button over a video's thumbnail: at rest drawn at 0.93 of its size about its
// centre, growing to full size while the pointer is over it. Each hover edge starts its own
// animation from its own start value; neither stops the other.
Rectangle {
    id: playButton

    property alias iconSource: icon.source

    signal clicked()

    // The hover's two animations, made the first time the pointer comes over the button.
    property QtObject scaling: null

    function makeScaling() {
        if (!scaling)
            scaling = scalingComponent.createObject(playButton)
    }

    width: 52
    height: 52
    radius: height / 2
    transform: Scale {
        id: scaleTransform
        objectName: "scaleTransform"
        origin.x: playButton.width / 2
        origin.y: playButton.height / 2
        xScale: 0.93
        // Always the same in both directions: one animation drives both.
        yScale: xScale
    }

    Component {
        id: scalingComponent

        QtObject {
            readonly property NumberAnimation up: NumberAnimation {
                objectName: "scaleAnimationUp"
                target: scaleTransform; property: "xScale"; from: 0.93; to: 1.0; duration: 100
            }
            readonly property NumberAnimation down: NumberAnimation {
                objectName: "scaleAnimationDown"
                target: scaleTransform; property: "xScale"; from: 1.0; to: 0.93; duration: 100
            }
        }
    }
    MouseArea {
        objectName: "playMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        onEntered: {
            playButton.makeScaling()
            if (!playButton.scaling.up.running)
                playButton.scaling.up.start()
        }
        onExited: {
            playButton.makeScaling()
            if (!playButton.scaling.down.running)
                playButton.scaling.down.start()
        }
        onClicked: playButton.clicked()
    }
    Image {
        id: icon
        objectName: "playIcon"
        anchors.fill: parent
        anchors.margins: 12
        fillMode: Image.PreserveAspectFit
    }
}
