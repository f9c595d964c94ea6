import QtQuick
import QtQuick.Controls
import velkora.themeManager 1.0

// The tile of a file message: the type icon, the name on one line (the whole name in a tooltip
// when it is cut), the size, and the round transfer button while the file travels or waits (its
// holder makes it in the tile the first time it shows). Its pointer area lies over all of it, the
// button included: the holding delegate decides what a click does. Names come from peers and are
// shown as plain text.
Rectangle {
    id: fileView

    // The holder's values are written straight into the parts that show them: the name, the
    // size's text, the icon and the size's wrapping.
    property alias fileName: fileNameText.text
    property alias sizeText: fileSizeText.text
    property alias icon: fileIcon.source
    property alias sizeWrapMode: fileSizeText.wrapMode
    // The transfer button, once its holder made it (over the tile's right end).
    property Item transferButton: null
    property bool hovered: false

    // A click with aButton (Qt.LeftButton or Qt.RightButton) on the tile; the flash follows.
    signal tileClicked(int aButton)
    signal tileDoubleClicked(int aButton)

    // The click's flash, made the first time the pointer reaches the tile: most tiles are only
    // scrolled past.
    property Animation shadowAnimation: null
    // The name's tip, once made.
    property Item fileNameTip: null

    onHoveredChanged: {
        if (hovered && !fileNameTip) {
            fileNameTip = Qt.createComponent("FileNameTip.qml").createObject(textColumn, {
                objectName: "fileNameTip", y: Qt.binding(() => fileNameText.height),
                text: Qt.binding(() => fileView.fileName), delay: 1000,
                visible: Qt.binding(() => fileView.hovered && fileNameText.isTruncated) })
        }
    }

    function makeFlash() {
        if (!shadowAnimation)
            shadowAnimation = Qt.createComponent("FileTileFlash.qml").createObject(fileView, { shadow: shadow, tile: fileView })
    }

    implicitWidth: 272
    implicitHeight: 60
    radius: 8

    Rectangle {
        id: shadow
        objectName: "shadow"
        anchors.fill: parent
        color: "lightgray"
        radius: 7
        opacity: 0.0
    }
    // The icon, the texts and the button side by side, placed by hand: the texts take what the
    // icon and the button (while it shows) leave, centred on the tile's height.
    Image {
        id: fileIcon
        objectName: "fileIcon"
        x: 12
        y: 12
        width: 36
        height: fileView.height - 24
        // (The icon set's generic file, written out: the holder gives the type's.)
        source: "qrc:/icons/gen.png"
        fillMode: Image.PreserveAspectFit
    }
    Item {
        id: textColumn
        objectName: "textColumn"
        x: 60
        y: Math.round((fileView.height - height) / 2)
        width: (transferButton && transferButton.visible ? transferButton.x - 10 : fileView.width) - x
        height: fileNameText.height + fileSizeText.height

        Text {
            id: fileNameText
            objectName: "fileNameText"
            // (Under the name the tip and the tests know it by.)
            property alias isTruncated: fileNameText.truncated
            width: textColumn.width
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: ThemeManager.foreground
            wrapMode: Text.WordWrap
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        Text {
            id: fileSizeText
            objectName: "fileSizeText"
            y: fileNameText.height
            width: textColumn.width
            // Digits and a unit only: plain text, with no document to build for it.
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: ThemeManager.foreground
            wrapMode: Text.WordWrap
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    MouseArea {
        objectName: "tileMouseArea"
        anchors.fill: parent
        // Over the transfer button, which its holder adds after it.
        z: 1
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        onEntered: {
            fileView.makeFlash()
            fileView.hovered = true
            shadow.opacity = 0.1
        }
        onExited: {
            fileView.hovered = false
            if (fileView.shadowAnimation)
                fileView.shadowAnimation.stop()
            shadow.opacity = 0.0
        }
        onClicked: (aMouse) => {
            fileView.tileClicked(aMouse.button)
            fileView.makeFlash()
            fileView.shadowAnimation.restart()
        }
        onDoubleClicked: (aMouse) => fileView.tileDoubleClicked(aMouse.button)
    }
}
