import QtQuick
import QtQuick.Window
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import "../Screen" as Screen

// A chat in a window of its own: its conversation, or in its place the contact's information.
// The chat window manager makes it, titles and places it, and deletes it once it is closed; while
// the window is active the chat counts as being read.
Window {
    id: chatWindow

    required property var contact
    property bool showingContactInfo: false

    function followActivation() {
        if (!contact || contact.DBID === -1)
            return
        if (active)
            ModelManager.chatActivated(contact.DBID)
        else
            ModelManager.chatDeactivated(contact.DBID)
    }

    width: 600
    height: 480
    minimumWidth: 400
    minimumHeight: 300

    onActiveChanged: followActivation()

    Rectangle {
        objectName: "chatWindowBackground"
        anchors.fill: parent
        color: ThemeManager.background

        Loader {
            id: contentLoader
            objectName: "contentLoader"
            anchors.fill: parent
            sourceComponent: chatWindow.showingContactInfo ? contactInfoComponent : chatViewComponent
        }
    }

    Component {
        id: chatViewComponent

        ChatView {
            objectName: "chatView"
            contact: chatWindow.contact
            isFloatingWindow: true
            onContactInfoRequested: chatWindow.showingContactInfo = true
        }
    }
    Component {
        id: contactInfoComponent

        Screen.ContactInfo {
            objectName: "contactInfo"
            contact: chatWindow.contact
            Component.onCompleted: onCloseCallback = () => { chatWindow.showingContactInfo = false }
        }
    }

    Shortcut {
        objectName: "closeShortcut"
        sequences: [StandardKey.Close]
        context: Qt.WindowShortcut
        onActivated: chatWindow.close()
    }
}
