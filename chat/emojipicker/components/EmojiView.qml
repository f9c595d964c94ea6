import QtQuick
import im.pavo.EmojiPicker

// The picker's grid: one section per category of its own provider, a title over the cells of the
// category's emojis (only those matching the search text while there is one). A section without
// emojis takes no room. Only the sections near the visible area exist at a time, and within them
// only the rows near it draw.
Item {
    id: view

    required property string highlightColor
    required property string textColor
    required property string skinTone
    property string emojiFontFamily: ""
    property string search: ""
    // The first emoji of the first category until a cell is clicked; without data its evaluation
    // fails and leaves the text empty.
    property string selectedEmoji: String.fromCodePoint(parseInt(
        provider.getEmojisByCategory(provider.categories[0].name)[0].u, 16))
    readonly property int columns: Math.floor(width / 32)
    // The sections are made when the grid is first shown, not with every conversation view that
    // holds a picker; they stay from then on.
    property bool shown: false

    onVisibleChanged: {
        if (visible)
            shown = true
    }
    Component.onCompleted: {
        if (visible)
            shown = true
    }

    signal emojiClicked(string emoji)

    // One code point written in hexadecimal, or -1 when the text is none: reading stops at the
    // first character that is not a hexadecimal digit.
    function codePointOf(text) {
        const value = parseInt(text, 16)
        return isNaN(value) || value < 0 || value > 0x10FFFF ? -1 : value
    }

    // The text of an emoji under a tone key: the first of its variants that holds the tone (an
    // emoji without variants keeps its own sequence), every code point of the sequence in turn.
    function parseEmoji(emoji, skinTone) {
        let sequence = emoji.u
        const variants = emoji.v
        if (variants.length > 0 && skinTone !== "neutral") {
            sequence = undefined
            for (let i = 0; i < variants.length; ++i) {
                if (variants[i].indexOf(skinTone) >= 0) {
                    sequence = variants[i]
                    break
                }
            }
        }
        sequence = String(sequence)
        if (sequence.indexOf("-") >= 0) {
            let text = ""
            for (const part of sequence.split("-")) {
                const codePoint = codePointOf(part)
                if (codePoint < 0)
                    console.error("Invalid code point: " + part)
                else
                    text += String.fromCodePoint(codePoint)
            }
            return text
        }
        const codePoint = codePointOf(sequence)
        if (codePoint < 0) {
            console.error("Invalid code point: " + sequence)
            return ""
        }
        return String.fromCodePoint(codePoint)
    }

    // Scrolls the list so that the category's section begins at the top, or the list ends at its
    // last section where that would leave room below it.
    function scrollToCategory(category) {
        const categories = provider.categories
        for (let i = 0; i < categories.length; ++i) {
            if (categories[i].name === category) {
                list.positionViewAtIndex(i, ListView.Beginning)
                return
            }
        }
    }

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0

    EmojiDataProvider {
        id: provider
    }

    // What a live cell draws: its hover highlight and its emoji, and the click on it.
    Component {
        id: cellFace

        MouseArea {
            id: area
            // The cell this face draws, the loader's.
            readonly property Item cell: parent.owner
            hoverEnabled: true
            onClicked: {
                view.selectedEmoji = area.cell.emojiText
                view.emojiClicked(area.cell.emojiText)
            }

            Rectangle {
                anchors.fill: parent
                radius: 5
                color: view.highlightColor
                opacity: area.containsMouse ? 1 : 0

                Behavior on opacity {
                    NumberAnimation {
                        duration: 200
                    }
                }
            }

            Text {
                anchors.centerIn: parent
                font.pixelSize: 24
                font.family: view.emojiFontFamily
                font.hintingPreference: Font.PreferNoHinting
                text: area.cell.emojiText
            }
        }
    }

    ListView {
        id: list
        objectName: "emojiList"
        activeFocusOnTab: true
        anchors.fill: parent
        clip: true
        focus: true
        orientation: ListView.Vertical
        verticalLayoutDirection: ListView.TopToBottom
        spacing: 0
        boundsBehavior: Flickable.StopAtBounds
        model: view.shown ? provider.categories : []

        delegate: Item {
            id: categorySection
            objectName: "emojiSection_" + modelData.name

            required property var modelData
            required property int index
            readonly property var emojis: provider.getEmojisByCategory(modelData.name, view.search)
            readonly property int rows: emojis.length > 0 ? Math.ceil(emojis.length / Math.max(view.columns, 1)) : 0

            width: list.width
            height: emojis.length > 0 ? 30 + 32 * rows : 0
            visible: emojis.length > 0

            Text {
                objectName: "sectionTitle"
                x: 5
                width: parent.width - 5
                height: 30
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 14
                font.weight: 600
                color: view.textColor
                text: categorySection.modelData.description
            }

            // The rows of cells that lie within two rows of the list's visible area; only their
            // cells draw (and lay their texts out), the others keep their place and their emoji.
            // A step of the scroll makes the faces of the rows it uncovers, as a grid view would.
            readonly property int liveMargin: 64
            readonly property int firstLiveRow: Math.floor((list.contentY - y - 30 - liveMargin) / 32)
            readonly property int lastLiveRow: Math.floor((list.contentY + list.height - y - 30 + liveMargin) / 32)

            // The cells, row by row from the left edge, without spacing: a row holds up to a
            // row's number of cells and knows whether it is live.
            Item {
                objectName: "sectionGrid"
                y: 30
                width: parent.width
                height: 32 * categorySection.rows

                Repeater {
                    model: categorySection.rows

                    Item {
                        id: cellRow
                        objectName: "emojiRow"

                        required property int index
                        readonly property int first: index * Math.max(view.columns, 1)
                        readonly property bool live: index >= categorySection.firstLiveRow
                                                     && index <= categorySection.lastLiveRow

                        y: index * 32
                        width: parent.width
                        height: 32

                        Repeater {
                            model: Math.min(Math.max(view.columns, 1), categorySection.emojis.length - cellRow.first)

                            Item {
                                id: cell
                                objectName: "emojiCell"

                                required property int index
                                readonly property var modelData: categorySection.emojis[cellRow.first + index]
                                readonly property string emojiText: view.parseEmoji(modelData, view.skinTone)

                                x: index * 32
                                width: 32
                                height: 32

                                Loader {
                                    readonly property Item owner: cell
                                    anchors.fill: parent
                                    active: cellRow.live
                                    sourceComponent: cellFace
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
