import QtQuick

// A busy indicator: dots of falling size chasing each other round a circle, each lap followed by
// a short rest. The dots start one after the other, 100 ms apart.
Item {
    id: spinner

    property int radius: 25
    property bool useDouble: false
    property bool running: true
    property color color: "white"

    // Whole numbers, truncated toward zero.
    property int _innerRadius: radius * 0.7
    property int _circleRadius: (radius - _innerRadius) * 0.5
    property int _circleIndex: 0
    readonly property int _count: useDouble ? 10 : 4

    width: radius * 2
    height: radius * 2

    function _toRadian(degree) {
        return degree * 3.14159265 / 180
    }
    function _getPosOnCircle(angleInDegree) {
        const rad = _toRadian(angleInDegree)
        return Qt.point(width / 2 + _innerRadius * Math.cos(rad), height / 2 - _innerRadius * Math.sin(rad))
    }

    onRunningChanged: {
        for (let i = 0; i < _count; ++i) {
            const dot = repeater.itemAt(i)
            if (!dot)
                continue
            if (running)
                dot.playAnimation()
            else
                dot.stopAnimation()
        }
    }

    Timer {
        id: startTimer
        objectName: "startTimer"
        interval: 100
        repeat: true
        running: true
        onTriggered: {
            const leading = spinner.useDouble ? spinner._count / 2 : spinner._count
            if (spinner._circleIndex === leading) {
                stop()
                spinner._circleIndex = 0
                return
            }
            repeater.itemAt(spinner._circleIndex).playAnimation()
            if (spinner.useDouble)
                repeater.itemAt(spinner._count - 1 - spinner._circleIndex).playAnimation()
            spinner._circleIndex++
        }
    }

    Repeater {
        id: repeater
        model: spinner._count

        delegate: Rectangle {
            id: dot
            required property int index
            property int _currentAngle: _getStartAngle()

            function _getStartAngle() {
                return spinner.useDouble && index >= 5 ? 270 : 90
            }
            function _getWidth() {
                const n = spinner._count
                if (spinner.useDouble)
                    return spinner._circleRadius * 0.5 * (n / 2 - Math.abs(n / 2 - index))
                return spinner._circleRadius * 0.5 * (n - index)
            }
            function playAnimation() {
                if (!anim.running)
                    anim.restart()
                else if (anim.paused)
                    anim.resume()
            }
            function stopAnimation() {
                // A paused animation still counts as running: playAnimation resumes it.
                if (anim.running)
                    anim.pause()
            }

            objectName: "dot" + index
            width: _getWidth()
            height: width
            radius: width
            color: spinner.color
            antialiasing: true
            transformOrigin: Item.Center
            x: spinner._getPosOnCircle(_currentAngle).x
            y: spinner._getPosOnCircle(_currentAngle).y

            SequentialAnimation {
                id: anim
                loops: Animation.Infinite
                running: false

                NumberAnimation {
                    target: dot
                    property: "_currentAngle"
                    from: dot._getStartAngle()
                    to: 360 + dot._getStartAngle()
                    duration: spinner.useDouble ? 1800 : 1000
                    easing.type: Easing.OutQuad
                }
                PauseAnimation {
                    duration: 500
                }
            }
        }
    }
}
