import QtQuick
import QtQuick.Templates as T
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../TLComponents" as TLComponents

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

    // Made at the first question only: most starts never ask it.
    Loader {
        id: resetDialogLoader
        objectName: "resetDialogLoader"
        active: false
        sourceComponent: TLComponents.TLConfirmDialog {
            id: resetDialog
            objectName: "resetDialog"
            anchors.centerIn: T.Overlay.overlay
            width: 320
            height: 150
            text: "Are you sure you want to reset all application settings?\n\n"
                  + "This action cannot be undone. App will restart and you will need to login again."
            textFormat: Text.PlainText
            onAccepted: {
                console.log("Item deleted")
                SettingsManager.clearSettings()
                StateManagerKeld.restartApp()
                close()
            }
            onRejected: {
                console.log("Action cancelled")
                close()
            }
        }
    }
}
