import QtQuick
import QtQuick.Controls
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// A received video in the message list: a bubble of 260 on the left with the sender's avatar and
// name in group chats, the quoted message, a square of 260 with the thumbnail, the play button
// once the file is here (else the download button), the caption and the time.
Item {
    id: main
    objectName: "ChatVideoExternal"

    property bool contentLoading: false
    property string imagePath: ""
    property string thumbPath: ""
    property string fileName: ""
    property int fileState: Message.Missing
    readonly property bool fileAvailable: fileState === Message.Available
    property real transferProgress: 0.0
    property bool thumbExists: false
    property string text: "Test"
    property string reply_text: "Test"
    property string reply_user: "Jane Roe"
    property bool reply: false
    property bool selected: false
    property string time: "11:51"
    property string date: ""
    property int sn: -1
    property string tag: ""
    property int src: -1
    property string initial_avatar: "JR"
    property string username: "Jane Roe"
    property bool group: true
    property bool show_group_info: false
    property int custom_margin: 8
    property int custom_radius: 10
    property int padding: 6
    property string multipleSpaceTag: "<span style='white-space: pre-wrap;'>"
    property string closeTag: "</span>"

    signal itemClicked(int index, bool rightButton, bool selected)
    signal replyClicked()
    signal downloadFile()

    width: parent ? parent.width : 0
    height: messageBubble.height + padding + dateSection.height

    DateSection {
        id: dateSection
        objectName: "dateSection"
        section: main.date
        visible: main.date !== ""
        anchors.top: parent.top
    }
    MessageRowClickArea {
        id: mainMouseArea
        objectName: "rowClickArea"
        row: main
        header: dateSection
        rowIndex: typeof index === "number" ? index : -1
        onDoubleClicked: (aMouse) => {
            if (aMouse.button === Qt.LeftButton && main.fileAvailable)
                ModelManager.openFile(main.imagePath)
        }
    }
    FileNameTip {
        objectName: "fileNameTip"
        delay: 500
        text: main.fileName
        visible: bubbleMouseArea.containsMouse && main.fileName !== ""
    }
    MessageSelection {
        objectName: "selection"
        header: dateSection
        selected: main.selected
    }
    SenderAvatar {
        id: avatar
        objectName: "avatar"
        spacer: spacer
        shown: main.group && main.show_group_info
        src: main.src
        initial_avatar: main.initial_avatar
    }
    MessageSpacer {
        id: spacer
        objectName: "spacer"
        header: dateSection
        padding: main.padding
    }
    MessageBubble {
        id: messageBubble
        objectName: "messageBubble"
        spacer: spacer
        received: true
        group: main.group
        radius: main.custom_radius
        color: ThemeManager.incomingBubble
        width: 260
        height: columnText.implicitHeight + 2

        LoadingShimmer {
            id: loadingEffect
            objectName: "loadingEffect"
            loading: main.contentLoading
        }
        // Placed by hand rather than by a layout: each part below the last one shown, the time
        // at the bottom right.
        Item {
            id: columnText
            objectName: "columnText"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            implicitHeight: messageTimeText.y + messageTimeText.height + main.custom_margin - 2
            visible: !main.contentLoading

            readonly property real nameBottom: nameHeader.visible ? nameHeader.y + nameHeader.height : 0

            SenderNameHeader {
                id: nameHeader
                objectName: "usernameTextContainer"
                shown: main.group && main.show_group_info
                src: main.src
                username: main.username
                custom_margin: main.custom_margin
                x: main.custom_margin
                y: main.custom_margin / 2
                // The bubble's fixed width rather than the column's, which is known only once
                // anchored: a wrapping name first laid out at no width would change its natural
                // width while its own width is set.
                width: Math.min(implicitWidth, messageBubble.width - 2 * main.custom_margin)
                height: implicitHeight
            }
            ReplyExternal {
                id: replyBox
                objectName: "quoted"
                row: main
                custom_width: columnText.width
                x: main.custom_margin
                y: columnText.nameBottom + main.custom_margin - 3
            }
            Rectangle {
                id: imageContainer
                objectName: "imageContainer"
                y: main.reply ? replyBox.y + replyBox.height : columnText.nameBottom
                width: 260
                height: 260
                radius: main.custom_radius
                color: "transparent"

                MouseArea {
                    id: bubbleMouseArea
                    objectName: "bubbleMouseArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    propagateComposedEvents: true
                    acceptedButtons: Qt.NoButton
                }
                Image {
                    id: image
                    objectName: "image"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: 5
                    width: 250
                    height: 250
                    source: main.thumbExists ? main.thumbPath : TLStyle.TLIcons.empty
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                VideoPlayButton {
                    id: playButton
                    objectName: "playButton"
                    anchors.centerIn: parent
                    visible: main.fileAvailable
                    color: ThemeManager.incomingBubble
                    iconSource: TLStyle.TLIcons.play
                    onClicked: {
                        if (main.fileAvailable)
                            ModelManager.openFile(main.imagePath)
                    }
                }
                TransferActionButton {
                    objectName: "transferButton"
                    anchors.centerIn: parent
                    visible: !main.fileAvailable
                    buttonWidth: 50
                    buttonHeight: 50
                    fileState: main.fileState
                    transferProgress: main.transferProgress
                    iconSource: "qrc:/icons/arrow.down.svg"
                    interactive: main.fileState === Message.Missing
                    arrowMargins: 12
                    onRetryClicked: main.downloadFile()
                }
            }
            // The caption's text area is made the first time the message has a caption (most come
            // without one) and kept from then on.
            Loader {
                id: msgBodyText
                objectName: "captionHolder"
                property bool wanted: false
                readonly property bool shown: main.text !== ""
                onShownChanged: if (shown) wanted = true
                Component.onCompleted: if (shown) wanted = true
                active: wanted
                visible: shown
                x: main.custom_margin
                y: imageContainer.y + imageContainer.height + main.custom_margin / 4
                width: columnText.width - 2 * main.custom_margin
                sourceComponent: Component {
                    MediaCaption {
                        objectName: "msgBodyText"
                        source: main.text
                        multipleSpaceTag: main.multipleSpaceTag
                        closeTag: main.closeTag
                        custom_margin: main.custom_margin
                    }
                }
            }
            MessageTimeText {
                id: messageTimeText
                objectName: "messageTimeText"
                time: main.time
                x: columnText.width - main.custom_margin - 2 - width
                y: msgBodyText.visible ? msgBodyText.y + msgBodyText.height + main.custom_margin / 2
                                       : imageContainer.y + imageContainer.height
            }
        }
    }
}
