import QtQuick
import velkora.themeManager 1.0
import "AttachmentText.js" as AttachmentText

// The audio row of a voice message: the play/pause button while the recording can be played, else
// the transfer button; the waveform seek bar; the position, the duration and the time (with the
// delivery tick on a sent message). It keeps no playback state: the position, the duration and
// the playing state are the row's, and a click on play or pause and every move along the bar
// go out as the row's own play, pause and move signals.
Rectangle {
    id: fileView

    // The voice-message row holding it: the recording's state, its transfer progress, the
    // position, the duration, the playing state and the waveform are read from it (its
    // fileState, transferProgress, position, duration, isPlaying and waveformValues) rather
    // than copied into this row by a binding each; the user's play, pause and moves are its
    // play(), pause() and move(value) signals.
    required property Item holder
    // (The time label's own, not a copy handed on by a binding.)
    property string time: ""
    property bool playShown
    property bool buttonShown
    property bool buttonInteractive
    property string buttonIcon: "qrc:/icons/arrow.down.svg"
    property bool seekShown
    property string progressColor: "#67c5e4"
    // The delivery tick right of the time, which a sent row declares and places in infoLine;
    // a received row has none.
    property Item tick: null
    // The line of the position, the duration and the time.
    readonly property Item infoLine: info
    readonly property bool hovered: bubbleMouseArea.containsMouse

    signal transferClicked()

    // The button's face and the seek bar are made when they first show: as the row's bindings
    // first set these (neither shows by default), or when the recording arrives. (Followed here
    // rather than on the parts' own visibility, which changes as every row is made.)
    onPlayShownChanged: playButton.makeFace()
    onSeekShownChanged: parent_seekbar.makeSeekBar()

    // Where a column of aHeight spreading the shown parts over its height puts the tops of the
    // name (aName high, -1 when hidden; 4 below its box's top), the quote (5 below) and this
    // row (50 high, aOwnMargin below): each box grows by a share of the spare height in
    // proportion to its own, the boxes' edges fall on whole pixels, and each part is centred in
    // its box on a whole pixel.
    function columnTops(aHeight: real, aName: real, aReply: real, aOwnMargin: real): var {
        const margins = [4, 5, aOwnMargin]
        const sizes = [aName, aReply, 50]
        let total = 0
        for (let i = 0; i < 3; ++i) {
            if (sizes[i] >= 0)
                total += sizes[i] + margins[i]
        }
        const spare = aHeight - total
        const tops = [0, 0, 0]
        let exact = 0
        let edge = 0
        for (let i = 0; i < 3; ++i) {
            if (sizes[i] < 0)
                continue
            const box = sizes[i] + margins[i]
            exact += box + (total > 0 ? spare * box / total : 0)
            const end = Math.round(exact)
            tops[i] = Math.round(edge + (end - edge - box) / 2) + margins[i]
            edge = end
        }
        return tops
    }

    radius: 7
    x: 8
    width: 264
    height: 50

    // Hover for the name's tooltip; clicks pass to the row beneath.
    MouseArea {
        id: bubbleMouseArea
        objectName: "bubbleMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    // The button, then the seek bar over the texts, placed by hand: the seek column takes the
    // width the button leaves and sits at the bottom. The audio row's own size, the one the
    // column gives it, given outright: its parts are placed once, not again as the column
    // lays the row out.
    Item {
        id: row
        objectName: "row"
        width: 264
        height: 50

        // The round button: its circle, icon and pointer area are made the first time it shows
        // (a recording that is not here yet has none).
        Item {
            id: playButton
            objectName: "playButton"
            property Item face: null

            function makeFace() {
                if (!face && fileView.playShown)
                    face = Qt.createComponent("VoicePlayFace.qml").createObject(playButton, { holder: fileView.holder })
            }

            visible: fileView.playShown
            // Its width counts in the seek column's whether it shows or not.
            width: 50
            height: 50
        }
        TransferActionButton {
            id: transferButton
            objectName: "transferButton"
            visible: fileView.buttonShown
            x: playButton.visible ? playButton.width : 0
            iconSource: fileView.buttonIcon
            fileState: fileView.holder.fileState
            transferProgress: fileView.holder.transferProgress
            interactive: fileView.buttonInteractive
            arrowMargins: 12
            onRetryClicked: fileView.transferClicked()
        }
        Item {
            id: parent_seekbar
            objectName: "parent_seekbar"
            x: (playButton.visible ? playButton.width : 0) + (transferButton.visible ? transferButton.width : 0) + 8
            y: row.height - height
            width: row.width - x
            height: info.y + info.height

            // The bar is made from its own document the first time it shows (a recording that is
            // not here yet has none) and kept from then on.
            property Item seekBar: null

            function makeSeekBar() {
                if (seekBar || !fileView.seekShown)
                    return
                const holder = fileView.holder
                const bar = Qt.createComponent("CustomSeekBar.qml").createObject(parent_seekbar, {
                    objectName: "seekbar", visible: Qt.binding(() => fileView.seekShown),
                    width: Qt.binding(() => parent_seekbar.width), from: 0,
                    to: Qt.binding(() => holder.duration), value: Qt.binding(() => holder.position),
                    progress_color: Qt.binding(() => fileView.progressColor) })
                // (A list property takes its binding once the bar is made: among the initial
                // properties it would hold the binding's function itself.)
                bar.waveformValues = Qt.binding(() => holder.waveformValues)
                bar.moved.connect(() => holder.move(Math.trunc(bar.value)))
                // The player's reports reach the bar even after the user has moved it.
                holder.positionChanged.connect(() => { bar.value = holder.position })
                holder.durationChanged.connect(() => { bar.to = holder.duration })
                seekBar = bar
            }

            // The position, the duration and the time (with the tick) on one line. The separator
            // and the duration share the position's font, hence its height and place: they sit
            // inside the position's text rather than taking a term in the line's height and a
            // centring of their own.
            Item {
                id: info
                objectName: "info"
                y: parent_seekbar.seekBar && parent_seekbar.seekBar.visible ? parent_seekbar.seekBar.height + 5 : 0
                width: parent_seekbar.width
                height: Math.max(audioPosition.implicitHeight, infoTime.implicitHeight,
                                 fileView.tick && fileView.tick.visible ? fileView.tick.height + 1 : 0)

                Text {
                    id: audioPosition
                    objectName: "audioPosition"
                    y: Math.round((info.height - height) / 2)
                    text: AttachmentText.getTime(fileView.holder.position)
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: ThemeManager.secondaryForeground

                    // The separator and the duration stand on the position's line, in its
                    // font and colour: placed from the position's own origin, they need no line
                    // of their own.
                    Text {
                        id: separator
                        x: audioPosition.width + 5
                        text: "|"
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: audioPosition.color
                    }
                    Text {
                        id: audioSize
                        objectName: "audioSize"
                        x: separator.x + separator.width + 5
                        text: AttachmentText.getTime(fileView.holder.duration)
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: audioPosition.color
                    }
                }
                Text {
                    id: infoTime
                    objectName: "messageTimeText"
                    // The time, always as large as its text (placed, never sized), plain, in the small muted size.
                    text: fileView.time
                    font.pixelSize: 9
                    color: ThemeManager.secondaryForeground
                    x: fileView.tick ? fileView.tick.x - 5 - width : info.width - 10 - width
                    y: Math.round((info.height - height) / 2)
                }
            }
        }
    }
}
