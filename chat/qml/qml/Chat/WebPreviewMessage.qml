import QtQuick
import QtQuick.Layouts
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// The preview of a linked page inside a text bubble: its title above its description, no image.
// Both texts come from the page (a stranger's server): plain text. Without a title nothing
// shows, and the preview itself is not made.
Item {
    id: main

    property int custom_width: 100
    property string title: "Default title"
    property string description: "Default description"
    property string link: "Default link"
    property string imageUrl: ""
    property bool imagePresent: false
    property bool personal: false

    // The delegate that holds the preview, when it says so.
    property Item row: null
    // The margin unit and radius are the holding delegate's: the row, else the nearest item
    // around the preview that declares them.
    readonly property Item holder: {
        if (row)
            return row
        for (let item = parent; item; item = item.parent) {
            if (item.custom_margin !== undefined && item.custom_radius !== undefined)
                return item
        }
        return null
    }
    readonly property int custom_margin: holder ? holder.custom_margin : 8
    readonly property int custom_radius: holder ? holder.custom_radius : 6

    signal itemClicked()

    width: custom_width - 2 * custom_margin
    // (Each from the preview: a layout's write of the height would end a binding to it.)
    height: preview.item ? preview.item.height : 0
    implicitHeight: preview.item ? preview.item.height : 0
    Layout.preferredWidth: custom_width - 2 * custom_margin
    Layout.preferredHeight: preview.item ? preview.item.height : 0
    Layout.topMargin: custom_margin - 3
    Layout.leftMargin: custom_margin
    Layout.rightMargin: custom_margin

    Loader {
        id: preview
        active: main.title !== ""
        width: main.width
        sourceComponent: Component {
            Rectangle {
                id: box
                objectName: "webPreviewRectangle"
                property bool hovered: false
                width: main.width
                height: titleText.height + descriptionText.height + 16
                radius: main.custom_radius - 3
                color: ThemeManager.bubbleInternalOverlay

                Text {
                    id: titleText
                    objectName: "webPreviewTitle"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    anchors.topMargin: 8
                    text: main.title
                    textFormat: Text.PlainText
                    font.pixelSize: SettingsManager.textSize
                    font.bold: true
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: ThemeManager.foreground
                }
                Text {
                    id: descriptionText
                    objectName: "webPreviewDescription"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: titleText.bottom
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    text: main.description
                    textFormat: Text.PlainText
                    font.pixelSize: SettingsManager.textSize
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: ThemeManager.foreground
                }
                Rectangle {
                    id: shadow
                    objectName: "shadow"
                    anchors.fill: parent
                    color: "lightgray"
                    radius: box.radius
                    opacity: 0.0
                }
                SequentialAnimation {
                    id: shadowAnimation
                    NumberAnimation { target: shadow; property: "opacity"; from: 0.0; to: 0.5; duration: 10 }
                    PauseAnimation { duration: 100 }
                    NumberAnimation { target: shadow; property: "opacity"; to: box.hovered ? 0.1 : 0.0; duration: 500 }
                }
                MouseArea {
                    objectName: "webPreviewMouseArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onEntered: {
                        box.hovered = true
                        shadow.opacity = 0.1
                    }
                    onExited: {
                        box.hovered = false
                        shadowAnimation.stop()
                        shadow.opacity = 0.0
                    }
                    onClicked: {
                        if (!shadowAnimation.running)
                            shadowAnimation.start()
                        main.itemClicked()
                    }
                }
            }
        }
    }
}
