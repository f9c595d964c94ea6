import QtQuick
import im.pavo.EmojiPicker

// The picker's category bar: one button per category, spread from edge to edge. A click makes
// its category the active one (the picker scrolls the grid to it), unless the bar is disabled.
Rectangle {
    id: navigation

    property list<category> categories
    property string emojiFontFamily: ""
    property string activeCategory: categories.length > 0 ? categories[0].name : ""
    property bool disabled: false
    required property string highlightColor

    // The fixed glyph of the button at a position.
    function getEmojiForCategory(index) {
        const glyphs = [0x1F600, 0x1F412, 0x1F347, 0x1F30D, 0x1F388, 0x1F4A1, 0x1F6AB, 0x1F6A9]
        return index >= 0 && index < glyphs.length ? String.fromCodePoint(glyphs[index]) : ""
    }

    color: "transparent"

    // The buttons' row: each button placed by its position, the first on the left edge and the
    // last on the right one.
    Item {
        id: buttons

        readonly property real spacing: navigation.categories.length > 1
                                        ? (navigation.width - navigation.categories.length * 30) / (navigation.categories.length - 1) : 0

        anchors.fill: parent

        Repeater {
            model: navigation.categories

            Item {
                id: button
                objectName: "categoryButton" + index

                required property var modelData
                required property int index

                x: index * (30 + buttons.spacing)
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30

                Rectangle {
                    objectName: "hover"
                    anchors.fill: parent
                    radius: 5
                    color: navigation.highlightColor
                    opacity: buttonArea.containsMouse ? 1 : 0

                    Behavior on opacity {
                        NumberAnimation {
                            duration: 200
                        }
                    }
                }

                Text {
                    anchors.centerIn: parent
                    font.pixelSize: 24
                    font.family: navigation.emojiFontFamily
                    text: navigation.getEmojiForCategory(button.index)
                }

                MouseArea {
                    id: buttonArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        console.debug("Category")
                        if (!navigation.disabled)
                            navigation.activeCategory = button.modelData.name
                    }
                }
            }
        }
    }
}
