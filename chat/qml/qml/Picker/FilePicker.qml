import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.platform as Platform
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The attachment pop-up: pictures, videos or any files, picked in a system file dialog (several at
// once) and uploaded to the chat at once. Escape is left to the conversation view.
Popup {
    id: filePicker

    property int chatDBID: -1

    function pick(aTitle, aFilters, aFolder) {
        fileDialog.title = aTitle
        fileDialog.nameFilters = aFilters
        fileDialog.folder = Platform.StandardPaths.writableLocation(aFolder)
        close()
        fileDialog.open()
    }

    width: 190
    height: 145
    modal: true
    padding: 10
    closePolicy: Popup.CloseOnPressOutside
    background: null

    Rectangle {
        objectName: "panel"
        anchors.fill: parent
        anchors.margins: -filePicker.padding
        radius: 10
        color: ThemeManager.alternateBackground
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 5

        TLStyle.Button {
            objectName: "galleryButton"
            Layout.fillWidth: true
            Layout.fillHeight: true
            mText: qsTr("Gallery")
            focusPolicy: Qt.NoFocus
            onClicked: filePicker.pick(qsTr("Gallery"), [qsTr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)")],
                                       Platform.StandardPaths.PicturesLocation)
        }
        TLStyle.Button {
            objectName: "videoButton"
            Layout.fillWidth: true
            Layout.fillHeight: true
            mText: qsTr("Video")
            focusPolicy: Qt.NoFocus
            onClicked: filePicker.pick(qsTr("Video"), [qsTr("Videos (*.mp4 *.mov *.avi *.mkv *.webm)")],
                                       Platform.StandardPaths.MoviesLocation)
        }
        TLStyle.Button {
            objectName: "fileButton"
            Layout.fillWidth: true
            Layout.fillHeight: true
            mText: qsTr("File")
            focusPolicy: Qt.NoFocus
            onClicked: filePicker.pick(qsTr("File"), [qsTr("All Files (*.*)")],
                                       Platform.StandardPaths.DocumentsLocation)
        }
    }

    Platform.FileDialog {
        id: fileDialog
        objectName: "fileDialog"
        fileMode: Platform.FileDialog.OpenFiles
        onAccepted: {
            const paths = []
            for (const url of files)
                paths.push(decodeURIComponent(url.toString().replace(/^file:\/\//, "")))
            if (paths.length > 0)
                StateManagerKeld.uploadFile(paths, filePicker.chatDBID)
        }
    }
}
