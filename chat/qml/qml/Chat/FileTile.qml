import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import velkora.themeManager 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "AttachmentText.js" as AttachmentText

// The tile of a file message: the type icon, the name on one line (the whole name in a tooltip
// when it is cut), the size, and the round transfer button while the file travels or waits. Its
// pointer area lies over all of it, the button included: the holding delegate decides what a
// click does. Names come from peers and are shown as plain text.
Rectangle {
    id: fileView

    property string fileName: ""
    property int fileSize: 0
    property string icon: TLStyle.TLIcons.gen
    property int fileState: Message.Missing
    property real transferProgress: 0.0
    property bool buttonShown: false
    property bool buttonInteractive: false
    property string buttonIcon: "qrc:/icons/arrow.down.svg"
    property bool sizeWraps: true
    property int custom_margin: 8
    property int custom_radius: 10
    property bool hovered: false

    // A click with aButton (Qt.LeftButton or Qt.RightButton) on the tile; the flash follows.
    signal tileClicked(int aButton)
    signal tileDoubleClicked(int aButton)
    // The transfer button's own action (its pointer area lies under the tile's).
    signal transferClicked()

    implicitWidth: 272
    implicitHeight: 60
    Layout.preferredWidth: 272
    Layout.preferredHeight: 60
    Layout.leftMargin: custom_margin / 2
    Layout.rightMargin: custom_margin / 2
    radius: custom_radius - 2

    Rectangle {
        id: shadow
        objectName: "shadow"
        anchors.fill: parent
        color: "lightgray"
        radius: fileView.custom_radius - 3
        opacity: 0.0
    }
    SequentialAnimation {
        id: shadowAnimation
        objectName: "shadowAnimation"
        NumberAnimation { target: shadow; property: "opacity"; from: 0.0; to: 0.5; duration: 10 }
        PauseAnimation { duration: 100 }
        NumberAnimation { target: shadow; property: "opacity"; to: fileView.hovered ? 0.1 : 0.0; duration: 500 }
    }
    RowLayout {
        width: fileView.width
        height: fileView.height
        spacing: 0

        Rectangle {
            objectName: "iconFrame"
            color: "transparent"
            radius: 10
            Layout.preferredWidth: fileView.height - 24
            Layout.minimumWidth: 36
            Layout.maximumWidth: 36
            Layout.preferredHeight: fileView.height - 24
            Layout.margins: 12

            Image {
                objectName: "fileIcon"
                anchors.fill: parent
                source: fileView.icon
                fillMode: Image.PreserveAspectFit
            }
        }
        ColumnLayout {
            objectName: "textColumn"
            spacing: 0
            Layout.preferredWidth: 0
            Layout.fillWidth: true

            Text {
                id: fileNameText
                objectName: "fileNameText"
                readonly property bool isTruncated: truncated
                Layout.fillWidth: true
                text: fileView.fileName
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.bold: true
                color: ThemeManager.foreground
                wrapMode: Text.WordWrap
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            FileNameTip {
                objectName: "fileNameTip"
                text: fileView.fileName
                delay: 1000
                visible: fileView.hovered && fileNameText.isTruncated
            }
            Text {
                objectName: "fileSizeText"
                Layout.fillWidth: true
                // Digits and a unit only: nothing of a peer's reaches the markup.
                text: AttachmentText.formatBytes(fileView.fileSize)
                textFormat: Text.RichText
                font.pixelSize: 14
                color: ThemeManager.foreground
                wrapMode: fileView.sizeWraps ? Text.WordWrap : Text.NoWrap
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        TransferActionButton {
            objectName: "transferButton"
            visible: fileView.buttonShown
            buttonWidth: fileView.height - 20
            buttonHeight: fileView.height - 20
            Layout.preferredWidth: fileView.height - 20
            Layout.minimumWidth: 40
            Layout.maximumWidth: 40
            Layout.preferredHeight: fileView.height - 20
            Layout.margins: 10
            iconSource: fileView.buttonIcon
            fileState: fileView.fileState
            transferProgress: fileView.transferProgress
            interactive: fileView.buttonInteractive
            onRetryClicked: fileView.transferClicked()
        }
    }
    MouseArea {
        objectName: "tileMouseArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        onEntered: {
            fileView.hovered = true
            shadow.opacity = 0.1
        }
        onExited: {
            fileView.hovered = false
            shadowAnimation.stop()
            shadow.opacity = 0.0
        }
        onClicked: (aMouse) => {
            fileView.tileClicked(aMouse.button)
            shadowAnimation.restart()
        }
        onDoubleClicked: (aMouse) => fileView.tileDoubleClicked(aMouse.button)
    }
}
