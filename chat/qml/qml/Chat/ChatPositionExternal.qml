import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Basic
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// A received position in the message list: a bubble on the left as wide as the coordinate line
// and 100 high (160 with the quoted message, 15 more with the sender's name in a group chat,
// whose avatar then stands beside it), with the title, the coordinates, the hint and the time.
// A double click with either button asks the list to open the position on the map.
Item {
    id: main
    objectName: "ChatPositionExternal"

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
    property int sn: -1
    property string tag: ""
    property int src: -1
    property string initial_avatar: "JR"
    property string username: "Jane Roe"
    property bool group: true
    property bool show_group_info: false
    // The row's fixed margin and corner radius (its parts are placed with their values); read by
    // the quote it holds.
    readonly property int custom_margin: 8
    readonly property int custom_radius: 10
    property int padding: 6
    property int main_height: reply ? 160 : 100
    readonly property bool groupInfo: group && show_group_info

    // The row's place in the list (-1 outside one), read when it is clicked.
    function rowIndex(): int {
        return typeof index === "number" ? index : -1
    }
    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal positionClicked()

    // What most rows never show is made the first time it shows, then kept: the day header, the
    // selection background, the sender's avatar and name, the quote.
    property Item dateSection: null
    property Item selection: null
    property Item avatar: null
    property Item nameHeader: null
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
        if (groupInfo) {
            if (!avatar)
                avatar = MessageRowParts.makeSenderAvatar(main, messageBubble)
            if (!nameHeader)
                nameHeader = MessageRowParts.makeSenderNameInSlot(main, nameSlot)
        }
        if (!replyBox && reply)
            replyBox = MessageRowParts.makeQuoteIn(main, replySlot, columnText, "ReplyExternal.qml")
    }

    onDateChanged: makeShownParts()
    onSelectedChanged: makeShownParts()
    onGroupInfoChanged: makeShownParts()
    onReplyChanged: makeShownParts()

    width: parent ? parent.width : 0
    height: main_height + padding + (groupInfo ? 15 : 0) + (dateSection ? dateSection.height : 0)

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
        // Hangs padding - 1 below the day header (or the row's top); on the left, 70 pixels in for a
        // group chat (room for the avatar, shown or not) and 30 otherwise.
        y: (main.dateSection ? main.dateSection.y + main.dateSection.height : 0) + main.padding - 1
        x: main.group ? 70 : 30
        color: ThemeManager.incomingBubble
        radius: 10
        width: card.coordinateWidth + 20
        height: main.main_height + (main.groupInfo ? 15 : 0)

        ColumnLayout {
            id: columnText
            objectName: "columnText"
            anchors.fill: parent
            spacing: 0

            // The sender's name, in its place in the column; made the first time it shows.
            Item {
                id: nameSlot
                visible: main.groupInfo
                Layout.topMargin: 4
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.preferredWidth: main.nameHeader ? main.nameHeader.implicitWidth : 0
                Layout.preferredHeight: main.nameHeader ? main.nameHeader.implicitHeight : 0
            }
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
            Text {
                id: messageTimeText
                objectName: "messageTimeText"
                // The time, always as large as its text (placed, never sized), plain, in the small muted size.
                text: main.time
                font.pixelSize: 9
                color: ThemeManager.secondaryForeground
                Layout.alignment: Qt.AlignBottom | Qt.AlignRight
                Layout.bottomMargin: 4
                Layout.leftMargin: 8
                Layout.rightMargin: 10
            }
        }
    }
}
