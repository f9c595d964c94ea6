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

    // Files dropped for this chat: the view offers them for sending; drops for other chats are
    // not its business.
    function offerDroppedFiles(aFiles, aTotalSize, aDbid) {
        if (aDbid !== chatDbid || aDbid < 1)
            return
        droppedFiles = aFiles
        droppedTotalSize = aTotalSize
    }

    Connections {
        target: StateManagerKeld
        function onDropFileEvent(aFilePath, aFileName, aFileSize, aDbid) {
            chatView.offerDroppedFiles([{ "path": aFilePath, "name": aFileName, "size": aFileSize }], aFileSize, aDbid)
        }
        function onDropFilesEvent(aFiles, aTotalSize, aDbid) {
            chatView.offerDroppedFiles(aFiles, aTotalSize, aDbid)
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
