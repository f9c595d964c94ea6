import QtQuick
import QtQuick.Controls.Basic
import velkora.themeManager 1.0

RadioButton {
    id: radioBtn

    property int mIndicatorSize: 16

    indicator: Rectangle {
        id: externalRect
        objectName: "circle"
        implicitWidth: radioBtn.mIndicatorSize
        implicitHeight: radioBtn.mIndicatorSize
        width: radioBtn.mIndicatorSize
        height: radioBtn.mIndicatorSize
        x: radioBtn.leftPadding
        y: (radioBtn.height - height) / 2
        radius: width / 2
        color: "white"
        border.width: 1
        border.color: "#4784ed"

        Rectangle {
            objectName: "dot"
            width: externalRect.width / 2
            height: externalRect.height / 2
            x: (externalRect.width - width) / 2
            y: (externalRect.height - height) / 2
            radius: width / 2
            color: "#4784ed"
            visible: radioBtn.checked
        }
    }

    contentItem: Text {
        objectName: "label"
        text: radioBtn.text
        font: radioBtn.font
        color: ThemeManager.foreground
        verticalAlignment: Text.AlignVCenter
        opacity: radioBtn.enabled ? 1.0 : 0.3
        leftPadding: radioBtn.indicator.width + radioBtn.spacing
    }
}
