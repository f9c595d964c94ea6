import QtQuick
import QtTest
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The voice message's seek bar: bar heights from the waveform, the bars' width, the played bars
// clipped at the position, the handle, and moved while the user seeks.
Item {
    id: root
    width: 500
    height: 400

    ViewTestCase {
        id: testCase
        name: "CustomSeekBar"

        Component {
            id: bench
            Item {
                width: 400
                height: 100
                property alias bar: bar
                property var moves: []
                Chat.CustomSeekBar {
                    id: bar
                    y: 40
                    width: 204
                    from: 0
                    to: 10000
                    progress_color: "#61d161"
                    // The audio delegates hand on the value cut to whole milliseconds.
                    onMoved: parent.moves.push(Math.trunc(value))
                }
            }
        }

        function make() {
            const item = createTemporaryObject(bench, root)
            verify(item !== null)
            return item
        }
        function barsOf(aBar, aRow) {
            const row = findChild(aBar, aRow)
            const bars = []
            for (let i = 0; i < row.children.length; ++i) {
                if (row.children[i].radius !== undefined)
                    bars.push(row.children[i])
            }
            bars.sort((a, b) => a.x - b.x)
            return bars
        }

        function test_barHeights_data() {
            return [
                { tag: "fraction", value: 0.5, height: 15 },
                { tag: "pixels", value: 15, height: 15 },
                { tag: "one", value: 1, height: 30 },
                { tag: "above the tallest", value: 45, height: 30 },
                { tag: "zero", value: 0, height: 1 },
                { tag: "negative", value: -1, height: 1 },
                { tag: "text", value: "loud", height: 1 },
                { tag: "numeric text", value: "0.25", height: 7.5 },
                { tag: "null", value: null, height: 1 },
                { tag: "undefined", value: undefined, height: 1 },
            ]
        }
        function test_barHeights(data) {
            const item = make()
            const bar = item.bar
            bar.waveformValues = [data.value, 0.1]
            compare(bar.heightForIndex(0), data.height)
            compare(bar.heightForIndex(1), 3)
            // Missing values, past the waveform's end, are flat.
            compare(bar.heightForIndex(2), 1)
            compare(bar.heightForIndex(39), 1)
            const grey = barsOf(bar, "greyBars")
            compare(grey[0].height, data.height)
            compare(grey[0].y, (30 - data.height) / 2)
            compare(grey[2].height, 1)
        }

        function test_widthSizeIsWholePixels_data() {
            return [
                { tag: "204", width: 204, size: 4 },
                { tag: "243", width: 243, size: 4 },
                { tag: "245", width: 245, size: 5 },
                { tag: "100", width: 100, size: 1 },
            ]
        }
        function test_widthSizeIsWholePixels(data) {
            const item = make()
            item.bar.width = data.width
            const background = findChild(item.bar, "bars")
            compare(background.width, data.width - item.bar.leftPadding - item.bar.rightPadding)
            compare(background.width_size, data.size)
            const grey = barsOf(item.bar, "greyBars")
            compare(grey.length, 40)
            for (let i = 0; i < 40; ++i) {
                compare(grey[i].width, data.size)
                compare(grey[i].x, i * data.size + i)
                compare(grey[i].radius, 2)
            }
        }

        function test_atWidth204TheLastBarsLieUnderTheClip() {
            const item = make()
            const bar = item.bar
            compare(bar.leftPadding, 0)
            const row = findChild(bar, "greyBars")
            compare(row.width, 188)
            compare(row.x, 8)
            verify(row.clip)
            const grey = barsOf(bar, "greyBars")
            // Bar 37 starts at 185 and is cut at 188; 38 and 39 start past the clip.
            verify(grey[37].x < row.width && grey[37].x + grey[37].width > row.width)
            verify(grey[38].x >= row.width)
            verify(grey[39].x >= row.width)
            verify(Qt.colorEqual(grey[0].color, "#bdbebf"))
        }

        function test_playedBarsClippedAtThePosition() {
            const item = make()
            const bar = item.bar
            bar.waveformValues = [0.2, 0.4, 0.6, 0.8, 1.0]
            const played = findChild(bar, "progressBars")
            compare(played.width, 0)
            verify(played.clip)
            bar.value = 5000
            compare(played.width, 94)
            const bars = barsOf(bar, "progressBars")
            verify(Qt.colorEqual(bars[0].color, "#61d161"))
            compare(bars[4].height, 30)
            bar.value = 10000
            compare(played.width, 188)
            bar.progress_color = "#67c5e4"
            verify(Qt.colorEqual(barsOf(bar, "progressBars")[0].color, "#67c5e4"))
        }

        function test_handleWhilePressed() {
            const item = make()
            const bar = item.bar
            const handle = findChild(bar, "handle")
            compare(handle.width, 16)
            compare(handle.radius, 8)
            compare(handle.x, 0)
            verify(Qt.colorEqual(handle.color, "#f4f4f4"))
            compare(bar.height, 15)
            compare(handle.y, (15 - 16) / 2)
            mousePress(bar, 102, 7)
            verify(bar.pressed)
            verify(Qt.colorEqual(handle.color, "#e0e0e0"))
            mouseRelease(bar, 102, 7)
            verify(!bar.pressed)
            verify(Qt.colorEqual(handle.color, "#f4f4f4"))
            compare(handle.x, bar.visualPosition * (bar.availableWidth - 16))
            // The bars reach beyond the slider's own height, centred on it.
            const background = findChild(bar, "bars")
            compare(background.height, 30)
            compare(background.y, 7.5 - 15)
        }

        function test_movedOnAPressAndAlongADrag() {
            const item = make()
            const bar = item.bar
            mousePress(bar, 51, 7)
            compare(item.moves.length, 1)
            compare(item.moves[0], Math.trunc(bar.value))
            verify(bar.value > 0 && bar.value < 10000)
            for (let x = 60; x <= 200; x += 20)
                mouseMove(bar, x, 7)
            mouseRelease(bar, 200, 7)
            verify(item.moves.length >= 3, "moves " + JSON.stringify(item.moves))
            for (let i = 1; i < item.moves.length; ++i) {
                verify(item.moves[i] >= item.moves[i - 1], JSON.stringify(item.moves))
                compare(item.moves[i], Math.floor(item.moves[i]))
            }
            compare(item.moves[item.moves.length - 1], Math.trunc(bar.value))
            verify(bar.value > 9000)
        }

        function test_withoutWaveformFortyFlatBars() {
            const item = make()
            const bar = item.bar
            compare(bar.fallbackValues.length, 40)
            compare(bar.activeWaveformValues, bar.fallbackValues)
            const grey = barsOf(bar, "greyBars")
            compare(grey.length, 40)
            for (let i = 0; i < 40; ++i)
                compare(grey[i].height, 1)
            bar.waveformValues = []
            compare(barsOf(bar, "greyBars")[0].height, 1)
            bar.rect_count = 10
            compare(bar.fallbackValues.length, 10)
            compare(barsOf(bar, "greyBars").length, 10)
        }

        function test_aLongerWaveformIsCutAtForty() {
            const item = make()
            const bar = item.bar
            const values = []
            for (let i = 0; i < 60; ++i)
                values.push(1.0)
            bar.waveformValues = values
            const grey = barsOf(bar, "greyBars")
            compare(grey.length, 40)
            compare(grey[39].height, 30)
        }
    }
}
