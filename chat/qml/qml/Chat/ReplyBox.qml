import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// The quote of the answered message inside a bubble: its author and the start of its text, one
// line each, with a bar down the left edge. ReplyExternal and ReplyPersonal differ only in the
// bar's colour. Both texts come from peers and are shown as plain text.
Item {
    id: main

    property int custom_width: 100
    // The delegate that holds the box. Set, it hands the box its reply, author and text, and a
    // click on the box makes it emit replyClicked().
    property Item row: null
    property bool reply: row ? row.reply : false
    property string reply_text: row ? row.reply_text : "Test"
    property string reply_user: row ? row.reply_user : "Jane Roe"
    property color borderColor: ThemeManager.incomingReplyBorder
    // The margin unit and radius are the holding delegate's: the row, else the nearest item
    // around the box that declares them.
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
    readonly property int custom_radius: holder ? holder.custom_radius : 10

    // The width the two lines would take unelided, with the box's insets: a bubble that grows
    // with its content can make room for the quote. Without a quote, the insets alone.
    readonly property real naturalWidth: (parts.item ? parts.item.textWidth : 0) + 2 * custom_margin + 9

    signal itemClicked()

    onItemClicked: if (row) row.replyClicked()

    // Hidden, the box is as tall as shown: one line of each text and the insets, from the
    // texts' font (a one-line text is as tall as its font's height, rounded up).
    readonly property real hiddenHeight: Math.ceil(userFont.height) + Math.ceil(textFont.height) + 2 * custom_margin

    visible: reply
    width: custom_width - 2 * custom_margin
    height: parts.item ? parts.item.height : hiddenHeight
    // (For a holder that places the box in a layout.)
    Layout.preferredWidth: custom_width - 2 * custom_margin
    Layout.preferredHeight: height
    Layout.topMargin: custom_margin - 3
    Layout.leftMargin: custom_margin
    Layout.rightMargin: custom_margin

    FontMetrics {
        id: userFont
        font.pixelSize: SettingsManager.textSize
        font.bold: true
    }
    FontMetrics {
        id: textFont
        font.pixelSize: SettingsManager.textSize
    }

    // The box itself is made only for a row that answers a message, which few rows do.
    Loader {
        id: parts
        width: main.width
        active: main.reply
        sourceComponent: Component {
            Rectangle {
                id: replyRectangle
                objectName: "replyRectangle"
                property bool hovered: false
                // (Measured apart: an elided text's implicit width follows its width.)
                readonly property real textWidth: Math.max(userMetrics.advanceWidth, textMetrics.advanceWidth)

                width: main.width
                height: columnTextReply.implicitHeight + 2 * main.custom_margin
                radius: main.custom_radius
                color: ThemeManager.bubbleInternalOverlay

                TextMetrics {
                    id: userMetrics
                    font: messageReplyUsernameText.font
                    text: main.reply_user
                }
                TextMetrics {
                    id: textMetrics
                    font: messageReplyMessageText.font
                    text: main.reply_text
                }
                Rectangle {
                    id: shadow
                    objectName: "shadow"
                    anchors.fill: parent
                    color: "lightgray"
                    radius: main.custom_radius
                    opacity: 0.0
                }
                SequentialAnimation {
                    id: shadowAnimation
                    objectName: "shadowAnimation"
                    NumberAnimation { target: shadow; property: "opacity"; from: 0.0; to: 0.5; duration: 10 }
                    PauseAnimation { duration: 100 }
                    NumberAnimation { target: shadow; property: "opacity"; to: replyRectangle.hovered ? 0.1 : 0.0; duration: 500 }
                }
                // Above the row's own click area, taking both buttons: a right click navigates
                // too, and the row's menu does not open from inside the box.
                MouseArea {
                    objectName: "replyMouseArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onEntered: {
                        replyRectangle.hovered = true
                        shadow.opacity = 0.1
                    }
                    onExited: {
                        replyRectangle.hovered = false
                        shadowAnimation.stop()
                        shadow.opacity = 0.0
                    }
                    onClicked: {
                        // A second click inside the flash emits again without restarting it.
                        if (!shadowAnimation.running)
                            shadowAnimation.start()
                        main.itemClicked()
                    }
                }
                // The bar: 8 wide with the left corners rounded at 8, the right ones square.
                Item {
                    id: leftBorder
                    objectName: "leftBorder"
                    width: 8
                    height: parent.height
                    anchors.left: parent.left
                    clip: true
                    Rectangle {
                        width: 16
                        height: parent.height
                        radius: 8
                        color: main.borderColor
                    }
                }
                // The author's line over the text's, placed by hand: each line as wide as the
                // column, as tall as its one line.
                Item {
                    id: columnTextReply
                    x: main.custom_margin + 6
                    y: main.custom_margin
                    width: parent.width - 2 * main.custom_margin - 9
                    implicitHeight: messageReplyMessageText.y + messageReplyMessageText.height

                    Text {
                        id: messageReplyUsernameText
                        objectName: "messageReplyUsernameText"
                        width: columnTextReply.width
                        text: main.reply_user
                        textFormat: Text.PlainText
                        font.pixelSize: SettingsManager.textSize
                        font.bold: true
                        wrapMode: Text.WordWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: ThemeManager.foreground
                    }
                    Text {
                        id: messageReplyMessageText
                        objectName: "messageReplyMessageText"
                        y: messageReplyUsernameText.height
                        width: columnTextReply.width
                        text: main.reply_text
                        textFormat: Text.PlainText
                        font.pixelSize: SettingsManager.textSize
                        wrapMode: Text.WordWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: ThemeManager.foreground
                    }
                }
            }
        }
    }
}
