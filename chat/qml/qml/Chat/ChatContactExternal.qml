import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Basic
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0

// A received contact card in the message list: a bubble of 200 by 90 on the left (150 with the
// quoted message above the card, 15 more with the sender's name in a group chat, whose avatar
// then stands beside it) with the person icon in its circle, the contact's name and number beside
// it, and the time. Name and number come from the vCard a peer wrote: plain text, at the card's
// own fixed sizes.
Item {
    id: main
    objectName: "ChatContactExternal"

    property string name: ""
    property string number: ""
    property bool contentLoading: false
    property bool reply: false
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    // (The time label's own, not a copy handed on by a binding.)
    property string time: "11:51"
    property string date: ""
    property int padding: 6
    property bool group: true
    property bool show_group_info: false
    property string initial_avatar: "JR"
    property string username: "Jane Roe"
    property int src: -1
    property bool selected: false
    property int sn: -1
    property string tag: ""
    property string text: "Test"
    // The row's fixed margin and corner radius (its parts are placed with their values); read by
    // the quote it holds.
    readonly property int custom_margin: 8
    readonly property int custom_radius: 10
    property int main_height: reply ? 150 : 90
    readonly property bool groupInfo: group && show_group_info

    // The row's place in the list (-1 outside one), read when it is clicked.
    function rowIndex(): int {
        return typeof index === "number" ? index : -1
    }
    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()

    // What most rows never show is made the first time it shows, then kept: the day header, the
    // selection background, the sender's avatar and name, the quote and the loading shimmer.
    property Item dateSection: null
    property Item selection: null
    property Item avatar: null
    property Item nameHeader: null
    property Item replyBox: null
    property Item loadingEffect: null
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
        if (!loadingEffect && contentLoading)
            loadingEffect = MessageRowParts.makeLoadingEffect(main, messageBubble)
    }

    onDateChanged: makeShownParts()
    onSelectedChanged: makeShownParts()
    onGroupInfoChanged: makeShownParts()
    onReplyChanged: makeShownParts()
    onContentLoadingChanged: makeShownParts()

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
        width: 200
        height: main.main_height + (main.groupInfo ? 15 : 0)

        ColumnLayout {
            id: columnText
            objectName: "columnText"
            anchors.fill: parent
            width: messageBubble.width - 8
            spacing: 0
            visible: !main.contentLoading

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
            // The icon and the two lines beside it, placed by hand; to the column the row sizes
            // itself as the row layout it replaced did: the column's width, as tall as the icon
            // with its margin.
            Item {
                id: rowContainerContactInfo
                objectName: "rowContainerContactInfo"
                implicitHeight: Math.max(60, containerContactInfo.height + 10)
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: implicitHeight
                Layout.maximumHeight: implicitHeight

                Rectangle {
                    id: containerIcon
                    objectName: "containerIcon"
                    x: 10
                    y: 10
                    width: 50
                    height: 50
                    radius: 25
                    color: ThemeManager.bubbleInternalOverlay

                    Image {
                        id: userImage
                        objectName: "userImage"
                        anchors.centerIn: parent
                        width: 26
                        height: 26
                        // The icon set's person for the theme, named here: a read of the set in
                        // every card costs about as much as the rest of the picture's set-up.
                        source: ThemeManager.isDarkTheme ? "qrc:/icons/person.fill.dark.svg" : "qrc:/icons/person.fill.light.svg"
                        fillMode: Image.PreserveAspectFit
                    }
                }
                Item {
                    id: containerContactInfo
                    objectName: "containerContactInfo"
                    // Right of the icon's circle (at 10, 50 wide) with its margin, as wide as the
                    // bubble's fixed 200 leaves: known as the row is made rather than once the
                    // column is laid out, so the two lines are laid out once, at their width.
                    x: 70
                    y: Math.round((rowContainerContactInfo.height - height - 10) / 2) + 10
                    width: 130
                    height: contactNumber.y + contactNumber.height
                    Text {
                        id: contactUsername
                        objectName: "contactUsername"
                        width: 130
                        text: main.name
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.bold: true
                        color: ThemeManager.foreground
                        wrapMode: Text.WordWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Text {
                        id: contactNumber
                        objectName: "contactNumber"
                        y: contactUsername.height + 5
                        width: 130
                        text: main.number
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
                Layout.alignment: Qt.AlignBottom | Qt.AlignRight
                Layout.bottomMargin: 4
                Layout.leftMargin: 8
                Layout.rightMargin: 10
            }
        }
    }
}
