import QtQuick
import velkora.themeManager 1.0

// The shimmer over a bubble whose content is still being prepared: it pulses between two faint
// opacities for as long as the content loads.
Rectangle {
    property bool loading: false
    property real minOpacity: 0.07
    property real maxOpacity: 0.15

    anchors.fill: parent
    radius: parent ? parent.radius : 0
    z: 1
    visible: loading
    color: ThemeManager.isDarkTheme ? "white" : "black"
    opacity: maxOpacity / 2

    SequentialAnimation on opacity {
        objectName: "pulse"
        running: loading
        loops: Animation.Infinite
        NumberAnimation { from: minOpacity; to: maxOpacity; duration: 850; easing.type: Easing.InOutSine }
        NumberAnimation { from: maxOpacity; to: minOpacity; duration: 850; easing.type: Easing.InOutSine }
    }
}
