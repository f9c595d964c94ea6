import QtQuick
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0

// The conversation view's place in the main window and its contract with it: the chat's contact
// (null: the empty state), the request for the contact's details, and the files dropped for this
// chat. The conversation itself is not drawn here yet.
Item {
    id: chatView

    required property var contact

    // The last drop announced for this chat: the files ({path, name, size} maps) and their total.
    property var droppedFiles: []
    property real droppedTotalSize: 0

    signal contactInfoRequested(int dbid)

    readonly property int chatDbid: contact ? contact.DBID : -1

    Connections {
        target: StateManagerKeld
        function onDropFileEvent(aFilePath, aFileName, aFileSize, aDbid) {
            if (aDbid !== chatView.chatDbid || aDbid < 1)
                return
            chatView.droppedFiles = [{ "path": aFilePath, "name": aFileName, "size": aFileSize }]
            chatView.droppedTotalSize = aFileSize
        }
        function onDropFilesEvent(aFiles, aTotalSize, aDbid) {
            if (aDbid !== chatView.chatDbid || aDbid < 1)
                return
            chatView.droppedFiles = aFiles
            chatView.droppedTotalSize = aTotalSize
        }
    }

    Text {
        objectName: "title"
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: chatView.contact ? chatView.contact.displayName : ""
        textFormat: Text.PlainText
        color: ThemeManager.foreground
        font.pixelSize: 18
        font.bold: true

        MouseArea {
            anchors.fill: parent
            enabled: chatView.contact !== null
            onClicked: chatView.contactInfoRequested(chatView.chatDbid)
        }
    }
}
