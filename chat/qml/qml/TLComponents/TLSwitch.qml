import QtQuick
import QtQuick.Controls.Basic
import velkora.themeManager 1.0

// An on/off switch: a pill track filling the control and a round handle that slides between
// its two rest positions once the switch is complete. The handle's position is assigned, not
// bound: it moves only at completion and by the slide.
Switch {
    id: customSwitch

    property bool mIsCompleted: false
    property int mHandleMargins: 4
    property alias mBackgroundColorChecked: switchRect.backgroundColorChecked
    property alias mBackgroundColorUnchecked: switchRect.backgroundColorUnchecked
    property alias mHandleColorChecked: toggleCircle.handleColorChecked
    property alias mHandleColorUnchecked: toggleCircle.handleColorUnchecked

    implicitWidth: 45
    implicitHeight: 24
    padding: 0
    text: ""
    contentItem: Item {}

    function restX(aChecked) {
        return aChecked ? switchRect.width - toggleCircle.width - mHandleMargins : mHandleMargins
    }

    indicator: Rectangle {
        id: switchRect
        objectName: "track"

        property color backgroundColorChecked: ThemeManager.accent
        property color backgroundColorUnchecked: "transparent"

        x: 0
        y: 0
        width: customSwitch.width
        height: customSwitch.height
        radius: height / 2
        color: customSwitch.checked ? backgroundColorChecked : backgroundColorUnchecked
        border.width: 1
        border.color: customSwitch.checked ? backgroundColorChecked : toggleCircle.handleColorUnchecked

        Rectangle {
            id: toggleCircle
            objectName: "handle"

            property color handleColorChecked: "white"
            property color handleColorUnchecked: ThemeManager.secondaryForeground

            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: customSwitch.mHandleMargins
            anchors.bottomMargin: customSwitch.mHandleMargins
            width: height
            radius: width / 2
            color: customSwitch.checked ? handleColorChecked : handleColorUnchecked

            Component.onCompleted: x = customSwitch.restX(customSwitch.checked)
        }

        PropertyAnimation {
            id: toggleAnimation
            objectName: "slide"
            target: toggleCircle
            property: "x"
            duration: 200
            easing.type: Easing.Linear
        }
    }

    onCheckedChanged: {
        if (!mIsCompleted)
            return
        toggleAnimation.from = restX(!checked)
        toggleAnimation.to = restX(checked)
        toggleAnimation.restart()
    }
    Component.onCompleted: mIsCompleted = true
}
