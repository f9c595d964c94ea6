import QtQuick
import QtQuick.Controls
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// A missed call in the message list: a card of 280 by 90 on the left with the missed-call icon,
// "Missed call", "Click to call back" and the time. A click of either button on the inner card
// asks for a call back; the row has no menu and is never shown as selected.
Item {
    id: main
    objectName: "ChatMissedCall"

    // (The time label's own, not a copy handed on by a binding.)
    property string time: "11:51"
    property string date: ""
    // Accepted from the list, never shown.
    property bool selected: false
    property bool group: false
    property int padding: 6
    // The row's fixed margin and corner radius (its parts are placed with their values); read by
    // the quote it holds.
    readonly property int custom_margin: 8
    readonly property int custom_radius: 10
    readonly property int main_width: 280

    signal callBack()

    // The click's flash, made the first time the pointer reaches the card: most cards are only
    // scrolled past.
    property Animation shadowAnimation: null

    function makeFlash() {
        if (!shadowAnimation)
            shadowAnimation = flashComponent.createObject(main)
    }

    // The day header, made from its own document the first time the row opens a day (most do
    // not), at the row's top, then kept.
    property Item dateSection: null
    // (Made as the date first takes its value, or when it changes.)

    function makeShownParts() {
        if (!dateSection && date !== "")
            dateSection = MessageRowParts.makeDateSection(main)
    }

    onDateChanged: makeShownParts()

    width: parent ? parent.width : 0
    height: messageBubble.height + padding + (dateSection ? dateSection.height : 0)

    Rectangle {
        id: messageBubble
        objectName: "messageBubble"
        // Hangs padding - 1 below the day header (or the row's top); on the left, 70 pixels in for a
        // group chat (room for the avatar, shown or not) and 30 otherwise.
        y: (main.dateSection ? main.dateSection.y + main.dateSection.height : 0) + main.padding - 1
        x: main.group ? 70 : 30
        color: ThemeManager.incomingBubble
        radius: 10
        width: 280
        height: 90

        // Placed by hand rather than by a layout: the call-back box at the top, the time at the
        // bottom right. The card's fixed size, given outright: what is placed in it is placed
        // once, at its final size.
        Item {
            id: columnText
            objectName: "columnText"
            width: 280
            height: 90

            Rectangle {
                id: fileView
                objectName: "callBackBox"
                property bool hovered: false
                color: ThemeManager.bubbleInternalOverlay
                radius: 8
                x: 4
                y: 4
                width: 272
                height: 60

                Rectangle {
                    id: shadow
                    objectName: "shadow"
                    anchors.fill: parent
                    color: "lightgray"
                    opacity: 0.0
                    radius: 7
                }
                MouseArea {
                    objectName: "callBackArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onEntered: {
                        main.makeFlash()
                        fileView.hovered = true
                        shadow.opacity = 0.1
                    }
                    onExited: {
                        fileView.hovered = false
                        if (main.shadowAnimation && main.shadowAnimation.running)
                            main.shadowAnimation.stop()
                        shadow.opacity = 0.0
                    }
                    onClicked: {
                        main.makeFlash()
                        // A second click inside the flash calls back again without restarting it.
                        if (!main.shadowAnimation.running)
                            main.shadowAnimation.start()
                        main.callBack()
                    }
                }
                // The icon and the two lines beside it, placed by hand in the box.
                Image {
                    id: image
                    objectName: "image"
                    // The row's 60 less the margins.
                    x: 16
                    y: 16
                    width: 28
                    height: 28
                    // The icon set's missed call (the same in both themes), named here: a read of
                    // the set in every row costs about as much as the rest of the picture's set-up.
                    source: "qrc:/icons/missed.svg"
                    fillMode: Image.PreserveAspectFit
                }
                Item {
                    objectName: "textColumn"
                    // Centred in the box's 60, as wide as its 272 leaves right of the icon.
                    x: 60
                    y: Math.round((60 - height) / 2)
                    width: 212
                    height: missedCallText.height + callBackText.height

                    Text {
                        id: missedCallText
                        objectName: "missedCallText"
                        width: 212
                        text: "Missed call"
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.bold: true
                        color: ThemeManager.foreground
                        wrapMode: Text.WordWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Text {
                        id: callBackText
                        objectName: "callBackText"
                        y: missedCallText.height
                        width: 212
                        text: "Click to call back"
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: ThemeManager.foreground
                        wrapMode: Text.WordWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
            }
            Text {
                id: messageTimeText
                objectName: "messageTimeText"
                // The time, always as large as its text (placed, never sized), plain, in the small muted size.
                text: main.time
                font.pixelSize: 9
                color: ThemeManager.secondaryForeground
                x: columnText.width - 10 - width
                y: columnText.height - 6 - height
            }
        }
    }
    Component {
        id: flashComponent

        SequentialAnimation {
            objectName: "shadowAnimation"
            NumberAnimation { target: shadow; property: "opacity"; from: 0.0; to: 0.5; duration: 10 }
            PauseAnimation { duration: 100 }
            NumberAnimation { target: shadow; property: "opacity"; to: fileView.hovered ? 0.1 : 0.0; duration: 500 }
        }
    }
}
