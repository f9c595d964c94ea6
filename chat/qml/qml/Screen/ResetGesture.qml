import QtQuick

// The hidden settings reset of the splash and sign-in screens: it fills its parent under the
// controls and counts the clicks on free background; the fifth, and every fifth after it, asks
// whether to clear every setting and restart.
MouseArea {
    id: resetArea
    objectName: "resetArea"

    // Never reset: every fifth click opens the question again, whatever the last answer was.
    property int resetCounter: 0

    anchors.fill: parent
    acceptedButtons: Qt.LeftButton
    onClicked: {
        if (resetCounter === 5) {
            resetCounter = 1
            return
        }
        if (resetCounter === 4) {
            resetDialogLoader.active = true
            resetDialogLoader.item.open()
        }
        resetCounter += 1
    }

    // Made at the first question only: most starts never ask it. By address, so that the
    // dialog's documents are read only then, not with the screens that hold the gesture.
    Loader {
        id: resetDialogLoader
        objectName: "resetDialogLoader"
        active: false
        source: "ResetDialog.qml"
    }
}
