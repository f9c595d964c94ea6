import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import velkora.types 1.0
import "AttachmentText.js" as AttachmentText

// The round download or upload button over an attachment: an arrow while the file waits for a
// click, the progress in a pulsing circle while it travels. Its holder decides whether it shows.
// The button is the loader of its own face: the circle, the arrow and the pointer area are made
// the first time it shows and kept from then on (many rows' files are here and never show it;
// a loader leaves nothing to the script engine in the buttons never shown).
Loader {
    id: main

    property int fileState: Message.Missing
    readonly property bool transferInProgress: fileState === Message.Downloading || fileState === Message.Uploading
    property bool interactive: true
    property real transferProgress: 0.0
    // The button's own size under the names its holders give it.
    property alias buttonWidth: main.width
    property alias buttonHeight: main.height
    property string iconSource: "qrc:/icons/arrow.down.svg"
    property real arrowMargins: 8
    property real textMargins: 8

    signal retryClicked()

    width: 50
    height: 50

    // (The face takes the button's size.)
    active: visible || status !== Loader.Null
    sourceComponent: contentComponent
    // A transfer already running pulses from the start.
    onLoaded: item.transferPartsMade = main.transferInProgress
    onTransferInProgressChanged: {
        if (item)
            item.transferPartsMade = true
    }

    Component {
        id: contentComponent

        // The pointer area is the button itself: the circle and the arrow inside it.
        MouseArea {
            id: mouseArea
            objectName: "mouseArea"
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            enabled: main.interactive && !main.transferInProgress
            onClicked: main.retryClicked()

            // The pulse and the percentage, made the first time a transfer runs (a transfer
            // already running when the button shows makes them with it): most buttons only wait
            // for a click.
            property bool transferPartsMade: false
            property Item percentage: null

            onTransferPartsMadeChanged: {
                if (!percentage)
                    percentage = Qt.createComponent("TransferPercentage.qml").createObject(mouseArea, {
                        objectName: "inProgressText", button: main, circle: bgCircle })
            }

            Rectangle {
                id: bgCircle
                objectName: "bgCircle"
                readonly property bool hoverActive: mouseArea.containsMouse && main.interactive && !main.transferInProgress
                // The hover inset eases over 150 ms; while a transfer runs the pulse drives its own.
                // The easing is made the first time the hover changes, which most buttons never see.
                property real hoverInset: 3
                property real pulseInset: 0
                property Animation hoverEasing: null

                onHoverActiveChanged: {
                    if (!hoverEasing)
                        hoverEasing = Qt.createComponent("TransferHoverEasing.qml").createObject(bgCircle, { target: bgCircle })
                    hoverEasing.stop()
                    hoverEasing.to = hoverActive ? 0 : 3
                    hoverEasing.start()
                }

                anchors.fill: parent
                anchors.margins: main.transferInProgress ? pulseInset : hoverInset
                radius: width / 2
                color: "black"
                opacity: 0.25
            }
            Image {
                id: btnImage
                objectName: "btnImage"
                anchors.fill: parent
                anchors.margins: main.arrowMargins
                source: main.iconSource
                fillMode: Image.PreserveAspectFit
                sourceSize.width: 100
                sourceSize.height: 100
                visible: !main.transferInProgress
            }
        }
    }
}
