import QtQuick

// An indeterminate activity bar: a segment's right edge runs to the end of the track, its left
// edge follows, a pause, and both come back the same way, without end. It runs for as long as it
// exists; its users hide it to stop it being seen.
Item {
    id: main

    // The segment's edges as shares of the track's width (animated).
    property real progressRight: 0.0
    property real progressLeft: 0.0
    property string progress_background: "#a1a100"
    property string progress_color: "#00a100"
    // Milliseconds per stroke of one edge.
    property int velocity: 900

    width: parent ? parent.width : 0

    Rectangle {
        id: track
        objectName: "track"
        width: main.width
        height: 10
        radius: height / 2
        color: main.progress_background

        Rectangle {
            id: segment
            objectName: "segment"
            anchors.fill: parent
            anchors.leftMargin: track.width * main.progressLeft
            anchors.rightMargin: track.width * (1 - main.progressRight)
            radius: track.radius
            color: main.progress_color
        }
    }

    SequentialAnimation {
        id: sweep
        objectName: "sweep"
        running: true
        loops: Animation.Infinite

        readonly property int pause: Math.floor(main.velocity / 3)

        NumberAnimation { target: main; property: "progressRight"; from: 0.0; to: 1; duration: main.velocity }
        NumberAnimation { target: main; property: "progressLeft"; from: 0.0; to: 1; duration: main.velocity }
        PauseAnimation { duration: sweep.pause }
        NumberAnimation { target: main; property: "progressLeft"; from: 1.0; to: 0.0; duration: main.velocity }
        NumberAnimation { target: main; property: "progressRight"; from: 1.0; to: 0.0; duration: main.velocity }
        PauseAnimation { duration: sweep.pause }
    }
}
