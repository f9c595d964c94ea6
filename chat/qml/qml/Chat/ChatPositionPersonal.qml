import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// A sent position in the message list: a bubble on the right as wide as the coordinate line and
// 100 high (160 with the quoted message above the card), with the title, the coordinates, the
// hint and the time with the delivery tick. A double click with either button asks the list to
// open the position on the map.
Item {
    id: main
    objectName: "ChatPositionPersonal"

    property string latitude: "0.0"
    property string longitude: "0.0"
    property string text: "Test"
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property bool reply: false
    property bool selected: false
    // (The time label's own, not a copy handed on by a binding.)
    property string time: "11:51"
    property string date: ""
    property int flag: 0
    property int sn: -1
    property string tag: ""
    property int src: -1
    property bool group: true
    // The row's fixed margin and corner radius (its parts are placed with their values); read by
    // the quote it holds.
    readonly property int custom_margin: 8
    readonly property int custom_radius: 10
    property int padding: 6
    property int main_height: reply ? 160 : 100

    // The row's place in the list (-1 outside one), read when it is clicked.
    function rowIndex(): int {
        return typeof index === "number" ? index : -1
    }
    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal positionClicked()

    // What most rows never show is made the first time it shows, then kept: the day header, the
    // selection background, the quote.
    property Item dateSection: null
    property Item selection: null
    property Item replyBox: null

    // (Made as the properties that show them first take their values, and when they change
    // later. The day header and the selection background stack below the row's own items by
    // their z; the name and the quote are made in the slots that keep their places in the
    // bubble's column.)

    // The parts a row almost never shows (the day header, at the row's top, the selection
    // background, the loading shimmer, the file name's tip) come from their own documents when
    // they first show, not from a component declared in every row.
    function makeShownParts() {
        if (!dateSection && date !== "")
            dateSection = MessageRowParts.makeDateSection(main)
        if (!selection && selected)
            selection = MessageRowParts.makeSelection(main)
        if (!replyBox && reply)
            replyBox = MessageRowParts.makeQuoteIn(main, replySlot, columnText, "ReplyPersonal.qml")
    }

    onDateChanged: makeShownParts()
    onSelectedChanged: makeShownParts()
    onReplyChanged: makeShownParts()

    width: parent ? parent.width : 0
    height: main_height + padding + (dateSection ? dateSection.height : 0)

    MouseArea {
        objectName: "rowClickArea"
        // The whole row below the day header, both buttons: a right click reports the row's
        // selection (the list opens the message menu), any other click reports false.
        anchors.fill: parent
        anchors.topMargin: main.dateSection ? main.dateSection.y + main.dateSection.height : 0
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (aMouse) => {
            if (aMouse.button === Qt.RightButton)
                main.itemClicked(main.rowIndex(), true, main.selected)
            else
                main.itemClicked(main.rowIndex(), false, false)
        }
        onDoubleClicked: main.positionClicked()
    }
    Rectangle {
        id: messageBubble
        objectName: "messageBubble"
        // Hangs padding - 1 below the day header (or the row's top); on the right, 50 pixels in for a
        // group chat and 30 otherwise.
        y: (main.dateSection ? main.dateSection.y + main.dateSection.height : 0) + main.padding - 1
        x: main.width - width - (main.group ? 50 : 30)
        color: ThemeManager.outgoingBubble
        radius: 10
        width: card.coordinateWidth + 20
        height: main.main_height

        ColumnLayout {
            id: columnText
            objectName: "columnText"
            anchors.fill: parent
            spacing: 0

            // The quote, in its place in the column; made the first time the message answers one.
            Item {
                id: replySlot
                visible: main.reply
                Layout.preferredWidth: columnText.width - 16
                Layout.preferredHeight: main.replyBox ? main.replyBox.height : 0
                Layout.topMargin: 5
                Layout.leftMargin: 8
                Layout.rightMargin: 8
            }
            PositionCard {
                id: card
                objectName: "positionCard"
                latitude: main.latitude
                longitude: main.longitude
            }
            // The time with the tick after it, placed by hand; to the column it sizes itself as
            // the row it replaced did.
            Item {
                id: timeRow
                objectName: "timeRow"
                implicitWidth: messageTimeText.implicitWidth + 5 + messageFlag.width
                implicitHeight: Math.max(messageTimeText.implicitHeight, messageFlag.height + 1)
                Layout.alignment: Qt.AlignBottom | Qt.AlignRight
                Layout.bottomMargin: 4
                Layout.rightMargin: 8
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: implicitWidth
                Layout.maximumWidth: implicitWidth
                Layout.minimumHeight: implicitHeight
                Layout.maximumHeight: implicitHeight

                Text {
                    id: messageTimeText
                    objectName: "messageTimeText"
                    // The time, always as large as its text (placed, never sized), plain, in the small muted size.
                    text: main.time
                    font.pixelSize: 9
                    color: ThemeManager.secondaryForeground
                    y: Math.round((timeRow.height - height) / 2)
                }
                Image {
                    id: messageFlag
                    objectName: "messageFlag"
                    // The delivery tick by the message's flag, as the chats list shows it too: read or delivered,
                    // each with or without the attachment fetched, sent, and anything else as not sent yet. (A
                    // plain image rather than an item of its own: one object and one binding fewer in every row.)
                    source: main.flag === 0 ? "qrc:/icons/flag_read_downloaded"
                          : main.flag === 1 ? "qrc:/icons/flag_read"
                          : main.flag === 2 ? "qrc:/icons/flag_downloaded"
                          : main.flag === 3 ? "qrc:/icons/flag_delivered"
                          : main.flag === 4 ? "qrc:/icons/flag_sent"
                          : "qrc:/icons/flag_to_send"
                    fillMode: Image.PreserveAspectFit
                    x: messageTimeText.width + 5
                    y: timeRow.height - height - 1
                    width: 14
                    height: 11
                }
            }
        }
    }
}
