import QtQuick
import QtQuick.Templates as T

// The seek bar of a voice message: a slider whose track is a row of bars drawn from the
// message's waveform; the bars left of the position show in progress_color.
T.Slider {
    id: control

    property string progress_color: "#f1f1f1"
    property int rect_count: 40
    property int max_height: 30
    property var waveformValues: []
    property var fallbackValues: []
    // The waveform while it holds values, else a flat line of rect_count zeros.
    readonly property var activeWaveformValues: isList(waveformValues) && waveformValues.length > 0
                                                ? waveformValues : fallbackValues

    function isList(aValue) {
        return aValue !== null && typeof aValue === "object" && aValue.length !== undefined
    }
    function generateFallbackWaveform() {
        const zeros = []
        for (let i = 0; i < rect_count; ++i)
            zeros.push(0)
        return zeros
    }
    // A value in 0..1 is a share of max_height; a larger one is a height in pixels.
    function normalizedWaveformValue(rawValue) {
        if (rawValue === undefined || rawValue === null)
            return 0.0
        let value = Number(rawValue)
        if (isNaN(value))
            return 0.0
        if (value > 1.0)
            value = value / Math.max(1, max_height)
        return Math.min(1.0, Math.max(0.0, value))
    }
    function heightForIndex(index) {
        const values = activeWaveformValues
        const raw = isList(values) && index < values.length ? values[index] : 0.0
        return Math.max(1, normalizedWaveformValue(raw) * max_height)
    }

    // The bars are made once the bar first shows: a voice message whose file is not here yet
    // has a hidden bar and needs none.
    property bool barsMade: false

    Component.onCompleted: {
        fallbackValues = generateFallbackWaveform()
        if (visible)
            barsMade = true
    }
    onVisibleChanged: if (visible) barsMade = true
    onRect_countChanged: fallbackValues = generateFallbackWaveform()

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: max_height / 2

    background: Rectangle {
        id: bars
        objectName: "bars"
        // Whole pixels per bar, with one pixel between bars and 4 to spare.
        readonly property int width_size: Math.trunc((width - 4 - control.rect_count) / control.rect_count)

        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - control.max_height / 2
        implicitWidth: 200
        implicitHeight: control.max_height
        width: control.availableWidth
        height: control.max_height
        color: "transparent"

        // One bar; its row gives the colour, so the grey row and the played row share it.
        Component {
            id: bar
            Rectangle {
                required property int index
                x: index * bars.width_size + index
                y: (control.max_height - height) / 2
                width: bars.width_size
                height: control.heightForIndex(index)
                radius: 2
                color: parent ? parent.barColor : "transparent"
            }
        }
        Item {
            id: greyBars
            objectName: "greyBars"
            readonly property color barColor: "#bdbebf"
            anchors.left: parent.left
            anchors.leftMargin: 8
            width: bars.width - 16
            height: control.max_height
            clip: true
            Repeater { model: control.barsMade ? control.rect_count : 0; delegate: bar }
        }
        // As wide as the played share of the row: its clip shows only the bars left of the position.
        // Its bars are made once the position first leaves the start (until then it is 0 wide and
        // shows none), so a message never played has only the grey row.
        Item {
            id: progressBars
            objectName: "progressBars"
            readonly property color barColor: control.progress_color
            property bool played: false
            anchors.left: parent.left
            anchors.leftMargin: 8
            width: control.visualPosition * (bars.width - 16)
            height: control.max_height
            clip: true
            onWidthChanged: if (width > 0) played = true
            Repeater { model: progressBars.played && control.barsMade ? control.rect_count : 0; delegate: bar }
        }
    }

    handle: Rectangle {
        objectName: "handle"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        color: control.pressed ? "#e0e0e0" : "#f4f4f4"
    }
}
