import QtQuick
import QtQuick.Layouts
import velkora.themeManager 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "AttachmentText.js" as AttachmentText

// The audio row of a voice message: the play/pause button while the recording can be played, else
// the transfer button; the waveform seek bar; the position, the duration and the time (with the
// delivery tick on a sent message). It keeps no playback state: the position, the duration and
// the playing state come in from the row, and every move the user makes goes out as moved.
Rectangle {
    id: fileView

    property int fileState: Message.Missing
    property real transferProgress: 0.0
    property int duration: 0
    property int position: 0
    property bool isPlaying: false
    property var waveformValues: []
    property string time: ""
    property bool playShown: false
    property bool buttonShown: false
    property bool buttonInteractive: false
    property string buttonIcon: "qrc:/icons/arrow.down.svg"
    property bool seekShown: false
    property string progressColor: "#67c5e4"
    property bool flagShown: false
    property int flag: 0
    property int custom_margin: 8
    property int custom_radius: 10
    readonly property bool hovered: bubbleMouseArea.containsMouse

    signal playClicked()
    signal pauseClicked()
    signal moved(int value)
    signal transferClicked()

    // The player's reports reach the bar even after the user has moved it.
    onPositionChanged: seekbar.value = position
    onDurationChanged: seekbar.to = duration

    radius: custom_radius - 3
    Layout.preferredWidth: 280 - 2 * custom_margin
    Layout.preferredHeight: 50
    Layout.leftMargin: custom_margin
    Layout.rightMargin: custom_margin

    // Hover for the name's tooltip; clicks pass to the row beneath.
    MouseArea {
        id: bubbleMouseArea
        objectName: "bubbleMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    RowLayout {
        id: row
        objectName: "row"
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: playButton
            objectName: "playButton"
            visible: fileView.playShown
            color: ThemeManager.bubbleInternalOverlay
            radius: 25
            // Its width counts in the seek column's whether it shows or not.
            width: 50
            height: 50
            Layout.preferredWidth: 50
            Layout.preferredHeight: 50
            transform: Scale {
                id: scaleTransform
                objectName: "scaleTransform"
                origin.x: 25
                origin.y: 25
                xScale: 0.9
                yScale: 0.9
            }

            Image {
                id: image
                objectName: "image"
                anchors.fill: parent
                anchors.margins: 12
                source: fileView.isPlaying ? TLStyle.TLIcons.pause : TLStyle.TLIcons.play
                fillMode: Image.PreserveAspectFit
            }
            MouseArea {
                objectName: "playMouseArea"
                anchors.fill: parent
                hoverEnabled: true
                onEntered: scaleAnimationUp.start()
                onExited: scaleAnimationDown.start()
                onClicked: {
                    if (fileView.isPlaying)
                        fileView.pauseClicked()
                    else
                        fileView.playClicked()
                }
            }
        }
        TransferActionButton {
            objectName: "transferButton"
            visible: fileView.buttonShown
            Layout.preferredWidth: 50
            Layout.preferredHeight: 50
            iconSource: fileView.buttonIcon
            fileState: fileView.fileState
            transferProgress: fileView.transferProgress
            interactive: fileView.buttonInteractive
            arrowMargins: 12
            onRetryClicked: fileView.transferClicked()
        }
        ColumnLayout {
            id: parent_seekbar
            objectName: "parent_seekbar"
            spacing: 5
            Layout.leftMargin: 8
            Layout.preferredWidth: row.width - playButton.width - 24
            Layout.alignment: Qt.AlignBottom

            CustomSeekBar {
                id: seekbar
                objectName: "seekbar"
                Layout.preferredWidth: parent_seekbar.width
                visible: fileView.seekShown
                from: 0
                to: fileView.duration
                value: fileView.position
                waveformValues: fileView.waveformValues
                progress_color: fileView.progressColor
                onMoved: fileView.moved(Math.trunc(value))
            }
            RowLayout {
                id: info
                objectName: "info"
                Layout.preferredWidth: parent_seekbar.width

                Text {
                    objectName: "audioPosition"
                    text: AttachmentText.getTime(fileView.position)
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: ThemeManager.secondaryForeground
                    wrapMode: Text.WordWrap
                    Layout.alignment: Qt.AlignLeft
                }
                Text {
                    text: "|"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: ThemeManager.secondaryForeground
                    wrapMode: Text.WordWrap
                    Layout.alignment: Qt.AlignLeft
                }
                Text {
                    objectName: "audioSize"
                    text: AttachmentText.getTime(fileView.duration)
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: ThemeManager.secondaryForeground
                    wrapMode: Text.WordWrap
                    Layout.alignment: Qt.AlignLeft
                }
                Item {
                    Layout.fillWidth: true
                }
                MessageTimeText {
                    objectName: "messageTimeText"
                    time: fileView.time
                    Layout.alignment: fileView.flagShown ? (Qt.AlignRight | Qt.AlignVCenter) : Qt.AlignRight
                    Layout.rightMargin: fileView.flagShown ? 0 : fileView.custom_margin + 2
                }
                DeliveryTick {
                    objectName: "messageFlag"
                    visible: fileView.flagShown
                    flag: fileView.flag
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                }
            }
        }
    }
    ParallelAnimation {
        id: scaleAnimationUp
        objectName: "scaleAnimationUp"
        NumberAnimation { target: scaleTransform; property: "xScale"; from: 0.9; to: 1.0; duration: 100 }
        NumberAnimation { target: scaleTransform; property: "yScale"; from: 0.9; to: 1.0; duration: 100 }
    }
    ParallelAnimation {
        id: scaleAnimationDown
        objectName: "scaleAnimationDown"
        NumberAnimation { target: scaleTransform; property: "xScale"; from: 1.0; to: 0.9; duration: 100 }
        NumberAnimation { target: scaleTransform; property: "yScale"; from: 1.0; to: 0.9; duration: 100 }
    }
}
