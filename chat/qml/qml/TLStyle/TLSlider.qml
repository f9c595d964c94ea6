import QtQuick
import QtQuick.Controls.Basic
import velkora.themeManager 1.0

Slider {
    id: control

    snapMode: Slider.SnapAlways

    background: Rectangle {
        objectName: "groove"
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: implicitHeight
        radius: 2
        color: "#bdbebf"

        Rectangle {
            objectName: "filled"
            width: control.visualPosition * parent.width
            height: parent.height
            color: ThemeManager.accent
            radius: 2
        }
    }

    handle: Rectangle {
        objectName: "handle"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 15
        implicitHeight: 15
        radius: width / 2
        color: ThemeManager.accent
        antialiasing: true
        border.width: 0
    }
}
