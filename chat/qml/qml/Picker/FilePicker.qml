import QtQuick
import QtCore
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Dialogs
import velkora.themeManager 1.0
import velkora.stateManagerKeld 1.0
import "../TLStyle" as TLStyle

// The attachment menu: pictures, videos or any files, chosen (several at once) in the system's
// file dialog and uploaded to the chat. The dialog is one for the three entries and keeps the
// filters and folder of the entry used last.
Popup {
    id: root

    property int chatDBID: -1

    // The entries in their order: label, icon, the dialog's name filters and its starting folder.
    readonly property var entries: [
        {
            "name": "gallery",
            "label": qsTr("Gallery"),
            "filters": ["All Images Files (*.png *.jpeg *.gif *.jpg *.bmp *.tiff *.tif)",
                        "PNG Portable Network Graphics (*.png)",
                        "JPEG File Interchange Format (*.jpg *.jpeg *jfif)",
                        "BMP Windows Bitmap (*.bmp)",
                        "TIF Tagged Imaged File Format (*.tif *.tiff)",
                        "GIF Graphics Interchange Format (*.gif)"],
            "location": StandardPaths.PicturesLocation
        },
        {
            "name": "video",
            "label": qsTr("Video"),
            "filters": ["Videos Files (*.mp4 *.mov *.avi *.mkv *.flv *.wmv *.mpeg *.webm *.vob *.3gp)"],
            "location": StandardPaths.MoviesLocation
        },
        {
            "name": "file",
            "label": qsTr("File"),
            "filters": ["All Files (*.*)"],
            "location": StandardPaths.DocumentsLocation
        }
    ]
    readonly property var fileDialog: dialog

    function iconOf(aName) {
        if (aName === "gallery")
            return TLStyle.TLIcons.picturePicker
        if (aName === "video")
            return TLStyle.TLIcons.moviePicker
        return TLStyle.TLIcons.filePicker
    }
    // The first of the platform's folders of that kind; none leaves the dialog where it was.
    function startingFolder(aLocation) {
        const folders = StandardPaths.standardLocations(aLocation)
        return folders.length > 0 ? folders[0] : ""
    }
    function choose(aEntry) {
        dialog.nameFilters = aEntry.filters
        const folder = startingFolder(aEntry.location)
        if (folder !== "")
            dialog.currentFolder = folder
        dialog.open()
        close()
    }
    // The dialog's choice goes to the chat as it is: the state manager makes the URLs paths.
    function uploadChosen(aFiles) {
        const files = []
        for (const file of aFiles)
            files.push(String(file))
        if (files.length > 0)
            StateManagerKeld.uploadFile(files, chatDBID)
    }

    x: 0
    y: 0
    width: 190
    height: 145
    modal: true
    background: null
    // Keyboard users reach its entries once it is open.
    focus: true

    Rectangle {
        objectName: "panel"
        width: 190
        height: 145
        // The pop-up's inner margins would move the menu away from the place the view gives it.
        x: -root.leftPadding
        y: -root.topPadding
        radius: 10
        color: ThemeManager.alternateBackground

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Repeater {
                model: root.entries
                delegate: SingleFilePickerElement {
                    required property var modelData
                    required property int index
                    objectName: modelData.name + "Entry"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    Layout.topMargin: 5
                    Layout.leftMargin: 5
                    Layout.rightMargin: 5
                    label: modelData.label
                    source: root.iconOf(modelData.name)
                    onPickerClicked: root.choose(modelData)
                }
            }
        }
    }

    FileDialog {
        id: dialog
        objectName: "fileDialog"
        fileMode: FileDialog.OpenFiles
        onAccepted: root.uploadChosen(selectedFiles)
    }
}
