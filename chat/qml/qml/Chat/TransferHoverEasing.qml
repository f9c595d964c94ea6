import QtQuick

// The transfer button's hover inset easing over 150 ms, made the first time the pointer comes
// over the button (its target is the button's circle).
NumberAnimation {
    property: "hoverInset"
    duration: 150
    easing.type: Easing.InOutQuad
}
