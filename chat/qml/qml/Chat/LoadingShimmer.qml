import QtQuick
import velkora.themeManager 1.0

// The shimmer over a bubble whose content is still being prepared: it pulses between two faint
// opacities for as long as the content loads. Most rows are ready when they are made: the pulse
// is made the first time the content loads.
Rectangle {
    id: shimmer

    property bool loading: false
    property real minOpacity: 0.07
    property real maxOpacity: 0.15
    // The pulse, once made.
    property Animation pulse: null

    function makePulse() {
        if (loading && !pulse)
            pulse = pulseComponent.createObject(shimmer)
    }

    anchors.fill: parent
    radius: parent ? parent.radius : 0
    z: 1
    visible: loading
    color: ThemeManager.isDarkTheme ? "white" : "black"
    opacity: maxOpacity / 2

    onLoadingChanged: makePulse()
    Component.onCompleted: makePulse()

    Component {
        id: pulseComponent

        SequentialAnimation {
            objectName: "pulse"
            running: shimmer.loading
            loops: Animation.Infinite
            NumberAnimation {
                target: shimmer; property: "opacity"; from: shimmer.minOpacity; to: shimmer.maxOpacity
                duration: 850; easing.type: Easing.InOutSine
            }
            NumberAnimation {
                target: shimmer; property: "opacity"; from: shimmer.maxOpacity; to: shimmer.minOpacity
                duration: 850; easing.type: Easing.InOutSine
            }
        }
    }
}
