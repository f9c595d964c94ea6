import QtQuick
import velkora.themeManager 1.0
import velkora.emojiLine 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// One conversation of the chats list: avatar, name, the preview of the draft or the last message
// with its delivery mark, the time, the muted mark and the unread counter. It reports clicks to
// the list, which hands files dropped on it to its chat. At or below mMinWidth only the avatar with
// a small counter is left.
Item {
    id: chatsListItem

    property int mMinWidth: 130
    property string mName
    property string mDate
    property string mLastChat
    property string mDraft: ""
    property int mUnreadCount: 0
    property bool mGroupChat: false
    property bool mEliminated: true
    property bool mSelected: false
    property bool mMuted: false
    property bool mLastMessageDeleted: false
    property int mKind: -1
    property bool personal: true
    property int flag: 1
    property int mDbid: 0
    property int mStatus: 0
    property string mSenderName: "Default"
    property string mStatusString: "Offline"
    property string mAvatarUID: "??"

    // Set by the list for the row its keys made current: drawn as hovered.
    property bool mCurrent: false

    property bool hovered: false
    property bool pressed: false
    // Set by the list while files that can be sent are dragged over the row.
    property int dragFileCount: 0

    // A row not given its width yet is not narrow: the list makes its first row before it has
    // its own width, and that row's narrow parts would be made and dropped again.
    readonly property bool narrow: width > 0 && width <= mMinWidth

    // Peer texts are isolated (first strong isolate ... pop directional isolate), so a
    // right-to-left name or draft does not reorder what follows. The marks are made from their
    // code points: the compiled document's C++ would otherwise hold them raw.
    readonly property string previewText: {
        if (mDraft !== "")
            return "Draft: " + String.fromCharCode(0x2068) + mDraft + String.fromCharCode(0x2069)
        if (mLastChat === "")
            return mStatusString
        if (mGroupChat && !personal && (mKind < 20 || mKind > 26) && mSenderName !== "")
            return String.fromCharCode(0x2068) + mSenderName + String.fromCharCode(0x2069) + ": " + mLastChat
        return mLastChat
    }
    property font previewFont
    previewFont.pixelSize: 14
    previewFont.italic: mLastMessageDeleted
    readonly property color previewColor: mDraft !== "" ? "#33adff" : "#787778"
    readonly property bool deliveryMarkShown: personal && mDraft === "" && mLastChat !== "" && !mLastMessageDeleted

    signal clicked
    signal doubleClicked
    signal rightClicked(int x, int y)

    width: parent ? parent.width : 0
    height: 60

    function deliveryIcon(aFlag) {
        switch (aFlag) {
        case 0: return TLStyle.TLIcons.readDownloaded
        case 1: return TLStyle.TLIcons.read
        case 2: return TLStyle.TLIcons.downloaded
        case 3: return TLStyle.TLIcons.delivered
        case 4: return TLStyle.TLIcons.sent
        default: return TLStyle.TLIcons.toSend
        }
    }


    // The muted mark and the narrow form's counter are made when they first show, and kept then:
    // few rows are muted, and a list is narrow only while its pane is. Their documents are named by
    // address, so that a row makes no loader or component for parts it never shows. With the
    // marks' row positioner gone too and the avatar's group symbol made likewise: about 0.7 M of
    // the 24 M instructions of the main window's first frame with its chat rows.
    property Item mutedMark: null
    property Item narrowBadge: null

    function makeParts() {
        if (mMuted && !mutedMark)
            mutedMark = TLStyle.TLUtility.makePart(Qt.resolvedUrl("ChatsRowMutedMark.qml"), timeColumn,
                                                   { "row": chatsListItem, "badge": badge })
        if (narrow && mUnreadCount !== 0 && !narrowBadge)
            narrowBadge = TLStyle.TLUtility.makePart(Qt.resolvedUrl("ChatsRowNarrowBadge.qml"), background,
                                                     { "row": chatsListItem, "avatar": avatar })
    }
    // Each also runs as the row's bindings first give it a value other than its default.
    onMMutedChanged: if (mMuted) makeParts()
    onNarrowChanged: if (narrow) makeParts()
    onMUnreadCountChanged: if (narrow) makeParts()

    // Placed by anchors rather than layouts: a list makes many rows at once.
    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        anchors.leftMargin: 6
        color: chatsListItem.pressed ? ThemeManager.buttonPressed
             : chatsListItem.mSelected ? ThemeManager.background
             : chatsListItem.hovered || chatsListItem.mCurrent ? ThemeManager.buttonHover
             : "transparent"

        // Placed and sized by constants: anchors apply only once the avatar is complete,
        // after its initials and picture were made at its implicit size. It keeps 2 free on
        // each side of a 46 x 46 place, where the narrow counter sits at the lower right.
        TLComponents.TLAvatar {
            id: avatar
            objectName: "avatar"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 42
            avatarText: chatsListItem.mAvatarUID
            dbid: chatsListItem.mDbid
            isGroup: chatsListItem.mGroupChat
            status: chatsListItem.mStatus
            removeStatus: chatsListItem.mEliminated
        }
        Item {
            id: textColumn
            objectName: "textColumn"
            visible: !chatsListItem.narrow
            anchors.left: avatar.right
            anchors.leftMargin: 12
            anchors.right: timeColumn.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            height: nameText.height + (previewLine.visible ? previewLine.height : 0)

            Text {
                id: nameText
                objectName: "name"
                width: parent.width
                text: chatsListItem.mName
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 16
                color: ThemeManager.foreground
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Item {
                id: previewLine
                objectName: "previewLine"
                visible: !(chatsListItem.mGroupChat && chatsListItem.mLastChat === "")
                y: nameText.height
                width: parent.width
                height: previewText.height

                Image {
                    id: deliveryMark
                    objectName: "deliveryMark"
                    visible: chatsListItem.deliveryMarkShown
                    y: 2
                    width: 15
                    height: 12
                    fillMode: Image.PreserveAspectFit
                    sourceSize.height: 12
                    // Loaded only where it is drawn.
                    source: visible ? chatsListItem.deliveryIcon(chatsListItem.flag) : ""
                }
                Text {
                    id: previewText
                    objectName: "preview"
                    x: deliveryMark.visible ? deliveryMark.width : 0
                    width: parent.width - x
                    text: chatsListItem.previewText
                    textFormat: Text.PlainText
                    // Hidden under a line with emoji, its emoji need no other font: each shaping
                    // in the colour emoji font decodes the font's pictures again.
                    font: previewEmoji.hasEmoji ? previewEmoji.fontWithoutFallback : chatsListItem.previewFont
                    color: chatsListItem.previewColor
                    verticalAlignment: Text.AlignTop
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    // A preview with emoji is drawn by previewEmoji in its place: this Text keeps
                    // the line's text, size and alignment.
                    opacity: previewEmoji.hasEmoji ? 0 : 1
                }
                // The interface font has outline glyphs of the common emoji, which a Text would
                // draw: this line draws them with the colour emoji font.
                EmojiLine {
                    id: previewEmoji
                    objectName: "previewEmoji"
                    visible: hasEmoji
                    x: previewText.x
                    width: previewText.width
                    height: previewText.height
                    text: previewText.text
                    font: chatsListItem.previewFont
                    color: previewText.color
                    // As the Text's left alignment, mirrored for a right-to-left text.
                    horizontalAlignment: rightToLeft ? Text.AlignRight : Text.AlignLeft
                }
            }
        }

        Item {
            id: timeColumn
            objectName: "timeColumn"
            visible: !chatsListItem.narrow
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            // As wide as the time or the marks under it: the muted mark (15), 3 between, the counter.
            width: Math.max(timeText.implicitWidth,
                            chatsListItem.mUnreadCount !== 0 ? badge.width + (chatsListItem.mMuted ? 18 : 0)
                                                             : (chatsListItem.mMuted ? 15 : 0))

            Text {
                id: timeText
                objectName: "time"
                anchors.right: parent.right
                y: chatsListItem.mUnreadCount !== 0 || chatsListItem.mMuted ? 2 : 13
                text: chatsListItem.mDate
                textFormat: Text.PlainText
                font.pixelSize: 12
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignBottom
                color: chatsListItem.mUnreadCount === 0 ? ThemeManager.secondaryForeground : ThemeManager.accent
            }
            // At the right, 4 under the time. Made with the row and hidden while nothing is unread:
            // a loader making it where it shows cost a list's first frame more than the hidden
            // badges cost the other rows. The muted mark, made where it shows, sits left of it.
            TLComponents.TLCounterBadge {
                id: badge
                objectName: "badge"
                x: timeColumn.width - width
                y: timeText.y + timeText.height + 4
                mCount: chatsListItem.mUnreadCount
            }
        }
    }

    MouseArea {
        objectName: "hoverArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onEntered: chatsListItem.hovered = true
        onExited: chatsListItem.hovered = false
        onPressed: chatsListItem.pressed = true
        onReleased: chatsListItem.pressed = false
        onCanceled: chatsListItem.pressed = false
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                chatsListItem.rightClicked(mouse.x, mouse.y)
            else if (mouse.button === Qt.LeftButton)
                chatsListItem.clicked()
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                chatsListItem.doubleClicked()
        }
    }
}
