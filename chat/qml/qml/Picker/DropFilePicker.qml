import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The review of dropped or pasted files before they are sent: one row per file with a remove
// button, Cancel and Send. It closes only on Escape or its own buttons; closing forgets the files.
Popup {
    id: dropFilePicker

    property var fileItems: []
    property real totalSize: 0
    property int dbid: -1
    property int maxWidth: 420
    property int maxHeight: 440

    signal sendFiles(var filePaths, int dbid)

    function openWithFiles(files, totalBytes, chatDbid) {
        const items = []
        for (const file of (files ? files : []))
            items.push({ "path": String(file.path), "name": String(file.name), "size": Number(file.size) })
        fileItems = items
        totalSize = totalBytes
        dbid = chatDbid
        if (fileItems.length > 0)
            open()
    }
    function removeAt(aIndex) {
        const items = fileItems.slice()
        const removed = items.splice(aIndex, 1)
        if (removed.length === 0)
            return
        totalSize = Math.max(0, totalSize - removed[0].size)
        fileItems = items
        if (fileItems.length === 0)
            close()
    }
    function send() {
        const paths = fileItems.map((aItem) => aItem.path)
        sendFiles(paths, dbid)
        close()
    }
    // The byte count as it is; the units are the file delegates' matter.
    function sizeText(aBytes) {
        return Math.round(aBytes) + " B"
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 16
    width: Math.min(Math.max(320, content.implicitWidth + leftPadding + rightPadding), maxWidth)
    height: Math.min(content.implicitHeight + topPadding + bottomPadding, maxHeight)

    onClosed: {
        fileItems = []
        totalSize = 0
        dbid = -1
    }

    background: Rectangle {
        radius: 10
        color: ThemeManager.alternateBackground
        border.width: 1
        border.color: ThemeManager.border
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 10

        Text {
            objectName: "dropTitle"
            Layout.fillWidth: true
            text: dropFilePicker.fileItems.length === 1 ? qsTr("Send this file?")
                                                         : qsTr("Send ") + dropFilePicker.fileItems.length + qsTr(" files?")
            color: ThemeManager.foreground
            font.pixelSize: 16
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            objectName: "dropSubtitle"
            Layout.fillWidth: true
            text: dropFilePicker.fileItems.length === 1 ? dropFilePicker.sizeText(dropFilePicker.totalSize)
                  : dropFilePicker.fileItems.length + qsTr(" items, ") + dropFilePicker.sizeText(dropFilePicker.totalSize)
            color: ThemeManager.secondaryForeground
            font.pixelSize: 13
        }
        ListView {
            id: fileList
            objectName: "dropFileList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            implicitWidth: 288
            clip: true
            model: dropFilePicker.fileItems
            spacing: 4
            delegate: RowLayout {
                objectName: "dropFileRow"
                width: ListView.view.width
                height: 32
                spacing: 8

                Text {
                    objectName: "dropFileName"
                    Layout.fillWidth: true
                    text: modelData.name
                    textFormat: Text.PlainText
                    color: ThemeManager.foreground
                    elide: Text.ElideMiddle
                }
                Text {
                    objectName: "dropFileSize"
                    text: dropFilePicker.sizeText(modelData.size)
                    color: ThemeManager.secondaryForeground
                }
                TLStyle.Button {
                    objectName: "dropFileRemove"
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    iconSource: TLStyle.TLIcons.close
                    toolTip: qsTr("Remove")
                    mRadius: 5
                    onClicked: dropFilePicker.removeAt(index)
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            TLStyle.Button {
                objectName: "dropCancel"
                Layout.preferredWidth: 80
                Layout.preferredHeight: 32
                mText: qsTr("Cancel")
                onClicked: dropFilePicker.close()
            }
            TLStyle.Button {
                objectName: "dropSend"
                Layout.preferredWidth: 80
                Layout.preferredHeight: 32
                mText: dropFilePicker.fileItems.length > 1 ? qsTr("Send ") + dropFilePicker.fileItems.length : qsTr("Send")
                mColor: ThemeManager.accent
                onClicked: dropFilePicker.send()
            }
        }
    }
}
