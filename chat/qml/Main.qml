import QtQuick
import QtQuick.Window

// The main window until the views replace it: a window with the edition's name.
Window {
    id: mainWindow

    width: 960
    height: 640
    minimumWidth: 480
    minimumHeight: 320
    visible: true
    title: "Sendaro"
    color: "#1f2329"

    Text {
        anchors.centerIn: parent
        text: mainWindow.title
        textFormat: Text.PlainText
        color: "#f0f2f5"
        font.pixelSize: 32
    }
}
