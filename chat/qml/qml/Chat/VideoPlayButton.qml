import QtQuick

// The round play button over a video's thumbnail: at rest drawn at 0.93 of its size about its
// centre, growing to full size while the pointer is over it. Each hover edge starts its own
// animation from its own start value; neither stops the other. The button is the loader of its
// face: the circle, its icon and its pointer area are made the first time it shows, then kept (a
// video that is not here has none).
Loader {
    id: playButton

    property color color: "white"
    property url iconSource: ""

    signal clicked()

    width: 52
    height: 52

    // (The face takes the button's size.)
    active: visible || status !== Loader.Null
    sourceComponent: faceComponent

    Component {
        id: faceComponent

        Rectangle {
            id: face

            // The hover's two animations, made the first time the pointer comes over the button.
            property QtObject scaling: null

            function makeScaling() {
                if (!scaling)
                    scaling = scalingComponent.createObject(face)
            }

            radius: height / 2
            color: playButton.color
            transform: Scale {
                id: scaleTransform
                objectName: "scaleTransform"
                origin.x: face.width / 2
                origin.y: face.height / 2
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
                    face.makeScaling()
                    if (!face.scaling.up.running)
                        face.scaling.up.start()
                }
                onExited: {
                    face.makeScaling()
                    if (!face.scaling.down.running)
                        face.scaling.down.start()
                }
                onClicked: playButton.clicked()
            }
            Image {
                objectName: "playIcon"
                anchors.fill: parent
                anchors.margins: 12
                source: playButton.iconSource
                fillMode: Image.PreserveAspectFit
            }
        }
    }
}
