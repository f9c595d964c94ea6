import QtQuick

// The picker's skin-tone selector. Folded, the six tone cells lie stacked on its right end with
// the chosen one on top; a press on it unfolds the row leftwards (neutral at the right end), and a
// press on a cell of the row chooses that tone and folds it again.
Rectangle {
    id: picker

    property int activeIndex: 0
    property bool open: false
    property string indicatorBorderColor: "transparent"
    readonly property var colors: ["#FFD225", "#FFDFBD", "#E9C197", "#C88E62", "#A86637", "#60463A"]

    // Horizontal place of a tone cell in the unfolded selector: neutral at the right end.
    function calcPositionX(index) {
        return width - (index + 1) * 20 - index * 10
    }

    width: open ? 178 : 30
    height: 20
    color: "transparent"

    Repeater {
        model: picker.colors.length

        Item {
            id: cell
            objectName: "skinTone" + index

            required property int index
            readonly property bool active: index === picker.activeIndex

            // Folded, every cell lies on the selector's right 20 pixels; the chosen one above it,
            // the others beneath.
            x: picker.open ? picker.calcPositionX(index) : 10
            y: 0
            z: picker.open || active ? 1 : -1
            width: 20
            height: 20

            Rectangle {
                objectName: "swatch"
                anchors.centerIn: parent
                width: 16
                height: 16
                radius: 4
                color: picker.colors[cell.index]
                opacity: picker.open || cell.active ? 1 : 0

                Behavior on opacity {
                    NumberAnimation {
                        duration: 400
                    }
                }
            }

            Rectangle {
                objectName: "frame"
                anchors.fill: parent
                radius: 5
                color: "transparent"
                border.width: 1
                border.color: picker.indicatorBorderColor
                visible: picker.open && cell.active
            }

            MouseArea {
                anchors.fill: parent
                onPressed: {
                    picker.activeIndex = cell.index
                    picker.open = !picker.open
                }
            }
        }
    }
}
