import QtQuick
import QtQuick.Templates as T
import velkora.application 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// The first screen of the main window, shown until the application state says whether a stored
// session is signed in. Transparent, so the window's background shows through. Five clicks offer
// to reset every setting and restart.
Item {
    id: splashScreen

    Image {
        id: logo
        objectName: "logo"
        anchors.centerIn: parent
        sourceSize.width: 90
        fillMode: Image.PreserveAspectFit
        source: TLStyle.TLIcons.mainIcon
    }

    Text {
        id: versionText
        objectName: "versionText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: "Version " + TLApp.applicationVersion
        color: ThemeManager.foreground
    }

    MouseArea {
        id: resetArea
        objectName: "resetArea"

        // Never reset: every fifth click opens the question again, whatever the last answer was.
        property int resetCounter: 0

        anchors.fill: parent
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
