import QtQuick

// An indeterminate progress strip: the bar's leading edge runs to one end, its trailing edge
// follows, a pause, and both come back the same way, without end.
Rectangle {
    id: progressBar

    property color progress_background: "transparent"
    property color progress_color: "white"
    // Milliseconds per stroke of one edge.
    property int velocity: 900

    // The two edges as shares of the width, so a resize keeps the bar in proportion.
    property real leftEdge: 0
    property real rightEdge: 0

    width: parent ? parent.width : 0
    height: 10
    radius: height / 2
    color: progress_background
    clip: true

    Rectangle {
        objectName: "bar"
        x: progressBar.leftEdge * progressBar.width
        width: Math.max(0, (progressBar.rightEdge - progressBar.leftEdge) * progressBar.width)
        height: parent.height
        radius: height / 2
        color: progressBar.progress_color
    }

    SequentialAnimation {
        objectName: "animation"
        running: progressBar.visible
        loops: Animation.Infinite
        onStopped: {
            progressBar.leftEdge = 0
            progressBar.rightEdge = 0
        }

        NumberAnimation { target: progressBar; property: "rightEdge"; from: 0; to: 1; duration: progressBar.velocity }
        NumberAnimation { target: progressBar; property: "leftEdge"; from: 0; to: 1; duration: progressBar.velocity }
        PauseAnimation { duration: progressBar.velocity / 3 }
        NumberAnimation { target: progressBar; property: "leftEdge"; from: 1; to: 0; duration: progressBar.velocity }
        NumberAnimation { target: progressBar; property: "rightEdge"; from: 1; to: 0; duration: progressBar.velocity }
        PauseAnimation { duration: progressBar.velocity / 3 }
    }
}
