import QtQuick

// The picker's light colour set (#AARRGGBB where eight digits are given).
QtObject {
    readonly property string background: "#FFF"
    readonly property string border: "#E7E7E7"
    readonly property string searchInputBg: "#F6F6F6"
    readonly property string highlight: "#88b0b0b0"
    readonly property string text: "#858585"
    readonly property string focus: "#E0F0FF"
}
