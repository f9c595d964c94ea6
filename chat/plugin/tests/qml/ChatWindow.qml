import QtQuick
import QtQuick.Window

// The conversation window as the window manager's tests make it.
Window {
    required property QtObject contact

    width: 400
    height: 300
    objectName: "chatWindow:" + contact.displayName
}
