import QtQuick

// The picker's dark colour set (#AARRGGBB where eight digits are given).
QtObject {
    readonly property string background: "#1A2630"
    readonly property string border: "#151617"
    readonly property string searchInputBg: "#272F37"
    readonly property string highlight: "#88b0b0b0"
    readonly property string text: "#f2f2f2"
    readonly property string focus: "#474747"
}
