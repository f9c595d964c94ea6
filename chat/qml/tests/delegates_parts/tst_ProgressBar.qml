import QtQuick
import QtTest
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The activity bar: the six phases of one cycle at the default velocity and at the chats list's
// 1500 ms, seen from the segment's edges, and the sweep running while the bar is hidden.
Item {
    id: root
    width: 500
    height: 400

    ViewTestCase {
        id: testCase
        name: "CustomProgressBar"

        property var edgeLog: []
        Connections {
            id: edges
            target: null
            function onProgressRightChanged() {
                if (target.progressRight === 1 || target.progressRight === 0)
                    testCase.edgeLog.push("right at " + target.progressRight + ", left at " + target.progressLeft)
            }
            function onProgressLeftChanged() {
                if (target.progressLeft === 1 || target.progressLeft === 0)
                    testCase.edgeLog.push("left at " + target.progressLeft + ", right at " + target.progressRight)
            }
        }

        Component {
            id: bench
            Item {
                width: 300
                height: 40
                property alias bar: bar
                Chat.CustomProgressBar { id: bar }
            }
        }

        function make(aVelocity) {
            const item = createTemporaryObject(bench, root)
            verify(item !== null)
            if (aVelocity !== undefined)
                item.bar.velocity = aVelocity
            return item.bar
        }

        function test_layout() {
            const bar = make()
            compare(bar.width, 300)
            compare(bar.height, 0)
            compare(bar.velocity, 900)
            compare(bar.progress_background, "#a1a100")
            compare(bar.progress_color, "#00a100")
            const track = findChild(bar, "track")
            const segment = findChild(bar, "segment")
            compare(track.width, 300)
            compare(track.height, 10)
            compare(track.radius, 5)
            compare(segment.radius, 5)
            verify(Qt.colorEqual(track.color, "#a1a100"))
            verify(Qt.colorEqual(segment.color, "#00a100"))
            // The segment spans the edges' shares of the track.
            findChild(bar, "sweep").stop()
            bar.progressLeft = 0.25
            bar.progressRight = 0.75
            compare(segment.x, 75)
            compare(segment.width, 150)
            compare(segment.height, 10)
        }

        function test_sixPhasesOfACycle_data() {
            return [
                { tag: "default", velocity: 900, pause: 300 },
                { tag: "chats list", velocity: 1500, pause: 500 },
            ]
        }
        function test_sixPhasesOfACycle(data) {
            const bar = make(data.velocity)
            const sweep = findChild(bar, "sweep")
            verify(sweep.running)
            verify(sweep.loops < 0, "infinite")
            const phases = sweep.animations
            compare(phases.length, 6)
            const expected = [
                { property: "progressRight", from: 0, to: 1 },
                { property: "progressLeft", from: 0, to: 1 },
                null,
                { property: "progressLeft", from: 1, to: 0 },
                { property: "progressRight", from: 1, to: 0 },
                null,
            ]
            for (let i = 0; i < 6; ++i) {
                if (expected[i] === null) {
                    compare(phases[i].duration, data.pause, "pause " + i)
                    continue
                }
                compare(phases[i].property, expected[i].property, "phase " + i)
                compare(phases[i].from, expected[i].from, "phase " + i)
                compare(phases[i].to, expected[i].to, "phase " + i)
                compare(phases[i].duration, data.velocity, "phase " + i)
                compare(phases[i].easing.type, Easing.Linear, "phase " + i)
            }
            // The phases as the edges show them: each stroke ends on its exact end value, and the
            // other edge stands still meanwhile. Logged as they happen, whatever the polling.
            edges.target = bar
            edgeLog = []
            tryVerify(() => edgeLog.length >= 6, 6 * data.velocity + 20000, "edges " + JSON.stringify(edgeLog))
            edges.target = null
            const first = edgeLog.indexOf("right at 1, left at 0")
            verify(first >= 0 && first <= 1, JSON.stringify(edgeLog))
            const cycle = ["right at 1, left at 0", "left at 1, right at 1", "left at 0, right at 1", "right at 0, left at 0"]
            for (let i = 0; i < 5 && first + i < edgeLog.length; ++i)
                compare(edgeLog[first + i], cycle[i % 4], JSON.stringify(edgeLog))
        }

    function test_itSweepsWhileHidden() {
            const bar = make()
            bar.visible = false
            const sweep = findChild(bar, "sweep")
            verify(sweep.running)
            const start = bar.progressRight + bar.progressLeft
            tryVerify(() => bar.progressRight + bar.progressLeft !== start, 10000)
        }
    }
}
