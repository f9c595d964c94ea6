import QtQuick

// The picker's skin-tone selector. Its drawing comes with the picker's view; this form carries
// the selector's interface.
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
}
