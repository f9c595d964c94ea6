import QtQuick
import QtQuick.Templates as T
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../TLComponents" as TLComponents

// The question of the hidden settings reset (ResetGesture): clear every setting and restart.
TLComponents.TLConfirmDialog {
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
