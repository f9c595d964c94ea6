import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The review of dropped or pasted files before they are sent: one row per file with a remove
// button, Cancel and Send. It decides nothing about the files (the native side filtered them, the
// upload applies the server's limits); it closes only on Escape or its own buttons, and closing
// forgets the files.
Popup {
    id: root

    property var fileItems: []
    property double totalSize: 0
    property int dbid: -1
    property real maxWidth: 420
    property real maxHeight: 440
    readonly property int fileCount: fileItems ? fileItems.length : 0

    signal sendFiles(var filePaths, int dbid)

    function openWithFiles(files, totalBytes, chatDbid) {
        const items = []
        if (files) {
            for (let i = 0; i < files.length; ++i)
                items.push(files[i])
        }
        fileItems = items
        totalSize = totalBytes ? Number(totalBytes) : 0
        dbid = chatDbid
        if (items.length > 0)
            open()
    }
    function removeFileAt(index) {
        if (index < 0 || index >= fileCount)
            return
        const items = fileItems.slice()
        const removed = items.splice(index, 1)[0]
        fileItems = items
        const size = removed && removed.size ? Number(removed.size) : 0
        totalSize = Math.max(0, totalSize - size)
        if (items.length === 0)
            close()
    }
    function selectedFilePaths() {
        const paths = []
        for (const item of fileItems) {
            if (item && item.path)
                paths.push(item.path)
        }
        return paths
    }
    function send() {
        const paths = selectedFilePaths()
        if (paths.length === 0)
            return
        sendFiles(paths, dbid)
        close()
    }
    function resetState() {
        fileItems = []
        totalSize = 0
        dbid = -1
    }
    function formatBytes(bytes) {
        const value = bytes ? Number(bytes) : 0
        if (value < 1024)
            return value + "B"
        if (value < 1048576)
            return (value / 1024).toFixed(1) + "kB"
        if (value < 1073741824)
            return (value / 1048576).toFixed(1) + "MB"
        return (value / 1073741824).toFixed(1) + "GB"
    }
    x: 0
    y: 0
    padding: 16
    width: Math.min(maxWidth, Math.max(320, content.implicitWidth + leftPadding + rightPadding))
    height: Math.min(maxHeight, content.implicitHeight + topPadding + bottomPadding)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    onClosed: resetState()

    background: Rectangle {
        objectName: "dropBackground"
        color: ThemeManager.alternateBackground
        border.width: 1
        border.color: ThemeManager.border
        radius: 12
    }
    Overlay.modal: Rectangle {
        color: ThemeManager.overlay
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 22
                color: ThemeManager.background

                Image {
                    anchors.centerIn: parent
                    source: TLStyle.TLIcons.gen
                    sourceSize.width: 22
                    sourceSize.height: 22
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "dropTitle"
                    Layout.fillWidth: true
                    text: root.fileCount === 1 ? qsTr("Send this file?") : qsTr("Send ") + root.fileCount + qsTr(" files?")
                    font.pixelSize: 17
                    font.bold: true
                    color: ThemeManager.foreground
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }
                Text {
                    objectName: "dropSubtitle"
                    Layout.fillWidth: true
                    text: root.fileCount === 1 ? root.formatBytes(root.totalSize)
                                               : root.fileCount + qsTr(" items, ") + root.formatBytes(root.totalSize)
                    font.pixelSize: 13
                    color: ThemeManager.secondaryForeground
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }
            }
            TLStyle.Button {
                objectName: "dropClose"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                mRadius: 16
                iconSource: TLStyle.TLIcons.close
                toolTip: qsTr("Close")
                onClicked: root.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: ThemeManager.border
        }

        ScrollView {
            id: scroller
            objectName: "dropScroll"
            readonly property real listMaxHeight: Math.max(76, root.maxHeight - 150)
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(listMaxHeight, Math.max(76, root.fileCount * 56))
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ListView {
                id: fileList
                objectName: "dropFileList"
                width: scroller.availableWidth
                model: root.fileItems
                spacing: 8
                boundsBehavior: Flickable.StopAtBounds
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "dropFileRow"
                    width: fileList.width
                    height: 48
                    radius: 10
                    color: ThemeManager.background
                    border.width: 1
                    border.color: ThemeManager.border

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 8
                        spacing: 10

                        Image {
                            Layout.alignment: Qt.AlignVCenter
                            source: TLStyle.TLIcons.filePicker
                            sourceSize.width: 20
                            sourceSize.height: 20
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1

                            Text {
                                objectName: "dropFileName"
                                Layout.fillWidth: true
                                text: modelData && modelData.name ? modelData.name : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.bold: true
                                color: ThemeManager.foreground
                                maximumLineCount: 1
                                elide: Text.ElideMiddle
                            }
                            Text {
                                objectName: "dropFileSize"
                                Layout.fillWidth: true
                                text: root.formatBytes(modelData ? modelData.size : 0)
                                font.pixelSize: 12
                                color: ThemeManager.secondaryForeground
                                maximumLineCount: 1
                                elide: Text.ElideMiddle
                            }
                        }
                        TLStyle.Button {
                            objectName: "dropFileRemove"
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            mRadius: 14
                            iconSource: TLStyle.TLIcons.deleteIcon
                            toolTip: qsTr("Remove")
                            onClicked: root.removeFileAt(index)
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            TLStyle.Button {
                objectName: "dropCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 38
                mText: qsTr("Cancel")
                mTextColor: ThemeManager.accent
                onClicked: root.close()
            }
            TLStyle.Button {
                objectName: "dropSend"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 38
                mText: root.fileCount > 1 ? qsTr("Send ") + root.fileCount : qsTr("Send")
                mColor: ThemeManager.accent
                mTextColor: ThemeManager.background
                enabled: root.fileCount > 0
                onClicked: root.send()
            }
        }
    }
}
