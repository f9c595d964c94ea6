import QtQuick

// The round play button over a video's thumbnail: at rest drawn at 0.93 of its size about its
// centre, growing to full size while the pointer is over it. Each hover edge starts its own
// animation from its own start value; neither stops the other.
Rectangle {
    id: playButton

    property alias iconSource: icon.source

    signal clicked()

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

    NumberAnimation {
        id: scaleAnimationUp
        objectName: "scaleAnimationUp"
        target: scaleTransform; property: "xScale"; from: 0.93; to: 1.0; duration: 100
    }
    NumberAnimation {
        id: scaleAnimationDown
        objectName: "scaleAnimationDown"
        target: scaleTransform; property: "xScale"; from: 1.0; to: 0.93; duration: 100
    }
    MouseArea {
        objectName: "playMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        onEntered: { if (!scaleAnimationUp.running) scaleAnimationUp.start() }
        onExited: { if (!scaleAnimationDown.running) scaleAnimationDown.start() }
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
