import QtQuick
import "AttachmentText.js" as AttachmentText

// The percentage over a transfer button while its transfer runs, and the pulse of the button's
// circle that goes with it: made together the first time a transfer runs, since most buttons
// only wait for a click.
Text {
    id: percentage

    // The button (its state, progress and margins) and its circle, whose inset pulses.
    required property Item button
    required property Item circle

    anchors.fill: parent
    anchors.margins: button.textMargins
    text: AttachmentText.transferPercent(button.transferProgress)
    textFormat: Text.PlainText
    color: "white"
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    font.pixelSize: 12
    // Fitting lays the text out at several sizes: only worth it while the percentage shows.
    fontSizeMode: button.transferInProgress ? Text.Fit : Text.FixedSize
    minimumPixelSize: 8
    visible: button.transferInProgress

    SequentialAnimation {
        objectName: "pulse"
        running: percentage.button.transferInProgress
        loops: Animation.Infinite
        NumberAnimation { target: percentage.circle; property: "pulseInset"; from: 0; to: 3; duration: 800; easing.type: Easing.InOutQuad }
        NumberAnimation { target: percentage.circle; property: "pulseInset"; from: 3; to: 0; duration: 800; easing.type: Easing.InOutQuad }
    }
}
